/*
 * Checks the binary log format read by TrsDecoder. A 20-byte header holds five 32-bit
 * little-endian fields: record count, field count, first-record offset, end offset and signature.
 * A 36-byte descriptor per field follows, then records of a lead byte, fixed-size values and
 * length-prefixed text. The tests build images as the writer does and decode them whole or in
 * blocks, with other field orders, with one patched value that must be reported at its byte, and
 * while following a growing file.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/LogFileImage.h"
#include "util/TrsLayout.h"

namespace velkor::trs {
namespace {

std::string NewHead() {
  const auto& h = NewLogFileHead();
  return std::string(h.begin(), h.end());
}

std::string RecordBytes(const TrsRecord& r) {
  uint8_t prefix[kRecordPrefixSize];
  EncodeRecordPrefix(r, static_cast<int32_t>(r.Query.size()), prefix);
  return std::string(reinterpret_cast<const char*>(prefix), sizeof prefix) + std::string(r.Query);
}

void Put32(std::string& image, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) image[at + i] = static_cast<char>(v >> (8 * i));
}

// A log file as the writer leaves it after appending Records.
std::string LogImage(const std::vector<TrsRecord>& records) {
  std::string image = NewHead();
  for (const TrsRecord& r : records) image += RecordBytes(r);
  uint8_t header[kHeaderSize];
  EncodeHeader({static_cast<int32_t>(records.size()), kLogFieldCount, kLogStartPos,
                static_cast<uint32_t>(image.size()), 0},
               header);
  image.replace(0, kHeaderSize, reinterpret_cast<const char*>(header), kHeaderSize);
  return image;
}

using testsupport::DecodeLogImage;
using testsupport::LogFileImage;

// 236 bytes are the 20-byte header and six 36-byte descriptors, so a new file's first-record and
// end offsets are both 236.
TEST(TrsLayout, NewFileHeadIsTheWritersLayout) {
  const std::string head = NewHead();
  ASSERT_EQ(head.size(), 236u);
  const TDataStreamHeader h = DecodeHeader(reinterpret_cast<const uint8_t*>(head.data()));
  EXPECT_EQ(h.RecordCount, 0);
  EXPECT_EQ(h.FieldCount, 6);
  EXPECT_EQ(h.StartPos, 236u);
  EXPECT_EQ(h.EndPos, 236u);
  EXPECT_EQ(h.Signature, 0u);

  struct Descriptor {
    std::string bytes1to8;  // length byte and the first 7 name bytes
    uint8_t type;
    uint16_t size;
  } expected[] = {
      {std::string("\4Time\0\0\0", 8), 11, 8},   {std::string("\6Thread\0", 8), 25, 8},
      {std::string("\6UserID\0", 8), 3, 4},      {std::string("\5FlagsD\0", 8), 3, 4},  // tail of UserID
      {std::string("\7Elapsed", 8), 3, 4},       {std::string("\5Queryed", 8), 16, 0},  // tail of Elapsed
  };
  for (size_t i = 0; i < 6; ++i) {
    // Each descriptor is a length byte and name bytes, zeros in bytes 8 to 32, a type byte at 33
    // and a little-endian 16-bit size at 34. Bytes past a short name keep the previous
    // descriptor's, so Flags is followed by the final D of UserID.
    const std::string d = head.substr(20 + 36 * i, 36);
    EXPECT_EQ(d.substr(0, 8), expected[i].bytes1to8) << i;
    EXPECT_EQ(d.substr(8, 25), std::string(25, '\0')) << i;
    EXPECT_EQ(static_cast<uint8_t>(d[33]), expected[i].type) << i;
    EXPECT_EQ(static_cast<uint8_t>(d[34]) | static_cast<uint8_t>(d[35]) << 8, expected[i].size) << i;
  }
}

TEST(TrsLayout, RecordsRoundTripInAnyBlockSize) {
  const TrsRecord first{0, LogTime(45000, 0), 0xFFFFFFFFll, -7, 1, 0, ""};
  const TrsRecord second{0, LogTime(45000, 1500), 42, 5, -1, 2000, "abc"};
  const TrsRecord third{0, 0.0, 0, 0, 2, -3, "select '\xC6'\r\nfrom t"};
  const std::string image = LogImage({first, second, third});
  // Each record has a 33-byte prefix: a lead byte, 8 bytes each for time and thread, 4 each for
  // user, flags and elapsed, and a 4-byte text length. The texts add 0, 3 and 18 bytes.
  ASSERT_EQ(image.size(), 236u + 33 + 36 + 33 + 18);
  // The second record's bytes as the writer lays them out.
  std::string time(8, '\0');
  const uint64_t timeBits = std::bit_cast<uint64_t>(second.Time);
  for (int i = 0; i < 8; ++i) time[i] = static_cast<char>(timeBits >> (8 * i));
  EXPECT_EQ(image.substr(269, 33), "\xFF" + time + std::string("\x2A\0\0\0\0\0\0\0" "\5\0\0\0" "\xFF\xFF\xFF\xFF"
                                                               "\xD0\x07\0\0" "\3\0\0\0", 24));
  EXPECT_EQ(image.substr(302, 3), "abc");

  // Decoding must yield the same records whether the image arrives one byte at a time, in 7- or
  // 64-byte blocks, or whole.
  for (size_t block : {size_t{1}, size_t{7}, size_t{64}, std::string::npos}) {
    const LogFileImage d = DecodeLogImage(image, block);
    ASSERT_FALSE(d.fault) << block << ": " << d.fault->Reason;
    ASSERT_EQ(d.records.size(), 3u) << block;
    const TrsRecord* want[] = {&first, &second, &third};
    // 236 + 33 = 269 for the second record, and 269 + 33 + 3 = 305 for the third.
    const uint64_t offsets[] = {236, 269, 305};
    for (size_t i = 0; i < 3; ++i) {
      const testsupport::LoggedRecord& r = d.records[i];
      EXPECT_EQ(r.offset, offsets[i]);
      EXPECT_EQ(r.time, want[i]->Time);
      EXPECT_EQ(r.thread, want[i]->Thread);
      EXPECT_EQ(r.user, want[i]->UserID);
      EXPECT_EQ(r.flags, want[i]->Flags);
      EXPECT_EQ(r.elapsed, want[i]->Elapsed);
      EXPECT_EQ(r.text, want[i]->Query);
    }
  }
}

TEST(TrsLayout, TimeStampMilliseconds) {
  const double midnight = LogTime(45000, 0);  // 15 March 2023
  // LogTime is (day + 693594) × 86,400,000 plus the milliseconds, so it stays a whole number and
  // differences between stamps are plain milliseconds.
  EXPECT_EQ(midnight, (45000.0 + 693594.0) * 86400000.0);
  EXPECT_EQ(midnight, std::floor(midnight));
  EXPECT_EQ(LogTime(45000, 1500) - midnight, 1500.0);
  EXPECT_EQ(LogTime(-693593, 0), 86400000.0);  // 1 January 0001 is day 1

  DayAndTime t{};
  ASSERT_TRUE(SplitLogTime(LogTime(45000, 86399999), t));
  EXPECT_EQ(t.day, 45000);
  EXPECT_EQ(t.msOfDay, 86399999);
  ASSERT_TRUE(SplitLogTime(LogTime(2958465, 5), t));  // 31 December 9999
  EXPECT_EQ(t.day, 2958465);
  for (double bad : {0.0, -1.0, LogTime(2958466, 0), std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(SplitLogTime(bad, t)) << bad;
  }
}

// A container written by another program: a seventh, unknown field of a
// length-prefixed kind, absent values, the other signature.
TEST(TrsLayout, OtherContainersWithTheSixFieldsRead) {
  const std::string head = NewHead();
  // The rebuilt head puts Query first, then Notes, an unknown seventh field of type 1, then the
  // other five in order, so the first record starts at 20 + 7 × 36 = 272.
  std::string image = head.substr(0, 20) + head.substr(20 + 36 * 5, 36);  // Query first
  std::string extra(36, '\0');
  extra[0] = 5;
  extra.replace(1, 5, "Notes");
  extra[33] = 1;
  image += extra + head.substr(20, 36 * 5);
  const uint32_t start = 20 + 7 * 36;
  // Query "hi", Notes "xyz", Time absent, Thread 9, UserID 3, Flags 2, Elapsed absent.
  std::string record = "\x3B";
  record += std::string("\2\0\0\0hi", 6) + std::string("\3\0\0\0xyz", 7) + std::string("\x09\0\0\0\0\0\0\0", 8) +
            std::string("\3\0\0\0", 4) + std::string("\2\0\0\0", 4);
  image += record;
  uint8_t header[kHeaderSize];
  EncodeHeader({1, 7, start, static_cast<uint32_t>(image.size()), kAltSignature}, header);
  image.replace(0, 20, reinterpret_cast<const char*>(header), 20);

  const LogFileImage d = DecodeLogImage(image);
  ASSERT_FALSE(d.fault) << d.fault->Reason;
  ASSERT_EQ(d.records.size(), 1u);
  EXPECT_EQ(d.records[0].text, "hi");
  EXPECT_EQ(d.records[0].time, 0.0);
  EXPECT_EQ(d.records[0].thread, 9);
  EXPECT_EQ(d.records[0].user, 3);
  EXPECT_EQ(d.records[0].flags, 2);
  EXPECT_EQ(d.records[0].elapsed, 0);
}

TEST(TrsLayout, FaultsNameTheirByte) {
  // The good image is 236 + 33 + (33 + 3) = 305 bytes, with the second record at 269.
  const std::string good = LogImage({{0, LogTime(45000, 0), 1, 1, 1, 0, ""}, {0, LogTime(45000, 9), 1, 1, 1, 0, "abc"}});
  ASSERT_EQ(good.size(), 305u);
  struct Case {
    const char* name;
    size_t at;        // where to patch
    std::string put;  // the patch (4 bytes: a 32-bit value)
    uint64_t offset;  // the fault's byte
    const char* reason;
  };
  auto u32 = [](uint32_t v) {
    std::string s(4, '\0');
    Put32(s, 0, v);
    return s;
  };
  // Offset 53 is Time's type byte (20 + 33), 56 the second descriptor's name length (20 + 36), and
  // 201 the first name byte of Query's descriptor. 298 is the second record's text length (269 + 1
  // + 8 + 8 + 4 + 4 + 4). An end of 280 cuts the 8-byte thread value that starts at 269 + 1 + 8 =
  // 278.
  const Case cases[] = {
      {"negative record count", 0, u32(0xFFFFFFFF), 0, "record count -1 is negative"},
      {"no fields", 4, u32(0), 4, "field count 0"},
      {"absurd field count", 4, u32(100000), 4, "field count 100000"},
      {"start inside the descriptors", 8, u32(200), 8, "first record at byte 200"},
      {"end before start", 12, u32(100), 12, "end of the records at byte 100"},
      {"foreign signature", 16, u32(7), 16, "signature 7"},
      {"empty field name", 56, std::string(1, '\0'), 56, "field name length 0"},
      {"Time of the wrong type", 53, std::string(1, '\3'), 53, "field \"Time\" has type 3"},
      {"Query missing", 201, "R", 20, "no field \"Query\""},
      {"a field twice", 56, std::string("\4Time", 5), 56, "field \"Time\" appears twice"},
      {"negative text length", 298, u32(0xFFFFFFFB), 298, "length -5 is negative"},
      {"text past the end", 298, u32(100), 302, "value of 100 bytes runs past the end of the records at byte 305"},
      {"fewer records counted", 0, u32(1), 269, "more records than the 1 the header counts"},
      {"more records counted", 0, u32(3), 305, "the header counts 3 records, the content holds 2"},
      {"end inside a record", 12, u32(280), 278, "value of 8 bytes runs past the end of the records at byte 280"},
  };
  for (const Case& c : cases) {
    std::string image = good;
    image.replace(c.at, c.put.size(), c.put);
    const LogFileImage d = DecodeLogImage(image);
    ASSERT_TRUE(d.fault) << c.name;
    EXPECT_EQ(d.fault->Offset, c.offset) << c.name;
    EXPECT_NE(d.fault->Reason.find(c.reason), std::string::npos) << c.name << ": " << d.fault->Reason;
  }
}

TEST(TrsLayout, FollowingAGrowingFile) {
  const std::string one = LogImage({{0, LogTime(45000, 0), 1, 1, 1, 0, "a"}});
  const std::string two = LogImage({{0, LogTime(45000, 0), 1, 1, 1, 0, "a"}, {0, LogTime(45000, 1), 1, 1, 2, 0, "bc"}});
  TrsDecoder d;
  TrsFault fault;
  ASSERT_EQ(d.ReadHead(one, fault), TrsDecoder::Step::Done);
  TrsRecord r;
  ASSERT_EQ(d.ReadRecord(std::string_view(one).substr(236), r, fault), TrsDecoder::Step::Done);
  EXPECT_TRUE(d.AtEnd());
  EXPECT_EQ(d.CheckEnd(fault), TrsDecoder::Step::Done);

  // Refresh takes the header bytes of the file's new state. A larger end offset means more to read
  // from Position(), here 236 + 33 + 1 = 270.
  ASSERT_EQ(d.Refresh(reinterpret_cast<const uint8_t*>(two.data()), fault), TrsDecoder::Step::Done);
  EXPECT_FALSE(d.AtEnd());
  ASSERT_EQ(d.ReadRecord(std::string_view(two).substr(d.Position()), r, fault), TrsDecoder::Step::Done);
  EXPECT_EQ(r.Query, "bc");
  EXPECT_EQ(r.Offset, 270u);
  EXPECT_EQ(d.Count(), 2);

  // The file replaced by a shorter one is no longer the file being followed.
  EXPECT_EQ(d.Refresh(reinterpret_cast<const uint8_t*>(one.data()), fault), TrsDecoder::Step::Fault);
  EXPECT_NE(fault.Reason.find("shrank"), std::string::npos);
  EXPECT_EQ(d.Header().EndPos, two.size());
}

}  // namespace
}  // namespace velkor::trs
