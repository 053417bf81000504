// TSqlDatabaseFactory: one configured database.
//
// Reads the common keys of the parameter text, owns the connection pool and
// the statement-log state, carries the identifier by which other factories
// find it, makes pooled queries, and declares the hooks through which each
// dialect supplies what differs between database kinds.
//
// Thread safety: every public operation may be called from any thread. The
// pool (FPool and its entries) is guarded by FLocks, the log file by FLogCR;
// the two are never held together. The sweep thread's lock is always taken
// before FLocks. As a log database, a factory serialises registrations
// under FDBLogLock, which is taken before any lock of a statement's way
// (FLogKeyLock, FLocks, FLogCR, and those of the log databases its own
// records go to).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "dac/Connection.h"
#include "factory/IInternalFactory.h"
#include "factory/TFactoryClasses.h"
#include "factory/TFactoryRegistry.h"
#include "factory/TPoolConnection.h"
#include "util/ComObject.h"
#include "util/TItems.h"
#include "util/TText.h"
#include "util/TTextList.h"

namespace velkor {

// One pooled connection. Guarded by the factory's FLocks. Free exactly when
// ThreadID is 0, and then Locks is 0 and OleInit false.
struct TPoolEntry {
  std::unique_ptr<TPoolConnection> Connection;
  uint32_t ThreadID = 0;
  int32_t Locks = 0;
  int32_t Pings = 0;
  bool OleInit = false;
};

class TSqlDatabaseFactory : public ComObject<IInternalFactory, ISqlDatabaseFactory> {
 public:
  TSqlDatabaseFactory(TFactoryRegistry* ADbSet, ITextList AParams, const TFactoryClasses& AClasses);

  // Dialect hooks.
  // A new connection configured for the database and connected; the caller owns it.
  virtual std::unique_ptr<TPoolConnection> SetupConnection() = 0;
  virtual void PrepareDatabase() = 0;
  virtual void GetFieldTypeSQL(int32_t TypeCode, int32_t Size, TText& Text);
  virtual bool ObjectExists(const char* Name, int32_t Kind, int32_t UserID) = 0;
  virtual bool CreateGenerator(const char* Name, int32_t& Created, int32_t UserID) = 0;
  virtual int32_t GenerateKey(const char* Name, int32_t Delta, int32_t UserID) = 0;
  // The column type of a log record's text (the Query column of SQLLogDB):
  // text of any length, bound as a long-text parameter.
  virtual std::string_view LongTextType() const { return "text"; }
  // False for dialects without key generators (CreateGenerator answers
  // false, GenerateKey 0): their log tables number rows themselves.
  virtual bool DrawsKeys() const { return true; }
  // ISqlDatabaseFactory operation 1 is the CreateSession hook itself: a
  // session of the dialect's class, from the provider row's maker.
  HRESULT VELKOR_CALL CreateSession(ISqlDatabase** Session, int32_t UserID) override;

  // ISqlDatabaseFactory.
  HRESULT VELKOR_CALL GetConnectionInfo(IVariant** Text) override;
  HRESULT VELKOR_CALL SetLogDatabase(const char* Ident) override;
  HRESULT VELKOR_CALL GetErrorText(IVariant** Text) override;
  HRESULT VELKOR_CALL Close() override;

  // IInternalFactory. The log table operations (TSqlDatabaseFactoryLogTables.cpp):
  // RegisterLogConfig makes the tables SQLLogDB and SQLLogCfg on its first
  // call (and switches this factory's own log file off for good) and
  // answers the configuration's ID, 0 when the tables cannot be had; the
  // other two do nothing unless the tables are there.
  bool SameIdent(const GUID& Ident) override;
  int32_t RegisterLogConfig(const TText& Name) override;
  int32_t WriteLogRecord(const TText& Text, int32_t CfgID, int32_t UserID, int32_t Flags, int32_t Elapsed) override;
  void UpdateLogElapsed(int32_t ID, int32_t Elapsed) override;
  bool LogsInto(const GUID& Ident) override;

