// One SQL statement run through a query object of the session: the text
// set and run, the rows (if any) read and handed to a printer, the
// module's message taken when it fails. Statements whose rows are certain
// (select, values, table, show without "into") run forward-only, so that a
// result of any size holds one block of rows at a time; others run so that
// rows they return (returning clauses, explain) still show.
#pragma once

#include <cstdint>
#include <string>

#include "ResultPrinter.h"

namespace velkor::shell {

struct StatementOutcome {
  bool ok = true;
  bool rows = false;         // the statement returned a result set
  int64_t count = 0;         // rows printed
  bool interrupted = false;  // Ctrl-C stopped the printing (and said so on standard error)
  std::string error;         // UTF-8; the module's message when not ok
};

bool ForwardOnly(std::string_view sql);

// sql is Windows-1251. The printer is made only when rows come.
StatementOutcome RunStatement(ISqlDatabaseSet& set, ISqlDatabase& session, const std::string& sql, Format format,
                              std::FILE* out, int width);

}  // namespace velkor::shell
