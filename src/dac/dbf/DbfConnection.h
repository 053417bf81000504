// DbfConnection: the connection driver of the "DBF" provider: a folder of
// FoxPro tables under SQL.
//
// The folder is the database name, or the server name when the database
// name is empty. Every *.dbf file in it is a table of a private in-memory
// SQLite database (a virtual table of the "dbf" module), so statements run
// with SQLite's full SQL; the folder is looked at again before a statement
// whenever it changed, so tables other programs add or remove appear and
// vanish. Statements that change files (DbfStatements.h) are carried out
// here, and plain scans of one table are read straight from the file
// (DbfScanRowSet) with the columns and values SQLite would answer. No
// statement reaches outside the folder: table names with path
// separators or a leading dot are refused and SQLite may not attach other
// databases. Every member is used under the layer's connection lock.
#pragma once

#include <ctime>
#include <map>
#include <string>

#include "dac/dbf/DbfStatements.h"
#include "dac/dbf/DbfVirtualTable.h"
#include "dac/sqlite/SqliteConnection.h"

namespace velkor::dac::dbf {

class DbfConnection final : public sqlite::SqliteConnection {
 public:
  void Connect(const ConnectSettings& settings) override;
  ExecResult Execute(const Statement& statement) override;

 private:
  // Matches the virtual tables to the folder's files when it changed.
  void Sync(bool force);
  void Attach(const std::string& name, const std::string& file);
  void Detach(const std::string& name);
  void Run(const std::string& sqlUtf8);
  void Carry(const DbfStatement& statement);
  // The rows of a plain scan read straight from the table; null when SQLite
  // must run it (no such table or column, a temporary object may hide it).
  std::unique_ptr<RowSet> Scan(const DbfScan& scan, bool streaming);
  // The file of an existing table (UTF-8 name); raises Error naming it
  // when there is none.
  std::string FileOf(const std::string& table) const;
  std::string PathOf(const std::string& file) const { return folder_.path + "/" + file; }
  void Rewrite(const std::string& table, const DbfStatement& statement);

  DbfFolder folder_;
  std::map<std::string, std::string> files_;  // table name in ASCII lower case -> file name
  std::map<std::string, std::string> names_;  // table name in ASCII lower case -> name as in SQLite
  timespec seen_{};                           // the folder's change time when last synchronised
  bool tempObjects_ = false;                  // a temporary table or view was made since Connect
};

}  // namespace velkor::dac::dbf
