// The 16-, 24- and 32-bit compound-assignment rules on translator-shaped
// trees: the code of x op= e for objects named through pointers, reached
// through FSR0 or TBLPTR and in stack slots, and what that code does on the
// model core, compared with C.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "arith8_support.h"
#include "compiler/codegen/genzu.h"
#include "compiler/selector/actions_arith8.h"
#include "compiler/selector/engine.h"
#include "generated/genzu_grammar.h"
#include "sel_support.h"

namespace arith8_wide_test {
namespace {

using a8test::At;
using a8test::c16;
using a8test::c32;
using a8test::c8;
using a8test::code_of;
using a8test::cop_node;
using a8test::masked;
using a8test::Operand;
using a8test::operand;
using seltest::node;
using Lines = std::vector<std::string>;

// Through FSR0 the bytes of an object are reached in sequence by POSTINC0 and POSTDEC0, so the
// expected lines after this load carry no byte offsets.
const Lines kLoadFsr0 = {"movff t_p -> FSR0L", "movff t_p + 1 -> FSR0L + 1"};
// Objects in program memory are read and written through TABLAT, and the table instructions
// themselves move TBLPTR.
const Lines kLoadTblptr = {"movff t_p -> TBLPTRL", "movff t_p + 1 -> TBLPTRL + 1"};

Lines with(Lines head, const Lines& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// A size other than 2 or 3 is taken as 4, so callers have to pass 2, 3 or 4.
int cop_op(int bytes) { return bytes == 2 ? I_cop16A : bytes == 3 ? I_cop24A : I_cop32A; }
int sub_op(int bytes) { return bytes == 2 ? I_SUB16A : bytes == 3 ? I_SUB24A : I_SUB32A; }
// There is no 24-bit constant helper, so a 32-bit constant is cut to three bytes: 0xffffffff
// becomes 0xffffff.
pcodell_t* constant(int bytes, uint32_t v) { return bytes == 2 ? c16(v) : bytes == 3 ? c32(v & 0xffffff) : c32(v); }

// x op= k with x of `bytes` bytes at `at` (named x, banked or not; t through
// the pointer t_p; s at frame offset 2).
pcodell_t* cop_k(int cop, int bytes, At at, uint32_t k) {
  // The names have to agree with the expected text: t makes the pointer t_p that appears in the
  // load lines, and x appears in the direct forms.
  const char* name = at == At::Fsr0 || at == At::Rom ? "t" : at == At::Stack ? "s" : "x";
  return cop_node(cop_op(bytes), cop, operand(at, bytes, name, 2).tree(), constant(bytes, k));
}
// Subtraction is an opcode of its own for each size and not an operator of the cop nodes, hence
// this second helper.
pcodell_t* sub_k(int bytes, At at, uint32_t k) {
  const char* name = at == At::Fsr0 || at == At::Rom ? "t" : at == At::Stack ? "s" : "x";
  return node(sub_op(bytes), operand(at, bytes, name, 2).tree(), constant(bytes, k));
}

// As the tree is a function, the static tables hold recipes and the trees are built when a test
// runs.
struct CodeCase {
  const char* what;
  std::function<pcodell_t*()> tree;
  Lines code;
};

class CodeWide : public ::testing::TestWithParam<CodeCase> {};

// A comparison of complete lists also catches a repeated bank selection or a needless pointer
// step, which the runs further down cannot see.
TEST_P(CodeWide, Statement) { EXPECT_EQ(code_of(GetParam().tree()), GetParam().code) << GetParam().what; }

// `movf POSTINC0, 1, 0` writes a byte back to itself and serves to advance FSR0. For += 0x0101,
// INCF leaves the carry for ADDWFC: 0x00ff becomes 0x00 with carry, then 0 + 1 + 1 = 2, giving
// 0x0200. For += 0x0200 the low byte is untouched, as adding 0 cannot carry. In the sign-extended
// AND, ANDWF writes to the slot and leaves W alone, so bit 7 of W can still decide whether the
// high byte is cleared. BCF before the RLCF pair keeps an old carry out of bit 0.
const CodeCase k16[] = {
    {"x &= 0x00ff of a banked object clears its high byte",
     [] { return cop_k(B_AND, 2, At::Ram16, 0x00ff); }, {"movlb high( x )", "clrf x + 1, 1"}},
    {"the same through FSR0 steps over the low byte",
     [] { return cop_k(B_AND, 2, At::Fsr0, 0x00ff); }, with(kLoadFsr0, {"movf POSTINC0, 1, 0", "clrf POSTDEC0, 0"})},
    {"the same in program memory", [] { return cop_k(B_AND, 2, At::Rom, 0x00ff); },
     with(kLoadTblptr, {"tblrdpostinc", "clrf TABLAT, 0", "tblwtpostdec"})},
    {"x += 0x0101 increments and then adds with the carry",
     [] { return cop_k(B_ADD, 2, At::Ram8, 0x0101); }, {"incf x, 1, 0", "movlw 1", "addwfc x + 1, 1, 0"}},
    {"x += 0x0200 adds to the high byte alone", [] { return cop_k(B_ADD, 2, At::Ram8, 0x0200); },
     {"movlw 2", "addwf x + 1, 1, 0"}},
    {"x |= 0x0180 sets two bits", [] { return cop_k(B_OR, 2, At::Ram8, 0x0180); }, {"bsf x, 7, 0", "bsf x + 1, 0, 0"}},
    {"x ^= 0 emits nothing", [] { return cop_k(B_XOR, 2, At::Fsr0, 0); }, kLoadFsr0},
    {"a banked object plus a stack slot selects its bank once",
     [] {
       return cop_node(I_cop16A, B_ADD, operand(At::Ram16, 2, "x").tree(), operand(At::Stack, 2, "s", 4).tree());
     },
     {"movlb high( x )", "movf 4, 0, 0", "addwf x, 1, 1", "movf 5, 0, 0", "addwfc x + 1, 1, 1"}},
    {"a banked object plus a banked variable selects each bank before each byte",
     [] {
       return cop_node(I_cop16A, B_ADD, operand(At::Ram16, 2, "x").tree(), operand(At::Ram16, 2, "y").tree());
     },
     {"movlb high( y )", "movf y, 0, 1", "movlb high( x )", "addwf x, 1, 1", "movlb high( y )", "movf y + 1, 0, 1",
      "movlb high( x )", "addwfc x + 1, 1, 1"}},
    {"a stack slot ANDed with a sign-extended W keeps or clears its high byte",
     [] {
       return cop_node(I_cop16A, B_AND, operand(At::Stack, 2, "s", 2).tree(),
                       node(I_C8TO16S, cop_node(I_cop8, B_ADD, operand(At::Ram8, 1, "c").tree(), c8(3))));
     },
     {"movlw 3", "addwf c, 0, 0", "andwf 2, 1, 0", "BTFBS WREG+0,7 2", "clrf 3, 0"}},
    {"x -= 1 of a banked object", [] { return sub_k(2, At::Ram16, 1); },
     {"movlb high( x )", "decf x, 1, 1", "movlw 0", "movlb high( x )", "subwfb x + 1, 1, 1"}},
    {"x -= 0x0100 through FSR0", [] { return sub_k(2, At::Fsr0, 0x0100); },
     with(kLoadFsr0, {"movf POSTINC0, 1, 0", "decf POSTDEC0, 1, 0"})},
    {"x -= 0x0100 in program memory", [] { return sub_k(2, At::Rom, 0x0100); },
     with(kLoadTblptr, {"tblrdpostinc", "tblrd", "decf TABLAT, 1, 0", "tblwtpostdec"})},
    {"x *= 2 of a banked object", [] { return node(I_MUL16AS, operand(At::Ram16, 2, "x").tree(), c16(2)); },
     {"movlb high( x )", "bcf STATUS, 0, 0", "rlcf x, 1, 1", "rlcf x + 1, 1, 1"}},
    {"x /= 256 moves the high byte down", [] { return node(I_DIV16AU, operand(At::Ram16, 2, "x").tree(), c16(256)); },
     {"movff x + 1 -> x", "movlb high( x + 1 )", "clrf x + 1, 1"}},
};
INSTANTIATE_TEST_SUITE_P(Sixteen, CodeWide, ::testing::ValuesIn(k16));

// A carry has to travel through bytes whose constant is 0, so += 0x020001 still adds 0 with carry
// to the middle byte. Negation complements the upper bytes and adds the carry of NEGF, which is
// set only for a low byte of 0: 0x00000100 gives 0xffffff00. For /= 256 bytes are moved from the
// bottom up and for *= 256 from the top down, so that no byte is overwritten before it has been
// copied. MOVLW leaves the flags alone and can stand between the additions.
const CodeCase kLong[] = {
    {"24 bits: x += 256", [] { return cop_k(B_ADD, 3, At::Ram8, 256); },
     {"incf x + 1, 1, 0", "movlw 0", "addwfc x + 2, 1, 0"}},
    {"32 bits banked: x += 65536", [] { return cop_k(B_ADD, 4, At::Ram16, 65536); },
     {"movlb high( x )", "incf x + 2, 1, 1", "movlw 0", "movlb high( x )", "addwfc x + 3, 1, 1"}},
    {"24 bits: a 1 after the first changed byte is not an increment",
     [] { return cop_k(B_ADD, 3, At::Ram8, 0x020001); },
     {"incf x, 1, 0", "movlw 0", "addwfc x + 1, 1, 0", "movlw 2", "addwfc x + 2, 1, 0"}},
    {"32 bits: x &= 0xffffff7f clears one bit", [] { return cop_k(B_AND, 4, At::Ram8, 0xffffff7f); },
     {"bcf x, 7, 0"}},
    {"24 bits through FSR0 as a statement: the trailing steps are dropped",
     [] { return cop_k(B_AND, 3, At::Fsr0, 0xffff00); }, with(kLoadFsr0, {"clrf POSTINC0, 0"})},
    {"24 bits through FSR0, or with 0: only the pointer load is left", [] { return cop_k(B_OR, 3, At::Fsr0, 0); },
     kLoadFsr0},
    {"24 bits: x -= 1", [] { return sub_k(3, At::Ram8, 1); },
     {"decf x, 1, 0", "movlw 0", "subwfb x + 1, 1, 0", "movlw 0", "subwfb x + 2, 1, 0"}},
    {"24 bits through FSR0: x -= 256 keeps the leading step",
     [] { return sub_k(3, At::Fsr0, 256); },
     with(kLoadFsr0, {"movf POSTINC0, 1, 0", "decf POSTINC0, 1, 0", "movlw 0", "subwfb POSTINC0, 1, 0"})},
    {"32 bits banked: x *= -1", [] { return node(I_MUL32AS, operand(At::Ram16, 4, "x").tree(), c32(0xffffffff)); },
     {"movlb high( x )", "negf x, 1", "comf x + 1, 1, 1", "comf x + 2, 1, 1", "comf x + 3, 1, 1", "movlw 0",
      "addwfc x + 1, 1, 1", "addwfc x + 2, 1, 1", "addwfc x + 3, 1, 1"}},
    {"32 bits in the access bank: x /= 256", [] { return node(I_DIV32AU, operand(At::Ram8, 4, "x").tree(), c32(256)); },
     {"movff x + 1 -> x", "movff x + 2 -> x + 1", "movff x + 3 -> x + 2", "clrf x + 3, 0"}},
    {"32 bits banked: x *= 256", [] { return node(I_MUL32AU, operand(At::Ram16, 4, "x").tree(), c32(256)); },
     {"movff x + 2 -> x + 3", "movff x + 1 -> x + 2", "movff x -> x + 1", "movlb high( x )", "clrf x, 1"}},
    {"32 bits banked plus a banked unsigned char",
     [] {
       return cop_node(I_cop32A, B_ADD, operand(At::Ram16, 4, "x").tree(),
                       node(I_C8TO32U, operand(At::Ram16, 1, "y").tree()));
     },
     {"movlb high( y )", "movf y, 0, 1", "movlb high( x )", "addwf x, 1, 1", "movlw 0", "addwfc x + 1, 1, 1",
      "addwfc x + 2, 1, 1", "addwfc x + 3, 1, 1"}},
};
INSTANTIATE_TEST_SUITE_P(Long, CodeWide, ::testing::ValuesIn(kLong));

// --- what the code does ---------------------------------------------------------

struct Assignment {
  const char* name;
  int cop;  // -1: subtraction
  // The result is computed in 32 bits and cut to the object's size by the caller. That is correct
  // for narrower objects because the low bytes of these five operations do not depend on the
  // higher ones.
  uint32_t c(uint32_t a, uint32_t b) const {
    switch (cop) {
      case B_ADD: return a + b;
      case B_AND: return a & b;
      case B_OR: return a | b;
      case B_XOR: return a ^ b;
      // The default is subtraction, which is reached with the -1 that marks it.
      default: return a - b;
    }
  }
};
const Assignment kAssignments[] = {{"+=", B_ADD}, {"&=", B_AND}, {"|=", B_OR}, {"^=", B_XOR}, {"-=", -1}};

// The negative marker is no operator code, so it must pick the subtraction opcode here and not
// reach cop_node.
pcodell_t* apply(const Assignment& a, int bytes, pcodell_t* dest, pcodell_t* value) {
  return a.cop < 0 ? node(sub_op(bytes), dest, value) : cop_node(cop_op(bytes), a.cop, dest, value);
}

// Words such as 0xff, 0xffff and 0x7fffffff send a carry over a byte boundary or into the sign
// bit. For narrower objects they are masked, so 0x00010000 counts as 0 for 16 bits.
const uint32_t kWords[] = {0x00000000, 0x00000001, 0x000000ff, 0x00000100, 0x0000ffff, 0x00010000,
                           0x7fffffff, 0x80000000, 0xffffffff, 0x12345678, 0xa5c3e1ff, 0x00ff00ff};

// The value combined into the object: a constant, a variable in a place, or
// a byte in W widened (zero- or sign-extended; 16 bits only) or an 8- or
// 16-bit banked variable zero-extended (32 bits only).
struct Source {
  enum Kind { Constant, Variable, WZeroExtended, WSignExtended, ByteZeroExtended, WordZeroExtended } kind;
  // This is read for Variable sources. The widened kinds have a fixed place, chosen in check_wide.
  At at;
  // This is read for Constant sources and is 0 in the others.
  uint32_t k;
};
std::string source_name(const Source& s) {
  switch (s.kind) {
    case Source::Constant: return "constant " + std::to_string(s.k);
    case Source::Variable: return a8test::at_name(s.at);
    case Source::WZeroExtended: return "W zero-extended";
    case Source::WSignExtended: return "W sign-extended";
    case Source::ByteZeroExtended: return "banked byte zero-extended";
    default: return "banked word zero-extended";
  }
}

// x op= e as a statement and as a value stored into r, with x of `bytes`
// bytes in every place the rules take; x and r are compared with C.
void check_wide(int bytes, const std::vector<At>& dests, const std::vector<Source>& sources) {
  for (const Assignment& a : kAssignments) {
    for (At at : dests) {
      for (const Source& src : sources) {
        // An object reached through a pointer register cannot be combined with a variable that
        // needs one too, so those pairs are left out below.
        const bool pointer_dest = at == At::Fsr0 || at == At::Rom;
        if (src.kind == Source::Variable && pointer_dest && (src.at == At::Fsr0 || src.at == At::Rom)) continue;
        // The widened 32-bit sources are run with the four cop operators and not with -=.
        if ((src.kind == Source::ByteZeroExtended || src.kind == Source::WordZeroExtended) && a.cop < 0) continue;
        // A banked 32-bit source into a banked object is cheaper read
        // through FSR0 loaded with its address, a literal the model does not
        // resolve.
        if (bytes == 4 && at == At::Ram16 && src.kind == Source::Variable && src.at == At::Ram16) continue;
        for (int used = 0; used < 2; ++used) {
          // The frame offsets 2 and 8 keep the object and the source apart when both are stack
          // slots.
          Operand d = operand(at, bytes, "d", 2);
          // The W kinds start from one byte. For a constant the variable v is still created and
          // set, but it does not enter the tree.
          const int vbytes = src.kind == Source::ByteZeroExtended   ? 1
                             : src.kind == Source::WordZeroExtended ? 2
                             : src.kind == Source::Variable         ? bytes
                                                                    : 1;
          const At vat = src.kind == Source::Variable ? src.at
                         : src.kind == Source::WZeroExtended || src.kind == Source::WSignExtended ? At::Ram8
                                                                                                   : At::Ram16;
          Operand v = operand(vat, vbytes, "v", 8);
          Operand r = operand(At::Ram8, bytes, "r");
          pcodell_t* value = nullptr;
          switch (src.kind) {
            case Source::Constant: value = constant(bytes, src.k); break;
            case Source::Variable: value = v.tree(); break;
            // The XOR forces the byte through W, since 0x5a is neither 0 nor 0xff and so has no
            // form that leaves the variable in place. The check has to apply the same 0x5a.
            case Source::WZeroExtended: value = node(I_C8TO16U, cop_node(I_cop8, B_XOR, v.tree(), c8(0x5a))); break;
            case Source::WSignExtended: value = node(I_C8TO16S, cop_node(I_cop8, B_XOR, v.tree(), c8(0x5a))); break;
            case Source::ByteZeroExtended: value = node(I_C8TO32U, v.tree()); break;
            case Source::WordZeroExtended: value = node(I_C16TO32U, v.tree()); break;
          }
          pcodell_t* e = apply(a, bytes, d.tree(), value);
          const std::string what = std::to_string(8 * bytes) + "-bit " + a8test::at_name(at) + " " + a.name + " " +
                                   source_name(src) + (used ? ", value used" : "");
          const int n = sizeof kWords / sizeof kWords[0];
          // With `used` set the assignment becomes the value of a store. That keeps the pointer
          // steps and reloads that a plain statement can drop, so the two runs test different
          // code.
          a8test::run_each(
              used ? a8test::store_into(r, e) : e, n,
              [&](cgtest::Machine& m, int i) {
                d.set(m, masked(kWords[i], bytes));
                // Pairing each word with the one five places on gives differing operands:
                // 0x000000ff meets 0x80000000, for example. The check repeats this index.
                v.set(m, masked(kWords[(i + 5) % n], vbytes));
              },
              [&](cgtest::Machine& m, int i) {
                uint32_t operand_value = masked(kWords[(i + 5) % n], vbytes);
                if (src.kind == Source::Constant) operand_value = src.k;
                if (src.kind == Source::WZeroExtended) operand_value = (operand_value ^ 0x5a) & 0xff;
                if (src.kind == Source::WSignExtended) {
                  operand_value = (operand_value ^ 0x5a) & 0xff;
                  // This is the sign extension: a v of 0xff becomes 0xa5 after the XOR and then
                  // 0xffffffa5, while a v of 0 gives 0x5a and stays positive.
                  if (operand_value & 0x80) operand_value |= 0xffffff00u;
                }
                const uint32_t want = masked(a.c(masked(kWords[i], bytes), operand_value), bytes);
                // The expected values would not reveal why a library call went wrong, so its
                // absence is checked separately.
                EXPECT_TRUE(m.calls.empty()) << what;
                EXPECT_EQ(d.get(m), want) << what << " with " << kWords[i];
                if (used) {
                  EXPECT_EQ(r.get(m), want) << what << " with " << kWords[i] << ": the value";
                }
              });
        }
      }
    }
  }
}

// The place At::Ram8 only fills the field, as constants do not read it.
std::vector<Source> constants(std::initializer_list<uint32_t> ks) {
  std::vector<Source> v;
  for (uint32_t k : ks) v.push_back({Source::Constant, At::Ram8, k});
  return v;
}
std::vector<Source> variables() {
  std::vector<Source> v;
  for (At at : {At::Ram8, At::Ram16, At::Stack, At::Fsr0, At::Rom}) v.push_back({Source::Variable, at, 0});
  return v;
}
std::vector<Source> joined(std::vector<Source> a, const std::vector<Source>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(RunWide, SixteenBitsInEveryPlace) {
  std::vector<Source> sources =
      joined(constants({0, 1, 0x00ff, 0xff00, 0x0100, 0x0101, 0x0180, 0x7fff, 0x8000, 0xfffe, 0xffff, 0x1234}),
             variables());
  // The two W kinds build 16-bit widening nodes and so fit no other size.
  sources.push_back({Source::WZeroExtended, At::Ram8, 0});
  sources.push_back({Source::WSignExtended, At::Ram8, 0});
  check_wide(2, {At::Ram8, At::Ram16, At::Stack, At::Fsr0, At::Rom}, sources);
}

TEST(RunWide, TwentyFourBitsInEveryPlace) {
  // The stack is not among the destinations for 24 bits, but variables() still offers it as a
  // source. The same holds for the 32-bit run.
  check_wide(3, {At::Ram8, At::Ram16, At::Fsr0, At::Rom},
             joined(constants({0, 1, 0xff, 0x100, 0x10000, 0x020001, 0xff00ff, 0x800000, 0xfffffe, 0xffffff}),
                    variables()));
}

TEST(RunWide, ThirtyTwoBitsInEveryPlace) {
  std::vector<Source> sources =
      joined(constants({0, 1, 0x100, 0x10000, 0x1000000, 0xffffff7f, 0x80000000, 0x01000001, 0xfffffffe, 0xffffffff}),
             variables());
  // These kinds build nodes that widen to 32 bits and belong to this size alone.
  sources.push_back({Source::ByteZeroExtended, At::Ram16, 0});
  sources.push_back({Source::WordZeroExtended, At::Ram16, 0});
  check_wide(4, {At::Ram8, At::Ram16, At::Fsr0, At::Rom}, sources);
}

// The multiplications and divisions that need no run-time routine.
TEST(RunWide, ConstantMultiplicationsAndDivisions) {
  struct Case {
    int opcode;
    int bytes;
    At at;
    uint32_t k;
    // Works on 32-bit words; the caller masks both its argument and its result.
    uint32_t (*c)(uint32_t);
  };
  const Case cases[] = {
      {I_MUL16AS, 2, At::Ram16, 2, [](uint32_t x) { return x * 2; }},
      {I_MUL16AS, 2, At::Ram16, 4, [](uint32_t x) { return x * 4; }},
      {I_DIV16AU, 2, At::Ram16, 256, [](uint32_t x) { return x / 256; }},
      {I_MUL32AS, 4, At::Ram16, 0xffffffff, [](uint32_t x) { return 0u - x; }},
      {I_MUL32AU, 4, At::Ram16, 256, [](uint32_t x) { return x * 256; }},
      {I_DIV32AU, 4, At::Ram16, 256, [](uint32_t x) { return x / 256; }},
      {I_DIV32AU, 4, At::Ram8, 256, [](uint32_t x) { return x / 256; }},
  };
  for (const Case& c : cases) {
    Operand d = operand(c.at, c.bytes, "d");
    Operand r = operand(At::Ram8, c.bytes, "r");
    pcodell_t* e = node(c.opcode, d.tree(), constant(c.bytes, c.k));
    const int n = sizeof kWords / sizeof kWords[0];
    a8test::run_each(
        a8test::store_into(r, e), n, [&](cgtest::Machine& m, int i) { d.set(m, masked(kWords[i], c.bytes)); },
        [&](cgtest::Machine& m, int i) {
          // The argument has to be masked before a division: for 16 bits 0x12345678 / 256 must
          // start from 0x5678 and give 0x56, while dividing the full word first would leave
          // 0x3456.
          const uint32_t want = masked(c.c(masked(kWords[i], c.bytes)), c.bytes);
          EXPECT_TRUE(m.calls.empty()) << "operator " << c.opcode;
          EXPECT_EQ(d.get(m), want) << "operator " << c.opcode << " by " << c.k << " with " << kWords[i];
          EXPECT_EQ(r.get(m), want) << "operator " << c.opcode << " by " << c.k << ": the value";
        });
  }
}

// A 16-bit value on the software stack combined into a stack slot: the
// value is pushed there first (the push rule forced), and the rule pops it.
TEST(RunWide, SixteenBitsFromTheSoftwareStack) {
  for (const Assignment& a : kAssignments) {
    Operand d = operand(At::Stack, 2, "d", 2);
    Operand v = operand(At::Ram16, 2, "v");
    // The node is kept in a variable because a rule is forced on it separately from the one forced
    // at the root.
    pcodell_t* value = v.tree();
    pcodell_t* e = apply(a, 2, d.tree(), value);
    // Subtraction and addition have a rule each, while and, or and xor share 2710.
    const int rule = a.cop < 0 ? 2735 : a.cop == B_ADD ? 2709 : 2710;
    // stmt: v16stk_i at the root; marg16: v16ram16 at the value.
    ocode* code = a8test::reduce_forcing(e, {{e, {rule, 75}}, {value, {4162}}});
    const int n = sizeof kWords / sizeof kWords[0];
    a8test::run_code(
        code, n,
        [&](cgtest::Machine& m, int i) {
          // FSR1 is the software stack pointer here. It needs a known start value, both for the
          // push to have room and for the comparison after the run.
          m.set_fsr(1, 0x200);
          d.set(m, masked(kWords[i], 2));
          v.set(m, masked(kWords[(i + 5) % n], 2));
        },
        [&](cgtest::Machine& m, int i) {
          const uint32_t want = masked(a.c(masked(kWords[i], 2), masked(kWords[(i + 5) % n], 2)), 2);
          EXPECT_EQ(d.get(m), want) << a.name << " with " << kWords[i];
          // A correct result alone would not show a value left on the stack, so the pointer has to
          // be back where it began.
          EXPECT_EQ(m.fsr(1), 0x200) << a.name << ": the value is popped";
        });
    pcodellFreeTree(e);
  }
}

// A stack slot combined with a 16-bit value whose low byte is in W and whose
// high byte is the carry. The rules that make such values are another
// family's, so the actions run here on frames set up by hand: leaf 0 the
// slot, leaf 1 the code that leaves the value in W and C.
TEST(RunWide, SixteenBitsFromWAndTheCarry) {
  for (const Assignment& a : kAssignments) {
    // Bit 8 is the carry and the low byte goes to W, so 0x1a5 means W = 0xa5 with the carry set,
    // and the high byte is 0 or 1. Values above 0x1ff cannot be expressed this way.
    for (uint32_t source : {0x000u, 0x0ffu, 0x100u, 0x1a5u}) {
      // No children are needed, because the action gets its operands from the attribute frames.
      // For subtraction the node carries B_ADD merely as a valid operator, and the SUBTRACT
      // argument selects the operation.
      pcodell_t* p = cop_node(I_cop16A, a.cop < 0 ? B_ADD : a.cop, nullptr, nullptr);
      const int32_t k = 2;
      const int n = sizeof kWords / sizeof kWords[0];
      for (int i = 0; i < n; ++i) {
        // The top is moved up by one to make room for two frames, and kid(0) and kid(1) are filled
        // after that. They are filled anew for each word, so every run starts from a fresh code
        // list.
        s_attrib_stack_tos = s_attrib_stack + 1;
        genzu::kid(0).ilist = nullptr;
        genzu::kid(0).loc_offset = k;
        ocode* load = objInst(izu_MOVLW(static_cast<int32_t>(source & 0xff)), 1, "t.c");
        // STATUS bit 0 is the carry. It is set or cleared explicitly in both cases, so the result
        // does not depend on the state the model starts in.
        load = objAppend(load, objInst(source & 0x100 ? izu_BSF(STATUSsym, 0, 0) : izu_BCF(STATUSsym, 0, 0), 1, "t.c"));
        genzu::kid(1).ilist = load;
        if (a.cop < 0)
          genzu::compound16_stack_carry(p, genzu::a8::SUBTRACT, 0);
        else
          genzu::compound16_stack_carry(p, genzu::a8::COP, a.cop == B_ADD);
        ocode* code = genzu::own().ilist;
        cgtest::Machine m;
        // The slot is addressed relative to FSR2, so the offset k in the frame and the direct
        // memory accesses below have to use the same base.
        m.set_fsr(2, a8test::kFrame);
        const uint32_t before = masked(kWords[i], 2);
        // The low byte lies at the lower address, and the read-back below assembles the word in
        // the same order.
        m.ram(a8test::kFrame + k) = static_cast<uint8_t>(before);
        m.ram(a8test::kFrame + k + 1) = static_cast<uint8_t>(before >> 8);
        ASSERT_TRUE(m.run(code));
        const uint32_t after = m.ram(a8test::kFrame + k) | (m.ram(a8test::kFrame + k + 1) << 8);
        EXPECT_EQ(after, masked(a.c(before, source), 2)) << a.name << " " << source << " with " << before;
        objFree(code);
      }
      pcodellFreeTree(p);
    }
  }
  // The attribute stack is global, so its top goes back to the base for whatever selects code next
  // in this process.
  s_attrib_stack_tos = s_attrib_stack;
}

}  // namespace
}  // namespace arith8_wide_test
