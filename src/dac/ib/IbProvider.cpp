/*
 * Registers the "Interbase" provider: a factory for IbConnection drivers and a routine that
 * creates a database. CreateDatabase builds one CREATE DATABASE statement from the connection
 * target and the caller's parameter lines, then runs it through the Firebird utility interface. On
 * success it detaches at once; on failure it throws an Error carrying the formatted server message
 * and its gds code.
 */
#include "dac/ib/IbProvider.h"

#include <firebird/Interface.h>

#include "dac/ib/IbConnection.h"
#include "util/Error.h"
#include "util/Win1251.h"

namespace velkor::dac::ib {

namespace {

std::unique_ptr<ConnectionDriver> MakeConnection() { return std::make_unique<IbConnection>(); }

// Doubles each single quote inside the text, so it's becomes 'it''s'.
std::string Quoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  return quoted + '\'';
}

// Creates the database with the server's CREATE DATABASE statement: the
// parameter lines are its clauses ("user 'u' password 'p'", "page_size
// 4096", "default character set win1251").
void CreateDatabase(const ConnectSettings& settings, std::string_view parameters) {
  std::string sql = "CREATE DATABASE " + Quoted(IbConnection::Target(settings));
  size_t start = 0;
  // Each line of parameters, split at CR or LF, is appended after a space as one clause of the
  // statement.
  while (start < parameters.size()) {
    size_t end = parameters.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = parameters.size();
    sql += ' ';
    sql += parameters.substr(start, end - start);
    start = end + 1;
  }
  Firebird::IMaster* master = Firebird::fb_get_master_interface();
  Firebird::IUtil* util = master->getUtilInterface();
  Firebird::CheckStatusWrapper status(master->getStatus());
  FB_BOOLEAN isCreate = FB_FALSE;
  Firebird::IAttachment* attachment =
      util->executeCreateDatabase(&status, static_cast<unsigned>(sql.size()), sql.c_str(), SQL_DIALECT_V6, &isCreate);
  if (attachment) {
    attachment->detach(&status);
    // The attachment is released by hand only when detach reports errors.
    if (status.getState() & Firebird::IStatus::STATE_ERRORS) attachment->release();
    status.dispose();
    return;
  }
  char text[4096];
  util->formatStatus(text, sizeof text, &status);
  const intptr_t* v = status.getErrors();
  // The gds code is the second status word only when the vector starts with isc_arg_gds; otherwise
  // it is 0.
  const int gds = v[0] == isc_arg_gds ? static_cast<int>(v[1]) : 0;
  status.dispose();
  std::string message = text;
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  throw Error("cannot create " + settings.Describe() + ": " + message, {}, gds);
}

}  // namespace

const Provider kIbProvider{"Interbase", &MakeConnection, &CreateDatabase};

}  // namespace velkor::dac::ib
