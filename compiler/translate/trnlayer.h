/*
 * Turns a C function, its declarations and its expressions into low-level trees and statement
 * lists. A definition runs in a fixed order: trn_begin_function, its parameters through
 * trn_declare_sym, trn_begin_function_body, the locals and statements, and at last trnFunction.
 * The state these calls set is shared, and trn_declare_sym and trnProcessInitializers read it to
 * tell a parameter, a local and a file-scope object apart. Expression handlers take operands that
 * are already translated, so a tree grows from its leaves upward. Constant expressions instead
 * arrive as a whole syntax tree, which is walked here and fed to the same expression handlers.
 */
#pragma once
// The construct handlers of the translator: one per C construct, called by
// the second grammar's actions. Each checks its construct, posts numbered
// diagnostics for what is wrong with the source and returns a usable tree or
// statement list, so that translation goes on; the trees are made by the
// builders of trnzu.h and typed here.

#include <cstdint>

#include "compiler/front/const.h"
#include "compiler/front/pcodehl.h"
#include "compiler/front/pragma.h"
#include "compiler/translate/pcodell.h"
#include "compiler/translate/trnzu.h"

struct type_t;
struct type_param;
struct symbol_t;
struct hinst;

// Function definitions and the translation context.
signed char trnInFunction();
signed char trnInFunctionBody();
symbol_t* trn_begin_function(const char* name);
// Ends the stretch in which trn_declare_sym takes each new name for a parameter of the definition.
// Called too late, the first locals would be declared as parameters, and the faults in them would
// go unreported, since that stretch repeats declarations already checked in the prototype.
void trn_begin_function_body();
pcodell_stmt* trnFunction(symbol_t* function, pcodell_stmt* declarations, pcodell_stmt* body,
                          long begin_line, const char* begin_file, long end_line, const char* end_file);
pcodell_stmt* trnPostProcess(pcodell_stmt* list);
// A fresh compiler label name "___<prefix>_lblNNNNN"; the text stays valid
// until the next call.
const char* sGetInternalLabelName(const char* prefix);
// The current function's frame sizes (bytes).
int trn_param_frame_size();
// Counts automatic locals only. They are laid out one at a time as trnProcessInitializers meets an
// AUTO symbol inside a body, so the size is final only when the last declaration of the body has
// been handled.
int trn_stack_frame_size();

// Declarations.
int trnResolveSclass(const typehl* type_list);
// Returns null when the declaration is refused, for instance after a clash of linkage, so test the
// result before giving it to trnProcessInitializers, which dereferences it. A redeclaration with
// linkage returns the earlier symbol, now carrying the new type. Read the type back from the
// symbol and not from the argument: a definition's parameter int a[4] is stored as a pointer to
// int, and an object declared void is replaced by an int one.
symbol_t* trn_declare_sym(const char* name, type_t* type, int sclass, int in_prototype,
                          int is_definition_parameter, long line, const char* file);
// Produces no code: the result is null for every type. It only walks the type chain to the first
// tagged type and raises an internal error if that type has a definition and yet is followed by a
// further link.
pcodell_stmt* trnDeclareType(type_t* type, long line, const char* file);
// Decides where a declared object lives. At file scope an initialiser marks the symbol as
// initialised and turns an extern object into a definition, while a plain or static one without it
// becomes tentative. The section is chosen after the initialiser has been processed, because the
// choice tests the symbol's init: with one the object goes to the idata section, without one to
// the udata section.
pcodell_stmt* trnProcessInitializers(symbol_t* symbol, init_desc* initializer);

// Types.
type_t* trnResolveType(const typehl* type_list, long line, const char* file);
int trn_check_illegal_tag_reference(const type_t* type);
pcodell_t* trn_sizeof_type(const typehl* type_list, long line, const char* file);

// Statements.
pcodell_stmt* trnCompoundStatement(pcodell_stmt* statements, pcodell_stmt* declarations);
pcodell_t* trnNop(long line, const char* file);
pcodell_stmt* trnLabel(const char* name, pcodell_stmt* statement, long line, const char* file);
pcodell_stmt* trnJumpStatement(const char* name, long line, const char* file);
pcodell_stmt* trnIfStatement(pcodell_t* condition, pcodell_stmt* body, long line, const char* file);
pcodell_stmt* trnIfElseStatement(pcodell_t* condition, pcodell_stmt* then_part,
                                 pcodell_stmt* else_part, long line1, const char* file1,
                                 long line2, const char* file2);
