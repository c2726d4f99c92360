// Compares of volatile operands and values widened into volatile objects,
// counted on the simulator: a table of every form (operators, widths,
// signedness; a global, a member of a structure that is not volatile, a
// member of a volatile structure, an object reached through a pointer to
// volatile and an auto; as a condition, as a value, under
// `&&`, `||`, `!` and in loops) is built by both compiler programs at the
// optimizer settings and run with every data access logged. Between the
// program's markers each volatile byte that a compare reads is read at most
// once and never written, each byte of a volatile destination is written
// exactly once and never read, and no other volatile byte is touched; the
// values are checked by the program itself.
//
// The short table takes a sample of the forms (each operator and each kind
// with every width, the other side and the context rotating); with the
// environment variable ZV_VOLATILE_TABLE=full the test takes them all
// (scripts/volatile-compare-table.sh).

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "c_program.h"
#include "testsupport.h"
#include "volatile_accesses.h"

namespace zvtest::volatile_compare_widening_test {
namespace {

using Type = IntegerType;
const Type kTypes[] = {
    {"signed char", 1, true}, {"unsigned char", 1, false}, {"int", 2, true},  {"unsigned int", 2, false},
    {"short long", 3, true},  {"unsigned short long", 3, false}, {"long", 4, true}, {"unsigned long", 4, false},
};
constexpr int kTypeCount = 8;

// Where the object lives: its C spelling for type index t and how the test
// finds its address.
enum Kind { GLOBAL, MEMBER, VOLATILE_STRUCT, POINTER, AUTO };
const char* const kKindNames[] = {"global", "member", "volatile structure", "pointer", "auto"};
constexpr int kKindCount = 5;

std::string spelling(Kind k, int t) {
  const std::string n = std::to_string(t);
  switch (k) {
    case GLOBAL: return "g" + n;
    case MEMBER: return "s" + n + ".m";
    case VOLATILE_STRUCT: return "v" + n + ".m";
    case POINTER: return "*p" + n;
    case AUTO: return "a" + n;
  }
  return "";
}

const char* const kOperators[] = {"<", "<=", ">", ">=", "==", "!="};

// A value of the type that makes the compare go either way, and constants
// of every byte pattern (negative ones for signed types).
int64_t value_of(const Type& t, int i) {
  static const int64_t k8[] = {24, -90, 127, 0}, ku8[] = {24, 200, 0, 255};
  static const int64_t k16[] = {9495, -300, 9494, -1}, ku16[] = {9495, 40000, 0, 255};
  static const int64_t k24[] = {0x12345, -70000, -1, 0x12346}, ku24[] = {0x12345, 0xFFFFFF, 0x100, 0};
  static const int64_t k32[] = {985266303, -985266303, 985266304, -1},
                       ku32[] = {985266303, 0x80000000, 0xFFFF, 0};
  const int64_t* row = t.bytes == 1   ? (t.is_signed ? k8 : ku8)
                       : t.bytes == 2 ? (t.is_signed ? k16 : ku16)
                       : t.bytes == 3 ? (t.is_signed ? k24 : ku24)
                                      : (t.is_signed ? k32 : ku32);
  return row[i & 3];
}

std::string literal(int64_t v) { return std::to_string(v) + (v < 0 ? "L" : "UL"); }

// C's conversion of v to a type.
int64_t convert(int64_t v, const Type& t) {
  const int bits = 8 * t.bytes;
  uint64_t u = static_cast<uint64_t>(v) & ((bits == 64 ? 0 : (uint64_t{1} << bits)) - 1);
  if (t.is_signed && (u >> (bits - 1)) != 0) return static_cast<int64_t>(u) - (int64_t{1} << bits);
  return static_cast<int64_t>(u);
}

// One case of the table: its statements and what it may do to volatile
// bytes. `reads` are objects it reads (each byte at most once, one at
// least), `writes` the object it writes (each byte once, none read).
struct Access {
  Kind kind;
  int type;
};
struct Case {
  std::string text;
  std::vector<Access> reads;
  std::vector<Access> writes;
};

// Builds the program of a set of cases. Each case runs between `mark = k;`
// (k = 1, 2, ...) and the next write of mark; its set-up and its value
// check run after `mark = 0;`, whose stretch is not counted.
class TableProgram {
 public:
  void add(Kind where, const std::string& setup, const Case& c, const std::string& check) {
    body_[where] += "  mark = 0;\n" + setup + "  mark = " + std::to_string(cases_.size() + 1) + ";\n" + c.text +
                    "  mark = 0;\n  if (!(" + check + ")) { fails++; if (!first_fail) first_fail = " +
                    std::to_string(cases_.size() + 1) + "; }\n";
    cases_.push_back(c);
  }
  const std::vector<Case>& cases() const { return cases_; }

