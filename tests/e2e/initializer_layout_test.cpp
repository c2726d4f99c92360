// Initialisers of structures with unnamed members (bit-fields of every
// width, zero included), run on the simulator by both compiler programs.
// Each structure is initialised as a static global, partly, as elements of
// an array, nested in another structure, in program memory and as an
// automatic object; every named member is read back, the object that
// follows each initialised one is read back (a byte too many or too few in
// the initial-data image moves it), and the static image is compared byte
// for byte with a copy built member by member over zeros, so the
// initialiser's layout is the one that member stores and sizeof give.
//
// The fixed table runs the placements that once went wrong and a few
// generated programs. ZV_INIT_LAYOUT_ROUND=FIRST:COUNT runs COUNT generated
// programs from seed FIRST more, and ZV_INIT_LAYOUT_PLACEMENTS=1 the whole
// table of placements (every unnamed width after and before every kind of
// member, single and doubled); scripts/init-layout-round.sh runs both.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "c_program.h"
#include "testsupport.h"

namespace zvtest::initializer_layout_test {
namespace {

// One member of a generated structure.
struct Member {
  enum Kind { Plain, Named, Unnamed, Inner } kind;
  std::string type;  // the declared type ("unsigned char", "signed", ...)
  int width = 0;     // bit-fields: the width in bits
  int inner = -1;    // Inner: the index of the nested shape
};

struct Shape {
  std::vector<Member> members;
};

// The plain member types and their widths in bits.
struct PlainType {
  const char* text;
  int bits;
  bool is_signed;
};
constexpr PlainType kPlainTypes[] = {{"unsigned char", 8, false}, {"signed char", 8, true},
                                     {"int", 16, true},           {"unsigned int", 16, false},
                                     {"short long", 24, true},    {"long", 32, true}};

const PlainType& plain_type(const std::string& text) {
  for (const PlainType& t : kPlainTypes)
    if (text == t.text) return t;
  return kPlainTypes[0];
}

bool takes_initialiser(const Member& m) { return m.kind != Member::Unnamed; }

// Writes the program for a list of shapes: definitions, objects, and the
// checks, counting them.
class ProgramWriter {
 public:
  ProgramWriter(const std::vector<Shape>& shapes, unsigned seed) : shapes_(shapes), rng_(seed) {}