// Call this before the loop body is translated. The two labels it hands back belong to the
// matching while, do-while or for handler, which is called once the body is a finished list.
void trnEnterLoopStatement(const char* prefix, symbol_t** continue_label, symbol_t** break_label);
pcodell_stmt* trnWhileStatement(pcodell_t* condition, pcodell_stmt* body, symbol_t* continue_label,
                                symbol_t* break_label, long line, const char* file);
pcodell_stmt* trnDoWhileStatement(pcodell_t* condition, pcodell_stmt* body,
                                  symbol_t* continue_label, symbol_t* break_label, long line,
                                  const char* file);
pcodell_stmt* trnForStatement(pcodell_t* init, pcodell_t* condition, pcodell_t* step,
                              pcodell_stmt* body, symbol_t* continue_label, symbol_t* break_label,
                              long line, const char* file);
pcodell_stmt* trnBreakStatement(long line, const char* file);
pcodell_stmt* trnContinueStatement(long line, const char* file);
// Opens the switch ahead of its body, and trnSwitchStatementEnd closes it afterwards. The case and
// default handlers are not told which switch they belong to, so these two calls must nest as the
// source does.
pcodell_t* trnSwitchStatementBegin(pcodell_t* control, long line, const char* file);
pcodell_stmt* trnCaseStatement(pcodell_t* value, pcodell_stmt* statement, long line, const char* file);
pcodell_stmt* trnDefaultStatement(pcodell_stmt* statement, long line, const char* file);
pcodell_stmt* trnSwitchStatementEnd(pcodell_t* control, pcodell_stmt* body, long line, const char* file);
pcodell_stmt* trnReturnStatement(pcodell_t* value, long line, const char* file);
pcodell_t* trnAssembly(hinst* list);

// Expressions.
type_t* trn_truth_type();
pcodell_t* trn_integer_promotion(pcodell_t* e);
pcodell_t* s_do_integer_promotion(pcodell_t* e);
pcodell_t* trnLvalueToRvalue(pcodell_t* e, long line, const char* file);
// Takes both operands by address because either may be replaced by a converted tree; go on with
// what a and b hold afterwards, not with earlier copies of the pointers.
void trnUsualArithmeticConversions(pcodell_t** a, pcodell_t** b);
pcodell_t* trnConstant(typed_constant constant, long line, const char* file);
pcodell_t* trnIdent(const char* name, int is_object, int is_callee, long line, const char* file);
pcodell_t* trnSizeofExpression(pcodell_t* e, long line, const char* file);
pcodell_t* trnCommaExpression(pcodell_t* a, pcodell_t* b, long line, const char* file);
pcodell_t* trnRight(pcodell_t* a, pcodell_t* b, long line, const char* file);
pcodell_t* trnAdd(pcodell_t* a, pcodell_t* b, int scale, long line, const char* file);
pcodell_t* trnSub(pcodell_t* a, pcodell_t* b, long line, const char* file);
pcodell_t* trnMul(pcodell_t* a, pcodell_t* b, long line, const char* file);
pcodell_t* trnDiv(pcodell_t* a, pcodell_t* b, long line, const char* file);
pcodell_t* trnMod(pcodell_t* a, pcodell_t* b, long line, const char* file);
pcodell_t* trnShiftLeft(pcodell_t* a, pcodell_t* b, long line, const char* file);
pcodell_t* trnShiftRight(pcodell_t* a, pcodell_t* b, long line, const char* file);
pcodell_t* trnBitwiseAnd(pcodell_t* a, pcodell_t* b, long line, const char* file);
pcodell_t* trnBitwiseOr(pcodell_t* a, pcodell_t* b, long line, const char* file);
pcodell_t* trnBitwiseXor(pcodell_t* a, pcodell_t* b, long line, const char* file);
pcodell_t* trnBitwiseNot(pcodell_t* e, long line, const char* file);
pcodell_t* trnUnaryPlus(pcodell_t* e, long line, const char* file);
pcodell_t* trnUnaryMinus(pcodell_t* e, long line, const char* file);
pcodell_t* trnTest(pcodell_t* e, long line, const char* file);
pcodell_t* trnLogicalNot(pcodell_t* e, long line, const char* file);
pcodell_t* trn_logical_or(pcodell_t* a, pcodell_t* b, long line, const char* file);
pcodell_t* trnLogicalAnd(pcodell_t* a, pcodell_t* b, long line, const char* file);
pcodell_t* trnLessThan(pcodell_t* a, pcodell_t* b, long line, const char* file);
pcodell_t* trnGreaterThan(pcodell_t* a, pcodell_t* b, long line, const char* file);
pcodell_t* trnLessThanEqual(pcodell_t* a, pcodell_t* b, long line, const char* file);
pcodell_t* trnGreaterThanEqual(pcodell_t* a, pcodell_t* b, long line, const char* file);
pcodell_t* trnEqual(pcodell_t* a, pcodell_t* b, long line, const char* file);
pcodell_t* trnNotEqual(pcodell_t* a, pcodell_t* b, long line, const char* file);
pcodell_t* trnConditional(pcodell_t* c, pcodell_t* a, pcodell_t* b, long line, const char* file);
pcodell_t* trnReference(pcodell_t* e, long line, const char* file);
pcodell_t* trnIndir(pcodell_t* p, long line, const char* file);
pcodell_t* trnIndex(pcodell_t* a, pcodell_t* b, long line, const char* file);
pcodell_t* trnMemberAccess(pcodell_t* e, const char* name, int is_dot, long line, const char* file);
pcodell_t* trnCast(pcodell_t* e, const type_t* to, long line, const char* file);
// A value an enclosing expression or statement takes: an assignment of a
// volatile object hands on the value it wrote, not the object read again.
pcodell_t* trnUsedValue(pcodell_t* e, long line, const char* file);
int trnConfirmLval(pcodell_t* e);

