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
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "c_program.h"
#include "optimizer_settings.h"
#include "testsupport.h"

namespace zvtest {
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
// byte they make, as a pattern of R and W.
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
};

// The fields and the byte each lies in: one bit at bit 0, an unsigned
// field in the high bits, a signed one in the middle to the top.
struct FieldOf {
  const char* name;
  int byte;
};
const FieldOf kFields[] = {{"f1", 1}, {"f4", 1}, {"s5", 2}};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

struct Probe {
  int marker;
  std::string text;  // kind, statement
  int byte;
  std::string accesses;
};

class VolatileBitFieldTest : public TempDirTest {};

TEST_F(VolatileBitFieldTest, EachStatementReadsAndWritesTheFieldsByteAsCSays) {
  std::string source = kDeclarations;
  std::string calls;
  std::vector<Probe> probes;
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
            replaced(form.statement, "XF", std::string(kind.spelling) + field.name);
        source += "  mark = " + std::to_string(marker) + ";\n  " + statement + "\n";
        probes.push_back({marker, std::string(kind.name) + ": " + statement, field.byte, form.accesses});
      }
      source += "  mark = 255;\n}\n";
      calls += "  " + name + "();\n";
    }
  }
  source += "void main(void)\n{\n  gp = &target;\n" + calls + "}\n";

  for (CProgram::Target target : CProgram::kBothTargets) {
    for (const char* setting : zvtest::volatile_table_settings()) {
      SCOPED_TRACE(std::string(CProgram::name(target)) + " " + setting);
      CProgram prog(dir() + "/" + CProgram::name(target) + (*setting != '\0' ? setting : "-default"), target);
      if (target == CProgram::Target::Extended) prog.add_object(ZV_MATHLIB_LIB);
      std::vector<std::string> options;
      if (*setting != '\0') options.push_back(setting);
      ASSERT_TRUE(prog.build(source, options));
      const auto mark = static_cast<std::uint32_t>(prog.address("mark"));
      const auto where = static_cast<std::uint32_t>(prog.address("where"));
      std::vector<ZundaSim::Access> log;
      prog.sim().log_accesses(&log);
      ASSERT_TRUE(prog.run()) << prog.listing();
      prog.sim().log_accesses(nullptr);
      // Cut the log at the marker writes; the structure's four bytes from
      // the address `where` holds.
      std::size_t next = 0;
      std::uint32_t base = 0;
      std::map<int, std::string> seen;  // byte -> accesses
      bool open = false;
      auto close = [&]() {
        if (!open || next >= probes.size()) return;
        const Probe& probe = probes[next++];
        for (int byte = 0; byte < 4; ++byte) {
          const std::string got = seen[byte];
          const std::string want = byte == probe.byte ? probe.accesses : "";
          EXPECT_TRUE(std::regex_match(got, std::regex(want)))
              << probe.text << ": byte " << byte << " expected " << (want.empty() ? "-" : want) << " got "
              << (got.empty() ? "-" : got);
        }
        seen.clear();
        open = false;
      };
      for (const ZundaSim::Access& a : log) {
        if (a.address == where || a.address == where + 1) {
          if (a.write)
            base = a.address == where ? (base & 0xff00u) | a.value : (base & 0x00ffu) | (a.value << 8);
          continue;
        }
        if (a.address == mark) {
          if (a.write) {
            close();
            open = a.value != 0 && a.value != 255;  // the start-up clears it first
          }
          continue;
        }
        if (open && a.address >= base && a.address < base + 4)
          seen[static_cast<int>(a.address - base)] += a.write ? "W" : "R";
      }
      close();
      EXPECT_EQ(next, probes.size());
    }
  }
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
      std::string text = replaced(step, "X.", kind.spelling);
      if (text.find("check(K") != std::string::npos) text = replaced(text, "check(K", "check(" + std::to_string(++checks));
      source += "  " + text + "\n";
    }
    source += "}\n";
    calls += "  " + name + "();\n";
  }
  source += "void main(void)\n{\n  gp = &target;\n" + calls + "}\n";
  for (CProgram::Target target : CProgram::kBothTargets) {
    for (const char* setting : {"", "-Oi+"}) {
      SCOPED_TRACE(std::string(CProgram::name(target)) + " " + setting);
      CProgram prog(dir() + "/values-" + CProgram::name(target) + (*setting != '\0' ? setting : "-default"), target);
      if (target == CProgram::Target::Extended) prog.add_object(ZV_MATHLIB_LIB);
      std::vector<std::string> options;
      if (*setting != '\0') options.push_back(setting);
      ASSERT_TRUE(prog.build(source, options));
      ASSERT_TRUE(prog.run()) << prog.listing();
      EXPECT_EQ(prog.value("fail", 2), 0u) << "first failed check " << prog.value("first_fail", 2);
      EXPECT_EQ(prog.value("pass", 2), static_cast<std::uint32_t>(checks));
    }
  }
}

}  // namespace
}  // namespace zvtest
