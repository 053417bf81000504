/*
 * Presents a folder of DBF files as tables of an in-memory SQLite database, one virtual table per
 * file. Sync compares the folder's modification time with the last one seen and attaches or drops
 * virtual tables to match the files present; Execute calls it before each statement. Statements
 * that change table files (create, drop, column changes, pack) are parsed and applied directly to
 * the files. Plain selects without parameters may be answered by direct scans, and everything else
 * goes to SQLite. files_ and names_ are keyed by lowercased name and must stay in step with the
 * attached virtual tables.
 */
#include "dac/dbf/DbfConnection.h"

#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "dac/dbf/DbfScanRowSet.h"
#include "dac/dbf/DbfTypes.h"
#include "dac/dbf/DbfVirtualTable.h"
#include "dac/dbf/codec/DbfTable.h"
#include "dac/sqlite/SqliteTypes.h"
#include "util/Error.h"
#include "util/Win1251.h"

namespace velkor::dac::dbf {

namespace {

std::string Key(std::string_view name) {
  std::string k(name);
  for (char& c : k) {
    // Only ASCII letters are folded; other bytes are compared as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return k;
}

bool IsTableFile(const std::string& file) {
  // The name must be longer than the four-character extension, so a file named just .dbf is
  // skipped; the extension match ignores case.
  return file.size() > 4 && Key(file.substr(file.size() - 4)) == ".dbf" && IsPlainFileName(file);
}

std::string Quoted(const std::string& name) {
  std::string q = "\"";
  for (char c : name) {
    // Embedded double quotes are doubled, so a"b becomes "a""b".
    if (c == '"') q += '"';
    q += c;
  }
  return q + '"';
}

// Statements may not attach databases: those would be files outside the
// folder. Temporary tables and views are noted: they may hide a table of
// the folder from SQL, which the direct scans then leave to SQLite.
int Authorize(void* tempObjects, int action, const char*, const char*, const char*, const char*) {
  if (action == SQLITE_ATTACH || action == SQLITE_DETACH) return SQLITE_DENY;
  if (action == SQLITE_CREATE_TEMP_TABLE || action == SQLITE_CREATE_TEMP_VIEW) *static_cast<bool*>(tempObjects) = true;
  return SQLITE_OK;
}

timespec ChangeTime(const std::string& folder) {
  struct stat st {};
  // A folder that cannot be examined yields a zero time.
  if (stat(folder.c_str(), &st) != 0) return {};
  return st.st_mtim;
}

}  // namespace

void DbfConnection::Connect(const ConnectSettings& settings) {
  // The folder comes from database, or from server when database is empty.
  const std::string& name = settings.database.empty() ? settings.server : settings.database;
  folder_.path = sqlite::ToUtf8(name);
  std::error_code ec;
  if (name.empty() || !std::filesystem::is_directory(folder_.path, ec)) {
    // 08001 is the SQLSTATE for a failed connection attempt.
    throw Error("DBF folder '" + name + "' does not exist or is not a folder", "08001", 0, true);
  }
  Open(":memory:", settings);
  RegisterDbfModule(Handle(), &folder_);
  // Reset before the authorizer is installed, so a new session starts with no temporary objects
  // noted; the authorizer writes through this member's address.
  tempObjects_ = false;
  sqlite3_set_authorizer(Handle(), &Authorize, &tempObjects_);
  // Bookkeeping from an earlier session is dropped, since the fresh in-memory database holds none
  // of its tables.
  files_.clear();
  names_.clear();
  folder_.open.clear();
  // Forced, since seen_ may already equal the folder's time from a previous connection.
  Sync(true);
}

void DbfConnection::Sync(bool force) {
  const timespec now = ChangeTime(folder_.path);
  if (!force && now.tv_sec == seen_.tv_sec && now.tv_nsec == seen_.tv_nsec) return;
  seen_ = now;
  std::map<std::string, std::string> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path, ec)) {
    const std::string file = entry.path().filename().string();
    if (!IsTableFile(file)) continue;
    found.emplace(Key(file.substr(0, file.size() - 4)), file);  // of two names differing in case, one
  }
  // ec is set when the folder cannot be opened for listing.
  if (ec) throw Error("cannot list DBF folder '" + Utf8ToWin1251(folder_.path) + "': " + ec.message());
  for (auto it = files_.begin(); it != files_.end();) {
    // next is taken first because Detach erases the current entry and invalidates it.
    const auto next = std::next(it);
    if (!found.count(it->first)) Detach(it->first);
    it = next;
  }
  for (const auto& [key, file] : found) {
    // Attach may fail without raising and leave the file out of files_; it is then tried again at
    // the next listing.
    if (!files_.count(key)) Attach(file.substr(0, file.size() - 4), file);
  }
}

