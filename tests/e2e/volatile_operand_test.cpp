// Volatile objects read as operands: compares (every operator, width and
// signedness, against small and large constants and plain variables, as
// conditions, values, operands of `&&`/`||`, loop tests and terms of an
// arithmetic) and shifts and conversions of them taken as operands, for
// every kind of object (a global, a volatile member of a plain structure
// reached by `s.` and through a pointer to the structure, a member of a
// volatile structure, an object through a pointer to volatile, an auto and
// a static local). Both compiler programs build the table at the volatile
// tables' settings and run it on the simulator with every data access
// logged: each byte of the object is read at most once per case, one at
// least, and none is written; the program checks the values itself.
//
// The short table rotates the other side and the context over the forms;
// ZV_VOLATILE_TABLE=full takes every combination.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "c_program.h"
#include "optimizer_settings.h"
#include "testsupport.h"
#include "volatile_accesses.h"

namespace zvtest::volatile_operand_test {
namespace {

struct Type {
  const char* name;
  int bytes;
  bool is_signed;
};
const Type kTypes[] = {
    {"signed char", 1, true}, {"unsigned char", 1, false},       {"int", 2, true},  {"unsigned int", 2, false},
    {"short long", 3, true},  {"unsigned short long", 3, false}, {"long", 4, true}, {"unsigned long", 4, false},
};
constexpr int kTypeCount = 8;

enum Kind { GLOBAL, MEMBER, POINTED_MEMBER, VOLATILE_STRUCT, POINTER, AUTO, STATIC_LOCAL };
const char* const kKindNames[] = {"global", "member", "member through a pointer", "volatile structure",
                                  "pointer to volatile", "auto", "static local"};
constexpr int kKindCount = 7;

std::string spelling(Kind k, int t) {
  const std::string n = std::to_string(t);
  switch (k) {
    case GLOBAL: return "g" + n;
    case MEMBER: return "s" + n + ".m";
    case POINTED_MEMBER: return "ps" + n + "->m";
    case VOLATILE_STRUCT: return "v" + n + ".m";
    case POINTER: return "*p" + n;
    case AUTO: return "a" + n;
    case STATIC_LOCAL: return "st" + n;
  }
  return "";
}

std::string address_of(Kind k, int t) {
  const std::string n = std::to_string(t);
  return k == POINTER ? "(unsigned int)p" + n : "(unsigned int)&" + spelling(k, t);
}

int64_t convert(int64_t v, const Type& t) {
  const int bits = 8 * t.bytes;
  const uint64_t u = static_cast<uint64_t>(v) & ((uint64_t{1} << bits) - 1);
  if (t.is_signed && (u >> (bits - 1)) != 0) return static_cast<int64_t>(u) - (int64_t{1} << bits);
  return static_cast<int64_t>(u);
}

std::string literal(int64_t v) { return std::to_string(v) + (v < 0 ? "L" : "UL"); }

// A constant as a program writes it: an int where it fits, else a long,
// else an unsigned long (C converts the object to the constant's type
// only where that keeps its value, for the values below).
std::string constant(int64_t v) {
  if (v >= -32768 && v <= 32767) return std::to_string(v);
  return std::to_string(v) + (v <= 0x7FFFFFFF ? "L" : "UL");
}

// Values of each type: the object's (either side of the constants), a
// small constant whose high bytes are zero, a large one, a plain variable's.
int64_t object_value(const Type& t, int i) {
  static const int64_t k8[] = {100, -90, 127, 99}, ku8[] = {100, 200, 0, 255};
  static const int64_t k16[] = {100, -300, 9494, 754}, ku16[] = {100, 40000, 99, 255};
  static const int64_t k24[] = {100, -70000, 0x12346, -1}, ku24[] = {100, 0xFFFFFF, 0x100, 99};
  static const int64_t k32[] = {754712916, -985266303, 100, -1}, ku32[] = {754712916, 0x80000000, 99, 0};
  const int64_t* row = t.bytes == 1   ? (t.is_signed ? k8 : ku8)
                       : t.bytes == 2 ? (t.is_signed ? k16 : ku16)
                       : t.bytes == 3 ? (t.is_signed ? k24 : ku24)
                                      : (t.is_signed ? k32 : ku32);
  return row[i & 3];
}
int64_t large_constant(const Type& t) {
  switch (t.bytes) {
    case 1: return t.is_signed ? -22 : 150;
    case 2: return t.is_signed ? -300 : 9495;
    case 3: return t.is_signed ? 0x12345 : 0xFFFF00;
    default: return t.is_signed ? 754712916 : 0x80000001;
  }
}

struct Case {
  std::string setup;  // before the mark
  std::string text;   // the statement counted
  std::string check;  // the value test, after the mark is cleared
  Kind kind;
  int type;
};

const char* const kOperators[] = {"<", "<=", ">", ">=", "==", "!="};
constexpr int kContexts = 8;
constexpr int kOthers = 8;

// The compares of object `v` (kind k, type t): other side o (0 the small
// constant, 1 the large one, 2 a plain global on the right, 3 on the left,
// 4 a plain auto on the right, 5 on the left, 6 and 7 the constants on the
// left) in context c.
Case compare_case(Kind k, int t, const char* op, int other, int context, int value_index) {
  const Type& ty = kTypes[t];
  const std::string v = spelling(k, t), n = "n" + std::to_string(t);
  const int64_t value = object_value(ty, value_index);
  std::string setup = "  " + v + " = " + literal(value) + ";\n  r = 0;\n  w = 10;\n";
  std::string x;
  bool truth;
  if (other <= 1 || other >= 6) {
    const int64_t kv = other % 2 == 0 ? 100 : large_constant(ty);
    if (other <= 1) {
      x = v + " " + op + " " + constant(kv);
      truth = compare_values(value, op, kv);
    } else {
      x = constant(kv) + " " + op + " " + v;
      truth = compare_values(kv, op, value);
    }
  } else {
    // A plain global, or a plain auto of the function (4, 5).
    const std::string o = other <= 3 ? n : "x" + std::to_string(t);
    const int64_t nv = object_value(ty, 3);
    setup += "  " + o + " = " + literal(nv) + ";\n";
    const bool right = other == 2 || other == 4;
    x = right ? v + " " + op + " " + o : o + " " + op + " " + v;
    truth = right ? compare_values(value, op, nv) : compare_values(nv, op, value);
  }
  std::string text, check = std::string("r == ") + (truth ? "1" : "0");
  switch (context) {
    case 0: text = "  if (" + x + ") r = 1;\n"; break;
    case 1: text = "  r = (" + x + ");\n"; break;
    case 2: text = "  if (one && (" + x + ")) r = 1;\n"; break;
    case 3: text = "  r = ((" + x + ") || zero);\n"; break;
    case 4: text = "  r = (zero || (" + x + "));\n"; break;
    case 5: text = "  for (i = 0; i < 1 && (" + x + "); i++) r = 1;\n"; break;
    case 6:
      text = "  w -= (" + x + ");\n";
      check = std::string("w == ") + (truth ? "9" : "10");
      break;
    case 7: text = "  r = !(" + x + ") + 1;\n"; check = std::string("r == ") + (truth ? "1" : "2"); break;
  }
  return {setup, text, check, k, t};
}

// Shifts and conversions of object `v` as operands, form f.
constexpr int kShiftForms = 6;
Case shift_case(Kind k, int t, int form) {
  const Type& ty = kTypes[t];
  const std::string v = spelling(k, t), n = "n" + std::to_string(t);
  const int64_t value = object_value(ty, 1);
  const Type u16 = kTypes[3], s32 = kTypes[6], u32 = kTypes[7];
  // Promotion may widen an operand narrower than int (not with -Oi+): the
  // low bytes of a shift left, a product or a sum are the same either way.
  std::string text, check;
  std::string setup = "  " + v + " = " + literal(value) + ";\n  uw = 3;\n  lw = 5;\n";
  switch (form) {
    case 0:
      text = "  uw *= ((unsigned int)" + v + " << 4);\n";
      check = "uw == " + literal(convert(3 * (convert(value, u16) << 4), u16));
      break;
    case 1:
      text = "  " + n + " = " + v + " << 3;\n";
      check = n + " == " + literal(convert(static_cast<int64_t>(static_cast<uint64_t>(value) << 3), ty));
      break;
    case 2:
      // A right shift fills with zeros: the object holds a positive value.
      setup = "  " + v + " = " + literal(object_value(ty, 0)) + ";\n";
      text = "  " + n + " = " + v + " >> 2;\n";
      check = n + " == " + literal(convert(object_value(ty, 0) >> 2, ty));
      break;
    case 3:
      text = "  lw += (long)" + v + ";\n";
      check = "lw == " + literal(convert(5 + value, s32));
      break;
    case 4:
      text = "  lw = (unsigned long)" + v + " >> 1;\n";
      check = "lw == " + literal(convert(static_cast<int64_t>(static_cast<uint64_t>(convert(value, u32)) >> 1), s32));
      break;
    case 5:
      text = "  uw = (unsigned int)((unsigned int)" + v + " << 4) + uw;\n";
      check = "uw == " + literal(convert((convert(value, u16) << 4) + 3, u16));
      break;
  }
  return {setup, text, check, k, t};
}

std::string program(const std::vector<Case>& cases) {
  std::string s =
      "volatile unsigned char mark;\nvolatile unsigned int where;\nunsigned int fails, first_fail;\n"
      "unsigned char r, i, one = 1, zero;\nint w;\nunsigned int uw;\nlong lw;\n";
  for (int t = 0; t < kTypeCount; ++t) {
    const std::string n = std::to_string(t), ty = kTypes[t].name;
    s += "volatile " + ty + " g" + n + ";\n" + ty + " n" + n + ";\n";
    s += "struct S" + n + " { unsigned char pad; volatile " + ty + " m; } s" + n + ", *ps" + n + ";\n";
    s += "volatile struct V" + n + " { unsigned char pad; " + ty + " m; } v" + n + ";\n";
    s += "volatile " + ty + " t" + n + ";\nvolatile " + ty + " *p" + n + ";\n";
  }
  std::string locals, globals;
  int k = 0;
  for (const Case& c : cases) {
    ++k;
    std::string text = "  mark = 0;\n" + c.setup + "  where = " + address_of(c.kind, c.type) + ";\n  mark = " +
                       std::to_string(k) + ";\n" + c.text + "  mark = 0;\n  if (!(" + c.check +
                       ")) { fails++; if (!first_fail) first_fail = " + std::to_string(k) + "; }\n";
    (c.kind == AUTO || c.kind == STATIC_LOCAL ? locals : globals) += text;
  }
  std::string plain_autos;
  for (int t = 0; t < kTypeCount; ++t) plain_autos += "  " + std::string(kTypes[t].name) + " x" + std::to_string(t) + ";\n";
  s += "void in_locals(void)\n{\n" + plain_autos;
  for (int t = 0; t < kTypeCount; ++t) {
    const std::string n = std::to_string(t), ty = kTypes[t].name;
    s += "  volatile " + ty + " a" + n + ";\n  static volatile " + ty + " st" + n + ";\n";
  }
  s += locals + "}\n";
  s += "void in_globals(void)\n{\n" + plain_autos + globals + "}\n";
  s += "void main(void)\n{\n";
  for (int t = 0; t < kTypeCount; ++t) {
    const std::string n = std::to_string(t);
    s += "  p" + n + " = &t" + n + ";\n  ps" + n + " = &s" + n + ";\n";
  }
  s += "  in_globals();\n  in_locals();\n  mark = 0;\n}\n";
  return s;
}

class VolatileOperandTest : public TempDirTest {};

TEST_F(VolatileOperandTest, ComparesAndShiftsOfVolatileOperandsReadEachByteOnce) {
  const char* env = std::getenv("ZV_VOLATILE_TABLE");
  const bool full = env != nullptr && std::string(env) == "full";
  // Parts that fit the device's program memory and the byte marker.
  std::vector<std::vector<Case>> parts(1);
  auto add = [&](const Case& c) {
    if (parts.back().size() == 200) parts.emplace_back();
    parts.back().push_back(c);
  };
  // The forms a checker found reading a byte twice, in every table.
  add(compare_case(AUTO, 4, ">=", 0, 3, 0));            // r = ((a4 >= 100) || zero);
  add(compare_case(AUTO, 6, "<", 1, 2, 0));             // if (one && (a6 < 754712916L)) ...
  add(compare_case(POINTED_MEMBER, 6, ">", 0, 5, 0));   // a loop on ps6->m > 100
  add(compare_case(POINTED_MEMBER, 6, ">", 6, 6, 1));   // w -= (100 > ps6->m);
  add(compare_case(POINTER, 2, "<", 5, 0, 1));          // if (x2 < *p2) ...
  add(shift_case(AUTO, 2, 0));                          // uw *= ((unsigned int)a2 << 4);
  int rotation = 0;
  for (int k = 0; k < kKindCount; ++k) {
    for (int t = 0; t < kTypeCount; ++t) {
      for (int o = 0; o < 6; ++o) {
        for (int other = 0; other < kOthers; ++other)
          for (int c = 0; c < kContexts; ++c) {
            const int pick = rotation++;
            if (!full && pick % 110 != 0) continue;
            add(compare_case(static_cast<Kind>(k), t, kOperators[o], other, c, pick / 5));
          }
      }
      for (int f = 0; f < kShiftForms; ++f)
        if (full || (rotation++ % 8) == 0) add(shift_case(static_cast<Kind>(k), t, f));
    }
  }
  int counted = 0;
  for (std::size_t part = 0; part < parts.size(); ++part) {
    // The program runs the cases of the globals' function first.
    std::vector<Case>& cases = parts[part];
    std::stable_partition(cases.begin(), cases.end(),
                          [](const Case& c) { return c.kind != AUTO && c.kind != STATIC_LOCAL; });
    const std::string source = program(cases);
    VolatileBuilds how(ZV_MATHLIB_LIB);
    how.non_extended_options = {"-sca"};
    how.prefix = "p" + std::to_string(part) + "-";
    how.budget = 40'000'000;
    ASSERT_NO_FATAL_FAILURE(for_each_build(dir(), source, how, [&](VolatileRun& run) {
      CProgram& c = run.prog;
      const std::vector<ZundaSim::Access>& log = run.log;
      const uint32_t first = c.value("first_fail", 2);
      EXPECT_EQ(c.value("fails", 2), 0u) << "first wrong value in case " << first << ": "
                                         << (first > 0 ? cases[first - 1].text : std::string());
      std::vector<int> bytes;
      for (const Case& cs : cases) bytes.push_back(kTypes[cs.type].bytes);
      const auto got = accesses_by_case(log, c.address("mark"), c.address("where"), bytes);
      for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string wrong;
        bool any = false;
        for (std::size_t b = 0; b < got[i].size(); ++b) {
          const std::string& a = got[i][b];
          any = any || a.find('R') != std::string::npos;
          if (a != "" && a != "R") wrong += " byte " + std::to_string(b) + ": " + a + ";";
        }
        if (!any) wrong += " not read;";
        EXPECT_TRUE(wrong.empty()) << "case " << i + 1 << ", " << kKindNames[cases[i].kind] << " "
                                   << kTypes[cases[i].type].name << ":\n"
                                   << cases[i].text << wrong;
        ++counted;
      }
    }));
  }
  EXPECT_GT(counted, 0);
}

}  // namespace
}  // namespace zvtest::volatile_operand_test
