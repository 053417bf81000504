// The connection pool of TSqlDatabaseFactory: connections lent per thread,
// given back by count, swept when idle and closed on demand. Every entry
// field, FPool and FRetired are read and written only under FLocks;
// connections leave them under FLocks and are freed, closed or rolled back
// outside it, so that no borrower waits for a round trip of another.
#include <vector>

#include "dac/ConnectionCore.h"
#include "factory/TSqlDatabaseFactory.h"
#include "platform/Platform.h"
#include "util/Error.h"

namespace velkor {

namespace {

bool ComInitSucceeded(int32_t Status) { return Status == S_OK || Status == S_FALSE; }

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
  // The server may have ended the session while the connection was free
  // (a killed backend, a restart): looked at before its next statement,
  // without a system call here, and opened again in place when broken.
  Entry.Connection->CheckBeforeNextStatement();
  Entry.ThreadID = ThreadID;
  Entry.Locks = 1;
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
    FPool.Add(entry.get());
  } catch (...) {
    if (oleInit) platform::CoUninitialize();
    throw;
  }
  return entry.release()->Connection.get();
}

void TSqlDatabaseFactory::ReleaseConnection(dac::Connection* Connection) {
  GiveBack([Connection](const TPoolEntry& entry) { return entry.Connection.get() == Connection; });
}

void TSqlDatabaseFactory::ReleaseConnection(const dac::ConnectionCore& Core) {
  GiveBack([&Core](const TPoolEntry& entry) { return entry.Connection->Core().get() == &Core; });
}

template <class Matcher>
TPoolEntry* TSqlDatabaseFactory::FindLent(const Matcher& Match) {
  for (int32_t i = 0; i < FPool.Count(); ++i) {
    TPoolEntry* entry = FPool.Item<TPoolEntry>(i);
    if (Match(*entry)) return entry->Locks > 0 ? entry : nullptr;
  }
  for (const auto& entry : FRetired) {
    if (Match(*entry)) return entry.get();
  }
  return nullptr;
}

template <class Matcher>
void TSqlDatabaseFactory::GiveBack(const Matcher& Match) {
  std::unique_ptr<TPoolEntry> gone;  // freed after FLocks is left
  dac::Connection* rollBack = nullptr;
  {
    std::lock_guard lock(FLocks);
    TPoolEntry* entry = FindLent(Match);
    if (!entry) return;
    // The last borrowing leaves no transaction behind for the next borrower;
    // the entry stays lent to this thread while it is rolled back, so that
    // neither another borrower nor Close frees it meanwhile.
    if (entry->Locks > 1 || !entry->Connection->InTransaction()) {
      gone = EndBorrowing(*entry);
      return;
    }
    rollBack = entry->Connection.get();
  }
  try {
    rollBack->Rollback();
  } catch (const Error&) {
    // A connection that cannot roll back is lost: opened again before it runs anything.
  }
  std::lock_guard lock(FLocks);
  if (TPoolEntry* entry = FindLent(Match)) gone = EndBorrowing(*entry);
}

std::unique_ptr<TPoolEntry> TSqlDatabaseFactory::EndBorrowing(TPoolEntry& Entry) {
  if (--Entry.Locks > 0) return nullptr;
  Entry.ThreadID = 0;
  Entry.Pings = 0;
  if (Entry.OleInit) {
    platform::CoUninitialize();
    Entry.OleInit = false;
  }
  // A retired entry goes with its last borrowing; its connection is closed.
  for (auto it = FRetired.begin(); it != FRetired.end(); ++it) {
    if (it->get() == &Entry) {
      std::unique_ptr<TPoolEntry> gone = std::move(*it);
      FRetired.erase(it);
      return gone;
    }
  }
  return nullptr;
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
  std::vector<std::shared_ptr<dac::ConnectionCore>> lent;
  {
    std::lock_guard lock(FLocks);
    closed.reserve(static_cast<size_t>(FPool.Count()));
    while (FPool.Count() > 0) {
      std::unique_ptr<TPoolEntry> entry = TakeEntry(0);
      if (entry->Locks == 0) {
        closed.push_back(std::move(entry));
      } else {
        // Its borrower may be about to bind it: the connection object stays
        // until the last borrowing ends (only that thread can end it).
        lent.push_back(entry->Connection->Core());
        FRetired.push_back(std::move(entry));
      }
    }
  }
  // Outside FLocks, by core (the borrower may give its entry back and free
  // it meanwhile): closing cuts a statement in flight off and waits for its
  // thread to leave the connection, which borrowers need not wait for. Its
  // queries fail with "connection is closed" from now on.
  for (const auto& core : lent) core->Close();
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
