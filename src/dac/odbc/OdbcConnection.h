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
// time. A connection counts as lost only when the driver says so: a
// link-failure state (08S01, 08003, 08007) or SQL_ATTR_CONNECTION_DEAD.
//
// Transactions: autocommit is on outside the host's transaction. The
// host's plain "begin" ("begin transaction", "begin tran", "begin work",
// "start transaction") is not sent: it switches the connection to manual
// commit, and the plain "commit"/"end" or "rollback"/"abort" that follows
// ends it with SQLEndTran, so that the driver, not a statement the data
// source may spell differently, keeps the state. A begin with options the
// data source must see ("begin immediate", "start transaction isolation
// level ...", a named transaction) goes to the data source as written and
// is followed lexically until a commit or a full rollback.
//
// The statement timeout: every statement handle carries it as
// SQL_ATTR_QUERY_TIMEOUT, so that the data source ends a statement that
// runs longer (an error; the connection stays); a watchdog thread of the
// connection cancels (SQLCancel) a call still waiting a second later, and
// the connection is then closed as lost.
//
// A driver that runs one statement at a time (SQL_MAX_CONCURRENT_ACTIVITIES
// 1, as FreeTDS) has its stream read ahead into a spill before another
// statement is sent. Every member is used under the layer's connection
// lock (ConnectionCore::mutex), except Interrupt, the watchdog and what
// they touch (under interruptLock_).
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "dac/ClientText.h"
#include "dac/Driver.h"
#include "dac/StatementCache.h"
#include "dac/StreamSlot.h"
#include "dac/odbc/OdbcRowSet.h"
#include "dac/odbc/OdbcTypes.h"
#include "util/Error.h"

namespace velkor::dac::odbc {

// What a host statement does to its transaction (OdbcConnection.cpp).
enum class Verb : uint8_t;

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
  bool InTransaction() const override { return transaction_ != HostTransaction::None; }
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

 // Makes call(), which waits for the data source on statement handle h,
  // one that Interrupt and the watchdog may cancel.
  template <class Call>
  SQLRETURN Wait(SQLHSTMT h, Call&& call) {
    Waiting waiting(*this, h);
    return call();
  }

 private:
  class Waiting {
   public:
    Waiting(OdbcConnection& c, SQLHSTMT h);
    ~Waiting();
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

   private:
    OdbcConnection& c_;
  };
  enum class HostTransaction : uint8_t {
    None,
    Manual,  // autocommit off: ended with SQLEndTran
    Server,  // the data source's own, begun by a statement it saw
  };
  // Does what a transaction statement of the host (its verb) asks when the
  // driver handles it itself; false when the statement is to be sent.
  bool Transaction(Verb verb);
  void EndTransaction(SQLSMALLINT completion);
  void SetAutocommit(bool on);
  void StartWatchdog();
  void StopWatchdog();
  void Watch();
  // The error of a call the watchdog cancelled, or of a statement the data
  // source ended at the statement timeout.
  Error TimeoutError(bool lost, std::string_view reason);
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
  HostTransaction transaction_ = HostTransaction::None;
  int32_t timeout_ = 0;  // the statement timeout in seconds; 0: none
  // Interrupt's and the watchdog's view of the call in progress.
  std::mutex interruptLock_;
  std::condition_variable watch_;  // wakes an idle watchdog
  SQLHSTMT running_ = SQL_NULL_HSTMT;  // under interruptLock_
  std::chrono::steady_clock::time_point deadline_;  // of the running call; under interruptLock_
  bool watchIdle_ = false;  // the watchdog waits for a call; under interruptLock_
  bool stopWatch_ = false;  // under interruptLock_
  std::thread watchdog_;    // runs while connected with a statement timeout
  std::atomic<bool> interrupted_{false};  // Interrupt ran: every failure is "connection is closed"
  std::atomic<bool> timedOut_{false};     // the watchdog cancelled the latest call
  std::string sql_;       // scratch: the statement in the client encoding
  std::string describe_;  // the connection for messages
};

}  // namespace velkor::dac::odbc
