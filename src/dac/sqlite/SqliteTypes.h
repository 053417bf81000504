// SqliteTypes: declared column types as field kinds, stored values as the
// layer's values, parameters as bound values, and the ISO texts dates and
// times are stored as.
//
// SQLite keeps a type per value, not per column; the field kind comes from
// the declared type of the column (integer, smallint, bigint, double
// precision, float, real, varchar(n), char(n), text, date, time,
// timestamp, blob, boolean, numeric), and for an expression from the type
// of its first value. Dates and times are stored as ISO texts
// ("YYYY-MM-DD", "HH:MM:SS[.mmm]", "YYYY-MM-DD HH:MM:SS[.mmm]"), which
// compare in time order; numbers in date columns are Julian days, as
// SQLite's date functions take them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "dac/Driver.h"

namespace velkor::dac::sqlite {

// How a column's stored values become Values.
enum class Decoder : uint8_t { Any, Integer, Float, Boolean, Text, Blob, DateTime };

struct SqliteColumn {
  ColumnInfo info;
  Decoder decoder = Decoder::Any;
};

// The column from its declared type (null for expressions: then from
// firstType, the storage class of its first value or SQLITE_NULL).
SqliteColumn DescribeColumn(const char* declaredType, int firstType);

// A stored value: type is the storage class; s holds Windows-1251 text or
// blob bytes.
Value DecodeStored(Decoder decoder, int type, int64_t i, double f, std::string_view s);

// Binds the parameters in order (1-based); raises Error with SQLite's
// message.
void BindParams(sqlite3* db, sqlite3_stmt* statement, const std::vector<const Param*>& params);

// ISO texts of day numbers (30 December 1899 = 0, time as the fraction),
// milliseconds only when there are some.
std::string IsoDateText(double dayNumber);
std::string IsoTimeText(double dayNumber);
std::string IsoDateTimeText(double dayNumber);

// Windows-1251 as UTF-8 (free for ASCII).
std::string ToUtf8(std::string_view win1251);

}  // namespace velkor::dac::sqlite
