// Pumping rows into a host record: slots and presence bytes by pump kind,
// null fields, empty texts, the bytes behind indirect slots, and refusals.
#include <cstddef>

#include "PgSessionFixture.h"

namespace velkor::testing_pg {
namespace {

#pragma pack(push, 1)
// Host record laid out with pack(1), so every offset given to AddPumpField is exact; each value
// slot is followed by the presence byte the pump sets to 1 when it writes that value, and each
// registered size equals the gap up to that byte.
struct Record {
  int16_t i2; uint8_t i2Present;
  int32_t i4; uint8_t i4Present;
  int64_t i8; uint8_t i8Present;
  double f; uint8_t fPresent;
  int16_t b; uint8_t bPresent;
  int32_t d; uint8_t dPresent;    // days, 1 January 0001 = 1
  int32_t tm; uint8_t tmPresent;  // milliseconds since midnight
  double ts; uint8_t tsPresent;   // day number
  // Eleven bytes hold ten characters plus the terminator that EXPECT_STREQ relies on.
  char s[11]; uint8_t sPresent;   // varchar(10), direct
  // sLength is a second, indirect registration of field 9 that receives only the length; the
  // characters themselves are fetched with GetPumpData.
  int32_t sLength; uint8_t sLengthPresent;
  int32_t tLength; uint8_t tPresent;
  int32_t blLength; uint8_t blPresent;
  int32_t i4Size; uint8_t i4SizePresent;  // an integer field registered as indirect
};
#pragma pack(pop)

class Pump : public PgSession {
 protected:
  void SetUp() override {
    PgSession::SetUp();
    Exec("create table p (n int4, i2 int2, i4 int4, i8 int8, f float8, b bool, d date, tm time, ts timestamp, "
         "s varchar(10), t text, bl bytea)");
    // Row 1 fills every column; the time '00:00:01.5' reads back as 1500 milliseconds and the
    // bytea literal as the two bytes 00 and ff.
    Exec("insert into p values (1, -2, 70000, 5000000000, 2.5, true, '2024-01-02', '00:00:01.5', "
         "'2024-01-02 06:00', 'abc', '\xEF\xF0\xE8\xE2\xE5\xF2', '\\x00ff')");
    // Row 2 sets only n, so every pumped column is null; row 3 gives the three text columns empty
    // values.
    Exec("insert into p (n) values (2)");
    Exec("insert into p (n, s, t, bl) values (3, '', '', '')");
    // Ordering by n keeps rows 1, 2, 3 in that order, and the query starts on row 1, which
    // EveryKindIntoItsSlot pumps without moving.
    query_ = Exec("select * from p order by n");
    ASSERT_TRUE(query_);
    ISqlRecordSource* raw = nullptr;
    ASSERT_EQ(query_->GetRecordSource(&raw), S_OK);
    // Adopt takes over the reference GetRecordSource handed out rather than adding another.
    source_ = ComPtr<ISqlRecordSource>::Adopt(raw);
  }

  // Query objects go before their factory.
  void TearDown() override {
    // The source was obtained from query_, so it is released first.
    source_.reset();
    query_.reset();
    PgSession::TearDown();
  }

  // Field numbers are column positions in the select with n as 0, so i2 is 1 and bl is 11; fields
  // 9 and 2 are each registered twice, once direct and once indirect.
  void RegisterAll() {
    struct Slot { int32_t field; size_t offset; int32_t size; int32_t indirect; };
    const Slot slots[] = {
        {1, offsetof(Record, i2), 2, 0},       {2, offsetof(Record, i4), 4, 0},
        {3, offsetof(Record, i8), 8, 0},       {4, offsetof(Record, f), 8, 0},
        {5, offsetof(Record, b), 2, 0},        {6, offsetof(Record, d), 4, 0},
        {7, offsetof(Record, tm), 4, 0},       {8, offsetof(Record, ts), 8, 0},
        {9, offsetof(Record, s), 11, 0},       {9, offsetof(Record, sLength), 4, 1},
        {10, offsetof(Record, tLength), 4, 1}, {11, offsetof(Record, blLength), 4, 1},
        {2, offsetof(Record, i4Size), 4, 1},
    };
    for (const Slot& s : slots)
      ASSERT_EQ(source_->AddPumpField(s.field, static_cast<int32_t>(s.offset), s.size, s.indirect), kTrue)
          << "field " << s.field;
  }

  Record Pumped() {
    Record r;
    // The 0xAA fill marks every byte the pump leaves alone, so tests can tell skipped slots and
    // presence bytes from written ones.
    std::memset(&r, 0xAA, sizeof r);
    EXPECT_EQ(source_->PumpRecord(&r, 0), S_OK) << LastError(query_.get());
    return r;
  }

  // Copies count bytes of the current row's field into a string of exactly that size; bytes the
  // call does not write stay zero.
  std::string PumpData(int32_t field, int32_t count) {
    std::string bytes(static_cast<size_t>(count), '\0');
    EXPECT_EQ(source_->GetPumpData(bytes.data(), field, count, 0), S_OK);
    return bytes;
  }

