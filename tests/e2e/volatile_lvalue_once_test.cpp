// Expressions that C evaluates once are evaluated once where a volatile
// object takes part: the controlling value of a switch is read once,
// however many cases test it; the lvalue of a compound assignment whose
// value is used has its address computed once (a volatile index or
// pointer read once, an index with side effects run once); and a
// comparison whose result the type alone decides (x >= 0U) still reads its
// volatile object. Counted per byte on the simulator in both compiler
// programs, with the values C gives; and, with an interrupt changing the
// object while main loops, the results C allows.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "c_program.h"
#include "optimizer_settings.h"
#include "testsupport.h"
#include "volatile_accesses.h"

namespace zvtest::volatile_lvalue_once_test {
namespace {

class VolatileOnceTest : public TempDirTest {};

// A constant of type `type` with the low bits of `value`.
std::string constant(const std::string& type, std::uint32_t value, int bytes) {
  return "(" + type + ")" + std::to_string(value & width_mask(bytes)) + "UL";
}

// The kinds of object: T stands for its type, @ for a suffix of the
// object's own.
using Kind = ObjectKind;
const Kind kKinds[] = {
    {"global", "volatile T g@;", nullptr, nullptr, "g@"},
    {"static", nullptr, "static volatile T sl;", nullptr, "sl"},
    {"auto", nullptr, "volatile T la;", nullptr, "la"},
    {"member", "struct { unsigned char a; volatile T m; } s@;", nullptr, nullptr, "s@.m"},
    {"vstruct", "volatile struct { unsigned char a; T m; } vs@;", nullptr, nullptr, "vs@.m"},
    {"auto vstruct", nullptr, "volatile struct { unsigned char a; T m; } lq;", nullptr, "lq.m"},
    {"auto array", nullptr, "volatile T lc[3];", nullptr, "lc[2]"},
    {"pointer", "volatile T pt@, *p@;", nullptr, "p@ = &pt@;", "(*p@)"},
    {"vstruct pointer", "volatile struct { unsigned char a; T m; } ps@, *pps@;", nullptr, "pps@ = &ps@;", "pps@->m"},
};

// A table's program: one function per object, each statement between
// `zv_mark = k;` and `zv_mark = 0;` with the address of the object whose
// bytes are counted in zv_where before it, then check k.
struct TableProgram {
  std::string decls = std::string(kSelfCheckPreamble) +
                      "volatile unsigned char zv_mark;\nvolatile unsigned int zv_where;\nlong N, NN;\n";
  std::string functions, calls;
  std::vector<MarkedStatement> statements;

