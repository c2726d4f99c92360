// The register and library symbols, the move, load, stack and clean-up
// templates, and function frames.

#include "compiler/codegen/genzu.h"

#include <string>
#include <vector>

#include "compiler/codegen/genemit.h"
#include "compiler/front/cmdline.h"
#include "compiler/front/runstate.h"
#include "compiler/front/size.h"
#include "compiler/front/type.h"
#include "compiler/translate/default_rom_range.h"
#include "compiler/translate/pcodell.h"
#include "diagnostics/cerror.h"

// Builds the instruction lists for moves, loads, stack traffic, function frames and interrupt
// entry and exit, and holds the register and library symbols those lists name. genInitSymbols has
// to run first, because these pointers are null until then and templates choose their form by
// comparing symbol addresses. An ordinary function body is wrapped by s_process_non_interrupt
// between frame set-up, frame removal and RETURN. An interrupt body is first scanned by the
// s_does_change functions, whose verdicts tell s_process_interrupt what to push before the body
// and pop in mirror order after it. Hooks in codegen_variant replace some of these steps for
// another program model.
symbol_t* BSRsym;
symbol_t* STATUSsym;
symbol_t* WREGsym;
symbol_t* FSR0sym;
symbol_t* FSR0Lsym;
symbol_t* FSR0Hsym;
symbol_t* INDF0sym;
symbol_t* PREINC0sym;
symbol_t* POSTINC0sym;
symbol_t* POSTDEC0sym;
symbol_t* FSR1sym;
symbol_t* FSR1Lsym;
symbol_t* FSR1Hsym;
symbol_t* INDF1sym;
symbol_t* POSTDEC1sym;
symbol_t* PREINC1sym;
symbol_t* POSTINC1sym;
symbol_t* FSR2sym;
symbol_t* FSR2Lsym;
symbol_t* FSR2Hsym;
symbol_t* INDF2sym;
symbol_t* PREINC2sym;
symbol_t* POSTINC2sym;
symbol_t* POSTDEC2sym;
symbol_t* PLUSW0sym;
symbol_t* PLUSW1sym;
symbol_t* PLUSW2sym;
symbol_t* PRODsym;
symbol_t* PRODLsym;
symbol_t* PRODHsym;
symbol_t* TBLPTRsym;
symbol_t* TBLPTRLsym;
symbol_t* TBLPTRHsym;
symbol_t* TBLPTRUsym;
symbol_t* TABLATsym;
symbol_t* PCLsym;
symbol_t* PCLATHsym;
symbol_t* PCLATUsym;
symbol_t* TOSsym;
symbol_t* STKPTRsym;

symbol_t* StackSym;
// Assigned here only when no genInitLibrarySymbols hook is set; with a hook, genInitSymbols
// returns before it reaches this symbol and the routine symbols below.
symbol_t* RETVALsym;

symbol_t* __div08usym;
symbol_t* __div08ssym;
symbol_t* __mod08usym;
symbol_t* __mod08ssym;
symbol_t* __div16usym;
symbol_t* __div16ssym;
symbol_t* __mod16usym;
symbol_t* __mod16ssym;
symbol_t* __div24usym;
symbol_t* __div24ssym;
symbol_t* __mod24usym;
symbol_t* __mod24ssym;
symbol_t* __div32usym;
symbol_t* __div32ssym;
symbol_t* __mod32usym;
symbol_t* __mod32ssym;
symbol_t* __mul16sym;
symbol_t* __mul24sym;
symbol_t* __mul32sym;
symbol_t* __addFPsym;
symbol_t* __subFPsym;
symbol_t* __mulFPsym;
symbol_t* __divFPsym;
symbol_t* __castFP32sym;
symbol_t* __castFP24sym;
symbol_t* __castFP16sym;
symbol_t* __castFP08sym;
symbol_t* __cast32sFPsym;
symbol_t* __cast24sFPsym;
symbol_t* __cast16sFPsym;
symbol_t* __cast08sFPsym;
symbol_t* __cast32uFPsym;
symbol_t* __cast24uFPsym;
symbol_t* __cast16uFPsym;
symbol_t* __cast08uFPsym;
symbol_t* __ltFPsym;
symbol_t* __gtFPsym;
symbol_t* __eqFPsym;
symbol_t* pow2x16sym;

// An object rather than a pointer, so its address is valid even before genInitSymbols has run.
symbol_t TBLPTRDEREFsym{};

namespace {

// Picks the base type that genInitSymbols copies for a register: char_type, int_type or
// short_long_int_type.
enum RegisterWidth { kChar, kInt, kShortLong };

// One register: the name to declare and the address of the global pointer that receives the new
// symbol.
struct RegisterRow {
  const char* name;
  symbol_t** global;
  RegisterWidth width;
  // Used twice: it goes into the symbol's type, and gen_is_volatile_register searches for it.
  bool is_volatile;
};

// In creation order, which is also the order of the file-scope entries.
const RegisterRow kRegisters[] = {
    {"BSR", &BSRsym, kChar, false},          {"STATUS", &STATUSsym, kChar, false},
    {"WREG", &WREGsym, kChar, false},        {"FSR0", &FSR0sym, kInt, false},
    {"FSR0L", &FSR0Lsym, kChar, false},      {"FSR0H", &FSR0Hsym, kChar, false},
    {"INDF0", &INDF0sym, kChar, false},      {"PREINC0", &PREINC0sym, kChar, true},
    {"POSTINC0", &POSTINC0sym, kChar, true}, {"POSTDEC0", &POSTDEC0sym, kChar, true},
    {"FSR1", &FSR1sym, kInt, false},         {"FSR1L", &FSR1Lsym, kChar, false},
    {"FSR1H", &FSR1Hsym, kChar, false},      {"INDF1", &INDF1sym, kChar, false},
    {"POSTDEC1", &POSTDEC1sym, kChar, true}, {"PREINC1", &PREINC1sym, kChar, true},
    {"POSTINC1", &POSTINC1sym, kChar, true}, {"FSR2", &FSR2sym, kInt, false},
    {"FSR2L", &FSR2Lsym, kChar, false},      {"FSR2H", &FSR2Hsym, kChar, false},
    {"INDF2", &INDF2sym, kChar, false},      {"PREINC2", &PREINC2sym, kChar, true},
    {"POSTINC2", &POSTINC2sym, kChar, true}, {"POSTDEC2", &POSTDEC2sym, kChar, true},
    {"PLUSW0", &PLUSW0sym, kChar, true},     {"PLUSW1", &PLUSW1sym, kChar, true},
    {"PLUSW2", &PLUSW2sym, kChar, true},     {"PROD", &PRODsym, kInt, false},
    {"PRODL", &PRODLsym, kChar, false},      {"PRODH", &PRODHsym, kChar, false},
    {"TBLPTR", &TBLPTRsym, kShortLong, true}, {"TBLPTRL", &TBLPTRLsym, kChar, true},
    {"TBLPTRH", &TBLPTRHsym, kChar, true},   {"TBLPTRU", &TBLPTRUsym, kChar, true},
    {"TABLAT", &TABLATsym, kChar, true},     {"PCL", &PCLsym, kChar, true},
    {"PCLATH", &PCLATHsym, kChar, true},     {"PCLATU", &PCLATUsym, kChar, true},
    {"TOS", &TOSsym, kShortLong, false},     {"STKPTR", &STKPTRsym, kChar, true},
};

// Like RegisterRow, but without width or volatility, since every routine gets the type built by
// s_routine_type.
struct RoutineRow {
  const char* name;
  symbol_t** global;
};

// Serves both genInitSymbols, which declares each routine, and s_is_math_symbol, which recognises
// it. A routine added here is therefore also treated as a library call by the interrupt scan,
// unless an is_library_routine hook decides instead.
const RoutineRow kRoutines[] = {
    {"__div08u", &__div08usym},       {"__div08s", &__div08ssym},       {"__mod08u", &__mod08usym},
    {"__mod08s", &__mod08ssym},       {"__div16u", &__div16usym},       {"__div16s", &__div16ssym},
    {"__mod16u", &__mod16usym},       {"__mod16s", &__mod16ssym},       {"__div24u", &__div24usym},
    {"__div24s", &__div24ssym},       {"__mod24u", &__mod24usym},       {"__mod24s", &__mod24ssym},
    {"__div32u", &__div32usym},       {"__div32s", &__div32ssym},       {"__mod32u", &__mod32usym},
    {"__mod32s", &__mod32ssym},       {"__mul16", &__mul16sym},         {"__mul24", &__mul24sym},
    {"__mul32", &__mul32sym},         {"__addFP", &__addFPsym},         {"__subFP", &__subFPsym},
    {"__mulFP", &__mulFPsym},         {"__divFP", &__divFPsym},         {"__castFP32", &__castFP32sym},
    {"__castFP24", &__castFP24sym},   {"__castFP16", &__castFP16sym},   {"__castFP08", &__castFP08sym},
    {"__cast32sFP", &__cast32sFPsym}, {"__cast24sFP", &__cast24sFPsym}, {"__cast16sFP", &__cast16sFPsym},
    {"__cast08sFP", &__cast08sFPsym}, {"__cast32uFP", &__cast32uFPsym}, {"__cast24uFP", &__cast24uFPsym},
    {"__cast16uFP", &__cast16uFPsym}, {"__cast08uFP", &__cast08uFPsym}, {"__ltFP", &__ltFPsym},
    {"__gtFP", &__gtFPsym},           {"__eqFP", &__eqFPsym},           {"__pow2x16", &pow2x16sym},
};

// Symbols the code generator names are external references of the module:
// linkage and storage class 100 keep them out of the master symbol list.
symbol_t* s_declare(const char* name, type_t* type) {
  symbol_t* sym = sym_create_symbol(name, type, LINKAGE_EXTERNAL, SCLASS_EXTERN);
  sym_declare_symbol(sym, 1, 0, "");
  return sym;
}

// Callers change the location, range or signedness of the type they get, so each needs its own
// copy; writing to the shared base type would alter every other use of it. `what` is the text of
// the assertion raised when the base is missing or the copy fails.
type_t* s_copy(const type_t* base, const char* what) {
  if (base == nullptr) _assert(what, "genzu", __LINE__);
  type_t* type = type_copy(base);
  if (type == nullptr) _assert(what, "genzu", __LINE__);
  return type;
}

// The type of every run-time library routine: a prototyped function in
// program memory returning void.
type_t* s_routine_type() {
  type_t* type = type_create();
  type->type = FUNCTION_TYPE;
  type->location = ROM_LOC;
  type->range = get_default_rom_range();
  type->data.function.is_prototype = 1;
  type_t* result = s_copy(void_type, "void_type");
  result->location = RAM_LOC;
  result->range = FAR_RANGE;
  // A function type reaches its result type through next.
  type->next = result;
  return type;
}

}  // namespace

