// Pointer comparisons across every kind of pointer the dialect has: into
// data memory (plain, to const, to volatile, to near data, a volatile
// pointer object), into program memory (rom, near rom, far rom, a volatile
// far rom pointer object), to functions, to void and const void, and to
// another element type. Every ordered pair of kinds meets every relational
// and equality operator, and each kind meets the constant 0 on either
// side, in both compiler programs, with the optimizer on and off, with and
// without -ml (which widens rom and function pointers to 3 bytes).
//
// What the compiler accepts: two pointers whose pointed-to types agree
// when const, volatile and the memory they lie in are set aside (long with
// long, void with void, function with function), under every operator; a
// pointer to void and a pointer to an object under == and != when the
// pointed-to types have the same const and volatile and lie in the same
// memory; a pointer and 0 under == and !=. Everything else is refused with
// error 1128, never an internal error.
//
// The accepted comparisons run on the simulator, each in three forms (a
// condition on globals, a value stored from globals, a value of the
// parameters of a function), over rounds of addresses chosen so that a
// 16-bit or signed comparison gives another answer than the whole unsigned
// one: a far address above 0xFFFF against a near one with a greater low
// half, equal low halves with different upper bytes, addresses past 0x8000
// and 0x800000. A pointer of 2 bytes holds the low 16 bits of a round's
// address, a pointer of 3 bytes all 24; a comparison of a 2-byte and a
// 3-byte pointer compares the zero-extended narrow one with the wide one.
//
// The test suite runs a short round: the kinds whose code differs, the
// pairs shared between the two optimizer settings, one refused operator
// per pair of kinds. ZV_PTRCMP_FULL takes the whole table, ZV_PTRCMP_ROUNDS
// adds that many random rounds (seed ZV_PTRCMP_SEED, 1 by default) and
// ZV_PTRCMP_OPTIONS further compiler options (separated by spaces) to every
// build; scripts/pointer-compare.sh runs the longer rounds so.
// ZV_PTRCMP_KEEP names a directory where each program's source is written.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "c_program.h"
#include "optimizer_settings.h"
#include "testsupport.h"

