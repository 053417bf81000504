// An owned reference to one of the module's interfaces: released when the
// holder goes. Out arguments of the interfaces are filled through Put().
#pragma once

#include <utility>

#include "velkor/velkor.h"

namespace velkor::shell {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes over a reference the caller already holds.
  explicit ComPtr(T* p) : p_(p) {}
  ComPtr(const ComPtr& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

  void Reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  // The address an operation stores a new reference into; drops the old one.
  T** Put() {
    Reset();
    return &p_;
  }
  // Another interface of the same object; empty when it has none.
  template <class U>
  ComPtr<U> As(const GUID& iid) const {
    void* out = nullptr;
    if (!p_ || p_->QueryInterface(&iid, &out) != S_OK) return {};
    return ComPtr<U>(static_cast<U*>(out));
  }

 private:
  T* p_ = nullptr;
};

}  // namespace velkor::shell
