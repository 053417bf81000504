// OdbcTypes: ODBC column descriptions as field kinds and fetch buffers,
// fetched cells as values, and parameters as bound ODBC parameters.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dac/ClientText.h"
#include "dac/Driver.h"

namespace velkor::dac::odbc {

// How the cell of one result column becomes a Value.
enum class Decoder : uint8_t { Integer, Float, Boolean, Text, FixedText, Decimal, Bytes, Date, Timestamp, TextTime,
                               TextDateTime, Guid };

struct OdbcColumn {
  ColumnInfo info;
  Decoder decoder = Decoder::Text;
  SQLSMALLINT cType = SQL_C_CHAR;  // the C type it is fetched as
  // Bytes of the fetch buffer: the C type's size for fixed kinds; for
  // texts and bytes the declared size (with room for the terminating zero
  // of a text), within kMaxBuffer.
  SQLLEN buffer = 0;
  bool variable = false;  // text or bytes: a value may be longer than the buffer
};

// Fetch buffers of texts and bytes stay within this many bytes; longer
// values are read with SQLGetData.
constexpr SQLLEN kMaxBuffer = 2048;

// What SQLDescribeCol and SQLColAttribute (SQL_DESC_UNSIGNED) say of one
// column, in the layer's terms; utf8: the data source speaks UTF-8 (three
// bytes a character in the buffers).
struct ColumnDescription {
  std::string name;  // as the driver gives it
  SQLSMALLINT sqlType = SQL_VARCHAR;
  SQLULEN size = 0;
  SQLSMALLINT digits = 0;
  SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
  bool isUnsigned = false;
};
OdbcColumn DescribeColumn(const ColumnDescription& d, bool utf8);

// One non-null cell of the column (bytes as fetched into the C type).
Value DecodeOtherValue(const OdbcColumn& column, std::string_view cell, bool utf8, std::string& scratch);

// The common kinds decoded inline: this runs for every value read.
inline Value DecodeValue(const OdbcColumn& column, std::string_view cell, bool utf8, std::string& scratch) {
  if (column.decoder == Decoder::Integer) {
    SQLBIGINT v;
    std::memcpy(&v, cell.data(), sizeof v);
    return {Value::Integer, v, 0, {}};
  }
  if (column.decoder == Decoder::Float) {
    double v;
    std::memcpy(&v, cell.data(), sizeof v);
    return {Value::Float, 0, v, {}};
  }
  if (column.decoder == Decoder::Text && !utf8) return {Value::Text, 0, 0, cell};
  return DecodeOtherValue(column, cell, utf8, scratch);
}

// The parameters of one statement as bound ODBC parameters; the buffers
// live as long as this object, so it must outlive the execution.
class OdbcParams {
 public:
  // Raises Error for a date-time parameter outside the valid days.
  OdbcParams(const std::vector<const Param*>& params, const ClientText& text);
  // Binds every parameter to the statement; answers the first failure.
  SQLRETURN Bind(SQLHSTMT statement);
  // The parameters' SQL types as bytes, part of the prepared-statement key.
  std::string_view TypeKey() const {
    return {reinterpret_cast<const char*>(types_.data()), types_.size() * sizeof(SQLSMALLINT)};
  }

 private:
  struct Bound {
    SQLSMALLINT cType;
    SQLSMALLINT sqlType;
    SQLULEN size;
    SQLSMALLINT digits;
    SQLLEN indicator;
    std::string bytes;  // texts and bytes; fixed kinds use value
    union {
      SQLBIGINT integer;
      SQLINTEGER small;
      double real;
      unsigned char bit;
      SQL_DATE_STRUCT date;
      SQL_TIME_STRUCT time;
      SQL_TIMESTAMP_STRUCT timestamp;
    } value;
  };
  void Add(const Param& p, size_t number, const ClientText& text);

  std::vector<Bound> bound_;  // reserved up front: buffers stay in place
  std::vector<SQLSMALLINT> types_;
};

}  // namespace velkor::dac::odbc
