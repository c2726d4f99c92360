#pragma once
// The builders of low-level trees: each turns a decision of a construct
// handler into pcodell_t nodes, choosing the operator code from the operand
// types (width, signedness, float, memory space and pointer width) and
// folding operations on two constants. Every builder takes the source line
// and file last and returns the node it made (or the folded constant); the
// handler that calls it gives the result its C type unless said otherwise.
// Also the static initialisers (ll_process_initializers).

#include <cstdint>

#include "compiler/front/const.h"
#include "compiler/front/pragma.h"
#include "compiler/translate/pcodell.h"

struct type_t;
struct symbol_t;
struct su_member;
struct hinst;

// Size in bytes of a value of the type (1 for char, 0 for void).
int ll_sizeof_type(const type_t* type);
// Bytes of the saved frame pointer: 2 when the stack may span banks, else 1.
int ll_get_frame_pointer_size();

// Statements.
pcodell_t* ll_nop_statement(long line, const char* file);
pcodell_t* ll_label(symbol_t* label, long line, const char* file);
pcodell_t* ll_jump_statement(symbol_t* label, long line, const char* file);
pcodell_t* ll_if_statement(pcodell_t* cond, symbol_t* label, long line, const char* file);
pcodell_t* ll_return_statement(pcodell_t* expr, int param_frame_size, symbol_t* label, long line,
                               const char* file);
pcodell_t* ll_function_begin(symbol_t* function, int param_frame_size, int stack_frame_size,
                             long line, const char* file);
pcodell_t* ll_function_end(symbol_t* function, int param_frame_size, int stack_frame_size,
                           long line, const char* file);
pcodell_t* ll_assembly(hinst* record);
pcodell_t* ll_switch_statement(pcodell_t* value, switch_record* cases, long line, const char* file);
pcodell_t* ll_pragma(const pragma_record& record, long line, const char* file);

// Constants.
pcodell_t* ll_constant(int const_type, constant_slot value, long line, const char* file);
pcodell_t* ll_new_unsigned_const(std::uint32_t value, long line, const char* file);
pcodell_t* ll_new_signed_const(std::int32_t value, long line, const char* file);
pcodell_t* ll_new_float_const(std::uint32_t bits, long line, const char* file);
typed_constant ll_get_constant_value(const pcodell_t* node);
type_t* ll_get_constant_type(int const_type);

// Addresses, indirections and members.
pcodell_t* ll_ident(symbol_t* sym, long line, const char* file);
symbol_t* ll_get_function_sym(const pcodell_t* node);
pcodell_t* ll_indir(pcodell_t* address, int size, int location, int range);
pcodell_t* ll_reference(pcodell_t* node, int location, int range);
pcodell_t* ll_member_access(pcodell_t* struct_lvalue, const su_member* member, long line,
                            const char* file);

// Moves, calls and arguments.
pcodell_t* ll_assign(pcodell_t* dst, pcodell_t* src, int size, long line, const char* file);
pcodell_t* ll_call(pcodell_t* function, pcodell_t* args, long line, const char* file);
pcodell_t* ll_arg(pcodell_t* value, int is_placeholder, long line, const char* file);

// Logic and tests.
pcodell_t* ll_logical_not(pcodell_t* x, long line, const char* file);
pcodell_t* ll_logical_or(pcodell_t* a, pcodell_t* b, symbol_t* label, long line, const char* file);
pcodell_t* ll_logical_and(pcodell_t* a, pcodell_t* b, symbol_t* label, long line, const char* file);
pcodell_t* ll_test(pcodell_t* x, long line, const char* file);
pcodell_t* ll_conditional(pcodell_t* cond, pcodell_t* a, pcodell_t* b, symbol_t* else_label,
                          symbol_t* end_label, long line, const char* file);
pcodell_t* ll_right(pcodell_t* a, pcodell_t* b, long line, const char* file);
pcodell_t* ll_left(pcodell_t* a, pcodell_t* b, long line, const char* file);

