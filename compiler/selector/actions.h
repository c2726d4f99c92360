#pragma once
// The helpers that the selector grammar's rule actions call (the g0=, g1=
// and g2= words of the description files). Every helper takes the node
// being reduced; it reads the kid frames and writes the reduction's own
// frame on the attribute stack (engine.h). Group-2 helpers always set the
// own frame's instruction list. Instructions carry the node's source line
// and file.

#include <cstdint>

#include "compiler/codegen/genzu.h"
#include "compiler/selector/engine.h"
#include "compiler/selector/genzu_support.h"

namespace genzu {

// The own frame and the frame of leaf i.
inline attrib_frame& own() { return brg_frame(); }
inline attrib_frame& kid(int i) { return brg_kid(i); }

// Words a sequence copies from the value it ends with.
enum : unsigned {
  W_NONE = 0,
  W_LOC = 1,     // symbol and offset
  W_OFFSET = 2,  // offset alone (stack slots)
  W_SIZE = 4,
  W_ICNST = 8,
  W_GCNST = 16,
};

// Which location a store passes up as its value's place.
enum result_kind { R_NONE, R_SOURCE, R_DEST };

// A byte count taken from the source's frame (values of width X).
constexpr int XSIZE = -1;

// The function operand of a call.
enum call_kind { CALL_DIRECT, CALL_NEAR, CALL_FAR, CALL_NEAR_BANKED, CALL_FAR_BANKED };

// Where a switch's control value is.
enum switch_place { SWITCH_RAM, SWITCH_BANKED, SWITCH_FSR0, SWITCH_TBLPTR };

// Where a returned value is before the branch to the exit.
enum return_kind { RETURN_IN_PLACE, RETURN_FROM_PRODL, RETURN_LITERAL };

// Where a bit field's byte is.
enum field_place { FIELD_RAM8, FIELD_RAM16, FIELD_STACK, FIELD_FSR0, FIELD_TBLPTR };

// What an increment or decrement of a one-bit field leaves for a branch.
enum toggle_form { TOGGLE_STATEMENT, TOGGLE_PRE, TOGGLE_POST };

// Branch constructors taken as parameters.
using symbol_branch = ocode* (*)(symbol_t*, long, const char*);
using literal_branch = ocode* (*)(int32_t, long, const char*);

// A list under construction, stamped with one node's position.
class Code {
 public:
  explicit Code(const pcodell_t* p) : line_(p->line), file_(p->file) {}
  Code& add(ocode* list) {
    if (list) list_ = objAppend(list_, list);
    return *this;
  }
  Code& operator<<(inst* ins) { return add(objInst(ins, line_, file_)); }
  ocode* list() const { return list_; }
  long line() const { return line_; }
  const char* file() const { return file_; }

