/*
 * Holds one open table file and its memo file, and applies reads and single-record writes to them.
 * Every write runs inside a WriteScope, which reopens the files read-write on first use, locks the
 * header's byte and re-reads the record count. The write then puts the record bytes and a new
 * header stamp, and the stamp bumps generation_ so readers drop their buffers. Before a record is
 * overwritten or withdrawn, Preserve copies its old bytes to each registered Reader that wants
 * them, so a scan keeps what it started with. Rewrite copies the table through a DbfWriter into
 * temporary files and renames them over the originals.
 */
#include "dac/dbf/codec/DbfTable.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/Platform.h"
#include "util/DayNumber.h"
#include "util/Error.h"

namespace velkor::dac::dbf {

namespace {

// Locks are byte ranges counting down from here: the header owns this byte, and record n owns the
// byte n + 1 below it.
constexpr uint64_t kHeaderLockOffset = 0x7FFFFFFE;
constexpr uint64_t kAllRecordsLockLength = 0x40000000;  // the header and every record below it

uint32_t MemoType(const DbfField& f, const DbfValue& v) {
  // Only an M field given text is stored as a text memo; every other case is binary, and Get
  // answers binary memos as bytes.
  return f.type == 'M' && v.kind == DbfValue::Text ? kMemoText : kMemoBinary;
}

// A memo's bytes: text and bytes as they are; other kinds as text.
std::string_view MemoBytes(const DbfField& f, const DbfValue& v, std::string& scratch) {
  switch (v.kind) {
    case DbfValue::Text: case DbfValue::Bytes: return v.s;
    case DbfValue::Integer: return scratch = std::to_string(v.i);
    case DbfValue::Float: {
      char buf[64];
      // %.17g keeps enough digits for the double to round-trip.
      const int n = std::snprintf(buf, sizeof buf, "%.17g", v.f);
      return scratch.assign(buf, static_cast<size_t>(n));
    }
    default:
      throw Error("DBF memo field " + f.name + " takes text or bytes");
  }
}

void TodayStamp(int32_t& year, int32_t& month, int32_t& day) {
  const CivilDate c = CivilDateOf(platform::TodayNumber());
  year = c.year;
  month = c.month;
  day = c.day;
}

void RemoveIfThere(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (ec) throw Error("cannot delete '" + path + "': " + ec.message());
}

}  // namespace

// Holds the header lock of a table made writable, with the record count
// re-read from the file.
class DbfTable::WriteScope {
 public:
  explicit WriteScope(DbfTable& t, uint64_t length = 1)
      : lock_((t.MakeWritable(), t.file_), kHeaderLockOffset + 1 - length, length) {
    // The count is re-read while the header lock is held.
    t.Refresh();
  }

