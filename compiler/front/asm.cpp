// In-line assembly statement and operand records.

#include "compiler/front/asm.h"

#include "compiler/front/front_services.h"
#include "compiler/front/pcodehl.h"

namespace {

// Operand expressions are parsed by the C grammar, whose stack bounds their
// nesting, but a long chain of binary operators is a deep left spine.
constexpr int kMaxOperandDepth = 1000;

// The arithmetic below is done on unsigned values, which wrap at 32 bits, because overflow of
// signed values is undefined in C++.
std::uint32_t s_u(std::int32_t v) { return static_cast<std::uint32_t>(v); }
std::int32_t s_s(std::uint32_t v) { return static_cast<std::int32_t>(v); }

// `too_deep` is set at the first node past the depth bound; nothing more is
// evaluated or reported after it.
std::int32_t s_compute(const pcodehl* e, int depth, bool& too_deep) {
  if (too_deep) return 0;
  // The root has depth 0, so a node at depth 1001 is the first refused. A missing operand is
  // reported too, but unless it lies past the bound evaluation goes on with 0 in its place.
  if (e == nullptr || depth > kMaxOperandDepth) {
    too_deep = depth > kMaxOperandDepth;
    post_error(1253);
    return 0;
  }
  // The operands are lambdas so that each case decides whether and when a side is evaluated.
  auto left = [&] { return s_compute(e->left, depth + 1, too_deep); };
  auto right = [&] { return s_compute(e->right, depth + 1, too_deep); };
  switch (e->opcode) {
    case H_CNST:
      return fe_signed_value(e->data.cnst.ctype, e->data.cnst.value);
    // The left value is stored before the right side runs. C++ leaves the order of the two
    // operands of + open, and this keeps the messages in source order.
    case H_ADD: { std::int32_t l = left(); return s_s(s_u(l) + s_u(right())); }
    case H_SUB: { std::int32_t l = left(); return s_s(s_u(l) - s_u(right())); }
    case H_MUL: { std::int32_t l = left(); return s_s(s_u(l) * s_u(right())); }
    case H_DIV:
    case H_MOD: {
      std::int32_t l = left();
      std::int32_t r = right();
      // Division by zero and the one overflowing quotient give 0 (and the
      // remainder 0) instead of stopping the compiler.
      if (r == 0) {
        post_error(1104);
        return 0;
      }
      // Dividing by -1 is done as a wrapping negation: -2147483648 / -1 comes out as -2147483648
      // again, without the machine division that would trap on it.
      if (r == -1) return e->opcode == H_DIV ? s_s(0u - s_u(l)) : 0;
      return e->opcode == H_DIV ? l / r : l % r;
    }
    case H_MINUS: return s_s(0u - s_u(left()));
    case H_PLUS: return left();
    case H_EQ: { std::int32_t l = left(); return l == right(); }
    case H_NE: { std::int32_t l = left(); return l != right(); }
    case H_LT: { std::int32_t l = left(); return l < right(); }
    case H_GT: { std::int32_t l = left(); return l > right(); }
    case H_LTE: { std::int32_t l = left(); return l <= right(); }
    case H_GTE: { std::int32_t l = left(); return l >= right(); }
    case H_LNOT: return left() == 0;
    // The right side is evaluated only when it decides the result, so 0 && 1/0 gives 0 without
    // message 1104.
    case H_LAND: return left() == 0 ? 0 : right() != 0;
    case H_LOR: return left() != 0 ? 1 : right() != 0;
    case H_BNOT: return s_s(~s_u(left()));
    case H_BAND: { std::int32_t l = left(); return l & right(); }
    case H_BOR: { std::int32_t l = left(); return l | right(); }
    case H_BXOR: { std::int32_t l = left(); return l ^ right(); }
    case H_SHR: {
      std::int32_t l = left();
      // The count is taken modulo 32, since a larger shift is undefined in C++: 33 shifts by 1,
      // and -1 by 31. For a negative value the complement is shifted: -8 >> 1 turns into 7 >> 1 =
      // 3 and back into -4.
      unsigned count = s_u(right()) % 32;
      // Arithmetic shift: the sign propagates.
      return l < 0 ? s_s(~(~s_u(l) >> count)) : s_s(s_u(l) >> count);
    }
    case H_SHL: {
      std::int32_t l = left();
      unsigned count = s_u(right()) % 32;
      return s_s(s_u(l) << count);
    }
    // The target type is not applied; the operand's value passes through unchanged.
    case H_CAST:
      return left();
    default:
      post_error(1253);
      return 0;
  }
}

// Takes the name of an identifier node over and frees the node.
char* s_take_name(pcodehl* ident) {
  char* name = ident->data.ident.name;
  // Cleared so that freeing the node does not take the string along; the caller now owns it.
  ident->data.ident.name = nullptr;
  hl_free_ast(ident);
  return name;
}

}  // namespace

hinst* asmInstruction(char* mnemonic, hoperand* operands, long line, char* file) {
  hinst* inst = hl_new<hinst>();
  inst->type = INST_HINST;
  inst->text = mnemonic;
  inst->operands = operands;
  inst->line = line;
  inst->file = file;
  return inst;
}

hinst* asmLabel(char* name, long line, const char* file) {
  hinst* inst = hl_new<hinst>();
  inst->type = LABEL_HINST;
  inst->text = name;
  inst->line = line;
  // The record gets its own copy of the file name, while asmInstruction stores the pointer it is
  // given.
  inst->file = hl_strdup(file);
  return inst;
}

std::int32_t s_compute_asm_constant(const pcodehl* expression) {
  bool too_deep = false;
  return s_compute(expression, 0, too_deep);
}

// Every field of the operand is reset, `next` included, so it must be linked into its chain after
// this call. The expression tree is used up on every path.
void resolve_asm_constant_expression(hoperand* operand, pcodehl* expression) {
  *operand = hoperand{};
  if (expression != nullptr && expression->opcode == H_CAST) {
    pcodehl* inner = expression->left;
    // The inner expression is detached before the cast node is freed; otherwise it would be freed
    // with it. Only one outer cast is removed here.
    expression->left = nullptr;
    hl_free_ast(expression);
    expression = inner;
  }
  if (expression == nullptr) {
    post_error(1253);
    return;
  }
  if (expression->opcode == H_IDENT) {
    operand->name = s_take_name(expression);
    operand->value = 0;
    return;
  }
  // Handles a symbol with an offset: foo + 2 gives name foo and value 2, foo - 2 gives value -2.
  // The symbol must stand on the left; 2 + foo goes to the constant evaluation below, which
  // reports the identifier with 1253.
  if ((expression->opcode == H_ADD || expression->opcode == H_SUB) && expression->left != nullptr &&
      expression->left->opcode == H_IDENT) {
    std::int32_t value = s_compute_asm_constant(expression->right);
    operand->value = expression->opcode == H_SUB ? s_s(0u - s_u(value)) : value;
    operand->name = s_take_name(expression->left);
    // s_take_name has already freed this child, so the link is cleared to keep hl_free_ast from
    // freeing it a second time.
    expression->left = nullptr;
    hl_free_ast(expression);
    return;
  }
  operand->value = s_compute_asm_constant(expression);
  hl_free_ast(expression);
}
