// Increments, decrements and shift assignments of volatile objects: each
// byte of the object is read once and written once, with the final value,
// in the code both compiler programs emit at four optimizer settings (the
// listing's instructions counted along the path that runs, through the
// tails and subroutines that the optimizer shares between functions); and
// the values those sequences compute, on the simulator.

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "c_program.h"
#include "testsupport.h"
#include "volatile_accesses.h"

namespace zvtest::volatile_rmw_test {
namespace {

// One listing instruction: its program-word index and its text (a MOVFF
// with its second word joined as "src -> dst").
struct Insn {
  int at;
  std::string text;
};

// A listing's instructions by index and its functions' first indexes.
struct Listing {
  std::map<int, std::string> code;
  std::map<std::string, int> starts;
};

Listing parse_listing(const std::string& text) {
  Listing l;
  auto& code = l.code;
  auto& starts = l.starts;
  std::istringstream lines(text);
  int last = -1;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t open = line.find('('), colon = line.find("): ");
    if (open == std::string::npos || colon == std::string::npos) continue;
    const int at = std::stoi(line.substr(0, open));
    std::string text = line.substr(colon + 3);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (text.rfind("OC_BFUNCT: ", 0) == 0) {
      starts[text.substr(11)] = at;
    } else if (text.rfind("OC_", 0) == 0) {
    } else if (text.rfind("word2 ", 0) == 0) {
      if (last >= 0 && code[last].rfind("movff ", 0) == 0) code[last] += " -> " + text.substr(6);
    } else if (code.count(at) == 0) {
      code[at] = text;
      last = at;
    }
  }
  return l;
}

// The instructions of `function` in the order they run when no conditional
// branch is taken: a BRA, a GOTO to a function and a call of a shared
// subroutine (__pa_*) are followed, a RETURN of such a subroutine goes back.
std::vector<Insn> straight_path(Listing& l, const std::string& function) {
  auto& code = l.code;
  auto& starts = l.starts;
  std::vector<Insn> path;
  std::vector<int> returns;
  auto next = [&](int at) {
    auto it = code.upper_bound(at);
    return it == code.end() ? -1 : it->first;
  };
  int at = starts.count(function) ? starts[function] : -1;
  for (int steps = 0; at >= 0 && code.count(at) && steps < 2000; ++steps) {
    std::istringstream in(code[at]);
    std::string op, arg;
    in >> op >> arg;
    if (op == "bra") {
      at = at + 1 + std::stoi(arg);
    } else if (op == "goto" && starts.count(arg)) {
      at = starts[arg];
    } else if ((op == "rcall" || op == "call") && arg.rfind("__pa", 0) == 0 && starts.count(arg)) {
      returns.push_back(next(at));
      at = starts[arg];
    } else if (op == "return") {
      if (returns.empty()) break;
      at = returns.back();
      returns.pop_back();
    } else {
      path.push_back({at, code[at]});
      at = next(at);
    }
  }
  return path;
}

// The reads (R) and writes (W) of the volatile object's bytes along a path,
// as "R g+1": the bytes of the variable `object`, or with object "*" the
// bytes reached through FSR0 (by their offset from where FSR0 was loaded).
// A backward branch over an access repeats it: it shows as "loop".
std::vector<std::string> object_accesses(const std::vector<Insn>& path, const std::string& object) {
  std::vector<std::string> out;
  int fsr0 = 0;
  int literal = 0;
  for (const Insn& insn : path) {
    std::istringstream in(insn.text);
    std::string op, rest;
    in >> op;
    std::getline(in, rest);
    rest.erase(std::remove(rest.begin(), rest.end(), ' '), rest.end());
    std::vector<std::string> operands;
    for (std::size_t from = 0; from <= rest.size();) {
      std::size_t comma = rest.find(',', from);
      if (comma == std::string::npos) comma = rest.size();
      operands.push_back(rest.substr(from, comma - from));
      from = comma + 1;
    }
    if (op == "movlw") literal = std::atoi(operands[0].c_str());
    if ((op == "bnz" || op == "bz" || op == "bc" || op == "bnc" || op == "bra") && operands[0][0] == '-') {
      const int target = insn.at + 1 + std::stoi(operands[0]);
      for (const Insn& before : path)
        if (before.at >= target && before.at < insn.at && !object_accesses({before}, object).empty())
          out.push_back("loop");
    }
    // (operand, read, written) in the order the device makes them.
    std::vector<std::tuple<std::string, bool, bool>> uses;
    if (op == "movff") {
      const std::size_t arrow = rest.find("->");
      uses = {{rest.substr(0, arrow), true, false}, {rest.substr(arrow + 2), false, true}};
      if (rest.substr(arrow + 2) == "FSR0L") fsr0 = 0;
    } else if (op == "movwf" || op == "clrf" || op == "setf") {
      uses = {{operands[0], false, true}};
    } else if (op == "bsf" || op == "bcf" || op == "btg" || op == "negf") {
      uses = {{operands[0], true, true}};
    } else if (op == "mulwf" || op == "cpfseq" || op == "cpfsgt" || op == "cpfslt" || op == "tstfsz" ||
               op == "btfsc" || op == "btfss") {
      uses = {{operands[0], true, false}};
    } else if (operands.size() == 3) {
      uses = {{operands[0], true, operands[1] == "1"}};
    }
    for (const auto& [operand, read, written] : uses) {
      std::string byte;
      if (object == "*") {
        static const std::set<std::string> kIndirect = {"INDF0", "POSTINC0", "POSTDEC0", "PREINC0", "PLUSW0"};
        if (kIndirect.count(operand) == 0) continue;
        if (operand == "PREINC0") ++fsr0;
        byte = "*+" + std::to_string(fsr0 + (operand == "PLUSW0" ? literal : 0));
        if (operand == "POSTINC0") ++fsr0;
        if (operand == "POSTDEC0") --fsr0;
      } else {
        const std::size_t plus = operand.find('+');
        if (operand.substr(0, plus) != object) continue;
        byte = object + "+" + (plus == std::string::npos ? "0" : operand.substr(plus + 1));
      }
      if (read) out.push_back("R " + byte);
      if (written) out.push_back("W " + byte);
    }
  }
  return out;
}

// Each byte's accesses, in order: {"g+0": "RW", ...}; "loop" as its own key.
std::map<std::string, std::string> by_byte(const std::vector<std::string>& accesses) {
  std::map<std::string, std::string> bytes;
  for (const std::string& a : accesses) {
    if (a == "loop")
      bytes["loop"] += "!";
    else
      bytes[a.substr(2)] += a.substr(0, 1);
  }
  return bytes;
}

struct Statement {
  int width;  // bits of the object
  const char* text;  // V is the object, N a plain variable of its type, X a byte
};

// Every statement reads and writes each byte of V once.
const Statement kStatements[] = {
    {8, "N = V++;"},   {8, "N = V--;"},   {8, "N = ++V;"},   {8, "N = --V;"},   {8, "V <<= 1;"},
    {8, "V <<= 2;"},   {8, "V <<= 3;"},   {8, "V <<= 4;"},   {8, "V <<= 5;"},   {8, "V <<= 6;"},
    {8, "V <<= 7;"},   {8, "V <<= 8;"},   {8, "V >>= 1;"},   {8, "V >>= 2;"},   {8, "V >>= 3;"},
    {8, "V >>= 4;"},   {8, "V >>= 5;"},   {8, "V >>= 6;"},   {8, "V >>= 7;"},   {8, "V >>= 9;"},
    {8, "V <<= X;"},   {8, "V >>= X;"},   {8, "V *= 2;"},    {8, "V *= 16;"},   {8, "V /= 2;"},
    {8, "V /= 64;"},   {8, "V++;"},       {8, "--V;"},       {16, "N = V++;"},  {16, "N = V--;"},
    {16, "N = ++V;"},  {16, "N = --V;"},  {16, "V++;"},      {16, "--V;"},
};

// The kinds of volatile object: a global, a member of a volatile structure,
// a static local, an object behind a pointer to volatile, a volatile member
// of a structure that is not volatile (8 bits: wider ones wait on the
// optimizer's copy propagation, which tests of its own cover).
struct ObjectKind {
  const char* name;
  const char* object;  // in the listing; "*" through FSR0
  int offset;          // of V's first byte in `object`
  bool wide;           // also 16-bit objects
};
const ObjectKind kKinds[] = {
    {"global", "g", 0, true},
    {"vstruct", "vs", 1, true},
    {"static", "sv", 0, true},
    {"pointer", "*", 0, true},
    {"member", "s", 1, false},
};

// The declarations and one function per statement of a kind and width;
// `functions` gets "name|statement" of each function.
std::string kind_source(const ObjectKind& kind, int width, std::vector<std::string>& functions) {
  const std::string t = width == 8 ? "unsigned char" : "unsigned int";
  const std::string k = kind.name;
  std::string src, v;
  if (k == "global") {
    src += "volatile " + t + " g;\n";
    v = "g";
  } else if (k == "vstruct") {
    src += "volatile struct { unsigned char a; " + t + " m; } vs;\n";
    v = "vs.m";
  } else if (k == "static") {
    v = "sv";
  } else if (k == "pointer") {
    src += "volatile " + t + " *p;\n";
    v = "(*p)";
  } else {
    src += "struct { unsigned char a; volatile " + t + " m; } s;\n";
    v = "s.m";
  }
  int i = 0;
  for (const Statement& s : kStatements) {
    if (s.width != width) continue;
    std::string body = s.text;
    for (std::size_t at = body.find('V'); at != std::string::npos; at = body.find('V', at + v.size()))
      body.replace(at, 1, v);
    const std::string name = k + "_" + std::to_string(i++);
    functions.push_back(name + "|" + s.text);
    src += "void " + name + "(void) { " + (k == "static" ? "static volatile " + t + " sv; " : "") + body + " }\n";
  }
  return src;
}

class VolatileReadModifyWriteTest : public TempDirTest {};

TEST_F(VolatileReadModifyWriteTest, EachByteIsReadOnceAndWrittenOnce) {
  int compared = 0;
  for (int width : {8, 16}) {
    // One source of every kind of object of this width.
    std::string source = std::string(width == 8 ? "unsigned char" : "unsigned int") + " N; unsigned char X;\n";
    std::vector<std::pair<const ObjectKind*, std::vector<std::string>>> kinds;
    for (const ObjectKind& kind : kKinds) {
      if (width == 16 && !kind.wide) continue;
      kinds.push_back({&kind, {}});
      source += kind_source(kind, width, kinds.back().second);
    }
    write_file(path("t.c"), source);
    for (const char* program : {"zorvan-extended", "zorvan-traditional"}) {
      for (const char* setting : {"-O-", "", "-Oi+", "-Opa-"}) {
        std::string text;
        ASSERT_TRUE(compile_listing(dir(), program, setting, text));
        Listing listing = parse_listing(text);
        for (const auto& [kind, functions] : kinds) {
          std::map<std::string, std::string> expected;
          for (int b = 0; b < width / 8; ++b)
            expected[std::string(kind->object) + "+" + std::to_string(kind->offset + b)] = "RW";
          for (const std::string& f : functions) {
            const std::string name = f.substr(0, f.find('|'));
            const auto accesses = by_byte(object_accesses(straight_path(listing, name), kind->object));
            EXPECT_EQ(accesses, expected) << program << " " << setting << " " << kind->name << " " << width
                                          << " bits: " << f.substr(f.find('|') + 1);
            ++compared;
          }
        }
      }
    }
  }
  EXPECT_GT(compared, 1000);
}

// The values: steps that carry and borrow across bytes, before and after,
// through a pointer and in the frame; shifts by every constant and by a
// count of 8 and more.
TEST_F(VolatileReadModifyWriteTest, StepsAndShiftsComputeTheirValues) {
  const std::string source = std::string(kSelfCheckPreamble) + R"(
volatile unsigned char g8;
volatile unsigned int g16;
volatile unsigned char *p8;
volatile unsigned int *p16;
volatile struct { unsigned char a; unsigned int w; } vs;
int arr[3];
int *volatile q;
unsigned char n, x;
unsigned int m;
int *r;

void main(void)
{
  volatile int a;
  unsigned char k;
  g8 = 0xFF; n = g8++; check(1, n == 0xFF && g8 == 0);
  g8 = 0; n = g8--; check(2, n == 0 && g8 == 0xFF);
  g8 = 0x7F; n = ++g8; check(3, n == 0x80 && g8 == 0x80);
  g8 = 0x80; n = --g8; check(4, n == 0x7F && g8 == 0x7F);
  g16 = 0x00FF; m = g16++; check(5, m == 0x00FF && g16 == 0x0100);
  g16 = 0x0100; m = g16--; check(6, m == 0x0100 && g16 == 0x00FF);
  g16 = 0xFFFF; m = ++g16; check(7, m == 0 && g16 == 0);
  g16 = 0; m = --g16; check(8, m == 0xFFFF && g16 == 0xFFFF);
  p16 = &g16; g16 = 0x12FF; m = (*p16)++; check(9, m == 0x12FF && g16 == 0x1300);
  m = --(*p16); check(10, m == 0x12FF && g16 == 0x12FF);
  p8 = &g8; g8 = 0xFF; n = (*p8)++; check(11, n == 0xFF && g8 == 0);
  n = --(*p8); check(12, n == 0xFF && g8 == 0xFF);
  vs.w = 0x01FF; m = vs.w++; check(13, m == 0x01FF && vs.w == 0x0200);
  m = --vs.w; check(14, m == 0x01FF && vs.w == 0x01FF);
  a = -1; m = a++; check(15, m == 0xFFFF && a == 0);
  m = --a; check(16, m == 0xFFFF && a == -1);
  q = &arr[0]; r = q++; check(17, r == &arr[0] && q == &arr[1]);
  r = ++q; check(18, r == &arr[2] && q == &arr[2]);
  r = q--; check(19, r == &arr[2] && q == &arr[1]);
  g8 = 0xB5; g8 <<= 1; check(20, g8 == 0x6A);
  g8 = 0xB5; g8 <<= 2; check(21, g8 == 0xD4);
  g8 = 0xB5; g8 <<= 3; check(22, g8 == 0xA8);
  g8 = 0xB5; g8 <<= 4; check(23, g8 == 0x50);
  g8 = 0xB5; g8 <<= 5; check(24, g8 == 0xA0);
  g8 = 0xB5; g8 <<= 6; check(25, g8 == 0x40);
  g8 = 0xB5; g8 <<= 7; check(26, g8 == 0x80);
  g8 = 0xB5; g8 <<= 8; check(27, g8 == 0);
  g8 = 0xB5; g8 >>= 1; check(28, g8 == 0x5A);
  g8 = 0xB5; g8 >>= 2; check(29, g8 == 0x2D);
  g8 = 0xB5; g8 >>= 3; check(30, g8 == 0x16);
  g8 = 0xB5; g8 >>= 4; check(31, g8 == 0x0B);
  g8 = 0xB5; g8 >>= 5; check(32, g8 == 0x05);
  g8 = 0xB5; g8 >>= 6; check(33, g8 == 0x02);
  g8 = 0xB5; g8 >>= 7; check(34, g8 == 0x01);
  g8 = 0xB5; g8 >>= 9; check(35, g8 == 0);
  for (k = 0; k < 10; k++) {
    x = k;
    g8 = 0xB5; g8 <<= x; check(36, g8 == (unsigned char)(0xB5 << k));
    g8 = 0xB5; g8 >>= x; check(37, g8 == (unsigned char)(0xB5 >> k));
    g8 = 0xB5; *p8 <<= x; check(38, g8 == (unsigned char)(0xB5 << k));
    g8 = 0xB5; *p8 >>= x; check(39, g8 == (unsigned char)(0xB5 >> k));
  }
  g8 = 0x31; g8 *= 8; check(40, g8 == 0x88);
  g8 /= 4; check(41, g8 == 0x22);
  *p8 *= 2; check(42, g8 == 0x44);
  *p8 <<= 3; check(43, g8 == 0x20);
}
)";
  // Each program at its default setting and one other (the listings above
  // cover all four).
  VolatileBuilds how(ZV_MATHLIB_LIB);
  how.builds = {{CProgram::Target::Extended, ""},
                {CProgram::Target::Extended, "-Oi+"},
                {CProgram::Target::NonExtended, ""},
                {CProgram::Target::NonExtended, "-O-"}};
  how.log = false;
  ASSERT_NO_FATAL_FAILURE(
      for_each_build(dir(), source, how, [&](VolatileRun& run) { expect_checks_pass(run.prog, 79u); }));
}

}  // namespace
}  // namespace zvtest::volatile_rmw_test