  std::string source() {
    std::ostringstream defs;
    std::ostringstream objects;
    std::ostringstream functions;
    std::ostringstream calls;
    defs << kSelfCheckPreamble << R"(
void zero_bytes(unsigned char *p, unsigned char n) { while (n != 0) { *p++ = 0; n--; } }
unsigned char same_bytes(const unsigned char *a, const unsigned char *b, unsigned char n)
{
  while (n != 0) { if (*a++ != *b++) return 0; n--; }
  return 1;
}
unsigned char same_rom_bytes(const rom unsigned char *a, const unsigned char *b, unsigned char n)
{
  while (n != 0) { if (*a++ != *b++) return 0; n--; }
  return 1;
}
)";
    for (std::size_t k = 0; k < shapes_.size(); ++k) {
      defs << "struct S" << k << " {";
      int field = 0;
      for (const Member& m : shapes_[k].members) {
        if (m.kind == Member::Plain) defs << " " << m.type << " f" << field++ << ";";
        if (m.kind == Member::Named) defs << " " << m.type << " f" << field++ << " : " << m.width << ";";
        if (m.kind == Member::Unnamed) defs << " " << m.type << " : " << m.width << ";";
        if (m.kind == Member::Inner) defs << " struct S" << m.inner << " f" << field++ << ";";
      }
      defs << " };\n";
    }
    for (std::size_t k = 0; k < shapes_.size(); ++k) {
      if (!top_level(k)) continue;
      const std::string s = "struct S" + std::to_string(k);
      const std::string K = std::to_string(k);
      std::vector<std::string> full = values(k, -1);
      std::vector<std::string> part = values(k, 1 + static_cast<int>(rng_() % count_initialised(k)));
      std::vector<std::string> second = values(k, -1);
      std::vector<std::string> rom_values = values(k, -1);
      std::vector<std::string> nested = values(k, -1);
      std::vector<std::string> automatic = values(k, -1);
      objects << s << " g" << K << " = " << braced(k, full) << ";\nunsigned int g" << K << "_next = 0xA5B6;\n";
      objects << s << " p" << K << " = " << braced(k, part) << ";\nunsigned int p" << K << "_next = 0x5AC3;\n";
      objects << s << " a" << K << "[2] = {" << braced(k, full) << ", " << braced(k, second) << "};\n"
              << "unsigned int a" << K << "_next = 0x6E2D;\n";
      objects << "const rom " << s << " r" << K << " = " << braced(k, rom_values) << ";\n"
              << "const rom unsigned int r" << K << "_next = 0x3C4B;\n";
      objects << "struct O" << K << " { unsigned char head; " << s << " in; unsigned char tail; } o" << K
              << " = {0x11, " << braced(k, nested) << ", 0x22};\nunsigned int o" << K << "_next = 0x7A19;\n";

      functions << "void check_" << K << "(void)\n{\n  " << s << " m;\n";
      reads(functions, k, "g" + K, full);
      next(functions, "g" + K + "_next", "0xA5B6");
      reads(functions, k, "p" + K, part);
      next(functions, "p" + K + "_next", "0x5AC3");
      reads(functions, k, "a" + K + "[0]", full);
      reads(functions, k, "a" + K + "[1]", second);
      next(functions, "a" + K + "_next", "0x6E2D");
      reads(functions, k, "r" + K, rom_values);
      next(functions, "r" + K + "_next", "0x3C4B");
      reads(functions, k, "o" + K + ".in", nested);
      check(functions, "o" + K + ".head == 0x11 && o" + K + ".tail == 0x22");
      next(functions, "o" + K + "_next", "0x7A19");
      // The images against copies stored member by member over zeros.
      functions << "  zero_bytes((unsigned char *)&m, sizeof m);\n";
      stores(functions, k, "m", full);
      check(functions, "same_bytes((const unsigned char *)&g" + K + ", (const unsigned char *)&m, sizeof m)");
      check(functions, "same_bytes((const unsigned char *)&a" + K + "[0], (const unsigned char *)&m, sizeof m)");
      check(functions, "sizeof a" + K + " == 2 * sizeof m");
      functions << "  zero_bytes((unsigned char *)&m, sizeof m);\n";
      stores(functions, k, "m", rom_values);
      check(functions, "same_rom_bytes((const rom unsigned char *)&r" + K + ", (const unsigned char *)&m, sizeof m)");
      functions << "  zero_bytes((unsigned char *)&m, sizeof m);\n";
      stores(functions, k, "m", part);
      check(functions, "same_bytes((const unsigned char *)&p" + K + ", (const unsigned char *)&m, sizeof m)");
      functions << "}\n";

      functions << "void auto_" << K << "(void)\n{\n  unsigned int before = 0x1F2E;\n  " << s << " v = "
                << braced(k, automatic) << ";\n  unsigned int after = 0x4D3C;\n";
      reads(functions, k, "v", automatic);
      check(functions, "before == 0x1F2E && after == 0x4D3C");
      functions << "}\n";
      calls << "  check_" << K << "();\n  auto_" << K << "();\n";
    }
    return defs.str() + objects.str() + functions.str() + "void main(void)\n{\n" + calls.str() + "}\n";
  }

  unsigned checks() const { return checks_; }

 private:
  // Shapes nested in another are only written through the outer one.
  bool top_level(std::size_t k) const {
    for (const Shape& s : shapes_)
      for (const Member& m : s.members)
        if (m.kind == Member::Inner && m.inner == static_cast<int>(k)) return false;
    return true;
  }

  int count_initialised(std::size_t k) const {
    int n = 0;
    for (const Member& m : shapes_[k].members) n += takes_initialiser(m) ? 1 : 0;
    return n;
  }

  // A value for each member that takes an initialiser, nested structures
  // flattened into one text each ("{...}"); past `limit` members (-1: none)
  // the list stops and the rest read zero ("" marks them).
  std::vector<std::string> values(std::size_t k, int limit) {
    std::vector<std::string> out;
    for (const Member& m : shapes_[k].members) {
      if (!takes_initialiser(m)) continue;
      if (limit >= 0 && static_cast<int>(out.size()) >= limit) {
        out.push_back("");
        continue;
      }
      out.push_back(value_of(m));
    }
    return out;
  }

