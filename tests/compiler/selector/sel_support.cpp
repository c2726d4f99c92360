/*
 * Builds symbols and expression trees by hand, runs them through the real instruction selector and
 * turns the resulting code list into lines that a test can compare. Two static initialisers
 * register a module set-up and a per-test counter reset with GoogleTest before any test runs. A
 * test then makes symbols, links nodes over them and passes the root to the reduction, whose list
 * goes to the text form. The cost and rule queries read the state that labelling leaves in the
 * nodes, so they come after it.
 */
#include "sel_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "LanguageToolShared/mgproc.h"
#include "compiler/codegen/genzu.h"
#include "compiler/front/runstate.h"
#include "compiler/front/symtbl.h"
#include "compiler/front/type.h"
#include "compiler/selector/engine.h"
#include "compiler/selector/selector.h"
#include "compiler/translate/basic_types.h"
#include "generated/genzu_grammar.h"

namespace seltest {

namespace {

// One module per test process: the symbol table, the basic types, the
// register and library symbols, and the main pool of temporaries.
class SelectorModule : public ::testing::Environment {
 public:
  void SetUp() override {
    SetProcessor(DEFAULT_DEVICE);
    sym_begin_module();
    trnInitialize();
    gen_init();
    tmp_enter_main();
  }
};

// Registered during static initialisation, while SetUp runs later, inside RUN_ALL_TESTS.
// GoogleTest owns the environment and deletes it.
const auto* const kModule = ::testing::AddGlobalTestEnvironment(new SelectorModule);

// Each test starts the count of generated instructions anew: together the
// tests of a process make more code than one module may.
class FreshInstructionCount : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { objResetInstructionCount(); }
};
// Append returns void, so the comma expression supplies a value to initialise the constant. The
// listener list takes ownership of the listener.
const bool kFreshCount = (::testing::UnitTest::GetInstance()->listeners().Append(new FreshInstructionCount), true);

type_t* char_type_of(bool near, bool is_signed) {
  auto* type = new type_t{};
  type->type = BASIC_TYPE;
  type->location = RAM_LOC;
  type->range = near ? NEAR_RANGE : FAR_RANGE;
  type->data.basic.base = BT_CHAR;
  type->data.basic.is_signed = is_signed ? 1 : 0;
  return type;
}

// The braces zero every field not set here, and strdup gives the symbol its own copy of the name.
symbol_t* new_symbol(const char* name, int kind) {
  auto* sym = new symbol_t{};
  sym->type = kind;
  sym->name = strdup(name);
  return sym;
}

}  // namespace

symbol_t* variable(const char* name, bool near) {
  symbol_t* sym = new_symbol(name, VARIABLE);
  sym->data.var.type = char_type_of(near, false);
  return sym;
}

symbol_t* stack_variable(const char* name, long k) {
  symbol_t* sym = variable(name, false);
  sym->data.var.sclass = AUTO;
  sym->data.var.offset = k;
  return sym;
}

symbol_t* label(const char* name) { return new_symbol(name, SYM_LABEL); }

pcodell_t* node(int opcode, pcodell_t* left, pcodell_t* right, long line) {
  return pcodell_create(opcode, left, right, line, "t.c");
}

pcodell_t* id(int opcode, symbol_t* sym) {
  pcodell_t* p = node(opcode);
  p->data.expr.var.sym = sym;
  return p;
}

pcodell_t* constant(int opcode, uint32_t value, int const_type, bool is_signed) {
  pcodell_t* p = node(opcode);
  p->data.expr.cnst.value.type = const_type;
  // The value goes into the 32-bit member whatever const_type says; signedness is carried by the
  // node's type.
  p->data.expr.cnst.value.value.int32 = value;
  p->type = char_type_of(true, is_signed);
  return p;
}

ocode* reduce(pcodell_t* tree) {
  // The result is read from slot 0 below, so each reduction has to start with the stack top back
  // at its base.
  s_attrib_stack_tos = s_attrib_stack;
  genzu::_label(tree);
  sReduce(tree, genzu::stmt_NT);
  return s_attrib_stack[0].ilist;
}

namespace {

const char* branch_name(int type) {
  switch (type) {
    case OC_BRANCH: return "BRA";
    case OC_BZ: return "BZ";
    case OC_BNZ: return "BNZ";
    case OC_BC: return "BC";
    case OC_BNC: return "BNC";
    case OC_BTFBS: return "BTFBS";
    case OC_BTFBC: return "BTFBC";
    default: return "B?";
  }
}

}  // namespace

std::vector<std::string> text(const ocode* list) {
  std::map<std::string, std::string> names;
  auto name_of = [&](const symbol_t* sym) -> std::string {
    if (sym == nullptr) return "NULL";
    std::string name = sym->name;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (name.rfind("__tmplbl_", 0) != 0) return name;
    auto it = names.find(name);
    // The size is taken before the insertion, so the first compiler label becomes L1 and the
    // second L2. The map is local, so numbering restarts with each call.
    if (it == names.end()) it = names.emplace(name, "L" + std::to_string(names.size() + 1)).first;
    return it->second;
  };
  std::vector<std::string> lines;
  for (const ocode* n = list; n != nullptr; n = n->next) {
    switch (n->type) {
      case OC_INST: {
        std::string t = inst_print(n->data.inst.ins);
        // The second word loses its mnemonic and joins the line before, as in "movff b16 -> y16".
        // Without a space, find gives npos, the sum wraps to 0 and the whole text is kept. At the
        // head of a list it gets its own line.
        if (n->data.inst.ins->opcode == WORD2 && !lines.empty())
          lines.back() += " -> " + t.substr(t.find(' ') + 1);
        else
          lines.push_back(t);
        break;
      }
      case OC_LABEL: lines.push_back("label " + name_of(n->data.label.sym)); break;
      case OC_BFUNCT: lines.push_back("bfunct " + name_of(n->data.func.sym)); break;
      case OC_EFUNCT: lines.push_back("efunct " + name_of(n->data.func.sym)); break;
      case OC_PUSHTEMPS: lines.push_back("PUSHTEMPS"); break;
      case OC_POPTEMPS: lines.push_back("POPTEMPS"); break;
      // Every type without a case above is read as a branch, so a new kind of node with other data
      // needs its own case.
      default: {
        const auto& b = n->data.branch;
        std::string line = branch_name(n->type);
        // Bit tests put their operand before the target: register POSTDEC1, offset 0, bit 7 and
        // literal 2 give "BTFBC POSTDEC1+0,7 2". A register given by index 5 would print as
        // "[5],7".
        if (n->type == OC_BTFBS || n->type == OC_BTFBC) {
          line += b.data.src_type == SRC_IDX
                      ? " [" + std::to_string(b.data.reg_idx) + "]," + std::to_string(b.data.bit)
                      : " " + name_of(b.data.reg) + "+" + std::to_string(b.data.reg_offset) + "," +
                            std::to_string(b.data.bit);
        }
        line += b.type == SYMBOL_BRANCH ? " ->" + name_of(b.data.sym) : " " + std::to_string(b.data.literal);
        lines.push_back(line);
        break;
      }
    }
  }
  return lines;
}

// The state pointer and nt are used unchecked: the node must be labelled and nt a valid
// nonterminal.
int cost(const pcodell_t* p, int nt) { return p->state->cost[nt]; }
int rule(const pcodell_t* p, int nt) { return genzu::_rule(p->state, nt); }

}  // namespace seltest
