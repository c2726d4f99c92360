/*
 * Builds symbols and output-code lists for the optimizer tests, runs the optimizer on them and
 * prints the result as text to compare. Each symbol builder starts the module first, so symbols
 * can be made in any order. A List chains nodes, optimize() hands its head to the default code
 * section, and text(), joined() or code() then walk the nodes that come back.
 */
#include "opt_support.h"

#include <cstring>

#include "compiler/codegen/genzu.h"
#include "compiler/codegen/olayer.h"
#include "compiler/front/cmdline.h"
#include "compiler/front/section.h"
#include "compiler/front/size.h"
#include "compiler/front/symtbl.h"
#include "compiler/front/type.h"
#include "compiler/optimize/optzu.h"
#include "compiler/translate/basic_types.h"

namespace opttest {

void module() {
  static bool begun = false;
  if (begun) return;
  begun = true;
  sym_begin_module();
  trnInitialize();
  genInitSymbols();
}

symbol_t* variable(const char* name, bool near, bool is_volatile) {
  module();
  // A private copy, because the location, range and volatile settings below would otherwise change
  // the basic type shared by every char.
  type_t* type = type_copy(unsigned_char_type);
  type->location = RAM_LOC;
  type->range = near ? NEAR_RANGE : FAR_RANGE;
  type->is_volatile = is_volatile ? 1 : 0;
  return sym_create_symbol(name, type, LINKAGE_EXTERNAL, SCLASS_STATIC);
}

symbol_t* function(const char* name, int return_size, const char* section) {
  module();
  type_t* type = type_create();
  type->type = FUNCTION_TYPE;
  // Any size other than 0 or 1 yields int.
  type->next = type_copy(return_size == 0 ? void_type : return_size == 1 ? unsigned_char_type : int_type);
  symbol_t* f = sym_create_symbol(name, type, LINKAGE_EXTERNAL, SCLASS_NONE);
  f->loc_flags |= LOC_SECTION_VALID;
  f->loc_section = strdup(section);
  return f;
}

symbol_t* label() {
  module();
  return sym_temp_label(1, "t.c");
}

ocode* List::objInstNode(inst* ins) { return objInst(ins, line_++, "t.c"); }

List& List::add(ocode* node) {
  // The node may itself head a chain, as when a test adds a whole body between bfunct and RETURN.
  head_ = objAppend(head_, node);
  return *this;
}

List& List::label(symbol_t* sym) { return add(objLabel(sym, line_, "t.c")); }
List& List::bfunct(symbol_t* f) { return add(objBeginFunct(f, line_, "t.c")); }
List& List::efunct(symbol_t* f) { return add(objEndFunct(f, line_, "t.c")); }

namespace {

const char* kind_name(int type) {
  switch (type) {
    case OC_BRANCH: return "BRANCH";
    case OC_BZ: return "BZ";
    case OC_BNZ: return "BNZ";
    case OC_BC: return "BC";
    case OC_BNC: return "BNC";
    case OC_BOV: return "BOV";
    case OC_BNOV: return "BNOV";
    case OC_BN: return "BN";
    case OC_BNN: return "BNN";
    case OC_BTFBS: return "BTFBS";
    case OC_BTFBC: return "BTFBC";
    default: return "?";
  }
}

}  // namespace

std::vector<std::string> text(const ocode* list) {
  std::vector<std::string> lines;
  for (const ocode* n = list; n != nullptr; n = n->next) {
    switch (n->type) {
      case OC_INST: lines.push_back(inst_print(n->data.inst.ins)); break;
      case OC_LABEL: lines.push_back(n->data.label.sym ? std::string("label ") + n->data.label.sym->name : "label"); break;
      case OC_BFUNCT: lines.push_back(std::string("bfunct ") + n->data.func.sym->name); break;
      case OC_EFUNCT: lines.push_back(std::string("efunct ") + n->data.func.sym->name); break;
      default:
        // Relies on the branch kinds being contiguous in the enum. The target is not printed, so
        // branches of one kind to different labels read the same.
        if (n->type >= OC_BRANCH && n->type <= OC_BTFBC)
          lines.push_back(std::string(kind_name(n->type)) + " ->L");
        else
          lines.push_back("marker");
        break;
    }
  }
  return lines;
}

std::string joined(const ocode* list) {
  std::string s;
  for (const std::string& line : text(list)) s += (s.empty() ? "" : "; ") + line;
  return s;
}

std::string code(const ocode* list) {
  std::string s;
  for (const ocode* n = list; n != nullptr; n = n->next) {
    // Branch nodes are skipped too, so a branch shows up here only once it has been resolved into
    // instructions.
    if (n->type != OC_INST) continue;
    s += (s.empty() ? "" : "; ") + std::string(inst_print(n->data.inst.ins));
  }
  return s;
}

ocode* optimize(ocode* list) {
  module();
  section_t* scn = sym_get_default_code_section();
  scn->code = list;
  optimize_assembly();
  // Read back from the section, since the passes may have removed or replaced the node that was
  // the head.
  return scn->code;
}

void all_switches(int on) {
  global_optimize_flag = on;
  do_branch_optimizations = on;
  do_banking_optimizations = on;
  do_wreg_tracking = on;
  do_code_straightening = on;
  do_tail_merging = on;
  do_unreachable_code_removal = on;
  do_copy_propagation = on;
  do_redundant_store_elimination = on;
  do_dead_code_removal = on;
  do_procedural_abstraction = on;
  // A test that turns on procedural abstraction alone after all_switches(0) must also set this
  // count, which is then 0.
  procedural_abstraction_count = on ? 4 : 0;
}

}  // namespace opttest