// The base types have to exist before this runs, as s_copy asserts on a null one.
void genInitSymbols() {
  for (const RegisterRow& row : kRegisters) {
    const type_t* base = row.width == kChar ? char_type : row.width == kInt ? int_type : short_long_int_type;
    type_t* type = s_copy(base, "register base type");
    // Register bytes are treated as unsigned, whatever signedness the copied base type has.
    type->data.basic.is_signed = 0;
    type->location = RAM_LOC;
    type->range = NEAR_RANGE;
    type->is_volatile = row.is_volatile ? 1 : 0;
    *row.global = s_declare(row.name, type);
  }
  auto far_char = [] {
    type_t* type = s_copy(char_type, "char_type");
    type->location = RAM_LOC;
    type->range = FAR_RANGE;
    return type;
  };
  StackSym = s_declare("_stack", far_char());
  // The hook takes over the declaration of the library's symbols altogether, so neither __RETVAL0
  // nor the routines in the table are declared when it is set.
  if (genInitLibrarySymbols != nullptr) {
    genInitLibrarySymbols();
    return;
  }
  RETVALsym = s_declare("__RETVAL0", far_char());
  for (const RoutineRow& row : kRoutines) *row.global = s_declare(row.name, s_routine_type());
}

void (*genInitLibrarySymbols)() = nullptr;

bool gen_is_volatile_register(const symbol_t* sym) {
  // Without this test a null symbol would match any register whose global is not assigned yet.
  if (sym == nullptr) return false;
  for (const RegisterRow& row : kRegisters)
    if (row.is_volatile && *row.global == sym) return true;
  return false;
}

int s_is_math_symbol(const symbol_t* sym) {
  // With a genInitLibrarySymbols hook the table's globals may still be null, and a null symbol
  // would then pass for a library routine.
  if (sym == nullptr) return 0;
  for (const RoutineRow& row : kRoutines)
    if (*row.global == sym) return 1;
  return 0;
}

namespace codegen {

// Only addition has a separate form for later bytes, because the carry must travel from byte to
// byte; the bitwise operators treat each byte on its own.
int cop_opcode(int cop, bool next) {
  switch (cop) {
    case B_ADD: return next ? ADDWFC : ADDWF;
    case B_AND: return ANDWF;
    case B_OR: return IORWF;
    case B_XOR: return XORWF;
    default: _assert("valid operator code", "genzu", __LINE__);
  }
}

// There is no `next` choice here, since the instruction set has no add of a literal to W with
// carry.
int cop_literal_opcode(int cop) {
  switch (cop) {
    case B_ADD: return ADDLW;
    case B_AND: return ANDLW;
    case B_OR: return IORLW;
    case B_XOR: return XORLW;
    default: _assert("valid operator code", "genzu", __LINE__);
  }
}

}  // namespace codegen

using codegen::Emit;

// The unnamed argument is ignored: no bank is selected, so the caller must have done that where
// the address needs it.
ocode* ozuMovWF(symbol_t* sym, int32_t off, int, long line, const char* file) {
  return objInst(izu_MOVWF(sym, off), line, file);
}

ocode* ozuBanksel(symbol_t* sym, int32_t off, long line, const char* file) {
  return objInst(izu_BANKSEL(sym, off), line, file);
}

// The pseudo-operands are recognised by symbol address and each takes its own access path;
// `banksel` matters only for an ordinary variable.
ocode* ozuLoadW(symbol_t* sym, int32_t off, int banksel, long line, const char* file) {
  Emit e(line, file);
  if (sym == INDF0sym) {
    e(izu_opWF(MOVF, INDF0sym, 0, 0));
  } else if (sym == TBLPTRLsym) {
    // The plain TBLRD leaves TBLPTR where it is and puts the byte in TABLAT, from where it still
    // has to be moved to W.
    e(izu_TBLRD())(izu_opWF(MOVF, TABLATsym, 0, 0));
  } else if (sym == INDF2sym) {
    // At offset 0 INDF2 reaches the byte directly. Otherwise W first holds the offset for PLUSW2
    // and is then overwritten by the byte itself, so no scratch register is needed.
    if (off == 0)
      e(izu_opWF(MOVF, INDF2sym, 0, 0));
    else
      e(izu_MOVLW(off))(izu_opWF(MOVF, PLUSW2sym, 0, 0));
  } else {
    if (banksel) e.add(ozuBanksel(sym, off, line, file));
    e(izu_opWF(MOVF, sym, off, 0));
  }
  return e.list();
}

