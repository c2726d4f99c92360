// Compares of volatile operands: each byte of a volatile operand is read at
// most once in the code both compiler programs emit at the volatile tables' optimizer
// settings (counted in the -s listing over the whole function, so a read on
// either arm of a branch counts), and the compares still compute their
// values on the simulator.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "c_program.h"
#include "testsupport.h"
#include "volatile_accesses.h"

namespace zvtest::volatile_compare_test {
namespace {

struct Width {
  int bits;
  const char* signed_type;
  const char* unsigned_type;
};
const Width kWidths[] = {
    {8, "signed char", "unsigned char"},
    {16, "int", "unsigned int"},
    {24, "short long", "unsigned short long"},
    {32, "long", "unsigned long"},
};
const char* const kOperators[] = {"<", "<=", ">", ">=", "==", "!="};

// The other side of a compare: constants of both signs and of every byte
// pattern, a plain variable of the same type, and the volatile operand on
// the right.
const char* const kOtherSides[] = {"0", "-90", "9495", "985266303", "N", "K<V"};

// Reads of each byte of `object` per function of the listing:
// {"f3": {"v+1": 2, ...}}.
std::map<std::string, std::map<std::string, int>> reads_by_function(const std::string& listing,
                                                                     const std::string& object) {
  std::map<std::string, std::map<std::string, int>> reads;
  std::map<std::string, std::vector<std::string>> shared;  // the shared procedures each function reaches
  std::istringstream lines(listing);
  std::string function;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t colon = line.find("): ");
    if (colon == std::string::npos) continue;
    std::string text = line.substr(colon + 3);
    if (text.rfind("OC_BFUNCT: ", 0) == 0) {
      function = text.substr(11);
      while (!function.empty() && function.back() == ' ') function.pop_back();
      continue;
    }
    if (text.rfind("OC_", 0) == 0 || text.rfind("word2 ", 0) == 0) continue;
    std::istringstream in(text);
    std::string op, rest;
    in >> op;
    std::getline(in, rest);
    std::string operand = rest.substr(0, rest.find(','));
    operand.erase(std::remove(operand.begin(), operand.end(), ' '), operand.end());
    if (op == "movwf" || op == "clrf" || op == "setf") continue;
    // A procedure that procedural abstraction shared: its reads count in
    // each place that calls it or jumps to it.
    if ((op == "call" || op == "rcall" || op == "goto" || op == "bra") && operand.rfind("__pa_", 0) == 0) {
      shared[function].push_back(operand);
      continue;
    }
    const std::size_t plus = operand.find('+');
    if (operand.substr(0, plus) != object) continue;
    ++reads[function][object + "+" + (plus == std::string::npos ? "0" : operand.substr(plus + 1))];
  }
  std::function<void(std::map<std::string, int>&, const std::string&, int)> add_shared =
      [&](std::map<std::string, int>& into, const std::string& function, int depth) {
        if (depth > 8) return;
        for (const std::string& procedure : shared[function]) {
          for (const auto& [byte, count] : reads[procedure]) into[byte] += count;
          add_shared(into, procedure, depth + 1);
        }
      };
  std::map<std::string, std::map<std::string, int>> total;
  for (const auto& [function, calls] : shared) {
    if (function.rfind("__pa_", 0) == 0) continue;
    total[function] = reads[function];
    add_shared(total[function], function, 0);
  }
  for (const auto& [function, counts] : reads)
    if (function.rfind("__pa_", 0) != 0 && total.count(function) == 0) total[function] = counts;
  return total;
}

class VolatileCompareTest : public TempDirTest {};

TEST_F(VolatileCompareTest, EachByteOfAVolatileOperandIsReadOnce) {
  int compared = 0;
  for (const Width& w : kWidths) {
    for (int is_signed = 0; is_signed < 2; ++is_signed) {
      const std::string type = is_signed ? w.signed_type : w.unsigned_type;
      std::string source = "volatile " + type + " v;\n" + type + " N;\nunsigned char r;\n";
      std::vector<std::string> functions;
      for (const char* other : kOtherSides) {
        for (const char* op : kOperators) {
          std::string cond = std::string(other) == "K<V" ? std::string("N ") + op + " v"
                                                         : std::string("v ") + op + " " + other;
          const std::string name = "f" + std::to_string(functions.size());
          functions.push_back(name + "|" + cond);
          source += "void " + name + "(void) { if (" + cond + ") r = 1; }\n";
          const std::string value_name = "g" + std::to_string(functions.size());
          functions.push_back(value_name + "|r = (" + cond + ")");
          source += "void " + value_name + "(void) { r = (" + cond + "); }\n";
        }
      }
      write_file(path("t.c"), source);
      for (const char* program : {"zorvan-extended", "zorvan-traditional"}) {
        for (const char* setting : zvtest::volatile_table_settings()) {
          std::string listing;
          ASSERT_TRUE(compile_listing(dir(), program, setting, listing));
          const auto reads = reads_by_function(listing, "v");
          for (const std::string& f : functions) {
            const std::string name = f.substr(0, f.find('|'));
            auto it = reads.find(name);
            if (it == reads.end()) continue;  // folded away: nothing read twice
            for (const auto& [byte, count] : it->second)
              EXPECT_LE(count, 1) << program << " " << setting << " " << type << ": " << f.substr(f.find('|') + 1)
                                  << " reads " << byte << " " << count << " times";
            ++compared;
          }
        }
      }
    }
  }
  EXPECT_GT(compared, 350 * static_cast<int>(zvtest::volatile_table_settings().size()));
}

// The values of volatile compares at the edges of every width, with the
// operand on either side, as conditions and as values.
TEST_F(VolatileCompareTest, VolatileComparesComputeTheirValues) {
  struct Case {
    const char* type;
    int64_t value;
    int64_t constant;
  };
  const Case cases[] = {
      {"signed char", -128, -90}, {"signed char", 24, 24},        {"signed char", 127, -1},
      {"unsigned char", 200, 24}, {"unsigned char", 0, 1},        {"int", 9495, 9495},
      {"int", -300, 9495},        {"int", 9494, -300},            {"unsigned int", 40000, 9495},
      {"short long", -70000, -1}, {"short long", 0x12345, 0x12346}, {"unsigned short long", 0xFFFFFF, 0x12345},
      {"long", 985266303, 985266304}, {"long", -985266303, 1},    {"unsigned long", 0x80000000, 985266303},
  };
  std::string source = std::string(kSelfCheckPreamble);
  std::string body;
  int n = 0;
  int expected = 0;
  for (const Case& c : cases) {
    const std::string v = "v" + std::to_string(n);
    source += "volatile " + std::string(c.type) + " " + v + ";\n";
    body += "  " + v + " = " + std::to_string(c.value) + (c.value < 0 ? "" : "L") + ";\n";
    const bool is_unsigned = std::string(c.type).rfind("unsigned", 0) == 0;
    const std::string k = std::to_string(c.constant) + "L";
    const bool lt = c.value < c.constant, eq = c.value == c.constant;
    const std::pair<const char*, bool> ops[] = {{"<", lt},       {"<=", lt || eq}, {">", !lt && !eq},
                                                {">=", !lt},     {"==", eq},       {"!=", !eq}};
    (void)is_unsigned;
    for (const auto& [op, truth] : ops) {
      body += "  r = 0; if (" + v + " " + op + " (" + c.type + ")" + k + ") r = 1; check(" + std::to_string(++expected) +
              ", r == " + (truth ? "1" : "0") + ");\n";
      body += "  r = ((" + std::string(c.type) + ")" + k + " " + op + " " + v + "); check(" +
              std::to_string(++expected) + ", r == " +
              ((std::string(op) == "<"    ? (!lt && !eq)
                : std::string(op) == "<=" ? !lt
                : std::string(op) == ">"  ? lt
                : std::string(op) == ">=" ? (lt || eq)
                                          : truth)
                   ? "1"
                   : "0") +
              ");\n";
    }
    ++n;
  }
  source += "unsigned char r;\nvoid main(void)\n{\n" + body + "}\n";
  VolatileBuilds how(ZV_MATHLIB_LIB);
  how.builds = in_both_programs({"", "-Oi+"});
  how.log = false;
  ASSERT_NO_FATAL_FAILURE(for_each_build(dir(), source, how, [&](VolatileRun& run) {
    expect_checks_pass(run.prog, static_cast<std::size_t>(expected));
  }));
}

}  // namespace
}  // namespace zvtest::volatile_compare_test
