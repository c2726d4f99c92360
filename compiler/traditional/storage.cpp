// Default ranges of the non-extended program. The option loop keeps them
// where both programs keep them: the data-memory range in
// option_default_ram_range, the program-memory range in the translator's
// default program-memory range.

#include "compiler/traditional/storage.h"

#include "compiler/front/cmdline.h"
#include "compiler/front/runstate.h"
#include "compiler/front/type.h"
#include "compiler/translate/default_rom_range.h"

void set_default_range(int location, int range) {
  if (location == RAM_LOC)
    option_default_ram_range = range;
  else if (location == ROM_LOC)
    set_default_rom_range(range);
  else
    _assert("0", "ptrans", __LINE__);
}

int trnGetDefaultRange(int location) {
  if (location == RAM_LOC) return option_default_ram_range;
  if (location == ROM_LOC) return get_default_rom_range();
  _assert("0", "ptrans", __LINE__);
}