void DbfConnection::Run(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(Handle(), sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    // sqlite3_exec may leave message null.
    const std::string text = message ? message : "failed";
    sqlite3_free(message);
    throw Error(Utf8ToWin1251(text));
  }
}

void DbfConnection::Attach(const std::string& name, const std::string& file) {
  std::string quotedFile = "'";
  for (char c : file) {
    // Single quotes in the file name are doubled for the SQL string literal.
    if (c == '\'') quotedFile += '\'';
    quotedFile += c;
  }
  try {
    Run("create virtual table main." + Quoted(name) + " using dbf(" + quotedFile + "')");
  } catch (const Error&) {
    return;  // not a usable table: statements on it say there is no such table
  }
  // Recorded only after the virtual table exists, so files_ lists only attached tables.
  files_[Key(name)] = file;
  names_[Key(name)] = name;
}

void DbfConnection::Detach(const std::string& key) {
  // at() requires an attached key: Sync takes keys from files_, and the other callers call FileOf
  // first, which raises for unknown tables.
  Run("drop table main." + Quoted(names_.at(key)));
  folder_.open.erase(files_.at(key));
  files_.erase(key);
  names_.erase(key);
}

std::string DbfConnection::FileOf(const std::string& table) const {
  const auto it = files_.find(Key(table));
  if (it == files_.end()) throw Error("DBF table " + Utf8ToWin1251(table) + " does not exist in '" + Utf8ToWin1251(folder_.path) + "'");
  return it->second;
}

ExecResult DbfConnection::Execute(const Statement& statement) {
  if (!Handle()) throw LostError("connection is not connected");
  Sync(false);
  // Table-changing statements bypass SQLite. The folder time is read again afterwards, so this
  // connection's own file changes do not set off a rescan.
  if (auto st = ParseDbfStatement(statement.sql)) {
    Carry(*st);
    seen_ = ChangeTime(folder_.path);
    return {};
  }
  // Only parameterless plain selects try a direct scan; when Scan returns null, the statement goes
  // to SQLite.
  if (statement.params.empty()) {
    if (auto scan = ParsePlainSelect(statement.sql)) {
      if (auto rows = Scan(*scan, statement.streaming)) return {std::move(rows), 0};
    }
  }
  return ExecuteUtf8(sqlite::ToUtf8(statement.sql), statement);
}

std::unique_ptr<RowSet> DbfConnection::Scan(const DbfScan& scan, bool streaming) {
  // A temporary table or view may hide a folder table, so once any has been created in this
  // session, scans are left to SQLite.
  if (tempObjects_) return nullptr;
  const auto file = files_.find(Key(sqlite::ToUtf8(scan.table)));
  if (file == files_.end()) return nullptr;
  std::shared_ptr<DbfTable> table = folder_.Table(file->second);
  if (!table) return nullptr;
  std::vector<size_t> fields;
  const auto& all = table->Fields();
  // With no columns listed, every non-system field is taken; when columns are listed, the loop
  // condition stops it at once.
  for (size_t k = 0; k < all.size() && scan.columns.empty(); ++k) {
    if (!all[k].IsSystem()) fields.push_back(k);
  }
  for (const std::string& column : scan.columns) {
    // The wanted name goes through ColumnName like the fields, so both sides are compared in the
    // same form.
    const std::string wanted = ColumnName(DbfField{column});
    size_t k = 0;
    while (k < all.size() && (all[k].IsSystem() || ColumnName(all[k]) != wanted)) ++k;
    if (k == all.size()) return nullptr;  // SQLite names what is missing
    fields.push_back(k);
  }
  return std::make_unique<DbfScanRowSet>(*this, std::move(table), std::move(fields), streaming);
}

