// The driver interface of the data-access layer: what a database client
// library supplies behind dac::Connection and dac::Query, and the rules
// every driver keeps. A driver is a folder (dac/pg, dac/ib, ...) with the
// same files: <X>Connection (ConnectionDriver), <X>RowSet (RowSet), <X>Types
// (column kinds, value decoding, parameter encoding) and <X>Provider (its
// row of the driver table, dac/DriverTable.cpp). Every driver passes the
// conformance suite (tests/dac) on its real server.
//
// Text. Everything crossing this interface is 8-bit Windows-1251: SQL,
// parameter texts, column names, values and error messages. The "Charset"
// option names what the host expects; the driver decides where to convert,
// for speed: a server converting every value it sends costs more than the
// rest of a read, so the session speaks the database's own encoding when
// that is UTF-8 or Windows-1251 and the client edge converts
// (dac/ClientText.h: free for ASCII, no allocation with a reused scratch),
// never twice: a Windows-1251 database passes its bytes as they are. A
// character Windows-1251 lacks becomes "?" at the edge; it never fails the
// read.
//
// Speed. A host runs the same statement many times; the client's share of
// a point query must stay near the client library's own. What does not
// change from run to run is done once: the layer scans and rewrites the SQL
// once per query object and hands the driver the same Statement every run
// (only the parameter values change), whose StatementState keeps the SQL in
// the client encoding, the parameter arrays, the prepared statement's key
// and the column descriptions (a result of the same shape reuses them, and
// the query keeps its fields); a run in the steady state allocates nothing
// the client library does not. Connecting sends the session settings in
// the first packet (options, search path, timeouts) and reads the server's
// encoding from its first answer: no round trip after the login.
//
// Transactions. A statement outside an explicit transaction (one the host
// began with its own statement) commits when it succeeds and leaves nothing
// behind when it fails. A result set reads in a transaction that ends when
// its row set is read to the end or destroyed; rows of such a result are
// as of its statement. Inside an explicit transaction statements just run.
// InTransaction tells, without a round trip, whether the host's explicit
// transaction is open or failed and not yet ended (never the driver's own
// transaction of a stream); when the last borrowing of a pooled connection
// ends with one, the pool ends it with Rollback, so that no borrower gets
// a connection in the state another left it in.
//
// Lost connections. A driver raises Error with connectionLost set only when
// its client library says the connection is gone (its connection status, a
// fatal severity, the library's own link-failure signal), never by the class
// of an error state: a statement error on a healthy connection leaves it
// usable. From then on Connected() answers false; the layer also records
// the flag and opens the connection again in place (Disconnect, then
// Connect with the same settings) before the next statement, so that the
// queries bound to it work again; prepared statements are prepared again,
// streams of the old session fail. A connection lost inside the host's
// transaction is not opened again behind its back: statements fail until
// the host ends the transaction (rollback). The pool asks the layer to look
// at a connection it lends again (CheckAlive, no round trip) before its
// next statement, so that a session the server ended while the connection
// was free fails no statement.
//
// Timeouts and closing. ConnectSettings::statementTimeout bounds every
// wait for the server: the server is asked to end a statement that runs
// longer (it answers an error, the connection stays), and the driver stops
// waiting on its own a second later, closes the connection and raises
// Error with connectionLost set, so that a server that stops answering
// never holds its caller for ever. Interrupt is the one call made from
// another thread without the connection lock (the pool closing a
// connection that is lent out): it must not block, and it makes the call in
// progress, if any, return at once with a connection-lost Error saying
// "connection is closed" (cut the socket, interrupt the engine); the
// connection is disconnected right after.
//
// Placeholders. The layer finds ":name" and "?" with its one scanner under
// the driver's lexical rules (Lexicon) and asks the driver for its native
// marker (AppendPlaceholder), so the statement log sees what the server sees.
//
// Streams. A forward-only statement answers a row set that holds one block
// of rows at a time (dac/RowBlock.h keeps them), whatever the host
// interleaves: other statements on the same connection mid-walk, catalogue
// questions (RowSet::ColumnRequired). A driver whose client library can
// keep a result open beside other statements (a second statement handle)
// does so. One that cannot reads the stream ahead before it sends anything
// else on the connection (RowSet::ReadAhead, dac/StreamSlot.h), into a
// spill (dac/RowSpill.h), never into memory. A row set destroyed before its
// end never cancels its statement: a cancel rolls back a statement that
// changed data and aborts the host's transaction.
//
// Prepared statements. A driver keeps prepared statements per connection,
// keyed by SQL text and parameter types, so that a host sending the same
// text again pays no second prepare; the cache is dropped with the
// connection's server session.
//
// Threads: the layer serialises every call that may touch the server under
// its connection core's mutex (ConnectionCore::mutex): Connect, Disconnect,
// CheckAlive, Execute, Rollback, the procedure and creation hooks,
// RowSet::FetchBlock, RowSet::ReadAhead, RowSet::ColumnRequired and the
// destruction of a row set that is still streaming; InTransaction and
// Connected are read after each such call. Interrupt alone comes from
// another thread at any time. Reading held rows (RowSet::Get, IsNull,
// HeldRows) needs no lock: a row set owns the rows it holds, so a driver
// reads all a held row needs (long data, blob contents) while it fetches
// the row, never in Get.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dac/FieldType.h"
#include "dac/Param.h"
#include "dac/SqlPlaceholders.h"

