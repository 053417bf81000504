/*
 * Maps a value type code to its column-type SQL. It searches a table's own rows first, then falls
 * back to its Base table, and last to the sized or unsized rule of the last table reached.
 */
#include "factory/FieldTypeTable.h"

namespace velkor {

namespace {

// Several codes share one text. A code absent from these rows, such as 7, falls to the VarChar
// rule.
constexpr FieldTypeRow kBaseRows[] = {{1, "smallint"}, {2, "integer"},
                                      {3, "integer"},  {4, "bigint"},
                                      {5, "bigint"},   {6, "double precision"},
                                      {12, "blob segment size 4096"}, {14, "date"},
                                      {15, "date"},    {16, "date"}};

const std::string_view* Find(std::span<const FieldTypeRow> Rows, int32_t TypeCode) {
  for (const FieldTypeRow& row : Rows) {
    if (row.TypeCode == TypeCode) return &row.Text;
  }
  return nullptr;
}

}  // namespace

// This table has no Base, so it is complete. Code 7 with Size 40 gives "VarChar(40)", and with
// Size 0 gives "integer".
const FieldTypeTable kBaseFieldTypes{kBaseRows, nullptr, "VarChar(", ")", "integer"};

void AddFieldTypeSQL(const FieldTypeTable& Table, int32_t TypeCode, int32_t Size, TText& Text) {
  if (const std::string_view* text = Find(Table.Rows, TypeCode)) return Text.Add(*text);
  // With a Base, the fallback rules of the Base table apply, not this table's prefix, suffix or
  // Unsized text.
  if (Table.Base) return AddFieldTypeSQL(*Table.Base, TypeCode, Size, Text);
  if (Size == 0) return Text.Add(Table.Unsized);
  Text.Add(Table.SizedPrefix);
  Text.Add(Size);
  Text.Add(Table.SizedSuffix);
}

}  // namespace velkor
