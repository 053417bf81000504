// TItems: an ordered, growable, non-owning list of untyped references.
// Null entries are allowed and removed by Pack. Capacity grows by 4 while it
// is at most 8, by 16 while it is 9 to 64 and by a quarter above that.
// No lock: owners serialise access.
#pragma once

#include <cstdint>
#include <memory>

namespace velkor {

class TItems {
 public:
  TItems() = default;
  TItems(const TItems&) = delete;
  TItems& operator=(const TItems&) = delete;

  int32_t Add(void* Item);
  void Delete(int32_t Index);
  void Remove(void* Item);
  void Pack();
  // Inline: the pool scans its entries with it under its lock.
  void* GetItem(int32_t Index) const {
    return Index >= 0 && Index < count_ ? items_[static_cast<size_t>(Index)] : nullptr;
  }
  void SetItem(int32_t Index, void* Value);
  void* FirstItem() const;
  void* LastItem() const;
  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }

  template <class T>
  T* Item(int32_t Index) const { return static_cast<T*>(GetItem(Index)); }

 private:
  std::unique_ptr<void*[]> items_;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
};

}  // namespace velkor