  ComPtr<ISqlQuery> query_;
  ComPtr<ISqlRecordSource> source_;
};

TEST_F(Pump, EveryKindIntoItsSlot) {
  RegisterAll();
  Record r = Pumped();
  // Unary plus copies each packed member into a temporary, so EXPECT_EQ's reference parameters
  // never bind to a misaligned field.
  EXPECT_EQ(+r.i2, -2);
  EXPECT_EQ(+r.i4, 70000);
  EXPECT_EQ(+r.i8, 5000000000LL);
  EXPECT_EQ(+r.f, 2.5);
  EXPECT_NE(+r.b, 0);
  // 2024-01-02, counted with 1 January 0001 as day 1.
  EXPECT_EQ(+r.d, 738887);
  EXPECT_EQ(+r.tm, 1500);
  // The fraction .25 is six of 24 hours, the 06:00 of the inserted timestamp; the whole part
  // counts days on a different base from d.
  EXPECT_EQ(+r.ts, 45293.25);
  EXPECT_STREQ(r.s, "abc");
  EXPECT_EQ(+r.sLength, 3);
  EXPECT_EQ(+r.tLength, 6);
  EXPECT_EQ(+r.blLength, 2);
  EXPECT_EQ(+r.i4Size, 4);
  for (uint8_t present : {r.i2Present, r.i4Present, r.i8Present, r.fPresent, r.bPresent, r.dPresent, r.tmPresent,
                          r.tsPresent, r.sPresent, r.sLengthPresent, r.tPresent, r.blPresent, r.i4SizePresent})
    EXPECT_EQ(present, 1);

  EXPECT_EQ(PumpData(9, 3), "abc");
  EXPECT_EQ(PumpData(10, 6), "\xEF\xF0\xE8\xE2\xE5\xF2");
  EXPECT_EQ(PumpData(11, 2), std::string("\x00\xFF", 2));
  // A count below the value's length copies only its leading bytes.
  EXPECT_EQ(PumpData(10, 2), "\xEF\xF0");
  // Never more than the row holds, whatever the host asks for.
  char wide[16] = {};
  EXPECT_EQ(source_->GetPumpData(wide, 11, sizeof wide, 0), S_OK);
  // Only the two bytea bytes are copied into the 16-byte buffer, so wide[2] stays zero.
  EXPECT_EQ(wide[2], 0);
}

TEST_F(Pump, NullsAndEmptyTextsLeaveTheHostBytes) {
  RegisterAll();
  ASSERT_EQ(query_->Next(), kTrue);
  Record untouched;
  std::memset(&untouched, 0xAA, sizeof untouched);
  Record r = Pumped();
  // Row 2: every pumped field is null. (Packed members are read by value.)
  EXPECT_EQ(std::memcmp(&r, &untouched, sizeof r), 0);

  ASSERT_EQ(query_->Next(), kTrue);
  r = Pumped();
  // Row 3: an empty value writes a zero length into each indirect slot but leaves that slot's
  // presence byte at the 0xAA fill.
  EXPECT_EQ(+r.sLength, 0);
  EXPECT_EQ(r.sLengthPresent, 0xAA);
  EXPECT_EQ(+r.tLength, 0);
  EXPECT_EQ(r.tPresent, 0xAA);
  EXPECT_EQ(+r.blLength, 0);
  EXPECT_EQ(r.blPresent, 0xAA);
  // A zero count with a null buffer succeeds, so an empty value needs no buffer.
  EXPECT_EQ(source_->GetPumpData(nullptr, 9, 0, 0), S_OK);
}

TEST_F(Pump, RefusesWhatItCannotServe) {
  // Each refusal returns kFalse rather than an error code: a size too small for the field's kind,
  // a negative offset, or a field number outside 0..11.
  EXPECT_EQ(source_->AddPumpField(2, 0, 2, 0), kFalse);   // int4 into 2 bytes
  EXPECT_EQ(source_->AddPumpField(8, 0, 4, 0), kFalse);   // date-time into 4 bytes
  EXPECT_EQ(source_->AddPumpField(10, 0, 3, 1), kFalse);  // length into 3 bytes
  EXPECT_EQ(source_->AddPumpField(2, -1, 4, 0), kFalse);
  EXPECT_EQ(source_->AddPumpField(12, 0, 4, 1), kFalse);  // no such field
  EXPECT_EQ(source_->AddPumpField(-1, 0, 4, 1), kFalse);
  EXPECT_NE(LastError(query_.get()), "");

  // These valid registrations give the GetPumpData cases below registered fields to contrast with.
  ASSERT_EQ(source_->AddPumpField(9, 0, 4, 1), kTrue);
  ASSERT_EQ(source_->AddPumpField(2, 8, 4, 1), kTrue);
  char bytes[8];
  EXPECT_EQ(source_->GetPumpData(bytes, 10, 1, 0), E_FAIL);  // never registered
  EXPECT_EQ(source_->GetPumpData(bytes, 0, 1, 0), E_FAIL);   // never registered, tag 0 as a fresh field's
  EXPECT_EQ(source_->GetPumpData(bytes, 2, 1, 0), E_FAIL);   // indirect integer: nothing to copy
  EXPECT_EQ(source_->GetPumpData(bytes, 99, 1, 0), E_FAIL);
  EXPECT_EQ(source_->GetPumpData(bytes, 9, -1, 0), E_FAIL);
  // PumpRecord refuses a null record even with fields registered.
  EXPECT_EQ(source_->PumpRecord(nullptr, 0), E_FAIL);
}

TEST_F(Pump, ANewStatementEndsTheRegistrations) {
  ASSERT_EQ(source_->AddPumpField(2, 0, 4, 0), kTrue);
  int32_t done = 0;
  // Running a new statement drops field 2's registration.
  ASSERT_EQ(query_->RunSQL("select i4 from p order by n", 0, &done), S_OK);
  uint8_t record[5] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(source_->PumpRecord(record, 0), S_OK);
  // Byte 4 is where the presence byte of the old 4-byte slot at offset 0 would go; staying 0xAA
  // shows PumpRecord wrote nothing.
  EXPECT_EQ(record[4], 0xAA);
  EXPECT_EQ(source_->GetPumpData(record, 0, 1, 0), E_FAIL);
}

}  // namespace
}  // namespace velkor::testing_pg
