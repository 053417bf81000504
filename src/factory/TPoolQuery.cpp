#include "factory/TPoolQuery.h"

#include <cmath>

#include "dac/SqlPlaceholders.h"
#include "factory/ModuleState.h"

namespace velkor {

namespace {

// Text values up to their first zero byte, byte for byte and unquoted.
void AddUpToZero(TText& Text, const std::string& Bytes) { Text.Add(std::string_view(Bytes.c_str())); }

// A date parameter shows its whole day; nothing for one that has none.
void AddWholeDay(TText& Text, double Date) {
  if (std::isfinite(Date) && std::fabs(Date) < 2147483647.0) Text.AddDate(static_cast<int32_t>(std::trunc(Date)));
}

// A piece of the SQL with its line breaks (CR LF, LF or CR) as CR LF: the
// log shows a statement as its lines joined by CR LF. A break that ends the
// whole statement starts no line of its own.
void AddSQLLines(TText& Text, std::string_view Part, bool EndsStatement) {
  if (EndsStatement && !Part.empty() && (Part.back() == '\n' || Part.back() == '\r')) {
    Part.remove_suffix(Part.ends_with("\r\n") ? 2 : 1);
  }
  size_t from = 0;
  for (size_t i = Part.find_first_of("\r\n"); i != std::string_view::npos; i = Part.find_first_of("\r\n", from)) {
    Text.Add(Part.substr(from, i - from));
    Text.AddCR();
    from = i + (Part.substr(i, 2) == "\r\n" ? 2 : 1);
  }
  Text.Add(Part.substr(from));
}

// The text of one parameter in the statement log.
void AddParamText(TText& Text, const dac::Param& P, bool LogBlobs) {
  if (P.IsNull()) return Text.Add("null");
  switch (P.DataType()) {
    case dac::ftString:
    case dac::ftMemo:
      Text.AddByte('\'');  // quotes inside stay single, as they always were
      AddUpToZero(Text, P.Bytes());
      return Text.AddByte('\'');
    case dac::ftSmallint:
    case dac::ftInteger:
    case dac::ftAutoInc:
      return Text.Add(P.AsInteger());
    case dac::ftLargeint:
      return Text.Add(P.AsLargeInt());
    case dac::ftFloat:
      return Text.Add(P.AsFloat(), nullptr);
    case dac::ftDate:
      return AddWholeDay(Text, P.AsDateTime());
    case dac::ftTime:
      return Text.AddTime(P.AsDateTime());
    case dac::ftDateTime:
      return Text.AddDateTime(P.AsDateTime());
    case dac::ftBlob:
      if (!LogBlobs) return Text.Add("<blob>");
      break;
    default:
      break;
  }
  AddUpToZero(Text, P.Bytes());
}

}  // namespace

TLiveQueryCount::TLiveQueryCount() { LiveQueries.fetch_add(1); }

TLiveQueryCount::~TLiveQueryCount() { LiveQueries.fetch_sub(1); }

TPoolQuery::TPoolQuery(TSqlDatabaseFactory* AFactory, int32_t UserID) : FFactory(AFactory), FUserID(UserID) {}

std::unique_ptr<TPoolQuery> TPoolQuery::CreatePlain(TPoolQueryClass, TSqlDatabaseFactory* AFactory, int32_t UserID) {
  return std::make_unique<TPoolQuery>(AFactory, UserID);
}

TPoolQuery::~TPoolQuery() {
  // The result set is closed and the connection let go before the borrowing
  // goes back: from then on the pool may lend the connection to another
  // thread.
  try {
    SetConnection(nullptr);
  } catch (...) {
    // Nothing is left to release on a broken or freed connection.
  }
  if (FBorrowed) FFactory->ReleaseConnection(*FBorrowed);
}

void TPoolQuery::BindPoolConnection(dac::Connection* Connection) {
  // Recorded first, so that the destructor gives the borrowing back even
  // when binding fails.
  FBorrowed = Connection->Core();
  SetConnection(Connection);
}

int32_t TPoolQuery::LogSQL(int32_t Flags, bool WithSQL, int32_t Elapsed, std::string_view Msg, uint32_t* Target) {
  if (!FFactory->SQLLogWanted()) return 0;
  const auto write = [&](TText& text) {
    if (Msg.empty()) {
      AddSQLText(text);
    } else {
      text.Add(Msg);
      if (WithSQL) {
        text.AddCR();
        AddSQLText(text);
      }
    }
    return FFactory->WriteSQLLog(text, FUserID, Flags, Elapsed, Target);
  };
  // A buffer on the stack that fits the statement, so that short ones are
  // logged without touching the heap.
  const size_t length = SQLText().size();
  if (length <= 256) {
    TLocalText<256> text;
    return write(text);
  }
  if (length <= 512) {
    TLocalText<512> text;
    return write(text);
  }
  if (length <= 4096) {
    TLocalText<4096> text;
    return write(text);
  }
  TText text;
  return write(text);
}

void TPoolQuery::AddSQLText(TText& Text) const {
  const std::string_view sql = SQLText();
  const dac::Params& params = GetParams();
  if (params.Count() == 0) return AddSQLLines(Text, sql, true);
  const bool logBlobs = FFactory->LogBlobs();
  int32_t next = 0;
  size_t from = 0;
  for (const dac::Placeholder& p : dac::FindPlaceholders(sql, Lexicon())) {
    AddSQLLines(Text, sql.substr(from, p.begin - from), false);
    if (next < params.Count()) {
      AddParamText(Text, params.Items(next++), logBlobs);
      from = p.end;
    } else {
      Text.Add("<error>");
      from = p.begin + 1;  // the marker's name follows, as it always has
    }
  }
  AddSQLLines(Text, sql.substr(from), true);
}

}  // namespace velkor