// Two-operand operators (folded when both operands are constants).
pcodell_t* ll_add(pcodell_t* a, pcodell_t* b, long line, const char* file);
pcodell_t* ll_sub(pcodell_t* a, pcodell_t* b, long line, const char* file);
pcodell_t* ll_mul(pcodell_t* a, pcodell_t* b, long line, const char* file);
pcodell_t* ll_div(pcodell_t* a, pcodell_t* b, long line, const char* file);
pcodell_t* ll_mod(pcodell_t* a, pcodell_t* b, long line, const char* file);
pcodell_t* ll_bitwise_and(pcodell_t* a, pcodell_t* b, long line, const char* file);
pcodell_t* ll_bitwise_or(pcodell_t* a, pcodell_t* b, long line, const char* file);
pcodell_t* ll_bitwise_xor(pcodell_t* a, pcodell_t* b, long line, const char* file);
pcodell_t* ll_shift_left(pcodell_t* a, pcodell_t* b, long line, const char* file);
pcodell_t* ll_shift_right(pcodell_t* a, pcodell_t* b, long line, const char* file);
pcodell_t* ll_bitwise_not(pcodell_t* x, long line, const char* file);
pcodell_t* ll_less_than(pcodell_t* a, pcodell_t* b, long line, const char* file);
pcodell_t* ll_greater_than(pcodell_t* a, pcodell_t* b, long line, const char* file);
pcodell_t* ll_equal(pcodell_t* a, pcodell_t* b, long line, const char* file);

// Compound assignments: dst is the destination object.
pcodell_t* ll_add_assign(pcodell_t* dst, pcodell_t* src, long line, const char* file);
pcodell_t* ll_sub_assign(pcodell_t* dst, pcodell_t* src, long line, const char* file);
pcodell_t* ll_mul_assign(pcodell_t* dst, pcodell_t* src, long line, const char* file);
pcodell_t* ll_div_assign(pcodell_t* dst, pcodell_t* src, long line, const char* file);
pcodell_t* ll_mod_assign(pcodell_t* dst, pcodell_t* src, long line, const char* file);
pcodell_t* ll_shift_left_assign(pcodell_t* dst, pcodell_t* src, long line, const char* file);
pcodell_t* ll_shift_right_assign(pcodell_t* dst, pcodell_t* src, long line, const char* file);
pcodell_t* ll_and_assign(pcodell_t* dst, pcodell_t* src, long line, const char* file);
pcodell_t* ll_or_assign(pcodell_t* dst, pcodell_t* src, long line, const char* file);
pcodell_t* ll_xor_assign(pcodell_t* dst, pcodell_t* src, long line, const char* file);

// Increments and decrements by `step`.
pcodell_t* ll_pre_increment(pcodell_t* x, int step, long line, const char* file);
pcodell_t* ll_post_increment(pcodell_t* x, int step, long line, const char* file);
pcodell_t* ll_pre_decrement(pcodell_t* x, int step, long line, const char* file);
pcodell_t* ll_post_decrement(pcodell_t* x, int step, long line, const char* file);

// Conversions. ll_can_cast reports the suspicious ones (2054) when `warn`.
int ll_can_cast(const type_t* from, const type_t* to, int warn);
pcodell_t* ll_cast(pcodell_t* node, const type_t* to, long line, const char* file);

// The initial data of a string literal's symbol: its bytes and a zero.
void ll_initialize_string_literal(symbol_t* literal);

// One record of an initialiser description: an open brace, a close brace
// or a value with its expression.
enum init_desc_kind : int { INIT_OPEN_BRACE = 0, INIT_CLOSE_BRACE = 1, INIT_VALUE = 2 };
struct init_desc {
  int kind;
  pcodell_t* expr;  // INIT_VALUE: the translated expression, owned
  long line;
  const char* file;
  init_desc* next;
  init_desc* last;  // on the head of a chain: its last record
};

// Translates a declarator's initialiser: a statement list beginning with a
// no-operation; auto and overlay variables get their initialising
// statements after it, static ones their initial data in data.var.init.
pcodell_stmt* ll_process_initializers(symbol_t* sym, init_desc* description);
