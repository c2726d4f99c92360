// What makes a program the non-extended one: linking this library installs
// the non-extended grammar's tables as the selector's grammar, the
// access-RAM math library as the run-time library that the code generator
// declares at the start of each module, and the non-extended translation of
// locals, parameters and calls in the translator.

#include "compiler/codegen/genzu.h"
#include "compiler/front/section.h"
#include "compiler/selector/selector.h"
#include "compiler/traditional/math_library.h"
#include "compiler/traditional/storage.h"
#include "compiler/traditional/trad_frames.h"
#include "generated/trad_grammar.h"

namespace genzu::trad {

const brg_tables kTables = {
    _label, _rule, _kids, _nts, {_action_0_tbl, _action_1_tbl, _action_2_tbl}, _string, brg_rule_max, stmt_NT,
};

}  // namespace genzu::trad

namespace {

// The library is an object library, so this runs in every program that
// links it, before main; every hook is zero until then.
const bool s_installed = [] {
  selector_use_tables(&genzu::trad::kTables);
  genInitLibrarySymbols = trad_declare_math_library;
  codegen_variant.normalize_register = trad_normalize_math_register;
  trad_install_translation();
  trad_install_object_writer();
  trad_install_frames();
  sym_access_default_sections = true;
  return true;
}();

}  // namespace
