// Column-type texts by value type code, as data: the factory core's table
// and each dialect's. A dialect either overrides a few rows of another
// table (Base) or states every row itself; codes no row names become a
// text column of the given size, or the table's type for size 0.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "util/TText.h"

namespace velkor {

struct FieldTypeRow {
  int32_t TypeCode;
  std::string_view Text;
};

struct FieldTypeTable {
  std::span<const FieldTypeRow> Rows;
  // Rows of this table take precedence; codes it does not name are looked
  // up here, with its text rules. Null: this table is complete.
  const FieldTypeTable* Base;
  // Codes no row names: SizedPrefix, Size in decimal, SizedSuffix; or
  // Unsized when Size is 0.
  std::string_view SizedPrefix;
  std::string_view SizedSuffix;
  std::string_view Unsized;
};

// Appends the column type of TypeCode and Size by Table.
void AddFieldTypeSQL(const FieldTypeTable& Table, int32_t TypeCode, int32_t Size, TText& Text);

// The factory core's table, which ODBC and DBF use unchanged.
extern const FieldTypeTable kBaseFieldTypes;

}  // namespace velkor
