// TSqlDatabaseSet: the module's database set. Turns parameter texts into
// registered factories, finds them again by identifier, reports the
// live-object counters, takes the host's log window and owns the sweep
// thread.
//
// Thread safety: every operation may be called from any thread. FFactories
// is guarded by FFactoriesLock; no set-wide lock is held while a factory is
// built, prepared or test-connected.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "entry/TPingThread.h"
#include "entry/ProviderTable.h"
#include "factory/TFactoryRegistry.h"
#include "util/ComObject.h"

namespace velkor {

class TSqlDatabaseSet final : public ComObject<ISqlDatabaseSet, ISQLWindowLogger>, public TFactoryRegistry {
 public:
  // Providers: the table CreateFactory chooses makers from (tests pass their own).
  explicit TSqlDatabaseSet(std::span<const TProviderRow> Providers = ProviderTable);

  // ISqlDatabaseSet.
  int32_t VELKOR_CALL GetStamp() override;
  HRESULT VELKOR_CALL ReservedOp2(int32_t, int32_t) override;
  HRESULT VELKOR_CALL CreateVariant(IVariant** Value) override;
  HRESULT VELKOR_CALL ReservedOp4(int32_t, int32_t, int32_t, int32_t) override;
  HRESULT VELKOR_CALL ReservedOp5(int32_t, int32_t, int32_t, int32_t) override;
  HRESULT VELKOR_CALL ReservedOp6(int32_t, int32_t, int32_t) override;
  HRESULT VELKOR_CALL ReservedOp7(int32_t, int32_t, int32_t, int32_t, int32_t) override;
  HRESULT VELKOR_CALL ReservedOp8(int32_t, int32_t, int32_t, int32_t) override;
  HRESULT VELKOR_CALL GetStatusText(int32_t Kind, int32_t, IVariant** Text) override;
  HRESULT VELKOR_CALL ReservedOp10(int32_t, int32_t) override;
  HRESULT VELKOR_CALL ReservedOp11(int32_t) override;
  HRESULT VELKOR_CALL GetCounters(int32_t* Connections, int32_t* Sessions, int32_t* Queries) override;
  HRESULT VELKOR_CALL CreateFactory(const char* Params, ISqlDatabaseFactory** Factory, IVariant** Info) override;
  HRESULT VELKOR_CALL CloseAll() override;

  // ISQLWindowLogger.
  HRESULT VELKOR_CALL SetLogWindow(uintptr_t Wnd) override;

  // TFactoryRegistry.
  void AppendFactory(TSqlDatabaseFactory* Factory) override;
  void RemoveFactory(TSqlDatabaseFactory* Factory) override;
  bool FindFactory(const TText& Ident, ComPtr<IInternalFactory>& Factory) override;
  // Made on the first request for a database; it goes with the last
  // factory (connection) that holds it.
  std::shared_ptr<dac::ConnectionGroup> ConnectionGroup(const std::string& Database) override;

  // Stops the sweep thread and waits for it to end; factories made later are
  // not swept. Called before the module's code goes away, whoever still holds
  // the set.
  void StopSweeping();

  // Number of registered factories.
  int32_t FactoryCount() const;

 private:
  ~TSqlDatabaseSet() override;

  // Steps after construction: prepare, test-connect, register. Raises Error;
  // the caller then destroys the factory.
  ComPtr<IVariant> Register(const ComPtr<TSqlDatabaseFactory>& Factory);

  const std::span<const TProviderRow> FProviders;
  std::mutex FPingLock;                // taken before the sweep thread's FLock
  std::unique_ptr<TPingThread> FPing;  // guarded by FPingLock; null once stopped
  mutable std::mutex FFactoriesLock;
  std::vector<ComPtr<ISqlDatabaseFactory>> FFactories;  // guarded by FFactoriesLock; only ever added to
  std::mutex FGroupsLock;
  std::map<std::string, std::weak_ptr<dac::ConnectionGroup>> FConnectionGroups;  // guarded by FGroupsLock
};

}  // namespace velkor