// Bytes go in ascending order, so where source and destination overlap, the destination must not
// lie above the source. Callers that use an auto-stepping register such as POSTDEC1 pass n = 1,
// because the offset added for later bytes would name the neighbouring register instead. MOVFF
// leaves W and the flags alone.
ocode* ozuMovFFX(uint32_t n, symbol_t* src, int32_t src_off, symbol_t* dst, int32_t dst_off, long line,
                 const char* file) {
  Emit e(line, file);
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t step = static_cast<int32_t>(i);
    e(izu_MOVFF(src, src_off + step))(izu_MOVFF2(src, src_off + step, dst, dst_off + step));
  }
  return e.list();
}

// A frame-to-frame copy with both offsets counted from FSR2. The instruction holds them as 7-bit
// literals, so each must be 0 to 127.
ocode* ozuMovSS(int32_t zs, int32_t zd, long line, const char* file) {
  Emit e(line, file);
  e(izu_MOVSS(zs))(izu_MOVSS2(zs, zd));
  return e.list();
}

ocode* ozuMovSF(int32_t zs, symbol_t* dst, int32_t dst_off, long line, const char* file) {
  Emit e(line, file);
  e(izu_MOVSF(zs))(izu_MOVSF2(zs, dst, dst_off));
  return e.list();
}

// Unlike ozu_call_direct this pops nothing after the call; removing any arguments is left to the
// caller.
ocode* ozuCallCMATHzu(symbol_t* routine, long line, const char* file) {
  Emit e(line, file);
  e(izu_CALL(routine, 0, 0))(izu_CALL2(routine, 0));
  return e.list();
}

// For k other than 0 this needs FSR1 to point at a free byte, which it overwrites, and it leaves k
// in W instead of the stored value.
ocode* ozuMoveWToStack(int32_t k, long line, const char* file) {
  Emit e(line, file);
  if (k == 0) {
    e(izu_MOVWF(INDF2sym, 0));
  } else {
    // The byte at the stack pointer is free: W waits there while W takes k.
    e(izu_MOVWF(INDF1sym, 0))(izu_MOVLW(k)).add(ozuMovFFX(1, INDF1sym, 0, PLUSW2sym, 0, line, file));
  }
  return e.list();
}

// Any k other than 0 destroys W before the copy, so WREGsym cannot be the source in that case.
ocode* ozuMoveFToStack(symbol_t* sym, int32_t off, int32_t k, long line, const char* file) {
  Emit e(line, file);
  if (k == 0) {
    e.add(ozuMovFFX(1, sym, off, INDF2sym, 0, line, file));
  } else {
    e(izu_MOVLW(k)).add(ozuMovFFX(1, sym, off, PLUSW2sym, 0, line, file));
  }
  return e.list();
}

ocode* ozuLoadStack(int32_t k, symbol_t* dst, int32_t dst_off, int32_t n, long line, const char* file) {
  Emit e(line, file);
  // The first read steps FSR2 up to the second byte and the second read steps it back, so FSR2
  // ends where it began. This takes two MOVFF and leaves W alone, where the general loop would
  // need a MOVLW for the second byte.
  if (k == 0 && n == 2) {
    e.add(ozuMovFFX(1, POSTINC2sym, 0, dst, dst_off, line, file));
    e.add(ozuMovFFX(1, POSTDEC2sym, 0, dst, dst_off + 1, line, file));
    return e.list();
  }
  // W is reloaded with the index for each byte except the one at FSR2 itself. With k = -1 and n =
  // 2, the first byte goes through PLUSW2 with W = -1 and the second through INDF2.
  for (int32_t i = 0; i < n; ++i) {
    if (k + i == 0) {
      e.add(ozuMovFFX(1, INDF2sym, 0, dst, dst_off + i, line, file));
    } else {
      e(izu_MOVLW(k + i)).add(ozuMovFFX(1, PLUSW2sym, 0, dst, dst_off + i, line, file));
    }
  }
  return e.list();
}

// MOVF sets Z and N from the byte, so a caller may test the value straight after the load.
ocode* ozuLoadStackW(int32_t k, long line, const char* file) {
  Emit e(line, file);
  if (k == 0)
    e(izu_opWF(MOVF, INDF2sym, 0, 0));
  else
    e(izu_MOVLW(k))(izu_opWF(MOVF, PLUSW2sym, 0, 0));
  return e.list();
}

// Each copy stores at FSR1 and then lowers it, so byte 0 of the value ends at the highest address.
// ozuPop is the inverse.
ocode* ozuPush(symbol_t* sym, int32_t off, int32_t n, long line, const char* file) {
  Emit e(line, file);
  for (int32_t i = 0; i < n; ++i) e.add(ozuMovFFX(1, sym, off + i, POSTDEC1sym, 0, line, file));
  return e.list();
}

// Starts with the last byte, so the value lies in memory in its normal order, byte 0 lowest.
// ozuPopRev is the inverse.
ocode* ozuPushRev(symbol_t* sym, int32_t off, int32_t n, long line, const char* file) {
  Emit e(line, file);
  for (int32_t i = n - 1; i >= 0; --i) e.add(ozuMovFFX(1, sym, off + i, POSTDEC1sym, 0, line, file));
  return e.list();
}

// PREINC1 raises FSR1 before reading, which undoes the step of POSTDEC1. The byte that ozuPush
// stored last, n - 1, comes back first.
ocode* ozuPop(symbol_t* sym, int32_t off, int32_t n, long line, const char* file) {
  Emit e(line, file);
  for (int32_t i = n - 1; i >= 0; --i) e.add(ozuMovFFX(1, PREINC1sym, 0, sym, off + i, line, file));
  return e.list();
}

// Takes bytes in ascending order, because ozuPushRev stored byte 0 last.
ocode* ozuPopRev(symbol_t* sym, int32_t off, int32_t n, long line, const char* file) {
  Emit e(line, file);
  for (int32_t i = 0; i < n; ++i) e.add(ozuMovFFX(1, PREINC1sym, 0, sym, off + i, line, file));
  return e.list();
}

namespace {

// Matches MOVF reg,F, which writes the byte back to its own place: its effects are the step of the
// pointer and the Z and N flags. With destination W the instruction loads a value and must not
// match.
bool s_is_pointer_bump(const ocode* node, symbol_t* reg) {
  if (node->type != OC_INST) return false;
  const inst* ins = node->data.inst.ins;
  return ins->opcode == MOVF && ins->operand[0].type == SYMBOL_OP && ins->operand[0].data.symbol.sym == reg &&
         ins->operand[1].type == LITERAL_OP && ins->operand[1].data.literal == 1;
}

bool s_is_opcode(const ocode* node, int opcode) {
  return node->type == OC_INST && node->data.inst.ins->opcode == opcode;
}

// Accepts any node of a list, strips matching nodes from the end and returns the new head, or null
// when all of them matched. The first node that does not match stops it, so matches further up
// stay. `count` receives the number of nodes that remain, not the number removed.
template <typename Match>
ocode* s_remove_trailing(ocode* node, int* count, Match matches) {
  if (node == nullptr) {
    if (count != nullptr) *count = 0;
    return nullptr;
  }
  ocode* first = node;
  while (first->prev != nullptr) first = first->prev;
  ocode* last = node;
  while (last->next != nullptr) last = last->next;
  while (last != nullptr && matches(last)) {
    ocode* prev = last->prev;
    // The link is cut before the node is freed, so the list never holds a pointer to freed memory.
    if (prev != nullptr) prev->next = nullptr;
    // The head itself is about to be freed; without this the function would return a dangling
    // pointer.
    if (last == first) first = nullptr;
    ocodeFree(last);
    last = prev;
  }
  if (count != nullptr) {
    int n = 0;
    for (const ocode* p = first; p != nullptr; p = p->next) ++n;
    *count = n;
  }
  return first;
}

}  // namespace