  std::string source() const {
    std::string s = "volatile unsigned char mark;\nunsigned int where[8];\nunsigned int fails, first_fail;\n"
                    "unsigned char r, i, one = 1, zero;\n";
    for (int t = 0; t < kTypeCount; ++t) {
      const std::string n = std::to_string(t), ty = kTypes[t].name;
      s += "volatile " + ty + " g" + n + ";\n" + ty + " n" + n + ";\n";
      s += "struct S" + n + " { unsigned char pad; volatile " + ty + " m; } s" + n + ";\n";
      s += "volatile struct V" + n + " { unsigned char pad; " + ty + " m; } v" + n + ";\n";
      s += "volatile " + ty + " t" + n + ";\nvolatile " + ty + " *p" + n + ";\n";
    }
    s += "void in_autos(void)\n{\n";
    for (int t = 0; t < kTypeCount; ++t) s += "  volatile " + std::string(kTypes[t].name) + " a" + std::to_string(t) + ";\n";
    for (int t = 0; t < kTypeCount; ++t)
      s += "  where[" + std::to_string(t) + "] = (unsigned int)&a" + std::to_string(t) + ";\n";
    s += body(AUTO) + "}\n";
    s += "void in_globals(void)\n{\n" + body(GLOBAL) + body(MEMBER) + body(VOLATILE_STRUCT) + body(POINTER) + "}\n";
    s += "void main(void)\n{\n";
    for (int t = 0; t < kTypeCount; ++t) s += "  p" + std::to_string(t) + " = &t" + std::to_string(t) + ";\n";
    s += "  in_globals();\n  in_autos();\n  mark = 0;\n}\n";
    return s;
  }