  std::string value_of(const Member& m) {
    if (m.kind == Member::Inner) {
      std::vector<std::string> inner = values(m.inner, -1);
      return braced(m.inner, inner);
    }
    if (m.kind == Member::Named) {
      // Values that fit the field whatever its signedness reads as.
      const int bits = m.width - (m.type.rfind("unsigned", 0) == 0 ? 0 : 1);
      const unsigned v = bits <= 0 ? 0u : static_cast<unsigned>(rng_() % (1u << bits));
      return std::to_string(v);
    }
    const PlainType& t = plain_type(m.type);
    const std::uint32_t mask = t.bits == 32 ? 0xFFFFFFFFu : (1u << t.bits) - 1u;
    std::uint32_t v = static_cast<std::uint32_t>(rng_()) & mask;
    if (v == 0) v = 1;  // a member that reads 0 would not tell a shifted image
    std::ostringstream text;
    text << "(" << t.text << ")0x" << std::hex << std::uppercase << v << (t.bits > 16 ? "L" : "");
    return text.str();
  }

  std::string braced(std::size_t k, const std::vector<std::string>& vals) const {
    std::string out = "{";
    bool first = true;
    for (const std::string& v : vals) {
      if (v.empty()) break;
      out += (first ? "" : ", ") + v;
      first = false;
    }
    (void)k;
    return out + "}";
  }

  void check(std::ostringstream& out, const std::string& condition) {
    out << "  check(" << ++checks_ << ", " << condition << ");\n";
  }
  void next(std::ostringstream& out, const std::string& name, const std::string& value) {
    check(out, name + " == " + value);
  }

  // Calls f(member, its access from `object`, its value in `vals`) for each
  // member of shape k that takes an initialiser.
  template <class F>
  void for_each_named(std::size_t k, const std::string& object, const std::vector<std::string>& vals, F&& f) {
    int field = 0;
    std::size_t i = 0;
    for (const Member& m : shapes_[k].members) {
      if (!takes_initialiser(m)) continue;
      f(m, object + ".f" + std::to_string(field++), vals[i++]);
    }
  }

  // Checks of every named member of `object` (shape k) against `vals`.
  void reads(std::ostringstream& out, std::size_t k, const std::string& object, const std::vector<std::string>& vals) {
    for_each_named(k, object, vals, [&](const Member& m, const std::string& name, const std::string& v) {
      if (m.kind == Member::Inner) {
        reads(out, m.inner, name, v.empty() ? blanks(m.inner) : reparse(m.inner, v));
      } else if (m.kind == Member::Named) {
        // A named member of no width (which standard C refuses) has no
        // value to read; its initialiser must only take no room.
        if (m.width > 0) check(out, name + " == " + (v.empty() ? "0" : v));
      } else {
        check(out, name + " == (" + m.type + ")" + (v.empty() ? "0" : v));
      }
    });
  }

  // Stores of every named member of `object` that has a value.
  void stores(std::ostringstream& out, std::size_t k, const std::string& object, const std::vector<std::string>& vals) {
    for_each_named(k, object, vals, [&](const Member& m, const std::string& name, const std::string& v) {
      if (v.empty() || (m.kind == Member::Named && m.width == 0)) return;
      if (m.kind == Member::Inner)
        stores(out, m.inner, name, reparse(m.inner, v));
      else
        out << "  " << name << " = " << v << ";\n";
    });
  }

  std::vector<std::string> blanks(std::size_t k) const {
    return std::vector<std::string>(static_cast<std::size_t>(count_initialised(k)), "");
  }

  // The member values of a nested structure's braced text, as values()
  // wrote them: split at the commas of the outer level.
  std::vector<std::string> reparse(std::size_t k, const std::string& text) const {
    std::vector<std::string> out;
    std::string current;
    int depth = 0;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
      const char c = text[i];
      if (c == '{' || c == '(') ++depth;
      if (c == '}' || c == ')') --depth;
      if (c == ',' && depth == 0) {
        out.push_back(current);
        current.clear();
        continue;
      }
      if (c == ' ' && current.empty()) continue;
      current += c;
    }
    if (!current.empty()) out.push_back(current);
    out.resize(static_cast<std::size_t>(count_initialised(k)));
    return out;
  }

