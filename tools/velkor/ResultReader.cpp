/*
 * Reads an open query's columns and current row as text cells. The constructor takes each field's
 * name, type code and live value object once. Read then formats every value again for each row: by
 * type code for booleans, integers, floats, dates and times, and blobs, and through GetString for
 * all other codes. Cells reuse their string buffers between rows.
 */
#include "ResultReader.h"

#include <stdexcept>

#include "ValueText.h"
#include "Values.h"

namespace velkor::shell {

namespace {

enum TypeCode : int32_t {
  kBoolean = 1,
  kInteger = 2,
  kInteger2 = 3,
  kInt64 = 4,
  kInt64b = 5,
  kFloat = 6,
  kBlob = 12,
  kDate = 14,
  kTime = 15,
  kDateTime = 16,
};

}  // namespace

// Covers codes 2 to 6: both integer codes, both 64-bit codes and float. Booleans and date codes
// are excluded.
bool IsNumberType(int32_t type) { return type >= kInteger && type <= kFloat; }

ResultReader::ResultReader(ISqlQuery& query) {
  ComPtr<ISqlRecord> record;
  if (query.GetRecord(record.Put()) != S_OK) throw std::runtime_error("the query hands out no record");
  // The value objects are kept and read again for each row rather than fetched per row.
  const int32_t count = record->GetFieldCount();
  columns_.reserve(static_cast<size_t>(count));
  values_.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    ComPtr<ISQLField> field;
    ComPtr<IVariant> name;
    ComPtr<IVariant> value;
    if (record->GetField(i, field.Put()) != S_OK || field->GetName(name.Put()) != S_OK ||
        field->GetValue(value.Put()) != S_OK) {
      throw std::runtime_error("field " + std::to_string(i + 1) + " of the result cannot be read");
    }
    columns_.push_back({TextOf(*name), field->GetDataType()});
    values_.push_back(std::move(value));
  }
}

void ResultReader::Read(std::vector<Cell>& cells) {
  cells.resize(values_.size());
  for (size_t i = 0; i < values_.size(); ++i) ReadCell(i, cells[i]);
}

void ResultReader::ReadCell(size_t index, Cell& cell) {
  IVariant& v = *values_[index];
  cell.text.clear();
  // A null cell keeps an empty text and skips formatting.
  cell.null = v.IsNull() != kFalse;
  if (cell.null) return;
  HRESULT status = S_OK;
  switch (columns_[index].type) {
    case kBoolean: {
      int32_t b = 0;
      status = v.GetBoolean(&b);
      cell.text = b ? "true" : "false";
      break;
    }
    case kInteger: case kInteger2: {
      int32_t i = 0;
      status = v.GetInteger(&i);
      AppendInteger(cell.text, i);
      break;
    }
    case kInt64: case kInt64b: {
      int64_t i = 0;
      status = v.GetInt64(&i);
      AppendInteger(cell.text, i);
      break;
    }
    case kFloat: case kDate: case kTime: case kDateTime: {
      double d = 0;
      const int32_t type = columns_[index].type;
      // Date, time and date-time values all come as a double from GetDateTime and differ only in
      // how they are formatted.
      status = type == kFloat ? v.GetFloat(&d) : v.GetDateTime(&d);
      type == kFloat ? AppendFloat(cell.text, d)
      : type == kDate ? AppendDate(cell.text, d)
      : type == kTime ? AppendTime(cell.text, d)
                      : AppendDateTime(cell.text, d);
      break;
    }
    case kBlob: {
      std::string bytes;
      status = BlobOf(v, bytes);
      AppendHex(cell.text, bytes);
      break;
    }
    default:
      ReadText(v, cell.text);
      // Text reading checks its own status and throws, so it returns before the shared check
      // below.
      return;
  }
  // The status is checked after formatting, so a failed read throws instead of returning the
  // default value's text.
  if (status != S_OK) throw std::runtime_error("the value of column " + columns_[index].name + " cannot be read");
}

// One call per value while the cell's buffer is large enough; a second one
// with a buffer of the size the first reported.
void ResultReader::ReadText(IVariant& value, std::string& text) {
  // Uses the buffer's existing capacity when it exceeds 15, else 63 bytes. A fresh short string
  // therefore starts at 63, and a buffer grown on an earlier row is reused whole.
  text.resize(text.capacity() > 15 ? text.capacity() : 63);
  auto size = static_cast<int32_t>(text.size());
  HRESULT status = value.GetString(text.data(), &size, 0);
  // size is in and out: on failure with a larger reported size, the buffer grows to that size and
  // the read is tried once more.
  if (status != S_OK && size > static_cast<int32_t>(text.size())) {
    text.resize(static_cast<size_t>(size));
    status = value.GetString(text.data(), &size, 0);
  }
  if (status != S_OK || size < 0) throw std::runtime_error("a text value cannot be read");
  // The reported size trims the buffer to the text actually written.
  text.resize(static_cast<size_t>(size));
}

}  // namespace velkor::shell
