// What a factory needs of the database set that made it. The set (entry
// layer) implements it; factories hold a plain pointer, no reference.
#pragma once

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

 protected:
  ~TFactoryRegistry() = default;
};

}  // namespace velkor