 private:
  ocode* list_ = nullptr;
  long line_;
  const char* file_;
};

// A location: symbol and byte offset.
struct Loc {
  symbol_t* sym;
  int32_t off;
};
inline Loc loc_of(const attrib_frame& f) { return {f.loc_sym, f.loc_offset}; }

// A stack slot's offset as the indexed-literal forms take it: its low byte.
inline int32_t slot(int32_t k) { return k & 0xff; }

// Byte i of the general constant of frame k stored into sym + off (CLRF,
// SETF, or a literal load and MOVWF). An address constant has three bytes;
// a fourth byte of one is cleared.
ocode* store_constant_byte(symbol_t* sym, int32_t off, int banked, const attrib_frame& k, int i, long line,
                           const char* file);

// With FSR0 holding a structure's address, a member of `width` bytes at
// offset m is reached by MOVLW m and PLUSWn. W counts as a signed byte
// there, so a member ending past offset 127 is reached by moving FSR0 onto
// it first; the offset left to use (m, or 0 after the move) is returned.
int32_t fsr0_onto_far_member(Code& c, int32_t m, int width);

// Reports a rule condition that fails when its action runs.
[[noreturn]] void rule_assert(const char* expression, const char* grammar_file);

// --- shared frame moves -----------------------------------------------------
void copy_kid(pcodell_t* p);
void kid_list(pcodell_t* p);
void empty_list(pcodell_t* p);
void join_kids(pcodell_t* p);
void pass_location(pcodell_t* p);        // g0: kid 0's location := own
void pass_sized_location(pcodell_t* p);  // g0: and the byte count
void new_temporary(pcodell_t* p, int n); // g0: kid 0 gets n bytes of temporary
// g0: kid 0's location := own, or n bytes of temporary where own is a
// volatile destination (the kid's value is then copied on from there)
void pass_location_unless_volatile(pcodell_t* p, int n);

// --- statements, sequencing, constants, changes of place --------------------
void begin_function(pcodell_t* p);
void end_function(pcodell_t* p);
void inline_assembly(pcodell_t* p);
void pragma_statement(pcodell_t* p);
void initialize_stack_block(pcodell_t* p);
void void_conditional(pcodell_t* p, symbol_branch branch_to_else);
void conditional_separator(pcodell_t* p);
void place_label(pcodell_t* p);
// A value used as a statement: n bytes (or XSIZE) in data memory, banked
// or in access RAM; a plain read of a volatile object is kept.
void value_statement(pcodell_t* p, int n, int banked);
// A value used as a statement that FSR0 (`indirect`) or the stack frame
// holds: n bytes (or XSIZE); a read of a volatile object is kept, every
// byte once, lowest first.
void pointed_value_statement(pcodell_t* p, int n, int indirect);
// The node reads or writes a volatile object in data memory (through a
// pointer to volatile, as a member of a volatile structure or as a
// volatile variable), after any narrowing conversions.
bool is_volatile_access(const pcodell_t* p);
// The object of an increment, decrement or assignment node is volatile (its
// type, its variable, its structure or the pointer it is reached through
// says so). Such an object is read once and written once: no value of it
// is read back from it, and no intermediate value is written.
bool volatile_target(const pcodell_t* p);
// The node reads a plain object whose every access the selector can tell:
// a named variable in data memory or a stack slot that is not volatile,
// or the target of a pointer to a type that is not volatile, read from
// such an object; never a member of a structure (which may be volatile
// where its structure is not).
bool is_plain_object_access(const pcodell_t* p);
// The volatile access is one that the optimizer cannot see from the
// symbols of the instructions: through a pointer, a member of a structure
// that is not volatile as a whole, or a variable on the stack.
bool is_hidden_volatile_access(const pcodell_t* p);
// The value that node p computes is computed in place into a volatile
// object (an assignment gave it its destination): each byte of the object
// is written once and none is read back. The marks last for the statement.
void mark_volatile_destination(const pcodell_t* p);
bool volatile_destination(const pcodell_t* p);
void clear_volatile_destinations();
// The assignment p stores into a volatile object a value whose code would
// work in the destination itself (a shift, product, quotient, complement,
// sum, difference or logical result, through integer conversions), reading
// it or writing its bytes several times: such a value is made in a
// temporary and stored once (actions_volatile_temporary.cpp).
bool value_works_in_volatile_destination(const pcodell_t* p);
void sequence(pcodell_t* p, unsigned words);
void integer_constant(pcodell_t* p);
void integer_constant_word(pcodell_t* p);
void float_constant(pcodell_t* p);
void general_from_integer(pcodell_t* p);
void store_float(pcodell_t* p, int banked);
void load_zero_extended_constant(pcodell_t* p);
void load_w_from_ram(pcodell_t* p, int banked);
void load_w_from_stack(pcodell_t* p);
void load_w_through_fsr0(pcodell_t* p);
void load_w_through_tblptr(pcodell_t* p);
void load_w_literal(pcodell_t* p);
void move_into_register(pcodell_t* p, symbol_t* reg, int n);
void prod_from_stack(pcodell_t* p);
void prod_from_zero_extended_w(pcodell_t* p);
void name_register(pcodell_t* p, symbol_t* reg);
void store_w(pcodell_t* p, int banked);
void store_w_carry(pcodell_t* p, int banked);
void store_w_carry_to_stack(pcodell_t* p);
void store_w_zero_extended(pcodell_t* p, int banked);
void store_w_zero_extended_to_stack(pcodell_t* p);
void copy_ram_to_destination(pcodell_t* p, int n);
void copy_ram_to_stack(pcodell_t* p, int n, int banked);
void copy_stack_to_destination(pcodell_t* p, int n);
void copy_stack_to_stack(pcodell_t* p, int n);
void store_constant(pcodell_t* p, int n, int banked);
void store_constant_to_stack(pcodell_t* p);
void zero_extend(pcodell_t* p, int first, int count, int banked);
void sign_extend_w(pcodell_t* p, int n, int banked);
void sign_extend_w_to_stack(pcodell_t* p);
void sign_extend(pcodell_t* p, int low, int n, int banked);

// --- stores -----------------------------------------------------------------
void store_destination(pcodell_t* p);         // g1
void store_destination_offset(pcodell_t* p);  // g1
void store_sized_destination(pcodell_t* p);   // g1
void temporary_of_indirection_size(pcodell_t* p);  // g1
void temporary_of_first_kid_size(pcodell_t* p);    // g1
void store_in_place(pcodell_t* p);
void store_in_place_on_stack(pcodell_t* p);
void store_ram_to_ram(pcodell_t* p, int n);
void store_stack_to_ram(pcodell_t* p, int n);
void store_w_to_ram(pcodell_t* p, int banked);
void store_fsr0_to_ram(pcodell_t* p, int n);
void store_tblptr_to_ram(pcodell_t* p, int n);
void store_constant_w_to_ram(pcodell_t* p, int banked);
void store_constant_to_ram(pcodell_t* p, int n, int banked);
void store8_literal_to_ram(pcodell_t* p, int banked, unsigned value);
void store_w_through_pointer(pcodell_t* p);
void store_stack_to_stack(pcodell_t* p, int n);
void store_w_to_stack(pcodell_t* p);
void store_fsr0_to_stack(pcodell_t* p, int n, result_kind result);
void store_tblptr_to_stack(pcodell_t* p, int n, result_kind result);
void store_constant_bytes_to_stack(pcodell_t* p, int n);
void store8_literal_to_stack(pcodell_t* p, unsigned value);
void store_ram_to_fsr0(pcodell_t* p, int n, result_kind result);
void store_stack_to_fsr0(pcodell_t* p, int n, result_kind result);
void store_w_to_fsr0(pcodell_t* p, int n);
void store_constant_w_to_fsr0(pcodell_t* p);
void store_constant_to_fsr0(pcodell_t* p, int n);
void store8_literal_to_fsr0(pcodell_t* p, unsigned value);
void store_ram_to_tblptr(pcodell_t* p, int n, result_kind result);
void store_stack_to_tblptr(pcodell_t* p, int n, result_kind result);
void store_tablat_to_rom(pcodell_t* p, int address_bytes);
void store_constant_w_to_tblptr(pcodell_t* p);
void store_constant_to_tblptr(pcodell_t* p, int n);
void store8_literal_to_tblptr(pcodell_t* p, unsigned value);
void store_w_zero_extended_to_ram(pcodell_t* p, int banked);
void store16_literal_w_to_ram(pcodell_t* p, int banked);
void store16_literal_to_ram(pcodell_t* p, int banked, unsigned value);
void store_w_zero_extended_through_pointer(pcodell_t* p);
void store_ram_to_stack(pcodell_t* p, int n, int banked, result_kind result);
void store16_literal_to_stack(pcodell_t* p);
void store16_zero_to_member_through_pointer(pcodell_t* p, int pointer_on_stack);
void store16_to_member_through_pointer(pcodell_t* p);
void store8_to_member_through_pointer(pcodell_t* p);
void load8_member_through_pointer(pcodell_t* p);
void store16_constant_to_stack(pcodell_t* p);
void store16_literal_w_to_fsr0(pcodell_t* p);
void store16_literal_to_fsr0(pcodell_t* p, unsigned value);
void store16_literal_w_to_tblptr(pcodell_t* p);
void store16_literal_to_tblptr(pcodell_t* p, unsigned value);
void store_widened_to_stack(pcodell_t* p, int bytes);
void store_widened_program_byte_to_stack(pcodell_t* p);

// --- branches and conditions ------------------------------------------------
void jump(pcodell_t* p);
void branch_if(pcodell_t* p, symbol_branch branch);
void logical_not(pcodell_t* p);            // g0
void fresh_condition_labels(pcodell_t* p); // g0
void if_condition_labels(pcodell_t* p);    // g0
void pass_condition(pcodell_t* p);         // g0
void and_first_operand(pcodell_t* p);      // g0
void and_second_operand(pcodell_t* p);     // g1
void or_first_operand(pcodell_t* p);       // g0
void or_second_operand(pcodell_t* p);      // g1
void append_second_operand(pcodell_t* p);
void place_false_label(pcodell_t* p);
void logic_to_w(pcodell_t* p);
void logic_to_value(pcodell_t* p, int n, int banked);
void carry_to_value(pcodell_t* p, int n, int banked, int inverted);
void zero_to_value(pcodell_t* p, int n, int banked, literal_branch skip_when_false);
void toggle_flag(pcodell_t* p, int bit);
void flag_to_logic(pcodell_t* p, symbol_branch when_true, symbol_branch when_false);
void lor_first_byte(pcodell_t* p);
void lor_next_byte(pcodell_t* p);

// --- switch statements ------------------------------------------------------
void switch8(pcodell_t* p, int test_first_case);
void switch_wide(pcodell_t* p, int n, switch_place place);

// --- pointers and structures ------------------------------------------------
void symbol_address(pcodell_t* p);
void address_constant(pcodell_t* p);
void address_plus_constant(pcodell_t* p, int address_kid);
void stack_address(pcodell_t* p);
void stack_address_plus_constant(pcodell_t* p, int address_kid);
void address_to_ram(pcodell_t* p, int n, int banked);
void stack_address_to_ram(pcodell_t* p, int banked);
void fsr0_value_to_ram(pcodell_t* p, int n, int banked);
void tblptr_value_to_ram(pcodell_t* p, int n, int banked);
void pointer_into_fsr0(pcodell_t* p);    // g0
void pointer_copied_into_fsr0(pcodell_t* p);
void pointer_into_tblptr(pcodell_t* p);  // g0
void pointer_indirection(pcodell_t* p);
void known_indirection(pcodell_t* p);
void member_address(pcodell_t* p);
void member_pointer_through_fsr0(pcodell_t* p);
void member_pointer_through_tblptr(pcodell_t* p, int address_bytes);
void member_value(pcodell_t* p);
void member_value_through_fsr0(pcodell_t* p);
void member_value_through_tblptr(pcodell_t* p, int address_bytes);

// --- calls, arguments, returns ----------------------------------------------
void call_prologue(pcodell_t* p);  // g0
void call(pcodell_t* p, call_kind kind);
void call_aggregate(pcodell_t* p, call_kind kind);
void call_aggregate_discarded(pcodell_t* p, call_kind kind);
void call_member(pcodell_t* p, call_kind kind);
void call_result_place(pcodell_t* p, symbol_t* reg);
void call_result_member(pcodell_t* p);
void product_to_ram(pcodell_t* p);
void return_value_to_ram(pcodell_t* p, int n);
void return_value_from_stack(pcodell_t* p, int n);
void return_value_from_ram(pcodell_t* p, int n);
void return_value_through_fsr0(pcodell_t* p, int n);
void return_value_through_tblptr(pcodell_t* p, int n);
void return_value_constant(pcodell_t* p, int n);
void no_arguments(pcodell_t* p);
void argument_temporary(pcodell_t* p);  // g1
void push_literal(pcodell_t* p, unsigned value);
void push_constant(pcodell_t* p, int n);
void push_stack(pcodell_t* p, int n);
void push_w(pcodell_t* p, int zero_extended);
void push_through_fsr0(pcodell_t* p, int n);
void push_ram(pcodell_t* p, int n);
void push_through_tblptr(pcodell_t* p, int n);
void push_stack_address(pcodell_t* p);
void push_stack_zero_extended(pcodell_t* p);
void push_aggregate_through_fsr0(pcodell_t* p);
void push_aggregate_from_ram(pcodell_t* p);
void push_aggregate_through_tblptr(pcodell_t* p);
void return_value(pcodell_t* p, return_kind kind);
void return_constant(pcodell_t* p, int n);
void return_temporary(pcodell_t* p);  // g0
void return_aggregate(pcodell_t* p);

// --- bit fields ----------------------------------------------------------------
void copy_kid_unsigned(pcodell_t* p);
void field_address_into_tblptr(pcodell_t* p, int address_bytes);
void field_of_structure(pcodell_t* p, int one_bit, int on_stack);
void field_through_fsr0(pcodell_t* p, int one_bit);
void field_through_tblptr(pcodell_t* p, int one_bit, int address_bytes);
void bit_store_w(pcodell_t* p, int banked);
void bit_store_w_to_stack(pcodell_t* p);
void bit_store_constant(pcodell_t* p, field_place place);
void bit_store_literal_to_stack(pcodell_t* p);
void bit_copy(pcodell_t* p, int dest_banked, int source_banked);
void bit_copy_to_pointer(pcodell_t* p, field_place dest, int source_banked);
void bit_copy_from_pointer(pcodell_t* p, field_place source, int dest_banked);
void bit_copy_complement(pcodell_t* p, int dest_banked, int source_banked);
void bit_copy_complement_to_pointer(pcodell_t* p, field_place dest, int source_banked);
void bit_copy_complement_from_pointer(pcodell_t* p, field_place source, int dest_banked);
void field_store_constant(pcodell_t* p, field_place place);
void field_store_literal(pcodell_t* p, field_place place);
void field_store_w(pcodell_t* p, field_place place, int keep_value);
void bit_test(pcodell_t* p, field_place place);
void bit_read(pcodell_t* p, field_place place, int negated);
void field_read(pcodell_t* p, field_place place);
void bit_toggle(pcodell_t* p, field_place place, toggle_form form);
void field_step(pcodell_t* p, field_place place, int step_opcode, int reload);
void field_post_step(pcodell_t* p, field_place place, int step_opcode);
// A field read as a statement through FSR0 or on the stack: the read of a
// volatile field's byte is kept; anything else emits nothing more.
void field_statement(pcodell_t* p, field_place place);
// The bit-field that the node reaches (the node itself, or its left kid:
// an indirection over a bit-field member) lies in a volatile object: the
// field's type, the structure's, or the pointer it is reached through says
// so. Its byte is then read at most once and written once.
bool is_volatile_field_access(const pcodell_t* p);

// --- math library: multiplication, division, floating point (muldiv*.brg,
// float.brg; actions_muldiv.cpp) ---------------------------------------------

// Where a library argument or an assigned object is: symbol + offset in data
// memory (any bank: MOVFF needs no bank selection), a stack slot, behind
// FSR0, or in program memory behind TBLPTR.
enum marg_place { MARG_RAM, MARG_STACK, MARG_FSR0, MARG_TBLPTR };

// The object of a float increment or decrement, and the form of the rule.
enum step_kind { STEP_RAM8, STEP_RAM16, STEP_STACK, STEP_FSR0, STEP_TBLPTR };
enum step_form { STEP_PRE, STEP_STATEMENT, STEP_KEEP };

void marg_drop(pcodell_t* p, int n);
void marg_push(pcodell_t* p, int n, marg_place place);
void marg_push_constant(pcodell_t* p, int n);
void marg_push_w(pcodell_t* p, int zero_extended);
void marg_push_stack_address(pcodell_t* p);
void marg_zero_extend(pcodell_t* p, int added);
void marg_to_w(pcodell_t* p);
void marg_pop(pcodell_t* p, int n, marg_place place);  // into the place the consumer gave
// Whether the left operands of p, down the chain (p->left, its left, ...),
// are at least `operations` nodes that same_kind(p, node) accepts.
bool left_chain_below(const pcodell_t* p, int operations, bool (*same_kind)(const pcodell_t* p, const pcodell_t* left));
// Whether the left operands of p, down the chain, are at least six
// operations of two operands (of any width, compares, && and ||; a
// conversion, ! or ~ between them passed over uncounted): a chain such as
// x + x + ... + x, x == x * y == x * y ... or ((x * y) + z) * y + z ...
// Where an operation computes its right operand first, so that the left
// one stays in its register, such a chain computes each left operand
// first, so that the right operands waiting while the rest is computed do
// not grow with the chain.
bool long_chain_below(const pcodell_t* p);
// Whether p is an 8-bit operation done in W with such a chain below it.
bool long_w_chain(const pcodell_t* p);
// Whether p is an operation of the math library whose left operands, down
// the chain, are at least four operations of the library of p's width (a
// chain x * x * ... * x), or a long chain as above: such a
// chain computes each left operand before its right one, so that the right
// operands waiting while the rest is computed do not grow with the chain.
bool long_library_chain(const pcodell_t* p);
// The code of the operands of an 8-bit operation done in W, w the kid
// computed into W and o the other one: o's code first, w's last, so that
// nothing disturbs W before the operation. Down a long chain whose W
// operand is the chain before (w_kid 0), that order would keep every
// level's computed right operand waiting in its temporary while the rest of
// the chain is computed, temporaries growing with the chain: there the
// chain comes first and waits in a temporary of its own while o's code
// runs, then is reloaded into W.
void w_operands(Code& c, const pcodell_t* p, int w_kid);
// The same with the code of either operand given: other_code computes the
// other operand and parks it where the operation takes it.
void w_operands(Code& c, const pcodell_t* p, int w_kid, ocode* w_code, ocode* other_code);
// Adds `code` while the n bytes at `held` (plus offset) wait in a
// temporary of their own, and puts them back after it.
void keep_across(Code& c, symbol_t* held, int n, ocode* code);
void keep_across(Code& c, symbol_t* held, int32_t offset, int n, ocode* code);
// The code of the running rule's right operand (its second leaf), then of
// its left one (the first), so that the left value stays where its code
// leaves it (W, registers) until the operation. Down a long chain
// (long_chain_below) that order would keep every level's right operand
// waiting while the rest of the chain is computed: there the left operand
// comes first, and where it is held in W or in registers it waits in a
// temporary of its own while the right operand's code runs.
void join_right_first(Code& c);
void library_call(pcodell_t* p, symbol_t* routine);     // right operand below the left
void library_convert(pcodell_t* p, symbol_t* routine);
void library_assign(pcodell_t* p, int n, marg_place place, symbol_t* routine);
void library_assign_field(pcodell_t* p, field_place place, int signed_operator, symbol_t* routine);
void float_truth_test(pcodell_t* p);
void float_step(pcodell_t* p, step_kind kind, step_form form, symbol_t* routine);

}  // namespace genzu