  // The pool.
  // Lends the calling thread a connection: its own again, or the first free
  // one (looked at before its next statement and opened again when
  // broken), or a new one. The connection stays valid until the thread
  // gives this borrowing back, also when Close closes it meanwhile.
  dac::Connection* GetPoolConnection();
  // Gives one borrowing back; the last one rolls back a transaction left
  // open on the connection.
  void ReleaseConnection(dac::Connection* Connection);
  // The same for the connection whose core is Core. Pooled queries give back
  // by core: they hold it, so its address cannot be reused by a newer
  // connection while the borrowing is open.
  void ReleaseConnection(const dac::ConnectionCore& Core);
  void FlushConnections();
  // Closes every pooled connection: free ones are freed, lent ones closed
  // (a statement in flight is cut off) and freed with their last borrowing.
  void CloseConnections();

  // A new pooled query of QueryClass for the user, bound to the calling
  // thread's pooled connection; the caller frees it.
  std::unique_ptr<TPoolQuery> CreateUniQuery(int32_t UserID);

  // The statement log writer. Any thread may call; FLogCR serialises the
  // day file, and the log window hears of each handled record on the
  // writing thread once FLogCR is released.
  //
  // Hands one record to the attached log database or appends it to the day
  // file; answers the record's ID or offset, 0 when nothing was written.
  // Target (when given) receives what the answer belongs to, for
  // UpdateSQLLogElapsed: the file or log database current at the time.
  int32_t WriteSQLLog(const TText& Text, int32_t UserID, int32_t Flags, int32_t Elapsed, uint32_t* Target = nullptr);
  // Stores the elapsed time of the record WriteSQLLog answered Pos for,
  // unless records have gone elsewhere since (another day's file, a cleared
  // log, another log database): its offset would name another record.
  void UpdateSQLLogElapsed(uint32_t Pos, int32_t Elapsed, uint32_t Target);
  // Deletes the current day file; the next record makes it again.
  void ClearSQLLog();
  // Names today's day file in FSQLLogFile and makes it with an empty log's
  // header unless it exists; false (and the file log switched off) without
  // a directory or an alias. Raises Error when the file cannot be made.
  bool CreateSQLLogFile();
  // False when a record would be neither written nor shown (no log database
  // attached and the file log off): then the log text need not be built.
  bool SQLLogWanted() const;

  TPoolQueryClass QueryClass() const { return FQueryClass; }
  int32_t SQLLogType() const { return FSQLLogType; }
  uint32_t MaxMonTime() const { return FMaxMonTime; }
  bool LogBlobs() const { return FLogBlobs; }
  int32_t FetchRows() const { return FFetchRows; }
  const GUID& Ident() const { return FIdent; }
  const ITextList& Params() const { return FParams; }

 protected:
  ~TSqlDatabaseFactory() override;

  // Runs one statement on a pooled query of the user; errors propagate after
  // the query is freed.
  void ExecuteStatement(const TText& SQL, int32_t UserID);
  // The value of a key of the parameter text; empty when absent.
  std::string ParamValue(const char* Name) const;
  // A connection of the provider with the settings every dialect shares
  // (server, database, user, password, statement timeout); the dialect's
  // SetupConnection adds its own and connects it.
  std::unique_ptr<TPoolConnection> NewConnection(std::string_view Provider) const;

