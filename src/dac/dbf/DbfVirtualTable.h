// DbfVirtualTable: the SQLite module "dbf" that shows a table file as a
// virtual table, so that SQLite runs every statement on it.
//
// The module's argument is the table's file name inside the folder the
// module was registered with; a name with a path separator or a leading
// dot is refused, so no statement reaches outside the folder. Rows are the
// live records (deleted ones are invisible), the rowid is the record
// number; column names are the field names with ASCII letters in lower
// case. Inserts append, updates rewrite the record in place (a memo the
// statement does not change keeps its blocks), deletes mark the record.
// Each change is written through to the file at once and remembered until
// its transaction ends: a rollback (of a failed statement, of a
// transaction, to a savepoint) writes the records back as they were and
// withdraws appended ones. Each scan re-reads the record count, so records
// other programs appended show up, and answers the records as of its start
// whatever the connection writes under it (DbfTable::Reader::Snapshot).
#pragma once

#include <sqlite3.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "dac/dbf/codec/DbfTable.h"

namespace velkor::dac::dbf {

// The folder a connection's module serves, and the tables its virtual
// tables hold open by file name, so that the connection can read them
// directly. Owned by the connection; used under its lock.
struct DbfFolder {
  std::string path;  // UTF-8
  std::map<std::string, std::weak_ptr<DbfTable>> open;

  // The open table of the file; null when no virtual table holds it.
  std::shared_ptr<DbfTable> Table(const std::string& file) const;
};

// Registers the module on db for the tables of folder (which must outlive
// the registration: the connection owns both).
void RegisterDbfModule(sqlite3* db, DbfFolder* folder);

// A field's name as SQL shows it (Windows-1251): FoxPro's upper-case ASCII
// letters in lower case, as unquoted names read on servers that fold them.
std::string ColumnName(const DbfField& field);

// Whether name can be a table file's name in the folder.
bool IsPlainFileName(std::string_view name);

}  // namespace velkor::dac::dbf
