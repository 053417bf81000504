// DbfTable: one FoxPro table file and its memo file, read by record number
// and changed in place under the FoxPro lock convention.
//
// Locks (byte ranges past the data, as FoxPro takes them): the header is
// record 0 and locks the byte at 0x7FFFFFFE; record n (1-based) locks the
// byte at 0x7FFFFFFE - n; rewriting the whole table locks them all. Every
// change here holds the header lock, re-reads the record count from the
// file first and writes the new count and today's date into the header
// after the record, so two processes appending never overwrite each other
// and a crash in the middle of an append leaves a table that opens with
// every record counted before it.
//
// A DbfTable is used by one thread at a time; readers are made per scan.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dac/dbf/codec/DbfFileWindow.h"
#include "dac/dbf/codec/DbfFormat.h"
#include "dac/dbf/codec/DbfMemoFile.h"
#include "dac/dbf/codec/DbfValue.h"
#include "platform/File.h"

namespace velkor::dac::dbf {

class DbfTable {
 public:
  // Opens an existing table (read-only until the first change); raises
  // Error naming the file and offset when it is not a usable table, or
  // when its memo file is missing or unusable.
  explicit DbfTable(const std::string& path);
  // Makes a new table (and its memo file when a field needs one); raises
  // Error when either file exists.
  static void Create(const std::string& path, std::vector<DbfField> fields);
  // Deletes the table's files.
  static void Remove(const std::string& path);
  // The memo file that belongs to a table file: an existing .fpt beside it
  // in either case, else the name with the table extension's case.
  static std::string MemoPathOf(const std::string& path);

  const std::string& Path() const { return path_; }
  const DbfHeader& Header() const { return header_; }
  const std::vector<DbfField>& Fields() const { return header_.fields; }
  uint32_t RecordCount() const { return header_.recordCount; }
  // Re-reads the record count (other programs append); raises Error when
  // the table's layout changed under it.
  void Refresh();
  // Changes with every write through this object; readers drop what they
  // buffered when it moves.
  uint64_t Generation() const { return generation_; }

  // Reads records and their fields through its own buffers.
  //
  // A reader may hold a snapshot of the first records (Snapshot): a record
  // below that count that a write through this table changes before the
  // reader has passed it is kept for the reader as it was, so that a scan
  // answers the table as of its start whatever the same process writes
  // under it; only records changed under the scan are kept, and memos need
  // no copy (a change writes new memo blocks). Writes of other processes
  // show as they come.
  class Reader {
   public:
    explicit Reader(DbfTable& table);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Holds records 0 to count - 1 as they are now for a scan from record 0
    // on (drops what an earlier snapshot kept).
    void Snapshot(uint32_t count);
    // Record n (0-based, below RecordCount()): its flag byte first. The
    // bytes stay valid until the next Record or Snapshot.
    const char* Record(uint32_t n);
    static bool IsDeleted(const char* rec) { return rec[0] == kDeleted; }
    // The value of field (an index into Fields()). A memo's view is valid
    // until the next memo is read.
    DbfValue Get(const char* rec, size_t field);

   private:
    friend class DbfTable;
    // Whether record n's bytes must be kept before it changes.
    bool Wants(uint32_t n) const { return n < snapshot_ && n >= next_ && !kept_.count(n); }

    DbfTable& table_;
    uint64_t generation_;
    DbfFileWindow records_;
    DbfFileWindow memos_{64 * 1024};
    uint32_t snapshot_ = 0;                  // records held as of Snapshot
    uint32_t next_ = 0;                      // records below have been read
    std::map<uint32_t, std::string> kept_;   // record -> its bytes as of Snapshot
  };

  // Changes; values hold one value per field of Fields().
  // Answers the new record's number (0-based).
  uint32_t Append(const std::vector<DbfValue>& values);
  // before (when given) receives the record's bytes as they were, for
  // Restore.
  void Update(uint32_t n, const std::vector<DbfValue>& values, std::string* before = nullptr);
  void Delete(uint32_t n);
  // Undoing changes: writes bytes back over the start of record n (a whole
  // record Update handed out, or a single flag byte to bring back a
  // deleted record); memos the bytes name were never overwritten.
  void Restore(uint32_t n, std::string_view bytes);
  // Takes back the append of record n: the table ends before it again when
  // it is still the last record, else it is marked deleted.
  void Withdraw(uint32_t n);
  // Rewrites the table with new fields, each taking the values of the old
  // field source[k] (-1: null); deleted records are left out when
  // dropDeleted. The old files are replaced only once the new ones are
  // complete.
  void Rewrite(std::vector<DbfField> fields, const std::vector<int>& source, bool dropDeleted);

 private:
  class WriteScope;
  void Open();
  void MakeWritable();
  // Encodes the record of values over base (the stored record for updates).
  void Encode(const std::vector<DbfValue>& values, std::string& rec, bool forAppend);
  void Stamp(uint32_t count);
  // Hands record n's bytes (current: as read already, or empty) to the
  // readers whose snapshot needs them before the record is written.
  void Preserve(uint32_t n, std::string_view current = {});
  uint64_t RecordOffset(uint32_t n) const {
    return header_.headerLength + uint64_t{n} * header_.recordLength;
  }

  std::string path_;
  platform::File file_;
  std::unique_ptr<DbfMemoFile> memo_;  // null when no field is a memo
  DbfHeader header_;
  uint64_t generation_ = 0;
  std::vector<Reader*> readers_;  // every live reader of this table
};

// Writes a new table front to back (creation, rewrites, bulk loads).
class DbfWriter {
 public:
  DbfWriter(const std::string& path, const std::string& memoPath, std::vector<DbfField> fields);
  const DbfHeader& Header() const { return header_; }
  void Add(const std::vector<DbfValue>& values, bool deleted = false);
  // Writes the header and the end marker; the table is complete.
  void Finish();

 private:
  void Flush();

  platform::File file_;
  std::unique_ptr<DbfMemoFile> memo_;
  DbfHeader header_;
  std::string pending_;  // records not yet written
  uint64_t written_ = 0;
};

}  // namespace velkor::dac::dbf
