// Constant expressions translated straight from the syntax tree (array
// dimensions, bit-field widths, enumeration values), and the initialiser
// descriptions the grammar builds for declarations.

#include <utility>
#include <vector>

#include "compiler/translate/trnlayer.h"
#include "compiler/translate/trnlayer_context.h"

namespace {

// Makes the value that replaces a refused constant expression. One is valid both as an array
// dimension and as a bit-field width, where zero would lead to further trouble.
pcodell_t* s_char_one(long line, const char* file) {
  typed_constant one;
  one.type = CT_CHAR;
  one.value.int32 = 1;
  return trnConstant(one, line, file);
}

// Walks the tree from the leaves up and lets the ordinary expression handlers do the typing and
// folding. Null means that an operand was missing or an opcode unknown. A non-null result need not
// be constant: a name may yield an object, and it is s_constant_expression that refuses it.
pcodell_t* s_build(const pcodehl* hl) {
  if (hl == nullptr) return nullptr;
  const long line = hl->line;
  const char* file = hl->file;
  if (hl->opcode == H_CALL) {
    pcodell_t* callee = s_build(hl->left);
    if (callee == nullptr) return nullptr;
    // A plain function name has function type and must be converted before the call; a callee of
    // another type, such as a pointer, is passed on unchanged.
    if (trn_is_function(callee->type)) callee = trnLvalueToRvalue(callee, line, file);
    return trn_call(callee, nullptr, line, file);
  }
  // Handled ahead of the general operands so that only the selected arm is translated. In 0 ? 1 /
  // 0 : 3 the division is never built and so posts nothing; the result is 3.
  if (hl->opcode == H_COND) {
    if (hl->right == nullptr || hl->right->opcode != H_CONDSEP) trn_broken("hl->right->opcode == H_CONDSEP");
    pcodell_t* condition = s_build(hl->left);
    bool second = condition != nullptr && is_pcodell_constant(condition) && trn_is_zero(condition);
    pcodellFreeTree(condition);
    return s_build(second ? hl->right->right : hl->right->left);
  }
  // Both sides are built before the operator is looked at, also for && and ||, so the right side's
  // diagnostics appear even where the left side alone decides the value.
  pcodell_t* l = s_build(hl->left);
  pcodell_t* r = s_build(hl->right);
  // A handler needs the operands its operator takes; a tree short of one is
  // not a constant.
  auto need = [&](bool two) {
    // With two false only the left operand is required. On failure the operand that was built is
    // freed here, because no handler will take it over.
    if (l != nullptr && (!two || r != nullptr)) return true;
    pcodellFreeTree(l);
    pcodellFreeTree(r);
    l = r = nullptr;
    return false;
  };
  switch (hl->opcode) {
    case H_ADD: return need(true) ? trnAdd(l, r, 0, line, file) : nullptr;
    case H_SUB: return need(true) ? trnSub(l, r, line, file) : nullptr;
    case H_MUL: return need(true) ? trnMul(l, r, line, file) : nullptr;
    case H_DIV: return need(true) ? trnDiv(l, r, line, file) : nullptr;
    case H_MOD: return need(true) ? trnMod(l, r, line, file) : nullptr;
    case H_PREINC: return need(false) ? trnPreIncrement(l, line, file) : nullptr;
    case H_PSTINC: return need(false) ? trnPostIncrement(l, line, file) : nullptr;
    case H_PREDEC: return need(false) ? trnPreDecrement(l, line, file) : nullptr;
    case H_PSTDEC: return need(false) ? trnPostDecrement(l, line, file) : nullptr;
    case H_MINUS: return need(false) ? trnUnaryMinus(l, line, file) : nullptr;
    case H_PLUS: pcodellFreeTree(r); return l;
    case H_INDIR: return need(false) ? trnIndir(l, line, file) : nullptr;
    case H_REF: return need(false) ? trnReference(l, line, file) : nullptr;
    case H_INDEX: return need(true) ? trnIndex(l, r, line, file) : nullptr;
    case H_EQ: return need(true) ? trnEqual(l, r, line, file) : nullptr;
    case H_NE: return need(true) ? trnNotEqual(l, r, line, file) : nullptr;
    case H_LT: return need(true) ? trnLessThan(l, r, line, file) : nullptr;
    case H_GT: return need(true) ? trnGreaterThan(l, r, line, file) : nullptr;
    case H_LTE: return need(true) ? trnLessThanEqual(l, r, line, file) : nullptr;
    case H_GTE: return need(true) ? trnGreaterThanEqual(l, r, line, file) : nullptr;
    case H_LNOT: return need(false) ? trnLogicalNot(l, line, file) : nullptr;
    case H_LAND: return need(true) ? trnLogicalAnd(l, r, line, file) : nullptr;
    case H_LOR: return need(true) ? trn_logical_or(l, r, line, file) : nullptr;
    case H_BNOT: return need(false) ? trnBitwiseNot(l, line, file) : nullptr;
    case H_BAND: return need(true) ? trnBitwiseAnd(l, r, line, file) : nullptr;
    case H_BOR: return need(true) ? trnBitwiseOr(l, r, line, file) : nullptr;
    case H_BXOR: return need(true) ? trnBitwiseXor(l, r, line, file) : nullptr;
    case H_SHR: return need(true) ? trnShiftRight(l, r, line, file) : nullptr;
    case H_SHL: return need(true) ? trnShiftLeft(l, r, line, file) : nullptr;
    case H_ASSIGN: return need(true) ? trnAssign(l, r, 0, line, file) : nullptr;
    case H_MULA: return need(true) ? trnMulAssign(l, r, line, file) : nullptr;
    case H_DIVA: return need(true) ? trnDivAssign(l, r, line, file) : nullptr;
    case H_MODA: return need(true) ? trnModAssign(l, r, line, file) : nullptr;
    case H_ADDA: return need(true) ? trnAddAssign(l, r, line, file) : nullptr;
    case H_SUBA: return need(true) ? trnSubAssign(l, r, line, file) : nullptr;
    case H_SHLA: return need(true) ? trnShiftLeft_assign(l, r, line, file) : nullptr;
    case H_SHRA: return need(true) ? trnShiftRight_assign(l, r, line, file) : nullptr;
    case H_ANDA: return need(true) ? trnAndAssign(l, r, line, file) : nullptr;
    case H_ORA: return need(true) ? trnOrAssign(l, r, line, file) : nullptr;
    case H_XORA: return need(true) ? trnXorAssign(l, r, line, file) : nullptr;
    // The left side is translated for its diagnostics and then dropped, so (1, 5) gives 5.
    case H_COMMA: pcodellFreeTree(l); return r;
    case H_MEMBER:
      return need(false) ? trnMemberAccess(l, hl->data.member.name, static_cast<int>(hl->data.member.dot), line, file)
                         : nullptr;
    case H_IDENT: return trnIdent(hl->data.ident.name, 1, 0, line, file);
    case H_CNST: {
      typed_constant c;
      c.type = hl->data.cnst.ctype;
      c.value.int32 = hl->data.cnst.value;
      return trnConstant(c, line, file);
    }
    case H_STRING: return trnStringLiteral(hl->data.string.bytes, hl->data.string.length, line, file);
    case H_SIZEOFEXPR: return need(false) ? trnSizeofExpression(l, line, file) : nullptr;
    // The type hangs on the node itself and not on an operand, so there is nothing for need to
    // check.
    case H_SIZEOFTYPE: return trn_sizeof_type(hl->data.type_name.types, line, file);
    case H_CAST:
      return need(false) ? trnCast(l, trnResolveType(hl->data.type_name.types, line, file), line, file) : nullptr;
    default:
      post_error(100, "unhandled opcode in constant expression");
      return nullptr;
  }
}

}  // namespace

