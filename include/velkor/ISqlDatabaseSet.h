// The module's one database set, handed out by the export, and the
// log-window interface it also implements.
//
// Off Windows a non-zero log window handle is the address of a host-owned
// VelkorLogWindow record; the module calls send(ctx, 0x0403, wparam, lparam)
// synchronously where Windows would send the window message.
#pragma once

#include "velkor/ISqlDatabaseFactory.h"

namespace velkor {

constexpr GUID IID_ISqlDatabaseSet = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
constexpr GUID IID_ISQLWindowLogger = {0x52076F1F, 0xA373, 0x4E3A, {0x90, 0x39, 0x90, 0x24, 0x61, 0xF3, 0x15, 0x3E}};

constexpr int32_t kDatabaseSetStamp = 0x049AC182;
constexpr uint32_t kLogWindowMessage = 0x0403;

struct VelkorLogWindow {
  void (*send)(void* ctx, uint32_t msg, uintptr_t wparam, intptr_t lparam);
  void* ctx;
};

class ISQLWindowLogger : public IUnknown {
 public:
  virtual HRESULT VELKOR_CALL SetLogWindow(uintptr_t wnd) = 0;
};

class ISqlDatabaseSet : public IUnknown {
 public:
  virtual int32_t VELKOR_CALL GetStamp() = 0;
  virtual HRESULT VELKOR_CALL ReservedOp2(int32_t, int32_t) = 0;
  virtual HRESULT VELKOR_CALL CreateVariant(IVariant** value) = 0;
  virtual HRESULT VELKOR_CALL ReservedOp4(int32_t, int32_t, int32_t, int32_t) = 0;
  virtual HRESULT VELKOR_CALL ReservedOp5(int32_t, int32_t, int32_t, int32_t) = 0;
  virtual HRESULT VELKOR_CALL ReservedOp6(int32_t, int32_t, int32_t) = 0;
  virtual HRESULT VELKOR_CALL ReservedOp7(int32_t, int32_t, int32_t, int32_t, int32_t) = 0;
  virtual HRESULT VELKOR_CALL ReservedOp8(int32_t, int32_t, int32_t, int32_t) = 0;
  virtual HRESULT VELKOR_CALL GetStatusText(int32_t kind, int32_t reserved, IVariant** text) = 0;
  virtual HRESULT VELKOR_CALL ReservedOp10(int32_t, int32_t) = 0;
  virtual HRESULT VELKOR_CALL ReservedOp11(int32_t) = 0;
  virtual HRESULT VELKOR_CALL GetCounters(int32_t* connections, int32_t* sessions, int32_t* queries) = 0;
  virtual HRESULT VELKOR_CALL CreateFactory(const char* params, ISqlDatabaseFactory** factory, IVariant** info) = 0;
  virtual HRESULT VELKOR_CALL CloseAll() = 0;
};

}  // namespace velkor

extern "C" {
// The module's one export.
int32_t VELKOR_CALL GetDatabaseSqlSet(velkor::ISqlDatabaseSet** set);
}