 private:
  platform::FileLock lock_;
};

DbfTable::DbfTable(const std::string& path) : path_(path), file_(path, platform::File::Mode::Read) { Open(); }

void DbfTable::Open() {
  // The header before the size: appends by others only grow the file, so
  // the size read after the count always covers the counted records.
  std::string bytes(65535, '\0');
  // Reads up to the largest header that a 16-bit length allows, then trims to what the file held.
  bytes.resize(file_.ReadAt(0, bytes.data(), bytes.size()));
  const uint64_t size = file_.Size();
  header_ = ParseHeader(bytes, size, path_);
  // A reopen drops any earlier memo file before the new fields decide whether one is needed.
  memo_.reset();
  if (header_.HasMemo()) {
    const std::string memo = MemoPathOf(path_);
    std::error_code ec;
    if (!std::filesystem::exists(memo, ec)) {
      throw Error("DBF table '" + path_ + "' has memo fields but its memo file '" + memo + "' is missing");
    }
    // The memo file opens in the table file's current mode.
    memo_ = std::make_unique<DbfMemoFile>(memo, file_.Writable());
  }
  // A new generation tells Readers that their windows may be stale.
  ++generation_;
}

std::string DbfTable::MemoPathOf(const std::string& path) {
  // There is an extension only when the last dot follows the last separator, so 'dir.x/table' has
  // none.
  const size_t dot = path.rfind('.');
  const size_t slash = path.find_last_of("/\\");
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string stem = hasExt ? path.substr(0, dot) : path;
  std::error_code ec;
  // An existing memo file in any of these three spellings is used. Otherwise the case follows the
  // table's extension: 'A.DBF' gives 'A.FPT' and 'a.dbf' gives 'a.fpt'.
  for (const char* ext : {".fpt", ".FPT", ".Fpt"}) {
    if (std::filesystem::exists(stem + ext, ec)) return stem + ext;
  }
  const bool upper = hasExt && dot + 1 < path.size() && path[dot + 1] >= 'A' && path[dot + 1] <= 'Z';
  return stem + (upper ? ".FPT" : ".fpt");
}

void DbfTable::Create(const std::string& path, std::vector<DbfField> fields) {
  DbfWriter(path, MemoPathOf(path), std::move(fields)).Finish();
}

void DbfTable::Remove(const std::string& path) {
  const std::string memo = MemoPathOf(path);
  // std::filesystem::remove reports no error for a missing path, so a table without a memo file is
  // removed without failing.
  RemoveIfThere(path);
  RemoveIfThere(memo);
}

void DbfTable::MakeWritable() {
  if (file_.Writable()) return;
  file_ = platform::File(path_, platform::File::Mode::ReadWrite);
  if (memo_) memo_->Reopen(true);
}

void DbfTable::Refresh() {
  char h[12];
  if (file_.ReadAt(0, h, sizeof h) < sizeof h) throw Error("DBF table '" + path_ + "' was truncated (offset 0)");
  // Only the count may change under an open table. A different header or record length would leave
  // the cached fields wrong.
  if (ReadLE16(h + 8) != header_.headerLength || ReadLE16(h + 10) != header_.recordLength) {
    throw Error("DBF table '" + path_ + "' changed its layout while open; open it again");
  }
  const uint32_t count = ReadLE32(h + 4);
  if (count != header_.recordCount) {
    // A new count is accepted only when the file already holds that many whole records.
    const uint64_t room = (file_.Size() - header_.headerLength) / header_.recordLength;
    if (count > room) {
      throw Error("DBF table '" + path_ + "': record count " + std::to_string(count) +
                  " is larger than the file holds (offset 4)");
    }
    header_.recordCount = count;
    ++generation_;
  }
}

DbfTable::Reader::Reader(DbfTable& table) : table_(table), generation_(table.generation_) {
  // Registration lets Preserve hand this reader old record bytes; the destructor removes it again.
  table_.readers_.push_back(this);
}

DbfTable::Reader::~Reader() { std::erase(table_.readers_, this); }

void DbfTable::Reader::Snapshot(uint32_t count) {
  // Starts a new scan: the count is fixed, next_ restarts and copies kept from earlier scans are
  // dropped.
  snapshot_ = count;
  next_ = 0;
  kept_.clear();
}

void DbfTable::Preserve(uint32_t n, std::string_view current) {
  // current holds the record's bytes when the caller has already read them. Otherwise they are
  // read once, when the first wanting reader is found, and shared by all such readers.
  std::string bytes(current);
  for (Reader* r : readers_) {
    if (!r->Wants(n)) continue;
    if (bytes.empty()) {
      bytes.resize(header_.recordLength);
      if (file_.ReadAt(RecordOffset(n), bytes.data(), bytes.size()) < bytes.size()) {
        throw Error("DBF table '" + path_ + "' ends inside record " + std::to_string(n + 1));
      }
    }
    r->kept_.emplace(n, bytes);
  }
}

const char* DbfTable::Reader::Record(uint32_t n) {
  // next_ ends up one past the highest record asked for.
  if (n >= next_) next_ = n + 1;
  // A kept copy wins over the file, because the file may have been changed since the snapshot.
  if (!kept_.empty()) {
    const auto it = kept_.find(n);
    if (it != kept_.end()) return it->second.data();
  }
  // The table changed since this reader last read, so both windows are emptied.
  if (generation_ != table_.generation_) {
    records_.Drop();
    memos_.Drop();
    generation_ = table_.generation_;
  }
  const size_t length = table_.header_.recordLength;
  const std::string_view rec = records_.Read(table_.file_, table_.RecordOffset(n), length);
  if (rec.size() < length) {
    throw Error("DBF table '" + table_.path_ + "' ends inside record " + std::to_string(n + 1) + " (offset " +
                std::to_string(table_.RecordOffset(n)) + ")");
  }
  return rec.data();
}

DbfValue DbfTable::Reader::Get(const char* rec, size_t field) {
  const DbfField& f = table_.header_.fields[field];
  if (!f.IsMemo()) return DecodeField(f, rec);
  bool bad = false;
  const uint32_t block = DecodeMemoBlock(f, rec, bad);
  // Block 0 means no memo; without a memo file a default DbfValue is answered as well.
  if (block == 0 || !table_.memo_) return {};
  uint32_t type = 0;
  const std::string_view data = table_.memo_->Read(block, memos_, type);
  // Only an M field whose block type is text becomes text. The view points into memos_ and lasts
  // until that window's next read.
  return f.type == 'M' && type == kMemoText ? DbfValue::OfText(data) : DbfValue::OfBytes(data);
}

void DbfTable::Encode(const std::vector<DbfValue>& values, std::string& rec, bool forAppend) {
  const auto& fields = header_.fields;
  if (values.size() != fields.size()) {
    throw Error("DBF table '" + path_ + "' has " + std::to_string(fields.size()) + " fields, " +
                std::to_string(values.size()) + " values given");
  }
  // Plain fields first: a value that does not fit fails before any memo
  // is written.
  for (size_t k = 0; k < fields.size(); ++k) {
    const DbfValue& v = values[k];
    // Unchanged values leave the bytes already in rec; system fields are zeroed whatever value is
    // given.
    if (fields[k].IsMemo() || v.kind == DbfValue::Unchanged) continue;
    if (fields[k].IsSystem()) {
      std::memset(rec.data() + fields[k].offset, 0, fields[k].length);
      continue;
    }
    EncodeField(fields[k], v, rec.data());
  }
  std::string scratch;
  for (size_t k = 0; k < fields.size(); ++k) {
    const DbfValue& v = values[k];
    const DbfField& f = fields[k];
    // On update an Unchanged memo keeps its block number; on append there is no old block, so 0 is
    // stored.
    if (!f.IsMemo() || (v.kind == DbfValue::Unchanged && !forAppend)) continue;
    if (v.kind == DbfValue::Null || v.kind == DbfValue::Unchanged) {
      EncodeMemoBlock(f, 0, rec.data());
      continue;
    }
    const std::string_view bytes = MemoBytes(f, v, scratch);
    // Each given memo gets new blocks, and its old blocks stay unused.
    EncodeMemoBlock(f, memo_->Append(bytes, MemoType(f, v)), rec.data());
  }
}

void DbfTable::Stamp(uint32_t count) {
  int32_t y, m, d;
  // The date is today's; it goes out together with the count in one seven-byte write.
  TodayStamp(y, m, d);
  const std::string stamp = BuildHeaderStamp(y, m, d, count);
  file_.WriteAt(1, stamp.data(), stamp.size());
  header_.year = y;
  header_.month = m;
  header_.day = d;
  header_.recordCount = count;
  ++generation_;
}

uint32_t DbfTable::Append(const std::vector<DbfValue>& values) {
  WriteScope scope(*this);
  // The new record's number is the count just re-read under the lock.
  const uint32_t n = header_.recordCount;
  if (n == UINT32_MAX) throw Error("DBF table '" + path_ + "' is full");
  // The record starts filled with spaces, and Encode overwrites each field.
  std::string rec(header_.recordLength, ' ');
  Encode(values, rec, true);
  rec[0] = kLive;
  // The end marker is written in the same call, right after the new record.
  rec += kEndMarker;
  Preserve(n);  // a withdrawn record a scan counted
  // The record first, the count after it: until the count is written no
  // reader looks at the new record.
  file_.WriteAt(RecordOffset(n), rec.data(), rec.size());
  Stamp(n + 1);
  return n;
}

void DbfTable::Update(uint32_t n, const std::vector<DbfValue>& values, std::string* before) {
  WriteScope scope(*this);
  if (n >= header_.recordCount) throw Error("DBF table '" + path_ + "' has no record " + std::to_string(n + 1));
  // Locks record n's own byte while it is read and rewritten.
  platform::FileLock record(file_, kHeaderLockOffset - (n + 1), 1);
  std::string rec(header_.recordLength, ' ');
  if (file_.ReadAt(RecordOffset(n), rec.data(), rec.size()) < rec.size()) {
    throw Error("DBF table '" + path_ + "' ends inside record " + std::to_string(n + 1));
  }
  // before receives the record as it was, flag byte included, for a later Restore.
  if (before) *before = rec;
  Preserve(n, rec);
  Encode(values, rec, false);
  // The flag byte is skipped, so updating a deleted record leaves it deleted.
  file_.WriteAt(RecordOffset(n) + 1, rec.data() + 1, rec.size() - 1);
  Stamp(header_.recordCount);
}

void DbfTable::Delete(uint32_t n) {
  WriteScope scope(*this);
  if (n >= header_.recordCount) throw Error("DBF table '" + path_ + "' has no record " + std::to_string(n + 1));
  platform::FileLock record(file_, kHeaderLockOffset - (n + 1), 1);
  Preserve(n);
  file_.WriteAt(RecordOffset(n), &kDeleted, 1);
  Stamp(header_.recordCount);
}

void DbfTable::Restore(uint32_t n, std::string_view bytes) {
  WriteScope scope(*this);
  // bytes may be shorter than a record; only that prefix is written back.
  if (n >= header_.recordCount || bytes.size() > header_.recordLength) {
    throw Error("DBF table '" + path_ + "' has no record " + std::to_string(n + 1) + " to restore");
  }
  platform::FileLock record(file_, kHeaderLockOffset - (n + 1), 1);
  Preserve(n);
  file_.WriteAt(RecordOffset(n), bytes.data(), bytes.size());
  Stamp(header_.recordCount);
}

void DbfTable::Withdraw(uint32_t n) {
  WriteScope scope(*this);
  // Only the last record can be withdrawn by lowering the count; an earlier one is marked deleted
  // instead.
  if (n + 1 != header_.recordCount) {
    if (n >= header_.recordCount) return;  // the table was rewritten since
    platform::FileLock record(file_, kHeaderLockOffset - (n + 1), 1);
    Preserve(n);
    file_.WriteAt(RecordOffset(n), &kDeleted, 1);
    return Stamp(header_.recordCount);
  }
  Preserve(n);
  // The count first: a crash after it leaves a table that ends before the
  // record, as it did before the append. The file keeps its length, so a
  // reader that counted the record still finds its bytes.
  Stamp(n);
  // The end marker moves to where the withdrawn record began.
  file_.WriteAt(RecordOffset(n), &kEndMarker, 1);
}

void DbfTable::Rewrite(std::vector<DbfField> fields, const std::vector<int>& source, bool dropDeleted) {
  // The header and every record stay locked for the whole rewrite.
  WriteScope scope(*this, kAllRecordsLockLength);
  const std::string tmp = path_ + ".tmp";
  const std::string tmpMemo = MemoPathOf(path_) + ".tmp";
  // Leftovers from an earlier attempt are removed, because the writer creates these files only
  // when they do not exist.
  RemoveIfThere(tmp);
  RemoveIfThere(tmpMemo);
  bool newHasMemo = false;
  try {
    DbfWriter writer(tmp, tmpMemo, std::move(fields));
    newHasMemo = writer.Header().HasMemo();
    Reader reader(*this);
    std::vector<DbfValue> values(source.size());
    std::vector<std::string> owned(source.size());
    // source[k] is the old field index for new field k; a negative index gives a default value.
    for (uint32_t n = 0; n < header_.recordCount; ++n) {
      const char* rec = reader.Record(n);
      const bool deleted = Reader::IsDeleted(rec);
      if (deleted && dropDeleted) continue;
      for (size_t k = 0; k < source.size(); ++k) {
        values[k] = source[k] < 0 ? DbfValue{} : reader.Get(rec, static_cast<size_t>(source[k]));
        if (values[k].kind == DbfValue::Text || values[k].kind == DbfValue::Bytes) {
          owned[k].assign(values[k].s);  // a memo's view ends with the next memo read
          values[k].s = owned[k];
        }
      }
      // Deleted records are copied with their mark unless dropDeleted asks to skip them.
      writer.Add(values, deleted);
    }
    writer.Finish();
  } catch (...) {
    std::error_code ec;
    std::filesystem::remove(tmp, ec);
    std::filesystem::remove(tmpMemo, ec);
    throw;
  }
  const std::string memo = MemoPathOf(path_);
  std::error_code ec;
  // The memo file is replaced first, or removed when the new layout has no memos; the table is
  // renamed only if that worked.
  if (newHasMemo) std::filesystem::rename(tmpMemo, memo, ec);
  else RemoveIfThere(memo);
  if (!ec) std::filesystem::rename(tmp, path_, ec);
  if (ec) throw Error("cannot replace DBF table '" + path_ + "': " + ec.message());
  // Reopens the renamed file and parses its header again, which also bumps generation_.
  file_ = platform::File(path_, platform::File::Mode::ReadWrite);
  Open();
}

// Creates both files new. If the memo file cannot be made, the table file just created is removed
// before the error passes on.
DbfWriter::DbfWriter(const std::string& path, const std::string& memoPath, std::vector<DbfField> fields)
    : header_(NewHeader(std::move(fields))) {
  TodayStamp(header_.year, header_.month, header_.day);
  file_ = platform::File(path, platform::File::Mode::CreateNew);
  if (header_.HasMemo()) {
    try {
      DbfMemoFile::Create(memoPath);
      memo_ = std::make_unique<DbfMemoFile>(memoPath, true);
    } catch (...) {
      std::error_code ec;
      std::filesystem::remove(path, ec);
      throw;
    }
  }
  // Records start right after the header, which Finish writes.
  written_ = header_.headerLength;
}

void DbfWriter::Add(const std::vector<DbfValue>& values, bool deleted) {
  const auto& fields = header_.fields;
  if (values.size() != fields.size()) throw Error("DBF writer: one value per field expected");
  std::string rec(header_.recordLength, ' ');
  rec[0] = deleted ? kDeleted : kLive;
  // All plain fields are encoded before any memo is appended.
  for (size_t k = 0; k < fields.size(); ++k) {
    if (!fields[k].IsMemo()) EncodeField(fields[k], values[k], rec.data());
  }
  std::string scratch;
  for (size_t k = 0; k < fields.size(); ++k) {
    const DbfField& f = fields[k];
    const DbfValue& v = values[k];
    if (!f.IsMemo()) continue;
    const bool none = v.kind == DbfValue::Null || v.kind == DbfValue::Unchanged;
    EncodeMemoBlock(f, none ? 0 : memo_->Append(MemoBytes(f, v, scratch), MemoType(f, v)), rec.data());
  }
  pending_ += rec;
  ++header_.recordCount;
  // Buffered records go to the file once about 1 MiB is pending.
  if (pending_.size() >= 1 << 20) Flush();
}

void DbfWriter::Flush() {
  file_.WriteAt(written_, pending_.data(), pending_.size());
  written_ += pending_.size();
  pending_.clear();
}

void DbfWriter::Finish() {
  // The header is written last, with the final count, so a file whose Finish never ran has no
  // valid header.
  pending_ += kEndMarker;
  Flush();
  const std::string header = BuildHeader(header_);
  file_.WriteAt(0, header.data(), header.size());
}

}  // namespace velkor::dac::dbf
