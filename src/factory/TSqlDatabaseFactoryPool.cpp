// The connection pool of TSqlDatabaseFactory: connections lent per thread,
// given back by count, swept when idle and closed on demand. Every entry
// field and FPool itself are read and written only under FLocks;
// connections leave FPool under FLocks and are freed outside it.
#include <vector>

#include "factory/TSqlDatabaseFactory.h"
#include "platform/Platform.h"

namespace velkor {

namespace {

// A free entry idle for at least this long has its connection looked at
// (CheckAlive, one system call) before it is lent: longer than the coarse
// clock's resolution, shorter than any server restart. Shorter gaps trust
// the last known state, so that bursts of borrowing make no system call.
constexpr uint32_t kIdleCheckTicks = 100;

bool ComInitSucceeded(int32_t Status) { return Status == S_OK || Status == S_FALSE; }

// A connection that broke while it was free (killed backend, restarted
// server) is opened again with its own settings before it is lent.
void MakeUsable(TPoolConnection& Connection, uint32_t IdleTicks) {
  if (Connection.Connected() && (IdleTicks < kIdleCheckTicks || Connection.CheckAlive())) return;
  try {
    Connection.Disconnect();
  } catch (...) {
    // The old session is gone either way; only the new one matters.
  }
  Connection.Connect();
}

}  // namespace

dac::Connection* TSqlDatabaseFactory::GetPoolConnection() {
  const uint32_t thread = platform::CurrentThreadID();
  std::lock_guard lock(FLocks);
  for (int32_t i = 0; i < FPool.Count(); ++i) {
    TPoolEntry& entry = *FPool.Item<TPoolEntry>(i);
    if (entry.ThreadID == thread) {
      ++entry.Locks;
      return entry.Connection.get();
    }
    if (entry.ThreadID == 0) {
      LendEntry(entry, thread);
      return entry.Connection.get();
    }
  }
  return AddEntry(thread);
}

void TSqlDatabaseFactory::LendEntry(TPoolEntry& Entry, uint32_t ThreadID) {
  const uint32_t now = platform::CoarseTickCount();
  MakeUsable(*Entry.Connection, now - Entry.FreeSince);
  Entry.ThreadID = ThreadID;
  Entry.Locks = 1;
  Entry.FreeSince = now;
  if (FUseOle && !Entry.OleInit) Entry.OleInit = ComInitSucceeded(platform::CoInitialize());
}

dac::Connection* TSqlDatabaseFactory::AddEntry(uint32_t ThreadID) {
  const bool oleInit = FUseOle && ComInitSucceeded(platform::CoInitialize());
  auto entry = std::make_unique<TPoolEntry>();
  try {
    entry->Connection = SetupConnection();
    if (!entry->Connection->Connected()) entry->Connection->Connect();
    entry->ThreadID = ThreadID;
    entry->Locks = 1;
    entry->OleInit = oleInit;
    entry->FreeSince = platform::CoarseTickCount();
    FPool.Add(entry.get());
  } catch (...) {
    if (oleInit) platform::CoUninitialize();
    throw;
  }
  return entry.release()->Connection.get();
}

void TSqlDatabaseFactory::ReleaseConnection(dac::Connection* Connection) {
  std::lock_guard lock(FLocks);
  for (int32_t i = 0; i < FPool.Count(); ++i) {
    TPoolEntry& entry = *FPool.Item<TPoolEntry>(i);
    if (entry.Connection.get() == Connection) return GiveBack(entry);
  }
}

void TSqlDatabaseFactory::ReleaseConnection(const dac::ConnectionCore& Core) {
  std::lock_guard lock(FLocks);
  for (int32_t i = 0; i < FPool.Count(); ++i) {
    TPoolEntry& entry = *FPool.Item<TPoolEntry>(i);
    if (entry.Connection->Core().get() == &Core) return GiveBack(entry);
  }
}

void TSqlDatabaseFactory::GiveBack(TPoolEntry& Entry) {
  if (Entry.Locks <= 0 || --Entry.Locks > 0) return;
  Entry.ThreadID = 0;
  Entry.Pings = 0;
  if (Entry.OleInit) {
    platform::CoUninitialize();
    Entry.OleInit = false;
  }
}

std::unique_ptr<TPoolEntry> TSqlDatabaseFactory::TakeEntry(int32_t Index) {
  std::unique_ptr<TPoolEntry> entry(FPool.Item<TPoolEntry>(Index));
  FPool.Delete(Index);
  return entry;
}

void TSqlDatabaseFactory::FlushConnections() {
  std::vector<std::unique_ptr<TPoolEntry>> swept;
  {
    std::lock_guard lock(FLocks);
    for (int32_t i = 0; i < FPool.Count();) {
      TPoolEntry& entry = *FPool.Item<TPoolEntry>(i);
      if (entry.Locks == 0 && ++entry.Pings > FPings) {
        swept.push_back(TakeEntry(i));
      } else {
        ++i;
      }
    }
  }
  // Disconnects outside FLocks, so borrowers do not wait for them. Freeing a
  // connection raises nothing (the data-access layer swallows close errors).
  swept.clear();
}

void TSqlDatabaseFactory::CloseConnections() {
  std::vector<std::unique_ptr<TPoolEntry>> closed;
  {
    std::lock_guard lock(FLocks);
    closed.reserve(static_cast<size_t>(FPool.Count()));
    while (FPool.Count() > 0) closed.push_back(TakeEntry(0));
  }
  // Freed outside FLocks: freeing a connection lent to another thread waits
  // for that thread's running statement, and borrowers need not wait too.
  // The queries still bound to these connections fail on their next use.
  closed.clear();
}

void TSqlDatabaseFactory::BuildPoolReport(TText& Report) {
  std::lock_guard lock(FLocks);
  Report.Add("==================");
  Report.AddCR();
  Report.Add("Connection count: ");
  Report.Add(FPool.Count());
  for (int32_t i = 0; i < FPool.Count(); ++i) {
    const TPoolEntry& entry = *FPool.Item<TPoolEntry>(i);
    Report.AddCR();
    Report.Add(entry.Connection->Connected() ? "Connected=YES" : "Connected=NO");
    Report.Add(",Thread=");
    Report.Add(static_cast<int64_t>(entry.ThreadID));
    Report.Add(",Locks=");
    Report.Add(entry.Locks);
    Report.Add(",Pings=");
    Report.Add(entry.Pings);
  }
}

}  // namespace velkor
