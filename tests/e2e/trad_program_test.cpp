// C programs compiled by the non-extended compiler program (zorvan
// --no-extended), linked with the access-RAM math library fixtures and run
// on the simulator without the extended instruction set, with each storage
// class option and at both optimizer settings.

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "c_program.h"
#include "testsupport.h"

namespace zvtest::trad_program_test {
namespace {

using Target = CProgram::Target;

// (storage class option, optimizer option)
class TradProgramTest : public TempDirTest,
                        public ::testing::WithParamInterface<std::tuple<const char*, const char*>> {
 protected:
  std::vector<std::string> options() const {
    std::vector<std::string> o;
    for (const char* option : {std::get<0>(GetParam()), std::get<1>(GetParam())})
      if (*option != '\0') o.push_back(option);
    return o;
  }
  // Builds and runs `source`, whose main counts its passed checks in `pass`
  // and its failed ones in `fail`, and expects `checks` passes.
  void expect_checks(const std::string& source, unsigned checks, const std::vector<std::string>& more = {}) {
    CProgram prog(dir(), Target::NonExtended);
    std::vector<std::string> all = options();
    all.insert(all.end(), more.begin(), more.end());
    ASSERT_TRUE(prog.build(source, all));
    EXPECT_EQ(extended_instructions_in(prog.dir() + "/prog.o"), std::vector<std::string>{});
    ASSERT_TRUE(prog.run()) << prog.listing();
    EXPECT_EQ(prog.value("fail", 2), 0u) << "first failed check: " << prog.value("first_failed", 1) << "\n"
                                          << prog.listing();
    EXPECT_EQ(prog.value("pass", 2), checks) << prog.listing();
  }
};

// The checking helper every program below ends with.
constexpr const char* kCheck = R"(
unsigned int pass, fail;
unsigned char checks, first_failed;
void check(unsigned char ok)
{
  checks++;
  if (ok) {
    pass++;
  } else {
    if (fail == 0)
      first_failed = checks;
    fail++;
  }
}
)";

// Calls with parameters and locals, results of every width, a loop.
TEST_P(TradProgramTest, CallsFramesAndResults) {
  expect_checks(std::string(kCheck) + kCallsAndLoop + R"(
unsigned char pick(unsigned char a, unsigned char b, unsigned char which)
{
  unsigned char r;
  r = which ? a : b;
  return r;
}

void main(void)
{
  calls_and_loop();
  check(pick(4, 9, 1) == 4);
  check(pick(4, 9, 0) == 9);
}
)",
                6);
}

// 24- and 32-bit results in the math registers, aggregates returned into
// the caller's stack area and members of returned aggregates, arguments
// taken from the frame.
TEST_P(TradProgramTest, WideResultsAndAggregates) {
  expect_checks(std::string(kCheck) + R"(
struct big { unsigned char a; int b; long c; unsigned char d; };
long lg;
short long sg;

long twice(long a) { return a + a; }
short long next24(short long a) { short long r; r = a + 1; return r; }
long first(long a, long b) { return a; }

struct big make(unsigned char a, int b)
{
  struct big r;
  r.a = a;
  r.b = b;
  r.c = 100000;
  r.d = a + 1;
  return r;
}

struct big copy(struct big v) { return v; }

void main(void)
{
  struct big s, t;
  long l = 70000;
  lg = twice(123456);
  check(lg == 246912);
  sg = next24(0x00FFFF);
  check(sg == 0x010000);
  check(first(l, 5) == 70000);
  s = make(3, -2);
  check(s.a == 3 && s.b == -2 && s.c == 100000 && s.d == 4);
  check(make(7, 1000).b == 1000);
  t = copy(s);
  check(t.c == 100000 && t.d == 4);
}
)",
                6);
}