void DbfConnection::Carry(const DbfStatement& st) {
  if (st.kind == DbfStatement::Index) {
    throw Error("index statements are not supported by DBF tables: the DBF provider builds no FoxPro index files");
  }
  // A rollback could not bring files back, and would take the table's
  // SQL side (and the undo of its changes) away from the files it left.
  if (InTransaction()) {
    throw Error("DBF table statements change the files at once and cannot run inside a transaction: " + st.table);
  }
  const std::string table = sqlite::ToUtf8(st.table);
  if (!IsPlainFileName(table) || table == "..") {
    throw Error("'" + st.table + "' cannot name a DBF table: it would reach outside the folder");
  }
  switch (st.kind) {
    case DbfStatement::CreateTable: {
      if (files_.count(Key(table))) {
        // With the if clause, an existing table makes this a no-op.
        if (st.ifClause) return;
        throw Error("DBF table " + st.table + " exists already");
      }
      std::vector<DbfField> fields;
      for (const auto& [name, type] : st.columns) fields.push_back(FieldForColumn(name, type));
      DbfTable::Create(PathOf(table + ".dbf"), std::move(fields));
      Attach(table, table + ".dbf");
      // Attach does not raise on failure, so success is checked by whether the table was recorded.
      if (!files_.count(Key(table))) throw Error("DBF table " + st.table + " was made but cannot be opened");
      return;
    }
    case DbfStatement::DropTable: {
      // A missing table with the if clause is a no-op; without it, FileOf raises the error.
      if (!files_.count(Key(table)) && st.ifClause) return;
      const std::string file = FileOf(table);
      // Detaching first drops the open handle kept in folder_, before the file is removed.
      Detach(Key(table));
      DbfTable::Remove(PathOf(file));
      return;
    }
    default:
      return Rewrite(table, st);
  }
}

void DbfConnection::Rewrite(const std::string& table, const DbfStatement& st) {
  const std::string file = FileOf(table);
  const std::string name = names_.at(Key(table));
  // The table stays detached while its file is rewritten and is attached again under its original
  // name, whether the rewrite succeeds or throws.
  Detach(Key(table));
  try {
    DbfTable t(PathOf(file));
    std::vector<DbfField> fields;
    // source maps each new field to its index in the old file, or -1 for the added column, which
    // has no old values.
    std::vector<int> source;
    bool dropped = false;
    for (size_t k = 0; k < t.Fields().size(); ++k) {
      const DbfField& f = t.Fields()[k];
      if (f.IsSystem()) continue;
      // Column changes use only the first parsed column; names are compared with SameTextWin1251.
      if (st.kind == DbfStatement::DropColumn && SameTextWin1251(f.name, st.columns[0].first)) {
        dropped = true;
        continue;
      }
      fields.push_back(f);
      source.push_back(static_cast<int>(k));
    }
    if (st.kind == DbfStatement::DropColumn && !dropped) {
      throw Error("DBF table " + st.table + " has no column " + st.columns[0].first);
    }
    if (st.kind == DbfStatement::AddColumn) {
      fields.push_back(FieldForColumn(st.columns[0].first, st.columns[0].second));
      source.push_back(-1);
    }
    t.Rewrite(std::move(fields), source, st.kind == DbfStatement::Pack);
  } catch (...) {
    // Reattaching before rethrowing keeps the table visible to SQL after a failed rewrite.
    Attach(name, file);
    throw;
  }
  Attach(name, file);
}

}  // namespace velkor::dac::dbf