  // `setup` before the mark (the object's address and values), `statement`
  // marked, `ok` checked after it.
  void add(std::string& body, const std::string& counted, const std::string& setup, const std::string& statement,
           const std::string& ok, MarkedStatement s) {
    statements.push_back(std::move(s));
    body += "  zv_where = (unsigned int)&" + counted + ";\n" + setup +
            marked_check(static_cast<int>(statements.size()), statement, ok);
  }
  // An object of `kind` and type `type`, its names made with `suffix`: its
  // globals declared, its locals and set-up put in `body`; gives its
  // spelling.
  std::string object(const Kind& kind, const std::string& type, const std::string& suffix, std::string& body) {
    const SpelledObject spelled = spell_object(kind, type, suffix);
    decls += spelled.global;
    body += spelled.body;
    return spelled.object;
  }
  // The globals declared from here on go to a section of their own: a
  // section lies in one bank, and the tables together need more.
  void section(const std::string& name) { decls += "#pragma udata " + name + "\n"; }
  // Each function's static locals (all its locals with -scs and -sco) go
  // to a section of the function's own, for the same reason.
  void function(const std::string& name, const std::string& body) {
    functions += "#pragma udata " + name + "_data\nvoid " + name + "(void)\n{\n" + body + "}\n";
    calls += "  " + name + "();\n";
  }
  std::string source() const { return decls + functions + "void main(void)\n{\n" + calls + "}\n"; }
};

// The builds of a table: both programs at the table settings; with
// ZV_ALL_SETTINGS=1 also the non-extended program with its static and
// overlay classes of locals.
void expect_table(const std::string& dir, const TableProgram& t) {
  const std::string source = t.source();
  ASSERT_NO_FATAL_FAILURE(expect_checked_table(dir, source, t.statements, VolatileBuilds(ZV_MATHLIB_LIB)));
  if (!all_settings()) return;
  for (const char* storage : {"-scs", "-sco"}) {
    VolatileBuilds how;
    how.builds = {};
    for (const char* setting : volatile_table_settings())
      how.builds.push_back({CProgram::Target::NonExtended, setting});
    how.non_extended_options = {storage};
    how.prefix = std::string(storage + 1) + "-";
    SCOPED_TRACE(storage);
    ASSERT_NO_FATAL_FAILURE(expect_checked_table(dir, source, t.statements, how));
  }
}

// switch on a volatile object of every width and kind: however many cases
// test the value, each byte is read once, and the arm C chooses runs; with
// no case matching, with one matching, without a default, and with a run
// of cases close together.
void add_switch_table(TableProgram& t) {
  t.section("switch_data");
  int variant = 0;
  for (const IntegerWidth& w : kIntegerWidths) {
    for (const Kind& kind : kKinds) {
      const bool is_signed = (variant++ % 2) == 1;
      const std::string T = is_signed ? w.signed_type : w.unsigned_type;
      const std::string sfx = "w" + std::to_string(w.bytes) + "_" + std::to_string(&kind - kKinds);
      std::string body;
      const std::string v = t.object(kind, T, sfx, body);
      // Every byte differs from the others; the cases differ from the value
      // in one byte each, the top one last.
      const std::uint32_t x = 0xA3C4B581u & width_mask(w.bytes);
      auto k = [&](std::uint32_t value) { return constant(T, value, w.bytes); };
      const std::string set = "  " + v + " = " + k(x) + ";\n  N = 5;\n";
      const std::uint32_t top = 0x80u << (8 * (w.bytes - 1));
      struct Form {
        const char* what;
        std::string text;
        int result;
      };
      const Form forms[] = {
          {"no case",
           "switch (V) { case A: N = 1; break; case B: N = 2; break; case C: N = 3; break; default: N = 4; }", 4},
          {"second case",
           "switch (V) { case A: N = 1; break; case X: N = 2; break; case C: N = 3; break; default: N = 4; }", 2},
          {"no default", "switch (V) { case A: N = 1; break; case B: N = 2; }", 5},
          {"close cases",
           "switch (V) { case D: N = 1; break; case E: N = 2; break; case F: N = 3; break; case X: N = 7; break; "
           "case G: N = 4; break; }",
           7},
      };
      for (const Form& f : forms) {
        // One form an object, rotating, without ZV_ALL_SETTINGS.
        const int object = variant - 1;
        if (!all_settings() && (&f - forms) != (object + object / 9) % 4) continue;
        std::string s = f.text;
        for (const auto& [name, value] : {std::pair<const char*, std::uint32_t>{"A", x ^ 1u},
                                          {"B", x ^ (w.bytes > 1 ? 0x100u : 2u)},
                                          {"C", x ^ top},
                                          {"X", x},
                                          {"D", x - 2},
                                          {"E", x - 1},
                                          {"F", x + 1},
                                          {"G", x + 2}})
          s = replace_all(s, std::string("case ") + name + ":", std::string("case ") + k(value) + ":");
        s = replace_all(s, "(V)", "(" + v + ")");
        t.add(body, v, set, s, "N == " + std::to_string(f.result) + " && " + v + " == " + k(x),
              marked_statement(std::string(kind.name) + " " + T + ", " + f.what + ": " + s, w.bytes, "R"));
      }
      t.function("sw" + sfx, body);
    }
  }
}

// The ways of reaching an array element or object whose address computation
// must run once: the counted object (index or pointer, read once, or read
// and written once where it steps), its declarations and set-up, the
// lvalue (E stands for the element array, of type T) and what must hold
// after.
struct Place {
  const char* name;
  const char* global;
  const char* local;
  const char* counted;
  int counted_bytes;
  const char* counted_pattern;
  const char* setup;
  const char* lvalue;
  const char* after;
};
const Place kPlaces[] = {
    {"volatile index", "volatile unsigned char vix;", nullptr, "vix", 1, "R", "vix = 1;", "E[vix]", "vix == 1"},
    {"volatile int index", "volatile int vin;", nullptr, "vin", 2, "R", "vin = 1;", "E[vin]", "vin == 1"},
    {"volatile auto index", nullptr, "volatile unsigned char lix;", "lix", 1, "R", "lix = 1;", "E[lix]", "lix == 1"},
    {"volatile pointer", "T * volatile vp@;", nullptr, "vp@", 2, "R", "vp@ = &E[1];", "(*vp@)", "vp@ == &E[1]"},
    {"volatile pointer, index", "T * volatile vq@;", nullptr, "vq@", 2, "R", "vq@ = &E[0];", "vq@[1]", "vq@ == &E[0]"},
    {"index stepped", "volatile unsigned char vi2;", nullptr, "vi2", 1, "RW", "vi2 = 1;", "E[vi2++]", "vi2 == 2"},
    {"pointer stepped", "T * volatile vs@;", nullptr, "vs@", 2, "RW", "vs@ = &E[1];", "(*vs@++)", "vs@ == &E[2]"},
    {"index from a call", "volatile unsigned char calls;\nunsigned char next(void) { return ++calls; }", nullptr,
     "calls", 1, "RW", "calls = 0;", "E[next()]", "calls == 1"},
};

// The operators: each op= with a constant that needs every byte, =, ++
// before and -- after.
const char* const kOperators[] = {"(L += 3)",    "(L -= 5)",    "(L *= 3)",    "(L /= 3)",  "(L %= 7)",
                                  "(L &= 0x5C)", "(L |= 0x40)", "(L ^= 0x1C)", "(L <<= 2)", "(L >>= 1)",
                                  "(L = 0x5A)",  "++L",         "L--"};

// How the value is used.
const char* const kConsumers[] = {"N = E;", "if (E) N = 1; else N = 2;", "N = E + 1;", "N = !E;"};

// The used value of every assignment operator on an element reached by a
// volatile index or pointer, or by an index or pointer with side effects:
// the address is computed once, and the element and the value are those of
// the same statement on a plain variable. Elements volatile and not, every
// width, rotating over the cases.
void add_compound_table(TableProgram& t, std::size_t first_place = 0, std::size_t end_place = std::size(kPlaces)) {
  t.section("compound_data");
  // The elements' arrays and plain variables, declared where first used.
  std::set<std::string> declared;
  auto declare = [&](const std::string& text) {
    if (declared.insert(text).second) t.decls += text + "\n";
  };
  // Every seventeenth case without ZV_ALL_SETTINGS: each operator, each
  // consumer and each place among them.
  const int everything = all_settings() ? 1 : 17;
  int n = 0;
  for (std::size_t pi = first_place; pi < end_place; ++pi) {
    const Place& place = kPlaces[pi];
    // A function per few statements: each keeps locals of its own (a
    // pointer to the lvalue, the value), and a frame has a bound.
    const std::string locals = place.local != nullptr ? std::string("  ") + place.local + "\n" : "";
    std::string body = locals;
    int in_body = 0;
    for (std::size_t oi = 0; oi < std::size(kOperators); ++oi)
      for (std::size_t ci = 0; ci < std::size(kConsumers); ++ci) {
        if (n++ % everything != 0) continue;
        const int w = static_cast<int>((pi * 3 + oi + ci * 5) % 4);
        const int vol = static_cast<int>((pi + oi + ci) % 2);
        const std::string op = kOperators[oi];
        // Right shifts of negative values fill with zeros (documented): the
        // table shifts unsigned elements only.
        const bool is_signed = (pi + ci + oi / 2) % 2 == 1 && op.find(">>") == std::string::npos;
        const IntegerWidth& iw = kIntegerWidths[w];
        const std::string T = is_signed ? iw.signed_type : iw.unsigned_type;
        const std::string sfx = std::to_string(w) + std::to_string(vol) + (is_signed ? "s" : "u");
        const std::string E = "e" + sfx;
        declare((vol != 0 ? "volatile " : "") + T + " " + E + "[3];");
        declare(T + " pl" + sfx + ";");
        auto spell = [&](const char* text) {
          return replace_all(replace_all(replace_all(text, "T", (vol != 0 ? "volatile " : "") + T), "@", sfx), "E", E);
        };
        if (place.global != nullptr) declare(spell(place.global));
        const std::string lvalue = spell(place.lvalue);
        const std::string consumer = kConsumers[ci];
        const std::string stmt = replace_all(consumer, "E", replace_all(op, "L", lvalue));
        // The same statement on a plain variable of the element's type.
        const std::string pl = "pl" + sfx;
        const std::string plain_stmt = replace_all(replace_all(consumer, "N", "NN"), "E", replace_all(op, "L", pl));
        const std::uint32_t x = 0xB7C6A539u & width_mask(iw.bytes);
        const std::string init = constant(T, x, iw.bytes);
        const std::string setup = "  " + E + "[0] = 0x11; " + E + "[1] = " + init + "; " + E + "[2] = 0x22; " + pl +
                                  " = " + init + ";\n  N = 99; NN = 99;\n  " + plain_stmt + "\n  " +
                                  spell(place.setup) + "\n";
        const std::string ok =
            E + "[0] == 0x11 && " + E + "[1] == " + pl + " && " + E + "[2] == 0x22 && N == NN && " + spell(place.after);
        t.add(body, spell(place.counted), setup, stmt, ok,
              marked_statement(std::string(place.name) + ", " + (vol != 0 ? "volatile " : "") + T + ": " + stmt,
                               place.counted_bytes, place.counted_pattern));
        if (++in_body == 6) {
          t.function("cv" + std::to_string(t.statements.size()), body);
          body = locals;
          in_body = 0;
        }
      }
    if (in_body > 0) t.function("cv" + std::to_string(t.statements.size()), body);
  }
}

// The used value of an assignment whose element is found by a call (an
// index from a call, a pointer a call returns) is the value written: the
// element is read only where its operator reads it, whoever takes the
// value (a condition, &&, ?:, an argument, a return value, a sum).
const char* const kElementPlaces[] = {"E[at1()]", "(*pe@())"};
const struct {
  const char* op;
  const char* pattern;
} kElementOperators[] = {{"(L = 0x5A)", "W"}, {"(L += 3)", "RW"}, {"(L |= 0x40)", "RW"}, {"++L", "RW"}, {"L--", "RW"}};
const char* const kElementConsumers[] = {"if (E) N = 1; else N = 2;", "N = E && N;",         "N = E ? 1 : 2;",
                                         "N = take(E);",              "N = give@();",        "N = (E) + 1;",
                                         "while (E) { N = 1; break; }"};

void add_element_value_table(TableProgram& t) {
  t.section("element_data");
  t.decls += "unsigned char at1(void) { return 1; }\nlong take(long x) { return x; }\n";
  // Every third case without ZV_ALL_SETTINGS: each operator, consumer,
  // place and width among them.
  const int everything = all_settings() ? 1 : 3;
  int n = 0;
  std::string body;
  int in_body = 0;
  for (std::size_t ci = 0; ci < std::size(kElementConsumers); ++ci)
    for (std::size_t oi = 0; oi < std::size(kElementOperators); ++oi) {
      if (n++ % everything != 0) continue;
      const std::size_t pi = (ci + oi) % 2;
      const IntegerWidth& iw = kIntegerWidths[(ci + 2 * oi) % 4];
      const std::string T = iw.unsigned_type;
      const std::string sfx = std::to_string(t.statements.size());
      const std::string E = "ee" + sfx, pl = "pe" + sfx + "v";
      t.decls += "volatile " + T + " " + E + "[3];\n" + T + " " + pl + ";\n";
      if (pi == 1) t.decls += "volatile " + T + " *pe" + sfx + "(void) { return &" + E + "[1]; }\n";
      const std::string op = kElementOperators[oi].op;
      const std::string used = replace_all(op, "L", replace_all(replace_all(kElementPlaces[pi], "E", E), "@", sfx));
      const std::string plain = replace_all(op, "L", pl);
      const std::string consumer = kElementConsumers[ci];
      const std::string stmt = replace_all(replace_all(consumer, "@", sfx), "E", used);
      const std::string plain_stmt = replace_all(replace_all(replace_all(consumer, "N", "NN"), "@", sfx + "p"), "E", plain);
      if (consumer.find('@') != std::string::npos) {
        t.decls += "long give" + sfx + "(void) { return " + used + "; }\n";
        t.decls += "long give" + sfx + "p(void) { return " + plain + "; }\n";
      }
      const std::uint32_t x = 0xB7C6A539u & width_mask(iw.bytes);
      const std::string init = constant(T, x, iw.bytes);
      const std::string setup = "  " + E + "[0] = 0x11; " + E + "[1] = " + init + "; " + E + "[2] = 0x22; " + pl +
                                " = " + init + ";\n  N = 99; NN = 99;\n  " + plain_stmt + "\n";
      const std::string ok = E + "[0] == 0x11 && " + E + "[1] == " + pl + " && " + E + "[2] == 0x22 && N == NN";
      t.add(body, E + "[1]", setup, stmt, ok,
            marked_statement("element by a call, " + T + ": " + stmt, iw.bytes, kElementOperators[oi].pattern));
      if (++in_body == 6) {
        t.function("ev" + sfx, body);
        body.clear();
        in_body = 0;
      }
    }
  if (in_body > 0) t.function("ev" + std::to_string(t.statements.size()), body);
}

// An operation whose result is known without its volatile operand's value
// (a remainder by 1 or -1, a product with 0, an AND with 0) still reads the
// operand, once, for every kind of object: a remainder every byte, a
// product or an AND with 0 at least one (it needs none of them).
void add_known_result_table(TableProgram& t) {
  t.section("known_data");
  const char* const forms[] = {"N = V % 1;", "N = (V % 1) + 2;", "if (V % 1) N = 1; else N = 2;", "N = V * 0;",
                               "N = V & 0;"};
  std::size_t row = 0;
  for (const Kind& kind : kKinds) {
    for (const bool is_signed : {false, true}) {
      const std::size_t k = row++;
      const IntegerWidth& iw = kIntegerWidths[k % 3 == 2 ? 1 : 0];
      const std::string T = is_signed ? iw.signed_type : iw.unsigned_type;
      std::string body;
      const std::string v = t.object(kind, T, "k" + std::to_string(k), body);
      body += "  " + v + " = 7;\n";
      for (std::size_t fi = k % 2; fi < std::size(forms); fi += 2) {
        std::string form = forms[fi];
        if (is_signed && fi == 0) form = "N = V % -1;";
        const std::string stmt = replace_all(form, "V", v);
        const std::string expected = form.find("+ 2") != std::string::npos ? "2" : form.find("if") == 0 ? "2" : "0";
        t.add(body, v, "  N = 99;\n", stmt, "N == " + expected + " && " + v + " == 7",
              marked_statement(std::string(kind.name) + ", " + T + ": " + stmt, iw.bytes, fi < 3 ? "R" : "R?",
                               fi >= 3));
      }
      t.function("kr" + std::to_string(k), body);
    }
  }
}

// A comparison whose result the type alone decides (nothing unsigned is
// below 0, nothing is above its type's largest value or below its
// smallest) reads its volatile object all the same, as a value and as a
// condition, for every kind of object and integer type.
void add_compare_table(TableProgram& t, int only_bytes = 0) {
  t.section("compare_data");
  // Every thirty-first case without ZV_ALL_SETTINGS: each form as a value
  // and as a condition, each type and kind of object among them.
  const int everything = all_settings() ? 1 : 31;
  int n = 0;
  for (const IntegerWidth& w : kIntegerWidths)
    for (const bool is_signed : {false, true})
      for (const Kind& kind : kKinds) {
        if (only_bytes != 0 && w.bytes != only_bytes) continue;
        const std::string T = is_signed ? w.signed_type : w.unsigned_type;
        const std::string sfx =
            "c" + std::to_string(w.bytes) + (is_signed ? "s" : "u") + std::to_string(&kind - kKinds);
        std::string body;
        const std::string v = t.object(kind, T, sfx, body);
        const std::uint32_t umax = width_mask(w.bytes);
        const std::string suffix = w.bytes == 4 ? "UL" : w.bytes == 3 ? "UL" : "U";
        // The type's bounds as constants of types that hold them.
        const std::string max =
            is_signed ? std::to_string(umax >> 1) + (w.bytes > 2 ? "L" : "") : std::to_string(umax) + suffix;
        const std::string min =
            is_signed ? "(-" + std::to_string(umax >> 1) + (w.bytes > 2 ? "L" : "") + " - 1)" : "0" + suffix;
        struct Form {
          std::string text;
          bool truth;
        };
        const std::vector<Form> forms = {
            {"V >= " + min, true}, {"V < " + min, false}, {min + " <= V", true}, {min + " > V", false},
            {"V <= " + max, true}, {"V > " + max, false}, {max + " >= V", true}, {max + " < V", false},
        };
        const std::uint32_t x = (is_signed ? 0xA3C4B581u : 0x5AC4B581u) & umax;
        for (const Form& f : forms)
          for (const bool condition : {false, true}) {
            if (n++ % everything != 0) continue;
            const std::string e = replace_all(f.text, "V", v);
            const std::string stmt = condition ? "if (" + e + ") N = 1; else N = 2;" : "N = " + e + ";";
            const int result = condition ? (f.truth ? 1 : 2) : (f.truth ? 1 : 0);
            t.add(body, v, "  " + v + " = " + constant(T, x, w.bytes) + ";\n  N = 99;\n", stmt,
                  "N == " + std::to_string(result),
                  marked_statement(std::string(kind.name) + " " + T + ": " + stmt, w.bytes, "R?", true));
          }
        t.function("cmp" + sfx, body);
      }
}

// The three tables, a share of each in one program; with ZV_ALL_SETTINGS=1
// whole, in programs of a size an object can hold.
TEST_F(VolatileOnceTest, SwitchUsedCompoundValueAndDecidedCompareEvaluateOnce) {
  std::vector<TableProgram> programs;
  if (!all_settings()) {
    TableProgram& t = programs.emplace_back();
    add_switch_table(t);
    add_compound_table(t);
    add_compare_table(t);
    add_element_value_table(t);
    add_known_result_table(t);
  } else {
    add_switch_table(programs.emplace_back());
    add_element_value_table(programs.emplace_back());
    add_known_result_table(programs.back());
    add_compound_table(programs.emplace_back(), 0, std::size(kPlaces) / 2);
    add_compound_table(programs.emplace_back(), std::size(kPlaces) / 2);
    for (const IntegerWidth& w : kIntegerWidths) add_compare_table(programs.emplace_back(), w.bytes);
  }
  for (std::size_t i = 0; i < programs.size(); ++i) {
    SCOPED_TRACE("program " + std::to_string(i));
    ASSERT_NO_FATAL_FAILURE(expect_table(path("p" + std::to_string(i)), programs[i]));
  }
}

// The interrupt changes the object while main loops: a switch on an object
// that flips between two of its cases never takes the default, and a used
// increment at a flipping index (or through a flipping pointer) hands on
// the new value of the element it incremented.
TEST_F(VolatileOnceTest, AnInterruptChangingTheObjectLeavesWhatCAllows) {
  const std::string source = R"(
extern volatile near unsigned char INTCON, T0CON, TMR0L;
volatile unsigned int vu = 0x3401;
volatile unsigned long vl = 0x12345601UL;
volatile unsigned char vix;
volatile unsigned char ac[2];
volatile unsigned int aw[2];
volatile unsigned char * volatile vpp = &ac[0];
volatile unsigned int ticks;
unsigned int hits[6], bad[6];

#pragma interrupt isr
void isr(void)
{
  INTCON &= 0xFB;
  ticks++;
  vu = vu == 0x3401 ? 0x3402 : 0x3401;
  vl = vl == 0x12345601UL ? 0x12345602UL : 0x12345601UL;
  vix ^= 1;
  vpp = vpp == &ac[0] ? &ac[1] : &ac[0];
  TMR0L = 0x80 + ((unsigned char)ticks & 0x3F);
}

#pragma code high_vector=0x08
void vector(void)
{
  _asm GOTO isr _endasm
}
#pragma code

void main(void)
{
  unsigned int i;
  unsigned char n, a0, a1;
  unsigned int m, w0, w1;
  T0CON = 0xC8;
  INTCON = 0xA0;
  for (i = 0; i < 300; i++) {
    switch (vu) {
      case 0x3401: hits[0]++; break;
      case 0x3402: hits[0]++; break;
      case 0x3403: bad[0]++; break;
      default: bad[0]++;
    }
    switch (vl) {
      case 0x12345601UL: hits[1]++; break;
      case 0x12345603UL: bad[1]++; break;
      case 0x12345602UL: hits[1]++; break;
      default: bad[1]++;
    }
  }
  for (i = 0; i < 200; i++) {
    a0 = ac[0];
    a1 = ac[1];
    n = (ac[vix] += 1);
    if (ac[0] == (unsigned char)(a0 + 1) && ac[1] == a1 && n == ac[0]) hits[2]++;
    else if (ac[1] == (unsigned char)(a1 + 1) && ac[0] == a0 && n == ac[1]) hits[2]++;
    else bad[2]++;
  }
  for (i = 0; i < 200; i++) {
    w0 = aw[0];
    w1 = aw[1];
    m = (aw[vix] += 0x101);
    if (aw[0] == w0 + 0x101 && aw[1] == w1 && m == aw[0]) hits[3]++;
    else if (aw[1] == w1 + 0x101 && aw[0] == w0 && m == aw[1]) hits[3]++;
    else bad[3]++;
  }
  ac[0] = 0;
  ac[1] = 0;
  for (i = 0; i < 200; i++) {
    a0 = ac[0];
    a1 = ac[1];
    n = (*vpp += 1);
    if (ac[0] == (unsigned char)(a0 + 1) && ac[1] == a1 && n == ac[0]) hits[4]++;
    else if (ac[1] == (unsigned char)(a1 + 1) && ac[0] == a0 && n == ac[1]) hits[4]++;
    else bad[4]++;
    if (((*vpp |= 0x40) & 0x40) != 0) hits[5]++;
    else bad[5]++;
    *vpp &= 0x3F;
  }
  INTCON = 0;
}
)";
  for (const VolatileBuild& b : in_both_programs()) {
    const std::string build =
        std::string(CProgram::name(b.target)) + " " + (*b.setting != '\0' ? b.setting : "default");
    SCOPED_TRACE(build);
    CProgram prog(path(std::string(CProgram::name(b.target)) + (*b.setting != '\0' ? b.setting : "-default")),
                  b.target);
    std::vector<std::string> options;
    if (*b.setting != '\0') options.push_back(b.setting);
    ASSERT_TRUE(prog.build(source, options));
    ASSERT_TRUE(prog.run()) << prog.listing();
    EXPECT_GT(prog.value("ticks", 2), 200u);
    const long hits = prog.address("hits"), bad = prog.address("bad");
    const unsigned loops[] = {300, 300, 200, 200, 200, 200};
    for (int k = 0; k < 6; ++k) {
      EXPECT_EQ(prog.sim().data_value(static_cast<std::uint32_t>(bad + 2 * k), 2), 0u) << "loop " << k;
      EXPECT_EQ(prog.sim().data_value(static_cast<std::uint32_t>(hits + 2 * k), 2), loops[k]) << "loop " << k;
    }
  }
}

}  // namespace
}  // namespace zvtest::volatile_lvalue_once_test
