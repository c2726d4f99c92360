// Statements and control flow: every statement kind becomes a list of
// low-level statements joined by compiler labels, jumps and conditional
// jumps.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "compiler/front/asm.h"
#include "compiler/translate/trnlayer.h"
#include "compiler/translate/trnlayer_context.h"

namespace {

// Innermost target last. Loops push on both stacks but a switch pushes only on the break stack, so
// a continue inside a switch goes to the enclosing loop.
std::vector<symbol_t*> s_break_stack;
std::vector<symbol_t*> s_continue_stack;
// Innermost open switch; outer ones hang from its enclosing pointer until trnSwitchStatementEnd
// restores them.
switch_record* s_switch_stack = nullptr;
// The case values of each open switch, so a repeated value is found without
// a walk over all cases before it.
std::unordered_map<const switch_record*, std::unordered_set<std::int32_t>> s_case_values;
// The copy of each open switch's controlling value into a local, where the
// value reads a volatile object: each case's test reads the value again,
// and C reads the object once.
std::unordered_map<const switch_record*, pcodell_t*> s_control_copies;

// Joins statement lists; either side may be empty.
pcodell_stmt* s_join(pcodell_stmt* list, pcodell_stmt* more) {
  // With an empty left side the right list becomes the result, which lets callers pass null for
  // parts they don't have, such as a for loop without a step.
  if (list == nullptr) return more;
  if (more != nullptr) stmtAppend(list, more);
  return list;
}

// Folds from the left, so the statements come out in argument order: a, b, c is joined as (a, b),
// then c.
template <class... Rest>
pcodell_stmt* s_join(pcodell_stmt* list, pcodell_stmt* more, Rest... rest) {
  return s_join(s_join(list, more), rest...);
}

pcodell_stmt* s_stmt(pcodell_t* tree) { return stmtCreate(tree); }

// Also records the label statement in the symbol, so whoever holds the label can find its place in
// the list.
pcodell_stmt* s_place(symbol_t* label, long line, const char* file) {
  pcodell_stmt* s = s_stmt(ll_label(label, line, file));
  label->data.label.stmt = s;
  return s;
}

pcodell_stmt* s_goto(symbol_t* label, long line, const char* file) {
  return s_stmt(ll_jump_statement(label, line, file));
}

pcodell_stmt* s_if_goto(pcodell_t* test, symbol_t* label, long line, const char* file) {
  return s_stmt(ll_if_statement(test, label, line, file));
}

pcodell_stmt* s_nop(long line, const char* file) { return s_stmt(ll_nop_statement(line, file)); }

// Removes a waiting forward reference of that name; true when there was one.
bool s_take_forward_reference(const char* name) {
  auto& refs = trn_ctx.label_forward_refs;
  auto it = std::find_if(refs.begin(), refs.end(),
                         [name](const symbol_t* s) { return std::strcmp(s->name, name) == 0; });
  if (it == refs.end()) return false;
  refs.erase(it);
  return true;
}

bool s_scalar(const pcodell_t* p) { return p != nullptr && trn_is_scalar(p->type); }

// Undoes one trnEnterLoopStatement. The loop translators call it before checking the condition, so
// the stacks stay balanced on their error returns too.
void s_pop_loop() {
  if (!s_break_stack.empty()) s_break_stack.pop_back();
  if (!s_continue_stack.empty()) s_continue_stack.pop_back();
}

// At least one side must point to void, and both targets must agree in const, volatile, location
// and range. A pointer to const void therefore does not pair with a pointer to plain char.
bool s_pointer_pair_with_void(const type_t* a, const type_t* b) {
  if (!trn_is_void(a->next) && !trn_is_void(b->next)) return false;
  return a->next->is_const == b->next->is_const && a->next->is_volatile == b->next->is_volatile &&
         a->next->location == b->next->location && a->next->range == b->next->range;
}

}  // namespace

pcodell_stmt* trnCompoundStatement(pcodell_stmt* statements, pcodell_stmt* declarations) {
  return s_join(declarations, statements);
}

pcodell_t* trnNop(long line, const char* file) { return ll_nop_statement(line, file); }

// A label that already exists is legal only if a jump or inline assembly used it first, which its
// forward reference shows. A second definition finds no such entry and gets message 1512, yet is
// still placed.
pcodell_stmt* trnLabel(const char* name, pcodell_stmt* statement, long line, const char* file) {
  symbol_t* label = sym_lookup_label(name);
  if (label == nullptr) {
    label = sym_create_label(name);
  } else if (!s_take_forward_reference(name)) {
    post_error(1512, name);
  }
  return s_join(s_place(label, line, file), statement);
}