ocode* ozuRemoveTrailingPOSTINCs(ocode* node, int* count, long, const char*) {
  return s_remove_trailing(node, count, [](const ocode* o) { return s_is_pointer_bump(o, POSTINC0sym); });
}
// Stripping these leaves FSR0 short of its final steps, so it suits only callers that no longer
// need the pointer afterwards.
ocode* ozuRemoveTrailingPOSTDECs(ocode* node, int* count, long, const char*) {
  return s_remove_trailing(node, count, [](const ocode* o) { return s_is_pointer_bump(o, POSTDEC0sym); });
}
// A trailing table read is dropped whole, so TABLAT keeps its earlier value as well as TBLPTR.
ocode* ozuRemoveTrailingTBLRDPOSTINCs(ocode* node, int* count, long, const char*) {
  return s_remove_trailing(node, count, [](const ocode* o) { return s_is_opcode(o, TBLRDPOSTINC); });
}
ocode* ozuRemoveTrailingTBLRDPOSTDECs(ocode* node, int* count, long, const char*) {
  return s_remove_trailing(node, count, [](const ocode* o) { return s_is_opcode(o, TBLRDPOSTDEC); });
}

int count_set_bits(uint32_t x) {
  int n = 0;
  // x & (x - 1) clears the lowest set bit, so the loop runs once per set bit: 0xB0 becomes 0xA0,
  // then 0x80, then 0, which gives 3.
  for (; x != 0; x &= x - 1) ++n;
  return n;
}

int zv_log2(uint32_t x) {
  // Only exact powers of two have a result: 0 and 6 give -1, while 1 gives 0 and 8 gives 3.
  if (x == 0 || (x & (x - 1)) != 0) return -1;
  int n = 0;
  while (x > 1) {
    x >>= 1;
    ++n;
  }
  return n;
}

// Function frames.

namespace {

// FSR `f` stepped by `amount` in pieces of at most 63 (the 6-bit literal of
// ADDFSR and SUBFSR).
void s_fsr_steps(Emit& e, bool add, int f, int32_t amount) {
  // An amount of 100 becomes steps of 63 and 37; 0 or less emits nothing.
  while (amount > 0) {
    const int32_t k = amount > 63 ? 63 : amount;
    e(add ? izu_ADDFSR(f, k) : izu_SUBFSR(f, k));
    amount -= k;
  }
}

// Frame set-up and removal both ask this, so they must be given the same sizes, or FSR1 and FSR2
// come back wrong. A result of more than 4 bytes keeps a frame even when there are no locals and
// no parameters.
bool s_needs_frame(int32_t stack_frame_size, int32_t param_frame_size, int32_t return_size) {
  return stack_frame_size + param_frame_size != 0 || return_size > 4;
}

}  // namespace

// Starts with null hooks, which select the default templates.
codegen_variant_hooks codegen_variant = {};

// FSR1 points at the first free byte on entry. With FSR1 = 0x110, multi_bank on, 4 parameter bytes
// and 10 local bytes, the old FSR2 is saved at 0x110 and 0x111, FSR2 becomes 0x112 - 6 = 0x10C,
// the first parameter byte, and FSR1 becomes 0x11C. The locals then start at FSR2 + 6.
ocode* s_allocate_frame(int32_t stack_frame_size, int32_t param_frame_size, int32_t return_size, int multi_bank,
                        long line, const char* file) {
  if (codegen_variant.allocate_frame != nullptr)
    return codegen_variant.allocate_frame(stack_frame_size, param_frame_size, multi_bank, line, file);
  if (!s_needs_frame(stack_frame_size, param_frame_size, return_size)) return nullptr;
  Emit e(line, file);
  e.add(ozuMovFFX(1, FSR2Lsym, 0, POSTINC1sym, 0, line, file));
  if (multi_bank) e.add(ozuMovFFX(1, FSR2Lsym, 1, POSTINC1sym, 0, line, file));
  // Has to follow the saving of the old FSR2. Without multi_bank only the low byte is copied,
  // which is right only while FSR2H already equals FSR1H.
  e.add(ozuMovFFX(1, FSR1Lsym, 0, FSR2Lsym, 0, line, file));
  if (multi_bank) e.add(ozuMovFFX(1, FSR1Lsym, 1, FSR2Lsym, 1, line, file));
  // Steps back over the parameters and the saved FSR2, which takes 2 bytes with multi_bank and 1
  // without.
  s_fsr_steps(e, false, 2, param_frame_size + (multi_bank ? 2 : 1));
  s_fsr_steps(e, true, 1, stack_frame_size);
  return e.list();
}

ocode* s_deallocate_frame(int32_t stack_frame_size, int32_t param_frame_size, int32_t return_size, int multi_bank,
                          long line, const char* file) {
  if (codegen_variant.deallocate_frame != nullptr)
    return codegen_variant.deallocate_frame(stack_frame_size, param_frame_size, multi_bank, line, file);
  if (!s_needs_frame(stack_frame_size, param_frame_size, return_size)) return nullptr;
  Emit e(line, file);
  // The extra 1 lands FSR1 on the last saved byte of the old FSR2 instead of the free byte above
  // it. In the example of s_allocate_frame, 0x11C - 11 = 0x111. SUBFSR and MOVFF leave W alone, so
  // a result held there survives.
  s_fsr_steps(e, false, 1, stack_frame_size + 1);
  // The high byte was saved last, so it comes off first. The low byte is then read through INDF1
  // without a step, leaving FSR1 at its value on entry; the arguments below it are still there.
  if (multi_bank) e.add(ozuMovFFX(1, POSTDEC1sym, 0, FSR2Lsym, 1, line, file));
  e.add(ozuMovFFX(1, INDF1sym, 0, FSR2Lsym, 0, line, file));
  return e.list();
}

// Takes over the body and returns one list. Entry code carries the source position of the
// function's beginning, and the frame removal and RETURN that of its end.
ocode* s_process_non_interrupt(int32_t stack_frame_size, int32_t param_frame_size, int32_t return_size,
                               int multi_bank, ocode* body, long begin_line, const char* begin_file,
                               long end_line, const char* end_file) {
  ocode* list = s_allocate_frame(stack_frame_size, param_frame_size, return_size, multi_bank, begin_line, begin_file);
  list = objAppend(list, body);
  list = objAppend(list,
                   s_deallocate_frame(stack_frame_size, param_frame_size, return_size, multi_bank, end_line, end_file));
  return objAppend(list, objInst(izu_RETURN(0), end_line, end_file));
}

namespace {

// The byte an initialiser element puts into W, or null for an element that
// stores nothing (it still occupies its byte).
inst* s_init_load(const idata* element) {
  switch (element->type) {
    case VALUE_INITIALIZER: return izu_MOVLW(static_cast<int32_t>(element->data.value & 0xFFu));
    case ADDRESS_INITIALIZER:
      // Each element supplies a single byte, so a full address takes one element for each of its
      // bytes.
      switch (element->byte) {
        case 0: return izu_LADDRL(element->data.sym, element->offset);
        case 1: return izu_LADDRH(element->data.sym, element->offset);
        case 2: return izu_LADDRU(element->data.sym, element->offset);
        default: _assert("address byte 0..2", "genzu", __LINE__);
      }
    default: return nullptr;
  }
}

}  // namespace

