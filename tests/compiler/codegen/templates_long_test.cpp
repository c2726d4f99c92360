// The 24- and 32-bit templates: compares, arithmetic, compound assignments,
// moves, constants and shifts, run on the model in every operand place.

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "cg_places.h"
#include "compiler/selector/brg.h"
#include "compiler/translate/pcodell.h"

namespace templates_long_test {
namespace {

using cgtest::Machine;
using cgtest::mask;
using cgtest::place;
using cgtest::value_of;
using cgtest::apply;
using cgtest::Where;

constexpr const char* F = "f.c";

// These values sit on byte and sign boundaries of both widths. Users mask them to n bytes, so at n
// = 3 distinct entries can coincide: 0xFFFFFF and 0xFFFFFFFF both become 0xFFFFFF.
const uint32_t kValues[] = {0, 1, 0xFF, 0x100, 0x7FFFFF, 0x800000, 0xFFFFFF, 0x12345678,
                            0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x00FF00FF, 0xFFFF0000};

// Reads the low n bytes of v as a two's complement number, for n from 1 to 4. With n = 3, 0x800000
// has its sign bit set and gives 0x800000 - 0xFFFFFF - 1 = -8388608, while 0x7FFFFF stays 8388607.
// The subtraction is done in 64 bits so that it cannot wrap when n = 4.
int64_t signed_of(uint32_t v, int n) {
  const uint32_t m = mask(n);
  v &= m;
  const uint32_t sign = 1u << (8 * n - 1);
  return (v & sign) ? static_cast<int64_t>(v) - static_cast<int64_t>(m) - 1 : static_cast<int64_t>(v);
}

// Builds the text shown when a check fails: the operation, the width, the two operand places and
// the two values in decimal. Tests with a single operand place pass it twice.
std::string what(const char* op, int n, Where a, Where b, uint32_t x, uint32_t y) {
  return std::string(op) + " n=" + std::to_string(n) + " " + cgtest::where_name(a) + "/" + cgtest::where_name(b) +
         " " + std::to_string(x) + " " + std::to_string(y);
}

// Pins the exact instructions chosen for the special cases, so a change in a template's output
// fails here even if the new sequence computes the same result. The other tests check only
// results.
TEST(TemplatesLong, SequencesOfTheSpecialCases) {
  symbol_t* x = cgtest::variable("x");
  symbol_t* y = cgtest::variable("y");
  symbol_t* r = cgtest::variable("r");
  // The lists are all built before the first one is compared. In "equal to 65536" the constant has
  // the bytes 00, 00, 01 from the lowest up, so the first two bytes are only tested for zero and
  // the third is xored with 1. In "add 256 through FSR0" the low byte is zero, so a movf on
  // POSTINC0 does nothing but step the pointer; byte 1 is then incremented and the carry runs up
  // through the last two.
  const struct {
    const char* what;
    ocode* list;
    const char* text;
  } rows[] = {
      {"equal to 65536", ozuEqual_Gconst(3, x, 0, 0, GCNST_INTEGER, 65536, nullptr, 0, 1, F),
       "movf x, 0, 1; BNZ ->__tmplbl_; movf x + 1, 0, 1; BNZ ->__tmplbl_; movlw 1; xorwf x + 2, 0, 1; label __tmplbl_"},
      {"unsigned compare", ozuCompareLong(0, 3, x, 0, 0, y, 0, 0, false, 1, F),
       "movf y, 0, 1; subwf x, 0, 1; movf y + 1, 0, 1; subwfb x + 1, 0, 1; movf y + 2, 0, 1; subwfb x + 2, 0, 1; "
       "label __tmplbl_"},
      {"two banked operands", ozuEqual(3, x, 0, 1, y, 0, 1, 1, F),
       "movlb high( x ); movf x, 0, 1; movlb high( y ); xorwf y, 0, 1; BNZ ->__tmplbl_; movlb high( x ); "
       "movf x + 1, 0, 1; movlb high( y ); xorwf y + 1, 0, 1; BNZ ->__tmplbl_; movlb high( x ); movf x + 2, 0, 1; "
       "movlb high( y ); xorwf y + 2, 0, 1; label __tmplbl_"},
      {"add 256 through FSR0", ozucopLongA_Iconst(B_ADD, 4, nullptr, 0, 0, INDF0sym, 0, 0, 256, 1, F),
       "movf POSTINC0, 1, 0; incf POSTINC0, 1, 0; movlw 0; addwfc POSTINC0, 1, 0; movlw 0; addwfc POSTINC0, 1, 0"},
      {"and clearing byte 0", ozucopLongA_Iconst(B_AND, 4, nullptr, 0, 0, x, 0, 0, static_cast<int32_t>(0xFFFFFF00), 1, F),
       "clrf x, 1"},
      {"and with a copy", ozucopLongA_Iconst(B_AND, 3, r, 0, 0, x, 0, 0, 0xFFFF00, 1, F),
       "clrf r, 1; clrf x, 1; movff x + 1; word2 r + 1; movff x + 2; word2 r + 2"},
      {"a copy onto itself is none", ozucopLongA_Iconst(B_OR, 3, x, 0, 0, x, 0, 0, 0x010000, 1, F), "bsf x + 2, 0, 1"},
      {"subtract 1", ozuSUBLongA_Iconst(3, nullptr, 0, x, 0, 0, 1, 1, F),
       "decf x, 1, 1; movlw 0; subwfb x + 1, 1, 1; movlw 0; subwfb x + 2, 1, 1"},
      {"subtract 0 through FSR0", ozuSUBLongA_Iconst(4, nullptr, 0, INDF0sym, 0, 0, 0, 1, F), ""},
      {"far table pointer by 65536", ozuBumpFarRomPointer(65536, 1, F), "incf TBLPTRL + 2, 1, 0"},
      {"far table pointer by 257", ozuBumpFarRomPointer(257, 1, F),
       "incf TBLPTRL, 1, 0; movlw 1; addwfc TBLPTRL + 1, 1, 0; movlw 0; addwfc TBLPTRL + 2, 1, 0"},
      {"shift by 24 of 3 bytes", ozuSHLLongA_Iconst(3, x, 0, 1, 24, 1, F), ""},
      {"shift left by 8", ozuSHLLongA_Iconst(3, x, 0, 1, 8, 1, F),
       "movff x + 1; word2 x + 2; movff x; word2 x + 1; movlb high( x ); clrf x, 1"},
      {"signed shift right by 1", ozuSHRLongA_Iconst(1, 4, x, 0, 0, 1, 1, F),
       "rlcf x + 3, 0, 1; rrcf x + 3, 1, 1; rrcf x + 2, 1, 1; rrcf x + 1, 1, 1; rrcf x, 1, 1"},
      {"unsigned shift right with the count check", ozuSHRLongA(0, 4, 1, x, 0, 0, WREGsym, 0, 0, 1, F),
       "andlw 31; BZ 8; bcf STATUS, 0, 0; rrcf x + 3, 1, 1; rrcf x + 2, 1, 1; rrcf x + 1, 1, 1; rrcf x, 1, 1; "
       "decf WREG, 1, 0; BNZ -6"},
      {"left shift through FSR0 keeps FSR0", ozuSHLLongA(3, 0, INDF0sym, 0, 0, WREGsym, 0, 0, 1, F),
       "movwf INDF1, 0; bcf STATUS, 0, 0; rlcf INDF0, 1, 0; movlw 1; rlcf PLUSW0, 1, 0; movlw 2; rlcf PLUSW0, 1, 0; "
       "decf INDF1, 1, 0; BNZ -7"},
  };
  // The text is compared in full. The "shift left by 8" row therefore fixes the copy order too: x
  // + 1 moves to x + 2 before x moves to x + 1, since the other order would overwrite x + 1 before
  // it was copied.
  for (const auto& row : rows) {
    // Label names carry a module-wide number: compare without it.
    std::string text = cgtest::joined(row.list);
    // The prefix is 9 characters long, so the search resumes just past it and the digits there are
    // cut: "__tmplbl_17" becomes "__tmplbl_". Every occurrence is treated alike, branches as well
    // as the label itself.
    for (size_t at = text.find("__tmplbl_"); at != std::string::npos; at = text.find("__tmplbl_", at + 9)) {
      size_t end = at + 9;
      while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
      text.erase(at + 9, end - at - 9);
    }
    EXPECT_EQ(text, row.text) << row.what;
    // The row owns its list, which is no longer needed once its text has been taken.
    objFree(row.list);
  }
}

// A case puts its operands into a fresh model with place, hands the resulting symbol, offset and
// bank flag to the template, runs the list and reads the flag that carries the answer.
TEST(TemplatesLong, EqualityAndOrderCompute) {
  // No pair puts both operands at FSR0 or both in program memory, because one pointer register
  // cannot address two separate operands.
  const std::pair<Where, Where> pairs[] = {{Where::Var, Where::Var},     {Where::BankedVar, Where::BankedVar},
                                           {Where::Fsr0, Where::Var},    {Where::Var, Where::Fsr0},
                                           {Where::Frame, Where::Var},   {Where::BankedVar, Where::Frame},
                                           {Where::Rom, Where::Var},     {Where::Var, Where::Rom}};
  const uint32_t values[] = {0, 1, 0x7F, 0x80, 0x8000, 0x7FFFFF, 0x800000, 0xFFFFFF, 0x7FFFFFFF, 0x80000000,
                             0xFFFFFFFF, 0x123456};
  for (int n : {3, 4})
    for (auto [wa, wb] : pairs)
      for (uint32_t a : values)
        for (uint32_t b : values) {
          // Masking comes before the comparison because the template sees only n bytes. At n = 3,
          // 0x7FFFFF and 0x7FFFFFFF differ, but 0xFFFFFF and 0x7FFFFFFF are equal.
          const uint32_t va = a & mask(n), vb = b & mask(n);
          {
            Machine m;
            auto pa = place(m, wa, n, va, "a");
            auto pb = place(m, wb, n, vb, "b");
            cgtest::run(m, ozuEqual(n, pa.sym(), pa.off(), pa.banked(), pb.sym(), pb.off(), pb.banked(), 1, F));
            // The equality template answers in the zero flag, set exactly when the n bytes match.
            EXPECT_EQ(m.zero(), va == vb) << what("equal", n, wa, wb, va, vb);
          }
          // A value at FSR0 known to be plain has its top byte read twice;
          // one that may be volatile, once.
          for (int is_signed : {0, 1}) {
            for (bool fsr0_plain : {false, true}) {
              // Signed compares stop with an internal error when an operand is in program memory,
              // which the death test below checks, so running them here would end the whole test
              // program.
              if (is_signed && (wa == Where::Rom || wb == Where::Rom)) continue;
              Machine m;
              auto pa = place(m, wa, n, va, "a");
              auto pb = place(m, wb, n, vb, "b");
              cgtest::run(m, ozuCompareLong(is_signed, n, pa.sym(), pa.off(), pa.banked(), pb.sym(), pb.off(),
                                            pb.banked(), fsr0_plain, 1, F));
              // The order template answers in the carry flag, set when the first operand is
              // greater than or equal to the second, as after a subtraction without borrow. For n
              // = 3, 0x800000 against 1 is true unsigned but false signed, where it means -8388608
              // >= 1.
              const bool ge = is_signed ? signed_of(va, n) >= signed_of(vb, n) : va >= vb;
              EXPECT_EQ(m.carry(), ge) << what(is_signed ? "signed >=" : "unsigned >=", n, wa, wb, va, vb)
                                       << (fsr0_plain ? " (plain at FSR0)" : "");
            }
          }
        }
}

// Equality runs at 2, 3 and 4 bytes; the order compares take no width and are tested on 4-byte
// operands.
TEST(TemplatesLong, ComparesWithConstantsCompute) {
  const Where places[] = {Where::Var, Where::BankedVar, Where::Fsr0, Where::Frame, Where::Rom};
  const uint32_t values[] = {0, 1, 5, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFB, 0x12345678, 0x00010000};
  for (Where w : places)
    for (uint32_t x : values)
      for (uint32_t k : values) {
        for (int n : {2, 3, 4}) {
          Machine m;
          auto p = place(m, w, n, x & mask(n));
          // The constant is passed unmasked, so the template has to ignore the bytes above n.
          cgtest::run(m, ozuEqual_Gconst(n, p.sym(), p.off(), p.banked(), GCNST_INTEGER, static_cast<int32_t>(k),
                                         nullptr, 0, 1, F));
          // Only differences within the low n bytes count. With x = 0x00010000 and k = 0 the
          // operands are equal at n = 2 and different at n = 3.
          EXPECT_EQ(m.zero(), ((x ^ k) & mask(n)) == 0) << what("equal constant", n, w, w, x, k);
        }
        for (int is_signed : {0, 1}) {
          if (is_signed && w == Where::Rom) continue;
          // The two templates answer opposite questions, and both must say yes when x equals k.
          // For x = 5 and k = 0xFFFFFFFB, the signed x >= k holds because k is -5, while in the
          // unsigned case only k >= x holds.
          const bool x_ge_k = is_signed ? static_cast<int32_t>(x) >= static_cast<int32_t>(k) : x >= k;
          const bool k_ge_x = is_signed ? static_cast<int32_t>(k) >= static_cast<int32_t>(x) : k >= x;
          Machine m;
          auto p = place(m, w, 4, x);
          cgtest::run(m, ozuCompareLong_Iconst1(is_signed, p.sym(), p.off(), p.banked(), static_cast<int32_t>(k), 1, F));
          EXPECT_EQ(m.carry(), x_ge_k) << what(is_signed ? "signed x >= k" : "x >= k", 4, w, w, x, k);
          // The second direction gets its own model, so nothing the first sequence changed in
          // operands, pointers or flags can influence it.
          Machine q;
          auto r = place(q, w, 4, x);
          cgtest::run(q, ozuCompareLong_Iconst2(is_signed, r.sym(), r.off(), r.banked(), static_cast<int32_t>(k), 1, F));
          EXPECT_EQ(q.carry(), k_ge_x) << what(is_signed ? "signed k >= x" : "k >= x", 4, w, w, x, k);
        }
      }
}

// Operand kinds and widths that the templates reject end in an internal error instead of wrong
// code. EXPECT_DEATH runs each call in a child process, so the abort does not disturb the tests
// that follow.
TEST(TemplatesLongDeathTest, SignedComparesRefuseProgramMemory) {
  symbol_t* x = cgtest::variable("x");
  EXPECT_DEATH(ozuCompareLong(1, 3, &TBLPTRDEREFsym, 0, 0, x, 0, 0, false, 1, F), "Internal compiler error");
  EXPECT_DEATH(ozuCompareLong_Iconst1(1, &TBLPTRDEREFsym, 0, 0, 5, 1, F), "Internal compiler error");
  EXPECT_DEATH(ozuCompareLong_Iconst2(1, &TBLPTRDEREFsym, 0, 0, 5, 1, F), "Internal compiler error");
  // Here the rejected argument is the width of 2; the shift tests below use this template with 3
  // and 4 bytes.
  EXPECT_DEATH(ozuSHLLongA_Iconst(2, INDF0sym, 0, 0, 8, 1, F), "Internal compiler error");
  // The last two cases pass a relocatable constant. The working calls in this file use
  // GCNST_INTEGER, or FLOAT_CONST for the literal load.
  EXPECT_DEATH(ozuMOVLong_Gconst(4, x, 0, 0, RELOC_CONST, 0, x, 0, 1, F), "Internal compiler error");
  EXPECT_DEATH(ozuLoadLiteral32(x, 0, 0, RELOC_CONST, 0, 0, 1, F), "Internal compiler error");
}

// Checks d = a op b with three separate operands. The destination starts at 0, and program memory
// is also used as a destination.
TEST(TemplatesLong, ArithmeticIntoADestinationComputes) {
  const Where places[] = {Where::Var, Where::BankedVar, Where::Fsr0, Where::Rom};
  for (int n : {3, 4})
    for (Where dw : places)
      for (Where aw : {Where::Var, Where::BankedVar, Where::Fsr0, Where::Rom})
        for (Where bw : {Where::Var, Where::BankedVar}) {
          // The destination and the first operand cannot both be reached through the same pointer,
          // so these combinations are left out.
          if (dw == aw && (dw == Where::Fsr0 || dw == Where::Rom)) continue;
          for (uint32_t a : {0x00FFFFFFu, 0x12345678u, 0x80000001u})
            for (uint32_t b : {0x00000001u, 0xFFFFFFFFu, 0x00ABCDEFu})
              for (int op = B_ADD; op <= B_XOR + 1; ++op) {
                Machine m;
                auto pd = place(m, dw, n, 0, "d");
                auto pa = place(m, aw, n, a & mask(n), "a");
                auto pb = place(m, bw, n, b & mask(n), "b");
                ocode* list = op <= B_XOR ? ozucopLong(op, n, pd.sym(), pd.off(), pd.banked(), pa.sym(), pa.off(),
                                                       pa.banked(), pb.sym(), pb.off(), pb.banked(), 1, F)
                                          : ozuSUBLong(n, pd.sym(), pd.off(), pd.banked(), pa.sym(), pa.off(),
                                                       pa.banked(), pb.sym(), pb.off(), pb.banked(), 1, F);
                cgtest::run(m, list);
                // The full values can be combined first and masked last, because the low n bytes
                // of these results depend only on the low n bytes of the operands. For 0x00FFFFFF
                // + 1 the result is 0 at n = 3, and at n = 4 the carry must reach the top byte,
                // giving 0x01000000.
                const uint32_t expected = (op <= B_XOR ? apply(op, a, b) : a - b) & mask(n);
                EXPECT_EQ(value_of(m, pd), expected) << what("op", n, dw, aw, a, b) << " op " << op;
              }
        }
  // A result that becomes the table pointer.
  Machine m;
  symbol_t* a = cgtest::variable("a", true);
  symbol_t* b = cgtest::variable("b", true);
  m.set(a, 0, 3, 0x012345);
  m.set(b, 0, 3, 0x001111);
  // The sum is written to TBLPTRL and the two bytes after it, so the table pointer itself becomes
  // 0x012345 + 0x001111 = 0x013456. Both sources lie in the access bank, matching their bank flags
  // of 0.
  cgtest::run(m, ozucopLong(B_ADD, 3, TBLPTRLsym, 0, 0, a, 0, 0, b, 0, 0, 1, F));
  EXPECT_EQ(m.tblptr(), 0x013456u);
}

TEST(TemplatesLong, CompoundAssignmentsCompute) {
  // As with the compares, no combination needs FSR0 or the table pointer for both sides.
  const std::pair<Where, Where> combos[] = {{Where::Var, Where::Var},  {Where::BankedVar, Where::BankedVar},
                                            {Where::Fsr0, Where::Var}, {Where::Rom, Where::BankedVar},
                                            {Where::Var, Where::Fsr0}, {Where::BankedVar, Where::Rom}};
  for (int n : {3, 4})
    for (auto [dw, sw] : combos)
      for (bool copy : {false, true})
        for (uint32_t a : {0x00FFFFFFu, 0x80000000u, 0x12345678u})
          for (uint32_t b : {0x00000001u, 0xFFFFFFFFu, 0x00ABCDEFu})
            for (int op = B_ADD; op <= B_XOR + 1; ++op) {
              Machine m;
              auto pd = place(m, dw, n, a & mask(n), "d");
              auto ps = place(m, sw, n, b & mask(n), "s");
              // A null symbol asks for the operation alone; otherwise the result is also stored in
              // r, as when the value of the assignment is used.
              symbol_t* r = copy ? cgtest::variable("r") : nullptr;
              ocode* list = op <= B_XOR ? ozucopLongA(op, n, r, 0, pd.sym(), pd.off(), pd.banked(), ps.sym(), ps.off(),
                                                      ps.banked(), 1, F)
                                        : ozuSUBLongA(n, r, 0, pd.sym(), pd.off(), pd.banked(), ps.sym(), ps.off(),
                                                      ps.banked(), 1, F);
              cgtest::run(m, list);
              // Subtraction wraps within n bytes. For a = 0x80000000 and b = 1 the destination
              // starts as 0 at n = 3 and ends as 0xFFFFFF, while at n = 4 it ends as 0x7FFFFFFF.
              const uint32_t expected = (op <= B_XOR ? apply(op, a, b) : a - b) & mask(n);
              EXPECT_EQ(value_of(m, pd), expected) << what("op=", n, dw, sw, a, b) << " op " << op;
              // The copy must hold the value after the operation, not the one before it.
              if (copy) {
                EXPECT_EQ(m.get(r, 0, n), expected) << what("copy of op=", n, dw, sw, a, b) << " op " << op;
              }
            }
}

// The constants contain bytes of 0x00, 0x01 and 0xFF, for which the templates have short forms.
// Varying the initial value shows that such a form still passes carries and borrows on to the
// higher bytes.
TEST(TemplatesLong, CompoundAssignmentsWithConstantsCompute) {
  const Where places[] = {Where::Var, Where::BankedVar, Where::Fsr0, Where::Rom};
  for (int n : {3, 4})
    for (Where w : places)
      for (bool copy : {false, true})
        for (uint32_t k : kValues)
          for (uint32_t init : {0x00000000u, 0x00FFFFFFu, 0x12345678u, 0xFFFFFFFFu})
            for (int op = B_ADD; op <= B_XOR + 1; ++op) {
              Machine m;
              auto p = place(m, w, n, init & mask(n));
              symbol_t* r = copy ? cgtest::variable("r") : nullptr;
              // The argument lists differ: the operator form takes a bank flag for the copy after
              // its offset, and the subtraction form takes none.
              ocode* list = op <= B_XOR ? ozucopLongA_Iconst(op, n, r, 0, 1, p.sym(), p.off(), p.banked(),
                                                             static_cast<int32_t>(k), 1, F)
                                        : ozuSUBLongA_Iconst(n, r, 0, p.sym(), p.off(), p.banked(),
                                                             static_cast<int32_t>(k), 1, F);
              cgtest::run(m, list);
              // For init = 0x12345678, AND with 0xFFFF0000 leaves 0x12340000 at n = 4 and 0x340000
              // at n = 3.
              const uint32_t expected = (op <= B_XOR ? apply(op, init, k) : init - k) & mask(n);
              EXPECT_EQ(value_of(m, p), expected) << what("op= constant", n, w, w, init, k) << " op " << op;
              if (copy) {
                EXPECT_EQ(m.get(r, 0, n), expected) << what("copy", n, w, w, init, k) << " op " << op;
              }
            }
}

TEST(TemplatesLong, MovesConstantsNegationAndComplement) {
  for (int n : {3, 4}) {
    const std::pair<Where, Where> moves[] = {{Where::Var, Where::Var},  {Where::Fsr0, Where::Var},
                                             {Where::Rom, Where::Var},  {Where::Var, Where::Fsr0},
                                             {Where::Var, Where::Rom}};
    for (auto [dw, sw] : moves) {
      Machine m;
      auto d = place(m, dw, n, 0, "d");
      auto s = place(m, sw, n, 0xA1B2C3D4u & mask(n), "s");
      cgtest::run(m, ozuMOVLong(n, d.sym(), d.off(), s.sym(), s.off(), 1, F));
      EXPECT_EQ(value_of(m, d), 0xA1B2C3D4u & mask(n)) << what("move", n, dw, sw, 0, 0);
    }
    for (int32_t k : {0, 2}) {
      Machine m;
      symbol_t* d = cgtest::variable("d");
      m.set_fsr(2, 0x300);
      // The bytes are 0x11, 0x22, 0x33 and 0x44 from the lowest address up, so the low-byte-first
      // value is 0x44332211, or 0x332211 for 3 bytes. Every byte differs, which exposes a swapped
      // or repeated one.
      for (int i = 0; i < n; ++i) m.ram(0x300 + k + i) = static_cast<uint8_t>(0x11 * (i + 1));
      cgtest::run(m, ozuMOVLong(n, d, 0, INDF2sym, k, 1, F));
      EXPECT_EQ(m.get(d, 0, n), 0x44332211u & mask(n)) << "from the frame at " << k;
    }
    for (Where w : {Where::Var, Where::BankedVar, Where::Fsr0, Where::Rom})
      for (uint32_t v : kValues) {
        Machine m;
        // The destination is filled with 0x55, a byte that occurs in none of the constants, so a
        // byte the template fails to write shows up in the result.
        auto d = place(m, w, n, 0x55555555u & mask(n));
        cgtest::run(m, ozuMOVLong_Gconst(n, d.sym(), d.off(), d.banked(), GCNST_INTEGER, static_cast<int32_t>(v),
                                         nullptr, 0, 1, F));
        EXPECT_EQ(value_of(m, d), v & mask(n)) << what("constant", n, w, w, v, 0);
        Machine g;
        auto e = place(g, w, n, v & mask(n));
        // The pointers are recorded after placing the operand, because negation has to leave FSR0
        // and the table pointer where it found them, even when the operand is reached through one
        // of them.
        const uint16_t fsr0 = g.fsr(0);
        const uint32_t tblptr = g.tblptr();
        cgtest::run(g, ozuNegateLong(n, e.sym(), e.off(), e.banked(), 1, F));
        // The most negative value is its own negation: at n = 3, 0x800000 gives 0x800000 again.
        // Zero also stays zero, which needs the carry to run through all n bytes.
        EXPECT_EQ(value_of(g, e), (0u - v) & mask(n)) << what("negate", n, w, w, v, 0);
        EXPECT_EQ(g.fsr(0), fsr0);
        EXPECT_EQ(g.tblptr(), tblptr);
      }
  }
  for (uint32_t v : kValues) {
    Machine m;
    symbol_t* d = cgtest::variable("d");
    symbol_t* s = cgtest::variable("s");
    m.select_bank_of(d);  // the caller's bank selection: the loads select none
    cgtest::run(m, ozuLoadLiteral32(d, 0, 1, GCNST_INTEGER, static_cast<int32_t>(v), 0, 1, F));
    EXPECT_EQ(m.get(d, 0, 4), v);
    m.set(s, 0, 4, v);
    // d still holds v from the load, and the complement differs from v in every bit, so a
    // destination left untouched cannot pass.
    cgtest::run(m, ozuCom32(d, 0, 1, s, 0, 1, 1, F));
    EXPECT_EQ(m.get(d, 0, 4), ~v);
  }
  Machine m;
  symbol_t* d = cgtest::variable("d", true);
  // A float constant is passed as its bit pattern, and the four bytes must arrive unchanged: -2.5f
  // is 0xC0200000. The destination is in the access bank, so no bank has to be selected first.
  cgtest::run(m, ozuLoadLiteral32(d, 0, 0, FLOAT_CONST, std::bit_cast<int32_t>(-2.5f), 0, 1, F));
  EXPECT_EQ(m.get(d, 0, 4), std::bit_cast<uint32_t>(-2.5f));
}

TEST(TemplatesLong, FarTablePointerBumps) {
  // The start value 0x01F0F0 makes small steps carry between bytes: adding 0xFF gives 0x01F1EF,
  // and adding 0x00FF00 gives 0x02EFF0, with a carry into the third byte.
  for (uint32_t k : {0u, 1u, 0xFFu, 0x100u, 0x101u, 0x10000u, 0x10001u, 0x12345u, 0x00FF00u}) {
    Machine m;
    m.set_tblptr(0x01F0F0);
    cgtest::run(m, ozuBumpFarRomPointer(static_cast<int32_t>(k), 1, F));
    EXPECT_EQ(m.tblptr(), (0x01F0F0 + k) & 0x3FFFFF) << k;
  }
  // A step of zero needs no code, and the result is a null list, so callers must accept one.
  EXPECT_EQ(ozuBumpFarRomPointer(0, 1, F), nullptr);
}

// Compares shifts by a register, by a constant and into a separate destination with results
// computed on the host.
TEST(TemplatesLong, ShiftsCompute) {
  symbol_t* count = cgtest::variable("count");
  const Where places[] = {Where::Var, Where::BankedVar, Where::Fsr0, Where::Rom};
  for (int n : {3, 4})
    for (Where w : places)
      for (uint32_t v : {0x00000001u, 0x80000001u, 0x12345678u, 0xFF00FF00u})
        for (uint32_t c = 0; c <= 34; ++c) {
          const uint32_t x = v & mask(n);
          const uint32_t bits = 8u * static_cast<uint32_t>(n);
          // The variable shifts use only the low five bits of the count, as the "andlw 31" in the
          // sequences above shows. A count of 33 therefore shifts by 1, and 32 shifts by nothing.
          const uint32_t c32 = c % 32;
          // A shift by the full width or more gives 0; the test also keeps the host's own shift
          // count below 32, where the operation is defined.
          auto shl = [&](uint32_t by) { return by >= bits ? 0 : (x << by) & mask(n); };
          auto shr = [&](uint32_t by, bool sign) -> uint32_t {
            if (!sign) return by >= bits ? 0 : x >> by;
            const int64_t s = signed_of(x, n);
            // A signed shift by the width or more is limited to one bit less than the width, which
            // leaves only copies of the sign. For n = 4, 0x80000001 shifted by 4 gives 0xF8000000.
            return static_cast<uint32_t>(s >> (by >= bits ? bits - 1 : by)) & mask(n);
          };
          const std::string where = what("shift", n, w, w, x, c);
          {
            Machine m;
            auto d = place(m, w, n, x);
            const uint16_t fsr0 = m.fsr(0);
            const uint32_t tblptr = m.tblptr();
            // The shift loop may keep its count in the byte at FSR1, as in the FSR0 sequence above
            // with "movwf INDF1", so FSR1 must point at free memory.
            m.set_fsr(1, 0x500);
            m.set(count, 0, 1, c);
            // The second argument asks for the count check, which masks the count and skips the
            // loop when it is zero. The loop decrements after shifting, so a count of 0 entering
            // it would wrap to 255 instead of stopping.
            cgtest::run(m, ozuSHLLongA(n, 1, d.sym(), d.off(), d.banked(), count, 0, 1, 1, F));
            EXPECT_EQ(value_of(m, d), shl(c32)) << "left by register " << where;
            EXPECT_EQ(m.fsr(0), fsr0) << where;
            EXPECT_EQ(m.tblptr(), tblptr) << where;
          }
          {
            Machine m;
            auto d = place(m, w, n, x);
            const uint16_t fsr0 = m.fsr(0);
            const uint32_t tblptr = m.tblptr();
            m.set_fsr(1, 0x500);
            cgtest::run(m, ozuSHLLongA_Iconst(n, d.sym(), d.off(), d.banked(), c, 1, F));
            // The constant form differs from the register form: a count of the width or more
            // leaves the operand as it was. At n = 3 a count of 24 keeps x, matching the empty
            // sequence expected for that case above.
            EXPECT_EQ(value_of(m, d), c >= bits ? x : shl(c)) << "left by constant " << where;
            EXPECT_EQ(m.fsr(0), fsr0) << where;
            EXPECT_EQ(m.tblptr(), tblptr) << where;
          }
          for (int is_signed : {0, 1}) {
            {
              Machine m;
              auto d = place(m, w, n, x);
              const uint16_t fsr0 = m.fsr(0);
              const uint32_t tblptr = m.tblptr();
              m.set_fsr(1, 0x500);
              m.set(count, 0, 1, c);
              cgtest::run(m, ozuSHRLongA(is_signed, n, 1, d.sym(), d.off(), d.banked(), count, 0, 1, 1, F));
              // The register form of the right shift also uses the wrapped count, so at n = 3
              // counts from 24 to 31 really do shift everything out.
              EXPECT_EQ(value_of(m, d), shr(c32, is_signed)) << "right by register " << is_signed << " " << where;
              EXPECT_EQ(m.fsr(0), fsr0) << where;
              EXPECT_EQ(m.tblptr(), tblptr) << where;
            }
            {
              Machine m;
              auto d = place(m, w, n, x);
              m.set_fsr(1, 0x500);
              cgtest::run(m, ozuSHRLongA_Iconst(is_signed, n, d.sym(), d.off(), d.banked(), c, 1, F));
              EXPECT_EQ(value_of(m, d), c >= bits ? x : shr(c, is_signed))
                  << "right by constant " << is_signed << " " << where;
            }
          }
          // From a source into a variable destination.
          for (bool banked : {false, true}) {
            Machine m;
            auto s = place(m, w, n, x, "src");
            // Without the bank flag the destination lies in the access bank.
            symbol_t* dst = cgtest::variable("dst", !banked);
            m.set(count, 0, 1, c);
            m.set_fsr(1, 0x500);
            cgtest::run(m, ozuSHLLong(n, dst, 0, banked, s.sym(), s.off(), 0, count, 0, 1, 1, F));
            EXPECT_EQ(m.get(dst, 0, n), shl(c32)) << "left into " << where;
            for (int is_signed : {0, 1}) {
              Machine r;
              auto t = place(r, w, n, x, "src");
              r.set(count, 0, 1, c);
              r.set_fsr(1, 0x500);
              cgtest::run(r, ozuSHRLong(n, is_signed, dst, 0, banked, t.sym(), t.off(), 0, count, 0, 1, 1, F));
              EXPECT_EQ(r.get(dst, 0, n), shr(c32, is_signed)) << "right into " << is_signed << " " << where;
            }
          }
        }
  // Without a destination symbol there is nothing to store, and the template returns a null list.
  EXPECT_EQ(ozuSHLLong(3, nullptr, 0, 0, count, 0, 0, count, 0, 0, 1, F), nullptr);
}

}  // namespace
}  // namespace templates_long_test