pcodell_stmt* trnJumpStatement(const char* name, long line, const char* file) {
  symbol_t* label = sym_lookup_label(name);
  // Only the first jump to an unseen name creates the label and queues a forward reference; later
  // jumps find the label, so a name is queued once and trnLabel needs to remove just one entry.
  if (label == nullptr) {
    label = sym_create_label(name);
    trn_ctx.label_forward_refs.push_back(label);
  }
  pcodell_stmt* jump = s_goto(label, line, file);
  label->data.label.stmt = jump;
  return jump;
}

// The body falls through from the test, so the condition is negated and the jump skips the body
// when the original condition is false.
pcodell_stmt* trnIfStatement(pcodell_t* condition, pcodell_stmt* body, long line, const char* file) {
  if (!s_scalar(condition)) {
    post_error(1117);
    pcodellFreeTree(condition);
    return body;
  }
  if (is_pcodell_constant(condition)) {
    bool zero = trn_is_zero(condition);
    pcodellFreeTree(condition);
    // A condition that is constant and not zero needs neither test nor label, so the body alone is
    // the result.
    if (!zero) return body;
    std::string name = sGetInternalLabelName("if");
    // The jump comes first and queues the label as a forward reference; trnLabel in the join then
    // takes it off again. The body is kept behind the jump, since a goto may still enter it
    // through a label.
    pcodell_stmt* jump = trnJumpStatement(name.c_str(), line, file);
    return s_join(jump, body, trnLabel(name.c_str(), s_stmt(trnNop(line, file)), line, file));
  }
  pcodell_t* test = trnTest(trnLogicalNot(condition, line, file), line, file);
  std::string name = sGetInternalLabelName("if");
  // The label is placed before the jump to it is built, so it is created here and never enters the
  // forward references.
  pcodell_stmt* placed = trnLabel(name.c_str(), s_stmt(trnNop(line, file)), line, file);
  symbol_t* label = sym_lookup_label(name.c_str());
  if (label == nullptr) trn_broken("lsym != NULL");
  label->data.label.stmt = placed;
  return s_join(s_if_goto(test, label, line, file), body, placed);
}

pcodell_stmt* trnIfElseStatement(pcodell_t* condition, pcodell_stmt* then_part, pcodell_stmt* else_part,
                                 long line1, const char* file1, long line2, const char* file2) {
  if (!s_scalar(condition)) {
    post_error(1117);
    pcodellFreeTree(condition);
    // Only the then part is returned after the error, so the else part has to be freed here.
    stmtFreeList(else_part);
    return then_part;
  }
  symbol_t* end = trn_new_label("if");
  symbol_t* start_else = trn_new_label("else");
  bool same_file = file1 == file2 || (file1 != nullptr && file2 != nullptr && std::strcmp(file1, file2) == 0);
  long goto_end_line = line2 > line1 && same_file ? line2 - 1 : line2;
  if (is_pcodell_constant(condition)) {
    bool zero = trn_is_zero(condition);
    pcodellFreeTree(condition);
    if (zero) {
      post_error(2055);
      // The then part stays in the list though it is jumped over, so labels inside it remain
      // placed.
      return s_join(s_goto(start_else, line1, file1), then_part, s_goto(end, line2, file2),
                    s_place(start_else, line2, file2), else_part, s_place(end, line2, file2));
    }
    post_error(2056);
    // With no test there is no jump to the else label, so it is left unplaced. The else part is
    // kept behind the jump to the end.
    return s_join(then_part, s_goto(end, line2, file2), else_part, s_place(end, line2, file2));
  }
  pcodell_t* test = trnTest(trnLogicalNot(condition, line1, file1), line1, file1);
  return s_join(s_if_goto(test, start_else, line1, file1), then_part, s_goto(end, goto_end_line, file2),
                s_place(start_else, line2, file2), else_part, s_place(end, line2, file2));
}

// Must be called before the loop body is translated, since break and continue read the tops of
// these stacks. The caller hands both labels on to the loop's translator, which pops them and
// places them.
void trnEnterLoopStatement(const char* prefix, symbol_t** continue_label, symbol_t** break_label) {
  *continue_label = trn_new_label(prefix);
  *break_label = trn_new_label(prefix);
  s_break_stack.push_back(*break_label);
  s_continue_stack.push_back(*continue_label);
}

