// C programs that once ran wrong, run on the simulator at both optimizer
// settings: sign extension through bit tests (signed char and plain char
// widened, negated values widened, signed bit fields), loops bounded by a
// 16-bit signed constant of every class, unsigned 16-bit products by
// constants formed in place, and constants that keep their own types (float
// constants cast to signed types, char constants shifted). Each program
// counts its own failed checks and records the first one. And the accesses
// to volatile objects in the code both compiler programs emit, at four
// optimizer settings.

#include <algorithm>
#include <set>
#include <sstream>

#include "c_program.h"
#include "optimizer_settings.h"
#include "testsupport.h"

namespace zvtest {
namespace {

class CodegenFaultTest : public TempDirTest, public ::testing::WithParamInterface<OptimizerSetting> {
 protected:
  // Builds and runs `body` (statements of main, with check(n, ok) at hand)
  // with the further `options`, and expects no failed check and exactly
  // `checks` passed ones: a program that stops early or skips a check
  // must not pass.
  void expect_all_pass(unsigned checks, const std::string& declarations, const std::string& body,
                       const std::vector<std::string>& options = {},
                       CProgram::Target target = CProgram::Target::Extended) {
    const std::string source = std::string(kSelfCheckPreamble) + declarations + "\nvoid main(void)\n{\n" + body + "\n}\n";
    CProgram prog(dir() + (target == CProgram::Target::Extended ? "/ext" : "/trad"), target);
    if (target == CProgram::Target::Extended) prog.add_object(ZV_MATHLIB_LIB);
    ASSERT_TRUE(prog.build(source, with_setting(options, GetParam())));
    ASSERT_TRUE(prog.run()) << prog.listing();
    EXPECT_EQ(prog.value("fail", 2), 0u) << "first failed check " << prog.value("first_fail", 2) << "\n"
                                         << prog.listing();
    EXPECT_EQ(prog.value("pass", 2), checks);
  }
};

TEST_P(CodegenFaultTest, SignExtensionThroughBitTests) {
  expect_all_pass(17, R"(
signed char sc;
char pc;
int wide;
struct fields { signed int a : 3; unsigned int b : 2; signed int c : 1; } bits;
int widen_signed(signed char c) { return c; }
int widen_plain(char c) { return c; }
int zero_widened(void) { signed char c = 0; return c; }
)",
                  R"(
  int x;
  check(1, zero_widened() == 0);
  check(2, widen_signed(-1) == -1);
  check(3, widen_signed(-128) == -128);
  check(4, widen_signed(127) == 127);
  check(5, widen_plain(-5) == -5);
  sc = -100; wide = sc; check(6, wide == -100);
  sc = 100; wide = sc; check(7, wide == 100);
  pc = -1; wide = pc; check(8, wide == -1);
  x = 0; x = !x; check(9, x == 1);
  x = !x; check(10, x == 0);
  x = 300; x = !x; check(11, x == 0);
  bits.a = -3; check(12, bits.a == -3);
  bits.a = 3; check(13, bits.a == 3);
  bits.b = 3; check(14, bits.b == 3);
  bits.c = -1; wide = bits.c; check(15, wide == -1);
  bits.c = 0; wide = bits.c; check(16, wide == 0);
  check(17, bits.a == 3 && bits.b == 3);
)");
}

TEST_P(CodegenFaultTest, LoopsBoundedBySignedConstantsEnd) {
  expect_all_pass(15, "int k;\nunsigned int u;\n", R"(
  int i;
  unsigned int n;
  n = 0; for (i = 0; i < 100; i++) n++; check(1, n == 100);
  n = 0; for (i = 0; i < 250; i++) n++; check(2, n == 250);
  n = 0; for (i = 0; i <= 250; i++) n++; check(3, n == 251);
  n = 0; for (i = 0; i < 300; i++) n++; check(4, n == 300);
  n = 0; for (i = -5; i < 128; i++) n++; check(5, n == 133);
  n = 0; for (i = 250; i > -3; i--) n++; check(6, n == 253);
  n = 0; for (i = 255; i >= 128; i--) n++; check(7, n == 128);
  n = 0; for (u = 0; u < 250; u++) n++; check(8, n == 250);
  k = -300; check(9, k < 250); check(10, !(k > 128)); check(11, k < -299); check(12, !(k < -300));
  k = 200; check(13, k < 250 && k > 128 && k >= 200 && k <= 200);
  k = 0x7FFF; check(14, k > 250 && k >= 0x7FFF);
  k = -32768; check(15, k < -32767 && k <= -32768 && !(k > -32768));
)");
}

TEST_P(CodegenFaultTest, UnsignedProductsByConstants) {
  expect_all_pass(8, "unsigned int u, v;\n", R"(
  v = 1234;
  u = v * 3; check(1, u == 3702);
  u = v * 0x0101; check(2, u == 0xD6D2);
  u = v * 0x0300; check(3, u == 0x7600);
  u = v * 0x0105; check(4, u == 0xEA1A);
  u = v * 0xFFFF; check(5, u == 0xFB2E);
  u = v * 0xFFF8; check(6, u == 0xD970);
  u = (v + 1) * 10; check(7, u == 12350);
  u = v * 0; check(8, u == 0);
)");
}

// A float constant cast to a signed type folds to a signed constant, so that
// widening it afterwards extends its sign. The constant 1 is a char: without
// promotion (the default) 1 << n is an 8-bit shift; with -Oi+ an int one.
TEST_P(CodegenFaultTest, ConstantsKeepTheirTypes) {
  const std::string declarations = "long r, s, t;\nint k;\nunsigned char n = 9;\n";
  expect_all_pass(4, declarations, R"(
  r = (int)(-3.0f); check(1, r == -3);
  s = (signed char)(-3.9f); check(2, s == -3);
  t = (short long)(-70000.5); check(3, t == -70000);
  k = 1 << n; check(4, k == 0);
)");
  expect_all_pass(1, declarations, "  k = 1 << n; check(1, k == 512);", {"-Oi+"});
}

// A member whose bytes lie past offset 127 of a structure reached through a
// pointer in RAM: MOVLW m with PLUSW0 would take m as a negative offset and
// write below the structure.
TEST_P(CodegenFaultTest, MembersFarIntoAStructureThroughAPointer) {
  const std::string declarations = R"(
struct big { unsigned char guard; unsigned char pad[125]; unsigned char near_end; int straddle;
             unsigned char pad2[60]; unsigned char far8; int far16; unsigned char after; };
struct big block;
struct big *bp;
unsigned char b8 = 0x5A;
int w16 = 0x1234;
)";
  const std::string body = R"(
  unsigned char got;
  bp = &block;
  block.guard = 0x77;
  block.after = 0x66;
  block.pad[60] = 0x55;
  bp->straddle = 0x2211;
  bp->far16 = 0x4433;
  check(1, block.straddle == 0x2211 && block.far16 == 0x4433);
  bp->straddle = 0;
  bp->far16 = 0;
  check(2, block.straddle == 0 && block.far16 == 0);
  bp->far16 = w16;
  bp->straddle = w16;
  check(3, block.far16 == 0x1234 && block.straddle == 0x1234);
  bp->far8 = b8;
  bp->near_end = b8;
  check(4, block.far8 == 0x5A && block.near_end == 0x5A);
  block.far8 = 0x3C;
  got = bp->far8;
  check(5, got == 0x3C);
  check(6, block.guard == 0x77 && block.after == 0x66 && block.pad[60] == 0x55);
)";
  for (CProgram::Target target : {CProgram::Target::Extended, CProgram::Target::NonExtended}) {
    SCOPED_TRACE(target == CProgram::Target::Extended ? "extended" : "non-extended");
    expect_all_pass(6, declarations, body, {}, target);
  }
}

