// The reads and writes of volatile objects through the optimizer's passes:
// a bit test whose branch leads to one place either way, a read whose value
// only feeds a dead store, a volatile member of a structure that is not
// volatile as a whole (also nested, or in an element of an array) that copy
// propagation must neither copy nor take as a copy, a cast of such a member
// used as a statement. Each function's accesses are read from the listing
// (-s) of both compiler programs at four optimizer settings, following the
// calls and jumps into the procedures that procedural abstraction makes;
// and a structure laid over timer 0 on the simulator shows that a read
// stays a read of the moving counter.

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "c_program.h"
#include "testsupport.h"
#include "volatile_accesses.h"

namespace zvtest::volatile_access_test {
namespace {

constexpr const char* kPrograms[] = {"zorvan-extended", "zorvan-traditional"};
constexpr const char* kSettings[] = {"-O-", "", "-Oi+", "-Opa-"};

// The operands of a listing line's instruction, blanks removed, and its
// mnemonic in `op`.
std::vector<std::string> operands_of(const std::string& line, std::string& op) {
  std::istringstream in(line);
  in >> op;
  std::string rest;
  std::getline(in, rest);
  rest.erase(std::remove(rest.begin(), rest.end(), ' '), rest.end());
  std::vector<std::string> out;
  if (rest.empty()) return out;
  for (std::size_t at = 0; at <= rest.size();) {
    std::size_t comma = rest.find(',', at);
    if (comma == std::string::npos) comma = rest.size();
    out.push_back(rest.substr(at, comma - at));
    at = comma + 1;
  }
  return out;
}

// A byte of the stack frame as a slot "[k]": a literal offset of the
// extended program (an operand that is a number in access form), INDF2 and
// PLUSW2 (with the last MOVLW's value, kept in `literal`) of the
// non-extended one.
std::string as_slot(const std::string& op, const std::string& operand, bool access_form, const std::string& literal) {
  if (operand == "INDF2") return "[0]";
  if (operand == "PLUSW2") return "[" + literal + "]";
  if (access_form && !operand.empty() && std::all_of(operand.begin(), operand.end(), ::isdigit) && op != "movlw")
    return "[" + operand + "]";
  return operand;
}

// The reads (R) and writes (W) of the bytes named in `names` (a symbol, a
// slot "[k]") that `function` makes, in the order the device makes them,
// with the code of the procedures it calls or jumps to that procedural
// abstraction made. Slots are counted from the lowest one seen.
void collect_accesses(const std::string& listing, const std::string& function, const std::set<std::string>& names,
                      std::vector<std::string>& out, int depth = 0) {
  std::string literal = "0";
  for (const std::string& line : listing_function_code(listing, function)) {
    std::string op;
    std::vector<std::string> ops = operands_of(line, op);
    if (ops.empty()) continue;
    if ((op == "call" || op == "rcall" || op == "goto" || op == "bra") && ops[0].rfind("__pa_", 0) == 0 && depth < 8) {
      collect_accesses(listing, ops[0], names, out, depth + 1);
      continue;
    }
    if (op == "movlw") literal = ops[0];
    // An operand in access form (a last operand of 0) may be a frame slot.
    const bool access_form = ops.size() >= 2 && ops.back() == "0";
    std::string f = as_slot(op, ops[0], access_form, literal);
    auto named = [&](const std::string& o) { return names.count(o.substr(0, o.find('+'))) != 0; };
    auto add = [&](const char* kind, const std::string& o) {
      if (named(o)) out.push_back(std::string(kind) + " " + o);
    };
    if (op == "movff") {
      const std::size_t arrow = ops[0].find("->");
      add("R", as_slot(op, ops[0].substr(0, arrow), false, literal));
      if (arrow != std::string::npos) add("W", ops[0].substr(arrow + 2));
    } else if (op == "movsf") {
      const std::size_t arrow = ops[0].find("->");
      add("R", "[" + ops[0].substr(0, arrow) + "]");
      if (arrow != std::string::npos) add("W", ops[0].substr(arrow + 2));
    } else if (op == "movwf" || op == "clrf" || op == "setf") {
      add("W", f);
    } else if (op == "bsf" || op == "bcf" || op == "btg" || op == "negf") {
      add("R", f);
      add("W", f);
    } else if (op == "mulwf" || op == "cpfseq" || op == "cpfsgt" || op == "cpfslt" || op == "tstfsz" ||
               op == "btfsc" || op == "btfss") {
      add("R", f);
    } else if (ops.size() == 3) {  // f, d, a: d = 1 writes the result back
      add("R", f);
      if (ops[1] == "1") add("W", f);
    }
  }
}

std::vector<std::string> accesses_of(const std::string& listing, const std::string& function,
                                     const std::set<std::string>& names) {
  std::vector<std::string> seen;
  collect_accesses(listing, function, names, seen);
  int lowest = 1 << 20;
  for (const std::string& a : seen)
    if (a.find('[') != std::string::npos) lowest = std::min(lowest, std::stoi(a.substr(a.find('[') + 1)));
  for (std::string& a : seen)
    if (a.find('[') != std::string::npos)
      a = a.substr(0, a.find('[')) + "[" + std::to_string(std::stoi(a.substr(a.find('[') + 1)) - lowest) + "]";
  return seen;
}

class VolatileThroughOptimizerTest : public TempDirTest {};

// Every case is a function of its own; each begins and ends with a store of
// its own number, so that no two functions share a tail.
TEST_F(VolatileThroughOptimizerTest, EveryAccessStaysOnceInSourceOrder) {
  struct Case {
    const char* function;
    const char* locals;
    const char* body;
    std::vector<std::string> accesses;
  };
  const Case cases[] = {
      // A read that is only tested, whichever way the test goes.
      {"tested", "", "if (va & 4) ;", {"R va"}},
      {"tested_empty", "", "if (va & 4) { } else { }", {"R va"}},
      {"equal_ways", "", "if (va & 4) x = 1; else x = 1;", {"R va"}},
      {"equal_ways_gt", "", "if (va > 3) x = 1; else x = 1;", {"R va"}},
      {"equal_values", "", "x = va & 4 ? 2 : 2;", {"R va"}},
      {"dead_ways", "", "if (va) x = 3; else x = 4; x = 7;", {"R va"}},
      {"dead_ways_long", "", "if (va & 4) n1 = 1; else n1 = 2; n1 = 5;", {"R va"}},
      {"member_tested", "", "if (s.c & 4) ;", {"R s+1"}},
      {"member_equal_ways", "", "if (s.c & 4) x = 1; else x = 1;", {"R s+1"}},
      {"whole_tested", "", "if (vs.c & 4) ;", {"R vs+1"}},
      {"whole_equal_ways", "", "if (vs.c & 4) x = 1; else x = 1;", {"R vs+1"}},
      {"auto_tested", "volatile unsigned char a;", "if (a & 4) ;", {"R [0]"}},
      {"auto_equal_ways", "volatile unsigned char a;", "if (a & 4) x = 1; else x = 1;", {"R [0]"}},
      {"pointer_tested", "", "if (*vp & 4) ;", {"R INDF0"}},
      {"pointer_equal_ways", "", "if (*vp & 4) x = 1; else x = 1;", {"R INDF0"}},
      // A volatile member of a structure that is not volatile: no copy of
      // it is known, and a copy of its value is no second read.
      {"member_stored_read", "", "s.c = 1; n2 = s.c;", {"W s+1", "R s+1"}},
      {"member_copied", "", "n2 = s.c; w1 = (unsigned int)n2;", {"R s+1"}},
      {"member_read_twice", "", "n2 = s.c; n2 = s.c; x = n2;", {"R s+1", "R s+1"}},
      {"member_read_stored", "", "n2 = s.c; s.c = n2; x = n2;", {"R s+1", "W s+1"}},
      {"nested_member", "", "o.in.c = 1; n2 = o.in.c; w1 = n2;", {"W o+3", "R o+3"}},
      {"element_member", "", "arr[2].c = 1; n2 = arr[2].c; w1 = n2; n2 = arr[2].c;",
       {"W arr+5", "R arr+5", "R arr+5"}},
      {"member_cast_statement", "", "(void)s.c; (unsigned char)s.c;", {"R s+1", "R s+1"}},
      // Values read and dropped among plain ones, which make no code.
      {"bare_reads", "", "va; x; vl; n1; va; w1;", {"R va", "R vl", "R vl+1", "R vl+2", "R vl+3", "R va"}},
      {"auto_bare_reads", "volatile unsigned char a; unsigned int b;", "b; a; b; a;", {"R [0]", "R [0]"}},
      // A dead sum of two reads of a volatile structure's member.
      {"dead_sum", "", "n1 = (unsigned long)vs.r + vs.r;", {"R vs+2", "R vs+3", "R vs+2", "R vs+3"}},
      {"dead_sum_overwritten", "", "n1 = (unsigned long)vs.r + vs.r; n1 = 0;",
       {"R vs+2", "R vs+3", "R vs+2", "R vs+3"}},
      // The second operand is read through FSR0, which a later statement
      // sets anew: the reads through it are no dead code.
      {"dead_sum_through_fsr0", "", "n1 = vl + vl; n1 = 0; *cp = 1;",
       {"R vl", "R POSTINC0", "R vl+1", "R POSTINC0", "R vl+2", "R POSTINC0", "R vl+3", "R POSTINC0", "W INDF0"}},
  };
  std::string source =
      "volatile unsigned char va;\n"
      "struct S { unsigned char a; volatile unsigned char c; } s, arr[3];\n"
      "struct O { unsigned int z; struct S in; } o;\n"
      "volatile struct T { unsigned char a; unsigned char c; unsigned int r; } vs;\n"
      "volatile unsigned char *vp;\n"
      "volatile unsigned long vl;\n"
      "unsigned char *cp;\n"
      "unsigned char x, n2, mark;\n"
      "unsigned long n1;\n"
      "unsigned int w1;\n";
  int number = 0;
  for (const Case& c : cases) {
    ++number;
    source += std::string("void ") + c.function + "(void) { " + c.locals + " mark = " + std::to_string(number) +
              "; " + c.body + " mark = " + std::to_string(number) + "; }\n";
  }
  write_file(path("t.c"), source);
  const std::set<std::string> names = {"va", "vl", "s", "arr", "o", "vs", "INDF0", "POSTINC0", "POSTDEC0", "PREINC0",
                                       "PLUSW0", "[0]", "[1]", "[2]", "[3]", "[4]"};
  for (const char* program : kPrograms) {
    for (const char* setting : kSettings) {
      SCOPED_TRACE(std::string(program) + " " + setting);
      std::string listing;
      ASSERT_TRUE(compile_listing(dir(), program, setting, listing));
      for (const Case& c : cases)
        EXPECT_EQ(accesses_of(listing, c.function, names), c.accesses) << c.body << "\n" << listing;
    }
  }
}

// A structure that is not volatile, its volatile members laid over timer 0
// (T0CON, TMR0L), which counts every instruction: the value copied from a
// read of the counter equals that read, and two reads see it move. The
// structure takes the address of the register definitions' T0CON. The
// default setting is where copy propagation took the member for an
// ordinary byte; -Oi+ widens the copy.
TEST_F(VolatileThroughOptimizerTest, ACopyOfATimerReadIsThatRead) {
  const std::string source = R"(
extern near struct S { volatile unsigned char a; volatile unsigned char c; } T0CON;
#define s T0CON
unsigned char n2, first, second, same, moved;
unsigned int w1;
void main(void)
{
  s.a = 0xC8;  /* on, 8 bits, the instruction clock, no prescaler */
  n2 = s.c;
  w1 = (unsigned int)n2;
  same = w1 == n2;
  first = s.c;
  second = s.c;
  moved = first != second;
}
)";
  VolatileBuilds how;
  how.builds = in_both_programs({"", "-Oi+"});
  how.log = false;
  ASSERT_NO_FATAL_FAILURE(for_each_build(dir(), source, how, [&](VolatileRun& run) {
    CProgram& prog = run.prog;
    EXPECT_EQ(prog.value("moved", 1), 1u) << prog.listing();
    EXPECT_EQ(prog.value("same", 1), 1u) << "n2 " << prog.value("n2", 1) << " w1 " << prog.value("w1", 2) << "\n"
                                         << prog.listing();
  }));
}

// A branch to a second test of the same bit of timer 0's counter does not
// go on past it: the second test reads the counter anew. Between the two
// reads the counter moves by two (a test and a branch), which flips bit 1,
// so the jump of the first test (x stays 0) always meets a clear bit at the
// second (y = 1). The delay loop moves the reads along the count, so that
// both ways of the first test are taken. At the default setting, where
// the branches are joined.
TEST_F(VolatileThroughOptimizerTest, ABranchToATestOfTheSameBitReadsItAgain) {
  const std::string source = R"(
extern volatile near unsigned char T0CON, TMR0L;
unsigned char x, y, i, j, first_set, first_clear, bad;
void main(void)
{
  T0CON = 0xC8;  /* on, 8 bits, the instruction clock, no prescaler */
  for (i = 0; i < 16; i++) {
    for (j = i; j != 0; j--)
      ;
    x = 0;
    y = 0;
    if (TMR0L & 2) goto second;
    x = 1;
  second:
    if (TMR0L & 2) goto done;
    y = 1;
  done:
    if (x == 0) {
      first_set++;
      if (y == 0) bad++;
    } else {
      first_clear++;
    }
  }
}
)";
  VolatileBuilds how;
  how.builds = in_both_programs({""});
  how.log = false;
  ASSERT_NO_FATAL_FAILURE(for_each_build(dir(), source, how, [&](VolatileRun& run) {
    CProgram& prog = run.prog;
    EXPECT_GT(prog.value("first_set", 1), 0u);
    EXPECT_GT(prog.value("first_clear", 1), 0u);
    EXPECT_EQ(prog.value("bad", 1), 0u) << prog.listing();
  }));
}

}  // namespace
}  // namespace zvtest::volatile_access_test