namespace zvtest::pointer_compare_test {
namespace {

using Target = CProgram::Target;

// What a pointer points to, for the compiler's compatibility rule.
enum class Element { Long, UChar, Void, Function };

struct Kind {
  const char* name;
  const char* decl;  // declaration with %s for the name
  Element element;
  int bytes;         // without -ml
  int bytes_ml;      // with -ml
  // The pointed-to type's qualifiers and memory, for pairs with void.
  bool to_const, to_volatile, to_rom;
  // Among the kinds of the short round: those whose code differs (a const,
  // volatile or near pointed-to type or another element type is compared
  // by the same code as a plain data pointer).
  bool code_kind;
};

const Kind kKinds[] = {
    {"D", "long *%s", Element::Long, 2, 2, false, false, false, true},
    {"DC", "const long *%s", Element::Long, 2, 2, true, false, false, false},
    {"DV", "volatile long *%s", Element::Long, 2, 2, false, true, false, false},
    {"DN", "near long *%s", Element::Long, 2, 2, false, false, false, false},
    {"DP", "long *volatile %s", Element::Long, 2, 2, false, false, false, true},
    {"R", "const rom long *%s", Element::Long, 2, 3, true, false, true, true},
    {"RN", "const near rom long *%s", Element::Long, 2, 2, true, false, true, true},
    {"RF", "const far rom long *%s", Element::Long, 3, 3, true, false, true, true},
    {"RP", "const far rom long *volatile %s", Element::Long, 3, 3, true, false, true, true},
    {"F", "fn_t %s", Element::Function, 2, 3, false, false, true, true},
    {"V", "void *%s", Element::Void, 2, 2, false, false, false, true},
    {"CV", "const void *%s", Element::Void, 2, 2, true, false, false, false},
    {"UC", "unsigned char *%s", Element::UChar, 2, 2, false, false, false, false},
};

std::string declare(const Kind& k, const std::string& name) {
  std::string d = k.decl;
  return d.replace(d.find("%s"), 2, name);
}

// The operators, in the order of the bits of a result mask.
const char* const kOps[] = {"<", ">", "<=", ">=", "==", "!="};
constexpr unsigned kRelational = 0x0F, kEquality = 0x30;

// The operators the compiler accepts between kinds a and b (a mask of kOps).
unsigned accepted_ops(const Kind& a, const Kind& b) {
  if (a.element == b.element) return kRelational | kEquality;
  const bool void_pair = (a.element == Element::Void) != (b.element == Element::Void);
  const bool objects = a.element != Element::Function && b.element != Element::Function;
  if (void_pair && objects && a.to_const == b.to_const && a.to_volatile == b.to_volatile && a.to_rom == b.to_rom)
    return kEquality;
  return 0;
}

// The results of the six operators on two addresses (already cut to their
// pointers' widths) as a mask.
unsigned compare_mask(std::uint32_t x, std::uint32_t y) {
  return (x < y ? 1u : 0u) | (x > y ? 2u : 0u) | (x <= y ? 4u : 0u) | (x >= y ? 8u : 0u) | (x == y ? 16u : 0u) |
         (x != y ? 32u : 0u);
}

// The fixed rounds: a left and a right address (24 bits each).
const std::pair<std::uint32_t, std::uint32_t> kRounds[] = {
    {0x011000, 0x001234},  // far above 0xFFFF, low half below the other's
    {0x001234, 0x011000},
    {0x009000, 0x001234},  // past 0x8000: negative as a signed 16-bit number
    {0x001234, 0x009000},
    {0x019000, 0x009000},  // equal low halves
    {0x009000, 0x019000},
    {0x801234, 0x001234},  // past 0x800000
    {0x00ABCD, 0x00ABCD},
    {0x01ABCD, 0x01ABCD},
    {0x000100, 0x0000FF},  // borders of the bytes
    {0x010000, 0x00FFFF},
    {0x000000, 0x010000},
    {0x123456, 0x123457},
    {0x1200FF, 0x120100},
    {0xFFFFFF, 0x000000},
};

std::vector<std::pair<std::uint32_t, std::uint32_t>> rounds() {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> r(std::begin(kRounds), std::end(kRounds));
  const char* extra = std::getenv("ZV_PTRCMP_ROUNDS");
  const char* seed = std::getenv("ZV_PTRCMP_SEED");
  const long n = extra != nullptr ? std::strtol(extra, nullptr, 10) : 0;
  std::mt19937 rng(seed != nullptr ? static_cast<std::uint32_t>(std::strtoul(seed, nullptr, 10)) : 1u);
  for (long i = 0; i < n; ++i) {
    std::uint32_t x = rng() & 0xFFFFFF, y = rng() & 0xFFFFFF;
    switch (rng() % 5) {
      case 0: y = x; break;                                      // equal
      case 1: y = (y & 0xFF0000) | (x & 0xFFFF); break;          // equal low halves
      case 2: y = (x & 0xFF0000) | (y & 0xFFFF); break;          // equal upper bytes
      case 3: y = (x + 1 + (rng() & 3)) & 0xFFFFFF; break;       // neighbours
      default: break;
    }
    r.emplace_back(x, y);
  }
  return r;
}

struct Setting {
  Target target;
  bool ml;
  OptimizerSetting opt;
};

void PrintTo(const Setting& s, std::ostream* out) {
  *out << CProgram::name(s.target) << (s.ml ? ", -ml" : "") << ", optimizer " << s.opt.name;
}

int width(const Kind& k, bool ml) { return ml ? k.bytes_ml : k.bytes; }
std::uint32_t cut(std::uint32_t v, const Kind& k, bool ml) { return width(k, ml) == 3 ? v & 0xFFFFFF : v & 0xFFFF; }

std::vector<std::string> extra_options() {
  std::vector<std::string> out;
  const char* text = std::getenv("ZV_PTRCMP_OPTIONS");
  std::istringstream in(text != nullptr ? text : "");
  for (std::string o; in >> o;) out.push_back(o);
  return out;
}

// A comparison program and what it must find.
struct Program {
  std::string source;
  std::vector<std::string> what;  // by check number
  unsigned checks = 0;            // the checks one run makes
  unsigned comparisons = 0;       // comparisons in the source
};

const char* kHeader = R"(typedef void (*fn_t)(void);
unsigned char g;
unsigned short long X, Y;
unsigned char round_no;
unsigned int checks, fails;
unsigned int fail_id[16];
unsigned char fail_round[16], fail_got[16];

void bad(unsigned int id, unsigned char got)
{
  if (fails < 16) {
    fail_id[fails] = id;
    fail_round[fails] = round_no;
    fail_got[fails] = got;
  }
  fails++;
}

void seen(unsigned int id, unsigned char got, unsigned char want)
{
  checks++;
  if (got != want)
    bad(id, got);
}
)";

// Whether the short round is taken (the default) rather than the whole
// table (ZV_PTRCMP_FULL set).
bool short_round() { return std::getenv("ZV_PTRCMP_FULL") == nullptr; }

// The program of one setting. The whole table has every kind and every
// pair of kinds; the short round has the kinds whose code differs, and its
// pairs alternate between the two optimizer settings (`half` 0 or 1).
Program comparison_program(bool ml, int half) {
  const bool all = !short_round();
  Program p;
  std::ostringstream s;
  s << kHeader;
  for (const Kind& k : kKinds) s << declare(k, std::string("p_") + k.name) << ";\n" << declare(k, std::string("q_") + k.name) << ";\n";
  // The pointers of every kind take the round's addresses, cut to their
  // widths by the conversion.
  s << "\nvoid set(void)\n{\n";
  for (const Kind& k : kKinds) {
    std::string type = declare(k, "");
    // A volatile pointer object is converted to its non-volatile type.
    if (const auto at = type.find(" *volatile "); at != std::string::npos) type = type.substr(0, at) + " *";
    s << "  p_" << k.name << " = (" << type << ")X;\n  q_" << k.name << " = (" << type << ")Y;\n";
  }
  s << "}\n";

  struct Pair {
    const Kind* a;
    const Kind* b;
    unsigned ops;
    unsigned id;
  };
  std::vector<Pair> pairs;
  unsigned index = 0;
  for (const Kind& a : kKinds)
    for (const Kind& b : kKinds) {
      const unsigned ops = accepted_ops(a, b);
      if (ops == 0 || (!all && (!a.code_kind || !b.code_kind))) continue;
      if (!all && index++ % 2 != static_cast<unsigned>(half)) continue;
      Pair pair{&a, &b, ops, static_cast<unsigned>(p.what.size())};
      const std::string name = std::string(a.name) + " " + b.name;
      p.what.push_back(name + " in conditions on globals");
      p.what.push_back(name + " as values of globals");
      p.what.push_back(name + " as values of parameters");
      // A code section holds at most 65535 line numbers: a few pairs each,
      // their static locals and parameters (-scs, -sco) in a data section
      // of their own, which fits a bank.
      if (pairs.size() % 8 == 0)
        s << "\n#pragma code pairs_" << pairs.size() / 8 << "\n#pragma udata pair_data_" << pairs.size() / 8 << "\n";
      const std::string fa = std::string("p_") + a.name, fb = std::string("q_") + b.name;
      const std::string t = std::string(a.name) + "_" + b.name;
      // The parameters' function.
      s << "\nunsigned char c_" << t << "(" << declare(a, "a") << ", " << declare(b, "b") << ")\n{\n  return ";
      bool first = true;
      for (int i = 0; i < 6; ++i) {
        if (!(ops & (1u << i))) continue;
        s << (first ? "" : "\n         | ") << "(a " << kOps[i] << " b)" << (i == 0 ? "" : " << " + std::to_string(i));
        first = false;
        p.comparisons++;
      }
      s << ";\n}\n";
      s << "\nvoid t_" << t << "(unsigned char want)\n{\n  unsigned char m;\n  m = 0;\n";
      for (int i = 0; i < 6; ++i)
        if (ops & (1u << i)) s << "  if (" << fa << " " << kOps[i] << " " << fb << ") m |= " << (1u << i) << ";\n";
      s << "  seen(" << pair.id << ", m, want);\n";
      first = true;
      for (int i = 0; i < 6; ++i) {
        if (!(ops & (1u << i))) continue;
        s << "  g = (" << fa << " " << kOps[i] << " " << fb << ");\n";
        s << "  m " << (first ? "=" : "|=") << " g" << (i == 0 ? "" : " << " + std::to_string(i)) << ";\n";
        first = false;
      }
      s << "  seen(" << pair.id + 1 << ", m, want);\n";
      s << "  seen(" << pair.id + 2 << ", c_" << t << "(" << fa << ", " << fb << "), want);\n}\n";
      p.comparisons += 2 * __builtin_popcount(ops);
      pairs.push_back(pair);
    }
  // Each kind against 0, on either side, and as a truth value.
  struct Zero {
    const Kind* k;
    unsigned id;
  };
  std::vector<Zero> zeros;
  s << "\n#pragma code zeros\n#pragma udata zero_data\n";
  for (const Kind& k : kKinds) {
    if (!all && !k.code_kind) continue;
    Zero z{&k, static_cast<unsigned>(p.what.size())};
    p.what.push_back(std::string(k.name) + " against 0 in conditions");
    p.what.push_back(std::string(k.name) + " against 0 as values");
    const std::string v = std::string("p_") + k.name;
    s << "\nvoid z_" << k.name << "(unsigned char want)\n{\n  unsigned char m;\n  m = 0;\n";
    s << "  if (" << v << " == 0) m |= 1;\n  if (" << v << " != 0) m |= 2;\n  if (0 == " << v << ") m |= 4;\n";
    s << "  if (0 != " << v << ") m |= 8;\n  if (!" << v << ") m |= 16;\n  if (" << v << ") m |= 32;\n";
    s << "  seen(" << z.id << ", m, want);\n";
    s << "  g = (" << v << " == 0);\n  m = g;\n  g = (" << v << " != 0);\n  m |= g << 1;\n";
    s << "  g = (0 == " << v << ");\n  m |= g << 2;\n  g = (0 != " << v << ");\n  m |= g << 3;\n";
    s << "  g = !" << v << ";\n  m |= g << 4;\n  g = " << v << " ? 1 : 0;\n  m |= g << 5;\n";
    s << "  seen(" << z.id + 1 << ", m, want);\n}\n";
    p.comparisons += 24;
    zeros.push_back(z);
  }

  const auto all_rounds = rounds();
  for (std::size_t r = 0; r < all_rounds.size(); ++r) {
    const auto [x, y] = all_rounds[r];
    if (r % 16 == 0) s << "\n#pragma code rounds_" << r / 16 << "\n#pragma udata round_data_" << r / 16 << "\n";
    s << "\nvoid round_" << r << "(void)\n{\n  round_no = " << r << ";\n  X = 0x" << std::hex << x << ";\n  Y = 0x"
      << y << std::dec << ";\n  set();\n";
    for (const Pair& pair : pairs) {
      const unsigned want = compare_mask(cut(x, *pair.a, ml), cut(y, *pair.b, ml)) & pair.ops;
      s << "  t_" << pair.a->name << "_" << pair.b->name << "(" << want << ");\n";
      p.checks += 3;
    }
    for (const Zero& z : zeros) {
      const bool null = cut(x, *z.k, ml) == 0;
      s << "  z_" << z.k->name << "(" << (null ? 1 + 4 + 16 : 2 + 8 + 32) << ");\n";
      p.checks += 2;
    }
    s << "}\n";
  }
  s << "\n#pragma code\n#pragma udata\nvoid main(void)\n{\n";
  for (std::size_t r = 0; r < all_rounds.size(); ++r) s << "  round_" << r << "();\n";
  s << "}\n";
  p.source = s.str();
  return p;
}

std::string setting_name(const Setting& s) {
  return std::string(s.target == Target::Extended ? "Extended" : "NonExtended") + (s.ml ? "_Large" : "_Small") +
         "_Opt" + s.opt.name;
}

class PointerCompareRun : public TempDirTest, public ::testing::WithParamInterface<Setting> {};

TEST_P(PointerCompareRun, EveryAcceptedComparisonComputesTheWholeAddresses) {
  const Setting& setting = GetParam();
  const Program program = comparison_program(setting.ml, *setting.opt.option == '\0' ? 0 : 1);
  CProgram prog(dir(), setting.target);
  std::vector<std::string> options = with_setting({}, setting.opt);
  if (setting.ml) options.push_back("-ml");
  for (const std::string& o : extra_options()) options.push_back(o);
  if (const char* keep = std::getenv("ZV_PTRCMP_KEEP"); keep != nullptr && *keep != '\0')
    write_file(std::string(keep) + "/" + setting_name(setting) + ".c", program.source);
  ASSERT_TRUE(prog.build(program.source, options));
  ASSERT_TRUE(prog.run(200'000'000));
  const unsigned checks = prog.value("checks", 2);
  const unsigned fails = prog.value("fails", 2);
  EXPECT_EQ(checks, program.checks);
  EXPECT_EQ(fails, 0u);
  const auto all_rounds = rounds();
  for (unsigned i = 0; i < fails && i < 16; ++i) {
    const unsigned id = prog.sim().data_value(prog.address("fail_id") + 2 * i, 2);
    const unsigned r = prog.sim().data(prog.address("fail_round") + i);
    const unsigned got = prog.sim().data(prog.address("fail_got") + i);
    std::ostringstream line;
    line << (id < program.what.size() ? program.what[id] : "check " + std::to_string(id)) << ", round " << r;
    if (r < all_rounds.size())
      line << std::hex << " (0x" << all_rounds[r].first << ", 0x" << all_rounds[r].second << ")";
    line << ": mask " << std::dec << got;
    ADD_FAILURE() << line.str();
  }
  RecordProperty("comparisons", static_cast<int>(program.comparisons));
  RecordProperty("checks", static_cast<int>(checks));
}

std::vector<Setting> run_settings() {
  std::vector<Setting> out;
  for (Target t : CProgram::kBothTargets)
    for (bool ml : {false, true})
      for (const OptimizerSetting& o : kOptimizerSettings) out.push_back({t, ml, o});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Settings, PointerCompareRun, ::testing::ValuesIn(run_settings()),
                         [](const ::testing::TestParamInfo<Setting>& info) { return setting_name(info.param); });

// Tables placed where a 16-bit comparison goes wrong: a far one at 0x11000
// (low half 0x1000) and at 0x19000 (low half equal to the near one's), a
// near one at 0x9000. Pointers of each kind take their addresses, and
// every operator compares them both ways round; with -ml a plain rom
// pointer (3 bytes) meets a near rom one; pointers meet the tables'
// addresses themselves.
constexpr const char* kPlacedTables = R"(
#pragma romdata far_low = 0x11000
const far rom long far_low_table[2] = { 1, 2 };
#pragma romdata far_high = 0x19000
const far rom long far_high_table[2] = { 3, 4 };
#pragma romdata near_tables = 0x9000
const rom long near_table[2] = { 5, 6 };
const near rom long near_one = 7;
#pragma romdata

const near rom long *np;
const far rom long *fp;
const rom long *rp;
unsigned char g, lt, gt, le, ge, eq, ne;

void compare_far_near(void)
{
  lt = gt = le = ge = eq = ne = 0;
  if (fp < np) lt |= 1;
  if (fp > np) gt |= 1;
  if (fp <= np) le |= 1;
  if (fp >= np) ge |= 1;
  if (fp == np) eq |= 1;
  if (fp != np) ne |= 1;
  g = (np < fp); lt |= g << 1;
  g = (np > fp); gt |= g << 1;
  g = (np <= fp); le |= g << 1;
  g = (np >= fp); ge |= g << 1;
  g = (np == fp); eq |= g << 1;
  g = (np != fp); ne |= g << 1;
}

unsigned char plain_near, plain_far;
void compare_plain(void)
{
  plain_near = (rp < np) | (rp > np) << 1 | (rp == np) << 2 | (np >= rp) << 3;
  plain_far = (rp < fp) | (rp > fp) << 1 | (rp == fp) << 2 | (fp >= rp) << 3;
}

/* Pointers against the tables' addresses themselves. */
unsigned char k;
void compare_constants(void)
{
  k = 0;
  if (fp < near_table) k |= 1;
  if (near_table < fp) k |= 2;
  if (fp == near_table) k |= 4;
  if (&near_one != fp) k |= 8;
  if (np < far_high_table) k |= 16;
  if (far_high_table == np) k |= 32;
  if (far_high_table > &near_one) k |= 64;
  if (rp < far_high_table) k |= 128;
}

unsigned char r1[6], r2[6], r3[4], r4[4];
void main(void)
{
  np = near_table;
  fp = far_low_table;
  compare_far_near();
  r1[0] = lt; r1[1] = gt; r1[2] = le; r1[3] = ge; r1[4] = eq; r1[5] = ne;
  fp = far_high_table;
  compare_far_near();
  r2[0] = lt; r2[1] = gt; r2[2] = le; r2[3] = ge; r2[4] = eq; r2[5] = ne;
  rp = far_high_table;
  compare_plain();
  r3[0] = plain_near; r3[1] = plain_far;
  rp = near_table;
  compare_plain();
  r4[0] = plain_near; r4[1] = plain_far;
  rp = far_high_table;
  compare_constants();
}
)";

