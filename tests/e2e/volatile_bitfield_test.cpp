// Bit-fields of volatile objects: every kind of statement on a field of a
// wholly volatile structure, of a structure reached through a pointer to
// volatile, of volatile members of a structure that is not volatile, of a
// volatile auto and of a volatile static local. On the simulator, each
// statement's reads and writes of the structure's bytes are those C makes:
// a read of the field reads its byte once; a store reads the byte at most
// once and writes it once, with the final value (never bit by bit); a
// compound assignment or a step reads the value once and writes once (the
// store may read its byte again to keep the other fields); no other byte of
// the structure is read or written, not even by the stepping of FSR0 to the
// field. Both compiler programs at the optimizer settings of the volatile tables; and the values
// these statements compute, for a sample.

#include <cstdint>
#include <string>
#include <vector>

#include "c_program.h"
#include "testsupport.h"
#include "volatile_accesses.h"

namespace zvtest::volatile_bitfield_test {
namespace {

// The structure: byte 0 a plain member, byte 1 three unsigned fields,
// byte 2 two signed fields, byte 3 a plain member. The non-volatile
// structure's fields are volatile one by one.
constexpr const char* kDeclarations = R"(
struct VS { unsigned char a; unsigned char f1 : 1; unsigned char f3 : 3; unsigned char f4 : 4;
            signed char s3 : 3; signed char s5 : 5; unsigned char z; };
struct NB { unsigned char a; volatile unsigned char f1 : 1; volatile unsigned char f3 : 3;
            volatile unsigned char f4 : 4; volatile signed char s3 : 3; volatile signed char s5 : 5;
            unsigned char z; };
volatile struct VS vs, target;
volatile struct VS *gp;
struct NB nb;
volatile unsigned char mark;
volatile unsigned int where;
unsigned char n = 5;
signed char sn;
)";

// The kinds of object: how a statement names it (X stands for it), what
// the function declares, and how `where` gets its address.
struct Kind {
  const char* name;
  const char* spelling;
  const char* declaration;
  const char* address;
};
const Kind kKinds[] = {
    {"volatile structure", "vs.", "", "&vs"},
    {"through a pointer", "gp->", "", "gp"},
    {"volatile members", "nb.", "", "&nb"},
    {"volatile auto", "la.", "volatile struct VS la;", "&la"},
    {"volatile static local", "ls.", "static volatile struct VS ls;", "&ls"},
};

// The statements (F stands for the field) and the accesses of the field's
// byte they make, as a pattern of R and W (one followed by `?` may be left
// out).
struct Form {
  const char* statement;
  const char* accesses;
};
const Form kForms[] = {
    {"XF = 5;", "R?W"},       {"XF = 0;", "R?W"},       {"XF = n;", "R?W"},     {"XF = -1;", "R?W"},
    {"n = XF;", "R"},         {"sn = XF;", "R"},        {"if (XF) n = 1;", "R"}, {"if (XF > 1) n = 2;", "R"},
    {"XF;", "R"},             {"(void)XF;", "R"},       {"XF += n;", "RR?W"},   {"XF -= 3;", "RR?W"},
    {"XF *= n;", "RR?W"},     {"XF /= 3;", "RR?W"},     {"XF %= 3;", "RR?W"},   {"XF &= 5;", "RR?W"},
    {"XF |= 2;", "RR?W"},     {"XF ^= n;", "RR?W"},     {"XF <<= 1;", "RR?W"},  {"XF >>= 1;", "RR?W"},
    {"XF++;", "RR?W"},        {"XF--;", "RR?W"},        {"++XF;", "RR?W"},      {"--XF;", "RR?W"},
    {"n = XF++;", "RR?W"},    {"n = XF--;", "RR?W"},    {"n = ++XF;", "RR?W"},  {"n = --XF;", "RR?W"},
    {"XF -= 2;", "RR?W"},     {"XF ^= 2;", "RR?W"},     {"XF = XF + 1;", "RR?W"}, {"n = (XF = 3);", "R?W"},
    // Assigned to itself: still read and written.
    {"XF = XF;", "RR?W"},     {"XF = XF + 0;", "RR?W"},
};

// The fields and the byte each lies in: one bit at bit 0, an unsigned
// field in the high bits, a signed one in the middle to the top.
struct FieldOf {
  const char* name;
  int byte;
};
const FieldOf kFields[] = {{"f1", 1}, {"f4", 1}, {"s5", 2}};

class VolatileBitFieldTest : public TempDirTest {};

TEST_F(VolatileBitFieldTest, EachStatementReadsAndWritesTheFieldsByteAsCSays) {
  std::string source = kDeclarations;
  std::string calls;
  // Each statement's accesses of the structure's four bytes: its pattern
  // on the field's byte, none on the others.
  std::vector<MarkedStatement> probes;
  int function = 0;
  for (const Kind& kind : kKinds) {
    for (const FieldOf& field : kFields) {
      // One function per kind and field, a marker before each statement.
      const std::string name = "t" + std::to_string(++function);
      source += "void " + name + "(void)\n{\n  " + kind.declaration + "\n  where = (unsigned int)" + kind.address +
                ";\n";
      for (const Form& form : kForms) {
        const int marker = static_cast<int>(probes.size()) % 250 + 1;
        const std::string statement =
            replace_all(form.statement, "XF", std::string(kind.spelling) + field.name);
        source += "  mark = " + std::to_string(marker) + ";\n  " + statement + "\n";
        probes.push_back({std::string(kind.name) + ": " + statement, std::vector<std::string>(4), false});
        probes.back().patterns[static_cast<std::size_t>(field.byte)] = form.accesses;
      }
      source += "  mark = 255;\n}\n";
      calls += "  " + name + "();\n";
    }
  }
  source += "void main(void)\n{\n  gp = &target;\n" + calls + "}\n";

  VolatileBuilds how(ZV_MATHLIB_LIB);
  // The statements run between the marker writes; the start-up clears the
  // marker first, and 255 ends each function's run of statements. The
  // structure lies at the address `where` holds.
  StatementMarks marks;
  marks.mark = "mark";
  marks.where = "where";
  marks.opener = [](unsigned value, int opened) { return value != 0 && value != 255 ? opened : -1; };
  ASSERT_NO_FATAL_FAILURE(
      for_each_build(dir(), source, how, [&](VolatileRun& run) { expect_statements(run, probes, marks); }));
}

// The values: a run of stores, compound assignments and steps on the
// fields of each kind of object, each result checked, and the other
// members and fields of the byte left as they were.
TEST_F(VolatileBitFieldTest, StatementsComputeTheirValues) {
  const char* const steps[] = {
      "X.a = 0x5A; X.z = 0xA5; X.f1 = 1; X.f3 = 6; X.f4 = 9; X.s3 = -2; X.s5 = -11;",
      "check(K, X.f1 == 1 && X.f3 == 6 && X.f4 == 9 && X.s3 == -2 && X.s5 == -11);",
      "X.f4 += n; check(K, X.f4 == 14);",
      "X.f4 *= 3; check(K, X.f4 == 10);",
      "X.f4 /= 3; check(K, X.f4 == 3);",
      "X.f4 %= 2; check(K, X.f4 == 1);",
      "m = X.f4++; check(K, m == 1 && X.f4 == 2);",
      "m = --X.f4; check(K, m == 1 && X.f4 == 1);",
      "X.s5 -= 7; check(K, X.s5 == 14);",
      "X.s5 = -16; sm = X.s5--; check(K, sm == -16 && X.s5 == 15);",
      "X.f1 = 0; m = ++X.f1; check(K, m == 1 && X.f1 == 1);",
      "m = X.f1++; check(K, m == 1 && X.f1 == 0);",
      "X.f1 = 1; X.f1 &= 5; X.f1 |= 2; X.f1 -= 2; X.f1 ^= 2; check(K, X.f1 == 1);",
      "X.s5 = 5; X.s5 <<= 2; check(K, X.s5 == -12);",
      "X.f4 = 12; X.f4 >>= 2; check(K, X.f4 == 3);",
      "m = (X.f4 = 7); check(K, m == 7 && X.f4 == 7);",
      "X.f1; (void)X.f4; check(K, X.a == 0x5A && X.z == 0xA5 && X.f1 == 1 && X.f3 == 6 && X.s3 == -2);",
  };
  std::string source = std::string(kSelfCheckPreamble) + kDeclarations + "unsigned char m;\nsigned char sm;\n";
  std::string calls;
  int checks = 0;
  for (const Kind& kind : kKinds) {
    const std::string name = "v" + std::to_string(calls.size());
    source += "void " + name + "(void)\n{\n  " + kind.declaration + "\n";
    for (const char* step : steps) {
      std::string text = replace_all(step, "X.", kind.spelling);
      if (text.find("check(K") != std::string::npos) text = replace_all(text, "check(K", "check(" + std::to_string(++checks));
      source += "  " + text + "\n";
    }
    source += "}\n";
    calls += "  " + name + "();\n";
  }
  source += "void main(void)\n{\n  gp = &target;\n" + calls + "}\n";
  VolatileBuilds how(ZV_MATHLIB_LIB);
  how.builds = in_both_programs({"", "-Oi+"});
  how.prefix = "values-";
  how.log = false;
  ASSERT_NO_FATAL_FAILURE(for_each_build(dir(), source, how, [&](VolatileRun& run) {
    expect_checks_pass(run.prog, static_cast<std::size_t>(checks));
  }));
}

}  // namespace
}  // namespace zvtest::volatile_bitfield_test