// --- volatile objects --------------------------------------------------------

// The reads (R) and writes (W) of the data-memory bytes named in `names`
// that one instruction of a listing line makes ("movf vw + 1, 0, 1" reads
// vw+1), in the order the device makes them.
std::vector<std::string> volatile_accesses(const std::string& line, const std::set<std::string>& names) {
  std::istringstream in(line);
  std::string op;
  in >> op;
  std::string rest;
  std::getline(in, rest);
  std::vector<std::string> operands;
  for (std::size_t at = 0; at <= rest.size();) {
    std::size_t comma = rest.find(',', at);
    if (comma == std::string::npos) comma = rest.size();
    std::string o = rest.substr(at, comma - at);
    o.erase(std::remove(o.begin(), o.end(), ' '), o.end());
    operands.push_back(o);
    at = comma + 1;
  }
  auto named = [&](const std::string& o) {
    return names.count(o.substr(0, o.find_first_of("+"))) != 0;
  };
  std::vector<std::string> out;
  auto add = [&](const char* kind, const std::string& o) {
    if (named(o)) out.push_back(std::string(kind) + " " + o);
  };
  const std::string& f = operands[0];
  if (op == "movff") {
    const std::size_t arrow = f.find("->");
    add("R", f.substr(0, arrow));
    add("W", f.substr(arrow + 2));
  } else if (op == "movwf" || op == "clrf" || op == "setf") {
    add("W", f);
  } else if (op == "bsf" || op == "bcf" || op == "btg" || op == "negf") {
    add("R", f);
    add("W", f);
  } else if (op == "mulwf" || op == "cpfseq" || op == "cpfsgt" || op == "cpfslt" || op == "tstfsz" ||
             op == "btfsc" || op == "btfss") {
    add("R", f);
  } else if (operands.size() == 3) {  // f, d, a: d = 1 writes the result back
    add("R", f);
    if (operands[1] == "1") add("W", f);
  }
  return out;
}