pcodell_stmt* trnWhileStatement(pcodell_t* condition, pcodell_stmt* body, symbol_t* c, symbol_t* b,
                                long line, const char* file) {
  s_pop_loop();
  if (!s_scalar(condition)) {
    post_error(1118);
    pcodellFreeTree(condition);
    return body;
  }
  if (c == nullptr) trn_broken("loopsym != NULL");
  if (b == nullptr) trn_broken("done_sym != NULL");
  // The test is negated because it jumps out of the loop: a true result goes to the break label.
  pcodell_t* test = trnTest(trnLogicalNot(condition, line, file), line, file);
  pcodell_stmt* loop_test;
  if (is_pcodell_constant(test)) {
    bool zero = trn_is_zero(test);
    pcodellFreeTree(test);
    // The constant is the negated one. while (1) gives zero here and needs only a no-op before the
    // body; while (0) gives a nonzero value and jumps straight to the exit.
    loop_test = zero ? s_nop(line, file) : s_goto(b, line, file);
  } else {
    loop_test = s_if_goto(test, b, line, file);
  }
  pcodell_stmt* first = s_place(c, line, file);
  // The continue label stands before the test, so a continue and the jump at the end of the body
  // both test the condition again.
  pcodell_stmt* result = s_join(first, loop_test, body, s_goto(c, line, file), s_place(b, line, file));
  c->data.label.stmt = result;
  return result;
}

pcodell_stmt* trnDoWhileStatement(pcodell_t* condition, pcodell_stmt* body, symbol_t* c, symbol_t* b,
                                  long line, const char* file) {
  s_pop_loop();
  if (!s_scalar(condition)) {
    post_error(1119);
    pcodellFreeTree(condition);
    return body;
  }
  symbol_t* d = trn_new_label("do");
  // Not negated, unlike the while loop: here a true test jumps back to the start of the body.
  pcodell_t* test = trnTest(condition, line, file);
  pcodell_stmt* loop_test;
  if (is_pcodell_constant(test)) {
    bool zero = trn_is_zero(test);
    pcodellFreeTree(test);
    // do ... while (0) falls through to the break label after one pass; a nonzero constant jumps
    // back without a test.
    loop_test = zero ? s_nop(line, file) : s_goto(d, line, file);
  } else {
    loop_test = s_if_goto(test, d, line, file);
  }
  // The continue label sits between body and test, so a continue still evaluates the condition
  // instead of restarting the body.
  return s_join(s_place(d, line, file), body, s_place(c, line, file), loop_test, s_place(b, line, file));
}

pcodell_stmt* trnForStatement(pcodell_t* init, pcodell_t* condition, pcodell_t* step, pcodell_stmt* body,
                              symbol_t* c, symbol_t* b, long line, const char* file) {
  s_pop_loop();
  // A missing condition becomes the constant 1 and then follows the constant path below, which
  // emits no test at all.
  if (condition == nullptr) {
    typed_constant one;
    one.type = CT_CHAR;
    one.value.int32 = 1;
    condition = trnConstant(one, line, file);
  }
  if (!s_scalar(condition)) {
    post_error(1120);
    pcodellFreeTree(condition);
    // The init and step trees have not yet been put into statements, so on this return they are
    // freed along with the condition.
    pcodellFreeTree(init);
    pcodellFreeTree(step);
    return body;
  }
  symbol_t* f = trn_new_label("for");
  pcodell_stmt* first = init != nullptr ? s_stmt(init) : s_nop(line, file);
  pcodell_stmt* loop_test = nullptr;
  if (is_pcodell_constant(condition)) {
    bool zero = trn_is_zero(condition);
    pcodellFreeTree(condition);
    // Compares the condition itself, not its negation: zero jumps to the exit after init has run.
    // Any other constant leaves loop_test null, which s_join skips.
    if (zero) loop_test = s_goto(b, line, file);
  } else {
    pcodell_t* test = trnTest(trnLogicalNot(condition, line, file), line, file);
    loop_test = s_if_goto(test, b, line, file);
  }
  pcodell_stmt* step_stmt = step != nullptr ? s_stmt(step) : nullptr;
  // Order is init, loop label, test, body, continue label, step, jump back, break label. A
  // continue thus runs the step before the next test.
  return s_join(first, s_place(f, line, file), loop_test, body, s_place(c, line, file), step_stmt,
                s_goto(f, line, file), s_place(b, line, file));
}

