// What a factory needs of the database set that made it. The set (entry
// layer) implements it; factories hold a plain pointer, no reference.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "dac/ConnectionGroup.h"
#include "util/ComObject.h"
#include "util/TText.h"
#include "factory/IInternalFactory.h"

namespace velkor {

class TSqlDatabaseFactory;

class TFactoryRegistry {
 public:
  // Hand a factory to the sweep thread, or take it out (waits for a pass).
  virtual void AppendFactory(TSqlDatabaseFactory* Factory) = 0;
  virtual void RemoveFactory(TSqlDatabaseFactory* Factory) = 0;
  // A registered factory by the 38-character text of its identifier.
  virtual bool FindFactory(const TText& Ident, ComPtr<IInternalFactory>& Factory) = 0;
  // The connection group shared by the factories that name one database
  // (Database: provider, server and database as the dialect settles them),
  // so that a schema change through one reaches the connections of all. A
  // registry that keeps no groups answers a new one each time.
  virtual std::shared_ptr<dac::ConnectionGroup> ConnectionGroup(const std::string& Database) {
    (void)Database;
    return std::make_shared<dac::ConnectionGroup>();
  }

  // Held while a factory of the set attaches a log database, from the check
  // that no ring of log databases closes to the attachment itself, so that
  // two attachments that would close one together cannot both pass.
  std::mutex& LogAttachLock() { return FLogAttachLock; }

 protected:
  ~TFactoryRegistry() = default;

 private:
  std::mutex FLogAttachLock;
};

}  // namespace velkor
