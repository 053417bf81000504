/*
 * Implements the set's host interface and the registry that factories call back into.
 * CreateFactory resolves a provider from the parameter text and has its maker build a factory.
 * Register then prepares the factory, opens and frees a first connection, and appends it to
 * FFactories. The sweep thread is reached only through FPingLock, so StopSweeping can null FPing
 * while factories still register or leave. Connection groups are shared per database name through
 * weak pointers and are pruned on each request.
 */
#include "entry/TSqlDatabaseSet.h"

#include <string_view>
#include <utility>

#include "factory/ModuleState.h"
#include "factory/TSqlDatabaseFactory.h"
#include "util/Boundary.h"
#include "util/TTextList.h"
#include "values/TVariant.h"

namespace velkor {

// The sweep thread starts here, so it is already running before any factory registers.
TSqlDatabaseSet::TSqlDatabaseSet(std::span<const TProviderRow> Providers)
    : FProviders(Providers), FPing(std::make_unique<TPingThread>()) {}

TSqlDatabaseSet::~TSqlDatabaseSet() {
  // Stopping first means no sweep pass runs on a factory while FFactories lets it go.
  StopSweeping();
  // Factories the host no longer holds go now and close their connections.
  FFactories.clear();
}

int32_t VELKOR_CALL TSqlDatabaseSet::GetStamp() { return kDatabaseSetStamp; }
HRESULT VELKOR_CALL TSqlDatabaseSet::ReservedOp2(int32_t, int32_t) { return E_FAIL; }

HRESULT VELKOR_CALL TSqlDatabaseSet::CreateVariant(IVariant** Value) {
  // A null output is refused before Guard. detach hands the new variant's reference to the caller.
  if (!Value) return E_FAIL;
  return Guard([&] {
    *Value = ComPtr<IVariant>(new TVariant).detach();
    return S_OK;
  }, E_FAIL);
}

HRESULT VELKOR_CALL TSqlDatabaseSet::ReservedOp4(int32_t, int32_t, int32_t, int32_t) { return E_NOTIMPL; }
HRESULT VELKOR_CALL TSqlDatabaseSet::ReservedOp5(int32_t, int32_t, int32_t, int32_t) { return E_FAIL; }
HRESULT VELKOR_CALL TSqlDatabaseSet::ReservedOp6(int32_t, int32_t, int32_t) { return E_FAIL; }
HRESULT VELKOR_CALL TSqlDatabaseSet::ReservedOp7(int32_t, int32_t, int32_t, int32_t, int32_t) { return E_FAIL; }
HRESULT VELKOR_CALL TSqlDatabaseSet::ReservedOp8(int32_t, int32_t, int32_t, int32_t) { return E_FAIL; }

HRESULT VELKOR_CALL TSqlDatabaseSet::GetStatusText(int32_t Kind, int32_t, IVariant** Text) {
  // Only Kind 0 is answered. A result reads, for example, "SqlDb: 2, Conns: 3, Query: 5".
  if (Kind != 0 || !Text) return E_FAIL;
  return Guard([&] {
    // The labels take 25 characters and each int32 at most 11, so 58 in all.
    TLocalText<64> status;
    status.Add(std::string_view("SqlDb: "));
    status.Add(LiveSessions.load(std::memory_order_relaxed));
    status.Add(std::string_view(", Conns: "));
    status.Add(LiveConnections.load(std::memory_order_relaxed));
    status.Add(std::string_view(", Query: "));
    status.Add(LiveQueries.load(std::memory_order_relaxed));
    return StoreTextValue(Text, status.View());
  }, E_FAIL);
}

HRESULT VELKOR_CALL TSqlDatabaseSet::ReservedOp10(int32_t, int32_t) { return E_NOTIMPL; }
HRESULT VELKOR_CALL TSqlDatabaseSet::ReservedOp11(int32_t) { return E_FAIL; }

// Each pointer is optional. The counters are read one by one with relaxed order, so together they
// need not form a single snapshot.
HRESULT VELKOR_CALL TSqlDatabaseSet::GetCounters(int32_t* Connections, int32_t* Sessions, int32_t* Queries) {
  if (Connections) *Connections = LiveConnections.load(std::memory_order_relaxed);
  if (Sessions) *Sessions = LiveSessions.load(std::memory_order_relaxed);
  if (Queries) *Queries = LiveQueries.load(std::memory_order_relaxed);
  return S_OK;
}

HRESULT VELKOR_CALL TSqlDatabaseSet::CreateFactory(const char* Params, ISqlDatabaseFactory** Factory,
                                                    IVariant** Info) {
  // The outputs are cleared before the argument check, so an early E_FAIL leaves both null.
  if (Factory) *Factory = nullptr;
  if (Info) *Info = nullptr;
  if (!Params || !Factory || !Info) return E_FAIL;
  TText reason;
  const HRESULT status = Guard(
      [&] {
        TText text;
        text.Assign(Params);
        ITextList params = TTextList::CreateInterfaced();
        params->SetText(text);
        // text is reused here. After ResolveProviderName it holds the provider name, and params
        // has already been filled from the parameter text.
        ResolveProviderName(*params, text);
        const TProviderRow* provider = FindProvider(FProviders, text.View());
        // An unknown name or a row without a maker ends by return, not by exception, so no reason
        // text is stored.
        if (!provider || !provider->Maker) return E_FAIL;
        ComPtr<TSqlDatabaseFactory> made = provider->Maker(this, params, provider->Classes);
        // Register can raise. In that case made is released as the lambda unwinds, and Info is
        // left to the reason text.
        ComPtr<IVariant> ident = Register(made);
        *Factory = ComPtr<ISqlDatabaseFactory>(made.get()).detach();
        *Info = ident.detach();
        return S_OK;
      },
      E_FAIL, &reason);
  // The half-made factory is gone by now (its destructor left the sweep list).
  if (reason.Length() > 0) Guard([&] { return StoreTextValue(Info, reason.View()); }, E_FAIL);
  return status;
}

ComPtr<IVariant> TSqlDatabaseSet::Register(const ComPtr<TSqlDatabaseFactory>& Factory) {
  // Preparing and the first connection both come before the append, so a factory that fails either
  // step never enters FFactories.
  Factory->PrepareDatabase();
  // Opens the first connection; it stays in the pool, free, for the first borrower.
  Factory->ReleaseConnection(Factory->GetPoolConnection());
  TLocalText<40> ident;
  ident.Assign(Factory->Ident());
  ComPtr<IVariant> info;
  StoreTextValue(info.put(), ident.View());
  // The lock covers only the append, after the slow steps, as the header requires.
  std::lock_guard lock(FFactoriesLock);
  FFactories.emplace_back(Factory.get());
  return info;
}

HRESULT VELKOR_CALL TSqlDatabaseSet::CloseAll() {
  // A failing Close sets E_FAIL, but the walk goes on to the remaining factories.
  HRESULT status = S_OK;
  // Entries are never removed, so walking by position under a per-read lock
  // sees every factory made before the walk reaches the end.
  for (size_t i = 0;; ++i) {
    // The reference is taken under the lock and Close runs outside it, so a slow Close does not
    // block registration or lookups.
    ComPtr<ISqlDatabaseFactory> factory;
    {
      std::lock_guard lock(FFactoriesLock);
      if (i >= FFactories.size()) break;
      factory = FFactories[i];
    }
    if (Guard([&] { return factory->Close(); }, E_FAIL) != S_OK) status = E_FAIL;
  }
  return status;
}

HRESULT VELKOR_CALL TSqlDatabaseSet::SetLogWindow(uintptr_t Wnd) {
  // The store is relaxed because only the address itself is published.
  LogWindow.store(Wnd, std::memory_order_relaxed);
  return S_OK;
}

void TSqlDatabaseSet::AppendFactory(TSqlDatabaseFactory* Factory) {
  // The call runs under FPingLock so that StopSweeping cannot destroy FPing during it. Once
  // sweeping has stopped, the call does nothing.
  std::lock_guard lock(FPingLock);
  if (FPing) FPing->Append(Factory);
}

void TSqlDatabaseSet::RemoveFactory(TSqlDatabaseFactory* Factory) {
  std::lock_guard lock(FPingLock);
  if (FPing) FPing->Remove(Factory);
}

bool TSqlDatabaseSet::FindFactory(const TText& Ident, ComPtr<IInternalFactory>& Factory) {
  Factory.reset();
  GUID ident{};
  // Text that does not parse as a GUID returns false before any lock is taken.
  if (!Ident.GetGUID(ident) || ident == GUID{}) return false;
  std::lock_guard lock(FFactoriesLock);
  for (const ComPtr<ISqlDatabaseFactory>& entry : FFactories) {
    ComPtr<IInternalFactory> internal;
    // Each entry is asked for the internal interface, and one that lacks it is skipped.
    if (entry->QueryInterface(&IID_IInternalFactory, reinterpret_cast<void**>(internal.put())) == S_OK &&
        internal->SameIdent(ident)) {
      Factory = std::move(internal);
      return true;
    }
  }
  return false;
}

std::shared_ptr<dac::ConnectionGroup> TSqlDatabaseSet::ConnectionGroup(const std::string& Database) {
  std::lock_guard lock(FGroupsLock);
  // Expired entries are pruned on every call, so the map keeps only live groups plus the one
  // requested.
  std::erase_if(FConnectionGroups, [](const auto& entry) { return entry.second.expired(); });
  std::weak_ptr<dac::ConnectionGroup>& slot = FConnectionGroups[Database];
  // For example, two factories on "db1" get the same group while either one holds it. Once both
  // have let it go, the next request makes a new one.
  std::shared_ptr<dac::ConnectionGroup> group = slot.lock();
  if (!group) {
    group = std::make_shared<dac::ConnectionGroup>();
    slot = group;
  }
  return group;
}

void TSqlDatabaseSet::StopSweeping() {
  // FPing is moved out so that the join in ping's destructor happens after FPingLock is released,
  // and AppendFactory and RemoveFactory are not blocked meanwhile.
  std::unique_ptr<TPingThread> ping;
  {
    std::lock_guard lock(FPingLock);
    // A second call returns at once.
    if (!FPing) return;
    // Waits for a running pass, so no factory is swept once FPing is null.
    FPing->StopPing();
    ping = std::move(FPing);
  }
  // ping's destructor joins the thread, which ends without waiting out its period.
}

int32_t TSqlDatabaseSet::FactoryCount() const {
  // The lock is mutable so that this const method can take it.
  std::lock_guard lock(FFactoriesLock);
  return static_cast<int32_t>(FFactories.size());
}

}  // namespace velkor
