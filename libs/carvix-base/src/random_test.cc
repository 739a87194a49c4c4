/*
 * Checks the shape of UUIDs and the length of random strings. The values cannot be predicted, so
 * beyond that it only expects repeated draws to differ.
 */
#include "carvix/base/random.h"

#include <set>

#include <gtest/gtest.h>

namespace carvix {
namespace {

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

TEST(Uuid, IsVersion4InLowercaseHyphenatedForm) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string id = uuid_v4();
    ASSERT_EQ(id.size(), 36u);
    for (std::size_t k = 0; k < id.size(); ++k) {
      if (k == 8 || k == 13 || k == 18 || k == 23) {
        EXPECT_EQ(id[k], '-') << id;
      } else {
        EXPECT_TRUE(is_lower_hex(id[k])) << id;
      }
    }
    EXPECT_EQ(id[14], '4') << id;
    // The variant fixes the top two bits of this digit to 10, which leaves 8, 9, a or b.
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(RandomBytes, FillsTheRequestedLength) {
  EXPECT_EQ(random_bytes(0).size(), 0u);
  EXPECT_EQ(random_bytes(300).size(), 300u);
  EXPECT_NE(random_bytes(32), random_bytes(32));
  const std::string hex = random_hex(5);
  // Each byte gives two digits, so 5 bytes make 10.
  EXPECT_EQ(hex.size(), 10u);
  for (char c : hex) EXPECT_TRUE(is_lower_hex(c));
}

}  // namespace
}  // namespace carvix