// Uses W for every value other than 0 and 0xFF, which CLRF and SETF store by themselves. With
// offset 4 and the bytes 0, 0xFF and 0x12 it emits CLRF for 4, SETF for 5, and MOVLW 0x12 with
// MOVWF for 6.
ocode* ozu_initialize_stack_block_idx(int32_t offset, const idata* init_list, long line, const char* file) {
  Emit e(line, file);
  uint32_t i = 0;
  for (const idata* element = init_list; element != nullptr; element = element->next, ++i) {
    // The counter also advances over elements that store nothing, so later ones keep their places.
    // Only the low 8 bits of the sum are kept, which turns -2 into 0xFE.
    const int32_t k = static_cast<int32_t>((static_cast<uint32_t>(offset) + i) & 0xFFu);
    if (element->type == VALUE_INITIALIZER && (element->data.value & 0xFFu) == 0) {
      e(izu_CLRF_idx(k));
    } else if (element->type == VALUE_INITIALIZER && (element->data.value & 0xFFu) == 0xFF) {
      e(izu_SETF_idx(k));
    } else if (inst* load = s_init_load(element)) {
      e(load)(izu_MOVWF_idx(k));
    }
  }
  return e.list();
}

// Reaches the block through FSR0, so it works without literal frame offsets but overwrites FSR0 as
// well as W. FSR0 ends one byte past the block.
ocode* ozu_initialize_stack_block(int32_t offset, const idata* init_list, long line, const char* file) {
  Emit e(line, file);
  // Must come first: every store below relies on FSR0 and steps it by one through POSTINC0.
  e.add(ozuLoadStackSymAddress(offset, FSR0Lsym, 0, 0, line, file));
  for (const idata* element = init_list; element != nullptr; element = element->next) {
    if (element->type == VALUE_INITIALIZER && (element->data.value & 0xFFu) == 0) {
      e(izu_CLRF(POSTINC0sym, 0));
    } else if (element->type == VALUE_INITIALIZER && (element->data.value & 0xFFu) == 0xFF) {
      e(izu_SETF(POSTINC0sym, 0));
    } else if (inst* load = s_init_load(element)) {
      e(load)(izu_MOVWF(POSTINC0sym, 0));
    } else {
      // The element keeps its byte: step over it.
      e(izu_opWF(MOVF, POSTINC0sym, 0, 1));
    }
  }
  return e.list();
}

// Interrupt context saving.

namespace {

// Change verdicts: the body leaves the resource alone, changes it itself,
// or calls code that may change it.
constexpr int kUnchanged = 0;
constexpr int kChanged = 1;
// Weaker than kChanged, so the walk normally goes on after it, looking for a direct change further
// down.
constexpr int kCalls = 2;

bool s_opcode_in(int opcode, std::initializer_list<int> set) {
  for (int o : set)
    if (o == opcode) return true;
  return false;
}

// Instructions with a destination operand: they write the register only when it is 1. MOVF belongs
// here because MOVF f,F writes the byte back.
bool s_is_rmw(int opcode) {
  return s_opcode_in(opcode, {ADDWF, ADDWFC, ANDWF, COMF, DCFSNZ, DECF, DECFSZ, INCF, INCFSZ, INFSNZ, IORWF, MOVF,
                              RLCF, RLNCF, RRCF, RRNCF, SUBFWB, SUBWF, SUBWFB, SWAPF, XORWF});
}

// These have no destination choice and write their operand register every time.
bool s_is_write(int opcode) { return s_opcode_in(opcode, {BCF, BSF, BTG, CLRF, MOVWF, NEGF, SETF}); }

// These only read their operand, so they matter just for registers that step a pointer when read.
// The product that MULWF writes is handled in s_does_change_PROD.
bool s_is_skip_or_compare(int opcode) {
  return s_opcode_in(opcode, {BTFSC, BTFSS, CPFSEQ, CPFSGT, CPFSLT, MULWF, TSTFSZ});
}

bool s_is_table_read(int opcode) { return s_opcode_in(opcode, {TBLRD, TBLRDPOSTINC, TBLRDPOSTDEC, TBLRDPREINC}); }

// Plain TBLRD and TBLWT are absent because they leave TBLPTR where it is.
bool s_is_pointer_table_op(int opcode) {
  return s_opcode_in(opcode, {TBLRDPOSTINC, TBLRDPOSTDEC, TBLRDPREINC, TBLWTPOSTINC, TBLWTPOSTDEC, TBLWTPREINC});
}

// The callee of a CALL or RCALL is a library routine.
bool s_calls_library(const inst* ins) {
  // A call target that is not a symbol cannot be recognised, so it counts as an ordinary call, the
  // cautious choice.
  if (ins->operand[0].type != SYMBOL_OP) return false;
  const symbol_t* callee = ins->operand[0].data.symbol.sym;
  if (codegen_variant.is_library_routine != nullptr) return codegen_variant.is_library_routine(callee);
  return s_is_math_symbol(callee) != 0;
}

// In the non-extended program a library routine may change the context as
// any callee may; the extended program's routines leave it alone.
bool s_library_calls_change_context() { return codegen_variant.is_library_routine != nullptr; }

// What names one resource in an operand: symbols with offsets, and for the
// two FSRs the absolute register addresses in-line assembly may write.
struct Resource {
  // Symbols naming a byte of the resource: the register symbol and the
  // offsets that count (-1: any offset).
  struct Name {
    symbol_t* sym;
    // All four slots are compared, so a shorter list repeats one of its own offsets, as in {0, 1,
    // 1, 1}. A slot left out would become 0 and match offset 0 as well.
    int32_t offsets[4];
  };
  std::vector<Name> names;
  // Registers that change the resource on every access (the auto-modifying
  // FSR registers), by symbol and by absolute address.
  std::vector<symbol_t*> auto_syms;
  // These count only when an instruction writes them, unlike auto_addresses, where a read counts
  // too.
  std::vector<int32_t> plain_addresses;
  std::vector<int32_t> auto_addresses;
  // A resource of many symbols (the library's registers): whether a symbol
  // is one of them, at any offset.
  bool (*member)(const symbol_t*) = nullptr;