// Assignments, increments and decrements.
int trn_can_assign(const type_t* to, const pcodell_t* value, int check);
pcodell_t* trnAssign(pcodell_t* target, pcodell_t* value, int check, long line, const char* file);
pcodell_t* trnAddAssign(pcodell_t* target, pcodell_t* value, long line, const char* file);
pcodell_t* trnSubAssign(pcodell_t* target, pcodell_t* value, long line, const char* file);
pcodell_t* trnMulAssign(pcodell_t* target, pcodell_t* value, long line, const char* file);
pcodell_t* trnDivAssign(pcodell_t* target, pcodell_t* value, long line, const char* file);
pcodell_t* trnModAssign(pcodell_t* target, pcodell_t* value, long line, const char* file);
pcodell_t* trnShiftLeft_assign(pcodell_t* target, pcodell_t* value, long line, const char* file);
pcodell_t* trnShiftRight_assign(pcodell_t* target, pcodell_t* value, long line, const char* file);
pcodell_t* trnAndAssign(pcodell_t* target, pcodell_t* value, long line, const char* file);
pcodell_t* trnOrAssign(pcodell_t* target, pcodell_t* value, long line, const char* file);
pcodell_t* trnXorAssign(pcodell_t* target, pcodell_t* value, long line, const char* file);
pcodell_t* trnPreIncrement(pcodell_t* target, long line, const char* file);
pcodell_t* trnPreDecrement(pcodell_t* target, long line, const char* file);
pcodell_t* trnPostIncrement(pcodell_t* target, long line, const char* file);
pcodell_t* trnPostDecrement(pcodell_t* target, long line, const char* file);

// Calls and arguments.
pcodell_t* trnArg(pcodell_t* argument, type_param* parameter, pcodell_t* callee, int argument_number,
                  int extra_allowed, long line, const char* file);
// A null argument tree stands for a call without arguments. The constant expression walk first
// passes a callee of function type through trnLvalueToRvalue.
pcodell_t* trn_call(pcodell_t* callee, pcodell_t* arguments, long line, const char* file);

// Constant expressions, translated straight from the syntax tree.
pcodell_t* s_build_constant_expression(const pcodehl* node);
// Adds the test for constancy to the builder above. A missing tree or one that does not come out
// constant is reported as 1219, freed and replaced by the char constant 1, so the caller can go on
// with a value.
pcodell_t* s_constant_expression(const pcodehl* node);

// Initialiser descriptions.
init_desc* trnInitializerValue(pcodell_t* expression);
// Consumes both lists and returns the new head. Pass heads only, since the last pointer is kept
// current in the first record of a list and nowhere else.
init_desc* trnInitializerList(init_desc* first, init_desc* rest, int braced);

// Pragmas, interrupt functions and string literals.
pcodell_t* trnPragma(const pragma_record& record, long line, const char* file);
pcodell_t* trnStringLiteral(const char* text, long length, long line, const char* file);
void sPostProcessInterruptList();
pcodell_t* sPostProcessStringLiteralTable();
// Applies one configuration choice of a config pragma to its byte; 0 when
// its bits had been specified before.
struct config_choice;
int s_set_config_value(const config_choice* choice);
