/*
 * Runs statements through the connection's driver and walks their results row by row.
 * BuildStatement rewrites the SQL with the driver's placeholders, and Impl caches the result until
 * the driver, the parameter count or ParamCheck changes. RunStatement executes the statement and
 * parks any row set in pending; OpenStep fetches its first block and moves it into rows. Seek
 * fetches further blocks on demand while tracking blockStart, seen and current. On close the
 * fields are kept as spares, and the next result with the same columns takes them again.
 */
#include "dac/Query.h"

#include <limits>

#include "dac/DriverCall.h"
#include "dac/QueryImpl.h"
#include "dac/SqlPlaceholders.h"
#include "util/Error.h"
#include "util/Win1251.h"

namespace velkor::dac {

namespace {

// The start of a statement for messages.
std::string Abbrev(const std::string& sql) { return sql.size() <= 80 ? sql : sql.substr(0, 77) + "..."; }

// Frees a row set; one that may still stream talks to the server, so it
// goes under the connection's lock.
void ReleaseRows(std::unique_ptr<RowSet>& rows, ConnectionCore* core) {
  if (!rows) return;
  if (core && !rows->Complete()) {
    std::lock_guard lock(core->mutex);
    rows.reset();
  } else {
    rows.reset();
  }
}

}  // namespace

Query::Query() : impl_(std::make_unique<Impl>()) {}

Query::~Query() {
  // ReleaseResult frees only the open rows, so rows from an Execute that were never opened are
  // freed separately.
  ReleaseResult();
  ReleaseRows(impl_->pending, impl_->core.get());
}

void Query::SetConnection(Connection* connection) {
  Close();
  // The pending rows belong to the old connection, so they are freed under that connection's lock
  // before the core is replaced.
  ReleaseRows(impl_->pending, impl_->core.get());
  impl_->core = connection ? connection->Core() : nullptr;
  impl_->ForgetStatement();
  impl_->spareFields.clear();
}

bool Query::HasConnection() const { return impl_->core != nullptr; }

void Query::SetSQL(std::string_view text) {
  Close();
  // Setting the same text again keeps the cached statement, but the parameter list is still
  // rebuilt below.
  if (text != sql_) {
    sql_.assign(text);
    impl_->ForgetStatement();
  }
  if (ParamCheck) CreateParamsFromSQL();
}

const SqlLexicon& Query::Lexicon() const {
  return impl_->core ? *impl_->core->lexicon.load(std::memory_order_acquire) : SqlLexicon::kStandard;
}

// Rebuilds the parameter list from the ":name" markers, one parameter per
// distinct name in order of first use; values of parameters that keep
// their name are kept.
void Query::CreateParamsFromSQL() {
  // The new list is built apart from params_ so that old values can still be looked up while it
  // grows. For :a, :b, :a it holds a and b.
  Params created;
  for (const Placeholder& p : FindPlaceholders(sql_, Lexicon())) {
    if (p.name.empty() || created.FindParam(p.name)) continue;
    const Param* old = params_.FindParam(p.name);
    Param& param = created.Add(std::string(p.name));
    // This copies the whole Param, including the old name, which may differ in case from this
    // marker.
    if (old) param = *old;
  }
  params_ = std::move(created);
}

void Query::SetUniDirectional(bool value) {
  if (Active()) throw Error("cannot change the forward-only mode of an open query");
  uniDirectional_ = value;
}

void Query::Open() {
  // Opening an open query does nothing, whereas Execute closes the query and runs the statement
  // again.
  if (Active()) return;
  OpenStep();
}

void Query::Execute() {
  Close();
  RunStatement();
  if (impl_->pending) OpenStep();
}

void Query::Close() {
  if (Active()) CloseStep();
}

bool Query::Active() const { return impl_->rows != nullptr; }

const Statement& Query::StatementFor(const ConnectionDriver& driver) {
  Impl& d = *impl_;
  if (d.statementDriver != &driver || d.statementParamCount != params_.Count() || d.statementParamCheck != ParamCheck) {
    BuildStatement(driver);
  } else {
    // The same positions; the list may hold other Param objects there.
    for (size_t k = 0; k < d.statementParams.size(); ++k) d.statement.params[k] = &params_.Items(d.statementParams[k]);
  }
  // Set on every run because SetUniDirectional does not force a rebuild.
  d.statement.streaming = uniDirectional_;
  return d.statement;
}

void Query::BuildStatement(const ConnectionDriver& driver) {
  Impl& d = *impl_;
  d.ForgetStatement();
  Statement& st = d.statement;
  st.sql.clear();
  st.params.clear();
  d.statementParams.clear();
  const std::string& text = sql_;
  // With no parameters the markers stay in the text unchanged.
  if (params_.Count() == 0) {
    st.sql = text;
  } else {
    st.sql.reserve(text.size() + 16);
    // The parameters taken so far, by number, and the name each was taken
    // for (ParamCheck: a name used again takes the parameter of its first use).
    int32_t taken = 0;
    std::vector<std::string_view> names;
    const bool numbered = driver.NumberedPlaceholders();
    size_t at = 0;
    for (const Placeholder& mark : FindPlaceholders(text, driver.Lexicon())) {
      st.sql.append(text, at, mark.begin - at);
      at = mark.end;
      int32_t number = 0;
      // With ParamCheck and the markers :a, :b, :a, the first :a takes number 1, :b takes 2, and
      // the second :a finds "a" at names[0] and takes 1 again. A "?" never looks up a name, so it
      // always takes the next parameter.
      if (ParamCheck && !mark.name.empty()) {
        for (size_t k = 0; k < names.size() && !number; ++k) {
          if (SameTextWin1251(names[k], mark.name)) number = static_cast<int32_t>(k) + 1;
        }
      }
      const bool repeated = number != 0;
      if (!repeated) {
        if (taken >= params_.Count()) {
          throw Error("the statement has more placeholders than the query's " + std::to_string(params_.Count()) +
                      " parameters: " + Abbrev(text));
        }
        names.push_back(mark.name);
        number = ++taken;
      }
      // Numbered markers name a parameter once for all its uses; plain "?"
      // markers take the next value each time.
      if (!numbered || !repeated) {
        // For :a, :b, :a the entries are positions 0, 1, 0 with plain markers, but only 0, 1 with
        // numbered ones, where the third marker repeats number 1.
        st.params.push_back(&params_.Items(number - 1));
        // These positions let StatementFor point the entries at whatever Param objects the list
        // holds at the next run.
        d.statementParams.push_back(number - 1);
      }
      driver.AppendPlaceholder(st.sql, static_cast<int>(number));
    }
    st.sql.append(text, at, std::string::npos);
  }
  // Recorded last: when an Error is thrown above, statementDriver stays null from ForgetStatement,
  // and the next run rebuilds the statement.
  d.statementDriver = &driver;
  d.statementParamCount = params_.Count();
  d.statementParamCheck = ParamCheck;
}

void Query::RunStatement() {
  Impl& d = *impl_;
  if (!d.core) throw Error("the query has no connection: " + Abbrev(SQLText()));
  // Rows from an earlier Execute that were never opened are dropped before the statement runs
  // again.
  ReleaseRows(d.pending, d.core.get());
  ExecResult result = DriverCall(*d.core).Statement(
      sql_, [this](ConnectionDriver& driver) { return driver.Execute(StatementFor(driver)); });
  rowsAffected_ = result.rowsAffected;
  d.pending = std::move(result.rows);
}

void Query::OpenStep() {
  Impl& d = *impl_;
  // When Execute has already left rows in pending, the statement is not run a second time.
  if (!d.pending) RunStatement();
  if (!d.pending) throw Error("the statement returns no rows: " + Abbrev(SQLText()));
  size_t held = d.pending->HeldRows();
  if (!d.pending->Complete()) {
    try {
      // On failure the pending rows are freed before the rethrow, so a later Open runs the
      // statement again.
      held = DriverCall(*d.core)([&](ConnectionDriver&) { return d.pending->FetchBlock(BlockSize()); });
    } catch (...) {
      ReleaseRows(d.pending, d.core.get());
      throw;
    }
  }
  d.rows = std::move(d.pending);
  MakeFields();
  d.blockStart = 0;
  d.seen = static_cast<int64_t>(held);
  // current -1 marks an empty result; otherwise the query stands on row 0.
  d.current = held ? 0 : -1;
  d.bof = true;
  d.eof = held == 0;
}

void Query::MakeFields() {
  Impl& d = *impl_;
  const auto& columns = d.rows->Columns();
  const auto same = [&](size_t i) {
    const ColumnInfo& c = columns[i];
    return d.spareFields[i]->Describes(c.name, c.type, c.size, c.required, c.precision);
  };
  // Fields are reused only when every column matches. Tag is reset so that a user's marks do not
  // carry over.
  bool reuse = d.spareFields.size() == columns.size();
  for (size_t i = 0; reuse && i < columns.size(); ++i) reuse = same(i);
  if (reuse) {
    fields_ = std::move(d.spareFields);
    for (auto& f : fields_) f->Tag = 0;
    return;
  }
  d.spareFields.clear();
  fields_.reserve(columns.size());
  for (size_t i = 0; i < columns.size(); ++i) {
    const ColumnInfo& c = columns[i];
    fields_.push_back(
        std::make_unique<Field>(*this, static_cast<int32_t>(i), c.name, c.type, c.size, c.required, c.precision));
  }
}

void Query::CloseStep() { ReleaseResult(); }

bool Query::Impl::ColumnRequired(int32_t column, bool fallback) {
  if (!rows) return fallback;
  // Resizing keeps the answers already known and fills any new slots with -1.
  required.resize(rows->Columns().size(), -1);
  int8_t& known = required[static_cast<size_t>(column)];
  if (known < 0) {
    try {
      known = DriverCall(*core)([&](ConnectionDriver&) { return rows->ColumnRequired(column); }) ? 1 : 0;
    } catch (const Error&) {
      return fallback;  // asked again next time
    }
  }
  return known == 1;
}

void Query::ReleaseResult() {
  Impl& d = *impl_;
  // The fields are parked for MakeFields; the clear makes sure the moved-from vector is empty.
  if (!fields_.empty()) d.spareFields = std::move(fields_);
  fields_.clear();
  d.edits.clear();
  d.required.clear();
  ReleaseRows(d.rows, d.core.get());
  d.blockStart = 0;
  d.current = -1;
  d.seen = 0;
  d.bof = d.eof = true;
}

// A FetchRows of 0 or less still fetches one row per block.
size_t Query::BlockSize() const { return FetchRows > 0 ? static_cast<size_t>(FetchRows) : 1; }

Field& Query::GetField(int32_t index) const {
  if (index < 0 || index >= FieldCount()) {
    throw Error("field index " + std::to_string(index) + " out of range (" + std::to_string(FieldCount()) +
                " fields)");
  }
  return *fields_[static_cast<size_t>(index)];
}

Field* Query::FindField(std::string_view name) const {
  for (const auto& f : fields_) {
    if (SameTextWin1251(f->FieldName(), name)) return f.get();
  }
  return nullptr;
}

void Query::RequireActive() const {
  if (!Active()) throw Error("the query is not open: " + Abbrev(SQLText()));
}

bool Query::Seek(int64_t target) {
  Impl& d = *impl_;
  // Blocks are fetched until target falls inside the held block. After each fetch blockStart is
  // the count seen before it: with seen 25 and a fetch of 25, blockStart becomes 25 and seen 50.
  while (target >= d.blockStart + static_cast<int64_t>(d.rows->HeldRows())) {
    if (d.rows->Complete() || d.rows->HeldRows() == 0) {
      // At the end of the result the query stands on the last held row.
      d.current = d.blockStart + static_cast<int64_t>(d.rows->HeldRows()) - 1;
      return false;
    }
    const size_t got = DriverCall(*d.core)([&](ConnectionDriver&) { return d.rows->FetchBlock(BlockSize()); });
    if (got == 0) {
      d.current = d.blockStart + static_cast<int64_t>(d.rows->HeldRows()) - 1;
      return false;
    }
    d.blockStart = d.seen;
    d.seen += static_cast<int64_t>(got);
  }
  // Rows before the held block are no longer available.
  if (target < d.blockStart) {
    throw Error("a forward-only query cannot move back to row " + std::to_string(target + 1) + ": " +
                Abbrev(SQLText()));
  }
  d.current = target;
  return true;
}

void Query::First() {
  RequireActive();
  Impl& d = *impl_;
  // On a forward-only query that has moved past its first block, Seek(0) raises Error.
  if (d.seen > 0) Seek(0);
  d.bof = true;
  d.eof = d.seen == 0;
}

void Query::Last() {
  RequireActive();
  Impl& d = *impl_;
  // Seeking to the largest number reads to the end of the result and stands on its last row.
  if (d.seen > 0) Seek(std::numeric_limits<int64_t>::max());
  d.bof = d.seen == 0;
  d.eof = true;
}

void Query::Next() {
  RequireActive();
  Impl& d = *impl_;
  // current < 0 means the result is empty.
  if (d.current < 0 || !Seek(d.current + 1)) {
    d.eof = true;
    return;
  }
  d.bof = d.eof = false;
}

void Query::Prior() {
  RequireActive();
  Impl& d = *impl_;
  if (d.current <= 0) {
    d.bof = true;
    return;
  }
  Seek(d.current - 1);
  d.bof = d.eof = false;
}

bool Query::Bof() const { return !Active() || impl_->bof; }
bool Query::Eof() const { return !Active() || impl_->eof; }
bool Query::IsEmpty() const { return !Active() || impl_->seen == 0; }

// 0 both when the query is closed and when its result is empty.
int32_t Query::RecNo() const { return Active() && impl_->current >= 0 ? static_cast<int32_t>(impl_->current + 1) : 0; }

void Query::SetRecNo(int32_t value) {
  RequireActive();
  Impl& d = *impl_;
  if (d.seen == 0) return;
  // Values below 1 go to the first row. bof is set only for row 1 or below, and eof is set when
  // the result ends before the row.
  const bool found = Seek(value > 0 ? value - 1 : 0);
  d.bof = value <= 1;
  d.eof = !found;
}

int32_t Query::RecordCount() const {
  if (!Active()) return 0;
  const Impl& d = *impl_;
  // A complete row set holds every row; for a streaming one, seen counts only the rows fetched so
  // far.
  return static_cast<int32_t>(d.rows->Complete() ? static_cast<int64_t>(d.rows->HeldRows()) : d.seen);
}

size_t Query::BufferedRows() const { return impl_->rows ? impl_->rows->BufferedRows() : 0; }

}  // namespace velkor::dac