class VolatileAccessTest : public TempDirTest {};

// Each read and write of a volatile object that the source makes is in the
// emitted code, in source order, whatever the optimizer setting: a second
// read of the same register, a read whose value is overwritten, a move of
// an object onto itself, a read whose value nobody uses (of every byte, or
// of a bit field's byte), a compound assignment that leaves the value as it
// was or sets it whatever it was.
TEST_F(VolatileAccessTest, EveryAccessStaysInSourceOrder) {
  struct Case {
    const char* function;
    const char* body;
    std::vector<std::string> accesses;
  };
  const Case cases[] = {
      {"copies", "x = TMR; y = x; x = TMR; z = x;", {"R TMR", "R TMR"}},
      {"overwritten", "g = RCREG; g = 0;", {"R RCREG"}},
      {"onto_itself", "vi = vi;", {"R vi", "W vi"}},
      {"bare", "RCREG; (void)RCREG;", {"R RCREG", "R RCREG"}},
      {"bare_wide", "vw; (unsigned char)vw;", {"R vw", "R vw+1", "R vw", "R vw+1"}},
      {"plus_zero", "vi += 0; vi -= 0; vi *= 1;", {"R vi", "W vi", "R vi", "W vi", "R vi", "W vi"}},
      {"plus_zero_wide", "vw += 0;", {"R vw", "W vw", "R vw+1", "W vw+1"}},
      {"and_zero", "vi &= 0; vi |= 0xff;", {"R vi", "W vi", "R vi", "W vi"}},
      {"fields", "bits.g; PORTCbits.RC1;", {"R bits", "R PORTCbits"}},
      {"between", "vi = 1; RCREG; vi = 2;", {"W vi", "R RCREG", "W vi"}},
  };
  std::string source =
      "extern volatile near unsigned char TMR, RCREG;\n"
      "volatile unsigned char vi;\n"
      "volatile unsigned int vw;\n"
      "volatile struct { unsigned f : 1; unsigned g : 3; } bits;\n"
      "extern volatile near struct { unsigned RC0 : 1; unsigned RC1 : 1; } PORTCbits;\n"
      "unsigned char x, y, z, g;\n";
  for (const Case& c : cases) source += std::string("void ") + c.function + "(void) { " + c.body + " }\n";
  write_file(path("t.c"), source);
  const std::set<std::string> names = {"TMR", "RCREG", "vi", "vw", "bits", "PORTCbits"};
  for (const char* program : {"zorvan-extended", "zorvan-traditional"}) {
    for (const char* setting : {"-O-", "", "-Oi+", "-Opa-"}) {
      SCOPED_TRACE(std::string(program) + " " + setting);
      std::vector<std::string> args = {"-p", CProgram::kDevice, "-s", "-fo=t.o"};
      if (*setting != '\0') args.push_back(setting);
      args.push_back("t.c");
      const RunResult r = run_tool(program, args);
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      for (const Case& c : cases) {
        std::vector<std::string> seen;
        for (const std::string& line : listing_function_code(r.out, c.function))
          for (std::string& a : volatile_accesses(line, names)) seen.push_back(a);
        EXPECT_EQ(seen, c.accesses) << c.body << "\n" << r.out;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Optimizer, CodegenFaultTest, ::testing::ValuesIn(kOptimizerSettings),
                         [](const ::testing::TestParamInfo<OptimizerSetting>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zvtest
