#pragma once
// The suffix array and the longest-common-prefix array of a text of small
// numbers, for procedural abstraction's search of repeated code.

#include <vector>

// sa: the starts of the text's suffixes in increasing order, a suffix that
// is a prefix of another first. lcp[r] (r >= 1): the symbols that the
// suffixes sa[r - 1] and sa[r] share; lcp[0] = 0. Every symbol lies in
// [0, alphabet). Time and memory linear in the text's length, whatever its
// repeats (procedural abstraction meets code repeated many thousand times).
void suffix_array(const std::vector<int>& text, int alphabet, std::vector<int>& sa, std::vector<int>& lcp);