class PointerComparePlaced : public TempDirTest, public ::testing::WithParamInterface<Setting> {};

TEST_P(PointerComparePlaced, TablesAboveSixtyFourKilobytesCompareAsFarAddresses) {
  const Setting& setting = GetParam();
  CProgram prog(dir(), setting.target);
  std::vector<std::string> options = with_setting({}, setting.opt);
  if (setting.ml) options.push_back("-ml");
  ASSERT_TRUE(prog.build(kPlacedTables, options));
  ASSERT_TRUE(prog.run());
  ASSERT_EQ(prog.address("far_low_table"), 0x11000);
  ASSERT_EQ(prog.address("far_high_table"), 0x19000);
  ASSERT_EQ(prog.address("near_table"), 0x9000);
  auto bytes = [&](const char* name, int n) {
    std::vector<unsigned> v;
    for (int i = 0; i < n; ++i) v.push_back(prog.sim().data(prog.address(name) + i));
    return v;
  };
  // Bit 0 far OP near, bit 1 near OP far; lt, gt, le, ge, eq, ne. The far
  // table lies above the near one both times, though its low half lies
  // below (0x1000) and then equals it (0x9000).
  const std::vector<unsigned> far_above = {2, 1, 2, 1, 0, 3};
  EXPECT_EQ(bytes("r1", 6), far_above);
  EXPECT_EQ(bytes("r2", 6), far_above);
  // A plain rom pointer holds 16 bits without -ml: the far table's address
  // is cut to 0x9000, the near table's. Bits: rp < q, rp > q, rp == q, q >= rp.
  const unsigned equal = 4 | 8, below = 1 | 8, above = 2;
  EXPECT_EQ(bytes("r3", 2), (setting.ml ? std::vector<unsigned>{above, equal} : std::vector<unsigned>{equal, below}));
  EXPECT_EQ(bytes("r4", 2), (std::vector<unsigned>{equal, below}));
  // fp at 0x19000, np at 0x9000; rp holds 0x19000 with -ml, else 0x9000.
  EXPECT_EQ(prog.value("k", 1), 2u | 8u | 16u | 64u | (setting.ml ? 0u : 128u));
}