namespace velkor::dac {

class ConnectionGroup;

// Provider-specific options by name, matched without regard to case
// (Windows-1251); values are 8-bit text.
class ConnectOptions {
 public:
  void Set(std::string_view name, std::string_view value);
  // The option's value; empty when absent.
  std::string Get(std::string_view name) const;

 private:
  std::vector<std::pair<std::string, std::string>> items_;
};

// What a connection is asked to connect to; a snapshot taken by Connect.
struct ConnectSettings {
  std::string provider;
  std::string server;
  int32_t port = 0;  // 0: the driver's default
  std::string database;
  std::string username;
  std::string password;
  int32_t connectTimeout = 0;    // seconds; 0: the OS decides
  int32_t statementTimeout = 0;  // seconds; 0: none
  ConnectOptions options;
  // The connections this one keeps in step with (dac/ConnectionGroup.h);
  // null: none but itself.
  std::shared_ptr<ConnectionGroup> group;

  std::string Option(std::string_view name) const { return options.Get(name); }
  // "PostgreSQL database 'db' on host:port" for messages; never the password.
  std::string Describe() const;
};

// One result column as the driver describes it.
struct ColumnInfo {
  std::string name;  // Windows-1251
  FieldType type = ftUnknown;
  int32_t size = 0;       // characters of a string kind, 0 for fixed kinds
  bool required = false;  // NOT NULL, as far as the description tells
  int32_t precision = 0;  // significant digits of a float kind
};

// One value of a held row, in the driver's natural kind. Views point into
// the row set or into the scratch string given to Get, and stay valid until
// the row set moves on or the scratch changes.
struct Value {
  enum Kind : uint8_t {
    Null,
    Integer,   // i
    Float,     // f
    Boolean,   // i: 0 or 1
    Text,      // s: Windows-1251 text
    Decimal,   // s: exact decimal text with a '.' separator ("NaN" possible)
    Bytes,     // s: raw bytes
    DateTime,  // f: day number from 30 December 1899, time as the fraction
  };
  Kind kind = Null;
  int64_t i = 0;
  double f = 0;
  std::string_view s;
};

// The rows of one statement's result. A complete row set holds every row of
// the result from the start; a streaming one holds one block at a time and
// fetches the next on request.
class RowSet {
 public:
  virtual ~RowSet() = default;
  virtual const std::vector<ColumnInfo>& Columns() const = 0;
  // Whether every row of the result is held (FetchBlock then answers 0).
  virtual bool Complete() const = 0;
  // Rows of the current block (of the whole result when complete).
  virtual size_t HeldRows() const = 0;
  // Rows held as rows in memory: the current block (rows a streaming set
  // read ahead to free its connection wait in a spill, dac/RowSpill.h).
  virtual size_t BufferedRows() const = 0;
  // Drops the current block and makes the next up to maxRows rows current;
  // answers their number, 0 at the end of the result. Needs the lock.
  virtual size_t FetchBlock(size_t maxRows) = 0;
  virtual bool IsNull(size_t row, int32_t column) const = 0;
  virtual Value Get(size_t row, int32_t column, std::string& scratch) const = 0;
  // Whether the column is NOT NULL. A driver that cannot tell from the
  // result's description may ask the server here (needs the lock).
  virtual bool ColumnRequired(int32_t column) { return Columns()[static_cast<size_t>(column)].required; }
  // Reads what is coming of a streaming result into a spill so that the
  // connection can run another statement; an error met on the way is raised
  // by the FetchBlock that reaches it. Nothing to do for a complete set.
  virtual void ReadAhead() {}
};

// What a driver keeps of one statement from run to run: the SQL in its
// client encoding, parameter arrays, the key of its prepared statement,
// column descriptions. Made by the driver on a first run; holds no pointer
// to the driver or its server session (it may outlive both), so the driver
// checks that a state it is given is its own and still fits.
class StatementState {
 public:
  virtual ~StatementState() = default;
};

// A statement to run: the SQL with the driver's native placeholders, and
// the parameters they take: in number order for numbered markers, one per
// marker in marker order otherwise. A query keeps its Statement while its
// SQL and parameter list stay the same and runs it again as it is (only
// the values behind params change), state included.
struct Statement {
  std::string sql;
  std::vector<const Param*> params;
  bool streaming = false;  // forward-only: rows come in blocks
  // The driver's own, for its next run of this statement; null at first.
  mutable std::unique_ptr<StatementState> state = nullptr;
};

struct ExecResult {
  std::unique_ptr<RowSet> rows;  // null when the statement returns no rows
  int64_t rowsAffected = 0;
};

// Stored procedures (keyed procedures of some servers, output parameters).
enum class ParamDirection { Input, Output, InputOutput, Result };

struct ProcedureParam {
  Param value;  // input value before the call, output value after it
  ParamDirection direction = ParamDirection::Input;
};

struct ProcedureCall {
  std::string name;  // Windows-1251
  std::vector<ProcedureParam> params;
};

class ConnectionDriver {
 public:
  virtual ~ConnectionDriver() = default;