// Compound multiply, divide and remainder assignments of every width on
// frame and global variables, and 8-bit division, through the library.
TEST_P(TradProgramTest, CompoundAssignmentsAndByteDivision) {
  expect_checks(std::string(kCheck) + R"(
int gi = 1000;
long gl = 100000;
short long gs = 5000;
unsigned int gu = 60000;
unsigned char uc;
signed char sc;

void main(void)
{
  int i = -300;
  long l = -70000;
  unsigned char k = 200;
  signed char s = -100;
  i *= 7;
  check(i == -2100);
  i /= -4;
  check(i == 525);
  i %= 100;
  check(i == 25);
  gi *= -3;
  check(gi == -3000);
  gi /= 7;
  check(gi == -428);
  gi %= 10;
  check(gi == -8);
  l *= 3;
  check(l == -210000);
  l /= 1000;
  check(l == -210);
  l %= 11;
  check(l == -1);
  gl /= -3;
  check(gl == -33333);
  gl %= 1000;
  check(gl == -333);
  gs *= 3;
  check(gs == 15000);
  gu /= 7;
  check(gu == 8571);
  uc = k / 7;
  check(uc == 28);
  uc = k % 7;
  check(uc == 4);
  sc = s / 7;
  check(sc == -14);
  sc = s % 7;
  check(sc == -2);
  k %= 23;
  check(k == 16);
  uc = 250;
  uc %= k;
  check(uc == 10);
}
)",
                19);
}

// The math library's registers name overlapping bytes: a quotient left at
// AARGB3 is not read again as the 24-bit operand at AARGB2 once the copy
// between them has overwritten its bytes.
TEST_P(TradProgramTest, OverlappingMathRegistersKeepTheirValues) {
  expect_checks(std::string(kCheck) + R"(
long a = 0x60A7A5;
long d = 1;
short long w;

void main(void)
{
  w = a / d;
  w *= 255;
  check(w == 0x46FD5B);
}
)",
                1);
}

// Compound division and remainder of bytes: on frame slots (at offset 0 and
// beyond), variables and bytes behind a pointer; divisors in a variable, a
// slot or a constant, negative ones among them (a signed remainder takes
// the dividend's sign); the value of the assignment used.
TEST_P(TradProgramTest, ByteCompoundDivisionAndRemainder) {
  expect_checks(std::string(kCheck) + R"(
signed char gs = -100;
unsigned char gu = 250;
signed char gneg = -7;

void main(void)
{
  signed char a = -100;
  signed char b = 7;
  unsigned char u = 200;
  signed char c = 77;
  signed char nb = -6;
  signed char r;
  signed char *p;
  unsigned char *q;
  a /= b;
  check(a == -14);
  a %= -5;
  check(a == -4);
  a = -100;
  a %= b;
  check(a == -2);
  a = -100;
  a %= nb;
  check(a == -4);
  c /= nb;
  check(c == -12);
  c = 77;
  c %= nb;
  check(c == 5);
  c = 77;
  c /= -1;
  check(c == -77);
  c /= 1;
  check(c == -77);
  u /= 16;
  check(u == 12);
  u %= 8;
  check(u == 4);
  u = 200;
  u /= 3;
  check(u == 66);
  p = &c;
  *p /= b;
  check(c == -11);
  *p %= nb;
  check(c == -5);
  c = 50;
  *p %= gneg;
  check(c == 1);
  c = -50;
  *p %= 7;
  check(c == -1);
  gs /= b;
  check(gs == -14);
  gs %= nb;
  check(gs == -2);
  gs = -100;
  gs %= 9;
  check(gs == -1);
  gu /= u;
  check(gu == 3);
  q = &u;
  *q /= b;
  check(u == 9);
  r = (a /= 2);
  check(r == -2 && a == -2);
  r = (a %= nb);
  check(r == -2 && a == -2);
  a = 13;
  a %= 1;
  check(a == 0);
}
)",
                23);
}