  // Asked about operands that are written. It includes the auto-stepping registers, since a write
  // through one of them moves the FSR too.
  bool names_op(const inst_operand& op) const {
    if (op.type == SYMBOL_OP) {
      if (member != nullptr && member(op.data.symbol.sym)) return true;
      for (const Name& n : names) {
        if (n.sym != op.data.symbol.sym) continue;
        for (int32_t o : n.offsets)
          if (o == -1 || o == op.data.symbol.offset) return true;
      }
      return auto_op(op);
    }
    if (op.type == LITERAL_OP) {
      for (int32_t a : plain_addresses)
        if (a == op.data.literal) return true;
      return auto_op(op);
    }
    return false;
  }
  // Asked about operands that are only read as well: a read through POSTINC0 changes FSR0 just as
  // a write does.
  bool auto_op(const inst_operand& op) const {
    if (op.type == SYMBOL_OP) {
      for (symbol_t* s : auto_syms)
        if (s == op.data.symbol.sym) return true;
    } else if (op.type == LITERAL_OP) {
      for (int32_t a : auto_addresses)
        if (a == op.data.literal) return true;
    }
    return false;
  }
};

// The verdict of one resource. `extra` judges the instructions a resource
// has rules of its own for (it returns -1 when it has nothing to say);
// `stop_at_any` ends the walk at the first non-zero verdict.
template <typename Extra>
int s_walk(const ocode* body, const Resource& r, Extra extra, bool stop_at_any = false,
           bool library_calls_count = false) {
  if (body == nullptr) _assert("body != NULL", "genzu", __LINE__);
  int verdict = kUnchanged;
  // The scan ends at the end of the list or at an OC_BFUNCT node, whichever comes first.
  for (const ocode* oc = body; oc != nullptr && oc->type != OC_BFUNCT; oc = oc->next) {
    if (oc->type != OC_INST) continue;
    const inst* ins = oc->data.inst.ins;
    const int opcode = ins->opcode;
    // The resource's own rule has priority: any answer but -1, even kUnchanged, keeps the general
    // rules below from being applied to this instruction.
    int v = extra(ins);
    if (v < 0) {
      v = kUnchanged;
      if (s_is_rmw(opcode)) {
        const bool to_f = ins->operand[1].type == LITERAL_OP && ins->operand[1].data.literal == 1;
        // With the result going to W the named register is only read, but MOVF POSTINC0,W still
        // moves FSR0, so auto_op is tested whatever the destination.
        if ((to_f && r.names_op(ins->operand[0])) || r.auto_op(ins->operand[0])) v = kChanged;
      } else if (s_is_write(opcode)) {
        if (r.names_op(ins->operand[0])) v = kChanged;
      } else if (s_is_skip_or_compare(opcode)) {
        if (r.auto_op(ins->operand[0])) v = kChanged;
      } else if (opcode == MOVFF || opcode == MOVSF) {
        // The destination stands in the second word of the pair, so the two nodes must be
        // neighbours.
        const ocode* second = oc->next;
        if (second == nullptr || second->type != OC_INST || second->data.inst.ins->opcode != WORD2)
          _assert("MOVFF followed by its second word", "genzu", __LINE__);
        if (r.names_op(second->data.inst.ins->operand[0])) v = kChanged;
        // Reading the source can step a pointer as well. MOVSF has a frame offset as its source,
        // so it needs no such test.
        if (opcode == MOVFF && r.auto_op(ins->operand[0])) v = kChanged;
      } else if ((opcode == CALL || opcode == RCALL) && (library_calls_count || !s_calls_library(ins))) {
        v = kCalls;
      } else if (opcode == CALLW) {
        // The target of a computed call is not known here, so it counts as code that may change
        // the resource.
        v = kCalls;
      }
    }
    if (v == kChanged) return kChanged;
    if (v == kCalls) {
      verdict = kCalls;
      if (stop_at_any) return verdict;
    }
  }
  return verdict;
}

// For resources without implicit instructions: -1 hands every instruction to the general rules.
int s_no_extra(const inst*) { return -1; }

Resource s_resource(std::vector<Resource::Name> names) {
  Resource r;
  r.names = std::move(names);
  return r;
}

// The FSR resources: `f` 0 or 2.
Resource s_fsr_resource(int f) {
  Resource r;
  symbol_t* whole = f == 0 ? FSR0sym : FSR2sym;
  symbol_t* low = f == 0 ? FSR0Lsym : FSR2Lsym;
  symbol_t* high = f == 0 ? FSR0Hsym : FSR2Hsym;
  // FSR0H is also FSR0L + 1 and FSR0 + 1, and a write under any of these names has to be found.
  r.names = {{whole, {0, 1, 0, 0}}, {low, {0, 1, 0, 0}}, {high, {-1, -1, -1, -1}}};
  // INDF and PLUSW registers are left out, because an access through them does not move the FSR.
  r.auto_syms = f == 0 ? std::vector<symbol_t*>{POSTINC0sym, POSTDEC0sym, PREINC0sym}
                       : std::vector<symbol_t*>{POSTINC2sym, POSTDEC2sym, PREINC2sym};
  r.plain_addresses = f == 0 ? std::vector<int32_t>{0xFE9, 0xFEA} : std::vector<int32_t>{0xFD9, 0xFDA};
  r.auto_addresses = f == 0 ? std::vector<int32_t>{0xFEC, 0xFED, 0xFEE} : std::vector<int32_t>{0xFDC, 0xFDD, 0xFDE};
  return r;
}

// ADDFSR, LFSR and SUBFSR name their FSR in operand 0.
bool s_fsr_instruction(const inst* ins, int f) {
  return s_opcode_in(ins->opcode, {ADDFSR, LFSR, SUBFSR}) && ins->operand[0].type == LITERAL_OP &&
         ins->operand[0].data.literal == f;
}

}  // namespace

int s_does_make_function_call(const ocode* body) {
  // An empty resource matches no operand, so only calls can give a verdict, and the first one ends
  // the walk. Calls to recognised library routines do not count.
  return s_walk(body, Resource{}, s_no_extra, true) == kCalls ? 1 : 0;
}

int s_does_change_FSR0(const ocode* body) {
  return s_walk(body, s_fsr_resource(0), [](const inst* ins) {
    if (s_fsr_instruction(ins, 0)) return kChanged;
    // Answered before the general rules, so library routines count here too and make the interrupt
    // function save FSR0.
    if (s_opcode_in(ins->opcode, {CALL, CALLW, RCALL})) return kCalls;
    return -1;
  });
}

int s_does_change_FSR2(const ocode* body) {
  return s_walk(
      body, s_fsr_resource(2),
      [](const inst* ins) {
        if (s_fsr_instruction(ins, 2)) return kChanged;
        // PUSHL, ADDULNK and SUBULNK adjust FSR2 without naming it as an operand. Calls are
        // reported as changes outright, not as kCalls.
        if (s_opcode_in(ins->opcode, {ADDULNK, SUBULNK, PUSHL, CALL, CALLW, RCALL})) return kChanged;
        return -1;
      },
      true);
}

int s_does_change_MATH_DATA(const ocode* body) {
  // With the hook, the library's data is whatever registers it recognises, and library calls count
  // as possible changes. Without it, only the four bytes of __RETVAL0 are watched.
  if (codegen_variant.is_library_register != nullptr) {
    Resource registers;
    registers.member = codegen_variant.is_library_register;
    return s_walk(body, registers, s_no_extra, false, true);
  }
  return s_walk(body, s_resource({{RETVALsym, {0, 1, 2, 3}}}), s_no_extra);
}

int s_does_change_PROD(const ocode* body) {
  return s_walk(body, s_resource({{PRODsym, {0, 1, 1, 1}}, {PRODLsym, {0, 1, 1, 1}}, {PRODHsym, {-1, -1, -1, -1}}}),
                [](const inst* ins) {
                  // The multiplications put their product in PROD without naming it in an operand.
                  if (ins->opcode == MULLW || ins->opcode == MULWF) return kChanged;
                  if (s_opcode_in(ins->opcode, {CALL, CALLW, RCALL})) return kCalls;
                  return -1;
                });
}

int s_does_change_TBLPTR(const ocode* body) {
  // Covers the low and high bytes only; the upper byte has a verdict of its own and is saved
  // separately.
  return s_walk(body, s_resource({{TBLPTRsym, {0, 1, 1, 1}}, {TBLPTRLsym, {0, 1, 1, 1}}, {TBLPTRHsym, {0, 0, 0, 0}}}),
                [](const inst* ins) { return s_is_pointer_table_op(ins->opcode) ? kChanged : -1; }, false,
                s_library_calls_change_context());
}

int s_does_change_TBLPTRU(const ocode* body) {
  // The same byte can be written under four names: TBLPTRU, TBLPTR + 2, TBLPTRL + 2 and TBLPTRH +
  // 1.
  return s_walk(body,
                s_resource({{TBLPTRUsym, {-1, -1, -1, -1}},
                            {TBLPTRsym, {2, 2, 2, 2}},
                            {TBLPTRLsym, {2, 2, 2, 2}},
                            {TBLPTRHsym, {1, 1, 1, 1}}}),
                s_no_extra, false, s_library_calls_change_context());
}

int s_does_change_TABLAT(const ocode* body) {
  return s_walk(body, s_resource({{TABLATsym, {-1, -1, -1, -1}}}),
                [](const inst* ins) { return s_is_table_read(ins->opcode) ? kChanged : -1; });
}

