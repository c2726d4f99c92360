// Three families of statements on volatile objects of every width and
// kind (a global, a volatile member of a plain structure, a member of a
// volatile structure, a static local, an object behind a pointer, a member
// behind a pointer to a volatile structure, an auto), counted per byte on
// the simulator in both compiler programs, with the values C gives:
// - a product, quotient or remainder (of variables, by a constant, of a
//   widened narrower value) stored into a volatile object writes each byte
//   once, with its final value, and reads none;
// - `&=`, `|=` and `^=` with constants of every count of set bits on a
//   volatile byte read it once and write it once;
// - `^=`, `|=`, `&=`, `+=` and `-=` of a narrower operand (signed or not,
//   a variable or a constant) into a wider volatile object read and write
//   every byte once, whatever the operand's sign.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "c_program.h"
#include "optimizer_settings.h"
#include "testsupport.h"
#include "volatile_accesses.h"

namespace zvtest::volatile_computed_store_test {
namespace {

using Type = IntegerType;
constexpr const auto& kTypes = kIntegerTypes;

std::uint64_t mask(int bytes) { return (std::uint64_t{1} << (8 * bytes)) - 1; }

// The value of the bits `u` as an object of `bytes` bytes holds it.
std::int64_t as_value(std::uint64_t u, int bytes, bool is_signed) {
  u &= mask(bytes);
  const std::int64_t top = std::int64_t{1} << (8 * bytes - 1);
  return is_signed && (static_cast<std::int64_t>(u) & top) != 0 ? static_cast<std::int64_t>(u) - 2 * top
                                                                 : static_cast<std::int64_t>(u);
}

std::string hex(std::uint64_t u) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%lXUL", static_cast<unsigned long>(u));
  return text;
}

// The kinds of object; T is the object's type, @ a suffix that makes the
// names of each group its own.
using Kind = ObjectKind;
const Kind kKinds[] = {
    {"global", "volatile T g@;", nullptr, nullptr, "g@"},
    {"member", "struct { unsigned char a; volatile T m; } s@;", nullptr, nullptr, "s@.m"},
    {"vstruct", "volatile struct { unsigned char a; T m; } vs@;", nullptr, nullptr, "vs@.m"},
    {"static", nullptr, "static volatile T sl;", nullptr, "sl"},
    {"pointer", "volatile T pt@, *p@;", nullptr, "p@ = &pt@;", "(*p@)"},
    {"vstruct pointer", "volatile struct { unsigned char a; T m; unsigned char b; } ps@, *pps@;", nullptr,
     "pps@ = &ps@;", "pps@->m"},
    {"auto", nullptr, "volatile T la;", nullptr, "la"},
};

// One statement: its text (V the object), the object's bytes, the value
// the object holds before it, the value C gives it, and the accesses each
// byte must see ("W" or "RW").
struct Case {
  std::string what;
  std::string text;
  int bytes;
  std::uint64_t before;
  std::uint64_t after;
  const char* accesses;
};

// The cases of one type and kind of object, in one function.
struct Group {
  const Type* type;
  const Kind* kind;
  std::vector<Case> cases;
  std::string plain;  // declarations of the plain operands the cases use
  std::string set;    // statements giving them their values
  std::string section;  // a data section the group's objects start, or empty
};

// One program of the groups: each statement between `zv_mark = k;` and
// `zv_mark = 0;`, the object's address in zv_where before it, its value
// checked after it.
std::string program_source(const std::vector<Group>& groups, std::size_t count) {
  // Each case's wrong value sets its bit in `failed`.
  std::string decls = "#pragma udata cstore_checks\nunsigned char failed[" + std::to_string(count / 8 + 1) +
                      "];\nvoid check(unsigned int n, unsigned char ok)\n{\n  if (!ok)\n    failed[n >> 3] |= 1 << (n & 7);\n}\n"
                      "volatile unsigned char zv_mark;\nvolatile unsigned int zv_where;\n";
  std::string functions, calls;
  int k = 0;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const Group& group = groups[g];
    const std::string sfx = std::to_string(g);
    const SpelledObject spelled = spell_object(*group.kind, group.type->name, sfx);
    if (!group.section.empty()) decls += "#pragma udata " + group.section + "\n";
    // The plain operands are shared by the groups of a type (named by it).
    if (decls.find(group.plain) == std::string::npos) decls += group.plain;
    decls += spelled.global;
    std::string body = spelled.body + group.set;
    const std::string& object = spelled.object;
    const std::string t = group.type->name;
    // The group's cases share its object.
    body += "  zv_where = (unsigned int)&" + object + ";\n";
    for (const Case& c : group.cases) {
      const std::string stmt = replace_all(c.text, "V", object);
      body += "  " + object + " = (" + t + ")" + hex(c.before) + ";\n" +
              marked_check(k, stmt, object + " == (" + t + ")" + hex(c.after));
      ++k;
    }
    functions += "void f" + sfx + "(void)\n{\n" + body + "}\n";
    calls += "  f" + sfx + "();\n";
  }
  const std::string clear = "  for (i = 0; i < sizeof failed; i++)\n    failed[i] = 0;\n";
  return decls + functions + "void main(void)\n{\n  unsigned char i;\n" + clear + calls + "}\n";
}

