// IInternalFactory: how the factories of one module talk to each other (a
// factory that logs into a database hands its records to that database's
// factory). Never crosses the module boundary.
//
// Log database operations (RegisterLogConfig, WriteLogRecord,
// UpdateLogElapsed) run statements on the called factory's own pool and
// raise Error when a statement fails; any thread may call them.
#pragma once

#include <cstdint>

#include "util/ComObject.h"
#include "util/TText.h"

namespace velkor {

constexpr GUID IID_IInternalFactory = {0x2BDD897C, 0xBCA7, 0x458C, {0xBC, 0x5F, 0xAA, 0xF6, 0x24, 0xB3, 0xD5, 0x42}};

class IInternalFactory : public IUnknown {
 public:
  virtual bool SameIdent(const GUID& Ident) = 0;
  virtual int32_t RegisterLogConfig(const TText& Name) = 0;
  virtual int32_t WriteLogRecord(const TText& Text, int32_t CfgID, int32_t UserID, int32_t Flags,
                                 int32_t Elapsed) = 0;
  virtual void UpdateLogElapsed(int32_t ID, int32_t Elapsed) = 0;
  // Whether this factory's records reach the factory Ident, through its log
  // database or theirs: attaching this factory as Ident's log database
  // would send the log's own statements round without end.
  virtual bool LogsInto(const GUID& Ident) = 0;
};

template <> struct InterfaceId<IInternalFactory> { static constexpr const GUID& value = IID_IInternalFactory; };

}  // namespace velkor