int s_does_change_PCLAT(const ocode* body) {
  return s_walk(body, s_resource({{PCLATHsym, {-1, -1, -1, -1}}}), s_no_extra, false,
                s_library_calls_change_context());
}

int s_does_change_PCLATU(const ocode* body) {
  // PCLATU is also reached as PCLATH + 1.
  return s_walk(body, s_resource({{PCLATUsym, {-1, -1, -1, -1}}, {PCLATHsym, {1, 1, 1, 1}}}), s_no_extra, false,
                s_library_calls_change_context());
}

// Two interrupt functions may both save a section: the second reuses the
// first one's symbol, since the file scope takes a name once.
symbol_t* s_section_save_symbol(const char* section) {
  const std::string name = std::string(".") + section;
  if (symbol_t* existing = sym_lookup_sym(name.c_str(), 0)) return existing;
  // The symbol stands only for the section's address, so void will do as its type; the save and
  // restore loops get the section's bounds from the linker.
  type_t* type = s_copy(void_type, "void_type");
  type->location = RAM_LOC;
  type->range = FAR_RANGE;
  return s_declare(name.c_str(), type);
}

namespace {

// A saved section is copied byte by byte until FSR0 reaches the address
// past the far end of the copy, so that a section of any size (none at
// all, or 256 bytes and more) is copied whole, which a count of bytes in W
// (255 at most) could not do.
// Each round compares FSR0's low byte only, and its high byte only when the
// low one matches, which happens once in 256 bytes and at the end; so a
// byte costs what it cost in a loop counted down in W. The branch
// distances count instructions (a MOVFF two).
//
// Save: FSR0 runs upward from the section's first byte; the copy stops at
// the address one past its last byte.
void s_section_save_loop(Emit& e, symbol_t* section) {
  // Enters at the comparison, three counted instructions on, so an empty section copies nothing.
  e.add(objBranchLiteral(3, e.line(), e.file()));
  codegen::movff(e, POSTINC0sym, 0, PREINC1sym, 0);
  // The XOR goes to W and leaves FSR0 unchanged, with Z set when the bytes match. Counted back
  // from the branch, -4 is the MOVFF: XORWF, LSCNENDL, the second word, MOVFF.
  e(izu_LSCNENDL(section, 1))(izu_opWF(XORWF, FSR0Lsym, 0, 0)).add(objBNZLiteral(-4, e.line(), e.file()));
  // Goes back three further to reach the same MOVFF. An instruction added inside the loop changes
  // both distances.
  e(izu_LSCNENDH(section, 1))(izu_opWF(XORWF, FSR0Hsym, 0, 0)).add(objBNZLiteral(-7, e.line(), e.file()));
}

// Restore: FSR0 runs downward from the section's last byte, each byte
// written before FSR0 steps down (no byte outside the section is touched),
// and the copy stops at the address one below the first byte; the stack
// gives the bytes back last first. For a section at address 0 that address
// is 0xFFF, where FSR0 (12 bits) wraps, while the linker's high byte of -1
// is 0xFF: the high bytes are compared in their low four bits, the ones
// FSR0H has.
void s_section_restore_loop(Emit& e, symbol_t* section) {
  e.add(objBranchLiteral(3, e.line(), e.file()));
  // POSTDEC1 takes back what PREINC1 stored, and POSTDEC0 steps down through the section in the
  // reverse order of the save.
  codegen::movff(e, POSTDEC1sym, 0, POSTDEC0sym, 0);
  e(izu_LADDRL(section, -1))(izu_opWF(XORWF, FSR0Lsym, 0, 0)).add(objBNZLiteral(-4, e.line(), e.file()));
  // ANDLW also sets Z for the branch below, from the four bits that are kept. Being one
  // instruction longer than in the save loop, this half needs -8 instead of -7.
  e(izu_LADDRH(section, -1))(izu_opWF(XORWF, FSR0Hsym, 0, 0))(izu_ANDLW(0x0F));
  e.add(objBNZLiteral(-8, e.line(), e.file()));
}

// A copy of the reporter's position, restored when the function is done.
class ReporterPosition {
 public:
  ReporterPosition() : file_(yyfilename), line_(yylineno) {}
  ~ReporterPosition() {
    yyfilename = file_;
    yylineno = line_;
  }

 private:
  // A copy, because yyfilename is overwritten while this object exists.
  std::string file_;
  int line_;
};

}  // namespace

