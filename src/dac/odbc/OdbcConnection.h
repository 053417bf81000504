// OdbcConnection: the connection driver of the "ODBC" and "SQL Server"
// providers, on the unixODBC driver manager.
//
// Statements are prepared (SQLPrepare) and kept per connection
// (OdbcStatementCache); parameters are bound (SQLBindParameter) and every
// run is an SQLExecute. Autocommit stays on. Texts cross the ODBC calls in
// the data source's encoding: Windows-1251 as it is, or UTF-8 converted
// here ("Charset" other than win1251). A connection counts as lost only
// when the driver says so: a link-failure state (08S01, 08003, 08007) or
// SQL_ATTR_CONNECTION_DEAD. Every member is used under the layer's
// connection lock (ConnectionCore::mutex).
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "dac/Driver.h"
#include "dac/odbc/OdbcRowSet.h"
#include "dac/odbc/OdbcStatementCache.h"
#include "dac/odbc/OdbcTypes.h"
#include "util/Error.h"

namespace velkor::dac::odbc {

// What differs between the providers this driver serves.
struct OdbcFlavour {
  // The connection string of the settings (holds the password: never shown
  // anywhere); utf8: the data source should speak UTF-8 where it can be
  // asked to. Raises Error for settings the provider cannot express.
  std::string (*connectionString)(const ConnectSettings& settings, bool utf8);
  // The connection for messages, without the password.
  std::string (*describe)(const ConnectSettings& settings);
};

class OdbcConnection final : public ConnectionDriver {
 public:
  explicit OdbcConnection(const OdbcFlavour& flavour) : flavour_(flavour) {}
  ~OdbcConnection() override;

  void Connect(const ConnectSettings& settings) override;
  void Disconnect() override;
  bool Connected() const override { return connected_; }
  bool CheckAlive() override;
  void AppendPlaceholder(std::string& sql, int n) const override;
  ExecResult Execute(const Statement& statement) override;
  size_t PreparedCount() const override { return cache_.Count(); }
  void ExecuteProcedure(ProcedureCall& call) override;

  // For the row sets.
  bool Utf8() const { return utf8_; }
  // SQL_GETDATA_EXTENSIONS of the driver.
  SQLUINTEGER GetDataExtensions() const { return getData_; }
  // Changes whenever the connection is closed or found broken; a row set
  // of another generation must not touch its statement handle.
  uint64_t Generation() const { return generation_; }
  void StreamStarted(OdbcStreamRows* stream);
  void StreamEnded(OdbcStreamRows* stream);
  // Gives a statement handle back: to the cache, or freed.
  void Release(const StatementLease& lease);
  // The driver's diagnostics of a handle; marks the connection broken when
  // they say the link is gone.
  Error DiagError(SQLSMALLINT type, SQLHANDLE handle);
  Error LostError(std::string_view what) const;

 private:
  ExecResult Run(const std::string& sql, OdbcParams& params, bool streaming, bool retry);
  // A handle with sql prepared: from the cache, or new (and kept when the
  // cache has room). reused: it ran before.
  StatementLease Lease(const std::string& sql, bool& reused);
  // Gives a statement back after a failure, when the connection still has it.
  void Abandon(const StatementLease& lease, uint64_t generation);
  ExecResult Rows(const StatementLease& lease, int64_t affected, bool streaming);
  bool Dead();
  void MarkBroken();
  void Close();
  std::string FromClient(std::string_view text) const;

  const OdbcFlavour& flavour_;
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
  bool utf8_ = false;
  bool oneStatement_ = false;  // the driver runs one statement at a time
  SQLUINTEGER getData_ = 0;
  uint64_t generation_ = 0;
  OdbcStreamRows* stream_ = nullptr;  // occupies a one-statement connection; not owned
  OdbcStatementCache cache_;
  std::string describe_;  // the connection for messages
};

}  // namespace velkor::dac::odbc