// Compound division and remainder of bit fields, in the frame and behind a
// pointer: the other fields of the byte keep their values, a signed field's
// value is sign-extended.
TEST_P(TradProgramTest, BitFieldCompoundDivisionAndRemainder) {
  expect_checks(std::string(kCheck) + R"(
struct bits { unsigned a:3; signed b:4; unsigned c:1; };
struct bits gb;
unsigned char dv = 3;
signed char ndv = -3;
signed char sdv = 3;

void main(void)
{
  struct bits s;
  struct bits *p;
  unsigned char w;
  p = &gb;
  s.a = 7;
  s.b = -7;
  s.c = 1;
  s.a /= dv;
  check(s.a == 2 && s.b == -7 && s.c == 1);
  s.b /= sdv;
  check(s.b == -2 && s.a == 2 && s.c == 1);
  s.b = -7;
  s.b %= ndv;
  check(s.b == -1 && s.c == 1);
  s.a = 7;
  s.a %= dv;
  check(s.a == 1 && s.b == -1 && s.c == 1);
  p->b = 7;
  p->a = 5;
  p->c = 0;
  p->b %= ndv;
  check(gb.b == 1 && gb.a == 5 && gb.c == 0);
  p->b = 6;
  w = (p->b /= ndv);
  check(w == 0xFE && gb.b == -2);
  p->a /= dv;
  check(gb.a == 1 && gb.b == -2);
}
)",
                7);
}

// Data in access RAM by default (-Oa+): main and a function first called
// without a declaration (with an int argument, which such a call passes in
// its own type) keep their types; globals and statics live near. (The
// local is auto: near overlay locals are refused under -sco.)
TEST_P(TradProgramTest, DefaultDataInAccessRam) {
  expect_checks(std::string(kCheck) + R"(
unsigned char counted;
void main(void)
{
  static int total;
  auto int v = 21;
  total = twice(v);
  check(total == 42);
  v = 100;
  counted = twice(v);
  check(counted == 200);
}
int twice(auto int x) { return 2 * x; }
)",
                2, {"-Oa+"});
}

// Calls through near and far function pointers (the linker refuses them
// beside overlay locals); a function pointer among static parameters.
TEST_P(TradProgramTest, CallsThroughPointers) {
  const std::string source = std::string(kCheck) + R"(
unsigned char inc(auto unsigned char x) { return x + 1; }
unsigned char dec(auto unsigned char x) { return x - 1; }
int add(auto int a, auto int b) { return a + b; }
unsigned char (*op)(auto unsigned char);
unsigned char (*far fop)(auto unsigned char);
int (*aop)(auto int, auto int) = add;
int apply(int (*f)(auto int, auto int), int a, int b) { return f(a, b); }

void main(void)
{
  unsigned char k = 9;
  unsigned char (*local)(auto unsigned char) = dec;
  op = inc;
  check(op(k) == 10);
  op = dec;
  check(op(k) == 8);
  fop = inc;
  check(fop(200) == 201);
  check(local(1) == 0);
  check(aop(1000, -3000) == -2000);
  check(apply(add, 7, -2) == 5);
}
)";
  if (std::string(std::get<0>(GetParam())) == "-sco") {
    CProgram prog(dir(), Target::NonExtended);
    EXPECT_FALSE(prog.build(source, options()));
    EXPECT_NE(prog.log().find("higher order function calls not supported yet in the presence of the overlay "
                              "storage class"),
              std::string::npos)
        << prog.log();
    return;
  }
  expect_checks(source, 6);
}