// Each program with and without -ml, the optimizer on for one of them.
std::vector<Setting> placed_settings() {
  return {{Target::Extended, false, kOptimizerSettings[0]},
          {Target::Extended, true, kOptimizerSettings[1]},
          {Target::NonExtended, false, kOptimizerSettings[1]},
          {Target::NonExtended, true, kOptimizerSettings[0]}};
}

INSTANTIATE_TEST_SUITE_P(Settings, PointerComparePlaced, ::testing::ValuesIn(placed_settings()),
                         [](const ::testing::TestParamInfo<Setting>& info) { return setting_name(info.param); });

// The refused comparisons, one a line, in files of at most 24 errors (a
// compiler program stops after 25): each line gets error 1128 and no
// other (a refused comparison whose value is assigned draws no follow-on
// 1131 from the assignment), nothing internal, and no object is written. The pointed-to types decide, not the operators: each pair of
// kinds meets one of the operators refused between them, in turn, as a
// condition or as a value; the whole table has every refused operator in
// both forms.
struct RefusedLine {
  std::string text;
  int errors;  // one error a line, as a condition or as a value assigned
};

std::vector<RefusedLine> refused_lines(bool all) {
  std::vector<RefusedLine> out;
  unsigned turn = 0;
  // Every fourth line of the short round a value, the others conditions.
  auto add = [&](const std::string& e, bool value) {
    if (value) out.push_back({"  g = (" + e + ");", 1});
    else out.push_back({"  if (" + e + ") g = 1;", 1});
  };
  for (const Kind& a : kKinds)
    for (const Kind& b : kKinds) {
      std::vector<int> refused;
      for (int i = 0; i < 6; ++i)
        if (!(accepted_ops(a, b) & (1u << i))) refused.push_back(i);
      if (refused.empty()) continue;
      if (all) {
        for (int i : refused) {
          const std::string e = std::string("p_") + a.name + " " + kOps[i] + " q_" + b.name;
          add(e, false);
          add(e, true);
        }
      } else {
        const int i = refused[turn % refused.size()];
        add(std::string("p_") + a.name + " " + kOps[i] + " q_" + b.name, turn % 4 == 3);
      }
      ++turn;
    }
  for (const Kind& k : kKinds)
    for (int i = 0; i < 4; ++i) {
      if (!all && static_cast<unsigned>(i) != turn % 4) continue;
      for (bool left : {true, false}) {
        const std::string e = left ? std::string("p_") + k.name + " " + kOps[i] + " 0"
                                   : std::string("0 ") + kOps[i] + " p_" + k.name;
        if (all) {
          add(e, false);
          add(e, true);
        } else {
          add(e, left == (turn % 2 == 0));
        }
      }
      ++turn;
    }
  return out;
}

