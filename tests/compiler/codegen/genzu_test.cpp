// The register and library symbols, the move, load, stack and address
// templates, the clean-up of sequences, bit counting, function frames and
// stack-block initialisation.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cg_sim.h"
#include "cg_support.h"
#include "compiler/codegen/genzu.h"
#include "compiler/front/cmdline.h"
#include "compiler/front/runstate.h"
#include "compiler/translate/pcodell.h"
#include "diagnostics/list.h"

namespace genzu_test {
namespace {

constexpr const char* F = "f.c";

TEST(RegisterSymbols, RegistersAreUnsignedAccessRamAndVolatileWhereTheyChangeThemselves) {
  struct Row {
    const char* name;
    symbol_t* sym;
    int bytes;  // 1 char, 2 int, 3 short long
    // Registers that move their pointer when accessed, such as PREINC0 and POSTINC1, must be
    // volatile; INDF0 leaves FSR0 alone and is not.
    bool is_volatile;
  } rows[] = {
      {"BSR", BSRsym, 1, false},         {"STATUS", STATUSsym, 1, false},  {"WREG", WREGsym, 1, false},
      {"FSR0", FSR0sym, 2, false},       {"INDF0", INDF0sym, 1, false},    {"PREINC0", PREINC0sym, 1, true},
      {"POSTINC1", POSTINC1sym, 1, true}, {"PLUSW2", PLUSW2sym, 1, true},  {"PROD", PRODsym, 2, false},
      {"PRODH", PRODHsym, 1, false},     {"TBLPTR", TBLPTRsym, 3, true},   {"TABLAT", TABLATsym, 1, true},
      {"PCLATU", PCLATUsym, 1, true},    {"TOS", TOSsym, 3, false},        {"STKPTR", STKPTRsym, 1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NE(row.sym, nullptr);
    EXPECT_EQ(sym_lookup_sym(row.name, 0), row.sym);
    const type_t* t = row.sym->data.var.type;
    EXPECT_EQ(t->type, BASIC_TYPE);
    EXPECT_EQ(t->data.basic.is_signed, 0u);
    EXPECT_EQ(t->location, RAM_LOC);
    EXPECT_EQ(t->range, NEAR_RANGE);
    EXPECT_EQ(t->is_volatile, row.is_volatile ? 1u : 0u);
    // Two-byte and three-byte registers share the base BT_INT, and is_long tells them apart:
    // TBLPTR with 3 bytes is a long BT_INT, FSR0 with 2 a plain one.
    EXPECT_EQ(t->data.basic.base, row.bytes == 1 ? BT_CHAR : BT_INT);
    EXPECT_EQ(t->data.basic.is_long != 0, row.bytes == 3);
    EXPECT_EQ(row.sym->data.var.linkage, LINKAGE_EXTERNAL);
    EXPECT_EQ(row.sym->data.var.sclass, SCLASS_EXTERN);
    EXPECT_EQ(inst_access_bit(row.sym), 0);
  }
}

TEST(RegisterSymbols, DataAndLibrarySymbols) {
  EXPECT_EQ(sym_lookup_sym("_stack", 0), StackSym);
  EXPECT_EQ(sym_lookup_sym("__RETVAL0", 0), RETVALsym);
  for (symbol_t* s : {StackSym, RETVALsym}) {
    EXPECT_EQ(s->data.var.type->range, FAR_RANGE);
    EXPECT_EQ(s->data.var.type->data.basic.base, BT_CHAR);
    // These two are banked data, so access bit 1 is expected and BSR has to be set before they are
    // reached, unlike the registers above.
    EXPECT_EQ(inst_access_bit(s), 1);
  }
  const std::vector<std::pair<const char*, symbol_t*>> routines = {
      {"__div08u", __div08usym}, {"__mod32s", __mod32ssym},     {"__mul24", __mul24sym},
      {"__divFP", __divFPsym},   {"__cast08uFP", __cast08uFPsym}, {"__eqFP", __eqFPsym},
      {"__pow2x16", pow2x16sym},
  };
  for (const auto& [name, sym] : routines) {
    SCOPED_TRACE(name);
    EXPECT_EQ(sym_lookup_sym(name, 0), sym);
    const type_t* t = sym->data.var.type;
    EXPECT_EQ(t->type, FUNCTION_TYPE);
    EXPECT_EQ(t->location, ROM_LOC);
    EXPECT_EQ(t->data.function.is_prototype, 1u);
    ASSERT_NE(t->next, nullptr);
    EXPECT_EQ(t->next->data.basic.base, BT_VOID);
    EXPECT_EQ(s_is_math_symbol(sym), 1);
  }
  // Each routine has a type of its own.
  EXPECT_NE(__div08usym->data.var.type, __div08ssym->data.var.type);
  // Data, registers and an ordinary symbol must not pass for library routines. TBLPTRDEREFsym is
  // an object, not a pointer, hence the address operator.
  for (symbol_t* s : {RETVALsym, StackSym, WREGsym, PRODLsym, &TBLPTRDEREFsym, cgtest::variable("fn")})
    EXPECT_EQ(s_is_math_symbol(s), 0);
  // None of them is defined by the module.
  for (void* e = list_first(master_symbol_list); e != nullptr; e = list_next(e)) {
    // The list elements hold symbol pointers, so an element's address is a pointer to a pointer.
    const symbol_t* entry = *static_cast<symbol_t**>(e);
    EXPECT_NE(entry, WREGsym);
    EXPECT_NE(entry, RETVALsym);
    EXPECT_NE(entry, pow2x16sym);
  }
}

// One template call and its expected text. The list is built while the table is being written out,
// so global flags that steer a template must be set before the expect_texts call.
struct TextCase {
  const char* what;
  ocode* list;
  const char* text;
};

void expect_texts(const std::vector<TextCase>& cases) {
  for (const TextCase& c : cases) {
    EXPECT_EQ(cgtest::joined(c.list), c.text) << c.what;
    for (const ocode* n = c.list; n != nullptr; n = n->next) {
      EXPECT_EQ(n->line, 9) << c.what;
      EXPECT_STREQ(n->file, F) << c.what;
    }
    objFree(c.list);
  }
}

// W is both data and index in frame accesses. To store W at frame byte 4, the value is first
// parked in INDF1, because W must then hold 4 for PLUSW2. Byte 0 needs no index and goes through
// INDF2. Two bytes at offset 0 step FSR2 up with POSTINC2 and back with POSTDEC2, which leaves it
// where it was and spares W; three bytes are loaded through W as index.
TEST(MoveTemplates, RegisterMovesAndLoads) {
  symbol_t* x = cgtest::variable("x");
  symbol_t* a = cgtest::variable("a");
  symbol_t* b = cgtest::variable("b");
  symbol_t* acc = cgtest::variable("acc", true);
  // A pop takes bytes in the opposite order of its push: x, x + 1 are pushed and x + 1, x come
  // back. The reversed forms pair up the same way. For movss, offset 0x105 comes out as 5, so only
  // the low bits enter the instruction. Registers such as INDF0 drop the offset and the bank
  // selection asked for.
  expect_texts({
      {"movwf ignores its access argument", ozuMovWF(acc, 2, 1, 9, F), "movwf acc + 2, 0"},
      {"banksel", ozuBanksel(x, 3, 9, F), "movlb high( x + 3 )"},
      {"load of a banked variable", ozuLoadW(x, 1, 1, 9, F), "movlb high( x + 1 ); movf x + 1, 0, 1"},
      {"load without bank selection", ozuLoadW(x, 1, 0, 9, F), "movf x + 1, 0, 1"},
      {"load through FSR0", ozuLoadW(INDF0sym, 4, 1, 9, F), "movf INDF0, 0, 0"},
      {"load from program memory", ozuLoadW(TBLPTRLsym, 4, 1, 9, F), "tblrd; movf TABLAT, 0, 0"},
      {"frame byte 0", ozuLoadW(INDF2sym, 0, 1, 9, F), "movf INDF2, 0, 0"},
      {"frame byte 5", ozuLoadW(INDF2sym, 5, 1, 9, F), "movlw 5; movf PLUSW2, 0, 0"},
      {"three byte moves", ozuMovFFX(3, a, 0, b, 4, 9, F),
       "movff a; word2 b + 4; movff a + 1; word2 b + 5; movff a + 2; word2 b + 6"},
      {"stack to stack", ozuMovSS(0x105, 7, 9, F), "movss 5; word2 7"},
      {"stack to register", ozuMovSF(3, x, 1, 9, F), "movsf 3; word2 x + 1"},
      {"library call", ozuCallCMATHzu(__mul16sym, 9, F), "call __mul16, 0; word2 __mul16"},
      {"W to frame byte 0", ozuMoveWToStack(0, 9, F), "movwf INDF2, 0"},
      {"W to frame byte 4", ozuMoveWToStack(4, 9, F), "movwf INDF1, 0; movlw 4; movff INDF1; word2 PLUSW2"},
      {"register to frame byte 0", ozuMoveFToStack(x, 1, 0, 9, F), "movff x + 1; word2 INDF2"},
      {"register to frame byte 6", ozuMoveFToStack(x, 1, 6, 9, F), "movlw 6; movff x + 1; word2 PLUSW2"},
      {"two frame bytes at 0", ozuLoadStack(0, x, 0, 2, 9, F), "movff POSTINC2; word2 x; movff POSTDEC2; word2 x + 1"},
      {"three frame bytes at 0", ozuLoadStack(0, x, 0, 3, 9, F),
       "movff INDF2; word2 x; movlw 1; movff PLUSW2; word2 x + 1; movlw 2; movff PLUSW2; word2 x + 2"},
      {"frame byte into W", ozuLoadStackW(3, 9, F), "movlw 3; movf PLUSW2, 0, 0"},
      {"push", ozuPush(x, 0, 2, 9, F), "movff x; word2 POSTDEC1; movff x + 1; word2 POSTDEC1"},
      {"push reversed", ozuPushRev(x, 0, 2, 9, F), "movff x + 1; word2 POSTDEC1; movff x; word2 POSTDEC1"},
      {"pop", ozuPop(x, 0, 2, 9, F), "movff PREINC1; word2 x + 1; movff PREINC1; word2 x"},
      {"pop reversed", ozuPopRev(x, 0, 2, 9, F), "movff PREINC1; word2 x; movff PREINC1; word2 x + 1"},
  });
  // Zero bytes give a null list, not an empty node.
  EXPECT_EQ(ozuMovFFX(0, a, 0, b, 0, 9, F), nullptr);
}

TEST(AddressTemplates, FsrLoadsFollowTheDevice) {
  symbol_t* x = cgtest::variable("x");
  symbol_t* p = cgtest::variable("p");
  symbol_t* scn = cgtest::variable(".udata_x");
  // lfsr_valid is global and the test sets it both ways, so the value found here is put back for
  // the templates that follow.
  const int saved_lfsr = lfsr_valid;
  lfsr_valid = 1;
  expect_texts({
      {"lfsr", ozuLoadFSR(2, x, 4, 9, F), "lfsr 2, x + 4; word2 x + 4"},
      {"address into FSR0L", ozuLoadAddressF(2, FSR0Lsym, 0, 0, x, 0, 9, F), "lfsr 0, x; word2 x"},
      {"address into FSR1", ozuLoadAddressF(2, FSR1sym, 0, 0, x, 0, 9, F), "lfsr 1, x; word2 x"},
      {"section end", ozuLoadScnEndFSR(scn, 0, 0, 9, F), "lfsr 0, .udata_x; word2 .udata_x"},
  });
  // With the flag off, the same address has to arrive as two separate bytes through W.
  lfsr_valid = 0;
  expect_texts({
      {"without lfsr", ozuLoadAddressF(2, FSR0Lsym, 0, 0, x, 0, 9, F),
       "movlw x; movwf FSR0L, 0; movlw high( x ); movwf FSR0L + 1, 0"},
      {"section end without lfsr", ozuLoadScnEndFSR(scn, 0, 1, 9, F),
       "movlw .udata_x; movwf FSR1L, 0; movlw .udata_x; movwf FSR1L + 1, 0"},
  });
  lfsr_valid = saved_lfsr;
  // The first argument is the pointer size: 2 stores the low and high bytes, 3 the upper byte as
  // well. A frame address at offset 5 adds to the low byte alone and copies the high byte, which
  // holds only while the stack stays in one bank.
  expect_texts({
      {"near pointer", ozuLoadAddressF(2, p, 0, 0, x, 1, 9, F),
       "movlw x + 1; movwf p, 1; movlw high( x + 1 ); movwf p + 1, 1"},
      {"far pointer", ozuLoadAddressF(3, p, 2, 0, x, 0, 9, F),
       "movlw x; movwf p + 2, 1; movlw high( x ); movwf p + 3, 1; movlw upper( x ); movwf p + 4, 1"},
      {"frame address at 0", ozuLoadStackSymAddress(0, p, 0, 1, 9, F),
       "movff FSR2L; word2 p; movff FSR2L + 1; word2 p + 1"},
      {"frame address at 5", ozuLoadStackSymAddress(5, p, 0, 1, 9, F),
       "movlb high( p ); movf FSR2L, 0, 0; addlw 5; movwf p, 1; movff FSR2L + 1; word2 p + 1"},
  });
  // Across banks the carry must reach the high byte, hence addwfc with W at 0. With FSR2 at 0x2FE
  // and offset 5, the low byte becomes 0x03 with a carry and the high byte 2 + 0 + 1 = 3, giving
  // 0x303. No movlb appears since bank selection is not requested.
  stack_multi_bank_flag = 1;
  expect_texts({
      {"frame address across banks", ozuLoadStackSymAddress(5, p, 0, 0, 9, F),
       "movf FSR2L, 0, 0; addlw 5; movwf p, 1; movlw 0; addwfc FSR2L + 1, 0, 0; movwf p + 1, 1"},
  });
  stack_multi_bank_flag = 0;
}

// The bad arguments are an FSR number above 2, a plain variable in place of a section symbol, and
// a three-byte address for a two-byte FSR.
TEST(AddressTemplatesDeathTest, BadFsrNumbersAndSections) {
  symbol_t* x = cgtest::variable("x");
  EXPECT_DEATH(ozuLoadFSR(3, x, 0, 9, F), "Internal compiler error");
  EXPECT_DEATH(ozuLoadScnEndFSR(x, 0, 0, 9, F), "Internal compiler error");
  EXPECT_DEATH(ozuLoadAddressF(3, FSR0Lsym, 0, 0, x, 0, 9, F), "Internal compiler error");
}

TEST(CleanUp, TrailingPointerStepsAreRemoved) {
  // With destination bit 1 the move leaves W alone and serves only to advance FSR0; with 0 it
  // loads W and so has a use.
  auto step = [] { return objInst(izu_opWF(MOVF, POSTINC0sym, 0, 1), 9, F); };
  // The start value -1 is no possible count, so a count that was never written would show.
  int count = -1;
  ocode* only_steps = objAppend(step(), step());
  // Here the whole list consists of steps, so nothing remains even though the call is given its
  // second node.
  EXPECT_EQ(ozuRemoveTrailingPOSTINCs(only_steps->next, &count), nullptr);
  EXPECT_EQ(count, 0);

  ocode* list = objAppend(objInst(izu_MOVLW(1), 9, F), step());
  list = objAppend(list, objInst(izu_opWF(MOVF, POSTINC0sym, 0, 0), 9, F));
  list = objAppend(list, step());
  // From any node of the list; a read into W ends the run of steps.
  EXPECT_EQ(ozuRemoveTrailingPOSTINCs(list->next, &count), list);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(cgtest::joined(list), "movlw 1; movf POSTINC0, 1, 0; movf POSTINC0, 0, 0");
  objFree(list);

  ocode* reads = objAppend(objInst(izu_TBLRDPOSTINC(), 9, F), objInst(izu_TBLRD(), 9, F));
  reads = objAppend(reads, objInst(izu_TBLRDPOSTINC(), 9, F));
  reads = objAppend(reads, objInst(izu_TBLRDPOSTDEC(), 9, F));
  // The list ends in a POSTDEC, which stops the search for trailing POSTINCs, so all 4 nodes stay.
  // Once the POSTDEC is removed, 3 remain and the POSTINC before it becomes trailing. The plain
  // tblrd then protects the first POSTINC.
  EXPECT_EQ(ozuRemoveTrailingTBLRDPOSTINCs(reads), reads);
  EXPECT_EQ(cgtest::count(reads), 4);
  EXPECT_EQ(ozuRemoveTrailingTBLRDPOSTDECs(reads, &count), reads);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(ozuRemoveTrailingTBLRDPOSTINCs(reads, &count), reads);
  EXPECT_EQ(cgtest::joined(reads), "tblrdpostinc; tblrd");
  objFree(reads);
  EXPECT_EQ(ozuRemoveTrailingPOSTDECs(nullptr, &count), nullptr);
  EXPECT_EQ(count, 0);
}

TEST(BitCounting, PowersOfTwoAndSetBits) {
  // The logarithm exists only for exactly one set bit; otherwise it is -1. So 128 gives 7, while 6
  // has two bits set and 0 has none.
  const struct {
    uint32_t x;
    int log, bits;
  } rows[] = {{0, -1, 0}, {1, 0, 1}, {6, -1, 2}, {128, 7, 1}, {0x80000000u, 31, 1}, {0xFFFFFFFFu, -1, 32}};
  for (const auto& r : rows) {
    EXPECT_EQ(log2(r.x), r.log) << r.x;
    EXPECT_EQ(count_set_bits(r.x), r.bits) << r.x;
  }
  // Signed and narrow arguments take the same function.
  EXPECT_EQ(log2(-1), -1);
  EXPECT_EQ(log2(static_cast<unsigned char>(0x40)), 6);
  EXPECT_EQ(log2(16L), 4);
}

TEST(FunctionFrames, SetUpAndTearDownByFrameShape) {
  ocode* body = objInst(izu_NOP(), 9, F);
  // The leading arguments are locals, parameters, result size and the large-stack flag. A
  // four-byte result with nothing else needs no frame, so only the return is added.
  EXPECT_EQ(cgtest::joined(s_process_non_interrupt(0, 0, 4, 0, body, 9, F, 9, F)), "nop; return 0");
  // FSR2 is lowered by the parameters plus the saved pointer: 69 + 1 = 70, split into 63 and 7
  // because one addfsr or subfsr moves by at most 63. The large stack saves two bytes, so 1 + 2 =
  // 3. Its teardown drops the 2 locals and one byte more to reach the saved high byte, and
  // POSTDEC1 then steps down to the low one.
  expect_texts({
      {"wide return value", s_process_non_interrupt(0, 0, 5, 0, nullptr, 9, F, 9, F),
       "movff FSR2L; word2 POSTINC1; movff FSR1L; word2 FSR2L; subfsr 2, 1; "
       "subfsr 1, 1; movff INDF1; word2 FSR2L; return 0"},
      {"70 bytes below the frame pointer", s_allocate_frame(0, 69, 0, 0, 9, F),
       "movff FSR2L; word2 POSTINC1; movff FSR1L; word2 FSR2L; subfsr 2, 63; subfsr 2, 7"},
      {"63 bytes of locals", s_allocate_frame(63, 0, 0, 0, 9, F),
       "movff FSR2L; word2 POSTINC1; movff FSR1L; word2 FSR2L; subfsr 2, 1; addfsr 1, 63"},
      {"63 bytes of locals torn down", s_deallocate_frame(63, 0, 0, 0, 9, F),
       "subfsr 1, 63; subfsr 1, 1; movff INDF1; word2 FSR2L"},
      {"large stack", s_allocate_frame(2, 1, 0, 1, 9, F),
       "movff FSR2L; word2 POSTINC1; movff FSR2L + 1; word2 POSTINC1; movff FSR1L; word2 FSR2L; "
       "movff FSR1L + 1; word2 FSR2L + 1; subfsr 2, 3; addfsr 1, 2"},
      {"large stack torn down", s_deallocate_frame(2, 1, 0, 1, 9, F),
       "subfsr 1, 3; movff POSTDEC1; word2 FSR2L + 1; movff INDF1; word2 FSR2L"},
  });
  // Set-up and teardown must agree on when a frame is left out, or the stack pointer would drift.
  EXPECT_EQ(s_allocate_frame(0, 0, 0, 0, 9, F), nullptr);
  EXPECT_EQ(s_deallocate_frame(0, 0, 4, 1, 9, F), nullptr);
}

// The frame code run on the model: the body sees its arguments from frame
// offset 0 and its locals after the saved frame pointer, and the caller's
// FSR1 and FSR2 come back.
TEST(FunctionFrames, RunLeavesTheCallersPointersAsTheyWere) {
  for (int multi_bank : {0, 1}) {
    // The sizes 70 and 80 need more than one pointer adjustment, and 0, 0 has no frame at all.
    for (auto [params, locals] : {std::pair{0, 0}, {2, 3}, {70, 0}, {1, 80}}) {
      SCOPED_TRACE(std::to_string(multi_bank) + " " + std::to_string(params) + " " + std::to_string(locals));
      cgtest::Machine m;
      // Without the large-stack option the stack stays in one bank.
      const uint16_t caller_fsr2 = 0x305, sp = 0x310;
      m.set_fsr(2, caller_fsr2);
      m.set_fsr(1, static_cast<uint16_t>(sp + params));  // the caller pushed the arguments
      for (int i = 0; i < params; ++i) m.ram(sp + i) = static_cast<uint8_t>(0x10 + i);
      // The body copies argument 0 into local 0 through the indexed forms.
      const int fp = multi_bank ? 2 : 1;
      ocode* body = nullptr;
      if (params > 0 && locals > 0) {
        body = objAppend(objInst(izu_opWF_idx(MOVF, 0, 0), 9, F), objInst(izu_MOVWF_idx(params + fp), 9, F));
      }
      ocode* code = s_process_non_interrupt(locals, params, 0, multi_bank, body, 9, F, 9, F);
      // The run ends at the return instruction, for which it reports false, so the result is not
      // checked.
      m.run(code);
      if (params > 0 && locals > 0) {
        // Teardown moves the pointers without clearing memory, so the local can still be read
        // here.
        EXPECT_EQ(m.ram(sp + params + fp), 0x10);
      }
      EXPECT_EQ(m.fsr(2), caller_fsr2);
      // The arguments are still on the stack after the return; dropping them is left to the
      // caller.
      EXPECT_EQ(m.fsr(1), sp + params);
      objFree(code);
    }
  }
}

TEST(StackBlocks, InitialiserBytesGoToConsecutiveFrameBytes) {
  symbol_t* tbl = cgtest::variable("tbl");
  // Puts a new element in front of next, so nested calls read in the order of the bytes.
  auto value = [](uint32_t v, idata* next) {
    auto* e = new idata{};
    e->type = VALUE_INITIALIZER;
    e->data.value = v;
    e->next = next;
    return e;
  };
  // The byte number picks the part of the address tbl + 2: 0 the low, 1 the high and 2 the upper
  // byte.
  auto address = [tbl](int byte, idata* next) {
    auto* e = new idata{};
    e->type = ADDRESS_INITIALIZER;
    e->data.sym = tbl;
    e->offset = 2;
    e->byte = byte;
    e->next = next;
    return e;
  };
  idata* expression = new idata{};
  expression->type = EXPRESSION_INITIALIZER;
  // 0 and 255 have single instructions that spare W; any other value, such as 7, is loaded into W
  // first.
  idata* bytes = value(0, value(255, value(7, nullptr)));
  expect_texts({
      {"values", ozu_initialize_stack_block_idx(10, bytes, 9, F), "clrf 10, 0; setf 11, 0; movlw 7; movwf 12, 0"},
      {"address bytes and a skipped element",
       ozu_initialize_stack_block_idx(254, address(0, address(1, expression)), 9, F),
       "movlw tbl + 2; movwf 254, 0; movlw high( tbl + 2 ); movwf 255, 0"},
  });
  // The earlier lists have been compared by now, so the element can be relinked. It emits no code
  // but still uses up offset 255, so the address byte after it falls on 256, which wraps to 0.
  expression->next = address(2, nullptr);
  expect_texts({{"offset wraps", ozu_initialize_stack_block_idx(255, expression, 9, F),
                 "movlw upper( tbl + 2 ); movwf 0, 0"}});
  // Through FSR0: the frame address first, then one byte per element.
  cgtest::Machine m;
  // Frame offset 3 from 0x200 puts the first byte at 0x203.
  m.set_fsr(2, 0x200);
  ocode* code = ozu_initialize_stack_block(3, value(0x12, value(0, value(0xFF, nullptr))), 9, F);
  m.run(code);
  EXPECT_EQ(m.ram(0x203), 0x12);
  EXPECT_EQ(m.ram(0x204), 0x00);
  EXPECT_EQ(m.ram(0x205), 0xFF);
  objFree(code);
}

}  // namespace
}  // namespace genzu_test
