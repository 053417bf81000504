/*
 * Checks TItems, a growable list of untyped pointers that also stores nulls: how its capacity
 * steps up as Add appends and returns each new index, and how indexed reads and edits behave, with
 * out-of-range indexes ignored or read as null and Pack dropping the null entries.
 */
#include <gtest/gtest.h>

#include <vector>

#include "util/TItems.h"

namespace velkor {
namespace {

int cells[8];
void* const a = &cells[0];
void* const b = &cells[1];
void* const c = &cells[2];

std::vector<void*> Entries(const TItems& items) {
  std::vector<void*> r;
  for (int32_t i = 0; i < items.Count(); ++i) r.push_back(items.GetItem(i));
  return r;
}

// Traced from the expected list, capacity grows by 4 while it is at most 8, by 16 while it is at
// most 64, and by a quarter above that, so 76 becomes 95 and 95 becomes 118.
TEST(Items, CapacityGrowsByFourThenSixteenThenAQuarter) {
  TItems items;
  std::vector<int32_t> capacities;
  for (int32_t i = 0; i < 118; ++i) {
    EXPECT_EQ(items.Add(i % 3 ? a : nullptr), i);
    if (capacities.empty() || capacities.back() != items.Capacity()) capacities.push_back(items.Capacity());
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 95, 118}));

  TItems thirteen;
  for (int i = 0; i < 13; ++i) thirteen.Add(b);
  EXPECT_EQ(thirteen.Capacity(), 28);
  while (thirteen.Count() > 0) thirteen.Delete(0);
  EXPECT_EQ(thirteen.Capacity(), 28);  // never shrinks
}

TEST(Items, EditingAndOutOfRangeIndexes) {
  TItems items;
  EXPECT_EQ(items.FirstItem(), nullptr);
  EXPECT_EQ(items.LastItem(), nullptr);
  for (void* p : std::vector<void*>{a, nullptr, b, nullptr, c}) items.Add(p);

  items.Delete(items.Count());
  items.Delete(-1);
  items.SetItem(5, a);
  items.Remove(&cells[7]);
  EXPECT_EQ(Entries(items), (std::vector<void*>{a, nullptr, b, nullptr, c}));
  EXPECT_EQ(items.GetItem(-1), nullptr);
  EXPECT_EQ(items.GetItem(5), nullptr);

  items.Pack();
  EXPECT_EQ(Entries(items), (std::vector<void*>{a, b, c}));
  items.Add(a);
  items.Remove(a);  // the first one only
  EXPECT_EQ(Entries(items), (std::vector<void*>{b, c, a}));

  EXPECT_EQ(items.FirstItem(), b);
  items.Delete(0);
  EXPECT_EQ(items.LastItem(), a);
  items.Delete(items.Count() - 1);
  items.Add(b);
  // The list is now c, b, so nulling slot 0 leaves b at index 1, where Item<int> returns it as a
  // typed pointer.
  items.SetItem(0, nullptr);
  EXPECT_EQ(items.Item<int>(1), &cells[1]);
  items.Pack();
  EXPECT_EQ(Entries(items), (std::vector<void*>{b}));
}

}  // namespace
}  // namespace velkor
