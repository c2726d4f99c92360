// Shared helpers of the front end's modules.

#include "compiler/front/front_services.h"

void fe_out_of_memory() {
  post_error(101);
  // The fatal message never returns; should it ever, the run cannot go on.
  _assert("out of memory", __FILE__, __LINE__);
}

void fe_internal_error(const char* condition) { _assert(condition, __FILE__, __LINE__); }

const char* fe_current_file() { return yyfilename.c_str(); }

bool scan_is_mnemonic(const char* text) {
  int type = 0;
  return mnemonic2type(text, &type, getInstSet(GetProcessor()), extended_compiler_build ? 1 : 0) != 0;
}

std::int32_t fe_signed_value(int ctype, std::uint32_t value) {
  constant_slot slot;
  slot.int32 = value;
  return get_signed_constant_value(ctype, slot);
}
