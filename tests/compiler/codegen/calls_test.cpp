// Calls, the software stack, switch dispatch and float constants.

#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "cg_places.h"
#include "compiler/translate/pcodell.h"

namespace calls_test {
namespace {

using cgtest::Machine;

constexpr const char* F = "f.c";

// The extended instruction set's ADDFSR and SUBFSR hold a 6-bit literal, so one instruction moves
// FSR1 by 63 at most. 130 bytes come apart as 63 + 63 + 4, and 64 as 63 + 1; exactly 63 still fits
// in one piece.
TEST(Calls, StackAdjustmentsComeInPiecesOfAtMost63) {
  const struct {
    const char* what;
    ocode* list;
    const char* text;
  } rows[] = {
      {"130 argument bytes", s_call_pop_argframe(130, 1, F), "subfsr 1, 63; subfsr 1, 63; subfsr 1, 4"},
      {"63 bytes", ozuStackAlloc(63, 1, F), "addfsr 1, 63"},
      {"64 bytes", ozuStackAlloc(64, 1, F), "addfsr 1, 63; addfsr 1, 1"},
  };
  cgtest::expect_texts(rows);
  // A zero or negative count must give a null list, which callers can join like an empty one, and
  // not an adjustment by 0 or a step the wrong way.
  for (int32_t n : {0, -1, -100}) {
    EXPECT_EQ(s_call_pop_argframe(n, 1, F), nullptr);
    EXPECT_EQ(ozuStackAlloc(n, 1, F), nullptr);
  }
}

// The offset of a direct call's target must show in both words. An indirect call loads PCLATU and
// PCLATH before the low byte goes to W, because CALLW takes the low byte from W and jumps at once.
// The argument bytes are popped after the call: 70 as 63 + 7.
TEST(Calls, DirectAndIndirectCalls) {
  symbol_t* fn = cgtest::variable("fn");
  symbol_t* near_ptr = cgtest::variable("np", true);
  symbol_t* far_ptr = cgtest::variable("fp");
  const struct {
    const char* what;
    ocode* list;
    const char* text;
  } rows[] = {
      {"no arguments", ozu_call_direct(fn, 0, 0, 1, F), "call fn, 0; word2 fn"},
      {"70 argument bytes", ozu_call_direct(fn, 2, 70, 1, F), "call fn + 2, 0; word2 fn + 2; subfsr 1, 63; subfsr 1, 7"},
      {"near pointer in access RAM", ozu_call_indirect(near_ptr, 0, 0, 0, 0, 1, F),
       "movff np + 1; word2 PCLATH; movf np, 0, 0; callw"},
      {"far banked pointer", ozu_call_indirect(far_ptr, 4, 1, 2, 1, 1, F),
       "movff fp + 6; word2 PCLATU; movff fp + 5; word2 PCLATH; movlb high( fp + 4 ); movf fp + 4, 0, 1; callw; "
       "subfsr 1, 2"},
  };
  cgtest::expect_texts(rows);
}

// Since each case is put in front, the list runs opposite to `values`: {1, 2} is stored as 2, 1.
// The label name carries the signed decimal value, as in "case-1". Without a default,
// `default_label` stays null and unmatched values must go to `exit`.
switch_record* cases(std::initializer_list<int32_t> values, bool with_default) {
  auto* sw = new switch_record{};
  sw->exit_label = cgtest::variable("exit");
  sw->default_label = with_default ? cgtest::variable("dflt") : nullptr;
  // Each case goes to the front, as the translator adds them.
  for (int32_t v : values) {
    std::string name = "case" + std::to_string(v);
    sw->cases = new case_node{v, cgtest::variable(name.c_str()), sw->cases};
  }
  return sw;
}

TEST(Switches, DispatchToTheCaseLabel) {
  EXPECT_EQ(cgtest::joined(ozuSwitch16(cgtest::variable("v"), 0, 0, cases({}, true), 1, F)), "BRA ->dflt");
  EXPECT_EQ(cgtest::joined(ozuSwitch32(cgtest::variable("v"), 0, 0, cases({}, false), 1, F)), "BRA ->exit");
  // The case added last is compared first.
  const std::string text = cgtest::joined(ozuSwitch16(cgtest::variable("v"), 0, 0, cases({1, 2}, true), 1, F));
  EXPECT_LT(text.find("movlw 2"), text.find("movlw 1")) << text;
  // Adding 2 passes over "; " and leaves the last instruction, the branch taken when no comparison
  // matched.
  EXPECT_EQ(text.substr(text.rfind(';') + 2), "BRA ->dflt");

  struct Width {
    int bytes;
    ocode* (*make)(symbol_t*, int32_t, int, const switch_record*, long, const char*);
  } widths[] = {{2, ozuSwitch16}, {3, ozuSwitch24}, {4, ozuSwitch32}};
  for (const Width& w : widths)
    for (bool banked : {false, true})
      for (bool with_default : {false, true}) {
        // The values tell the widths apart. At two bytes 0x123456 shrinks to 0x3456 and the
        // operand 0x10000 to 0, which hits case 0; at three bytes 0x10000 matches nothing. 0x100
        // differs from 0 in its second byte alone.
        switch_record* sw = cases({0, 1, 0x100, -1, 0x123456}, with_default);
        for (int64_t value : {0LL, 1LL, 0x100LL, -1LL, 0x123456LL, 2LL, 0x10000LL}) {
          Machine m;
          // Without the bank flag the operand lies in the access bank.
          symbol_t* v = cgtest::variable("v", !banked);
          const uint32_t bits = static_cast<uint32_t>(value) & cgtest::mask(w.bytes);
          m.set(v, 0, w.bytes, bits);
          ocode* list = w.make(v, 0, banked, sw, 1, F);
          // The case labels are not in the list, so the dispatch must leave it: run gives false
          // and names the label in `exit_symbol`.
          EXPECT_FALSE(m.run(list));
          std::string expected = with_default ? "dflt" : "exit";
          for (const case_node* c = sw->cases; c != nullptr; c = c->next)
            if ((static_cast<uint32_t>(c->value) & cgtest::mask(w.bytes)) == bits) {
              expected = c->label->name;
              break;
            }
          ASSERT_NE(m.exit_symbol, nullptr);
          EXPECT_EQ(m.exit_symbol->name, expected) << w.bytes << " bytes, value " << value;
          objFree(list);
        }
      }
}

TEST(FloatConstants, FourBytesOfTheRepresentation) {
  symbol_t* x = cgtest::variable("x");
  EXPECT_EQ(cgtest::joined(ozuMovLiteralFloat(x, 0, 1, std::bit_cast<uint32_t>(0.0f), 1, F)),
            "clrf x, 1; clrf x + 1, 1; clrf x + 2, 1; clrf x + 3, 1");
  for (float f : {1.0f, -2.5f, 3.14159f, 1e-30f}) {
    Machine m;
    // The template's text has no MOVLB, so without this BSR would still hold its start value and
    // the bytes would land in bank 15.
    m.select_bank_of(x);  // the caller's bank selection
    cgtest::run(m, ozuMovLiteralFloat(x, 0, 1, std::bit_cast<uint32_t>(f), 1, F));
    EXPECT_EQ(m.get(x, 0, 4), std::bit_cast<uint32_t>(f)) << f;
  }
}

}  // namespace
}  // namespace calls_test
