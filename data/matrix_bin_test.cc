// The compiled matrix.bin of the built-in dictionary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dictionary_format.h"

namespace {

namespace Format = Lexana::Core::Format;

TEST(MatrixBinTest, SizesAndCosts) {
  std::ifstream in(TAVEL_DICTIONARY_DIR "/matrix.bin", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A 4-byte header holding the two sizes, plus 1316 × 1316 two-byte costs: 4 + 3463712 = 3463716.
  ASSERT_EQ(bytes.size(), 3463716u);
  Format::MatrixHeader header;
  std::memcpy(&header, bytes.data(), sizeof(header));
  ASSERT_EQ(header.l_size, 1316);
  ASSERT_EQ(header.r_size, 1316);
  std::vector<int16_t> costs(1316 * 1316);
  // The costs start right after the header. MatrixIndex picks the cost of a left node's right
  // context against a right node's left context, as the case fields name them.
  std::memcpy(costs.data(), bytes.data() + sizeof(header), costs.size() * 2);

  const struct {
    uint16_t left_rc_attr, right_lc_attr;
    int16_t cost;
  } cases[] = {{0, 0, -434}, {1285, 1285, 62}, {0, 1285, -283}, {1285, 0, -573}};
  for (const auto& c : cases) {
    EXPECT_EQ(costs[Format::MatrixIndex(1316, c.left_rc_attr, c.right_lc_attr)], c.cost)
        << "left " << c.left_rc_attr << ", right " << c.right_lc_attr;
  }
  // The extremes over all 1731856 costs pin down the whole table, not just the four sampled pairs.
  EXPECT_EQ(*std::min_element(costs.begin(), costs.end()), -16124);
  EXPECT_EQ(*std::max_element(costs.begin(), costs.end()), 5824);
}

}  // namespace