 private:
  std::string body(Kind k) const {
    auto it = body_.find(k);
    return it == body_.end() ? "" : it->second;
  }
  std::map<Kind, std::string> body_;  // the statements of each function
  std::vector<Case> cases_;
};

// The compare cases: every kind, width and operator; the other side (a
// constant of each pattern, a plain variable, the volatile operand on the
// right) and the context rotating in the short table, all of them in the
// full one.
void add_compares(TableProgram& prog, bool full, int& rotation, int only_kind = -1, int types_from = 0,
                  int types_to = kTypeCount) {
  for (int k = 0; k < kKindCount; ++k) {
    if (only_kind >= 0 && k != only_kind) continue;
    for (int t = types_from; t < types_to; ++t) {
      const Type& ty = kTypes[t];
      const std::string v = spelling(static_cast<Kind>(k), t), n = "n" + std::to_string(t);
      for (const char* op : kOperators) {
        if (!full && op != kOperators[(rotation + k) % 6]) {
          ++rotation;
          continue;
        }
        const int sample_other = rotation % 4, sample_context = (rotation / 4 + k) % 7;
        for (int other = 0; other < 4; ++other) {
          for (int context = 0; context < 7; ++context) {
            if (!full && (other != sample_other || context != sample_context)) continue;
            const int64_t value = value_of(ty, (rotation + context) % 4);
            const int64_t k2 = value_of(ty, other == 1 ? 1 : 0);
            std::string x;
            bool truth;
            std::string setup = "  " + v + " = " + literal(value) + ";\n  r = 0;\n";
            if (other <= 1) {
              x = v + " " + op + " (" + ty.name + ")" + literal(k2);
              truth = compare_values(value, op, k2);
            } else {
              const int64_t nv = value_of(ty, 3);
              setup += "  " + n + " = " + literal(nv) + ";\n";
              x = other == 2 ? v + " " + op + " " + n : n + " " + op + " " + v;
              truth = other == 2 ? compare_values(value, op, nv) : compare_values(nv, op, value);
            }
            std::string text;
            bool expected = truth;
            switch (context) {
              case 0: text = "  if (" + x + ") r = 1;\n"; break;
              case 1: text = "  r = (" + x + ");\n"; break;
              case 2: text = "  if (" + x + " && one) r = 1;\n"; break;
              case 3: text = "  if (" + x + " || zero) r = 1;\n"; break;
              case 4: text = "  r = !(" + x + ");\n"; expected = !truth; break;
              case 5: text = "  for (i = 0; i < 1 && (" + x + "); i++) r = 1;\n"; break;
              case 6: text = "  while (" + x + ") { r = 1; break; }\n"; break;
            }
            prog.add(static_cast<Kind>(k), setup, {text, {{static_cast<Kind>(k), t}}, {}},
                     std::string("r == ") + (expected ? "1" : "0"));
            ++rotation;
          }
        }
      }
    }
  }
}

// Values widened into a volatile destination of every kind and wider type:
// from a narrower volatile or plain variable of each type (sign and zero
// extension), and 0/1 results of compares and `!` widened, negated or
// complemented.
void add_widenings(TableProgram& prog, bool full, int& rotation) {
  for (int k = 0; k < kKindCount; ++k) {
    for (int d = 2; d < kTypeCount; ++d) {
      const Type& dt = kTypes[d];
      const std::string dest = spelling(static_cast<Kind>(k), d);
      for (int s = 0; s < kTypeCount; ++s) {
        if (kTypes[s].bytes >= dt.bytes) continue;
        for (int volatile_source = 0; volatile_source < 2; ++volatile_source) {
          if (!full && (rotation++ % 2) != volatile_source) continue;
          const Type& st = kTypes[s];
          const int64_t value = value_of(st, volatile_source ? 1 : 3);
          const std::string src = volatile_source ? "g" + std::to_string(s) : "n" + std::to_string(s);
          const int64_t expected = convert(convert(value, st), dt);
          Case c{"  " + dest + " = " + src + ";\n", {}, {{static_cast<Kind>(k), d}}};
          if (volatile_source) c.reads.push_back({GLOBAL, s});
          prog.add(static_cast<Kind>(k), "  " + src + " = " + literal(value) + ";\n", c,
                   dest + " == " + literal(expected));
        }
      }
      // 0/1 results: (n0 < 3) with n0 = 2 gives 1; !g1 with g1 = 0 gives 1.
      // A negated or complemented byte is -1 with integer promotion and
      // 255 without (-Oi+): either is right.
      struct Flag {
        const char* text;
        int64_t value, other;
        bool reads_g1;
      };
      const Flag flags[] = {
          {"(n1 < 3)", 1, 1, false},        {"!g1", 1, 1, true},          {"-(1 < n1)", -1, 255, false},
          {"~(unsigned char)g1", -1, 255, true}, {"(g1 != 0)", 0, 0, true},
      };
      for (const Flag& f : flags) {
        if (!full && (rotation++ % 3) != 0) continue;
        Case c{"  " + dest + " = " + f.text + ";\n", {}, {{static_cast<Kind>(k), d}}};
        if (f.reads_g1) c.reads.push_back({GLOBAL, 1});
        prog.add(static_cast<Kind>(k), "  n1 = 2;\n  g1 = 0;\n", c,
                 dest + " == " + literal(convert(f.value, dt)) + " || " + dest + " == " + literal(convert(f.other, dt)));
      }
    }
  }
}

// Values computed from a volatile object of the destination's width into a
// volatile destination: a complement, a sum, a difference or a logical
// operator with a constant is made apart and stored once (its code works in
// the place it is given); and a value widened twice, `(unsigned int)` of a
// signed char into a wider object, writes each byte once.
void add_computed(TableProgram& prog, bool full, int& rotation) {
  struct Op {
    const char* prefix;
    const char* suffix;
    int64_t (*apply)(int64_t);
  };
  const Op ops[] = {
      {"~", "", [](int64_t v) { return ~v; }},
      {"", " + 5", [](int64_t v) { return v + 5; }},
      {"", " - 7", [](int64_t v) { return v - 7; }},
      {"", " & 0x0F0F0F0FL", [](int64_t v) { return v & 0x0F0F0F0F; }},
      {"", " | 0x100", [](int64_t v) { return v | 0x100; }},
      {"", " ^ 0x10101L", [](int64_t v) { return v ^ 0x10101; }},
  };
  for (int k = 0; k < kKindCount; ++k) {
    for (int d = 2; d < kTypeCount; ++d) {
      const Type& dt = kTypes[d];
      // The source is another object of the type: the pointer's target
      // (a volatile global) unless the destination is that target.
      const Kind src_kind = k == POINTER ? GLOBAL : POINTER;
      const std::string dest = spelling(static_cast<Kind>(k), d),
                        src = (k == POINTER ? "g" : "t") + std::to_string(d);
      for (const Op& op : ops) {
        if (!full && (rotation++ % 4) != 0) continue;
        const int64_t value = value_of(dt, 1);
        Case c{"  " + dest + " = " + op.prefix + src + op.suffix + ";\n", {{src_kind, d}}, {{static_cast<Kind>(k), d}}};
        // Promotion to int may widen a narrower operand: the result is
        // converted to the destination's type either way.
        prog.add(static_cast<Kind>(k), "  " + src + " = " + literal(value) + ";\n", c,
                 dest + " == " + literal(convert(op.apply(value), dt)));
      }
      if (dt.bytes > 2 && (full || (rotation++ % 2) == 0)) {
        Case c{"  " + dest + " = (unsigned int)g0;\n", {{GLOBAL, 0}}, {{static_cast<Kind>(k), d}}};
        prog.add(static_cast<Kind>(k), "  g0 = -90;\n", c, dest + " == " + literal(convert(convert(-90, kTypes[3]), dt)));
      }
    }
  }
}

class VolatileTableTest : public TempDirTest {};

TEST_F(VolatileTableTest, ComparesReadAndWideningsWriteEachVolatileByteOnce) {
  const char* env = std::getenv("ZV_VOLATILE_TABLE");
  const bool full = env != nullptr && std::string(env) == "full";
  // The full table in parts that fit the device's program memory.
  std::vector<TableProgram> parts;
  int rotation = 0;
  if (full) {
    for (int k = 0; k < kKindCount; ++k)
      for (int half = 0; half < 2; ++half) {
        parts.emplace_back();
        add_compares(parts.back(), true, rotation, k, 4 * half, 4 * half + 4);
      }
    parts.emplace_back();
    add_widenings(parts.back(), true, rotation);
    parts.emplace_back();
    add_computed(parts.back(), true, rotation);
  } else {
    parts.emplace_back();
    add_compares(parts.back(), false, rotation);
    add_widenings(parts.back(), false, rotation);
    // A program of its own: the marker is a byte.
    parts.emplace_back();
    add_computed(parts.back(), false, rotation);
  }
  int counted = 0;
  for (std::size_t part = 0; part < parts.size(); ++part) {
    const TableProgram& prog = parts[part];
    VolatileBuilds how(ZV_MATHLIB_LIB);
    how.non_extended_options = {"-sca"};
    how.prefix = "p" + std::to_string(part) + "-";
    how.budget = 20'000'000;
    ASSERT_NO_FATAL_FAILURE(for_each_build(dir(), prog.source(), how, [&](VolatileRun& run) {
      CProgram& c = run.prog;
      EXPECT_EQ(c.value("fails", 2), 0u) << "first wrong value in case " << c.value("first_fail", 2) << ": "
                                         << prog.cases()[c.value("first_fail", 2) - 1].text;
      // The first byte of every object and the bytes to watch.
      auto address = [&](Access a) -> long {
        const std::string n = std::to_string(a.type);
        switch (a.kind) {
          case GLOBAL: return c.address("g" + n);
          case MEMBER: return c.address("s" + n) + 1;
          case VOLATILE_STRUCT: return c.address("v" + n) + 1;
          case POINTER: return c.address("t" + n);
          case AUTO: return static_cast<long>(c.sim().data(c.address("where") + 2 * a.type) |
                                              (c.sim().data(c.address("where") + 2 * a.type + 1) << 8));
        }
        return -1;
      };
      std::map<long, std::string> watched;  // address -> "kind type+byte"
      for (int k = 0; k < kKindCount; ++k)
        for (int t = 0; t < kTypeCount; ++t) {
          const long at = address({static_cast<Kind>(k), t});
          for (int b = 0; b < kTypes[t].bytes; ++b)
            watched[at + b] = std::string(kKindNames[k]) + " " + kTypes[t].name + " byte " + std::to_string(b);
          if (k == VOLATILE_STRUCT) watched[at - 1] = "volatile structure pad " + std::to_string(t);
        }
      // Reads and writes of each watched byte per case: case k runs from
      // `mark = k` to the next write of mark.
      const std::size_t n = prog.cases().size();
      const std::vector<MarkedCase> marked =
          cut_at_marks(run.log, c.address("mark"), -1, n, case_by_value(static_cast<int>(n)));
      std::vector<std::map<long, std::pair<int, int>>> counts(n + 1);
      for (std::size_t i = 1; i <= n; ++i)
        for (const ZundaSim::Access& a : marked[i - 1].accesses) {
          if (watched.count(a.address) == 0) continue;
          auto& [reads, writes] = counts[i][a.address];
          (a.write ? writes : reads)++;
        }
      for (std::size_t i = 1; i <= n; ++i) {
        const Case& cs = prog.cases()[i - 1];
        std::map<long, std::pair<int, int>> allowed;  // address -> (max reads, exact writes)
        for (Access a : cs.reads)
          for (int b = 0; b < kTypes[a.type].bytes; ++b) allowed[address(a) + b] = {1, 0};
        for (Access a : cs.writes)
          for (int b = 0; b < kTypes[a.type].bytes; ++b) allowed[address(a) + b] = {0, 1};
        std::string wrong;
        for (const auto& [at, limits] : allowed) {
          const auto got = counts[i].count(at) ? counts[i][at] : std::pair<int, int>{0, 0};
          if (got.first > limits.first || got.second != limits.second)
            wrong += " " + watched[at] + ": " + std::to_string(got.first) + " reads, " + std::to_string(got.second) +
                     " writes;";
        }
        for (const auto& [at, got] : counts[i])
          if (allowed.count(at) == 0 && (got.first != 0 || got.second != 0))
            wrong += " " + watched[at] + " (not in the statement): " + std::to_string(got.first) + " reads, " +
                     std::to_string(got.second) + " writes;";
        for (Access a : cs.reads) {
          int any = 0;
          for (int b = 0; b < kTypes[a.type].bytes; ++b)
            any += counts[i].count(address(a) + b) ? counts[i][address(a) + b].first : 0;
          if (any == 0) wrong += std::string(" ") + kKindNames[a.kind] + " " + kTypes[a.type].name + " not read;";
        }
        EXPECT_TRUE(wrong.empty()) << "case " << i << ": " << cs.text << wrong;
        ++counted;
      }
    }));
  }
  EXPECT_GT(counted, 0);
}

}  // namespace
}  // namespace zvtest::volatile_compare_widening_test
