#pragma once
// The code generator's vocabulary for the rule actions: the register and
// run-time library symbols of the Zundar core, the small move, load, stack
// and clean-up templates, function completion and the interrupt context.
// Including this header gives every emission template: the width-specific
// ones live in the headers included at the end.
//
// Conventions of every template: the result is an output-code list, empty
// (null) when nothing is emitted; the last two arguments are the source line
// and file stamped on every node made; an operand is a symbol, a byte offset
// and a bank flag, and the flag only decides whether a bank selection is
// emitted (each instruction's access bit follows its symbol). A general
// constant is four words: its kind (0 integer, FLOAT_CONST 1 holding the
// float's 32-bit pattern, RELOC_CONST 2), its value, the symbol of an
// address constant and the byte offset added to that symbol.

#include <cstdint>

#include "compiler/codegen/olayer.h"
#include "compiler/front/symtbl.h"

struct pcodell_stmt;
struct idata;
struct interrupt_descriptor;

// Register symbols, made by genInitSymbols: unsigned, in access RAM.
extern symbol_t* BSRsym;
extern symbol_t* STATUSsym;
extern symbol_t* WREGsym;
extern symbol_t* FSR0sym;
extern symbol_t* FSR0Lsym;
extern symbol_t* FSR0Hsym;
extern symbol_t* INDF0sym;
extern symbol_t* PREINC0sym;
extern symbol_t* POSTINC0sym;
extern symbol_t* POSTDEC0sym;
extern symbol_t* FSR1sym;
extern symbol_t* FSR1Lsym;
extern symbol_t* FSR1Hsym;
extern symbol_t* INDF1sym;
extern symbol_t* POSTDEC1sym;
extern symbol_t* PREINC1sym;
extern symbol_t* POSTINC1sym;
extern symbol_t* FSR2sym;
extern symbol_t* FSR2Lsym;
extern symbol_t* FSR2Hsym;
extern symbol_t* INDF2sym;
extern symbol_t* PREINC2sym;
extern symbol_t* POSTINC2sym;
extern symbol_t* POSTDEC2sym;
extern symbol_t* PLUSW0sym;
extern symbol_t* PLUSW1sym;
extern symbol_t* PLUSW2sym;
extern symbol_t* PRODsym;
extern symbol_t* PRODLsym;
extern symbol_t* PRODHsym;
extern symbol_t* TBLPTRsym;
extern symbol_t* TBLPTRLsym;
extern symbol_t* TBLPTRHsym;
extern symbol_t* TBLPTRUsym;
extern symbol_t* TABLATsym;
extern symbol_t* PCLsym;
extern symbol_t* PCLATHsym;
extern symbol_t* PCLATUsym;
extern symbol_t* TOSsym;
extern symbol_t* STKPTRsym;

// Data symbols: the software stack's name and the return-value location of
// 24- and 32-bit values (bytes 0 to 3).
extern symbol_t* StackSym;
extern symbol_t* RETVALsym;

// The run-time library routines.
extern symbol_t* __div08usym;
extern symbol_t* __div08ssym;
extern symbol_t* __mod08usym;
extern symbol_t* __mod08ssym;
extern symbol_t* __div16usym;
extern symbol_t* __div16ssym;
extern symbol_t* __mod16usym;
extern symbol_t* __mod16ssym;
extern symbol_t* __div24usym;
extern symbol_t* __div24ssym;
extern symbol_t* __mod24usym;
extern symbol_t* __mod24ssym;
extern symbol_t* __div32usym;
extern symbol_t* __div32ssym;
extern symbol_t* __mod32usym;
extern symbol_t* __mod32ssym;
extern symbol_t* __mul16sym;
extern symbol_t* __mul24sym;
extern symbol_t* __mul32sym;
extern symbol_t* __addFPsym;
extern symbol_t* __subFPsym;
extern symbol_t* __mulFPsym;
extern symbol_t* __divFPsym;
extern symbol_t* __castFP32sym;
extern symbol_t* __castFP24sym;
extern symbol_t* __castFP16sym;
extern symbol_t* __castFP08sym;
extern symbol_t* __cast32sFPsym;
extern symbol_t* __cast24sFPsym;
extern symbol_t* __cast16sFPsym;
extern symbol_t* __cast08sFPsym;
extern symbol_t* __cast32uFPsym;
extern symbol_t* __cast24uFPsym;
extern symbol_t* __cast16uFPsym;
extern symbol_t* __cast08uFPsym;
extern symbol_t* __ltFPsym;
extern symbol_t* __gtFPsym;
extern symbol_t* __eqFPsym;
extern symbol_t* pow2x16sym;

// The program-memory byte that a table read through TBLPTR fetches: a
// record of its own, passed by its address (&TBLPTRDEREFsym), never entered
// into a scope and never named by an instruction operand.
extern symbol_t TBLPTRDEREFsym;

