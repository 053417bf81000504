/*
 * Implements SQLite's "dbf" virtual-table module over DbfTable files in one folder. Connect opens
 * the file named by the module argument, declares a column for each non-system field and records
 * the table in the folder's open map. Cursors scan a snapshot of the record count and skip deleted
 * records, and a record's rowid is its index plus one. Update writes straight to the file and logs
 * each change's previous bytes, so Rollback and RollbackTo can undo changes newest first, while
 * Begin and Commit only clear the log.
 */
#include "dac/dbf/DbfVirtualTable.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "dac/dbf/DbfTypes.h"
#include "dac/dbf/codec/DbfTable.h"
#include "util/Error.h"
#include "util/Win1251.h"

namespace velkor::dac::dbf {

namespace {

// A change of the open transaction, undone by a rollback: the record's
// bytes before it (a whole record for an update, the flag byte for a
// delete), or none for an append.
struct Change {
  uint32_t record;
  std::string before;
};

// There is one Vtab per connected virtual table; its DbfTable is shared so that the folder's open
// map can hand it out while the table is connected.
struct Vtab : sqlite3_vtab {
  std::shared_ptr<DbfTable> table;
  std::vector<size_t> fields;  // field index of each column (system fields left out)
  std::vector<Change> changes;  // of the open transaction, oldest first
  std::vector<size_t> savepoints;  // changes made before savepoint k began

