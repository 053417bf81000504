/*
 * Exercises the DBF codec directly: tables are created with DbfTable::Create, filled through
 * Append, Update and Delete, read back through DbfTable::Reader and compared as one string per
 * record built by Show and ReadAll. Most tests reopen the table from its path, so what they check
 * is what reached the .dbf and .fpt files. Several also hand the file to python3-dbfread through
 * DbfreadDump as an independent reader. Other tests damage good files byte by byte, cut an append
 * short, run two processes appending at once, or rewrite a table to new fields.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "DbfTestFiles.h"
#include "dac/dbf/codec/DbfTable.h"
#include "support/TempDir.h"
#include "util/DayNumber.h"
#include "util/Error.h"
#include "util/Win1251.h"

namespace velkor::dac::dbf::test {
namespace {

using testsupport::TempDir;

// Length and decimals default to 0, and the L, D, M and G fields here pass no length. The record
// sizes the tests compute (D as 8 bytes, M as 10) show that the codec fills those widths in
// itself.
DbfField F(const char* name, char type, uint8_t length = 0, uint8_t decimals = 0) {
  DbfField f;
  f.name = name;
  f.type = type;
  f.length = length;
  f.decimals = decimals;
  return f;
}

// One field of each type the codec writes, in the order that SampleRows and the failure cases rely
// on: index 6 is NOTE and 7 is PIC. The memo fields make Create add a .fpt file.
std::vector<DbfField> EveryWrittenType() {
  return {F("NAME", 'C', 12), F("QTY", 'N', 8), F("PRICE", 'N', 10, 3), F("RATE", 'F', 12, 4),
          F("OK", 'L'),       F("DAY", 'D'),    F("NOTE", 'M'),         F("PIC", 'G')};
}

// A value as text for comparisons: kind letter and content.
std::string Show(const DbfValue& v) {
  switch (v.kind) {
    case DbfValue::Null: return "null";
    case DbfValue::Text: return "T:" + std::string(v.s);
    case DbfValue::Bytes: return "B:" + std::string(v.s);
    case DbfValue::Integer: return "I:" + std::to_string(v.i);
    // %g drops trailing zeros and switches to exponent form from a million up, so 12.5 shows as
    // F:12.5, 0 as F:0 and 1e6 as F:1e+06, the forms kSampleRead spells out.
    case DbfValue::Float: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "F:%g", v.f);
      return buf;
    }
    case DbfValue::Logical: return v.i ? "L:T" : "L:F";
    case DbfValue::Date: return "D:" + std::to_string(v.i);
    // A date-time shows its day number and its milliseconds into the day, e.g. +3723004 for
    // 01:02:03.004.
    case DbfValue::DateTime: return "DT:" + std::to_string(v.i) + "+" + std::to_string(v.ms);
    // Unchanged has no text of its own and falls through to "?", which no expected row contains.
    case DbfValue::Unchanged: break;
  }
  return "?";
}

// Reads every record the header counts, deleted ones included, which get a leading "*"; values are
// separated by spaces, as in "T:abc I:0 ... null".
std::vector<std::string> ReadAll(DbfTable& table) {
  std::vector<std::string> rows;
  DbfTable::Reader reader(table);
  for (uint32_t n = 0; n < table.RecordCount(); ++n) {
    const char* rec = reader.Record(n);
    std::string row = DbfTable::Reader::IsDeleted(rec) ? "*" : "";
    for (size_t k = 0; k < table.Fields().size(); ++k) row += (k ? " " : "") + Show(reader.Get(rec, k));
    rows.push_back(row);
  }
  return rows;
}

// Kept as Win1251 bytes, the code page the created tables carry, so comparisons are made against
// the bytes in the file rather than UTF-8.
const std::string kCyrillic = Utf8ToWin1251("Привет, мир");
// 1000 bytes plus an 8-byte block header need 16 blocks of 64 bytes, so this memo spans many
// blocks.
const std::string kLong(1000, 'x');
// Holds a zero byte and 0xFF, so a binary memo has to keep its length rather than stop at a
// terminator.
const std::string kBinary("\0\1\xFF", 3);
const int64_t kDay = DayNumberOf(2024, 2, 29);

// Three rows in EveryWrittenType's order. The first has a value in every field, with an empty NOTE
// and a binary PIC. The second has zeros, 1 January of year 1, a one-block memo and a null PIC.
// The third is null everywhere but its two 1000-byte memos.
std::vector<std::vector<DbfValue>> SampleRows() {
  return {
      {DbfValue::OfText(kCyrillic), DbfValue::OfInteger(-1234567), DbfValue::OfFloat(12.5),
       DbfValue::OfFloat(-0.0625), DbfValue::OfLogical(true), DbfValue::OfDate(kDay), DbfValue::OfText(""),
       DbfValue::OfBytes(kBinary)},
      {DbfValue::OfText("abc"), DbfValue::OfInteger(0), DbfValue::OfFloat(0), DbfValue::OfFloat(1e6),
       DbfValue::OfLogical(false), DbfValue::OfDate(DayNumberOf(1, 1, 1)), DbfValue::OfText("one block"),
       DbfValue{}},
      {DbfValue{}, DbfValue{}, DbfValue{}, DbfValue{}, DbfValue{}, DbfValue{}, DbfValue::OfText(kLong),
       DbfValue::OfBytes(kLong)},
  };
}

// How SampleRows read back. A null C reads as empty text, while null N, F, L and D read as null.
// QTY, having no decimals, reads as an integer and the decimal fields as floats. An empty NOTE
// stays empty text, and 1 January of year 1 is day -693593.
const std::vector<std::string> kSampleRead = {
    "T:" + kCyrillic + " I:-1234567 F:12.5 F:-0.0625 L:T D:" + std::to_string(kDay) + " T: B:" + kBinary,
    "T:abc I:0 F:0 F:1e+06 L:F D:-693593 T:one block null",
    "T: null null null null null T:" + kLong + " B:" + kLong,
};

TEST(DbfCodec, EveryWrittenTypeRoundTripsThroughTheFiles) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  DbfTable::Create(path, EveryWrittenType());
  {
    DbfTable table(path);
    for (const auto& row : SampleRows()) table.Append(row);
  }
  DbfTable table(path);
  EXPECT_EQ(table.Header().version, kVersionFoxPro2Memo);
  EXPECT_EQ(table.Header().codePage, kCodePageWin1251);
  EXPECT_EQ(ReadAll(table), kSampleRead);

  const std::string bytes = ReadBytes(path);
  EXPECT_EQ(bytes.back(), kEndMarker);
  // The header, three records and the one end-marker byte, with nothing beyond them.
  EXPECT_EQ(bytes.size(), table.Header().headerLength + 3u * table.Header().recordLength + 1);
  // Memos of 0 bytes, one block and many blocks, with big-endian block numbers.
  const std::string memo = ReadBytes(dir.File("t.fpt"));
  EXPECT_EQ(memo.substr(6, 2), std::string("\0\x40", 2));  // block size 64
  // The first memo written, row one's empty NOTE, still takes the first block right after the
  // 512-byte header: type 1 and length 0, both big-endian.
  EXPECT_EQ(memo.substr(512, 8), std::string("\0\0\0\1\0\0\0\0", 8));
}

TEST(DbfCodec, TableWithoutMemoHasNoMemoFileAndVersion3) {
  TempDir dir;
  DbfTable::Create(dir.File("plain.dbf"), {F("A", 'N', 5)});
  EXPECT_FALSE(std::filesystem::exists(dir.File("plain.fpt")));
  DbfTable table(dir.File("plain.dbf"));
  EXPECT_EQ(table.Header().version, kVersionNoMemo);
  // 32 bytes of header, one 32-byte descriptor and the terminator byte.
  EXPECT_EQ(table.Header().headerLength, 32 + 32 + 1);
}

TEST(DbfCodec, DbfreadReadsWhatTheCodecWrites) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  DbfTable::Create(path, EveryWrittenType());
  DbfTable table(path);
  for (const auto& row : SampleRows()) table.Append(row);
  // Deleted before the dump, so this row comes last with "*": the script prints live records
  // before deleted ones.
  table.Delete(1);
  std::string hex;
  // dbfread prints bytes as hex, and each 'x' is 0x78.
  for (char c : kLong) hex += c == 'x' ? "78" : "?";
  // dbfread decodes C and memo text by the header's code page, so the lines are UTF-8 while the
  // file holds Win1251. A null C prints as an empty string; null numbers, dates and G print as
  // None.
  const std::string expected = "Привет, мир|-1234567|12.5|-0.0625|True|2024-02-29||0001ff\n"
                               "|None|None|None|None|None|" + kLong + "|" + hex + "\n"
                               "*abc|0|0.0|1000000.0|False|0001-01-01|one block|None\n";
  EXPECT_EQ(DbfreadDump(path), expected);
}

TEST(DbfCodec, UpdatesAndDeletesChangeOneRecordAndKeepUntouchedMemos) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  DbfTable::Create(path, EveryWrittenType());
  DbfTable table(path);
  for (const auto& row : SampleRows()) table.Append(row);
  // The size before the changes, to show that neither the update nor the delete adds memo blocks.
  const uint64_t memoSize = std::filesystem::file_size(dir.File("t.fpt"));

  // Keep leaves a field as stored, so only QTY of the third record changes and its two 1000-byte
  // memos are not written again.
  std::vector<DbfValue> change(8, DbfValue::Keep());
  change[1] = DbfValue::OfInteger(42);
  table.Update(2, change);
  table.Delete(0);
  EXPECT_EQ(std::filesystem::file_size(dir.File("t.fpt")), memoSize);

  // A second table on the same path reads what reached the file.
  DbfTable again(path);
  const auto rows = ReadAll(again);
  EXPECT_EQ(rows[0], "*" + kSampleRead[0]);
  EXPECT_EQ(rows[1], kSampleRead[1]);
  EXPECT_EQ(rows[2], "T: I:42 null null null null T:" + kLong + " B:" + kLong);
}

TEST(DbfCodec, ValuesThatDoNotFitFailAndLeaveTheTableAlone) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  DbfTable::Create(path, EveryWrittenType());
  DbfTable table(path);
  struct Case {
    size_t field;
    DbfValue value;
    const char* message;
  };
  // Each message names the field with its type and width, e.g. NAME C(12). "thirteen char" is 13
  // bytes for 12, 123456789 has 9 digits for 8, and kMaxDayNumber + 1 is the first day after year
  // 9999.
  const Case cases[] = {
      {0, DbfValue::OfText("thirteen char"), "NAME C(12): longer than the field"},
      {1, DbfValue::OfInteger(123456789), "QTY N(8): too wide"},
      {2, DbfValue::OfText("12x"), "PRICE N(10,3): not a number"},
      {4, DbfValue::OfText("yes"), "OK L(1): not a logical value"},
      {5, DbfValue::OfDate(kMaxDayNumber + 1), "DAY D(8): outside the years 1 to 9999"},
  };
  for (const Case& c : cases) {
    // Every other field is null, so each row fails on its one bad value only.
    std::vector<DbfValue> row(8);
    row[c.field] = c.value;
    try {
      table.Append(row);
      ADD_FAILURE() << c.message;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // No record was counted and the memo file is still its bare header, so a failed append wrote
  // neither a record nor a memo.
  EXPECT_EQ(DbfTable(path).RecordCount(), 0u);
  EXPECT_EQ(std::filesystem::file_size(dir.File("t.fpt")), kMemoHeaderSize);
}

TEST(DbfCodec, ReadsTheKindsOfLaterFoxProTables) {
  TempDir dir;
  WriteBytes(dir.File("v.dbf"), VisualFixture());
  // With 64-byte blocks, the fixture's memo block 8 starts at byte 512, which is where MemoFixture
  // puts its one block after the header.
  WriteBytes(dir.File("v.fpt"), MemoFixture(kMemoText, "memo"));
  DbfTable table(dir.File("v.dbf"));
  ASSERT_EQ(table.Fields().size(), 6u);
  // The sixth descriptor, _NullFlags, carries flag 1, and IsSystem reports it.
  EXPECT_TRUE(table.Fields()[5].IsSystem());
  const auto rows = ReadAll(table);
  ASSERT_EQ(rows.size(), 1u);
  // The integer, the double, the date-time with milliseconds, the currency scaled by 10,000
  // (123456 as 12.3456) and the text memo, then the system field's one zero byte as Bytes.
  EXPECT_EQ(rows[0], "I:-7 F:2.75 DT:" + std::to_string(DayNumberOf(2023, 2, 24)) + "+3723004 F:12.3456 T:memo B:" +
                         std::string(1, '\0'));
  // Only the first 47 characters, the five user fields, are compared; whatever dbfread prints for
  // the null-flags field after them is left out.
  EXPECT_EQ(DbfreadDump(dir.File("v.dbf")).substr(0, 47), "-7|2.75|2023-02-24 01:02:03.004000|12.3456|memo");
}

// Bad input: each case damages a good table and names what the error
// says, or the value that reads as null when only one field is bad.
TEST(DbfCodec, BadInputGivesAClearErrorOrANullField) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  DbfTable::Create(path, {F("N", 'N', 6), F("D", 'D'), F("M", 'M')});
  {
    DbfTable t(path);
    t.Append({DbfValue::OfInteger(5), DbfValue::OfDate(kDay), DbfValue::OfText("m")});
  }
  const std::string good = ReadBytes(path);
  const std::string goodMemo = ReadBytes(dir.File("t.fpt"));
  // Start of the one record: the file less its end marker and one 25-byte record (deletion flag, N
  // 6, D 8, M 10). So rec + 1 is N, rec + 7 is D and rec + 15 is the memo's block number, written
  // as 10 characters.
  const size_t rec = good.size() - 1 - (1 + 6 + 8 + 10);

  struct Case {
    const char* name;
    std::function<void(std::string& dbf, std::string& fpt)> damage;
    const char* error;  // a part of the message; empty: opens, row reads as expected
    const char* row;
  };
  const std::string leapDay = "I:5 D:" + std::to_string(DayNumberOf(2000, 2, 29));
  const Case cases[] = {
      {"truncated header", [](std::string& d, std::string&) { d.resize(20); }, "truncated header", ""},
      {"unknown version", [](std::string& d, std::string&) { d[0] = 0x42; }, "unknown version byte 0x42 (offset 0)", ""},
      {"count past the file", [](std::string& d, std::string&) { WriteLE32(d.data() + 4, 2); },
       "record count 2 is larger than the file holds (1 records of 25 bytes) (offset 4)", ""},
      {"descriptor past the header", [](std::string& d, std::string&) { WriteLE16(d.data() + 8, 80); },
       "field descriptor runs past the header (length 80) (offset 64)", ""},
      {"header past the file", [](std::string& d, std::string&) { WriteLE16(d.data() + 8, 5000); },
       "header length 5000 runs past the end of the file", ""},
      {"fields wider than records", [](std::string& d, std::string&) { WriteLE16(d.data() + 10, 20); },
       "the fields need 25 bytes per record, the header says 20 (offset 10)", ""},
      {"memo file missing", [](std::string&, std::string& m) { m = "<none>"; }, "memo file", ""},
      {"memo header truncated", [](std::string&, std::string& m) { m.resize(100); },
       "truncated header: a memo file starts with 512 bytes (offset 0)", ""},
      {"memo block past the end", [rec](std::string& d, std::string&) { d.replace(rec + 15, 10, "      9999"); },
       "memo block 9999 lies past the end of the file (offset 639936)", ""},
      {"memo length past the end", [](std::string&, std::string& m) { WriteBE32(m.data() + 516, 1 << 30); },
       "memo of 1073741824 bytes at block 8 runs past the end of the file (offset 512)", ""},
      {"numeric garbage", [rec](std::string& d, std::string&) { d.replace(rec + 1, 6, "  1x2 "); }, "",
       "null D:" },
      {"impossible date", [rec](std::string& d, std::string&) { d.replace(rec + 7, 8, "20230231"); }, "",
       "I:5 null T:m"},
      {"29 February of a century not a leap year",
       [rec](std::string& d, std::string&) { d.replace(rec + 7, 8, "19000229"); }, "", "I:5 null T:m"},
      {"29 February of a leap century", [rec](std::string& d, std::string&) { d.replace(rec + 7, 8, "20000229"); }, "",
       leapDay.c_str()},
      {"memo number garbage", [rec](std::string& d, std::string&) { d.replace(rec + 15, 10, "   abc    "); }, "",
       "I:5 D:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dbf = good, fpt = goodMemo;
    c.damage(dbf, fpt);
    WriteBytes(path, dbf);
    std::filesystem::remove(dir.File("t.fpt"));
    if (fpt != "<none>") WriteBytes(dir.File("t.fpt"), fpt);
    // Opening and reading without an error is right only for cases whose error is empty. The one
    // row must then begin with the expected prefix, so "I:5 D:" checks only that the fields before
    // the damaged memo still read.
    try {
      DbfTable table(path);
      const auto rows = ReadAll(table);
      EXPECT_STREQ(c.error, "");
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0].substr(0, std::strlen(c.row)), c.row);
    } catch (const Error& e) {
      // A throwing case must expect an error, contain its part of the message and name the file;
      // "t." matches both t.dbf and t.fpt.
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      EXPECT_NE(*c.error, '\0') << e.what();
      EXPECT_NE(std::string(e.what()).find("t."), std::string::npos) << "names the file: " << e.what();
    }
  }
}

TEST(DbfCodec, AnAppendCutShortLeavesEveryEarlierRecord) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  DbfTable::Create(path, {F("A", 'C', 4), F("M", 'M')});
  {
    DbfTable t(path);
    t.Append({DbfValue::OfText("one"), DbfValue::OfText("first")});
  }
  // The crash: half a record and a memo written, the header not yet.
  std::string bytes = ReadBytes(path);
  // pop_back drops the end marker. The 10 bytes after it are a deletion flag, "two " and 5 of the
  // memo field's 10, while the header still counts one record of 15 bytes.
  bytes.pop_back();
  WriteBytes(path, bytes + " two      ");
  // The reopened table reads only the counted record. The next append goes where the header puts
  // record two, over the leftover bytes.
  DbfTable t(path);
  EXPECT_EQ(ReadAll(t), std::vector<std::string>{"T:one T:first"});
  t.Append({DbfValue::OfText("two"), DbfValue{}});
  EXPECT_EQ(ReadAll(t), (std::vector<std::string>{"T:one T:first", "T:two null"}));
  // dbfread reads the file as whole after that append.
  EXPECT_EQ(DbfreadDump(path), "one|first\ntwo|None\n");
}

TEST(DbfCodec, TwoProcessesAppendingLoseNothing) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  DbfTable::Create(path, {F("WHO", 'C', 1), F("N", 'N', 6), F("M", 'M')});
  constexpr int kEach = 300;
  auto appendAll = [&](const char* who) {
    DbfTable t(path);
    for (int k = 0; k < kEach; ++k) {
      // Memos of 0 to 89 bytes take one or two 64-byte blocks, so both processes append memo
      // blocks as well as records to the shared files.
      t.Append({DbfValue::OfText(who), DbfValue::OfInteger(k), DbfValue::OfText(std::string(k % 90, *who))});
    }
  };
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child ends with _exit, which skips atexit handlers and static destructors, and it reports
  // a failure only through its exit status.
  if (child == 0) {
    try {
      appendAll("c");
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      _exit(1);
    }
    _exit(0);
  }
  appendAll("p");
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  DbfTable t(path);
  // All 600 records are counted, each memo matches its own record's letter and number, and there
  // are 600 distinct who+k pairs: neither process wrote over a record or memo of the other.
  ASSERT_EQ(t.RecordCount(), 2u * kEach);
  std::set<std::string> seen;
  DbfTable::Reader reader(t);
  for (uint32_t n = 0; n < t.RecordCount(); ++n) {
    const char* rec = reader.Record(n);
    const std::string who(reader.Get(rec, 0).s);
    const int64_t k = reader.Get(rec, 1).i;
    EXPECT_EQ(std::string(reader.Get(rec, 2).s), std::string(k % 90, who[0]));
    seen.insert(who + std::to_string(k));
  }
  EXPECT_EQ(seen.size(), 2u * kEach);
}

TEST(DbfCodec, RewriteChangesFieldsAndPacksDeletedRecords) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  DbfTable::Create(path, EveryWrittenType());
  DbfTable table(path);
  for (const auto& row : SampleRows()) table.Append(row);
  table.Delete(1);
  // Each entry of the second list is the old field index a new field takes its value from, or -1
  // for none: NOTE from 6, NAME from 0, EXTRA null. With true, the deleted record 1 is not carried
  // over, leaving two rows.
  table.Rewrite({F("NOTE", 'M'), F("NAME", 'C', 12), F("EXTRA", 'N', 3)}, {6, 0, -1}, true);
  // Row three's null NAME comes back as empty text, as null C fields do.
  EXPECT_EQ(ReadAll(table), (std::vector<std::string>{"T: T:" + kCyrillic + " null", "T:" + kLong + " T: null"}));
  // Keeping only NAME, index 1 of the layout just made, leaves no memo field, so the .fpt goes
  // away and no t.dbf.tmp is left.
  table.Rewrite({F("NAME", 'C', 12)}, {1}, true);
  EXPECT_FALSE(std::filesystem::exists(dir.File("t.fpt")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("t.dbf.tmp")));
  // The second record's empty name prints as an empty line.
  EXPECT_EQ(DbfreadDump(path), "Привет, мир\n\n");
}

TEST(DbfCodec, NewTablesRefuseBadFields) {
  TempDir dir;
  // "a" and "A" clash because names are compared without regard to case; the message gives the
  // upper-case spelling.
  const std::pair<std::vector<DbfField>, const char*> cases[] = {
      {{F("1ST", 'C', 5)}, "a name has 1 to 10 letters"},
      {{F("ELEVENCHARS", 'C', 5)}, "a name has 1 to 10 letters"},
      {{F("A", 'C', 0)}, "1 to 254 bytes"},
      {{F("A", 'N', 21)}, "1 to 20 characters wide"},
      {{F("A", 'N', 3, 2)}, "no room for the point"},
      {{F("A", 'X', 3)}, "types C, N, F, L, D, M and G"},
      {{F("A", 'C', 3), F("a", 'N', 3)}, "two fields named 'A'"},
      {{}, "without fields"},
  };
  for (const auto& [fields, message] : cases) {
    try {
      DbfTable::Create(dir.File("bad.dbf"), fields);
      ADD_FAILURE() << message;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
    // A refused Create leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.File("bad.dbf")));
  }
  DbfTable::Create(dir.File("t.dbf"), {F("A", 'C', 3)});
  // Create also refuses a path that already holds a table.
  EXPECT_THROW(DbfTable::Create(dir.File("t.dbf"), {F("A", 'C', 3)}), Error);
}

}  // namespace
}  // namespace velkor::dac::dbf::test
