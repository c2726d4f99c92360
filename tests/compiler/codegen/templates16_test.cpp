// The 16-bit templates: their sequences for the cases that pick special
// forms, and what they compute on the model for every place of operand.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cg_places.h"
#include "compiler/translate/pcodell.h"
#include "compiler/selector/brg.h"

namespace templates16_test {
namespace {

using cgtest::Machine;
using cgtest::place;
using cgtest::value_of;
using cgtest::apply;
using cgtest::Where;

// Checks the code generators for two-byte operations in two ways. Where a constant picks a special
// form, the returned ocode list is compared as text. Elsewhere the list runs on a Machine, and the
// result is compared with the same arithmetic done on the host and cut to 16 bits. The order in
// such a case is fixed: place the operand, sample the pointer registers, build the list from the
// handle that place returned, run it, then read the value back. A null list is a valid result and
// means that there is nothing to emit.
constexpr const char* F = "f.c";
// The values sit on both sides of the byte and sign boundaries, such as 0xFF and 0x100 or 0x7FFF
// and 0x8000, where a carry between the bytes or a byte with a short form changes the sequence.
const uint32_t kValues[] = {0, 1, 2, 0x7F, 0x80, 0xFF, 0x100, 0x1234, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF, 0xA5C3};
const Where kPlaces[] = {Where::Var, Where::BankedVar, Where::Fsr0, Where::Rom};

// The two bytes of a constant are treated separately. Adding 0x0100 touches just the high byte,
// while 0x01FF needs addwfc on the high byte to take in the carry. Through FSR0 or the table
// pointer an unchanged byte may still need a step: for 0xFF0F, movf POSTDEC0 alters no data but
// brings FSR0 back after POSTINC0.
TEST(Templates16, SpecialFormsOfCompoundAssignments) {
  symbol_t* x = cgtest::variable("x");
  // Multiplying by 10 handles the high byte first, because the second mulwf overwrites PROD and
  // its upper half must still be there for the last addwf. For 0x1234, 0x12 * 10 gives 0xB4 and
  // 0x34 * 10 gives 0x208, so the low byte becomes 0x08 and the high byte 0xB4 + 2 = 0xB6.
  const struct {
    const char* what;
    ocode* list;
    const char* text;
  } rows[] = {
      {"add 0x0100", ozucop16A_Iconst(B_ADD, x, 0, 0, 0x0100, 1, F), "incf x + 1, 1, 1"},
      {"add 0x01FF", ozucop16A_Iconst(B_ADD, x, 0, 0, 0x01FF, 1, F),
       "movlw 255; addwf x, 1, 1; movlw 1; addwfc x + 1, 1, 1"},
      {"and 0xFF0F through FSR0", ozucop16A_Iconst(B_AND, INDF0sym, 0, 0, 0xFF0F, 1, F),
       "movlw 15; andwf POSTINC0, 1, 0; movf POSTDEC0, 1, 0"},
      {"or 0x00FF banked", ozucop16A_Iconst(B_OR, x, 0, 1, 0x00FF, 1, F), "movlb high( x ); setf x, 1"},
      {"xor in program memory", ozucop16A_Iconst(B_XOR, &TBLPTRDEREFsym, 0, 0, 0x80FF, 1, F),
       "tblrd; comf TABLAT, 1, 0; tblwtpostinc; tblrd; btg TABLAT, 7, 0; tblwtpostdec"},
      {"sub 0x0201", ozuSUB16A_Iconst(x, 0, 0, 0x0201, 1, F), "decf x, 1, 1; movlw 2; subwfb x + 1, 1, 1"},
      {"multiply by 10", ozuMUL16A_Iconst(x, 0, 0, 10, 1, F),
       "movlw 10; mulwf x + 1, 1; movff PRODL; word2 x + 1; movlw 10; mulwf x, 1; movff PRODL; word2 x; "
       "movf PRODL + 1, 0, 0; addwf x + 1, 1, 1"},
      {"multiply by 0x0101", ozuMUL16A_Iconst(x, 0, 0, 0x0101, 1, F), "movf x, 0, 1; addwf x + 1, 1, 1"},
      {"shift left by 8", ozuSHL16A_Iconst(x, 0, 0, 8, 1, F), "movff x; word2 x + 1; clrf x, 1"},
      {"shift left by 20 in program memory", ozuSHL16A_Iconst(&TBLPTRDEREFsym, 0, 0, 20, 1, F),
       "clrf TABLAT, 0; tblwtpostinc; clrf TABLAT, 0; tblwtpostdec"},
      {"pointer bump 0x0100", ozuBumpRamPointer(0x100, 1, F), "incf FSR0L + 1, 1, 0"},
      {"pointer bump 0x0101", ozuBumpRamPointer(0x101, 1, F), "incf FSR0L, 1, 0; movlw 1; addwfc FSR0L + 1, 1, 0"},
      {"pointer bump 1", ozuBumpRamPointer(1, 1, F), "movf POSTINC0, 1, 0"},
      {"near table pointer bump 0x0300", ozuBumpNearRomPointer(0x300, 1, F), "movlw 3; addwf TBLPTRL + 1, 1, 0"},
  };
  cgtest::expect_texts(rows);
  // Constants that cannot change the operand must give a null list, not a sequence that does
  // nothing.
  for (int cop : {B_ADD, B_OR, B_XOR}) EXPECT_EQ(ozucop16A_Iconst(cop, x, 0, 0, 0, 1, F), nullptr);
  // For AND the neutral constant is all ones, where for the other operators it is zero.
  EXPECT_EQ(ozucop16A_Iconst(B_AND, x, 0, 0, 0xFFFF, 1, F), nullptr);
  // Just the low 16 bits of the constant count, so 0x10000 is a subtraction of zero.
  EXPECT_EQ(ozuSUB16A_Iconst(x, 0, 0, 0x10000, 1, F), nullptr);
  EXPECT_EQ(ozuSHL16A_Iconst(x, 0, 0, 0, 1, F), nullptr);
  EXPECT_EQ(ozuBumpRamPointer(0, 1, F), nullptr);
  // The same symbol at the same offset on both sides is a move onto itself.
  EXPECT_EQ(ozuMOV16(x, 2, x, 2, 1, F), nullptr);
}

// Runs the constant forms over the places, constants and starting values, so that the special
// forms and the general sequences have to agree with plain arithmetic.
TEST(Templates16, CompoundAssignmentsWithConstantsCompute) {
  for (Where where : kPlaces)
    for (uint32_t k : kValues)
      for (uint32_t init : {0u, 0xFFu, 0x1234u, 0xFFFFu, 0x8001u}) {
        // The loop steps through the operator codes as integers, so it depends on B_ADD to B_XOR
        // being consecutive.
        for (int cop = B_ADD; cop <= B_XOR; ++cop) {
          Machine m;
          auto d = place(m, where, 2, init);
          // Sampled after place, so that the address the operand was set up with counts as the
          // starting value.
          const uint16_t fsr0 = m.fsr(0);
          const uint32_t tblptr = m.tblptr();
          cgtest::run(m, ozucop16A_Iconst(cop, d.sym(), d.off(), d.banked(), static_cast<int32_t>(k), 1, F));
          // The host result can be wider than the operand: 0xFFFF + 1 is 0x10000 and has to read
          // back as 0.
          EXPECT_EQ(value_of(m, d), apply(cop, init, k) & 0xFFFF)
              << cgtest::where_name(where) << " cop " << cop << " " << init << " " << k;
          // A template that steps through the two bytes with POSTINC0 has to undo the step, since
          // the code that follows still expects FSR0 at the low byte.
          EXPECT_EQ(m.fsr(0), fsr0);
          EXPECT_EQ(m.tblptr(), tblptr);
        }
        // Subtraction has a template of its own and no code in the operator loop, so it gets a
        // separate machine with a freshly placed operand.
        Machine m;
        auto d = place(m, where, 2, init);
        cgtest::run(m, ozuSUB16A_Iconst(d.sym(), d.off(), d.banked(), static_cast<int32_t>(k), 1, F));
        // The unsigned difference wraps: 0 - 1 masks to 0xFFFF, which needs the borrow to reach
        // the high byte.
        EXPECT_EQ(value_of(m, d), (init - k) & 0xFFFF) << cgtest::where_name(where) << " sub " << init << " " << k;
      }
}

TEST(Templates16, CompoundAssignmentsWithOperandsCompute) {
  // Each pair is destination, then source. No pair needs FSR0 or the table pointer for both sides,
  // because one register cannot address two operands at once.
  const std::pair<Where, Where> combos[] = {{Where::Var, Where::Var},       {Where::BankedVar, Where::BankedVar},
                                            {Where::Fsr0, Where::Var},      {Where::Rom, Where::BankedVar},
                                            {Where::Var, Where::Fsr0},      {Where::BankedVar, Where::Rom}};
  for (auto [dw, sw] : combos)
    for (uint32_t a : {0x0001u, 0x00FFu, 0x8000u, 0xFFFFu, 0x1234u})
      for (uint32_t b : {0x0001u, 0x0100u, 0xFFFFu, 0xA5C3u}) {
        // The extra step past B_XOR stands for subtraction and is sent to ozuSUB16A below. That
        // code is never passed to ozucop16A.
        for (int cop = B_ADD; cop <= B_XOR + 1; ++cop) {
          Machine m;
          auto d = place(m, dw, 2, a, "d");
          auto s = place(m, sw, 2, b, "s");
          ocode* list = cop <= B_XOR ? ozucop16A(cop, d.sym(), d.off(), d.banked(), s.sym(), s.off(), s.banked(), 1, F)
                                     : ozuSUB16A(d.sym(), d.off(), d.banked(), s.sym(), s.off(), s.banked(), 1, F);
          cgtest::run(m, list);
          // With a = 0x0001 and b = 0x0100 the difference wraps in 32 bits and masks to 0xFF01.
          const uint32_t expected = cop <= B_XOR ? apply(cop, a, b) : a - b;
          EXPECT_EQ(value_of(m, d), expected & 0xFFFF)
              << cgtest::where_name(dw) << " op " << cop << " " << cgtest::where_name(sw) << " " << a << " " << b;
        }
      }
}

TEST(Templates16, MultiplicationByConstantsComputes) {
  std::vector<uint32_t> constants(std::begin(kValues), std::end(kValues));
  // These add constants with a zero low byte (0x300, 512), with two equal bytes (257) and with two
  // different non-zero bytes (0x1203, 0x0105), which need different partial products.
  for (uint32_t k : {3u, 10u, 255u, 257u, 0x101u, 0x300u, 0x1FFu, 0xFFF8u, 512u, 0x1203u, 0x0105u})
    constants.push_back(k);
  for (Where where : {Where::Var, Where::BankedVar, Where::Fsr0, Where::Rom})
    for (uint32_t k : constants)
      for (uint32_t init : {0x0003u, 0x1234u, 0xFFFFu, 0x8081u}) {
        Machine m;
        auto d = place(m, where, 2, init);
        const uint16_t fsr0 = m.fsr(0);
        const uint32_t tblptr = m.tblptr();
        cgtest::run(m, ozuMUL16A_Iconst(d.sym(), d.off(), d.banked(), static_cast<int32_t>(k), 1, F));
        // The product of two 16-bit values fits in uint32_t, so the host multiplication loses
        // nothing before the mask.
        EXPECT_EQ(value_of(m, d), (init * k) & 0xFFFF) << cgtest::where_name(where) << " " << init << " * " << k;
        if (where == Where::Fsr0) {
          EXPECT_EQ(m.fsr(0), fsr0) << k;
        }
        if (where == Where::Rom) {
          EXPECT_EQ(m.tblptr(), tblptr) << k;
        }
      }
  // The product registers themselves as the destination.
  for (uint32_t k : constants) {
    // mulwf leaves its product in PROD, so here the first partial product would destroy the
    // operand unless the template had saved what it still needs. For k = 10 the result is 0x0B5E.
    Machine m;
    m.set(PRODLsym, 0, 2, 0x0123);
    cgtest::run(m, ozuMUL16A_Iconst(PRODLsym, 0, 0, static_cast<int32_t>(k), 1, F));
    EXPECT_EQ(m.get(PRODLsym, 0, 2), (0x0123u * k) & 0xFFFF) << k;
  }
}

TEST(Templates16, MultiplicationOfTwoOperandsComputes) {
  symbol_t* a = cgtest::variable("a");
  symbol_t* b = cgtest::variable("b");
  symbol_t* z = cgtest::variable("z");
  for (uint32_t va : {0x0003u, 0x1234u, 0xFFFFu})
    for (uint32_t vb : {0x0005u, 0x8001u, 0x00FFu}) {
      // The destination may be one of the factors or PROD itself. The template must then not store
      // a result byte over a factor byte that a later partial product still reads.
      struct Case {
        const char* what;
        symbol_t* dst;
      } cases[] = {{"distinct", z}, {"into the first", a}, {"into the second", b}, {"into PROD", PRODLsym}};
      for (const Case& c : cases) {
        // A new machine for each case, because two of the cases overwrite a factor.
        Machine m;
        m.select_bank_of(a);  // the caller selects the first factor's bank
        m.set(a, 0, 2, va);
        m.set(b, 0, 2, vb);
        // A known value in FSR1, compared after the run: the multiplication may borrow the
        // register but has to give it back.
        m.set_fsr(1, 0x500);
        cgtest::run(m, ozuMul16(c.dst, 0, 1, a, 0, b, 0, 1, F));
        EXPECT_EQ(m.get(c.dst, 0, 2), (va * vb) & 0xFFFF) << c.what << " " << va << " " << vb;
        EXPECT_EQ(m.fsr(1), 0x500) << c.what;
      }
    }
}

// The counts run past the operand width on purpose, because the forms differ there. Left shifts by
// 16 or more give 0, right shifts by a variable take the count modulo 16, and right shifts by a
// constant above 15 give 0 even for signed operands.
TEST(Templates16, ShiftsCompute) {
  symbol_t* count = cgtest::variable("count");
  for (Where where : kPlaces)
    for (uint32_t v : {0x0001u, 0x8001u, 0x1234u, 0xFFFFu, 0x7F00u})
      for (uint32_t n = 0; n <= 20; ++n) {
        const std::string what = std::string(cgtest::where_name(where)) + " " + std::to_string(v) + " by " +
                                  std::to_string(n);
        {
          Machine m;
          auto d = place(m, where, 2, v);
          m.set(count, 0, 1, n);
          const uint16_t fsr0 = m.fsr(0);
          const uint32_t tblptr = m.tblptr();
          // The flag after the count operand is true just when the count is not zero, so a count
          // of 0 is run with the flag false.
          cgtest::run(m, ozuSHL16A(d.sym(), d.off(), d.banked(), count, 0, 1, n != 0, 1, F));
          EXPECT_EQ(value_of(m, d), n >= 16 ? 0 : (v << n) & 0xFFFF) << "left " << what;
          EXPECT_EQ(m.fsr(0), fsr0) << what;
          EXPECT_EQ(m.tblptr(), tblptr) << what;
        }
        {
          Machine m;
          auto d = place(m, where, 2, v);
          cgtest::run(m, ozuSHL16A_Iconst(d.sym(), d.off(), d.banked(), n, 1, F));
          EXPECT_EQ(value_of(m, d), n >= 16 ? 0 : (v << n) & 0xFFFF) << "left constant " << what;
        }
        for (int is_signed : {0, 1}) {
          // The cast gives the operand its sign, so the host shift copies the sign bit: 0x8001
          // shifted right by 1 is 0xC000 when signed and 0x4000 when unsigned.
          const int32_t sv = static_cast<int16_t>(v);
          const uint32_t by_w = is_signed ? static_cast<uint32_t>(sv >> (n % 16)) & 0xFFFF : v >> (n % 16);
          // At n = 17 the signed 0x8001 still gives 0xC000 by a variable count, which acts as 1,
          // but 0 by a constant.
          const uint32_t by_k = n > 15 ? 0 : by_w;
          Machine m;
          auto d = place(m, where, 2, v);
          m.set(count, 0, 1, n);
          m.set_fsr(1, 0x500);
          cgtest::run(m, ozuSHR16A(is_signed, d.sym(), d.off(), d.banked(), count, 0, 1, 1, F));
          EXPECT_EQ(value_of(m, d), by_w) << "right " << is_signed << " " << what;
          Machine k;
          auto e = place(k, where, 2, v);
          k.set_fsr(1, 0x500);
          cgtest::run(k, ozuSHR16A_Iconst(is_signed, e.sym(), e.off(), e.banked(), n, 1, F));
          EXPECT_EQ(value_of(k, e), by_k) << "right constant " << is_signed << " " << what;
        }
      }
}

TEST(Templates16, OperationsIntoADestinationCompute) {
  for (int size : {1, 2})
    for (int cop = B_ADD; cop <= B_XOR; ++cop)
      for (uint32_t a : {0x00FFu, 0x1234u, 0xFF01u})
        for (uint32_t b : {0x00FFu, 0x0100u, 0x8001u}) {
          // For size 1 the carry out of the low byte is dropped: 0x00FF + 0x0100 is expected as
          // 0xFF, for size 2 as 0x01FF.
          const uint32_t expected = apply(cop, a, b) & cgtest::mask(size);
          for (bool banked : {false, true}) {
            Machine m;
            // Without the bank flags the operands lie in the access bank.
            symbol_t* x = cgtest::variable("x", !banked);
            symbol_t* y = cgtest::variable("y", !banked);
            symbol_t* z = cgtest::variable("z", !banked);
            m.set(x, 0, 2, a);
            m.set(y, 0, 2, b);
            cgtest::run(m, ozuopLiteral16(cop, size, z, 0, banked, static_cast<int32_t>(b), x, 0, banked, 1, F));
            EXPECT_EQ(m.get(z, 0, size), expected) << "literal " << size << " " << cop;
            // Here the constant is a and the operand is y, which holds b. The four operators are
            // commutative, so the expected value stays the same.
            cgtest::run(m, ozuopGconst16(cop, size, y, 0, banked, GCNST_INTEGER, static_cast<int32_t>(a), nullptr, 0,
                                         y, 0, banked, 1, F));
            EXPECT_EQ(m.get(y, 0, size), expected) << "general constant in place " << size << " " << cop;
            // The in-place case has just overwritten y, so b must be put back before y serves as
            // the second operand.
            m.set(y, 0, 2, b);
            cgtest::run(m, ozuopF16(cop, size, z, 0, banked, x, 0, banked, y, 0, banked, 1, F));
            EXPECT_EQ(m.get(z, 0, size), expected) << "two operands " << size << " " << cop;
          }
          // A result that becomes FSR0 from bytes read through FSR0.
          if (size == 2) {
            // Writing FSR0L as soon as the low byte is known would move the pointer before the
            // high byte is read through POSTINC0, so the low result has to wait elsewhere until
            // both reads are done.
            Machine m;
            symbol_t* x = cgtest::variable("x");
            symbol_t* y = cgtest::variable("y", true);
            m.set(x, 0, 2, a);
            m.set(y, 0, 2, b);
            m.set_fsr(0, static_cast<uint16_t>(m.address_of(x)));
            m.set_fsr(1, 0x500);
            cgtest::run(m, ozuopF16(cop, 2, FSR0Lsym, 0, 0, POSTINC0sym, 0, 0, y, 0, 0, 1, F));
            // FSR0 holds 12 bits, so 0x1234 + 0x00FF = 0x1333 reads back as 0x333.
            EXPECT_EQ(m.fsr(0), expected & 0xFFF) << "parked " << cop;
          }
        }
}

TEST(Templates16, MovesConstantsNegationAndComplement) {
  const std::pair<Where, Where> moves[] = {{Where::Var, Where::Var}, {Where::Fsr0, Where::Var}, {Where::Rom, Where::Var},
                                           {Where::Var, Where::Fsr0}, {Where::Var, Where::Rom}};
  for (auto [dw, sw] : moves) {
    Machine m;
    auto d = place(m, dw, 2, 0, "d");
    // The two bytes differ from each other and from the cleared destination, so a swapped,
    // repeated or missing byte shows.
    auto s = place(m, sw, 2, 0xBEEF, "s");
    const uint16_t fsr0 = m.fsr(0);
    const uint32_t tblptr = m.tblptr();
    cgtest::run(m, ozuMOV16(d.sym(), d.off(), s.sym(), s.off(), 1, F));
    EXPECT_EQ(value_of(m, d), 0xBEEFu) << cgtest::where_name(dw) << " from " << cgtest::where_name(sw);
    EXPECT_EQ(m.fsr(0), fsr0);
    EXPECT_EQ(m.tblptr(), tblptr);
  }
  for (Where where : kPlaces)
    for (uint32_t v : kValues) {
      Machine m;
      // No value in kValues contains the byte 0x55, so a byte that the template fails to store is
      // noticed, also when the constant is 0.
      auto d = place(m, where, 2, 0x5555);
      cgtest::run(m, ozuMOV16_Gconst(d.sym(), d.off(), d.banked(), GCNST_INTEGER, static_cast<int32_t>(v), nullptr, 0,
                                     1, F));
      EXPECT_EQ(value_of(m, d), v) << cgtest::where_name(where);
      Machine n;
      auto e = place(n, where, 2, v);
      cgtest::run(n, ozuNegate16(e.sym(), e.off(), e.banked(), 1, F));
      // 0 and 0x8000 are their own negations. 0x0100 becomes 0xFF00: its low byte stays 0, and the
      // carry from there has to reach the high byte.
      EXPECT_EQ(value_of(n, e), (0u - v) & 0xFFFF) << "negate " << cgtest::where_name(where) << " " << v;
    }
  symbol_t* z = cgtest::variable("z");
  // The operand is a frame slot, once at the address in FSR2 itself and once 4 bytes above it.
  // FSR2 is the base of the frame and must come out unchanged.
  for (int32_t k : {0, 4}) {
    Machine m;
    m.set_fsr(2, 0x300);
    m.ram(0x300 + k) = 0x34;
    m.ram(0x301 + k) = 0x12;
    m.select_bank_of(z);  // the template stores without selecting the bank
    cgtest::run(m, ozuComplementStack16(k, z, 0, 1, 1, F));
    EXPECT_EQ(m.get(z, 0, 2), 0xEDCBu) << k;
    EXPECT_EQ(m.fsr(2), 0x300);
  }
}

// Z must describe both bytes together. Pairs such as 0x1234 with 0x1200 or with 0x0034 agree in
// one byte only, so a sequence whose last step looks at a single byte would report them as equal.
TEST(Templates16, EqualityWithAConstantSetsZ) {
  for (Where where : kPlaces)
    for (uint32_t v : {0x0000u, 0x1234u, 0xFF00u})
      for (uint32_t k : {0x0000u, 0x1234u, 0x1200u, 0x0034u, 0xFF00u}) {
        Machine m;
        auto d = place(m, where, 2, v);
        cgtest::run(m, ozuEqual16_Gconst(d.sym(), d.off(), d.banked(), GCNST_INTEGER, static_cast<int32_t>(k), nullptr,
                                         0, 1, F));
        EXPECT_EQ(m.zero(), v == k) << cgtest::where_name(where) << " " << v << " " << k;
      }
}

// The start 0x1F0 has a high low byte, so adding 0xFF carries into the upper byte and gives 0x2EF,
// while adding 1 does not. For k = 0 the RAM pointer template returns null, which run has to
// accept as an empty list.
TEST(Templates16, PointerBumpsAdd) {
  for (uint32_t k : {0u, 1u, 2u, 0xFFu, 0x100u, 0x101u, 0x1FFu, 0x234u}) {
    Machine m;
    m.set_fsr(0, 0x1F0);
    m.set_tblptr(0x01F0);
    cgtest::run(m, ozuBumpRamPointer(static_cast<int32_t>(k), 1, F));
    cgtest::run(m, ozuBumpNearRomPointer(static_cast<int32_t>(k), 1, F));
    // The RAM pointer wraps at 12 bits, the near table pointer at 16.
    EXPECT_EQ(m.fsr(0), (0x1F0 + k) & 0xFFF) << k;
    EXPECT_EQ(m.tblptr(), (0x1F0 + k) & 0xFFFF) << k;
  }
}

// A size, operator or constant kind without a sequence must stop the compiler instead of yielding
// wrong code. EXPECT_DEATH runs each call in a child process, so the abort does not end the test
// program.
TEST(Templates16DeathTest, SizesAndOperatorsOutsideTheirRange) {
  symbol_t* x = cgtest::variable("x");
  EXPECT_DEATH(ozuopLiteral16(B_ADD, 3, x, 0, 0, 1, x, 0, 0, 1, F), "Internal compiler error");
  EXPECT_DEATH(ozuopF16(4, 2, x, 0, 0, x, 0, 0, x, 0, 0, 1, F), "Internal compiler error");
  EXPECT_DEATH(ozucop16A_Iconst(7, x, 0, 0, 1, 1, F), "Internal compiler error");
  EXPECT_DEATH(ozuopGconst16(B_ADD, 2, x, 0, 0, FLOAT_CONST, 0, nullptr, 0, x, 0, 0, 1, F),
               "Internal compiler error");
}

}  // namespace
}  // namespace templates16_test