pcodell_stmt* trnBreakStatement(long line, const char* file) {
  if (s_break_stack.empty()) {
    post_error(1125);
    return s_nop(line, file);
  }
  return s_goto(s_break_stack.back(), line, file);
}

pcodell_stmt* trnContinueStatement(long line, const char* file) {
  if (s_continue_stack.empty()) {
    post_error(1126);
    return s_nop(line, file);
  }
  return s_goto(s_continue_stack.back(), line, file);
}

// Opens the switch before its body is translated, so that case, default and break find the record
// and exit label. The returned expression is the one to pass to trnSwitchStatementEnd.
pcodell_t* trnSwitchStatementBegin(pcodell_t* control, long line, const char* file) {
  switch_record* record = trn_new<switch_record>();
  record->enclosing = s_switch_stack;
  s_switch_stack = record;
  s_case_values[record].clear();
  if (control == nullptr || !trn_is_integer(control->type)) {
    post_error(1112);
    pcodellFreeTree(control);
    // A constant 0 takes the place of a bad controlling expression, so the record is still
    // completed and the body's cases can be translated.
    control = ll_new_signed_const(0, line, file);
  }
  // switch (v op= k): the value written, not the object read again.
  control = trn_integer_promotion(trnUsedValue(control, line, file));
  // A byte is tested in W, read once; wider values are tested in place.
  if (ll_sizeof_type(control->type) > 1) {
    pcodell_t* copy = nullptr;
    control = trnValueReadOnce(control, &copy, line, file);
    // The copying expression is only stored here; trnSwitchStatementEnd places it ahead of the
    // switch.
    if (copy != nullptr) s_control_copies[record] = copy;
  }
  record->exit_label = trn_new_label("switchexit");
  // Taken after promotion, as case values are converted to this type before they are compared for
  // duplicates.
  record->control_type = type_copy(control->type);
  s_break_stack.push_back(record->exit_label);
  return control;
}

// Adds the case to the innermost open switch. After an error the statement is returned without a
// label, so its code is kept but no case leads to it.
pcodell_stmt* trnCaseStatement(pcodell_t* value, pcodell_stmt* statement, long line, const char* file) {
  if (value == nullptr || !is_pcodell_constant(value) || !trn_is_integer(value->type)) {
    post_error(1113);
    pcodellFreeTree(value);
    return statement;
  }
  if (s_switch_stack == nullptr) {
    post_error(1114);
    pcodellFreeTree(value);
    return statement;
  }
  switch_record* record = s_switch_stack;
  value = trnCast(value, record->control_type, line, file);
  const typed_constant& c = value->data.expr.cnst.value;
  // Values are held as 32-bit signed numbers whatever the control type: an unsigned 4294967295 is
  // kept as -1, with the same bits. It must be read before the tree is freed, since c refers into
  // that tree.
  std::int32_t v = trn_is_signed(record->control_type)
                       ? get_signed_constant_value(c.type, c.value)
                       : static_cast<std::int32_t>(get_unsigned_constant_value(c.type, c.value));
  pcodellFreeTree(value);
  // insert reports whether the value was new, so this one call both tests for a duplicate and
  // records the value. The check follows the cast, so constants that become equal in the control
  // type count as duplicates.
  if (!s_case_values[record].insert(v).second) {
    post_error(1515, static_cast<long>(v));
    return statement;
  }
  char text[32];
  std::snprintf(text, sizeof text, "case_%ld", static_cast<long>(v));
  symbol_t* label = trn_new_label(text);
  pcodell_stmt* result = s_join(s_place(label, line, file), statement);
  label->data.label.stmt = result;
  case_node* n = trn_new<case_node>();
  n->value = v;
  n->label = label;
  // Pushed at the head, so the list runs from the last case to the first: cases 1, 2, 3 are stored
  // as 3, 2, 1.
  n->next = record->cases;
  record->cases = n;
  return result;
}

pcodell_stmt* trnDefaultStatement(pcodell_stmt* statement, long line, const char* file) {
  if (s_switch_stack == nullptr) {
    post_error(1159);
    return statement;
  }
  // The label in the record doubles as the mark that this switch already has a default; a second
  // one is reported and its statement kept unlabelled.
  if (s_switch_stack->default_label != nullptr) {
    post_error(1115);
    return statement;
  }
  symbol_t* label = trn_new_label("default");
  s_switch_stack->default_label = label;
  return s_join(s_place(label, line, file), statement);
}

