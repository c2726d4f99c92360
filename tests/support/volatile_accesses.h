// The reads and writes of volatile objects in a simulator's log, a string
// of R and W for each byte, for the tests of programs that mark each
// statement: `zv_where = (unsigned int)&object; zv_mark = k; statement;
// zv_mark = 0;` with k not 0.

#ifndef ZV_TESTS_SUPPORT_VOLATILE_ACCESSES_H
#define ZV_TESTS_SUPPORT_VOLATILE_ACCESSES_H

#include <cstdint>
#include <string>
#include <vector>

#include "zunda_sim.h"

namespace zvtest {

// For each marked statement in order, the accesses of the bytes from the
// address last written to zv_where (at `where`, two bytes) on, `bytes[i]`
// bytes for the i-th, between the write of its mark (at `mark`, not 0)
// and the write of 0.
inline std::vector<std::vector<std::string>> accesses_by_case(const std::vector<ZundaSim::Access>& log, long mark,
                                                              long where, const std::vector<int>& bytes) {
  std::vector<std::vector<std::string>> out(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) out[i].resize(static_cast<std::size_t>(bytes[i]));
  std::uint32_t object = 0;
  int current = -1;
  int next = 0;
  for (const ZundaSim::Access& a : log) {
    if (a.write && a.address == static_cast<std::uint32_t>(mark)) {
      current = a.value == 0 ? -1 : next++;
      continue;
    }
    if (a.write && a.address == static_cast<std::uint32_t>(where)) object = (object & 0xFF00u) | a.value;
    if (a.write && a.address == static_cast<std::uint32_t>(where) + 1) object = (object & 0xFFu) | (a.value << 8);
    if (current < 0 || current >= static_cast<int>(bytes.size())) continue;
    const int byte = static_cast<int>(a.address) - static_cast<int>(object);
    if (byte < 0 || byte >= bytes[static_cast<std::size_t>(current)]) continue;
    out[static_cast<std::size_t>(current)][static_cast<std::size_t>(byte)] += a.write ? "W" : "R";
  }
  return out;
}

}  // namespace zvtest

#endif
