// DbfStatements: the statements the DBF driver carries out itself because
// they change files: create table, drop table, alter table add / drop
// column, pack, and the index statements it refuses. Everything else goes
// to SQLite.
//
//   create table [if not exists] NAME (COLUMN TYPE [not null], ...)
//   drop table [if exists] NAME
//   alter table NAME add [column] COLUMN TYPE
//   alter table NAME drop [column] COLUMN
//   pack [table] NAME        (removes the deleted records for good)
//   create [unique] index ... / drop index ...   (refused)
//
// Names are plain identifiers or in double quotes (Windows-1251). They are
// refused inside an explicit transaction: a rollback cannot undo files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkor::dac::dbf {

struct DbfStatement {
  enum Kind { CreateTable, DropTable, AddColumn, DropColumn, Pack, Index };
  Kind kind = CreateTable;
  std::string table;
  bool ifClause = false;  // if exists / if not exists
  // create table: every column; add column: the one column; drop column:
  // its name with an empty type.
  std::vector<std::pair<std::string, std::string>> columns;
};

// The statement when it is one of the above; empty for any other SQL.
// Raises Error naming what it cannot read in one of the above.
std::optional<DbfStatement> ParseDbfStatement(std::string_view sql);

// A plain scan of one table, which the driver reads without SQLite:
//   select * from NAME
//   select COLUMN, ... from NAME
// and nothing more (no alias, expression, condition or order).
struct DbfScan {
  std::string table;
  std::vector<std::string> columns;  // empty: every column
};

// The scan when sql is one; empty for any other SQL (never raises).
std::optional<DbfScan> ParsePlainSelect(std::string_view sql);

}  // namespace velkor::dac::dbf
