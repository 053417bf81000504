// The module's one export and the module's own reference to its set.

#include "entry/TSqlDatabaseSet.h"

namespace velkor {

namespace {

// Takes the set's first reference when the module is loaded and releases it
// when the module is unloaded (process exit or dlclose). The sweep thread is
// stopped and joined first, even if the host still holds the set, so that no
// thread runs the module's code once it is gone.
class TModuleSet {
 public:
  TModuleSet() {
    try {
      FSet = ComPtr<TSqlDatabaseSet>(new TSqlDatabaseSet);
    } catch (...) {
      // No set: the export answers S_FALSE.
    }
  }
  ~TModuleSet() {
    if (FSet) FSet->StopSweeping();
  }
  TModuleSet(const TModuleSet&) = delete;
  TModuleSet& operator=(const TModuleSet&) = delete;

  ISqlDatabaseSet* Get() const { return FSet.get(); }

 private:
  ComPtr<TSqlDatabaseSet> FSet;
};

const TModuleSet ModuleSet;

}  // namespace

}  // namespace velkor

extern "C" __attribute__((visibility("default"))) int32_t VELKOR_CALL
GetDatabaseSqlSet(velkor::ISqlDatabaseSet** set) {
  if (!set) return velkor::S_FALSE;
  *set = nullptr;
  velkor::ISqlDatabaseSet* module = velkor::ModuleSet.Get();
  if (!module) return velkor::S_FALSE;
  module->AddRef();
  *set = module;
  return velkor::S_OK;
}