// Arguments that make calls, for parameters stored into as the arguments
// are evaluated (static under -scs and -sco; explicit here under -sca):
// no call made while the list is evaluated may overwrite a parameter
// already stored, be it a call of the same function, directly or through
// another, beside auto parameters or with structures.
TEST_P(TradProgramTest, CallsInsideArgumentsOfStaticParameters) {
  const bool automatic = std::string(std::get<0>(GetParam())) == "-sca";
  std::string source = std::string(kCheck) + R"(
struct pt { int x; int y; };
int add(P int a, P int b) { return a + b; }
int twice(P int a) { return a + a; }
int via(P int x) { return add(x, 10); }
unsigned char cadd(P unsigned char a, P unsigned char b) { return a + b; }
long mix(P int a, auto int b, P int c) { return a * 100L + b * 10L + c; }
struct pt mk(P int x, P int y) { struct pt r; r.x = x; r.y = y; return r; }
int dot(P struct pt p, P struct pt q) { return p.x * q.x + p.y * q.y; }
int r;

void main(void)
{
  int k = 4;
  r = add(add(1, 2), 3);
  check(r == 6);
  r = add(twice(add(1, 1)), add(2, 3));
  check(r == 9);
  check(add(k, add(k, 1)) == 9);
  check(add(via(1), via(2)) == 23);
  check(cadd(cadd(1, 2), cadd(cadd(3, 4), 5)) == 15);
  check(mix(add(1, 2), add(3, 4), add(5, 1)) == 376);
  check(mix(1, add(2, 3), 4) == 154);
  check(dot(mk(1, 2), mk(add(1, 2), 4)) == 11);
  check(add(k, twice(k)) + twice(add(k, k)) == 28);
}
)";
  const std::string storage = automatic ? "static" : "";
  for (std::size_t at; (at = source.find("P ")) != std::string::npos;)
    source.replace(at, 2, storage.empty() ? "" : storage + " ");
  expect_checks(source, 9);
  if (*std::get<1>(GetParam()) == '\0') {
    expect_checks(source, 9, {"-Oi+"});
    expect_checks(source, 9, {"-Opa-"});
  }
}

class TradCompileTest : public TempDirTest {
 protected:
  // The output code that `zorvan-traditional -s` prints for one function,
  // instruction texts only (word2 lines and positions dropped).
  std::vector<std::string> code_of(const std::string& source, const std::string& function,
                                   const std::vector<std::string>& options = {"-O-"}) {
    write_file(path("t.c"), source);
    std::vector<std::string> args = {"-p", "ZNDB01", "-s"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("t.c");
    const RunResult r = run_tool("zorvan-traditional", args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> lines;
    bool inside = false;
    std::size_t start = 0;
    while (start < r.out.size()) {
      std::size_t end = r.out.find('\n', start);
      if (end == std::string::npos) end = r.out.size();
      std::string line = r.out.substr(start, end - start);
      start = end + 1;
      const std::size_t colon = line.find("): ");
      if (colon == std::string::npos) continue;
      line = line.substr(colon + 3);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      if (line == "OC_BFUNCT: " + function) inside = true;
      if (inside && line.rfind("word2", 0) != 0) lines.push_back(line);
      if (line == "OC_EFUNCT: " + function) inside = false;
    }
    return lines;
  }
};

// A low-priority interrupt function that only increments a near variable
// saves the minimal context and FSR2H; a high-priority one that calls an
// ordinary function also saves the math library's data and .tmpdata as
// sections, TABLAT, TBLPTR, PROD and PCLATH, and returns fast.
TEST_F(TradCompileTest, InterruptContext) {
  const std::string source = R"(
#pragma udata access fast_data
near unsigned char n;
#pragma udata
void work(void) { n++; }
#pragma interruptlow low_isr
void low_isr(void) { n++; }
#pragma interrupt high_isr
void high_isr(void) { work(); }
)";
  EXPECT_EQ(code_of(source, "low_isr"),
            (std::vector<std::string>{"OC_BFUNCT: low_isr", "movff STATUS", "movff BSR", "movwf PREINC1, 0",
                                      "movff FSR2L + 1", "movff FSR1L + 1", "movf POSTINC1, 1, 0", "incf n, 1, 0",
                                      "movf POSTDEC1, 1, 0", "movff POSTDEC1", "movf POSTDEC1, 0, 0",
                                      "movff POSTDEC1", "movff POSTDEC1", "retfie 0", "OC_EFUNCT: low_isr"}));
  const std::vector<std::string> high = code_of(source, "high_isr");
  auto count = [&high](const std::string& text) { return std::count(high.begin(), high.end(), text); };
  // Each section is copied up from its start to the address past its end
  // before the body, and back down from its last byte (the listing shows
  // section ends and starts alike) to the address below its start after it.
  for (const std::string section : {".MATH_DATA", "..tmpdata"}) {
    EXPECT_EQ(count("movlw " + section), 3) << section;
    EXPECT_EQ(count("movlw high( " + section + " )"), 1) << section;
    EXPECT_EQ(count("movlw " + section + " + 1"), 2) << section;
    EXPECT_EQ(count("movlw " + section + " + -1"), 1) << section;
    EXPECT_EQ(count("movlw high( " + section + " + -1 )"), 1) << section;
  }
  EXPECT_EQ(count("andlw 15"), 2);
  EXPECT_EQ(count("movff TABLAT"), 1);
  EXPECT_EQ(count("movff PCLATH"), 1);
  EXPECT_EQ(count("movff PRODL"), 1);
  EXPECT_EQ(count("retfie 1"), 1);
  EXPECT_EQ(count("movff STATUS"), 0);
}

// Frames, argument pops and reservations on a stack that may cross banks
// (-ls) and on one that may not.
TEST_F(TradCompileTest, FrameSequences) {
  const std::string source = R"(
unsigned char g;
unsigned char six(auto unsigned char a, auto unsigned char b, auto unsigned char c, auto unsigned char d,
                  auto unsigned char e)
{
  unsigned char l[6];
  l[0] = a;
  return l[0] + e;
}
void main(void) { g = six(1, 2, 3, 4, 5); }
)";
  const std::vector<std::string> single = code_of(source, "six");
  ASSERT_GE(single.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(single.begin() + 1, single.begin() + 5),
            (std::vector<std::string>{"movff FSR2L", "movff FSR1L", "movlw 6", "addwf FSR1L, 1, 0"}));
  const std::vector<std::string> multi = code_of(source, "six", {"-O-", "-ls"});
  ASSERT_GE(multi.size(), 11u);
  EXPECT_EQ(std::vector<std::string>(multi.begin() + 1, multi.begin() + 11),
            (std::vector<std::string>{"movff FSR2L", "movff FSR2L + 1", "movff FSR1L", "movff FSR1L + 1",
                                      "movlw 6", "addwf FSR1L, 0, 0", "bnc 2", "setf FSR1L, 0",
                                      "movf POSTINC1, 1, 0", "movwf FSR1L, 0"}));
  // Five argument bytes: W (the result) is kept in TABLAT across the pop.
  const std::vector<std::string> caller = code_of(source, "main");
  const auto call = std::find(caller.begin(), caller.end(), "rcall six");
  ASSERT_NE(call, caller.end());
  EXPECT_EQ(std::vector<std::string>(call + 1, call + 5),
            (std::vector<std::string>{"movwf TABLAT, 0", "movlw 5", "subwf FSR1L, 1, 0", "movf TABLAT, 0, 0"}));
}

