// The compilation's default program-memory range.

#include "compiler/translate/default_rom_range.h"

#include <cstdint>

#include "compiler/front/type.h"

namespace {
// Keeps the range in one file-local variable; a later set leaves types already built from it
// unchanged.
std::int32_t s_default_rom_range = NEAR_RANGE;
}

void set_default_rom_range(int range) { s_default_rom_range = range; }

int get_default_rom_range() { return s_default_rom_range; }
