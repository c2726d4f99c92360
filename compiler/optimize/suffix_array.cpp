// Suffix sorting by induced sorting: the suffixes that start a run of
// smaller-than-next symbols (the LMS suffixes) are sorted first, by a
// recursive call on the names of their substrings where those are not all
// different, and the order of every other suffix is induced from theirs in
// two passes over the buckets of first symbols.

#include "compiler/optimize/suffix_array.h"

#include <algorithm>
#include <cstddef>

namespace {

// The suffix array of s, symbols in [0, upper].
std::vector<int> s_induced_sort(const std::vector<int>& s, int upper) {
  const int n = static_cast<int>(s.size());
  if (n == 0) return {};
  if (n < 8) {
    std::vector<int> sa(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) sa[static_cast<size_t>(i)] = i;
    std::sort(sa.begin(), sa.end(), [&](int a, int b) {
      return std::lexicographical_compare(s.begin() + a, s.end(), s.begin() + b, s.end());
    });
    return sa;
  }
  const auto at = [](int i) { return static_cast<size_t>(i); };
  std::vector<int> sa(at(n));
  // S type: the suffix is smaller than the next one. The last suffix is
  // larger than the empty suffix after it: L type.
  std::vector<bool> is_s(at(n), false);
  for (int i = n - 2; i >= 0; --i) is_s[at(i)] = s[at(i)] == s[at(i + 1)] ? is_s[at(i + 1)] : s[at(i)] < s[at(i + 1)];
  // Per symbol c: l_start[c] the start of its bucket, s_start[c] the start
  // of the bucket's S part (its L suffixes come first).
  std::vector<int> l_start(at(upper) + 2, 0), s_start(at(upper) + 1, 0);
  for (int i = 0; i < n; ++i) {
    if (is_s[at(i)])
      ++l_start[at(s[at(i)]) + 1];
    else
      ++s_start[at(s[at(i)])];
  }
  for (int c = 0; c <= upper; ++c) {
    s_start[at(c)] += l_start[at(c)];
    l_start[at(c) + 1] += s_start[at(c)];
  }
  std::vector<int> next(at(upper) + 2);
  auto induce = [&](const std::vector<int>& lms) {
    std::fill(sa.begin(), sa.end(), -1);
    std::copy(s_start.begin(), s_start.end(), next.begin());
    for (int d : lms) sa[at(next[at(s[at(d)])]++)] = d;
    // L suffixes from the left, the last suffix first in its bucket.
    std::copy(l_start.begin(), l_start.end(), next.begin());
    sa[at(next[at(s[at(n - 1)])]++)] = n - 1;
    for (int i = 0; i < n; ++i) {
      const int v = sa[at(i)];
      if (v >= 1 && !is_s[at(v - 1)]) sa[at(next[at(s[at(v - 1)])]++)] = v - 1;
    }
    // S suffixes from the right, each bucket filled from its end.
    std::copy(l_start.begin(), l_start.end(), next.begin());
    for (int i = n - 1; i >= 0; --i) {
      const int v = sa[at(i)];
      if (v >= 1 && is_s[at(v - 1)]) sa[at(--next[at(s[at(v - 1)]) + 1])] = v - 1;
    }
  };

  std::vector<int> lms_index(at(n) + 1, -1);
  std::vector<int> lms;
  for (int i = 1; i < n; ++i)
    if (!is_s[at(i - 1)] && is_s[at(i)]) {
      lms_index[at(i)] = static_cast<int>(lms.size());
      lms.push_back(i);
    }
  const int m = static_cast<int>(lms.size());
  induce(lms);
  if (m == 0) return sa;

  // Name the LMS substrings in their induced order, equal ones alike, and
  // sort the LMS suffixes by the names.
  std::vector<int> sorted_lms;
  sorted_lms.reserve(at(m));
  for (int v : sa)
    if (lms_index[at(v)] != -1) sorted_lms.push_back(v);
  std::vector<int> names(at(m));
  int top = 0;
  names[at(lms_index[at(sorted_lms[0])])] = 0;
  for (int i = 1; i < m; ++i) {
    int l = sorted_lms[at(i - 1)], r = sorted_lms[at(i)];
    const int end_l = lms_index[at(l)] + 1 < m ? lms[at(lms_index[at(l)] + 1)] : n;
    const int end_r = lms_index[at(r)] + 1 < m ? lms[at(lms_index[at(r)] + 1)] : n;
    bool same = end_l - l == end_r - r;
    if (same) {
      while (l < end_l && s[at(l)] == s[at(r)]) {
        ++l;
        ++r;
      }
      if (l == n || s[at(l)] != s[at(r)]) same = false;
    }
    if (!same) ++top;
    names[at(lms_index[at(sorted_lms[at(i)])])] = top;
  }
  const std::vector<int> named = s_induced_sort(names, top);
  for (int i = 0; i < m; ++i) sorted_lms[at(i)] = lms[at(named[at(i)])];
  induce(sorted_lms);
  return sa;
}

}  // namespace

void suffix_array(const std::vector<int>& text, int alphabet, std::vector<int>& sa, std::vector<int>& lcp) {
  const int n = static_cast<int>(text.size());
  sa = s_induced_sort(text, std::max(alphabet - 1, 0));
  lcp.assign(static_cast<size_t>(n), 0);
  if (n == 0) return;
  std::vector<int> rank(static_cast<size_t>(n));
  for (int r = 0; r < n; ++r) rank[static_cast<size_t>(sa[static_cast<size_t>(r)])] = r;
  // Kasai's walk: the prefix shared with the preceding suffix drops by at
  // most one from one start to the next.
  int h = 0;
  for (int i = 0; i < n; ++i) {
    const int r = rank[static_cast<size_t>(i)];
    if (r == 0) {
      h = 0;
      continue;
    }
    const int j = sa[static_cast<size_t>(r - 1)];
    while (i + h < n && j + h < n && text[static_cast<size_t>(i + h)] == text[static_cast<size_t>(j + h)]) ++h;
    lcp[static_cast<size_t>(r)] = h;
    if (h > 0) --h;
  }
}