// Products, quotients and remainders stored into volatile objects: the
// operands A and B are plain objects of the object's type, S a plain
// signed char widened to it. Each type and kind takes three of the forms,
// in turn over the kinds, so that each form meets every type.
std::vector<Group> math_groups() {
  struct Form {
    const char* text;
    char op;
    bool constant;  // by the constant 30, else by B (7)
    bool widened;   // the left operand is S widened
  };
  // Three rows: a remainder, a widened operand, a product or quotient.
  const std::vector<Form> rows[] = {
      {{"V = A# % B#;", '%', false, false}, {"V = A# % 30;", '%', true, false}},
      {{"V = (T)S# % 30;", '%', true, true}, {"V = (T)S# / 30;", '/', true, true}},
      {{"V = A# * B#;", '*', false, false},
       {"V = A# / 30;", '/', true, false},
       {"V = A# / B#;", '/', false, false},
       {"V = A# * 30;", '*', true, false}},
  };
  std::vector<Group> groups;
  int turn = 0;
  for (const Type& t : kTypes) {
    const std::string T = t.name, n = std::to_string(&t - kTypes);
    // A negative left operand of a signed type: a remainder or quotient
    // that takes the sign shows.
    const std::uint64_t a = 0xC3A7D5B9u & mask(t.bytes);
    for (const Kind& kind : kKinds) {
      Group g{&t, &kind, {}, "", "", ""};
      g.plain = replace_all(T + " A#, B#;\nsigned char S#;\n", "#", n);
      g.set = replace_all("  A# = (" + T + ")" + hex(a) + ";\n  B# = 7;\n  S# = -100;\n", "#", n);
      for (const std::vector<Form>& row : rows) {
        const Form& f = row[static_cast<std::size_t>(turn) % row.size()];
        const std::int64_t left = f.widened ? as_value(static_cast<std::uint64_t>(-100), t.bytes, t.is_signed)
                                            : as_value(a, t.bytes, t.is_signed);
        const std::int64_t right = f.constant ? 30 : 7;
        const std::int64_t r = f.op == '*' ? left * right : f.op == '/' ? left / right : left % right;
        const std::string text = replace_all(replace_all(f.text, "T", T), "#", n);
        g.cases.push_back({std::string(kind.name) + " " + T + ": " + text, text, t.bytes,
                           0x5AA55AA5u & mask(t.bytes), static_cast<std::uint64_t>(r) & mask(t.bytes), "W"});
      }
      ++turn;
      groups.push_back(std::move(g));
    }
  }
  return groups;
}

// Constants with every count of set bits (of the constant for |= and ^=,
// of its complement for &=) combined into volatile bytes, and remainders
// by 1 and -1; signed and unsigned bytes alternate over the kinds.
std::vector<Group> constant_groups() {
  const unsigned constants[] = {0x00, 0x41, 0xE8, 0xFE, 0xFF, 1000};
  const char* const ops[] = {"|=", "&=", "^="};
  std::vector<Group> groups;
  for (const Kind& kind : kKinds) {
    const Type& t = kTypes[(&kind - kKinds) % 2];
    Group g{&t, &kind, {}, "", "", ""};
    const std::uint64_t before = 0x96;
    for (const char* op : ops) {
      for (unsigned k : constants) {
        const std::string text = "V " + std::string(op) + " " + std::to_string(k) + ";";
        const std::uint64_t r = op[0] == '|' ? before | k : op[0] == '&' ? before & k : before ^ k;
        g.cases.push_back({std::string(kind.name) + " " + t.name + ": " + text, text, 1, before, r & 0xFF, "RW"});
      }
    }
    // A remainder by 1 (or by -1, of a signed byte: an unsigned byte is
    // divided in 8 bits without integer promotion, by 255) is 0 whatever
    // the byte held: it is read all the same.
    for (const char* text : {"V %= 1;", "V %= -1;"})
      if (t.is_signed || text[5] != '-')
        g.cases.push_back({std::string(kind.name) + " " + t.name + ": " + text, text, 1, before, 0, "RW"});
    groups.push_back(std::move(g));
  }
  return groups;
}