// Closes what trnSwitchStatementBegin opened: the record leaves the switch stack, its entries in
// both maps are erased and its break label is popped. Calling it with no open switch is an
// internal error.
pcodell_stmt* trnSwitchStatementEnd(pcodell_t* control, pcodell_stmt* body, long line, const char* file) {
  switch_record* record = s_switch_stack;
  if (record == nullptr) trn_broken("TOP_SWITCH () != NULL");
  s_switch_stack = record->enclosing;
  record->enclosing = nullptr;
  s_case_values.erase(record);
  pcodell_stmt* copy = nullptr;
  if (const auto it = s_control_copies.find(record); it != s_control_copies.end()) {
    copy = s_stmt(it->second);
    s_control_copies.erase(it);
  }
  if (!s_break_stack.empty()) s_break_stack.pop_back();
  // The copy has to run before the switch statement, whose tests read the local. The exit label
  // comes last, so a break and a body that runs off its end meet there.
  return s_join(copy, s_stmt(ll_switch_statement(control, record, line, file)), body,
                s_place(record->exit_label, line, file));
}

// A return without a usable value, whether void, missing or rejected, becomes a plain jump to the
// function's return label. Otherwise the value goes into a return statement that carries the same
// label.
pcodell_stmt* trnReturnStatement(pcodell_t* value, long line, const char* file) {
  const type_t* rt = trn_ctx.return_type;
  symbol_t* label = trn_ctx.return_label;
  bool void_function = rt == nullptr || trn_is_void(rt);
  if (value != nullptr && void_function) {
    post_error(2052);
    pcodellFreeTree(value);
    return s_goto(label, line, file);
  }
  if (value == nullptr) {
    if (!void_function) post_error(2053);
    return s_goto(label, line, file);
  }
  const type_t* vt = value->type;
  bool accepted = false;
  // The checks run from exact matches to looser ones. A constant zero is accepted for any pointer
  // type, and only scalar pairs that failed every earlier test reach message 2054, after which the
  // value is still converted and returned.
  if (trn_is_arithmetic(rt) && trn_is_arithmetic(vt)) accepted = true;
  else if (trn_is_struct_or_union(rt) && trn_is_struct_or_union(vt) && are_types_compatible(rt, vt, 0)) accepted = true;
  else if (trn_is_pointer(rt) && trn_is_pointer(vt) && are_types_compatible(rt->next, vt->next, 0)) accepted = true;
  else if (trn_is_pointer(rt) && trn_is_pointer(vt) && s_pointer_pair_with_void(rt, vt)) accepted = true;
  else if (trn_is_pointer(rt) && trn_is_zero(value)) accepted = true;
  else if (trn_is_scalar(rt) && trn_is_scalar(vt)) {
    post_error(2054);
    accepted = true;
  }
  if (!accepted) {
    post_error(1116);
    pcodellFreeTree(value);
    return s_goto(label, line, file);
  }
  // Scalars are converted to the return type; a struct or union was already found compatible and
  // is not cast.
  if (trn_is_scalar(rt)) value = trnCast(value, rt, line, file);
  else value = trnUsedValue(value, line, file);
  return s_stmt(ll_return_statement(value, trn_param_frame_size(), label, line, file));
}

// Resolves the names in an inline assembly list to symbols before the list becomes a node.
pcodell_t* trnAssembly(hinst* list) {
  if (trn_ctx.current_function != nullptr) trn_ctx.current_function->data.var.has_inline_asm = 1;
  for (hinst* item = list; item != nullptr; item = item->next) {
    if (item->type == LABEL_HINST) {
      symbol_t* label = sym_lookup_label(item->text);
      if (label == nullptr) label = sym_create_label(item->text);
      else s_take_forward_reference(item->text);
      item->label = label;
      continue;
    }
    if (item->type != INST_HINST) trn_broken("inst->type == INST_HINST");
    for (hoperand* operand = item->operands; operand != nullptr; operand = operand->next) {
      if (operand->name == nullptr) continue;
      symbol_t* sym = sym_lookup_sym(operand->name, 0);
      // Ordinary symbols are looked up before labels, so an operand whose name fits both refers to
      // the ordinary symbol.
      if (sym == nullptr) sym = sym_lookup_label(operand->name);
      if (sym == nullptr) {
        sym = sym_create_label(operand->name);
        // A name found in neither place is taken as a label that comes later. It is queued once,
        // since the next operand with that name finds the label just created.
        trn_ctx.label_forward_refs.push_back(sym);
      }
      operand->sym = sym;
    }
  }
  return ll_assembly(list);
}