// Multiplication, division and remainder of every width and signedness
// through the math library's routines (FXM, FXD), on operands in the frame,
// checked against the host's C arithmetic.
class TradLibraryTest : public TempDirTest, public ::testing::WithParamInterface<std::tuple<int, const char*>> {};

TEST_P(TradLibraryTest, ArithmeticMatchesC) {
  const int bytes = std::get<0>(GetParam());
  const int bits = 8 * bytes;
  const uint64_t mask = (uint64_t{1} << bits) - 1;
  auto to_signed = [&](uint64_t v) {
    v &= mask;
    return (v >> (bits - 1)) != 0 ? static_cast<int64_t>(v) - static_cast<int64_t>(mask) - 1 : static_cast<int64_t>(v);
  };
  // Operand pairs as bit patterns: signs, magnitudes near the top, small
  // divisors, divisors with the top bit set.
  const std::vector<std::pair<uint64_t, uint64_t>> pairs = {
      {7, 2}, {mask - 6, 2}, {7, mask - 1}, {mask - 6, mask - 1}, {mask >> 1, 3}, {(mask >> 1) + 1, 7},
      {12345 & mask, 1}, {mask, mask}, {0, 5}, {mask - 1000, 77}, {(mask >> 2) + 11, (mask >> 1) + 5}, {300 & mask, 19}};
  const char* const types[4][2] = {
      {"unsigned char", "signed char"}, {"unsigned int", "int"}, {"unsigned short long", "short long"},
      {"unsigned long", "long"}};
  std::string source = std::string(kCheck);
  std::string body;
  for (int is_signed = 0; is_signed < 2; ++is_signed) {
    const std::string type = types[bytes - 1][is_signed];
    const std::string prefix = is_signed ? "s" : "u";
    std::string xs, ys, prod, quot, rem;
    for (const auto& [x_bits, y_bits] : pairs) {
      const uint64_t x = x_bits & mask, y = y_bits & mask;
      uint64_t p, q, r;
      if (is_signed) {
        const int64_t a = to_signed(x), b = to_signed(y);
        p = static_cast<uint64_t>(a * b);
        q = static_cast<uint64_t>(a / b);
        r = static_cast<uint64_t>(a % b);
      } else {
        p = x * y;
        q = x / y;
        r = x % y;
      }
      for (auto [list, value] : {std::pair{&xs, x}, {&ys, y}, {&prod, p}, {&quot, q}, {&rem, r}})
        *list += std::to_string(value & mask) + "u, ";
    }
    for (auto [name, list] : {std::pair{"x", &xs}, {"y", &ys}, {"p", &prod}, {"q", &quot}, {"r", &rem}})
      source += "rom const " + type + " " + prefix + name + "[] = {" + *list + "};\n";
    body += "  for (i = 0; i < " + std::to_string(pairs.size()) + "; i++) {\n    " + type + " a, b, c;\n    a = " +
            prefix + "x[i];\n    b = " + prefix + "y[i];\n    c = a * b;\n    check(c == " + prefix +
            "p[i]);\n    c = a / b;\n    check(c == " + prefix + "q[i]);\n    c = a % b;\n    check(c == " + prefix +
            "r[i]);\n  }\n";
  }
  source += "void main(void)\n{\n  unsigned char i;\n" + body + "}\n";
  CProgram prog(dir(), Target::NonExtended);
  std::vector<std::string> options = {"-sca"};
  if (*std::get<1>(GetParam()) != '\0') options.push_back(std::get<1>(GetParam()));
  ASSERT_TRUE(prog.build(source, options));
  EXPECT_EQ(extended_instructions_in(prog.dir() + "/prog.o"), std::vector<std::string>{});
  ASSERT_TRUE(prog.run()) << prog.listing();
  EXPECT_EQ(prog.value("fail", 2), 0u) << "first failed check: " << prog.value("first_failed", 1);
  EXPECT_EQ(prog.value("pass", 2), 6 * pairs.size());
}

