// The suffix and common-prefix arrays against sorting the suffixes one by
// one, on texts drawn at random and on the repetitive texts of repeated
// code (one block repeated, with and without unique separators), where a
// sort by doubling prefixes takes its most rounds.

#include "compiler/optimize/suffix_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

void s_expect_like_plain_sort(const std::vector<int>& text, int alphabet) {
  std::vector<int> want(text.size());
  for (size_t i = 0; i < want.size(); ++i) want[i] = static_cast<int>(i);
  std::sort(want.begin(), want.end(), [&](int a, int b) {
    return std::lexicographical_compare(text.begin() + a, text.end(), text.begin() + b, text.end());
  });
  std::vector<int> sa, lcp;
  suffix_array(text, alphabet, sa, lcp);
  ASSERT_EQ(sa, want);
  ASSERT_EQ(lcp.size(), text.size());
  for (size_t r = 0; r < sa.size(); ++r) {
    size_t h = 0;
    if (r > 0)
      while (sa[r - 1] + h < text.size() && sa[r] + h < text.size() && text[sa[r - 1] + h] == text[sa[r] + h]) ++h;
    ASSERT_EQ(lcp[r], static_cast<int>(h)) << "rank " << r;
  }
}

TEST(SuffixArray, RandomTextsOfEverySmallLengthAndAlphabet) {
  std::mt19937 random(20261217);
  for (int round = 0; round < 4; ++round)
    for (int n = 0; n <= 64; ++n)
      for (int alphabet : {1, 2, 3, 5, 40}) {
        std::vector<int> text(static_cast<size_t>(n));
        for (int& c : text) c = static_cast<int>(random() % static_cast<unsigned>(alphabet));
        SCOPED_TRACE(testing::Message() << "length " << n << " alphabet " << alphabet);
        s_expect_like_plain_sort(text, alphabet);
      }
}

TEST(SuffixArray, RepeatedBlocksOfCode) {
  std::mt19937 random(62);
  for (int block : {1, 2, 3, 7, 38}) {
    // About 2,000 symbols at most: the plain sort compares repeats in
    // time linear in their length.
    for (int repeats : {2, 3, 50, 2000 / block}) {
      for (bool separators : {false, true}) {
        // A block of keys repeated, each copy maybe followed by a unique
        // separator numbered past the keys, sometimes one key changed.
        std::vector<int> keys(static_cast<size_t>(block));
        for (int& k : keys) k = static_cast<int>(random() % 6u);
        std::vector<int> text;
        int separator = 6;
        for (int r = 0; r < repeats; ++r) {
          for (int k : keys) text.push_back(k);
          if (random() % 17u == 0) text.back() = static_cast<int>(random() % 6u);
          if (separators) text.push_back(separator++);
        }
        SCOPED_TRACE(testing::Message() << "block " << block << " x" << repeats << (separators ? " separated" : ""));
        s_expect_like_plain_sort(text, separator);
      }
    }
  }
}

}  // namespace