  const std::vector<Shape>& shapes_;
  std::mt19937 rng_;
  unsigned checks_ = 0;
};

Member plain(const char* type) { return {Member::Plain, type, 0, -1}; }
Member named(const char* type, int width) { return {Member::Named, type, width, -1}; }
Member unnamed(const char* type, int width) { return {Member::Unnamed, type, width, -1}; }
Member inner(int index) { return {Member::Inner, "", 0, index}; }

// Random shapes: 1 to 5 members, about a third of them unnamed bit-fields
// of widths 0 to 8 (0 often), some structures nested in later ones.
std::vector<Shape> random_shapes(unsigned seed, int count) {
  std::mt19937 rng(seed);
  std::vector<Shape> shapes;
  const char* field_types[] = {"unsigned", "signed", "unsigned char", "signed char", "int", "long"};
  for (int k = 0; k < count; ++k) {
    Shape s;
    const int n = 1 + static_cast<int>(rng() % 5);
    bool has_named = false;
    for (int i = 0; i < n; ++i) {
      const unsigned pick = rng() % 20;
      if (pick < 7) {
        s.members.push_back(unnamed(field_types[rng() % 6], rng() % 3 == 0 ? 0 : static_cast<int>(rng() % 9)));
      } else if (pick < 13) {
        s.members.push_back(named(field_types[rng() % 6], 1 + static_cast<int>(rng() % 8)));
        has_named = true;
      } else if (pick < 18 || k == 0 || !shapes.back().members.size()) {
        s.members.push_back(plain(kPlainTypes[rng() % 6].text));
        has_named = true;
      } else {
        // Only a shape no other nests yet, and one without nested members.
        const int candidate = static_cast<int>(rng() % static_cast<unsigned>(k));
        bool free = true;
        for (const Shape& o : shapes)
          for (const Member& m : o.members)
            if (m.kind == Member::Inner && m.inner == candidate) free = false;
        for (const Member& m : shapes[candidate].members)
          if (m.kind == Member::Inner) free = false;
        for (const Member& m : s.members)
          if (m.kind == Member::Inner && m.inner == candidate) free = false;
        if (free) {
          s.members.push_back(inner(candidate));
          has_named = true;
        } else {
          s.members.push_back(unnamed("unsigned", 0));
        }
      }
    }
    if (!has_named) s.members.push_back(named("unsigned", 3));
    shapes.push_back(s);
  }
  return shapes;
}

// Every placement of one unnamed member of each width, and of two in a
// row, between every kind of member before and after it.
std::vector<Shape> placement_table() {
  const std::vector<std::vector<Member>> before = {
      {}, {plain("unsigned char")}, {plain("long")}, {named("unsigned", 3)}, {named("signed", 5)},
      {named("unsigned", 8)}, {named("unsigned", 4), named("unsigned", 4)}};
  const std::vector<std::vector<Member>> after = {
      {}, {plain("int")}, {named("unsigned", 1)}, {named("signed", 4)}, {named("unsigned", 8)},
      {named("unsigned", 2), plain("unsigned char")}};
  std::vector<Shape> shapes;
  for (int doubled = 0; doubled < 2; ++doubled) {
    for (int width = 0; width <= 8; ++width) {
      for (std::size_t b = 0; b < before.size(); ++b) {
        for (std::size_t a = 0; a < after.size(); ++a) {
          if (before[b].empty() && after[a].empty()) continue;
          Shape s;
          s.members = before[b];
          s.members.push_back(unnamed(width % 2 ? "signed" : "unsigned", width));
          if (doubled) s.members.push_back(unnamed("unsigned char", (width * 5 + static_cast<int>(a)) % 9));
          s.members.insert(s.members.end(), after[a].begin(), after[a].end());
          shapes.push_back(s);
        }
      }
    }
  }
  return shapes;
}