// The scan that every non-extended program's object passes finds what the
// extended program emits for a frame and a call through a pointer.
TEST_F(TradCompileTest, TheScanFindsExtendedInstructions) {
  write_file(path("x.c"), R"(
unsigned char (*op)(unsigned char);
unsigned char twice(unsigned char a) { unsigned char b; b = a + a; return b; }
void main(void) { op = twice; op(3); }
)");
  const RunResult r = run_tool("zorvan-extended", {"-p", "ZNDQ09X", "x.c"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<std::string> found = extended_instructions_in(path("x.o"));
  EXPECT_GE(found.size(), 3u);  // the frame's SUBFSR and ADDFSR, the CALLW
}

INSTANTIATE_TEST_SUITE_P(Widths, TradLibraryTest, ::testing::Combine(::testing::Values(1, 2, 3, 4), ::testing::Values("", "-O-")),
                         [](const auto& info) {
                           return std::to_string(8 * std::get<0>(info.param)) +
                                  (*std::get<1>(info.param) != '\0' ? "Bits_OptOff" : "Bits_OptOn");
                         });

INSTANTIATE_TEST_SUITE_P(Classes, TradProgramTest,
                         ::testing::Combine(::testing::Values("-sca", "-scs", "-sco"), ::testing::Values("", "-O-")),
                         [](const auto& info) {
                           std::string name = std::string(std::get<0>(info.param) + 3);
                           return name + (*std::get<1>(info.param) != '\0' ? "_OptOff" : "_OptOn");
                         });

}  // namespace
}  // namespace zvtest::trad_program_test