  // Raises Error naming the server and port when it cannot connect.
  virtual void Connect(const ConnectSettings& settings) = 0;
  virtual void Disconnect() = 0;
  // The last known state; no round trip.
  virtual bool Connected() const = 0;
  // Looks at the connection without a round trip where the client library
  // allows it; false when it is broken or not connected.
  virtual bool CheckAlive() = 0;
  // From another thread, without the lock: cuts the call in progress off
  // (it raises a connection-lost Error saying "connection is closed"); must
  // not block. Disconnect follows under the lock.
  virtual void Interrupt() = 0;
  // Whether the host's explicit transaction is open or failed and not yet
  // ended; no round trip.
  virtual bool InTransaction() const = 0;
  // Ends the host's transaction by rolling it back.
  virtual void Rollback() = 0;

  // Where placeholders may stand in this driver's SQL; the same object for
  // the life of the driver.
  virtual const SqlLexicon& Lexicon() const = 0;
  // Appends the native marker of the n-th (1-based) distinct parameter.
  virtual void AppendPlaceholder(std::string& sql, int n) const = 0;
  // Whether markers carry the parameter's number ($n, ?n): a parameter used
  // twice is then passed once. Plain "?" markers take one value each, so
  // Statement::params then has one entry per marker.
  virtual bool NumberedPlaceholders() const { return false; }
  // Runs one statement; raises Error with the server's message. A streaming
  // result may keep the connection busy until its row set has read every
  // row; the driver must then let another statement run (reading ahead or
  // opening another cursor).
  virtual ExecResult Execute(const Statement& statement) = 0;
  // Prepared statements kept right now; for tests and benchmarks.
  virtual size_t PreparedCount() const { return 0; }

  // Runs a stored procedure and fills its output parameters; raises Error
  // where the server has none.
  virtual void ExecuteProcedure(ProcedureCall& call);
};

// One row of the driver table (dac/DriverTable.cpp).
struct Provider {
  std::string_view name;
  std::unique_ptr<ConnectionDriver> (*makeConnection)();
  // Creates a new database (a local file for some servers) from settings
  // and the server's creation parameter lines; null where a driver cannot.
  void (*createDatabase)(const ConnectSettings& settings, std::string_view parameters) = nullptr;
};

}  // namespace velkor::dac