  TFactoryRegistry* FDbSet;
  ITextList FParams;
  std::string FServer;  // 8-bit Windows-1251 text
  std::string FDataBase;
  std::string FUserName;
  std::string FPassword;
  TItems FPool;  // of TPoolEntry, owned
  // Entries Close took out of FPool while they were lent; freed with their
  // last borrowing. Guarded by FLocks.
  std::vector<std::unique_ptr<TPoolEntry>> FRetired;
  std::mutex FLocks;
  std::mutex FLogCR;
  int32_t FPings = 0;
  int32_t FStatementTimeout = 0;  // seconds ("StatementTimeout"); 0: no limit
  std::string FAliasName;
  // Written under FLogCR; read without it where a stale value only costs a
  // record built in vain.
  std::atomic<int32_t> FSQLLogType = 2;
  std::string FSQLLogPath;  // file-system paths (UTF-8)
  std::string FSQLLogFile;  // guarded by FLogCR, as are the next two
  int32_t FSQLLogDate = 0;  // day of FSQLLogFile when this factory made it
  // Changes whenever records start going elsewhere (another file, none, a
  // log database attached or detached), so that an elapsed time is never
  // written where its offset names another record.
  uint32_t FSQLLogTarget = 0;
  uint32_t FMaxMonTime = 0;
  bool FLogBlobs = false;
  TPoolQueryClass FQueryClass = TPoolQueryClass::TPoolQuery;
  TFactoryClasses FClasses;
  int32_t FFetchRows = 256;
  TText FError;  // guarded by FLogCR: why the last log database was refused
  GUID FIdent{};
  ComPtr<IInternalFactory> FLogger;  // guarded by FLogCR
  std::atomic<bool> FLoggerSet = false;  // FLogger is not null; written under FLogCR
  int32_t FLogCfgID = 0;     // guarded by FLogCR; this factory's row in the attached log tables
  // This factory as a log database: 0 tables not yet looked for, 1 there,
  // 2 not to be had. Written under FDBLogLock, read without it.
  std::atomic<int32_t> FDBLogStatus = 0;
  std::mutex FDBLogLock;  // serialises registrations and the making of the tables
  bool FUseOle = false;      // guarded by FLocks; set by the SQL Server dialect, read by the pool

 private:
  // The log tables (of a dialect that draws no keys) in the order of FLogNextKey.
  enum class LogTable { Records, Configs };

  void ReadLogSettings();
  void OpenLogDirectory();
  // Callers hold FLogCR (but for the constructor, which runs unshared).
  bool CreateSQLLogFile(int32_t Today);
  int32_t AppendSQLLog(const TText& Text, int32_t UserID, int32_t Flags, int32_t Elapsed);
  void SetSQLLogFile(std::string File);
  // Swaps the log database (FLogCR held); the old one goes to Released, to
  // be let go once FLogCR is.
  void SetLogger(ComPtr<IInternalFactory> Logger, ComPtr<IInternalFactory>& Released);
  // SetLogDatabase's attachment of a found log database; answers the status.
  HRESULT AttachLogDatabase(const ComPtr<IInternalFactory>& Found, const TText& CfgName,
                            ComPtr<IInternalFactory>& Released);
  // Why a log database is refused (an empty text: it is not); the caller
  // holds the set's LogAttachLock, so that no ring closes meanwhile.
  std::string LogDatabaseRefusal(IInternalFactory& Found);
  void KeepError(std::string_view Message);
  // The log tables: FDBLogLock held.
  void CreateSQLLogTables();
  void SwitchLogFileOff();
  int32_t FindLogConfig(std::string_view Name);
  // Runs Insert with a row ID of Table: from the generator, or (dialects
  // that draw no keys) the next after the largest, again with a new ID
  // when another writer took it meanwhile. Answers the ID.
  template <class Insert>
  int32_t InsertLogRow(LogTable Table, int32_t UserID, Insert&& Run);
  int32_t NextFreeLogKey(LogTable Table, int32_t UserID, bool Taken);
  // A pooled query of the user with its parameters made from SQL's markers.
  std::unique_ptr<TPoolQuery> LogTableQuery(std::string_view SQL, int32_t UserID);
  void LendEntry(TPoolEntry& Entry, uint32_t ThreadID);
  dac::Connection* AddEntry(uint32_t ThreadID);
  // The lent entry (pooled or retired) that Match(entry) picks. Requires FLocks.
  template <class Matcher>
  TPoolEntry* FindLent(const Matcher& Match);
  // Ends one borrowing of the entry Match picks, if it is lent.
  template <class Matcher>
  void GiveBack(const Matcher& Match);
  // One borrowing fewer; a retired entry whose last borrowing ended is
  // handed out to be freed. Requires FLocks.
  std::unique_ptr<TPoolEntry> EndBorrowing(TPoolEntry& Entry);
  // Out of FPool, owned by the caller; the other entries keep their order.
  std::unique_ptr<TPoolEntry> TakeEntry(int32_t Index);
  void BuildPoolReport(TText& Report);

  // The next free row ID of each log table when the dialect draws no keys;
  // 0 until the table's largest has been read. Guarded by FLogKeyLock.
  int32_t FLogNextKey[2] = {0, 0};
  std::mutex FLogKeyLock;
};

}  // namespace velkor
