// A factory stands for one configured database and pools its connections.
#pragma once

#include "velkor/ISqlDatabase.h"

namespace velkor {

constexpr GUID IID_ISqlDatabaseFactory = {0xF720691A, 0xFCE7, 0x428C, {0xA8, 0xB9, 0xE7, 0xAF, 0xDA, 0x36, 0xAA, 0xCE}};

class ISqlDatabaseFactory : public IUnknown {
 public:
  virtual HRESULT VELKOR_CALL CreateSession(ISqlDatabase** session, int32_t userId) = 0;
  virtual HRESULT VELKOR_CALL GetConnectionInfo(IVariant** text) = 0;
  virtual HRESULT VELKOR_CALL SetLogDatabase(const char* ident) = 0;
  virtual HRESULT VELKOR_CALL GetErrorText(IVariant** text) = 0;
  virtual HRESULT VELKOR_CALL Close() = 0;
};

}  // namespace velkor
