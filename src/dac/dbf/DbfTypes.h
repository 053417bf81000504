// DbfTypes: column types of SQL as FoxPro 2 fields (for create table and
// alter table) and FoxPro fields as declared SQL types (for the virtual
// tables SQLite sees), plus the values crossing between SQLite and the
// codec.
//
// SQL to FoxPro: varchar(n) and char(n) C(n) (n up to 254, longer ones
// M), text M, smallint N(6), integer N(11), bigint N(20), double
// precision, float and real F(20,8), numeric(p,s) N(p+2,s), date D,
// boolean L, blob (any blob, "blob segment size 4096" too) G. Times of day
// have no FoxPro 2 field and are refused.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

#include "dac/dbf/codec/DbfFormat.h"
#include "dac/dbf/codec/DbfValue.h"

namespace velkor::dac::dbf {

// The field for a column; type is the SQL type text ("VarChar(40)").
// Raises Error naming the column when no field fits.
DbfField FieldForColumn(std::string_view name, std::string_view type);

// The declared SQL type of a field, as SQLite's column declaration.
std::string DeclaredType(const DbfField& field);

// Sets the SQLite result of a field's value (texts converted to UTF-8).
void ResultValue(sqlite3_context* context, const DbfValue& value, std::string& scratch);

// The codec value of an SQLite value for field; texts converted to
// Windows-1251 into scratch. Raises Error when it cannot be stored.
DbfValue ValueForField(const DbfField& field, sqlite3_value* value, std::string& scratch);

}  // namespace velkor::dac::dbf
