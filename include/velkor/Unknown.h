// Base of every host-facing interface: the COM binary layout.
//
// An interface is a pointer to an object whose first word points to a table
// of function pointers. Interface classes therefore declare only pure virtual
// functions: no data members and no virtual destructor (which would add
// slots). Objects free themselves when their count reaches zero.
#pragma once

#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define VELKOR_CALL __stdcall
#else
#define VELKOR_CALL
#endif

namespace velkor {

using HRESULT = int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

// Booleans that cross the interfaces are 32-bit: -1 true, 0 false.
constexpr int32_t kTrue = -1;
constexpr int32_t kFalse = 0;

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];

  friend bool operator==(const GUID&, const GUID&) = default;
};

constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class IUnknown {
 public:
  virtual HRESULT VELKOR_CALL QueryInterface(const GUID* iid, void** out) = 0;
  virtual uint32_t VELKOR_CALL AddRef() = 0;
  virtual uint32_t VELKOR_CALL Release() = 0;
};

}  // namespace velkor
