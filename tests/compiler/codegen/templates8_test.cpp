// The one-byte templates: literal loads and stores, operator forms,
// compound assignments, bit-field bits and shifts.

#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "cg_places.h"
#include "compiler/selector/brg.h"
#include "compiler/translate/pcodell.h"

namespace templates8_test {
namespace {

using cgtest::Machine;

// Checks the code generators for one-byte operations: the text of the sequences for chosen
// operands, and the values they compute when run on a Machine. For compound assignments, place8
// puts a byte into a variable, the frame or program memory and returns the operand to hand to the
// template, and read8 fetches the result from the address recorded then. Several templates also
// report their length, through a words argument or a cost function, and this has to equal the
// number of instruction nodes in the list. In-place shifts change their operand and sometimes
// their count, so both are loaded again before the next run on the same machine.
constexpr const char* F = "f.c";

// The host's version of the four operators, cut to a byte, so 0xFF + 0x01 gives 0. Any code other
// than the three listed is taken as exclusive or, so callers must stay within B_ADD to B_XOR.
uint8_t apply8(int cop, uint32_t a, uint32_t b) {
  switch (cop) {
    case B_ADD: return static_cast<uint8_t>(a + b);
    case B_AND: return static_cast<uint8_t>(a & b);
    case B_OR: return static_cast<uint8_t>(a | b);
    default: return static_cast<uint8_t>(a ^ b);
  }
}

// Nodes of other types are skipped and a null list counts as 0. A movff adds two, one for itself
// and one for its word2 node, which matches the two words it occupies.
int instruction_nodes(const ocode* list) {
  int n = 0;
  for (; list != nullptr; list = list->next) n += list->type == OC_INST ? 1 : 0;
  return n;
}

// The loads pick one byte of the constant: 0x12345678 gives 120, 86 and 52 for its low, high and
// upper bytes. ozuStoreLiteralF takes the byte index as an argument independent of the destination
// offset, so byte 1 of 0xFF00 becomes setf and byte 0 becomes clrf, both at x + 1. With W as the
// destination the movwf falls away.
TEST(Templates8, LiteralsIntoWAndRegisters) {
  symbol_t* x = cgtest::variable("x");
  symbol_t* tbl = cgtest::variable("tbl");
  const struct {
    const char* what;
    ocode* list;
    const char* text;
  } rows[] = {
      {"low byte", ozuLoadLiteralW(GCNST_INTEGER, 0x12345678, nullptr, 0, 1, F), "movlw 120"},
      {"high byte", ozuLoadLiteralHighW(GCNST_INTEGER, 0x12345678, nullptr, 0, 1, F), "movlw 86"},
      {"upper byte", ozuLoadLiteralUpperW(GCNST_INTEGER, 0x12345678, nullptr, 0, 1, F), "movlw 52"},
      {"top byte", ozuLoadLiteralVeryUpperW(GCNST_INTEGER, static_cast<int32_t>(0xF2345678), nullptr, 0, 1, F),
       "movlw 242"},
      {"address low", ozuLoadLiteralW(RELOC_CONST, 0, tbl, 3, 1, F), "movlw tbl + 3"},
      {"address upper", ozuLoadLiteralUpperW(RELOC_CONST, 0, tbl, 0, 1, F), "movlw upper( tbl )"},
      {"sublw keeps the whole value", ozuSubLiteralW(GCNST_INTEGER, 0x1FF, nullptr, 0, 1, F), "sublw 511"},
      {"sublw of an address", ozuSubLiteralW(RELOC_CONST, 0, tbl, 0, 1, F), "sublw tbl"},
      {"andlw of an address", ozuAndLiteralW(RELOC_CONST, 0, tbl, 1, 1, F), "andlw tbl + 1"},
      {"iorlw", ozuORLiteralW(GCNST_INTEGER, 8, nullptr, 0, 1, F), "iorlw 8"},
      {"xorlw of an address", ozuXORLiteralW(RELOC_CONST, 0, tbl, 0, 1, F), "xorlw tbl"},
      {"addlw of an address", ozuAddLiteralW(RELOC_CONST, 0, tbl, 0, 1, F), "addlw tbl"},
      {"store 0xFF", ozuStoreLiteralF(x, 1, 1, GCNST_INTEGER, 0xFF00, nullptr, 0, 1, 1, F), "setf x + 1, 1"},
      {"store 0", ozuStoreLiteralF(x, 1, 1, GCNST_INTEGER, 0xFF00, nullptr, 0, 0, 1, F), "clrf x + 1, 1"},
      {"store 0x12", ozuStoreLiteralF(x, 0, 0, GCNST_INTEGER, 0x1200, nullptr, 0, 1, 1, F), "movlw 18; movwf x, 1"},
      {"store into W", ozuStoreLiteralF(WREGsym, 0, 0, GCNST_INTEGER, 0x12, nullptr, 0, 0, 1, F), "movlw 18"},
      {"byte index taken modulo 4", ozuStoreLiteralF(x, 0, 0, GCNST_INTEGER, 0x12, nullptr, 0, 4, 1, F),
       "movlw 18; movwf x, 1"},
      {"float byte", ozuStoreLiteralF(x, 0, 0, FLOAT_CONST, std::bit_cast<int32_t>(1.0f), nullptr, 0, 3, 1, F),
       "movlw 63; movwf x, 1"},
      {"address high byte", ozuStoreLiteralF(x, 0, 0, RELOC_CONST, 0, tbl, 2, 1, 1, F),
       "movlw high( tbl + 2 ); movwf x, 1"},
      {"address into W", ozuStoreLiteralF(WREGsym, 0, 0, RELOC_CONST, 0, tbl, 0, 2, 1, F), "movlw upper( tbl )"},
  };
  cgtest::expect_texts(rows);
}

// An address has low, high and upper bytes but no fourth, so asking for byte 3 of a RELOC_CONST
// must stop the compiler. ozuLoadLiteralW rejects FLOAT_CONST although ozuStoreLiteralF accepts
// it.
TEST(Templates8DeathTest, KindsAndIndexesATemplateDoesNotTake) {
  symbol_t* x = cgtest::variable("x");
  EXPECT_DEATH(ozuLoadLiteralW(FLOAT_CONST, 0, nullptr, 0, 1, F), "Internal compiler error");
  EXPECT_DEATH(ozuLoadLiteralVeryUpperW(RELOC_CONST, 0, x, 0, 1, F), "Internal compiler error");
  EXPECT_DEATH(ozuSubLiteralW(FLOAT_CONST, 0, nullptr, 0, 1, F), "Internal compiler error");
  EXPECT_DEATH(ozuStoreLiteralF(x, 0, 0, RELOC_CONST, 0, x, 0, 3, 1, F), "Internal compiler error");
  EXPECT_DEATH(ozuStoreLiteralF(x, 0, 0, 5, 0, nullptr, 0, 0, 1, F), "Internal compiler error");
  EXPECT_DEATH(ozucopWF(4, x, 0, 1, 0, 1, F), "Internal compiler error");
  EXPECT_DEATH(ozucopLW(-1, 0, 1, F), "Internal compiler error");
  EXPECT_DEATH(ozucopBitfieldOneLiteral(9, x, 0, 0, 1, 1, 1, F), "Internal compiler error");
}

// The Next forms handle the later bytes of a longer operand. Adding 0 needs no code for a first
// byte, but in a Next form it must still emit addwfc, or the carry from the byte below would be
// lost. AND, OR and XOR have no carry and use the same instruction in both forms.
TEST(Templates8, OperatorForms) {
  symbol_t* x = cgtest::variable("x");
  // Literals with a single relevant bit become bit instructions: AND with 0xF7 clears bit 3 and OR
  // with 0x80 sets bit 7. For a one-bit field just the lowest bit of the literal counts, so adding
  // 2 emits nothing and XOR with 3 toggles the bit.
  const struct {
    const char* what;
    ocode* list;
    const char* text;
  } rows[] = {
      {"addlw", ozucopLW(B_ADD, 5, 1, F), "addlw 5"},
      {"xorwf to W", ozucopWF(B_XOR, x, 1, 0, 1, 1, F), "xorwf x + 1, 0, 1"},
      {"add with carry", ozucopWFNext(B_ADD, x, 0, 1, 0, 1, F), "addwfc x, 1, 1"},
      {"iorwf next is iorwf", ozucopWFNext(B_OR, x, 0, 1, 0, 1, F), "iorwf x, 1, 1"},
      {"stack slot", ozucopWF_idx(B_AND, 7, 1, 1, F), "andwf 7, 1, 0"},
      {"stack slot with carry", ozucopWFNext_idx(B_ADD, 7, 0, 1, F), "addwfc 7, 0, 0"},
      {"subwf", ozuSubWF(x, 2, 0, 1, 1, F), "subwf x + 2, 0, 1"},
      {"subwf without the unread argument", ozuSubWF(x, 2, 1, 1, F), "subwf x + 2, 1, 1"},
      {"add 0", ozucopLiteralF(B_ADD, x, 0, 0, 0, 1, F), ""},
      {"add 0 keeps the carry chain", ozucopLiteralFNext(B_ADD, x, 0, 0, 0, 1, F), "movlw 0; addwfc x, 1, 1"},
      {"and 0xF7", ozucopLiteralF(B_AND, x, 0, 0xF7, 0, 1, F), "bcf x, 3, 1"},
      {"and 0", ozucopLiteralF(B_AND, x, 0, 0, 0, 1, F), "clrf x, 1"},
      {"and 0x0F", ozucopLiteralF(B_AND, x, 0, 0x0F, 0, 1, F), "movlw 15; andwf x, 1, 1"},
      {"xor 0xFF", ozucopLiteralF(B_XOR, x, 0, 0xFF, 0, 1, F), "comf x, 1, 1"},
      {"or 0x80", ozucopLiteralF(B_OR, x, 0, 0x80, 0, 1, F), "bsf x, 7, 1"},
      {"or 0x1FF keeps a byte", ozucopLiteralFNext(B_OR, x, 0, 0x1FF, 0, 1, F), "setf x, 1"},
      {"bit field xor", ozucopBitfieldOneLiteral(B_XOR, x, 0, 0, 4, 3, 1, F), "btg x, 4, 1"},
      {"bit field add even", ozucopBitfieldOneLiteral(B_ADD, x, 0, 0, 4, 2, 1, F), ""},
      {"bit field and even", ozucopBitfieldOneLiteral_idx(B_AND, 9, 2, 0, 1, F), "bcf 9, 2, 0"},
      {"bit field or odd", ozucopBitfieldOneLiteral_idx(B_OR, 9, 2, 1, 1, F), "bsf 9, 2, 0"},
  };
  cgtest::expect_texts(rows);
}

TEST(Templates8, LiteralOperationsOnARegisterCompute) {
  for (int cop = B_ADD; cop <= B_XOR; ++cop)
    for (uint32_t b = 0; b < 256; b += 5)
      for (uint32_t v : {0x00u, 0x5Au, 0xFFu})
        for (bool carry : {false, true}) {
          Machine m;
          symbol_t* x = cgtest::variable("x", true);
          m.set(x, 0, 1, v);
          // The incoming carry must change the result of an addition and of nothing else.
          m.set_carry(carry);
          cgtest::run(m, ozucopLiteralFNext(cop, x, 0, static_cast<int32_t>(b), 0, 1, F));
          // With v = 0xFF, b = 0 and the carry set, the sum wraps to 0, which a template that
          // skipped the zero literal would miss.
          const uint32_t expected = cop == B_ADD ? (v + b + (carry ? 1 : 0)) & 0xFF : apply8(cop, v, b);
          EXPECT_EQ(m.get(x, 0, 1), expected) << cop << " " << v << " " << b;
          // The first-byte form runs on its own machine without a carry being set up, and its
          // expected value has no carry term.
          Machine n;
          n.set(x, 0, 1, v);
          cgtest::run(n, ozucopLiteralF(cop, x, 0, static_cast<int32_t>(b), 0, 1, F));
          EXPECT_EQ(n.get(x, 0, 1), apply8(cop, v, b)) << cop << " " << v << " " << b;
        }
}

// The destinations of the one-byte compound assignments.
enum class Dest8 { Var, BankedVar, Fsr0, Frame0, Frame5, Rom };

// An operand in the form the templates take it, together with the place where the test can find
// the byte. The two differ for bytes reached through a pointer, where sym names an access register
// such as INDF0 and not the byte itself.
struct Byte8 {
  symbol_t* sym;
  // Offset from sym, or for INDF2sym the distance of the frame slot from FSR2.
  int32_t off;
  // Non-zero asks the template to select the bank of sym itself, which costs a movlb.
  int banked;
  uint32_t address;  // data address, or the program-memory address
  bool rom;
};

// Loads the byte and whichever pointer register leads to it, so it must run before the generated
// list does. FSR0, FSR2 and the table pointer exist once per machine, so a second call for the
// same kind of place redirects the pointer of the first.
Byte8 place8(Machine& m, Dest8 where, uint32_t value, const char* name) {
  // A variable reached without a bank selection lies in the access bank.
  symbol_t* v = cgtest::variable(name, where == Dest8::Var);
  switch (where) {
    case Dest8::Var:
    case Dest8::BankedVar:
      m.set(v, 0, 1, value);
      return {v, 0, where == Dest8::BankedVar, m.address_of(v), false};
    case Dest8::Fsr0:
      m.set(v, 0, 1, value);
      // The template sees just INDF0, so FSR0 has to hold the real address of the variable before
      // the list runs.
      m.set_fsr(0, static_cast<uint16_t>(m.address_of(v)));
      return {INDF0sym, 0, 0, m.address_of(v), false};
    case Dest8::Frame0:
    case Dest8::Frame5: {
      // Frame0 lies exactly where FSR2 points, while Frame5 needs an offset. With the base 0x300
      // the bytes are at 0x300 and 0x305.
      const int32_t k = where == Dest8::Frame0 ? 0 : 5;
      m.set_fsr(2, 0x300);
      m.ram(0x300 + k) = static_cast<uint8_t>(value);
      return {INDF2sym, k, 0, 0x300u + k, false};
    }
    case Dest8::Rom:
      m.rom_set(0x2000, 1, value);
      m.set_tblptr(0x2000);
      return {TBLPTRLsym, 0, 0, 0x2000, true};
  }
  // Not reached for any enumerator. It gives other values an empty operand with a null symbol.
  return {};
}

// Reads by the recorded address and not through the symbol, because INDF0 would follow FSR0 if the
// generated code had moved it.
uint32_t read8(Machine& m, const Byte8& b) { return b.rom ? m.rom_get(b.address, 1) : m.ram(b.address); }

// The literals cover zero, all ones, one set bit, one cleared bit and mixed patterns, since each
// of these can select a different sequence and so a different word count.
TEST(Templates8, CompoundAssignmentsComputeAndCountTheirWords) {
  const Dest8 places[] = {Dest8::Var, Dest8::BankedVar, Dest8::Fsr0, Dest8::Frame0, Dest8::Frame5, Dest8::Rom};
  for (Dest8 where : places)
    for (int cop = B_ADD; cop <= B_XOR; ++cop)
      for (uint32_t k : {0x00u, 0x01u, 0xFFu, 0x10u, 0xF7u, 0x80u, 0x3Cu, 0x5Au})
        for (uint32_t v : {0x00u, 0x81u, 0xFFu}) {
          Machine m;
          // Sequences for frame bytes use INDF1 as a working byte, so FSR1 must point at RAM that
          // holds no operand.
          m.set_fsr(1, 0x500);
          Byte8 d = place8(m, where, v, "d");
          // No list has -1 nodes, so a template that leaves the count unwritten fails the
          // comparison.
          int words = -1;
          ocode* list = ozucop8A_Iconst(cop, d.sym, d.off, d.banked, static_cast<int32_t>(k), &words, 1, F);
          EXPECT_EQ(words, instruction_nodes(list)) << static_cast<int>(where) << " " << cop << " " << k;
          cgtest::run(m, list);
          EXPECT_EQ(read8(m, d), apply8(cop, v, k)) << static_cast<int>(where) << " " << cop << " " << k << " " << v;
        }
  // Register sources into every destination.
  const Dest8 sources[] = {Dest8::Var, Dest8::BankedVar, Dest8::Fsr0, Dest8::Frame0, Dest8::Frame5, Dest8::Rom};
  for (Dest8 dw : places)
    for (Dest8 sw : sources) {
      // Two operands of one kind may need the same pointer: with Fsr0 twice, placing the source
      // would turn FSR0 away from the destination.
      if (dw == sw) continue;
      // Both frame places hang on FSR2, so they are not combined with each other either.
      if ((dw == Dest8::Frame0 || dw == Dest8::Frame5) && (sw == Dest8::Frame0 || sw == Dest8::Frame5)) continue;
      for (int cop = B_ADD; cop <= B_XOR; ++cop) {
        Machine m;
        m.set_fsr(1, 0x500);
        Byte8 d = place8(m, dw, 0x93, "d");
        Byte8 s = place8(m, sw, 0x3A, "s");
        int words = -1;
        ocode* list = ozucop8A(cop, d.sym, d.off, d.banked, s.sym, s.off, s.banked, &words, 1, F);
        EXPECT_EQ(words, instruction_nodes(list));
        cgtest::run(m, list);
        // The operands are chosen so that the operators give four different results, 0xCD, 0x12,
        // 0xBB and 0xA9, and a mixed-up operator cannot pass.
        EXPECT_EQ(read8(m, d), apply8(cop, 0x93, 0x3A)) << static_cast<int>(dw) << " " << static_cast<int>(sw);
      }
    }
  // W as the source.
  Machine m;
  symbol_t* x = cgtest::variable("x");
  m.set(x, 0, 1, 5);
  m.w = 7;
  int words = -1;
  // The source is already in W, so no load is needed. The destination asks for a bank selection,
  // and movlb leaves W alone.
  cgtest::run(m, ozucop8A(B_ADD, x, 0, 1, WREGsym, 0, 0, &words, 1, F));
  EXPECT_EQ(m.get(x, 0, 1), 12u);
  EXPECT_EQ(words, 2);
}

// The frame byte is copied to INDF1, changed there and copied back. PLUSW2 adds W to FSR2, so W
// must be loaded with the offset 5 again after it held the literal 60. Clearing a byte in program
// memory needs no tblrd, because the result does not depend on the old value.
TEST(Templates8, CompoundAssignmentSequences) {
  symbol_t* x = cgtest::variable("x");
  // The rows share this variable, and each template call overwrites it with its own count.
  int words = -1;
  const struct {
    const char* what;
    ocode* list;
    const char* text;
    int words;
  } rows[] = {
      {"minus one", ozucop8A_Iconst(B_ADD, x, 0, 0, 0xFF, &words, 1, F), "decf x, 1, 1", 1},
      {"minus one banked", ozucop8A_Iconst(B_ADD, x, 0, 1, 0xFF, &words, 1, F), "movlb high( x ); decf x, 1, 1", 2},
      {"plus 0x10", ozucop8A_Iconst(B_ADD, x, 0, 0, 0x10, &words, 1, F), "movlw 16; addwf x, 1, 1", 2},
      {"frame byte and 0x3C", ozucop8A_Iconst(B_AND, INDF2sym, 5, 0, 0x3C, &words, 1, F),
       "movlw 5; movff PLUSW2; word2 INDF1; movlw 60; andwf INDF1, 1, 0; movlw 5; movff INDF1; word2 PLUSW2", 8},
      {"program memory or W", ozucop8A(B_OR, TBLPTRLsym, 0, 0, WREGsym, 0, 0, &words, 1, F),
       "tblrd; iorwf TABLAT, 1, 0; tblwt", 3},
      {"program memory cleared", ozucop8A_Iconst(B_AND, TBLPTRLsym, 0, 0, 0, &words, 1, F), "clrf TABLAT, 0; tblwt", 2},
  };
  cgtest::expect_texts(rows);
  // Reset so that the 0 checked below must come from the next call and not from a row above.
  words = -1;
  // Nothing is emitted for OR with 0, not even the bank selection that the operand asks for.
  EXPECT_EQ(ozucop8A_Iconst(B_OR, x, 0, 1, 0, &words, 1, F), nullptr);
  EXPECT_EQ(words, 0);
}

TEST(Templates8, ShiftsCompute) {
  for (uint32_t n = 0; n <= 9; ++n)
    for (uint32_t v : {0x01u, 0x80u, 0xA5u, 0xFFu}) {
      // These templates shift for counts 1 to 7 and leave the byte as it is for 0 and for 8 or
      // more. Shifting 0xA5 left by 1 gives 0x4A, but by 8 it stays 0xA5.
      const uint32_t left = (n >= 1 && n <= 7) ? (v << n) & 0xFF : v;
      const uint32_t right = (n >= 1 && n <= 7) ? v >> n : v;
      Machine m;
      symbol_t* x = cgtest::variable("x", true);
      m.set(x, 0, 1, v);
      ocode* list = ozuSHL8InPlaceByConst(x, 0, 0, n, 1, F);
      // The cost function has to agree with the list really built, including 0 for counts that
      // emit nothing.
      EXPECT_EQ(instruction_nodes(list), ozuSHL8InPlaceByConstCost(n)) << n;
      cgtest::run(m, list);
      EXPECT_EQ(m.get(x, 0, 1), left) << "left " << v << " by " << n;
      // The left shift worked in place, so the right shift needs the starting value again.
      m.set(x, 0, 1, v);
      list = ozuSHR8InPlaceByConst(x, 0, 0, n, 1, F);
      EXPECT_EQ(instruction_nodes(list), ozuSHR8InPlaceByConstCost(n)) << n;
      cgtest::run(m, list);
      EXPECT_EQ(m.get(x, 0, 1), right) << "right " << v << " by " << n;
      // The stack-slot forms.
      m.set_fsr(2, 0x300);
      m.ram(0x304) = static_cast<uint8_t>(v);
      // The slot is addressed by its offset alone: 4 with FSR2 at 0x300 is the byte at 0x304.
      list = ozuSHL8InPlaceByConst_idx(4, n, 1, F);
      EXPECT_EQ(ozuSHL8InPlaceByConstCost_idx(n), ozuSHL8InPlaceByConstCost(n));
      cgtest::run(m, list);
      EXPECT_EQ(m.ram(0x304), left) << "slot left " << v << " by " << n;
      m.ram(0x304) = static_cast<uint8_t>(v);
      cgtest::run(m, ozuSHR8InPlaceByConst_idx(4, n, 1, F));
      EXPECT_EQ(m.ram(0x304), right) << "slot right " << v << " by " << n;
    }
  // A negative count converted to unsigned becomes a huge one and falls under the rule for 8 or
  // more.
  EXPECT_EQ(ozuSHR8InPlaceByConstCost(static_cast<uint32_t>(-1)), 0);
  // The cost does not grow with the count: shifting by 4 and by 7 both take three instructions.
  EXPECT_EQ(ozuSHL8InPlaceByConstCost(4), 3);
  EXPECT_EQ(ozuSHL8InPlaceByConstCost(7), 3);
}

// The variable-count forms disagree about counts of 8 or more. Shifting f right by W takes the
// count modulo 8, so 0x80 by 9 gives 0x40, while the other three forms give 0.
TEST(Templates8, ShiftsByAVariableCountCompute) {
  for (uint32_t n = 0; n <= 12; ++n)
    for (uint32_t v : {0x01u, 0x80u, 0xA5u}) {
      Machine m;
      symbol_t* x = cgtest::variable("x", true);
      symbol_t* c = cgtest::variable("c", true);
      // The left shift relies on Z describing W.
      m.set(x, 0, 1, v);
      m.w = static_cast<uint8_t>(n);
      // The sequence starts with BZ and does not test W itself. With a stale Z a count of 0 would
      // enter the loop, and decf would take W from 0 to 0xFF.
      m.set_zero(n == 0);
      cgtest::run(m, ozuSHL8InPlaceByW(x, 0, 0, 1, F));
      EXPECT_EQ(m.get(x, 0, 1), n >= 8 ? 0 : (v << n) & 0xFF) << "f <<= W " << v << " " << n;
      m.set(x, 0, 1, v);
      m.w = static_cast<uint8_t>(n);
      cgtest::run(m, ozuSHR8InPlaceByW(x, 0, 0, 1, F));
      EXPECT_EQ(m.get(x, 0, 1), v >> (n % 8)) << "f >>= W " << v << " " << n;
      m.set(c, 0, 1, n);
      m.w = static_cast<uint8_t>(v);
      cgtest::run(m, ozuSHL8WInPlaceByF(c, 0, 0, 1, F));
      EXPECT_EQ(m.w, n >= 8 ? 0 : (v << n) & 0xFF) << "W <<= f " << v << " " << n;
      // The count register is the loop counter and ends at 0, so a caller that still needs the
      // count must keep a copy. It is also why c is loaded again below.
      EXPECT_EQ(m.get(c, 0, 1), 0u);
      m.set(c, 0, 1, n);
      m.w = static_cast<uint8_t>(v);
      cgtest::run(m, ozuSHR8WInPlaceByF(c, 0, 0, 1, F));
      EXPECT_EQ(m.w, n >= 8 ? 0 : v >> n) << "W >>= f " << v << " " << n;
      // Shifts of W by constants.
      if (n <= 8) {
        m.w = static_cast<uint8_t>(v);
        // None of the shifted values equals 0x77, so a result that was never written to PRODL is
        // noticed.
        m.set(PRODLsym, 0, 1, 0x77);
        cgtest::run(m, ozuSHL8WbyConst(n, 1, F));
        if (n < 8) {
          // The left shift of W leaves its result in PRODL for counts below 8, but for 8 the zero
          // is expected in W.
          EXPECT_EQ(m.get(PRODLsym, 0, 1), (v << n) & 0xFF) << "W << " << n;
        } else {
          EXPECT_EQ(m.w, 0);
        }
        m.w = static_cast<uint8_t>(v);
        cgtest::run(m, ozuSHR8WbyConst(n, 1, F));
        // The right shift keeps its result in W, and a count of 8 leaves W unchanged instead of
        // clearing it.
        EXPECT_EQ(m.w, n < 8 ? v >> n : v) << "W >> " << n;
      }
    }
  EXPECT_EQ(cgtest::joined(ozuSHL8WbyConst(9, 1, F)), "movwf PRODL, 0");
  // The branch distances count from the branch itself: BZ 5 lands just after BNZ, and BNZ -3
  // returns to rlncf. Each pass rotates without the carry and then clears bit 0, which drops the
  // bit that wrapped round, so eight passes leave 0.
  EXPECT_EQ(cgtest::joined(ozuSHL8InPlaceByW(PRODLsym, 0, 0, 1, F)),
            "BZ 5; rlncf PRODL, 1, 0; bcf PRODL, 0, 0; decf WREG, 1, 0; BNZ -3");
}

// The complement is delivered in W, for the slot at FSR2 itself and for one at an offset.
TEST(Templates8, ComplementOfAFrameByte) {
  for (int32_t k : {0, 3}) {
    Machine m;
    m.set_fsr(2, 0x300);
    m.ram(0x300 + k) = 0x0F;
    cgtest::run(m, ozuComplementStack8(k, 1, F));
    EXPECT_EQ(m.w, 0xF0) << k;
  }
}

}  // namespace
}  // namespace templates8_test
