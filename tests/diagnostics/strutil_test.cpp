#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "diagnostics/strutil.h"

namespace {

// Appends across the 512-byte steps; the sanitizer build catches a capacity
// computed too small, the comparison a lost or doubled piece.
TEST(Strcatdyn, GrowsAcrossBlockBoundaries) {
  for (std::size_t start : {0u, 1u, 510u, 511u, 512u, 1022u, 1023u, 1024u}) {
    char* s = strcatdyn(nullptr, std::string(start, 'a').c_str());
    std::string expect(start, 'a');
    for (const char* piece : {"b", "", "cc", "ddddddddddddddddddddddddddddddddddddddddddddddd"}) {
      s = strcatdyn(s, piece);
      expect += piece;
      ASSERT_EQ(std::string(s), expect) << start;
    }
    std::string big(1500, 'e');
    s = strcatdyn(s, big.c_str());
    expect += big;
    EXPECT_EQ(std::string(s), expect);
    std::free(s);
  }
}

TEST(Strcatdyn, NullStartsAnEmptyString) {
  char* s = strcatdyn(nullptr, "");
  EXPECT_STREQ(s, "");
  std::free(s);
}

}  // namespace