// Uses a work list instead of recursion, so measuring a very deep tree cannot exhaust the call
// stack. The root counts as level 1, and a tree exactly limit levels deep still passes: with a
// limit of 2, a root, its right child and that child's right child reach 3 and give true.
bool trn_hl_depth_exceeds(const pcodehl* root, int limit) {
  std::vector<std::pair<const pcodehl*, int>> work;
  if (root != nullptr) work.emplace_back(root, 1);
  while (!work.empty()) {
    // The pair is copied out, not bound by reference, since pop_back destroys the element.
    auto [node, depth] = work.back();
    work.pop_back();
    if (depth > limit) return true;
    if (node->left != nullptr)
      work.emplace_back(node->left, hl_left_operand_nests(node->opcode) ? depth + 1 : depth);
    // A right operand always adds a level, whereas a left one does so only for operators that
    // hl_left_operand_nests names; a long left-leaning chain of the others stays at one level.
    if (node->right != nullptr) work.emplace_back(node->right, depth + 1);
  }
  return false;
}

pcodell_t* s_build_constant_expression(const pcodehl* node) {
  if (node == nullptr) return nullptr;
  // The depth is tested before anything is translated. An over-deep tree yields the constant 1, so
  // s_constant_expression accepts it and does not add 1219 to the 1305 posted here.
  if (trn_hl_depth_exceeds(node, kMaxExpressionDepth)) {
    // Moves the current line to that of the expression before posting, and does not put it back.
    yylineno = static_cast<int>(node->line);
    post_error(1305, kMaxExpressionDepth);
    return s_char_one(node->line, node->file);
  }
  return s_build(node);
}

pcodell_t* s_constant_expression(const pcodehl* node) {
  pcodell_t* result = s_build_constant_expression(node);
  if (result != nullptr && is_pcodell_constant(result)) return result;
  post_error(1219);
  pcodellFreeTree(result);
  return s_char_one(node != nullptr ? node->line : yylineno, node != nullptr ? node->file : nullptr);
}

init_desc* trnInitializerValue(pcodell_t* expression) {
  init_desc* d = trn_new<init_desc>();
  d->kind = INIT_VALUE;
  d->expr = expression;
  d->line = expression != nullptr ? expression->line : yylineno;
  d->file = expression != nullptr ? expression->file : nullptr;
  // A single record is a complete list whose last element is itself, which lets trnInitializerList
  // append to it without a special case.
  d->last = d;
  return d;
}

// Keeps nested initialisers as one flat chain with brace markers: {1, {2, 3}} becomes open, 1,
// open, 2, 3, close, close. Without braces, two null lists give null.
init_desc* trnInitializerList(init_desc* first, init_desc* rest, int braced) {
  init_desc* head = first;
  if (head == nullptr) {
    head = rest;
  } else if (rest != nullptr) {
    // Link first, then move last; the other way round the old tail would be lost and rest would
    // never be joined to the list.
    head->last->next = rest;
    head->last = rest->last;
  }
  if (!braced) return head;
  init_desc* open = trn_new<init_desc>();
  open->kind = INIT_OPEN_BRACE;
  init_desc* close = trn_new<init_desc>();
  close->kind = INIT_CLOSE_BRACE;
  long line = head != nullptr ? head->line : yylineno;
  const char* file = head != nullptr ? head->file : nullptr;
  open->line = close->line = line;
  open->file = close->file = file;
  // Empty braces give just the two markers, with open leading straight to close.
  open->next = head != nullptr ? head : close;
  if (head != nullptr) head->last->next = close;
  // The open marker is the head now, so it must carry the tail; otherwise a later append to this
  // braced list would fail.
  open->last = close;
  return open;
}