// The code generator's entry for one module (genlayer.cpp).
void genInit();
void genTranslate(pcodell_stmt* list);
void genFree();
// The action of a pragma statement; the code generator expects none, so
// reaching it is an internal compiler error.
[[noreturn]] void obj_pragma();

// Creates every symbol above and enters it into the file scope, once per
// module, before any declaration of the source is translated.
void genInitSymbols();
// The run-time library's symbols after "_stack": null for the extended
// program's (__RETVAL0 and the stack-argument routines); the non-extended
// program installs the declaration of its access-RAM math library here.
extern void (*genInitLibrarySymbols)();
// One of the registers above with a volatile type (the stepping and
// indirect registers, the table pointer and latch, the program counter's
// bytes, the stack pointer): their values change behind the code's back.
bool gen_is_volatile_register(const symbol_t* sym);
// 1 when `sym` is one of the run-time library routines, else 0.
int s_is_math_symbol(const symbol_t* sym);

// Register moves and loads.
ocode* ozuMovWF(symbol_t* sym, int32_t off, int a, long line, const char* file);
ocode* ozuBanksel(symbol_t* sym, int32_t off, long line, const char* file);
ocode* ozuLoadW(symbol_t* sym, int32_t off, int banksel, long line, const char* file);
ocode* ozuMovFFX(uint32_t n, symbol_t* src, int32_t src_off, symbol_t* dst, int32_t dst_off, long line,
                 const char* file);
ocode* ozuMovSS(int32_t zs, int32_t zd, long line, const char* file);
ocode* ozuMovSF(int32_t zs, symbol_t* dst, int32_t dst_off, long line, const char* file);
ocode* ozuCallCMATHzu(symbol_t* routine, long line, const char* file);

// Frame bytes reached through FSR2 and W (offset k from the frame pointer).
ocode* ozuMoveWToStack(int32_t k, long line, const char* file);
ocode* ozuMoveFToStack(symbol_t* sym, int32_t off, int32_t k, long line, const char* file);
ocode* ozuLoadStack(int32_t k, symbol_t* dst, int32_t dst_off, int32_t n, long line, const char* file);
ocode* ozuLoadStackW(int32_t k, long line, const char* file);

// n bytes of sym + off pushed and popped through FSR1, the pointer moving
// down on a push.
ocode* ozuPush(symbol_t* sym, int32_t off, int32_t n, long line, const char* file);
ocode* ozuPushRev(symbol_t* sym, int32_t off, int32_t n, long line, const char* file);
ocode* ozuPop(symbol_t* sym, int32_t off, int32_t n, long line, const char* file);
ocode* ozuPopRev(symbol_t* sym, int32_t off, int32_t n, long line, const char* file);

// Clean-up of sequences: from any node of a list, removes and frees the
// matching instructions at its end and returns the list's first node (null
// when nothing is left); *count, when given, receives the nodes left. The
// last two arguments are not read.
ocode* ozuRemoveTrailingPOSTINCs(ocode* node, int* count = nullptr, long line = 0, const char* file = nullptr);
ocode* ozuRemoveTrailingPOSTDECs(ocode* node, int* count = nullptr, long line = 0, const char* file = nullptr);
ocode* ozuRemoveTrailingTBLRDPOSTINCs(ocode* node, int* count = nullptr, long line = 0,
                                      const char* file = nullptr);
ocode* ozuRemoveTrailingTBLRDPOSTDECs(ocode* node, int* count = nullptr, long line = 0,
                                      const char* file = nullptr);

// Bit counting for rule conditions: the number of 1 bits of x; the bit
// number of a power of two, -1 for 0 and for any other value. log2 has an
// overload for every integer type so that it is never taken for the
// floating-point function of the same name.
int count_set_bits(uint32_t x);
int zv_log2(uint32_t x);
inline int log2(unsigned int x) { return zv_log2(x); }
inline int log2(int x) { return zv_log2(static_cast<uint32_t>(x)); }
inline int log2(unsigned long x) { return zv_log2(static_cast<uint32_t>(x)); }
inline int log2(long x) { return zv_log2(static_cast<uint32_t>(x)); }
inline int log2(unsigned long long x) { return zv_log2(static_cast<uint32_t>(x)); }
inline int log2(long long x) { return zv_log2(static_cast<uint32_t>(x)); }
inline int log2(unsigned short x) { return zv_log2(x); }
inline int log2(short x) { return zv_log2(static_cast<uint32_t>(x)); }
inline int log2(unsigned char x) { return zv_log2(x); }
inline int log2(signed char x) { return zv_log2(static_cast<uint32_t>(x)); }
inline int log2(char x) { return zv_log2(static_cast<unsigned char>(x)); }