class PointerCompareRefusal : public TempDirTest {};

// The files go in turn to the extended program and to the non-extended one
// with -ml (both in the whole table).
TEST_F(PointerCompareRefusal, RefusedComparisonsGetTheirOwnError) {
  const std::vector<RefusedLine> all = refused_lines(!short_round());
  std::vector<std::string> head = {"typedef void (*fn_t)(void);", "unsigned char g;"};
  for (const Kind& k : kKinds)
    head.push_back(declare(k, std::string("p_") + k.name) + "; " + declare(k, std::string("q_") + k.name) + ";");
  head.push_back("void main(void)");
  head.push_back("{");
  std::size_t next = 0;
  for (int file = 0; next < all.size(); ++file) {
    std::vector<std::string> lines = head;
    std::map<std::size_t, int> want;  // line number: errors
    for (int errors = 0; next < all.size() && errors + all[next].errors <= 24; ++next) {
      lines.push_back(all[next].text);
      want[lines.size()] = all[next].errors;
      errors += all[next].errors;
    }
    lines.push_back("}");
    std::string source;
    for (const std::string& l : lines) source += l + "\n";
    const std::string name = "refused" + std::to_string(file);
    write_file(path(name + ".c"), source);
    for (int program = 0; program < 2; ++program) {
      if (short_round() && program != file % 2) continue;
      std::vector<std::string> args = {program == 0 ? "--extended" : "--no-extended", "-p", CProgram::kDevice};
      if (program == 1) args.push_back("-ml");
      args.push_back(name + ".c");
      const RunResult run = run_tool("zorvan", args);
      const std::string out = run.out + run.err;
      const std::string what = name + (program == 0 ? " (extended)" : " (non-extended, -ml)");
      EXPECT_NE(run.status, 0) << what;
      EXPECT_FALSE(exists(path(name + ".o"))) << what;
      EXPECT_EQ(out.find("Fatal"), std::string::npos) << what << "\n" << out;
      EXPECT_EQ(out.find("internal"), std::string::npos) << what << "\n" << out;
      std::map<std::size_t, int> got;
      const std::regex message(R"(refused\d+\.c:(\d+):Error \[(\d+)\])");
      for (auto it = std::sregex_iterator(out.begin(), out.end(), message); it != std::sregex_iterator(); ++it) {
        const int number = std::stoi((*it)[2]);
        const std::size_t line = std::stoul((*it)[1]);
        if (number == 1128) got[line]++;
        else ADD_FAILURE() << what << ": " << it->str();
      }
      for (const auto& [line, errors] : want)
        EXPECT_EQ(got[line], 1) << what << " line " << line << ": " << lines[line - 1];
    }
  }
  RecordProperty("refused", static_cast<int>(all.size()));
}

}  // namespace
}  // namespace zvtest::pointer_compare_test