// Consumes the body and returns the complete function list. The descriptor is changed as well: up
// to two section entries are allocated and put at the head of its save list, where they stay, so a
// second run on the same descriptor would find them there.
ocode* s_process_interrupt(interrupt_descriptor* descriptor, int32_t stack_frame_size, int multi_bank, ocode* body,
                           long begin_line, const char* begin_file, long end_line, const char* end_file) {
  if (descriptor == nullptr || descriptor->function == nullptr) _assert("interrupt descriptor", "genzu", __LINE__);
  ReporterPosition saved_position;
  const symbol_t* function = descriptor->function;
  // Messages posted from here on are to point at the interrupt function, not at the place the
  // parser has reached.
  yyfilename = function->file != nullptr ? function->file : "";
  yylineno = static_cast<int>(function->line);
  const int* nosave = descriptor->nosave;

  // The verdicts must come from the bare body: the entry and exit code built below touches these
  // same registers and would make each of them look changed.
  const bool calls = s_does_make_function_call(body) != 0;
  const int fsr0 = s_does_change_FSR0(body);
  const int fsr2 = s_does_change_FSR2(body);
  const int math = s_does_change_MATH_DATA(body);
  const int tblptr = s_does_change_TBLPTR(body);
  const int tblptru = s_does_change_TBLPTRU(body);
  const int tablat = s_does_change_TABLAT(body);
  const int prod = s_does_change_PROD(body);
  const int pclath = s_does_change_PCLAT(body);
  const int pclatu = s_does_change_PCLATU(body);
  const bool large = memory_model != 0;

  bool section_in_list = false;
  for (const save_entry* s = descriptor->save_list; s != nullptr; s = s->next)
    if (s->kind == SAVE_ENTRY_SECTION) section_in_list = true;

  // Which resources are saved, and the warnings for changed resources the
  // pragma asked not to save, in this order.
  auto decide = [&](bool wanted, int index, int verdict, const char* name) {
    if (nosave[index]) {
      if (verdict == kChanged) post_error(2075, name);
      return false;
    }
    return wanted;
  };
  // The non-extended program keeps its frame pointer across calls (every
  // callee restores it) and saves the library's registers as their section,
  // which is copied through FSR0.
  const bool library_section = codegen_variant.library_data_section != nullptr;
  const bool save_tmpdata = calls && !nosave[NOSAVE_TMPDATA];
  // With a library section the verdict already includes calls of every kind, so it decides alone.
  const bool math_wanted = library_section ? math != 0 : calls || math != 0;
  const bool math_section_saved = library_section && math_wanted && !nosave[NOSAVE_RETVAL0];
  // Copying a section loads FSR0, so any section to be saved forces FSR0 onto the stack even when
  // the body never touches it.
  const bool save_fsr0 = decide(section_in_list || fsr0 != 0 || save_tmpdata || math_section_saved, NOSAVE_FSR0,
                                fsr0, "'FSR0'");
  // With a frame of its own, the function has FSR2 saved by s_allocate_frame, so an extra copy is
  // needed only when there is none.
  const bool save_fsr2 = !library_section && stack_frame_size == 0 && fsr2 != 0;
  const bool save_math =
      decide(math_wanted, NOSAVE_RETVAL0, math, library_section ? "'MATH_DATA'" : "'__RETVAL0 (MATH_DATA)'");
  const bool save_tblptr = decide(calls || tblptr != 0, NOSAVE_TBLPTR, tblptr, "'TBLPTR'");
  // In the large model a call is reason enough to save the byte. In the small model only a direct
  // write is, and a CLRF of TBLPTRL + 2 inside the body counts as one.
  const bool save_tblptru =
      decide(large ? (tblptr != 0 || tblptru != 0) : tblptru == kChanged, NOSAVE_TBLPTRU, tblptru, "'TBLPTRU'");
  const bool save_tablat = decide(calls || tablat != 0, NOSAVE_TABLAT, tablat, "'TABLAT'");
  const bool save_prod = decide(prod != 0, NOSAVE_PROD, prod, "'PROD'");
  const bool save_pclath = decide(calls || pclath != 0, NOSAVE_PCLATH, pclath, "'PCLATH'");
  const bool save_pclatu =
      decide(large ? (pclath != 0 || pclatu != 0) : pclatu == kChanged, NOSAVE_PCLATU, pclatu, "'PCLATU'");

  Emit e(begin_line, begin_file);
  // PREINC1 steps before it stores, so the byte FSR1 points at is left alone. The interrupted code
  // may be using it, as ozuMoveWToStack does between its MOVWF and its MOVFF.
  auto push = [&e](symbol_t* sym, int32_t off) { codegen::movff(e, sym, off, PREINC1sym, 0); };

  // 1. The minimal context, which the hardware keeps itself for a fast
  // (high-priority) interrupt.
  if (!descriptor->fast) {
    // Leaving one of these out is always reported, without a look at the body. The exit code tests
    // the same flags, so pushes and pops stay paired.
    if (nosave[NOSAVE_STATUS])
      post_error(3003, "STATUS");
    else
      push(STATUSsym, 0);
    if (nosave[NOSAVE_BSR])
      post_error(3003, "BSR");
    else
      push(BSRsym, 0);
    if (nosave[NOSAVE_WREG])
      post_error(3003, "WREG");
    else
      e(izu_MOVWF(PREINC1sym, 0));
  }
  // 2. Inside the interrupt FSR2H equals FSR1H, so the frame code copies
  // only low bytes.
  if (!multi_bank) {
    push(FSR2Hsym, 0);
    codegen::movff(e, FSR1Hsym, 0, FSR2Hsym, 0);
  }
  // From here on every push has its pop in the exit code, in reverse order and under the same
  // condition. A change to one side needs the matching change on the other.
  if (save_fsr0) {
    push(FSR0Lsym, 0);
    push(FSR0Hsym, 0);
  }
  if (save_fsr2) {
    push(FSR2Lsym, 0);
    push(FSR2Hsym, 0);
  }
  if (save_math && !library_section)
    for (int32_t i = 0; i < 4; ++i) push(RETVALsym, i);
  if (save_tblptr) {
    push(TBLPTRsym, 0);
    push(TBLPTRsym, 1);
  }
  if (save_tblptru) push(TBLPTRLsym, 2);
  if (save_tablat) push(TABLATsym, 0);
  if (save_prod) {
    push(PRODLsym, 0);
    push(PRODLsym, 1);
  }
  if (save_pclath) push(PCLATHsym, 0);
  if (save_pclatu) push(PCLATUsym, 0);
  // The old head's prev link has to be set too, because the exit code walks the list backwards
  // from its tail.
  auto save_section_first = [descriptor](symbol_t* section) {
    auto* entry = new save_entry{};
    entry->kind = SAVE_ENTRY_SECTION;
    entry->sym = section;
    entry->next = descriptor->save_list;
    if (descriptor->save_list != nullptr) descriptor->save_list->prev = entry;
    descriptor->save_list = entry;
  };
  if (save_tmpdata) save_section_first(s_section_save_symbol(".tmpdata"));
  // Added after the temporary data, so it stands at the very head: it is saved first and restored
  // last.
  if (save_math && library_section) save_section_first(codegen_variant.library_data_section());
  save_entry* tail = nullptr;
  for (save_entry* s = descriptor->save_list; s != nullptr; s = s->next) {
    tail = s;
    if (s->kind == SAVE_ENTRY_VARIABLE) {
      for (int32_t i = 0; i < s->size; ++i) push(s->sym, i);
    } else if (s->kind == SAVE_ENTRY_SECTION) {
      e.add(ozuLoadFSR(0, s->sym, 0, begin_line, begin_file));
      s_section_save_loop(e, s->sym);
    } else {
      // Stops unknown kinds here, so the restoring loop can treat everything that is not a
      // variable as a section.
      _assert("save entry kind", "genzu", __LINE__);
    }
  }
  // The stack pointer goes to the first free byte, as the frame code expects.
  e(izu_opWF(MOVF, POSTINC1sym, 0, 1));
  // An interrupt function has no parameters and no result, so without locals no frame code is
  // emitted by default.
  e.add(s_allocate_frame(stack_frame_size, 0, 0, multi_bank, begin_line, begin_file));
  e.add(body);

  // A second list, so that the exit code carries the source position of the function's end.
  Emit x(end_line, end_file);
  auto pop = [&x](symbol_t* sym, int32_t off) { codegen::movff(x, POSTDEC1sym, 0, sym, off); };
  x.add(s_deallocate_frame(stack_frame_size, 0, 0, multi_bank, end_line, end_file));
  // Undoes the step made before the frame was set up: FSR1 goes from the first free byte back to
  // the last byte pushed.
  x(izu_opWF(MOVF, POSTDEC1sym, 0, 1));
  for (save_entry* s = tail; s != nullptr; s = s->prev) {
    if (s->kind == SAVE_ENTRY_VARIABLE) {
      // Highest byte first, since the entry code pushed byte 0 first.
      for (int32_t i = s->size - 1; i >= 0; --i) pop(s->sym, i);
    } else {
      // The restore loop runs downward, so FSR0 starts at the section's last byte.
      x.add(ozuLoadScnEndFSR(s->sym, 0, 0, end_line, end_file));
      s_section_restore_loop(x, s->sym);
    }
  }
  if (save_pclatu) pop(PCLATUsym, 0);
  if (save_pclath) pop(PCLATHsym, 0);
  if (save_prod) {
    pop(PRODLsym, 1);
    pop(PRODLsym, 0);
  }
  if (save_tablat) pop(TABLATsym, 0);
  if (save_tblptru) pop(TBLPTRLsym, 2);
  if (save_tblptr) {
    pop(TBLPTRsym, 1);
    pop(TBLPTRsym, 0);
  }
  if (save_math && !library_section)
    for (int32_t i = 3; i >= 0; --i) pop(RETVALsym, i);
  if (save_fsr2) {
    pop(FSR2Hsym, 0);
    pop(FSR2Lsym, 0);
  }
  if (save_fsr0) {
    pop(FSR0Hsym, 0);
    pop(FSR0Lsym, 0);
  }
  if (!multi_bank) pop(FSR2Hsym, 0);
  if (!descriptor->fast) {
    // MOVF sets Z and N, so W has to come back before STATUS, which is restored last. The MOVFF
    // copies that follow disturb neither W nor the flags.
    if (!nosave[NOSAVE_WREG]) x(izu_opWF(MOVF, POSTDEC1sym, 0, 0));
    if (!nosave[NOSAVE_BSR]) pop(BSRsym, 0);
    if (!nosave[NOSAVE_STATUS]) pop(STATUSsym, 0);
  }
  // With 1, RETFIE also restores W, STATUS and BSR from the hardware's shadow copies, which is why
  // the pops above are skipped for a fast interrupt.
  x(izu_RETFIE(descriptor->fast ? 1 : 0));
  return objAppend(e.list(), x.list());
}
