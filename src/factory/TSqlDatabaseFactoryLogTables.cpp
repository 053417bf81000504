// A factory as the log database of other factories: the tables SQLLogCfg
// (one row per configuration name) and SQLLogDB (one row per record), made
// on the first registration, and the statements that fill them. Every value
// goes as a parameter, so names and texts are stored exactly as given.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

#include "factory/TPoolQuery.h"
#include "factory/TSqlDatabaseFactory.h"
#include "platform/Platform.h"
#include "util/DayNumber.h"
#include "util/Error.h"

namespace velkor {

namespace {

struct LogColumn {
  std::string_view Name;
  int32_t TypeCode;  // 17 (long text): the dialect's LongTextType
  int32_t Size;
};

constexpr int32_t kLongText = 17;

// After "ID", which every log table has as its key.
constexpr LogColumn kRecordColumns[] = {{"TimeOf", 16, 0}, {"CfgID", 2, 0}, {"Thread", 2, 0},   {"UserID", 2, 0},
                                        {"Flags", 2, 0},   {"Elapsed", 2, 0}, {"Query", kLongText, 0}};
constexpr LogColumn kConfigColumns[] = {{"CfgName", 10, 128}};

struct LogTableInfo {
  const char* Name;       // as the tables are created and the generators named
  const char* CheckName;  // as ObjectExists is asked for the table
  std::span<const LogColumn> Columns;
};

// By LogTable: Records, Configs.
constexpr LogTableInfo kLogTables[] = {{"SQLLogDB", "SqlLogDB", kRecordColumns},
                                       {"SQLLogCfg", "SqlLogCfg", kConfigColumns}};

constexpr std::string_view kFindConfig = "select ID from SQLLogCfg where CfgName = :CfgName";
constexpr std::string_view kInsertConfig = "insert into SQLLogCfg (ID, CfgName) values (:ID, :CfgName)";
constexpr std::string_view kInsertRecord =
    "insert into SQLLogDB (ID, TimeOf, CfgID, Thread, UserID, Flags, Query) "
    "values (:ID, :TimeOf, :CfgID, :Thread, :UserID, :Flags, :Query)";
constexpr std::string_view kUpdateElapsed = "update SQLLogDB set Elapsed = :Elapsed where ID = :ID";
constexpr std::string_view kLargestRecordKey = "select max(ID) from SQLLogDB";
constexpr std::string_view kLargestConfigKey = "select max(ID) from SQLLogCfg";

// How often an insert is tried again when other writers of the same tables
// (another process, another factory on the database) took its row ID.
constexpr int kKeyAttempts = 8;

bool IsKeyViolation(const Error& E) { return E.sqlState().starts_with("23"); }

}  // namespace

std::unique_ptr<TPoolQuery> TSqlDatabaseFactory::LogTableQuery(std::string_view SQL, int32_t UserID) {
  std::unique_ptr<TPoolQuery> query = CreateUniQuery(UserID);
  query->ParamCheck = true;
  query->SetSQL(SQL);
  return query;
}

void TSqlDatabaseFactory::SwitchLogFileOff() {
  std::lock_guard lock(FLogCR);
  SetSQLLogFile({});
  FSQLLogPath.clear();
  FSQLLogType = 0;
}

void TSqlDatabaseFactory::CreateSQLLogTables() {
  // Whatever comes of the tables, this factory's own statements no longer
  // go to its file: its log would fill with the inserts of other factories'
  // records.
  SwitchLogFileOff();
  FDBLogStatus = 2;
  try {
    for (const LogTable table : {LogTable::Records, LogTable::Configs}) {
      const LogTableInfo& info = kLogTables[static_cast<int>(table)];
      if (ObjectExists(info.CheckName, 0, 0)) continue;
      TText sql;
      sql.Add("create table ");
      sql.Add(info.Name);
      sql.Add(" (ID ");
      GetFieldTypeSQL(2, 0, sql);
      sql.Add(" not null");
      for (const LogColumn& column : info.Columns) {
        sql.Add(", ");
        sql.Add(column.Name);
        sql.AddByte(' ');
        if (column.TypeCode == kLongText) {
          sql.Add(LongTextType());
        } else {
          GetFieldTypeSQL(column.TypeCode, column.Size, sql);
        }
      }
      sql.Add(", constraint pk_");
      sql.Add(info.Name);
      sql.Add(" primary key (ID))");
      ExecuteStatement(sql, 0);
      // The configurations' generator is asked for at each new name.
      int32_t created = 0;
      if (table == LogTable::Records && !CreateGenerator(info.Name, created, 0)) return;
    }
    FDBLogStatus = 1;
  } catch (const std::exception&) {
    // The tables cannot be had: the factory serves as no log database.
  }
}

int32_t TSqlDatabaseFactory::FindLogConfig(std::string_view Name) {
  std::unique_ptr<TPoolQuery> query = LogTableQuery(kFindConfig, 0);
  query->GetParams().Items(0).SetAsString(Name);
  query->Open();
  if (query->IsEmpty()) return 0;
  const dac::Field& id = query->GetField(0);
  return id.IsNull() ? 0 : id.AsInteger();
}

int32_t TSqlDatabaseFactory::NextFreeLogKey(LogTable Table, int32_t UserID, bool Taken) {
  std::lock_guard lock(FLogKeyLock);
  int32_t& next = FLogNextKey[static_cast<int>(Table)];
  if (next == 0 || Taken) {
    std::unique_ptr<TPoolQuery> query =
        LogTableQuery(Table == LogTable::Records ? kLargestRecordKey : kLargestConfigKey, UserID);
    query->Open();
    const int32_t largest = query->IsEmpty() || query->GetField(0).IsNull() ? 0 : query->GetField(0).AsInteger();
    // Never back: IDs handed out here may not be in the table yet.
    next = std::max(next, largest + 1);
  }
  return next++;
}

template <class Insert>
int32_t TSqlDatabaseFactory::InsertLogRow(LogTable Table, int32_t UserID, Insert&& Run) {
  if (DrawsKeys()) {
    const int32_t id = GenerateKey(kLogTables[static_cast<int>(Table)].Name, 1, UserID);
    Run(id);
    return id;
  }
  for (int attempt = 1;; ++attempt) {
    const int32_t id = NextFreeLogKey(Table, UserID, attempt > 1);
    try {
      Run(id);
      return id;
    } catch (const Error& e) {
      if (attempt == kKeyAttempts || !IsKeyViolation(e)) throw;
    }
  }
}

int32_t TSqlDatabaseFactory::RegisterLogConfig(const TText& Name) {
  std::lock_guard lock(FDBLogLock);
  if (FDBLogStatus == 0) CreateSQLLogTables();
  if (FDBLogStatus != 1) return 0;
  const int32_t found = FindLogConfig(Name.View());
  if (found != 0) return found;
  int32_t created = 0;
  if (DrawsKeys() && !CreateGenerator("SQLLogCfg", created, 0)) return 0;
  return InsertLogRow(LogTable::Configs, 0, [&](int32_t ID) {
    std::unique_ptr<TPoolQuery> query = LogTableQuery(kInsertConfig, 0);
    query->GetParams().Items(0).SetAsInteger(ID);
    query->GetParams().Items(1).SetAsString(Name.View());
    query->Execute();
  });
}

int32_t TSqlDatabaseFactory::WriteLogRecord(const TText& Text, int32_t CfgID, int32_t UserID, int32_t Flags,
                                            int32_t) {
  // The elapsed time is not written with the record: it stays null until
  // UpdateLogElapsed.
  if (FDBLogStatus != 1) return 0;
  return InsertLogRow(LogTable::Records, UserID, [&](int32_t ID) {
    const platform::LocalTimeStamp now = platform::NowTimeStamp();
    std::unique_ptr<TPoolQuery> query = LogTableQuery(kInsertRecord, UserID);
    dac::Params& params = query->GetParams();
    params.Items(0).SetAsInteger(ID);
    params.Items(1).SetAsDateTime(JoinDateTime(now.day, static_cast<double>(now.msOfDay) / kMsPerDay));
    params.Items(2).SetAsInteger(CfgID);
    params.Items(3).SetAsInteger(static_cast<int32_t>(platform::CurrentThreadID()));
    params.Items(4).SetAsInteger(UserID);
    params.Items(5).SetAsInteger(Flags);
    params.Items(6).SetAsMemo(Text.View());
    query->Execute();
  });
}

void TSqlDatabaseFactory::UpdateLogElapsed(int32_t ID, int32_t Elapsed) {
  if (FDBLogStatus != 1) return;
  std::unique_ptr<TPoolQuery> query = LogTableQuery(kUpdateElapsed, 0);
  query->GetParams().Items(0).SetAsInteger(Elapsed);
  query->GetParams().Items(1).SetAsInteger(ID);
  query->Execute();
}

}  // namespace velkor
