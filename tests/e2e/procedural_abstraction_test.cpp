// Procedural abstraction on code that repeats itself at length: one
// statement many times in one function, one argument many times in one
// call, one product many times in one expression, two long functions that
// are the same, and two or three functions of one statement, of one
// statement or another in an irregular mix or in runs, or of a repeat of
// three statements, whose repeats the search meets across functions. The
// procedures made, in the order they are made, are those that comparing
// every pair of places made (when the first four sizes took it a minute or
// more, or more memory than the machine had); now they take about a second.

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport.h"

namespace zvtest {
namespace {

std::string repeated(int n, const std::string& text, const std::string& between = "") {
  std::string out;
  for (int k = 0; k < n; ++k) out += (k > 0 ? between : "") + text;
  return out;
}

std::string statements(int n) {
  return "int x;\nint i;\nvoid repeat(void)\n{\n" + repeated(n, "  x = x * i + i;\n") +
         "}\nvoid main(void) { repeat(); }\n";
}

std::string arguments(int n) {
  std::string params;
  for (int k = 0; k < n; ++k) params += (k > 0 ? ", int a" : "int a") + std::to_string(k);
  return "int x;\nint f(" + params + ");\nvoid main(void)\n{\n  x = f(" + repeated(n, "x", ", ") + ");\n}\n";
}

std::string products(int n) { return "float f;\nvoid main(void)\n{\n  f = f" + repeated(n, " + f*f") + ";\n}\n"; }

std::string twins(int n) {
  std::string out = "int x, y;\n";
  for (int f = 0; f < 2; ++f) {
    out += "void twin" + std::to_string(f) + "(void)\n{\n";
    for (int k = 0; k < n; ++k)
      out += "  x = y + " + std::to_string(k) + "; y = x ^ " + std::to_string(k * 7) + ";\n";
    out += "}\n";
  }
  return out + "void main(void) { twin0(); twin1(); }\n";
}

// Two functions of n statements each, `g3 = g0 + g1;` or (when mixing)
// `g3 = g0 - g1;` as a fixed pseudo-random sequence picks them.
std::string mixed(int n, bool mixing = true) {
  std::string out = "unsigned long g0 = 1, g1 = 2, g3;\n";
  uint32_t x = 1;
  for (int f = 0; f < 2; ++f) {
    out += "void f" + std::to_string(f) + "(void)\n{\n";
    for (int k = 0; k < n; ++k) {
      x = x * 1103515245U + 12345U;
      out += mixing && ((x >> 16) & 1U) != 0 ? "  g3 = g0 - g1;\n" : "  g3 = g0 + g1;\n";
    }
    out += "}\n";
  }
  return out + "void main(void) { f0(); f1(); }\n";
}

// Functions of the given statements, f0 .. fk, called in turn from main.
std::string functions(const std::vector<std::string>& bodies) {
  std::string out = "unsigned long g0 = 1, g1 = 2, g3;\n", calls;
  for (size_t f = 0; f < bodies.size(); ++f) {
    out += "void f" + std::to_string(f) + "(void)\n{\n" + bodies[f] + "}\n";
    calls += " f" + std::to_string(f) + "();";
  }
  return out + "void main(void) {" + calls + " }\n";
}

// Each "N Matching instructions (Blocks #a #a #b)" line of the dump, as
// "N:#ax2,#b": the length of the sequence and the blocks of its occurrences.
std::string abstractions(const std::string& dump) {
  std::istringstream in(dump);
  std::string line, summary;
  while (std::getline(in, line)) {
    const size_t at = line.find(" Matching instructions (Blocks");
    if (at == std::string::npos) continue;
    std::vector<std::string> order;
    std::map<std::string, int> count;
    std::istringstream blocks(line.substr(at + 30));
    for (std::string b; blocks >> b;) {
      if (!b.empty() && b.back() == ')') b.pop_back();
      if (count[b]++ == 0) order.push_back(b);
    }
    std::string item = line.substr(0, at) + ":";
    for (size_t k = 0; k < order.size(); ++k)
      item += (k > 0 ? "," : "") + order[k] + (count[order[k]] > 1 ? "x" + std::to_string(count[order[k]]) : "");
    summary += (summary.empty() ? "" : " ") + item;
  }
  return summary;
}

class ProceduralAbstraction : public TempDirTest {};

TEST_F(ProceduralAbstraction, RepeatedCodeGivesTheSameProceduresInLittleTime) {
  struct Case {
    const char* name;
    const char* program;
    std::string source;
    const char* expect;
  };
  const std::string add = "  g3 = g0 + g1;\n", sub = "  g3 = g0 - g1;\n";
  const Case cases[] = {
      {"statements", "zorvan-traditional", statements(1000),
       "171:#1x111 54:#1x4 19:#7x9 18:#10x3 16:#13,#1 6:#7x3 8:#16x2"},
      {"arguments", "zorvan-traditional", arguments(1000), "108:#1x37 20:#4x5 18:#1x4 4:#7x5,#4 6:#10x3"},
      // A long chain of library operations: past its first levels each
      // left operand waits in a temporary while the right one is pushed.
      {"products", "zorvan-extended", products(400),
       "148:#1x99 18:#1x4 48:#1x4 37:#4x4 12:#10x4 6:#13x2,#7x2,#1 8:#13,#7 6:#16,#1"},
      {"twins", "zorvan-traditional", twins(300),
       "5277:#4,#1 8:#2x254 4:#2x263 3:#2x299 8:#2x44 5:#2x37 5:#2x37 5:#2x37 5:#2x37 5:#2x36 5:#2x36 "
       "5:#2x36 4:#2x36 5:#2x7"},
      {"mixed", "zorvan-extended", mixed(80),
       "24:#4x45,#1x40 24:#4x35,#1x40 6:#4x9,#1x12 10:#4x3 10:#1x2 6:#1x2 4:#25,#22,#19x2,#4x7,#1x3 8:#4,#1x2 "
       "6:#4x2 4:#4x2,#1 4:#4x3,#1x4 4:#31,#1x3 4:#25,#4x2,#19"},
      // Most lengths are passed over here on a bound of the few places
      // their pairs must hold.
      {"spread", "zorvan-extended", mixed(150, false), "24:#4x150,#1x150 150:#4x2,#1x2 36:#13x4 12:#16x3"},
      // Lengths that a repeat fills are bounded here by one function's
      // windows, or by making the places whose match ends elsewhere for
      // trial: functions of unequal length, runs of two statements, and a
      // repeat of three statements.
      {"three", "zorvan-extended", functions({repeated(60, add), repeated(90, add), repeated(40, add)}),
       "24:#7x40,#4x90,#1x60 80:#4x2,#7,#1 38:#16x2,#1 18:#19x2,#4"},
      {"runs", "zorvan-traditional",
       functions({repeated(30, add) + repeated(30, sub) + repeated(30, add), repeated(90, add), repeated(45, sub)}),
       "24:#4x90,#1x60 24:#7x45,#1x30 58:#4x2,#1x2 44:#7x2,#1 28:#19x2,#4x2 14:#22x2,#1 14:#28,#22 14:#25x2"},
      {"period", "zorvan-extended", functions({repeated(40, add + add + sub), repeated(25, add + add + sub) + add}),
       "72:#4x25,#1x40 20:#4x2,#1x4 24:#10x2,#4 8:#13x2,#4"},
  };
  for (const Case& c : cases) {
    const std::string src = path(std::string(c.name) + ".c");
    write_file(src, c.source);
    const double before = children_cpu_seconds();
    const RunResult r = run_tool(c.program, {"-p", "ZNDQ07X", "-topa", src, "-fo=" + path("out.o")});
    const double seconds = children_cpu_seconds() - before;
    ASSERT_EQ(r.status, 0) << c.name << "\n" << r.err;
    EXPECT_EQ(abstractions(r.out), c.expect) << c.name;
    // A second or two of CPU here, under the sanitizers; minutes when every
    // pair of places was compared. A guard against hangs alone.
    EXPECT_LT(seconds, 60.0) << "CPU seconds, " << c.name;
  }
}

}  // namespace
}  // namespace zvtest
