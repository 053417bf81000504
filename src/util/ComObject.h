// Reference counting and interface lookup for objects handed to the host.
//
// ComObject<I...> implements the three IUnknown operations once for all the
// interfaces an object implements. The count starts at 0; whoever hands the
// object out takes the first reference. The object deletes itself when the
// count returns to 0 (the only place where the module deletes by hand).
#pragma once

#include <atomic>
#include <cstdint>
#include <tuple>
#include <utility>

#include "velkor/velkor.h"

namespace velkor {

template <class I>
struct InterfaceId;
template <> struct InterfaceId<IVariant> { static constexpr const GUID& value = IID_IVariant; };
template <> struct InterfaceId<ISQLField> { static constexpr const GUID& value = IID_ISQLField; };
template <> struct InterfaceId<ISqlQuery> { static constexpr const GUID& value = IID_ISqlQuery; };
template <> struct InterfaceId<ISqlRecord> { static constexpr const GUID& value = IID_ISqlRecord; };
template <> struct InterfaceId<ISqlRecordSource> { static constexpr const GUID& value = IID_ISqlRecordSource; };
template <> struct InterfaceId<ISqlDatabase3> { static constexpr const GUID& value = IID_ISqlDatabase3; };
template <> struct InterfaceId<ISqlDatabaseFactory> { static constexpr const GUID& value = IID_ISqlDatabaseFactory; };
template <> struct InterfaceId<ISqlDatabaseSet> { static constexpr const GUID& value = IID_ISqlDatabaseSet; };
template <> struct InterfaceId<ISQLWindowLogger> { static constexpr const GUID& value = IID_ISQLWindowLogger; };

template <class... Interfaces>
class ComObject : public Interfaces... {
 public:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT VELKOR_CALL QueryInterface(const GUID* iid, void** out) override {
    if (!out) return E_FAIL;
    *out = nullptr;
    if (!iid) return E_NOINTERFACE;
    void* found = FindInterface(*iid);
    if (!found) return E_NOINTERFACE;
    AddRef();
    *out = found;
    return S_OK;
  }
  uint32_t VELKOR_CALL AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t VELKOR_CALL Release() override {
    uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~ComObject() = default;

  // Answers the object's pointer for iid, or null. The base interface is
  // answered by the first interface; override to answer fewer or more.
  virtual void* FindInterface(const GUID& iid) {
    if (iid == IID_IUnknown) return static_cast<IUnknown*>(static_cast<First*>(this));
    void* found = nullptr;
    ((found = found ? found : (iid == InterfaceId<Interfaces>::value ? static_cast<Interfaces*>(this) : nullptr)), ...);
    return found;
  }

 private:
  using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
  std::atomic<uint32_t> refs_{0};
};

// An owning interface reference: AddRef on copy, Release on destruction.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes a new reference to p.
  explicit ComPtr(T* p) : p_(p) { if (p_) p_->AddRef(); }
  ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComPtr& operator=(ComPtr o) noexcept { std::swap(p_, o.p_); return *this; }
  ~ComPtr() { if (p_) p_->Release(); }

  // Adopts a reference the caller already owns (an out argument just filled).
  static ComPtr Adopt(T* p) { ComPtr r; r.p_ = p; return r; }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Address for an out argument; releases what was held.
  T** put() { reset(); return &p_; }
  void reset() { if (p_) std::exchange(p_, nullptr)->Release(); }
  // Hands the reference to the caller (to store into a host's out argument).
  T* detach() { return std::exchange(p_, nullptr); }

 private:
  T* p_ = nullptr;
};

}  // namespace velkor