// Narrower operands combined into wider volatile objects: SP a positive
// signed char (its sign extension 0), SN a negative one, U an unsigned
// char, I a negative int and W an unsigned int (into the wider objects,
// signed and unsigned), the constant -5.
std::vector<Group> narrower_groups() {
  struct Operand {
    const char* text;
    int bytes;  // the operand's width: only for wider objects
    std::int64_t value;
  };
  const Operand operands[] = {
      {"SP", 1, 0x35}, {"SN", 1, -0x4B}, {"U", 1, 0xC7}, {"I", 2, -0x1234}, {"W", 2, 0xB00F}, {"-5", 1, -5},
  };
  const char* const ops[] = {"^=", "|=", "&=", "+=", "-="};
  std::vector<Group> groups;
  int variant = 0;
  for (int bytes = 2; bytes <= 4; ++bytes) {
    for (const Kind& kind : kKinds) {
      const bool is_signed = (variant++ % 2) == 1;
      const Type* t = nullptr;
      for (const Type& each : kTypes)
        if (each.bytes == bytes && each.is_signed == is_signed) t = &each;
      Group g{t, &kind, {}, "", "", ""};
      g.plain = "signed char SP, SN;\nunsigned char U;\nint I;\nunsigned int W;\n";
      g.set = "  SP = 0x35;\n  SN = -0x4B;\n  U = 0xC7;\n  I = -0x1234;\n  W = 0xB00F;\n";
      const std::uint64_t before = 0x9A5C3781u & mask(bytes);
      for (const Operand& o : operands) {
        if (o.bytes >= bytes) continue;
        // Into the wider objects the unsigned char and the int alternate.
        if ((o.text[0] == 'U' && bytes > 2 && !is_signed) || (o.text[0] == 'I' && is_signed)) continue;
        for (std::size_t j = 0; j < std::size(ops); ++j) {
          // The positive signed char (the reported form) takes every
          // operator, the others two of them in turn.
          if (o.text[1] != 'P' && (j + static_cast<std::size_t>(variant) + static_cast<std::size_t>(&o - operands)) % 5 >= 2)
            continue;
          const char* op = ops[j];
          const std::string text = "V " + std::string(op) + " " + o.text + ";";
          const std::uint64_t x = static_cast<std::uint64_t>(o.value);
          std::uint64_t r = 0;
          switch (op[0]) {
            case '^': r = before ^ x; break;
            case '|': r = before | x; break;
            case '&': r = before & x; break;
            case '+': r = before + x; break;
            default: r = before - x; break;
          }
          g.cases.push_back({std::string(kind.name) + " " + t->name + ": " + text, text, bytes, before, r & mask(bytes),
                             "RW"});
        }
      }
      groups.push_back(std::move(g));
    }
  }
  return groups;
}

class VolatileMiscTest : public TempDirTest {};

// The three tables in one program (a build costs more than its cases),
// each table's objects in a data section of its own; run in both programs
// at the tables' settings, checking the values and each byte's accesses.
TEST_F(VolatileMiscTest, EachByteIsAccessedAsTheStatementDemands) {
  std::vector<Group> groups;
  const char* const sections[] = {"cstore_math", "cstore_constants", "cstore_narrower"};
  int table = 0;
  for (std::vector<Group> part : {math_groups(), constant_groups(), narrower_groups()}) {
    part.front().section = sections[table++];
    for (Group& g : part) groups.push_back(std::move(g));
  }
  std::vector<const Case*> cases;
  for (const Group& g : groups)
    for (const Case& c : g.cases) cases.push_back(&c);
  std::vector<int> bytes;
  for (const Case* c : cases) bytes.push_back(c->bytes);
  const std::string source = program_source(groups, cases.size());
  ASSERT_NO_FATAL_FAILURE(for_each_build(dir(), source, VolatileBuilds(ZV_MATHLIB_LIB), [&](VolatileRun& run) {
    CProgram& prog = run.prog;
    const auto found = accesses_by_case(run.log, prog.address("zv_mark"), prog.address("zv_where"), bytes);
    const long failed = prog.address("failed");
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const bool wrong_value = ((prog.sim().data(static_cast<std::uint32_t>(failed + i / 8)) >> (i % 8)) & 1) != 0;
      EXPECT_FALSE(wrong_value) << run.build << ": " << cases[i]->what << ": wrong value";
      bool right = true;
      std::string shown;
      for (const std::string& b : found[i]) {
        right = right && b == cases[i]->accesses;
        shown += (b.empty() ? "-" : b) + " ";
      }
      EXPECT_TRUE(right) << run.build << ": " << cases[i]->what << " -> " << shown << "(each "
                         << cases[i]->accesses << ")";
    }
  }));
}

}  // namespace
}  // namespace zvtest::volatile_computed_store_test
