/*
 * Builds a factory from its parameter text: connection settings, session checks, timeout, fetch
 * size and statement-log settings. It makes pooled queries bound to the calling thread's pooled
 * connection and runs the statement log, whose records go to an attached log database or to a day
 * file named from the alias and the date. FLogCR guards the day file, FLogger, FLogCfgID,
 * FSQLLogTarget and FError. Calls into another factory are made after FLogCR is left, through a
 * logger read under it. FSQLLogTarget advances whenever records start going elsewhere, and
 * UpdateSQLLogElapsed compares it with the value WriteSQLLog handed out.
 */
#include "factory/TSqlDatabaseFactory.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <utility>

#include "factory/FieldTypeTable.h"
#include "factory/ModuleState.h"
#include "factory/TPoolQuery.h"
#include "factory/TSQLLogFile.h"
#include "platform/LockedFile.h"
#include "platform/Platform.h"
#include "util/Boundary.h"
#include "util/Error.h"
#include "util/Win1251.h"
#include "values/TVariant.h"

namespace velkor {

namespace {

int32_t TextToInteger(const std::string& Text) { return TextToIntDef(Text.c_str(), 0); }

}  // namespace

TSqlDatabaseFactory::TSqlDatabaseFactory(TFactoryRegistry* ADbSet, ITextList AParams,
                                         const TFactoryClasses& AClasses)
    : FDbSet(ADbSet), FParams(std::move(AParams)), FClasses(AClasses) {
  FServer = ParamValue("Server");
  FDataBase = ParamValue("DataBase");
  FUserName = ParamValue("UserName");
  FPassword = ParamValue("Password");
  // A fresh GUID per factory; SameIdent and LogsInto compare against it to refuse self-logging and
  // logging rings.
  FIdent = platform::CreateGUID();
  // Zero or less means no session checks, and then the factory is neither registered with nor
  // removed from the sweep set.
  FPings = TextToInteger(ParamValue("CHECK SESSION TIME"));
  // A negative timeout is clamped to 0, which FStatementTimeout's comment names as no limit.
  FStatementTimeout = std::max(0, TextToInteger(ParamValue("StatementTimeout")));
  const std::string fetchRows = ParamValue("FetchRows");
  // FetchRows can only raise the default of 256: FetchRows=100 keeps 256, FetchRows=1000 gives
  // 1000.
  if (!fetchRows.empty()) FFetchRows = std::max(FFetchRows, TextToInteger(fetchRows));
  ReadLogSettings();
  // Registered after everything that can fail here, so that the sweep thread
  // never keeps a factory whose destructor does not run. A sweep may reach
  // the factory from now on; the pool is ready for it.
  if (FPings > 0) FDbSet->AppendFactory(this);
}

TSqlDatabaseFactory::~TSqlDatabaseFactory() {
  // Waits for a sweep pass that works on this factory; FLocks is taken only
  // afterwards (sweep lock before FLocks).
  if (FPings > 0) FDbSet->RemoveFactory(this);
  CloseConnections();
  // No borrower is left (a factory outlives its queries): retired entries go too.
  FRetired.clear();
}

std::string TSqlDatabaseFactory::ParamValue(const char* Name) const {
  TLocalText<256> value;
  FParams->GetVal(Name, value, true);
  return std::string(value.View());
}

std::unique_ptr<TPoolConnection> TSqlDatabaseFactory::NewConnection(std::string_view Provider) const {
  auto connection = std::make_unique<TPoolConnection>();
  connection->ProviderName = Provider;
  connection->Server = FServer;
  connection->Database = FDataBase;
  connection->Username = FUserName;
  connection->Password = FPassword;
  connection->StatementTimeout = FStatementTimeout;
  return connection;
}

void TSqlDatabaseFactory::ReadLogSettings() {
  // Without an SQLLOG key the update-log class is kept and FSQLLogType keeps its initial 2.
  FQueryClass = TPoolQueryClass::TUpdateLogQuery;
  std::string logKind = ParamValue("SQLLOG");
  if (!logKind.empty()) {
    const size_t colon = logKind.find(':');
    if (colon != std::string::npos) {
      // SQLLOG is kind, then optionally a colon and a number: "full:500" sets FMaxMonTime to 500,
      // cuts the kind to "full" and picks TMonFullLogQuery. With ":500" the colon is at 0, so the
      // kind stays ":500" and falls to TMonUpdateLogQuery.
      FMaxMonTime = static_cast<uint32_t>(TextToInteger(logKind.substr(colon + 1)));
      if (colon > 0) logKind.resize(colon);
    }
    const bool monitored = FMaxMonTime != 0;
    if (SameTextWin1251(logKind, "full")) {
      FSQLLogType = 1;
      FQueryClass = monitored ? TPoolQueryClass::TMonFullLogQuery : TPoolQueryClass::TFullLogQuery;
    } else if (SameTextWin1251(logKind, "NO")) {
      FSQLLogType = 0;
      FQueryClass = TPoolQueryClass::TPoolQuery;
    } else {
      FQueryClass = monitored ? TPoolQueryClass::TMonUpdateLogQuery : TPoolQueryClass::TUpdateLogQuery;
    }
  }
  // With logging off, neither the directory nor the log database keys are read.
  if (FSQLLogType == 0) return;
  if (!ParamValue("SQLLogDir").empty()) {
    OpenLogDirectory();
  } else if (!ParamValue("SQLLogDB").empty()) {
    const std::string alias = ParamValue("ALIAS NAME");
    // Blobs are logged in full only for the alias Configuration, compared case-insensitively.
    if (!alias.empty()) FLogBlobs = SameTextWin1251(alias, "Configuration");
  }
}

void TSqlDatabaseFactory::OpenLogDirectory() {
  // Parameter text is Windows-1251; the path is kept as UTF-8 for file-system calls.
  FSQLLogPath = Win1251ToUtf8(ParamValue("SQLLogDir"));
  if (!platform::CreateDirectoryPath(FSQLLogPath)) {
    FSQLLogPath.clear();
  } else {
    const std::string alias = ParamValue("ALIAS NAME");
    if (!alias.empty()) {
      FAliasName = alias;
      FLogBlobs = SameTextWin1251(alias, "Configuration");
    } else {
      // Without an alias, the file-name prefix is the current tick count in decimal.
      FAliasName = std::to_string(platform::TickCount());
    }
    // An Error raised while making the file leaves the constructor before the factory is
    // registered with the sweep set.
    if (!CreateSQLLogFile()) FSQLLogPath.clear();
  }
  // No usable log file: no statement logging at all.
  if (FSQLLogPath.empty()) FQueryClass = TPoolQueryClass::TPoolQuery;
}

bool TSqlDatabaseFactory::CreateSQLLogFile() { return CreateSQLLogFile(platform::TodayNumber()); }

bool TSqlDatabaseFactory::CreateSQLLogFile(int32_t Today) {
  if (FSQLLogPath.empty() || FAliasName.empty()) {
    // Setting the type to 0 makes SQLLogWanted answer false unless a log database is attached, so
    // no record text is built.
    FSQLLogType = 0;
    return false;
  }
  TLocalText<128> name;
  name.Add(FAliasName);
  name.Add("-");
  DayToISOText(Today, name, false);
  name.Add(".trs");
  // The name is built in Windows-1251 and converted to UTF-8 only when it is joined to the
  // directory.
  SetSQLLogFile((std::filesystem::path(FSQLLogPath) / Win1251ToUtf8(name.View())).string());
  // A file of today that exists is used as it is (and its day not noted).
  platform::FileId existing;
  // FSQLLogDate changes only when this call made the file. So each record of a day whose file was
  // found, not made, runs this naming and existence check again from AppendSQLLog.
  if (!platform::FileIdOf(FSQLLogFile, existing) && TSQLLogFile::Create(FSQLLogFile)) FSQLLogDate = Today;
  return true;
}

void TSqlDatabaseFactory::SetSQLLogFile(std::string File) {
  // The same name keeps the target, so offsets handed out earlier stay valid for it.
  if (File == FSQLLogFile) return;
  FSQLLogFile = std::move(File);
  ++FSQLLogTarget;
}

void TSqlDatabaseFactory::SetLogger(ComPtr<IInternalFactory> Logger, ComPtr<IInternalFactory>& Released) {
  Released = std::exchange(FLogger, std::move(Logger));
  // FLoggerSet mirrors FLogger for SQLLogWanted, which reads it without FLogCR.
  FLoggerSet = static_cast<bool>(FLogger);
  // Any change of logger, detaching included, makes earlier IDs and offsets stale for
  // UpdateSQLLogElapsed.
  ++FSQLLogTarget;
}

bool TSqlDatabaseFactory::SQLLogWanted() const {
  const int32_t type = FSQLLogType.load(std::memory_order_relaxed);
  // Only types 1 and 2 write the day file; 0 is off.
  return type == 1 || type == 2 || FLoggerSet.load(std::memory_order_relaxed);
}

int32_t TSqlDatabaseFactory::WriteSQLLog(const TText& Text, int32_t UserID, int32_t Flags, int32_t Elapsed,
                                         uint32_t* Target) {
  ComPtr<IInternalFactory> logger;
  int32_t cfgID = 0;
  int32_t result = 0;
  {
    std::lock_guard lock(FLogCR);
    // An attached log database takes precedence: with FLogger set, the day file is not written
    // even when the type is 1 or 2.
    if (FLogger) {
      logger = FLogger;
      cfgID = FLogCfgID;
    } else {
      const int32_t type = FSQLLogType;
      // Returns before Target is set and before the log window is told, since nothing was written.
      if (type != 1 && type != 2) return 0;
      // FLogCR serialises this factory's writers; the lock inside TSQLLogFile serialises other
      // factories and processes.
      result = AppendSQLLog(Text, UserID, Flags, Elapsed);
    }
    // Target is read under the same lock as the write, so it names the destination of this answer.
    if (Target) *Target = FSQLLogTarget;
  }
  // The log database runs statements of its own, outside FLogCR.
  if (logger) result = logger->WriteLogRecord(Text, cfgID, UserID, Flags, Elapsed);
  // Sent for file and database records alike, also when a failed append answered 0.
  platform::SendLogWindowMessage(LogWindow.load(std::memory_order_relaxed), Text.Head(), Flags);
  return result;
}

int32_t TSqlDatabaseFactory::AppendSQLLog(const TText& Text, int32_t UserID, int32_t Flags, int32_t Elapsed) {
  // Failing to make the first file reaches the statement's caller; every
  // later failure only loses the record.
  if (FSQLLogFile.empty()) CreateSQLLogFile();
  // CreateSQLLogFile leaves the name empty when the directory or alias is missing, and has then
  // set the type to 0.
  if (FSQLLogFile.empty()) return 0;
  try {
    const platform::LocalTimeStamp now = platform::NowTimeStamp();
    // The first record of a new day names that day's file and advances FSQLLogTarget, so elapsed
    // times of the previous day's records are then dropped.
    if (now.day != FSQLLogDate && !CreateSQLLogFile(now.day)) return 0;
    const trs::TrsRecord record{.Time = trs::LogTime(now.day, now.msOfDay),
                                .Thread = platform::CurrentThreadID(),
                                .UserID = UserID,
                                .Flags = Flags,
                                .Elapsed = Elapsed,
                                .Query = Text.View()};
    return static_cast<int32_t>(TSQLLogFile::Append(FSQLLogFile, record));
  } catch (const std::exception&) {
    return 0;
  }
}

void TSqlDatabaseFactory::UpdateSQLLogElapsed(uint32_t Pos, int32_t Elapsed, uint32_t Target) {
  ComPtr<IInternalFactory> logger;
  {
    std::lock_guard lock(FLogCR);
    // A record written with Target 3 is skipped once a new day's file or a logger change has made
    // the target 4.
    if (Target != FSQLLogTarget) return;
    if (!FLogger) {
      // 0 (or anything inside the header) is no record.
      if (Pos > trs::kHeaderSize && !FSQLLogFile.empty()) TSQLLogFile::WriteElapsed(FSQLLogFile, Pos, Elapsed);
      return;
    }
    logger = FLogger;
  }
  // Pos is the row ID the log database answered from WriteLogRecord.
  logger->UpdateLogElapsed(static_cast<int32_t>(Pos), Elapsed);
}

void TSqlDatabaseFactory::ClearSQLLog() {
  std::lock_guard lock(FLogCR);
  if (FSQLLogFile.empty()) return;
  platform::DeleteFile(FSQLLogFile);  // a failed deletion is not reported
  // Empties the name and advances the target, so pending elapsed times for the deleted records are
  // ignored.
  SetSQLLogFile({});
}

void TSqlDatabaseFactory::GetFieldTypeSQL(int32_t TypeCode, int32_t Size, TText& Text) {
  AddFieldTypeSQL(kBaseFieldTypes, TypeCode, Size, Text);
}

std::unique_ptr<TPoolQuery> TSqlDatabaseFactory::CreateUniQuery(int32_t UserID) {
  // The class picked by ReadLogSettings decides whether and how the query logs its statements.
  std::unique_ptr<TPoolQuery> query = FClasses.PoolQuery(FQueryClass, this, UserID);
  // Bound before the other settings; the query records the borrowing first, so its destructor
  // gives it back even if binding throws.
  query->BindPoolConnection(GetPoolConnection());
  query->FetchRows = FFetchRows;
  query->ParamCheck = false;
  return query;
}

void TSqlDatabaseFactory::ExecuteStatement(const TText& SQL, int32_t UserID) {
  std::unique_ptr<TPoolQuery> query = CreateUniQuery(UserID);
  query->SetSQL(SQL.View());
  query->Execute();
}

HRESULT VELKOR_CALL TSqlDatabaseFactory::CreateSession(ISqlDatabase** Session, int32_t UserID) {
  if (!Session) return E_FAIL;
  *Session = nullptr;
  // A provider row without a session maker answers E_FAIL.
  if (!FClasses.Session) return E_FAIL;
  return Guard(
      [&] {
        *Session = FClasses.Session(this, UserID);
        return S_OK;
      },
      E_FAIL);
}

HRESULT VELKOR_CALL TSqlDatabaseFactory::GetConnectionInfo(IVariant** Text) {
  if (!Text) return E_FAIL;
  return Guard(
      [&] {
        TLocalText<512> report;
        BuildPoolReport(report);
        return StoreTextValue(Text, report.View());
      },
      E_FAIL);
}

HRESULT VELKOR_CALL TSqlDatabaseFactory::SetLogDatabase(const char* Ident) {
  ComPtr<IInternalFactory> released;  // freed after FLogCR is left
  try {
    if (!Ident) {
      std::lock_guard lock(FLogCR);
      SetLogger({}, released);
      // Detaching answers S_FALSE, not S_OK.
      return S_FALSE;
    }
    TLocalText<64> text;
    text.Assign(Ident);
    ComPtr<IInternalFactory> found;
    // An unknown identifier leaves any current log database attached.
    if (!FDbSet->FindFactory(text, found)) return S_FALSE;
    // The configuration name is this factory's own Identifier key, read into the buffer that held
    // Ident.
    if (!FParams->GetVal("Identifier", text, true)) return S_FALSE;
    return AttachLogDatabase(found, text, released);
  } catch (const std::exception& e) {
    // Failures are kept for GetErrorText, not raised.
    KeepError(e.what());
    return S_FALSE;
  }
}

HRESULT TSqlDatabaseFactory::AttachLogDatabase(const ComPtr<IInternalFactory>& Found, const TText& CfgName,
                                               ComPtr<IInternalFactory>& Released) {
  // Checked before the registration too, so that a refused attachment
  // leaves no configuration row behind.
  std::string refusal;
  {
    std::lock_guard attach(FDbSet->LogAttachLock());
    refusal = LogDatabaseRefusal(*Found.get());
  }
  if (refusal.empty()) {
    // Runs outside LogAttachLock, since it runs statements on the other database.
    const int32_t cfgID = Found->RegisterLogConfig(CfgName);
    std::lock_guard attach(FDbSet->LogAttachLock());
    // Checked again because other attachments may have closed a ring while the lock was free.
    refusal = LogDatabaseRefusal(*Found.get());
    // An ID of 0 means the other database's log tables could not be had.
    if (refusal.empty() && cfgID == 0) {
      refusal = "Log database not attached: it has no log tables for configuration " + std::string(CfgName.View());
    }
    if (refusal.empty()) {
      std::lock_guard lock(FLogCR);
      FLogCfgID = cfgID;
      SetLogger(Found, Released);
      return S_OK;
    }
  }
  KeepError(refusal);
  return S_FALSE;
}

std::string TSqlDatabaseFactory::LogDatabaseRefusal(IInternalFactory& Found) {
  if (Found.SameIdent(FIdent)) return "Log database not attached: a factory cannot be its own log database";
  if (Found.LogsInto(FIdent)) {
    // If A logs into B, then B cannot log into A: A's LogsInto finds B as its logger.
    return "Log database not attached: it logs into this factory, so each record would be logged again without end";
  }
  return {};
}

bool TSqlDatabaseFactory::LogsInto(const GUID& Ident) {
  ComPtr<IInternalFactory> logger;
  {
    std::lock_guard lock(FLogCR);
    logger = FLogger;
  }
  // Follows the chain of loggers, each factory holding its own FLogCR only to read its logger.
  // Attachment refuses rings, so the chain ends.
  return logger && (logger->SameIdent(Ident) || logger->LogsInto(Ident));
}

void TSqlDatabaseFactory::KeepError(std::string_view Message) {
  std::lock_guard lock(FLogCR);
  FError.Clear();
  // Only the latest refusal is kept.
  FError.Add(Message);
}

HRESULT VELKOR_CALL TSqlDatabaseFactory::GetErrorText(IVariant** Text) {
  if (!Text) return E_FAIL;
  return Guard(
      [&] {
        std::string error;
        {
          std::lock_guard lock(FLogCR);
          error = FError.View();
          // Reading clears the text, so each error is answered once; S_FALSE when none is waiting.
          FError.Clear();
        }
        if (error.empty()) return S_FALSE;
        return StoreTextValue(Text, error);
      },
      E_FAIL);
}

HRESULT VELKOR_CALL TSqlDatabaseFactory::Close() {
  ComPtr<IInternalFactory> released;  // freed after FLogCR is left
  return Guard(
      [&] {
        // The pool is closed before FLogCR is taken, since the two locks are never held together.
        CloseConnections();
        std::lock_guard lock(FLogCR);
        // The log database is detached; the day-file settings stay.
        SetLogger({}, released);
        return S_OK;
      },
      E_FAIL);
}

bool TSqlDatabaseFactory::SameIdent(const GUID& Ident) { return Ident == FIdent; }

}  // namespace velkor
