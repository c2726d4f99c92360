/*
 * Makes variable symbols by hand and renders an output-code list as text, so that a test can
 * compare generated code with a plain string. A walk along the next links gives one line per node:
 * inst_print words the instructions, kind_name and target the branches. The list is only read and
 * stays the caller's; an empty one gives no lines and an empty joined string.
 */
#include "cg_support.h"

#include <cstring>

#include "compiler/front/symtbl.h"
#include "compiler/front/type.h"

namespace cgtest {

// The braces clear the fields not set here, which leaves the char unsigned. A call makes a new
// symbol even for a repeated name and enters it in no symbol table, so symbols are told apart by
// pointer.
symbol_t* variable(const char* name, bool near) {
  auto* type = new type_t{};
  type->type = BASIC_TYPE;
  type->location = RAM_LOC;
  type->range = near ? NEAR_RANGE : FAR_RANGE;
  type->data.basic.base = BT_CHAR;
  auto* sym = new symbol_t{};
  sym->type = VARIABLE;
  sym->name = strdup(name);
  sym->data.var.type = type;
  return sym;
}

namespace {

const char* kind_name(int type) {
  switch (type) {
    case OC_BRANCH: return "BRA";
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

// A symbol branch without a symbol prints "->NULL" instead of reading through the null pointer.
// Labels and blocks are not identified, so branches to two different labels give the same text.
std::string target(const ocode* node) {
  const auto& b = node->data.branch;
  switch (b.type) {
    case LITERAL_BRANCH: return std::to_string(b.data.literal);
    case SYMBOL_BRANCH: return std::string("->") + (b.data.sym ? b.data.sym->name : "NULL");
    case LABEL_BRANCH: return "->label";
    default: return "->block";
  }
}

}  // namespace

std::vector<std::string> text(const ocode* list) {
  std::vector<std::string> lines;
  for (const ocode* node = list; node != nullptr; node = node->next) {
    switch (node->type) {
      case OC_INST: lines.push_back(inst_print(node->data.inst.ins)); break;
      case OC_LABEL:
        lines.push_back(node->data.label.sym ? std::string("label ") + node->data.label.sym->name : "label");
        break;
      case OC_BFUNCT: lines.push_back(std::string("bfunct ") + node->data.func.sym->name); break;
      case OC_EFUNCT: lines.push_back(std::string("efunct ") + node->data.func.sym->name); break;
      case OC_PUSHTEMPS: lines.push_back("PUSHTEMPS"); break;
      case OC_POPTEMPS: lines.push_back("POPTEMPS"); break;
      case OC_NOP: lines.push_back("nop-node"); break;
      case OC_BTFBS:
      // The tested register is either a frame index, printed as "[4]", or a symbol with its
      // offset, as "x+0".
      case OC_BTFBC: {
        const auto& b = node->data.branch.data;
        std::string reg = b.src_type == SRC_IDX ? "[" + std::to_string(b.reg_idx) + "]"
                                                : std::string(b.reg->name) + "+" + std::to_string(b.reg_offset);
        lines.push_back(std::string(kind_name(node->type)) + " " + reg + "," + std::to_string(b.bit) + " " +
                        target(node));
        break;
      }
      default:
        // Node types without a case above are read as branches, so a new kind that carries no
        // branch data needs its own case.
        lines.push_back(std::string(kind_name(node->type)) + " " + target(node));
        break;
    }
  }
  return lines;
}

std::string joined(const ocode* list) {
  std::string all;
  for (const std::string& line : text(list)) {
    if (!all.empty()) all += "; ";
    all += line;
  }
  return all;
}

int count(const ocode* list) {
  int n = 0;
  for (; list != nullptr; list = list->next) ++n;
  return n;
}

}  // namespace cgtest