// Function completion. `body` is the joined list of a function's statements;
// the sizes come from its I_EFUNCT node; the begin position is that of the
// I_BFUNCT node, the end position that of the I_EFUNCT node.
ocode* ozuProcessFunction(ocode* body, int32_t stack_frame_size, int32_t param_frame_size, symbol_t* fsym,
                          long begin_line, const char* begin_file, long end_line, const char* end_file);
ocode* s_process_non_interrupt(int32_t stack_frame_size, int32_t param_frame_size, int32_t return_size,
                               int multi_bank, ocode* body, long begin_line, const char* begin_file,
                               long end_line, const char* end_file);
ocode* s_allocate_frame(int32_t stack_frame_size, int32_t param_frame_size, int32_t return_size, int multi_bank,
                        long line, const char* file);
ocode* s_deallocate_frame(int32_t stack_frame_size, int32_t param_frame_size, int32_t return_size, int multi_bank,
                          long line, const char* file);
// A function's body with TBLPTRU cleared wherever a near program-memory
// access, a call or (outside interrupt functions) the return may follow
// code that left it other than 0: a far access, a call in the large memory
// model, an interrupt function's entry. Returns the body's first node.
ocode* s_keep_tblptru(ocode* body, bool interrupt);
// An interrupt function: the body wrapped in the saving and restoring of
// the context it changes, the frame code and RETFIE. Messages about the
// nosave clauses point at the function.
ocode* s_process_interrupt(interrupt_descriptor* descriptor, int32_t stack_frame_size, int multi_bank, ocode* body,
                           long begin_line, const char* begin_file, long end_line, const char* end_file);
// The analysis of an interrupt function's body (a non-empty list): 1 when
// it calls code other than the run-time library; for each resource 0 (left
// alone), 1 (changed by the body) or 2 (the body calls code that may).
int s_does_make_function_call(const ocode* body);
int s_does_change_FSR0(const ocode* body);
int s_does_change_FSR2(const ocode* body);
int s_does_change_MATH_DATA(const ocode* body);
int s_does_change_PROD(const ocode* body);
int s_does_change_TBLPTR(const ocode* body);
int s_does_change_TBLPTRU(const ocode* body);
int s_does_change_TABLAT(const ocode* body);
int s_does_change_PCLAT(const ocode* body);
int s_does_change_PCLATU(const ocode* body);

// What the non-extended program does differently in the frame, call and
// interrupt code that both programs share. Every member is null in the
// extended program; the non-extended one installs them at start-up.
struct codegen_variant_hooks {
  // The function frame (no ADDFSR or SUBFSR): built and released around
  // the body when the function has locals or auto parameters.
  ocode* (*allocate_frame)(int32_t stack_frame_size, int32_t param_frame_size, int multi_bank, long line,
                           const char* file);
  ocode* (*deallocate_frame)(int32_t stack_frame_size, int32_t param_frame_size, int multi_bank, long line,
                             const char* file);
  // The release of n argument bytes after a call, the reservation of n
  // bytes, and the call through a function pointer (no CALLW).
  ocode* (*call_pop_argframe)(int32_t n, long line, const char* file);
  ocode* (*stack_alloc)(int32_t n, long line, const char* file);
  ocode* (*call_indirect)(symbol_t* ptr, int32_t off, int banksel, int32_t arg_size, int far, long line,
                          const char* file);
  // The interrupt analysis: the routines whose calls are no function calls,
  // and the registers whose change asks for the library's data section to
  // be saved. With these set, every call may change the context (except
  // TABLAT for a library call), and the library's data is saved as the
  // section that `library_data_section` names, not as __RETVAL0.
  bool (*is_library_routine)(const symbol_t* sym);
  bool (*is_library_register)(const symbol_t* sym);
  symbol_t* (*library_data_section)();
};
extern codegen_variant_hooks codegen_variant;

// The save-list symbol of a data section in an interrupt function's
// context: a data-memory symbol named "." followed by the section name,
// declared once per module.
symbol_t* s_section_save_symbol(const char* section);

// Stores an I_INITX byte list into the frame bytes from `offset` on.
ocode* ozu_initialize_stack_block_idx(int32_t offset, const idata* init_list, long line, const char* file);
// The same through FSR0, loaded with the block's address.
ocode* ozu_initialize_stack_block(int32_t offset, const idata* init_list, long line, const char* file);

#include "compiler/codegen/genzu-16.h"
#include "compiler/codegen/genzu-24.h"
#include "compiler/codegen/genzu-32.h"
#include "compiler/codegen/genzu-8.h"
#include "compiler/codegen/genzu-call.h"
#include "compiler/codegen/genzu-float.h"
#include "compiler/codegen/genzu-switch.h"
#include "compiler/codegen/genzuptr.h"
#include "compiler/codegen/genzutmp.h"
