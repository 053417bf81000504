// OdbcConnection: the connection driver of the "ODBC" and "SQL Server"
// providers, on the unixODBC driver manager.
//
// Options: "Charset" (win1251, the default: the data source speaks
// Windows-1251 and text passes unconverted; anything else: it speaks
// UTF-8, converted at the client edge), "StatementCache" (prepared
// statements kept, 64 by default, 0 for none).
//
// Parameters are bound (SQLBindParameter); a statement runs directly the
// first time it is seen and is prepared (SQLPrepare) and kept the second
// time. Autocommit stays on. A connection counts as lost only when the
// driver says so: a link-failure state (08S01, 08003, 08007) or
// SQL_ATTR_CONNECTION_DEAD. A driver that runs one statement at a time
// (SQL_MAX_CONCURRENT_ACTIVITIES 1, as FreeTDS) has its stream read ahead
// before another statement is sent. Every member is used under the layer's
// connection lock (ConnectionCore::mutex), except Interrupt and what it
// touches.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "dac/ClientText.h"
#include "dac/Driver.h"
#include "dac/StatementCache.h"
#include "dac/StreamSlot.h"
#include "dac/odbc/OdbcRowSet.h"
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
  const SqlLexicon& lexicon;
};

class OdbcConnection final : public ConnectionDriver {
 public:
  explicit OdbcConnection(const OdbcFlavour& flavour) : flavour_(flavour) {}
  ~OdbcConnection() override;

  void Connect(const ConnectSettings& settings) override;
  void Disconnect() override;
  bool Connected() const override { return connected_; }
  bool CheckAlive() override;
  const SqlLexicon& Lexicon() const override { return flavour_.lexicon; }
  void AppendPlaceholder(std::string& sql, int n) const override;
  ExecResult Execute(const Statement& statement) override;
  size_t PreparedCount() const override { return cache_.Count(); }
  void Interrupt() override;
  bool InTransaction() const override { return inTransaction_; }
  void Rollback() override;

  // For the row sets.
  bool Utf8() const { return text_.Utf8(); }
  // SQL_GETDATA_EXTENSIONS of the driver.
  SQLUINTEGER GetDataExtensions() const { return getData_; }
  // Changes whenever the connection is closed or found broken; a row set
  // or statement of another generation must not touch its handle.
  uint64_t Generation() const { return generation_; }
  // Holds the stream that a one-statement driver is reading.
  StreamSlot& Stream() { return stream_; }
  bool OneStatement() const { return oneStatement_; }
  // The driver's diagnostics of a handle; marks the connection broken when
  // they say the link is gone.
  Error DiagError(SQLSMALLINT type, SQLHANDLE handle);
  Error LostError(std::string_view what) const;

 private:
  // The statement handle Interrupt may cancel while it executes.
  class Running {
   public:
    Running(OdbcConnection& c, SQLHSTMT h) : c_(c) {
      std::lock_guard lock(c_.interruptLock_);
      c_.running_ = h;
    }
    ~Running() {
      std::lock_guard lock(c_.interruptLock_);
      c_.running_ = SQL_NULL_HSTMT;
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

   private:
    OdbcConnection& c_;
  };
  void FollowTransaction(std::string_view sql);
  // Runs sql (in the client encoding) with its parameters bound.
  ExecResult Run(std::string_view sql, OdbcParams& params, bool streaming, bool retry);
  // A statement handle for sql: a kept prepared one (kept true), one
  // prepared now and kept, or a new one to run sql directly (prepared false).
  StatementRef Acquire(std::string_view sql, std::string_view types, bool& prepared, bool& kept);
  StatementRef Allocate();
  // The rows of a statement whose result has that many columns.
  ExecResult Rows(StatementRef statement, SQLSMALLINT columns, int64_t affected, bool streaming);
  bool Dead();
  void MarkBroken();
  void Close();

  const OdbcFlavour& flavour_;
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
  ClientText text_;
  bool oneStatement_ = false;  // the driver runs one statement at a time
  SQLUINTEGER getData_ = 0;
  uint64_t generation_ = 0;
  StreamSlot stream_;
  StatementCache<StatementRef> cache_;
  bool inTransaction_ = false;  // the host began a transaction it has not ended
  std::mutex interruptLock_;
  SQLHSTMT running_ = SQL_NULL_HSTMT;     // under interruptLock_
  std::atomic<bool> interrupted_{false};  // Interrupt ran: every failure is "connection is closed"
  std::string sql_;       // scratch: the statement in the client encoding
  std::string describe_;  // the connection for messages
};

}  // namespace velkor::dac::odbc
