// Feeds arbitrary table and memo files to the DBF codec: opening, reading
// every field of every record, then appending a record made of the values
// read and reading it back. Any Error is a fine answer; a crash, a hang or
// a read outside a buffer is not. Input: two bytes giving the table's
// length, the table, then the memo file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dac/dbf/codec/DbfTable.h"
#include "util/Error.h"

namespace {

using namespace velkor::dac::dbf;

const std::string& Folder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "velkor-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
  }();
  return folder;
}

void Put(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                 static_cast<std::streamsize>(size));
}

void ReadAndAppend(const std::string& path) {
  DbfTable table(path);
  DbfTable::Reader reader(table);
  const uint32_t count = std::min<uint32_t>(table.RecordCount(), 256);
  std::vector<std::string> owned(table.Fields().size());
  std::vector<DbfValue> values(table.Fields().size());
  for (uint32_t n = 0; n < count; ++n) {
    const char* rec = reader.Record(n);
    for (size_t k = 0; k < values.size(); ++k) {
      values[k] = reader.Get(rec, k);
      owned[k].assign(values[k].s);
      values[k].s = owned[k];
    }
  }
  if (count == 0) return;
  const uint32_t added = table.Append(values);
  DbfTable::Reader again(table);
  const char* rec = again.Record(added);
  for (size_t k = 0; k < values.size(); ++k) again.Get(rec, k);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t tableSize = std::min<size_t>(size - 2, data[0] | data[1] << 8);
  const std::string path = Folder() + "/t.dbf";
  Put(path, data + 2, tableSize);
  const size_t memoSize = size - 2 - tableSize;
  if (memoSize > 0) Put(Folder() + "/t.fpt", data + 2 + tableSize, memoSize);
  else std::filesystem::remove(Folder() + "/t.fpt");
  try {
    ReadAndAppend(path);
  } catch (const velkor::Error&) {
  }
  return 0;
}