  // Undoes the changes after the first keep, newest first.
  void Undo(size_t keep) {
    while (changes.size() > keep) {
      const Change& c = changes.back();
      // An empty before marks an append, which is withdrawn; because undoing goes newest first, a
      // record changed twice ends with the bytes it had before its first change.
      if (c.before.empty()) table->Withdraw(c.record);
      else table->Restore(c.record, c.before);
      changes.pop_back();
    }
  }
};

struct Cursor : sqlite3_vtab_cursor {
  std::unique_ptr<DbfTable::Reader> reader;
  uint32_t n = 0;
  uint32_t count = 0;
  const char* rec = nullptr;
  std::string scratch;
};

Vtab& Table(sqlite3_vtab* v) { return *static_cast<Vtab*>(v); }
Cursor& Cur(sqlite3_vtab_cursor* c) { return *static_cast<Cursor*>(c); }

int Fail(sqlite3_vtab* v, const std::exception& e) {
  sqlite3_free(v->zErrMsg);
  v->zErrMsg = sqlite3_mprintf("%s", Win1251ToUtf8(e.what()).c_str());
  return SQLITE_ERROR;
}

std::string QuotedName(const std::string& name) {
  std::string q = "\"";
  for (char c : name) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + '"';
}

std::string Unquoted(std::string_view arg) {
  while (!arg.empty() && arg.front() == ' ') arg.remove_prefix(1);
  while (!arg.empty() && arg.back() == ' ') arg.remove_suffix(1);
  // One pair of matching single or double quotes is removed, and a doubled quote inside is kept
  // once: 'a''b.dbf' gives a'b.dbf.
  if (arg.size() >= 2 && (arg.front() == '\'' || arg.front() == '"') && arg.back() == arg.front()) {
    std::string out;
    const char q = arg.front();
    for (size_t k = 1; k + 1 < arg.size(); ++k) {
      out += arg[k];
      if (arg[k] == q && k + 2 < arg.size() && arg[k + 1] == q) ++k;
    }
    return out;
  }
  return std::string(arg);
}

int Connect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** error) {
  auto& folder = *static_cast<DbfFolder*>(aux);
  try {
    // SQLite passes the module name, the database name and the table name first, so four arguments
    // means exactly one module argument.
    if (argc != 4) throw Error("the dbf module takes one argument: the table's file name");
    const std::string file = Unquoted(argv[3]);
    if (!IsPlainFileName(file)) throw Error("'" + file + "' is not a file name inside the DBF folder");
    auto vtab = std::make_unique<Vtab>();
    vtab->table = std::make_shared<DbfTable>(folder.path + "/" + file);
    // SQLite ignores the table name in a declaration, so x serves for any table.
    std::string declaration = "create table x(";
    const auto& fields = vtab->table->Fields();
    for (size_t k = 0; k < fields.size(); ++k) {
      // System fields get no column, so fields maps column k to its field index.
      if (fields[k].IsSystem()) continue;
      if (!vtab->fields.empty()) declaration += ", ";
      declaration += QuotedName(Win1251ToUtf8(ColumnName(fields[k]))) + " " + DeclaredType(fields[k]);
      vtab->fields.push_back(k);
    }
    declaration += ")";
    const int rc = sqlite3_declare_vtab(db, declaration.c_str());
    if (rc != SQLITE_OK) throw Error("cannot declare table " + file + ": " + sqlite3_errmsg(db));
    // The folder keeps only a weak reference, which DbfFolder::Table answers while this table
    // lives.
    folder.open[file] = vtab->table;
    *out = vtab.release();
    return SQLITE_OK;
  } catch (const std::exception& e) {
    *error = sqlite3_mprintf("%s", Win1251ToUtf8(e.what()).c_str());
    return SQLITE_ERROR;
  }
}

int Disconnect(sqlite3_vtab* v) {
  delete &Table(v);
  return SQLITE_OK;
}

int BestIndex(sqlite3_vtab* v, sqlite3_index_info* info) {
  // No constraint is used: every plan is a full scan costed by the record count, plus one so that
  // an empty table still has a cost.
  info->estimatedCost = static_cast<double>(Table(v).table->RecordCount()) + 1;
  info->estimatedRows = Table(v).table->RecordCount();
  return SQLITE_OK;
}

int Open(sqlite3_vtab* v, sqlite3_vtab_cursor** out) {
  auto cursor = std::make_unique<Cursor>();
  cursor->reader = std::make_unique<DbfTable::Reader>(*Table(v).table);
  *out = cursor.release();
  return SQLITE_OK;
}

int Close(sqlite3_vtab_cursor* c) {
  delete &Cur(c);
  return SQLITE_OK;
}

// Stands on the first live record from n on.
void Settle(Cursor& c) {
  for (; c.n < c.count; ++c.n) {
    c.rec = c.reader->Record(c.n);
    if (!DbfTable::Reader::IsDeleted(c.rec)) return;
  }
}

int Filter(sqlite3_vtab_cursor* cursor, int, const char*, int, sqlite3_value**) {
  Cursor& c = Cur(cursor);
  try {
    Vtab& t = Table(cursor->pVtab);
    t.table->Refresh();
    c.count = t.table->RecordCount();
    // Records appended after this snapshot, such as by an insert that reads from the same table,
    // lie beyond count and are not visited.
    c.reader->Snapshot(c.count);
    c.n = 0;
    Settle(c);
    return SQLITE_OK;
  } catch (const std::exception& e) {
    return Fail(cursor->pVtab, e);
  }
}

int Next(sqlite3_vtab_cursor* cursor) {
  Cursor& c = Cur(cursor);
  try {
    ++c.n;
    Settle(c);
    return SQLITE_OK;
  } catch (const std::exception& e) {
    return Fail(cursor->pVtab, e);
  }
}

int Eof(sqlite3_vtab_cursor* c) { return Cur(c).n >= Cur(c).count; }

int Column(sqlite3_vtab_cursor* cursor, sqlite3_context* ctx, int column) {
  Cursor& c = Cur(cursor);
  const Vtab& t = Table(cursor->pVtab);
  const size_t field = t.fields[static_cast<size_t>(column)];
  // An update that leaves a memo alone needs not read it.
  if (t.table->Fields()[field].IsMemo() && sqlite3_vtab_nochange(ctx)) return SQLITE_OK;
  try {
    ResultValue(ctx, c.reader->Get(c.rec, field), c.scratch);
  } catch (const std::exception& e) {
    sqlite3_result_error(ctx, Win1251ToUtf8(e.what()).c_str(), -1);
  }
  return SQLITE_OK;
}

// Rowids start at 1, so record 0 is rowid 1; RecordOf maps rowid 5 back to record 4 and refuses 0,
// negatives and values past UINT32_MAX.
int Rowid(sqlite3_vtab_cursor* c, sqlite3_int64* rowid) {
  *rowid = Cur(c).n + 1;
  return SQLITE_OK;
}

uint32_t RecordOf(sqlite3_value* rowid) {
  const sqlite3_int64 r = sqlite3_value_int64(rowid);
  if (r < 1 || r > UINT32_MAX) throw Error("no record " + std::to_string(r));
  return static_cast<uint32_t>(r - 1);
}

int Update(sqlite3_vtab* v, int argc, sqlite3_value** argv, sqlite3_int64* rowid) {
  Vtab& t = Table(v);
  try {
    // A single argument is a delete; undoing it writes back the live flag byte.
    if (argc == 1) {
      const uint32_t n = RecordOf(argv[0]);
      t.table->Delete(n);
      t.changes.push_back({n, std::string(1, kLive)});
      return SQLITE_OK;
    }
    // A null old rowid means an insert; the new rowid SQLite passes is then not used, because an
    // append takes the next record.
    const bool insert = sqlite3_value_type(argv[0]) == SQLITE_NULL;
    if (!insert && sqlite3_value_int64(argv[0]) != sqlite3_value_int64(argv[1])) {
      throw Error("the record number (rowid) of a DBF table cannot change");
    }
    const auto& fields = t.table->Fields();
    // Values cover every field, so system fields keep the default DbfValue; column values start at
    // argv[2].
    std::vector<DbfValue> values(fields.size());
    std::vector<std::string> scratch(t.fields.size());
    for (size_t k = 0; k < t.fields.size(); ++k) {
      sqlite3_value* value = argv[k + 2];
      const size_t field = t.fields[k];
      // A column the update leaves unchanged is kept as it is in the file, which spares reading
      // and rewriting memos.
      values[field] = !insert && sqlite3_value_nochange(value) ? DbfValue::Keep()
                                                               : ValueForField(fields[field], value, scratch[k]);
    }
    if (insert) {
      const uint32_t n = t.table->Append(values);
      t.changes.push_back({n, {}});
      *rowid = n + 1;
    } else {
      Change change{RecordOf(argv[0]), {}};
      t.table->Update(change.record, values, &change.before);
      t.changes.push_back(std::move(change));
    }
    return SQLITE_OK;
  } catch (const std::exception& e) {
    return Fail(v, e);
  }
}

int Begin(sqlite3_vtab* v) {
  // A new transaction starts with an empty log; Commit reuses this, because the file already holds
  // every change.
  Table(v).changes.clear();
  Table(v).savepoints.clear();
  return SQLITE_OK;
}

int Commit(sqlite3_vtab* v) { return Begin(v); }

int RollbackTo(sqlite3_vtab* v, int savepoint) {
  Vtab& t = Table(v);
  const size_t k = static_cast<size_t>(savepoint);
  try {
    // savepoints[k] is the change count when savepoint k began, and an unknown savepoint undoes
    // nothing; rolling back to k leaves k itself open, so only the later savepoints are dropped.
    t.Undo(k < t.savepoints.size() ? t.savepoints[k] : t.changes.size());
    if (k < t.savepoints.size()) t.savepoints.resize(k + 1);
    return SQLITE_OK;
  } catch (const std::exception& e) {
    return Fail(v, e);
  }
}

int Rollback(sqlite3_vtab* v) {
  try {
    Table(v).Undo(0);
    return Begin(v);
  } catch (const std::exception& e) {
    Begin(v);
    return Fail(v, e);
  }
}

int Savepoint(sqlite3_vtab* v, int savepoint) {
  Vtab& t = Table(v);
  const size_t k = static_cast<size_t>(savepoint);
  // Lower savepoints that are missing are filled with the current count: opening savepoint 2 with
  // none open after 3 changes gives 3, 3, 3.
  t.savepoints.resize(k + 1, t.changes.size());
  t.savepoints[k] = t.changes.size();
  return SQLITE_OK;
}

int Release(sqlite3_vtab* v, int savepoint) {
  Vtab& t = Table(v);
  t.savepoints.resize(std::min(t.savepoints.size(), static_cast<size_t>(savepoint)));
  return SQLITE_OK;
}

sqlite3_module MakeModule() {
  sqlite3_module m{};
  // Version 2 is needed for SQLite to call the savepoint methods.
  m.iVersion = 2;
  // Create and connect are the same, and destroy only disconnects, so neither makes nor removes a
  // file.
  m.xCreate = Connect;
  m.xConnect = Connect;
  m.xBestIndex = BestIndex;
  m.xDisconnect = Disconnect;
  m.xDestroy = Disconnect;
  m.xOpen = Open;
  m.xClose = Close;
  m.xFilter = Filter;
  m.xNext = Next;
  m.xEof = Eof;
  m.xColumn = Column;
  m.xRowid = Rowid;
  m.xUpdate = Update;
  m.xBegin = Begin;
  m.xCommit = Commit;
  m.xRollback = Rollback;
  m.xSavepoint = Savepoint;
  m.xRelease = Release;
  m.xRollbackTo = RollbackTo;
  return m;
}

const sqlite3_module kModule = MakeModule();

}  // namespace

// Refuses the empty name, a leading dot and any slash, backslash, NUL or colon.
bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name.front() != '.' && name.find_first_of(std::string_view("/\\\0:", 4)) == std::string_view::npos;
}

std::shared_ptr<DbfTable> DbfFolder::Table(const std::string& file) const {
  const auto it = open.find(file);
  return it == open.end() ? nullptr : it->second.lock();
}

std::string ColumnName(const DbfField& field) {
  std::string name = field.name;
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

void RegisterDbfModule(sqlite3* db, DbfFolder* folder) {
  // The folder is passed as the module's client data with no destructor, so it must outlive the
  // database connection.
  const int rc = sqlite3_create_module_v2(db, "dbf", &kModule, folder, nullptr);
  if (rc != SQLITE_OK) throw Error(std::string("cannot register the DBF tables with SQLite: ") + sqlite3_errstr(rc));
}

}  // namespace velkor::dac::dbf
