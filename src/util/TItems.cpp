/*
 * Keeps the references in one array that Add regrows by copying, and keeps their order through
 * Delete, Remove and Pack; out-of-range indexes are ignored on writes and read as null.
 */
#include "util/TItems.h"

#include <algorithm>

namespace velkor {

namespace {

// 4 while the capacity is at most 8, 16 up to 64, a quarter above that.
int32_t GrowthOf(int32_t capacity) {
  if (capacity <= 8) return 4;
  if (capacity <= 64) return 16;
  return capacity / 4;
}

}  // namespace

int32_t TItems::Add(void* Item) {
  if (count_ == capacity_) {
    // From an empty list the capacity goes 4, 8, 12, 28, 44, 60, 76, then 95.
    const int32_t capacity = capacity_ + GrowthOf(capacity_);
    auto items = std::make_unique<void*[]>(static_cast<size_t>(capacity));
    std::copy_n(items_.get(), count_, items.get());
    items_ = std::move(items);
    capacity_ = capacity;
  }
  items_[static_cast<size_t>(count_)] = Item;
  return count_++;
}

void TItems::Delete(int32_t Index) {
  if (Index < 0 || Index >= count_) return;
  // Later entries shift down one place, so every index above Index drops by one.
  std::copy(items_.get() + Index + 1, items_.get() + count_, items_.get() + Index);
  --count_;
}

void TItems::Remove(void* Item) {
  const auto end = items_.get() + count_;
  const auto it = std::find(items_.get(), end, Item);
  // Only the first occurrence is removed.
  if (it != end) Delete(static_cast<int32_t>(it - items_.get()));
}

void TItems::Pack() {
  const auto end = items_.get() + count_;
  // std::remove keeps the order of the non-null entries; the capacity is unchanged.
  count_ = static_cast<int32_t>(std::remove(items_.get(), end, nullptr) - items_.get());
}

void TItems::SetItem(int32_t Index, void* Value) {
  if (Index >= 0 && Index < count_) items_[static_cast<size_t>(Index)] = Value;
}

void* TItems::FirstItem() const { return GetItem(0); }
void* TItems::LastItem() const { return GetItem(count_ - 1); }

}  // namespace velkor