class InitializerLayoutTest : public TempDirTest {
 protected:
  // Builds and runs the program of `shapes` with each compiler program and
  // each of `settings`.
  void expect_program_passes(const std::vector<Shape>& shapes, unsigned seed,
                             const std::vector<std::string>& settings = {""}) {
    ProgramWriter writer(shapes, seed);
    const std::string source = writer.source();
    for (CProgram::Target target : CProgram::kBothTargets) {
      for (const std::string& setting : settings) {
        SCOPED_TRACE(std::string(CProgram::name(target)) + " " + setting + " seed " + std::to_string(seed));
        CProgram prog(dir() + "/" + CProgram::name(target) + std::to_string(seed) + setting, target);
        if (target == CProgram::Target::Extended) prog.add_object(ZV_MATHLIB_LIB);
        std::vector<std::string> options;
        if (!setting.empty()) options.push_back(setting);
        ASSERT_TRUE(prog.build(source, options)) << source;
        ASSERT_TRUE(prog.run()) << source;
        EXPECT_EQ(prog.value("fail", 2), 0u) << "first failed check " << prog.value("first_fail", 2) << "\n"
                                             << source;
        EXPECT_EQ(prog.value("pass", 2), writer.checks());
      }
    }
  }
};

// The forms that gave a byte too many: a zero-width member first, after a
// plain member, doubled, in nested structures; and the ones that were
// right, which must stay so.
TEST_F(InitializerLayoutTest, UnnamedZeroWidthMembers) {
  const std::vector<Shape> shapes = {
      {{plain("long"), unnamed("signed", 0), named("signed", 3)}},
      {{unnamed("unsigned", 0), named("unsigned", 5), plain("unsigned char")}},
      {{plain("int"), unnamed("unsigned", 0), unnamed("signed", 0), plain("int")}},
      {{named("unsigned", 3), unnamed("unsigned", 0), named("unsigned", 4)}},
      {{plain("unsigned char"), named("unsigned", 2), unnamed("unsigned", 0)}},
      {{unnamed("unsigned", 0), plain("short long"), unnamed("unsigned", 0)}},
      {{unnamed("unsigned", 3), named("unsigned", 5), unnamed("signed", 6), plain("int")}},
      {{plain("unsigned char"), unnamed("unsigned", 0), inner(1), unnamed("unsigned", 0), named("signed", 4)}},
      {{plain("unsigned char"), unnamed("unsigned", 0), named("unsigned", 3), unnamed("signed", 0), plain("int")}},
  };
  expect_program_passes(shapes, 1);
}

// Generated structures: a fixed few here, a round more with
// ZV_INIT_LAYOUT_ROUND=FIRST:COUNT.
TEST_F(InitializerLayoutTest, GeneratedStructures) {
  unsigned first = 6301;
  unsigned count = 2;
  std::vector<std::string> settings = {""};
  if (const char* round = std::getenv("ZV_INIT_LAYOUT_ROUND")) {
    const std::string text = round;
    const std::size_t colon = text.find(':');
    first = static_cast<unsigned>(std::strtoul(text.substr(0, colon).c_str(), nullptr, 10));
    count = colon == std::string::npos ? 1u
                                       : static_cast<unsigned>(std::strtoul(text.c_str() + colon + 1, nullptr, 10));
    settings = {"", "-O-"};
  }
  for (unsigned seed = first; seed < first + count; ++seed) {
    expect_program_passes(random_shapes(seed, 6), seed, settings);
    if (HasFatalFailure()) return;
  }
  std::printf("generated: %u programs of 6 structures from seed %u, %zu builds each\n", count, first,
              2 * settings.size());
}

// The whole table of placements, with ZV_INIT_LAYOUT_PLACEMENTS=1: every
// unnamed width beside every kind of member, in programs of four shapes
// (a module's initial data must fit a bank).
TEST_F(InitializerLayoutTest, EveryPlacement) {
  const char* all = std::getenv("ZV_INIT_LAYOUT_PLACEMENTS");
  if (all == nullptr || std::string(all) != "1") GTEST_SKIP() << "ZV_INIT_LAYOUT_PLACEMENTS=1 runs it";
  const std::vector<Shape> table = placement_table();
  for (std::size_t i = 0; i < table.size(); i += 4) {
    std::vector<Shape> part(table.begin() + static_cast<long>(i),
                            table.begin() + static_cast<long>(std::min(i + 4, table.size())));
    expect_program_passes(part, static_cast<unsigned>(i));
  }
  std::printf("placements: %zu structures\n", table.size());
}

}  // namespace
}  // namespace zvtest::initializer_layout_test
