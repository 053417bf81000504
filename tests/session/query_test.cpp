// The query object: navigation answers, field lookups, pending errors,
// forward-only switching and the object made with an error.
#include <functional>

#include "PgSessionFixture.h"

namespace velkor::testing_pg {
namespace {

// Closed runs no statement; Empty, ThreeRows and ForwardOnly each open a query before the action.
enum class Start { Closed, Empty, ThreeRows, ForwardOnly };

// One navigation case: its action runs on a fresh query, then the return value, the record number
// and whether an error is pending are checked.
struct NavCase {
  const char* name;
  Start start;
  std::function<int32_t(ISqlQuery&)> action;
  int32_t answer;
  int32_t recNo;  // after the action; 0 where not checked
  bool error;     // whether a pending error follows
};

class QueryNavigation : public PgSession, public ::testing::WithParamInterface<NavCase> {};

TEST_P(QueryNavigation, AnswersAndPosition) {
  const NavCase& c = GetParam();
  ISqlQuery* raw = nullptr;
  ASSERT_EQ(db_->CreateQuery(&raw), S_OK);
  ComPtr<ISqlQuery> q = ComPtr<ISqlQuery>::Adopt(raw);
  int32_t done = 0;
  // Forward-only is switched on before the statement runs, because switching an open query closes
  // it, as ForwardOnlySwitchClosesAndDropsParameters shows.
  if (c.start == Start::ForwardOnly) q->SetUniDirectional(1);
  if (c.start == Start::Empty) {
    ASSERT_EQ(q->RunSQL("select n from generate_series(1, 0) n", 0, &done), S_OK);
  }
  if (c.start == Start::ThreeRows) {
    ASSERT_EQ(q->RunSQL("select n from generate_series(1, 3) n", 0, &done), S_OK) << LastError(q.get());
  }
  if (c.start == Start::ForwardOnly) {
    // More rows than one fetch block: the query keeps only the latest block.
    ASSERT_EQ(q->RunSQL("select n from generate_series(1, 2000) n", 0, &done), S_OK) << LastError(q.get());
  }

  // Several actions first move with Last or MoveTo and return only the second call's answer.
  EXPECT_EQ(c.action(*q.get()), c.answer);
  if (c.recNo) {
    EXPECT_EQ(q->GetRecNo(), c.recNo);
  }
  // LastError reads and clears the pending text, so a non-empty result means the action left an
  // error.
  EXPECT_EQ(!LastError(q.get()).empty(), c.error);
}

// The table shows that on a closed query First answers 0 quietly while Next, Last, MoveTo and
// IsFieldNull leave an error; MoveTo takes a 0-based row while GetRecNo is 1-based, so MoveTo(2,
// 0) lands on record 3; Next on the last row and Prior on the first answer 0 and stay put without
// error, whereas an out-of-range MoveTo or field index leaves one. Each case's name becomes its
// test name, so names must be unique and use only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, QueryNavigation,
    ::testing::Values(
        NavCase{"FirstOnClosed", Start::Closed, [](ISqlQuery& q) { return q.First(); }, 0, 0, false},
        NavCase{"NextOnClosed", Start::Closed, [](ISqlQuery& q) { return q.Next(); }, 0, 0, true},
        NavCase{"LastOnClosed", Start::Closed, [](ISqlQuery& q) { return q.Last(); }, 0, 0, true},
        NavCase{"MoveToOnClosed", Start::Closed, [](ISqlQuery& q) { return q.MoveTo(0, 0); }, 0, 0, true},
        NavCase{"FieldNullOnClosed", Start::Closed, [](ISqlQuery& q) { return q.IsFieldNull(0); }, 0, 0, true},
        NavCase{"FirstOnEmpty", Start::Empty, [](ISqlQuery& q) { return q.First(); }, 0, 0, false},
        NavCase{"CountOfEmpty", Start::Empty, [](ISqlQuery& q) { return q.GetRecordCount(); }, 0, 0, false},
        NavCase{"First", Start::ThreeRows, [](ISqlQuery& q) { q.Last(); return q.First(); }, kTrue, 1, false},
        NavCase{"Last", Start::ThreeRows, [](ISqlQuery& q) { return q.Last(); }, kTrue, 3, false},
        NavCase{"Next", Start::ThreeRows, [](ISqlQuery& q) { return q.Next(); }, kTrue, 2, false},
        NavCase{"NextOnLast", Start::ThreeRows, [](ISqlQuery& q) { q.Last(); return q.Next(); }, 0, 3, false},
        NavCase{"PriorOnFirst", Start::ThreeRows, [](ISqlQuery& q) { return q.Prior(); }, 0, 1, false},
        NavCase{"PriorOnLast", Start::ThreeRows, [](ISqlQuery& q) { q.Last(); return q.Prior(); }, kTrue, 2,
                false},
        NavCase{"MoveToFirstRow", Start::ThreeRows, [](ISqlQuery& q) { q.Last(); return q.MoveTo(0, 0); }, kTrue,
                1, false},
        NavCase{"MoveToLastRow", Start::ThreeRows, [](ISqlQuery& q) { return q.MoveTo(2, 0); }, kTrue, 3, false},
        NavCase{"MoveToPastEnd", Start::ThreeRows, [](ISqlQuery& q) { return q.MoveTo(3, 0); }, 0, 0, true},
        NavCase{"MoveToNegative", Start::ThreeRows, [](ISqlQuery& q) { return q.MoveTo(-1, 0); }, 0, 1, true},
        NavCase{"RecordCount", Start::ThreeRows, [](ISqlQuery& q) { return q.GetRecordCount(); }, 3, 1, false},
        NavCase{"FieldNullPastLastField", Start::ThreeRows, [](ISqlQuery& q) { return q.IsFieldNull(1); }, 0, 1,
                true},
        NavCase{"FieldNullNegative", Start::ThreeRows, [](ISqlQuery& q) { return q.IsFieldNull(-1); }, 0, 1, true},
        NavCase{"ForwardOnlyNext", Start::ForwardOnly, [](ISqlQuery& q) { q.Next(); return q.Next(); }, kTrue, 3,
                false},
        NavCase{"ForwardOnlyBackPastBlock", Start::ForwardOnly,
                [](ISqlQuery& q) { q.MoveTo(1500, 0); return q.First(); }, 0, 0, true}),
    [](const ::testing::TestParamInfo<NavCase>& info) { return std::string(info.param.name); });

using QueryObject = PgSession;

// Column B is quoted and keeps its capital, yet "b" and "B" both find index 1 and "A" finds a:
// name matching ignores case.
TEST_F(QueryObject, FieldLookupsByNameAndPosition) {
  ComPtr<ISqlQuery> q = Exec("select 1 as a, null::int as \"B\"");
  ISqlRecord* rawRecord = nullptr;
  ASSERT_EQ(q->GetRecord(&rawRecord), S_OK);
  ComPtr<ISqlRecord> record = ComPtr<ISqlRecord>::Adopt(rawRecord);
  EXPECT_EQ(record->GetFieldCount(), 2);

  int32_t out = 5;
  // out starts at 5 so each call can be seen to write it.
  EXPECT_EQ(record->FieldExists("b", 0, &out), S_OK);
  EXPECT_EQ(out, kTrue);
  EXPECT_EQ(record->FieldExists("zz", 0, &out), S_OK);
  EXPECT_EQ(out, kFalse);
  // A null name is answered as not found, not as a failure.
  EXPECT_EQ(record->FieldExists(nullptr, 0, &out), S_OK);
  EXPECT_EQ(out, kFalse);
  EXPECT_EQ(record->GetFieldIndex("B", 0, &out), S_OK);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(record->GetFieldIndex("zz", 0, &out), S_OK);
  // A missing name gives index -1 with S_OK, unlike the failing lookups further down.
  EXPECT_EQ(out, -1);
  EXPECT_EQ(record->GetFieldName(1, 0), S_OK);
  EXPECT_EQ(record->GetFieldName(2, 0), E_FAIL);
  EXPECT_EQ(record->GetFieldName(-1, 0), E_FAIL);

  out = 5;
  EXPECT_EQ(q->IsFieldNullByName("b", 0, &out), S_OK);
  EXPECT_EQ(out, kTrue);
  out = 5;
  // This failed lookup leaves out at 5.
  EXPECT_EQ(q->IsFieldNullByName("zz", 0, &out), E_FAIL);
  EXPECT_EQ(out, 5);
  EXPECT_EQ(q->IsFieldNull(0), kFalse);
  EXPECT_EQ(q->IsFieldNull(1), kTrue);

  // The address of out serves only as a non-null sentinel; it is compared, never used as a
  // variant.
  IVariant* value = reinterpret_cast<IVariant*>(&out);  // a stale pointer the call must overwrite
  EXPECT_EQ(q->GetFieldValueByName("zz", 0, &value), E_FAIL);
  // GetFieldValueByName clears the pointer on failure, whereas GetFieldValue by position leaves it
  // as it was.
  EXPECT_EQ(value, nullptr);
  value = reinterpret_cast<IVariant*>(&out);
  EXPECT_EQ(q->GetFieldValue(2, &value), E_FAIL);
  EXPECT_EQ(value, reinterpret_cast<IVariant*>(&out));

  ISQLField* field = reinterpret_cast<ISQLField*>(&out);
  EXPECT_EQ(record->GetFieldByName("zz", 0, &field), E_FAIL);
  EXPECT_EQ(record->GetField(-1, &field), E_FAIL);
  EXPECT_EQ(record->GetField(2, &field), E_FAIL);
  // All three failed field lookups leave the sentinel in place.
  EXPECT_EQ(field, reinterpret_cast<ISQLField*>(&out));
  ASSERT_EQ(record->GetFieldByName("A", 0, &field), S_OK);
  ComPtr<ISQLField> a = ComPtr<ISQLField>::Adopt(field);
  // Code 2 is the one GetFieldTypeSQL turns into integer in FieldTypeTextsMakeColumnsOfTheirType.
  EXPECT_EQ(a->GetDataType(), 2);
}

TEST_F(QueryObject, StatementErrorsWaitForGetLastError) {
  ISqlQuery* raw = nullptr;
  ASSERT_EQ(db_->CreateQuery(&raw), S_OK);
  ComPtr<ISqlQuery> q = ComPtr<ISqlQuery>::Adopt(raw);

  int32_t done = 5;
  // A failed RunSQL leaves done at 5 and keeps the server's message pending until it is read.
  EXPECT_EQ(q->RunSQL("select * from no_such_table", 0, &done), E_FAIL);
  EXPECT_EQ(done, 5);
  IVariant* none = nullptr;
  // Neither call supplies a variant to receive the text; both fail and the error stays pending, as
  // the next read finds it.
  EXPECT_EQ(q->GetLastError(&none), E_FAIL);
  EXPECT_EQ(q->GetLastError(nullptr), E_FAIL);
  EXPECT_NE(LastError(q.get()).find("no_such_table"), std::string::npos);
  // Reading the error clears it.
  EXPECT_EQ(LastError(q.get()), "");

  EXPECT_EQ(q->SetSQL(nullptr, 0, &done), E_FAIL);
  EXPECT_EQ(q->RunSQL(nullptr, 0, &done), E_FAIL);
  EXPECT_EQ(done, 5);
  // SetSQL reports done without running anything; Run then executes and fails on the division.
  EXPECT_EQ(q->SetSQL("select 1 / 0", 0, &done), S_OK);
  EXPECT_EQ(done, kTrue);
  EXPECT_EQ(q->Run(), kFalse);
  EXPECT_NE(LastError(q.get()).find("division by zero"), std::string::npos);

  // A later error replaces an earlier one.
  q->RunSQL("select * from first_missing", 0, &done);
  q->RunSQL("select * from second_missing", 0, &done);
  std::string text = LastError(q.get());
  EXPECT_EQ(text.find("first_missing"), std::string::npos);
  EXPECT_NE(text.find("second_missing"), std::string::npos);

  EXPECT_EQ(q->RunSQL("select 2", 0, &done), S_OK);
  // After a successful statement, GetActive and IsActive both answer kTrue.
  EXPECT_EQ(q->GetActive(), kTrue);
  EXPECT_EQ(q->IsActive(), kTrue);
}

TEST_F(QueryObject, ForwardOnlySwitchClosesAndDropsParameters) {
  ComPtr<ISqlQuery> q = Exec("select 1");
  // The static_cast reaches the concrete query so its parameters can be counted through
  // Query().GetParams().
  auto* object = static_cast<TSQLQuery*>(q.get());
  ASSERT_EQ(q->SetParam(0, NumberValue<int32_t>(1, 2).get(), 0), S_OK);

  q->SetUniDirectional(0);  // unchanged: nothing happens
  EXPECT_EQ(q->GetActive(), kTrue);
  EXPECT_EQ(object->Query().GetParams().Count(), 1);

  // Turning forward-only on closes the open query and clears its parameters.
  q->SetUniDirectional(1);
  EXPECT_EQ(q->GetActive(), kFalse);
  EXPECT_EQ(q->GetUniDirectional(), kTrue);
  EXPECT_EQ(q->IsUniDirectional(), kTrue);
  EXPECT_EQ(object->Query().GetParams().Count(), 0);

  int32_t done = 0;
  ASSERT_EQ(q->RunSQL("select 2", 0, &done), S_OK);
  ASSERT_EQ(q->SetParam(0, NumberValue<int32_t>(1, 2).get(), 0), S_OK);
  // 7 is taken as on; with the mode unchanged, the query stays open and keeps its parameter.
  q->SetUniDirectional(7);  // already forward-only
  EXPECT_EQ(q->GetActive(), kTrue);
  EXPECT_EQ(object->Query().GetParams().Count(), 1);
}

TEST_F(QueryObject, InterfacesAndReservedAnswers) {
  ComPtr<ISqlQuery> q = Exec("select 1");
  // Each successful QueryInterface hands back an added reference, released at once.
  const GUID* ids[] = {&IID_IUnknown, &IID_ISqlQuery, &IID_ISqlRecord, &IID_ISqlRecordSource};
  for (const GUID* id : ids) {
    void* out = nullptr;
    ASSERT_EQ(q->QueryInterface(id, &out), S_OK);
    static_cast<IUnknown*>(out)->Release();
  }
  void* out = nullptr;
  EXPECT_NE(q->QueryInterface(&IID_IVariant, &out), S_OK);

  ISqlRecordSource* source = nullptr;
  ASSERT_EQ(q->GetRecordSource(&source), S_OK);
  ComPtr<ISqlRecordSource> s = ComPtr<ISqlRecordSource>::Adopt(source);
  ISqlRecord* record = nullptr;
  ASSERT_EQ(q->GetRecord(&record), S_OK);
  ComPtr<ISqlRecord> r = ComPtr<ISqlRecord>::Adopt(record);

  // The reserved slots answer E_NOTIMPL, except RecordReserved6, which answers S_OK.
  EXPECT_EQ(q->QueryReserved15(0), E_NOTIMPL);
  EXPECT_EQ(q->QueryReserved16(0), E_NOTIMPL);
  EXPECT_EQ(q->QueryReserved17(0), E_NOTIMPL);
  EXPECT_EQ(q->QueryReserved21(0, 0, 0), E_NOTIMPL);
  EXPECT_EQ(q->QueryReserved22(0, 0), E_NOTIMPL);
  EXPECT_EQ(r->RecordReserved5(0, 0, 0), E_NOTIMPL);
  EXPECT_EQ(r->RecordReserved6(0), S_OK);
  EXPECT_EQ(s->SourceReserved3(0, 0), E_NOTIMPL);

  IVariant* fresh = nullptr;
  ASSERT_EQ(q->CreateVariant(&fresh), S_OK);
  ComPtr<IVariant> v = ComPtr<IVariant>::Adopt(fresh);
  // A fresh variant is null with type code 0.
  EXPECT_EQ(v->IsNull(), kTrue);
  EXPECT_EQ(v->GetDataType(), 0);
}

TEST(QueryWithError, HoldsTheTextAndFailsToRun) {
  // CreateWithError builds a query whose pending error starts as the given text, returned byte for
  // byte.
  ComPtr<TSQLQuery> q = TSQLQuery::CreateWithError("server \xE3\xEE\xED\xE5 away");
  EXPECT_EQ(LastError(q.get()), "server \xE3\xEE\xED\xE5 away");
  EXPECT_EQ(q->First(), kFalse);
  EXPECT_EQ(q->GetActive(), kFalse);
  EXPECT_EQ(q->GetFieldCount(), 0);

  int32_t done = 0;
  // Running fails and leaves an error pending again, even though the first text was already read.
  EXPECT_EQ(q->RunSQL("select 1", 0, &done), E_FAIL);
  EXPECT_NE(LastError(q.get()), "");

  uint8_t record[16] = {};
  // Registration fails, while PumpRecord with nothing registered still succeeds and GetPumpData
  // fails.
  EXPECT_EQ(q->AddPumpField(0, 0, 4, 0), kFalse);
  EXPECT_EQ(q->PumpRecord(record, 0), S_OK);
  EXPECT_EQ(q->GetPumpData(record, 0, 1, 0), E_FAIL);
}

}  // namespace
}  // namespace velkor::testing_pg
