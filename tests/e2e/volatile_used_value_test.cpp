// The value of an assignment to a volatile object (=, every compound
// operator, ++ and -- before and after) taken by the operators and
// statements that test or pass on a value: && and || on either side, ?:
// as its test and as an arm, !, a comma, a call's argument, a function's
// return value, and the conditions of if, while, for and do. On the
// simulator the object is read once and written once (written only, for
// =), never read back for the value, in both compiler programs; the
// object and the consumer get the values C gives. The table crosses every
// consumer with every operator, the width and kind of object (auto, static
// local, global, member, member of a volatile structure, member through a
// pointer) rotating over the cases.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "c_program.h"
#include "optimizer_settings.h"
#include "testsupport.h"
#include "volatile_accesses.h"

namespace zvtest::volatile_used_value_test {
namespace {

using Type = IntegerType;
constexpr const auto& kTypes = kIntegerTypes;

// V is the object; the operand is a constant that needs every byte of the
// object's value.
struct Operator {
  const char* text;  // with V
  const char* op;    // "=", "+", ..., "++", "--" (pre), "p++", "p--" (post)
  int operand;
};
const Operator kOperators[] = {
    {"(V = 0x5A)", "=", 0x5A},   {"(V += 3)", "+", 3},      {"(V -= 5)", "-", 5},       {"(V *= 3)", "*", 3},
    {"(V /= 3)", "/", 3},        {"(V %= 7)", "%", 7},      {"(V &= -3)", "&", -3}, {"(V |= 0x21)", "|", 0x21},
    {"(V ^= 0x1C)", "^", 0x1C},  {"(V <<= 3)", "<", 3},     {"(V >>= 3)", ">", 3},      {"++V", "++", 1},
    {"--V", "--", 1},            {"V++", "p++", 1},         {"V--", "p--", 1},
};

// How the value is taken: E is the assignment; N is a long that gets the
// result. `one` and `zero` are plain globals of 1 and 0.
struct Consumer {
  const char* name;
  const char* text;
  char result;  // 'v' the value, 'b' its truth (0/1), 'n' !value, '?' 11/22, 'i' 1/2 by its truth
};
const Consumer kConsumers[] = {
    {"assign", "N = E;", 'v'},
    {"&& left", "N = E && one;", 'b'},
    {"&& right", "N = one && E;", 'b'},
    {"|| left", "N = E || zero;", 'b'},
    {"|| right", "N = zero || E;", 'b'},
    {"?: test", "N = E ? 11 : 22;", '?'},
    {"?: arm", "N = one ? E : 22;", 'v'},
    {"?: other arm", "N = zero ? 22 : E;", 'v'},
    {"!", "N = !E;", 'n'},
    {"comma", "N = (sink = 5, E);", 'v'},
    {"argument", "N = pass_T(E);", 'v'},
    {"return", "N = give_K(&V);", 'v'},
    {"if", "if (E) N = 1; else N = 2;", 'i'},
    {"while", "N = 2; while (E) { N = 1; break; }", 'i'},
    {"for", "for (N = 2; E; ) { N = 1; break; }", 'i'},
    {"do", "N = 2; zi = 0; do { if (zi) { N = 1; break; } zi = 1; } while (E);", 'i'},
};

const char* const kKinds[] = {"auto", "static", "global", "member", "vstruct", "pointer"};

constexpr std::uint32_t kInit = 0x35C3A791u;


// A value of the type from its bits.
std::int64_t as_type(const Type& t, std::uint64_t bits) {
  const std::uint32_t u = static_cast<std::uint32_t>(bits) & width_mask(t.bytes);
  const std::int64_t top = std::int64_t{1} << (8 * t.bytes - 1);
  return t.is_signed && (u & top) != 0 ? std::int64_t{u} - 2 * top : std::int64_t{u};
}

// The object after the assignment, and the assignment's value.
void outcome(const Type& t, const Operator& o, std::int64_t* after, std::int64_t* value) {
  const std::int64_t x = as_type(t, kInit);
  const std::int64_t k = o.operand;
  const std::string op = o.op;
  std::int64_t r = 0;
  if (op == "=") r = k;
  else if (op == "+" || op == "++" || op == "p++") r = x + k;
  else if (op == "-" || op == "--" || op == "p--") r = x - k;
  else if (op == "*") r = x * k;
  else if (op == "/") r = x / k;
  else if (op == "%") r = x % k;
  else if (op == "&") r = x & k;
  else if (op == "|") r = x | k;
  else if (op == "^") r = x ^ k;
  else if (op == "<") r = static_cast<std::int64_t>(static_cast<std::uint64_t>(x) << k);
  else r = x >> k;
  *after = as_type(t, static_cast<std::uint64_t>(r));
  *value = op[0] == 'p' ? x : *after;
}

struct Case {
  std::string what;
  int bytes;
  bool plain;  // =: written only
};

std::string hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%lXUL", static_cast<unsigned long>(v));
  return text;
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// One function per case: the object set, its address in zv_where, the
// statement between `zv_mark = 1;` and `zv_mark = 0;`, then the object's
// value and the result checked.
std::string program_source(std::vector<Case>& cases) {
  std::string decls =
      "volatile unsigned char zv_mark;\nvolatile unsigned int zv_where;\n"
      "unsigned char one = 1, zero = 0, sink, zi;\nlong N;\nunsigned int pass, fail, first_fail;\n";
  std::string functions, calls;
  for (const Type& t : kTypes) {
    const std::string T = t.name, i = std::to_string(&t - kTypes);
    decls += "volatile " + T + " g" + i + ";\n";
    decls += "struct { unsigned char a; volatile " + T + " m; } s" + i + ", *q" + i + " = &s" + i + ";\n";
    decls += "volatile struct { unsigned char a; " + T + " m; } vs" + i + ";\n";
    functions += T + " pass_" + i + "(" + T + " x)\n{\n  return x;\n}\n";
  }
  const std::size_t nops = sizeof kOperators / sizeof kOperators[0];
  for (const Consumer& c : kConsumers) {
    const std::size_t ci = static_cast<std::size_t>(&c - kConsumers);
    for (std::size_t oi = 0; oi < nops; ++oi) {
      const Operator& o = kOperators[oi];
      std::size_t ti = (ci * 7 + oi * 6) % 8;
      // Right shifts of negative values fill with zeros (documented):
      // the table shifts unsigned objects only.
      if (o.op[0] == '>' && kTypes[ti].is_signed) --ti;
      const Type& t = kTypes[ti];
      const std::string k = kKinds[(ci * 5 + oi) % 6];
      const std::string T = t.name, ts = std::to_string(ti), id = std::to_string(cases.size());
      const std::string v = k == "auto" || k == "static" ? "v" : k == "global" ? "g" + ts : k == "member" ? "s" + ts + ".m"
                            : k == "vstruct" ? "vs" + ts + ".m" : "q" + ts + "->m";
      std::string e = o.text;
      replace_all(e, "V", v);
      std::string stmt = c.text;
      if (std::string(c.name) == "return") {
        std::string through = o.text;
        replace_all(through, "V", "(*p)");
        functions += T + " give_" + id + "(volatile " + T + " *p)\n{\n  return " + through + ";\n}\n";
        replace_all(stmt, "K", id);
        replace_all(stmt, "V", v);
      }
      replace_all(stmt, "E", e);
      replace_all(stmt, "pass_T", "pass_" + ts);
      std::int64_t after = 0, value = 0;
      outcome(t, o, &after, &value);
      std::int64_t result = value;
      switch (c.result) {
        case 'b': result = value != 0; break;
        case 'n': result = value == 0; break;
        case '?': result = value != 0 ? 11 : 22; break;
        case 'i': result = value != 0 ? 1 : 2; break;
        default: break;
      }
      std::string body;
      if (k == "auto") body += "  volatile " + T + " v;\n";
      if (k == "static") body += "  static volatile " + T + " v;\n";
      body += "  " + v + " = (" + T + ")" + hex(kInit & width_mask(t.bytes)) + ";\n  zv_where = (unsigned int)&" + v + ";\n";
      body += "  N = 99;\n  zv_mark = 1;\n  " + stmt + "\n  zv_mark = 0;\n";
      body += "  if (" + v + " == (" + T + ")" + hex(static_cast<std::uint32_t>(after) & width_mask(t.bytes)) +
              " && N == (long)" + hex(static_cast<std::uint32_t>(result)) + ") pass++; else { if (!fail) first_fail = " +
              id + "; fail++; }\n";
      functions += "void f" + id + "(void)\n{\n" + body + "}\n";
      // main calls a function per 32 cases: a function may make only so
      // many calls.
      if (cases.size() % 32 == 0) {
        if (!cases.empty()) functions += "void c" + std::to_string(cases.size() / 32 - 1) + "(void)\n{\n" + calls + "}\n";
        calls.clear();
      }
      calls += "  f" + id + "();\n";
      cases.push_back({std::string(c.name) + ", " + k + " " + T + ": " + stmt, t.bytes, std::string(o.op) == "="});
    }
  }
  const std::size_t groups = (cases.size() + 31) / 32;
  functions += "void c" + std::to_string(groups - 1) + "(void)\n{\n" + calls + "}\n";
  std::string main_calls;
  for (std::size_t g = 0; g < groups; ++g) main_calls += "  c" + std::to_string(g) + "();\n";
  return decls + functions + "void main(void)\n{\n" + main_calls + "}\n";
}

class VolatileUsedValueTest : public TempDirTest {};

TEST_F(VolatileUsedValueTest, TheValueIsHandedOnWithoutReadingTheObjectAgain) {
  std::vector<Case> cases;
  const std::string source = program_source(cases);
  std::vector<int> bytes;
  for (const Case& c : cases) bytes.push_back(c.bytes);
  ASSERT_NO_FATAL_FAILURE(for_each_build(dir(), source, VolatileBuilds(ZV_MATHLIB_LIB), [&](VolatileRun& run) {
    CProgram& prog = run.prog;
    expect_checks_pass(prog, cases.size(),
                       [&](unsigned first) { return first < cases.size() ? cases[first].what : std::to_string(first); });
    const auto found = accesses_by_case(run.log, prog.address("zv_mark"), prog.address("zv_where"), bytes);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      bool right = true;
      std::string shown;
      for (const std::string& b : found[i]) {
        right = right && b == (cases[i].plain ? "W" : "RW");
        shown += (b.empty() ? "-" : b) + " ";
      }
      EXPECT_TRUE(right) << run.build << ": " << cases[i].what << " -> " << shown;
    }
  }));
}

}  // namespace
}  // namespace zvtest::volatile_used_value_test
