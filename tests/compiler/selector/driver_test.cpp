// The statement driver over a module's statement list: functions with their
// brackets and completed bodies, code sections, and the statements that may
// not produce code.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compiler/front/section.h"
#include "compiler/front/symtbl.h"
#include "compiler/front/type.h"
#include "compiler/selector/genzu_support.h"
#include "compiler/selector/selector.h"
#include "sel_support.h"

namespace {

using namespace seltest;

symbol_t* function(const char* name) {
  symbol_t* f = variable(name, false);
  auto* returns = new type_t{};
  returns->type = BASIC_TYPE;
  returns->data.basic.base = BT_VOID;
  auto* type = new type_t{};
  type->type = FUNCTION_TYPE;
  type->location = ROM_LOC;
  type->next = returns;
  f->data.var.type = type;
  return f;
}

pcodell_t* bracket(int opcode, symbol_t* f) {
  pcodell_t* p = node(opcode);
  p->data.func.sym = f;
  return p;
}

pcodell_stmt* list_of(std::initializer_list<pcodell_t*> trees) {
  pcodell_stmt* list = nullptr;
  for (pcodell_t* t : trees) list = list ? stmtAppend(list, stmtCreate(t)) : stmtCreate(t);
  return list;
}

pcodell_t* clear_byte(symbol_t* v) { return node(I_MOV8, node(I_IND8RAM8, id(I_IDRAM8, v)), constant(I_CNST8, 0, CT_UNSIGNED_CHAR)); }

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(Driver, AFunctionIsItsBeginMarkerItsCompletedBodyAndItsEndMarker) {
  section_t* code = sym_get_default_code_section();
  code->code = nullptr;
  symbol_t* f = function("fa");
  symbol_t* v = variable("va", true);
  pcodell_stmt* list = list_of({bracket(I_BFUNCT, f), clear_byte(v), bracket(I_EFUNCT, f)});
  generate_code(list);
  std::vector<std::string> lines = text(code->code);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "bfunct fa");
  EXPECT_EQ(lines.back(), "efunct fa");
  EXPECT_TRUE(contains(lines, "clrf va, 0"));
  EXPECT_EQ(f->loc_flags & 1u, 1u);
  ASSERT_NE(f->loc_section, nullptr);
  EXPECT_STREQ(f->loc_section, code->name);
  stmtFreeList(list);
}

TEST(Driver, ACodeSectionStatementMovesTheFollowingFunctions) {
  section_t* code = sym_get_default_code_section();
  code->code = nullptr;
  section_t other{};
  other.kind = SCN_CODE;
  other.name = const_cast<char*>("other_code");
  pcodell_t* switch_section = node(I_SECTION);
  switch_section->data.section = &other;
  symbol_t* g = function("ga");
  pcodell_stmt* list = list_of({switch_section, bracket(I_BFUNCT, g), bracket(I_EFUNCT, g)});
  generate_code(list);
  EXPECT_EQ(code->code, nullptr);
  std::vector<std::string> lines = text(other.code);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "bfunct ga");
  EXPECT_STREQ(g->loc_section, "other_code");
  // Each statement's tree is freed once its code is made.
  for (const pcodell_stmt* s = list; s != nullptr; s = s->next) EXPECT_EQ(s->tree, nullptr);
  stmtFreeList(list);
}

// States still held when the trees are freed at the function's end.
int s_states_left = 0;
void s_count_state_left(brg_state* state) {
  ++s_states_left;
  genzu::brg_free_state(state);
}

TEST(Driver, AStatementsLabellingStatesAreGivenBackOnceItIsReduced) {
  // A long function held the states of all its statements (near a kilobyte
  // a node) until its end: every state must be given back by then.
  section_t* code = sym_get_default_code_section();
  code->code = nullptr;
  symbol_t* f = function("fs");
  symbol_t* v = variable("vs", true);
  pcodell_stmt* list = list_of({bracket(I_BFUNCT, f), clear_byte(v), clear_byte(v), clear_byte(v),
                                bracket(I_EFUNCT, f)});
  s_states_left = 0;
  pcodell_set_state_release(s_count_state_left);
  generate_code(list);
  pcodell_set_state_release(genzu::brg_free_state);
  EXPECT_EQ(s_states_left, 0);
  EXPECT_TRUE(contains(text(code->code), "clrf vs, 0"));
  stmtFreeList(list);
}

TEST(Driver, OutsideFunctionsNoStatementMayProduceCode) {
  pcodell_t* jump = node(I_JMP);
  jump->data.jmp.label = label("nowhere");
  pcodell_stmt* stray = list_of({jump});
  EXPECT_DEATH(generate_code(stray), "Internal compiler error");
  pcodell_stmt* empty = list_of({node(I_NOP)});
  generate_code(empty);  // an empty statement outside a function is fine
  symbol_t* h = function("ha");
  pcodell_stmt* unended = list_of({bracket(I_BFUNCT, h), clear_byte(variable("vb", true))});
  EXPECT_DEATH(generate_code(unended), "Internal compiler error");
  stmtFreeList(stray);
  stmtFreeList(empty);
  stmtFreeList(unended);
}

}  // namespace
