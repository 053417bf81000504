// The spill of rows a stream reads ahead: what goes in comes back in order,
// nulls and empty cells included, from memory and from its file alike.
#include <gtest/gtest.h>

#include <string>

#include "dac/RowSpill.h"

namespace velkor::dac {
namespace {

// Row k: k as text, null for every seventh row, then a cell of k bytes.
void AddNumbered(RowBlock& block, size_t k) {
  const std::string number = std::to_string(k);
  if (k % 7 == 0) {
    block.AddNull();
  } else {
    block.AddCell(number.data(), number.size());
  }
  const std::string wide(k % 3000, static_cast<char>('a' + k % 26));
  block.AddCell(wide.data(), wide.size());
  block.EndRow();
}

void ExpectNumbered(const RowBlock& block, size_t row, size_t k) {
  if (k % 7 == 0) {
    EXPECT_TRUE(block.IsNull(row, 0)) << k;
  } else {
    EXPECT_EQ(block.Bytes(row, 0), std::to_string(k));
  }
  EXPECT_EQ(block.Bytes(row, 1), std::string(k % 3000, static_cast<char>('a' + k % 26)));
}

TEST(RowSpill, RowsComeBackInOrderFromMemoryAndFile) {
  RowSpill spill(2);
  RowBlock in(2), out(2);
  size_t added = 0, taken = 0;
  // Added in bursts, some taken between them: far more than the memory
  // buffer holds, so most rows pass through the file.
  for (size_t burst : {1u, 40u, 2500u, 3u, 900u}) {
    for (size_t k = 0; k < burst; ++k) {
      in.Clear();
      AddNumbered(in, added++);
      spill.Add(in, 0);
    }
    for (size_t k = 0; k < burst / 2; ++k) {
      out.Clear();
      ASSERT_TRUE(spill.Take(out));
      ExpectNumbered(out, 0, taken++);
    }
  }
  EXPECT_EQ(spill.Rows(), added - taken);
  for (out.Clear(); spill.Take(out); out.Clear()) ExpectNumbered(out, 0, taken++);
  EXPECT_EQ(taken, added);
  EXPECT_EQ(spill.Rows(), 0u);
  EXPECT_FALSE(spill.Take(out));
}

}  // namespace
}  // namespace velkor::dac
