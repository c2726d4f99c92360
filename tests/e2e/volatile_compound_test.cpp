// Compound assignments (&= |= ^= += -= *= /= %= <<= >>=) of volatile objects of
// every width and signedness, of every kind of object (a global, a
// volatile member of a structure that is not volatile, a member of a
// volatile structure, an object behind a pointer to volatile, an auto, a
// static local), with constants that decide the result (0, 1, -1, a mask)
// and with others, their value used or not (by an assignment, an operator,
// a conversion, a call, a comparison): on the simulator each byte of
// the object is written once, read at most once and before that write, and
// at least one byte is read (a used value is handed on from the
// computation, not read back from the object); and each statement leaves
// the value C gives, in the object and as its value.

#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "c_program.h"
#include "testsupport.h"
#include "volatile_accesses.h"

namespace zvtest::volatile_compound_test {
namespace {

struct Type {
  const char* key;
  const char* name;
  int bytes;
  bool is_signed;
};
const Type kTypes[] = {
    {"uc", "unsigned char", 1, false},      {"sc", "signed char", 1, true}, {"ui", "unsigned int", 2, false},
    {"si", "int", 2, true},                 {"us", "unsigned short long", 3, false},
    {"ss", "short long", 3, true},          {"ul", "unsigned long", 4, false},
    {"sl", "long", 4, true},
};
const Type kInt = {"si", "int", 2, true};

// A value converted to a type (two's complement, 8 to 32 bits).
long long convert(long long v, const Type& t) {
  const int bits = 8 * t.bytes;
  unsigned long long u = static_cast<unsigned long long>(v) & ((1ull << bits) - 1);
  if (t.is_signed && (u >> (bits - 1)) != 0) return static_cast<long long>(u) - (1ll << bits);
  return static_cast<long long>(u);
}

// The usual arithmetic conversions with a 16-bit int and a 24-bit short long.
Type common(Type a, Type b) {
  if (a.bytes < 2) a = kInt;
  if (b.bytes < 2) b = kInt;
  if (a.bytes == b.bytes) return a.is_signed ? b : a;
  if (a.is_signed == b.is_signed) return a.bytes > b.bytes ? a : b;
  const Type& u = a.is_signed ? b : a;
  const Type& s = a.is_signed ? a : b;
  return u.bytes >= s.bytes ? u : s;
}

long long compute(char op, long long x, const Type& tx, long long y, const Type& ty) {
  const Type ct = op == '<' || op == '>' ? (tx.bytes < 2 ? kInt : tx) : common(tx, ty);
  x = convert(x, ct);
  y = convert(y, ct);
  long long r = 0;
  switch (op) {
    case '&': r = x & y; break;
    case '|': r = x | y; break;
    case '^': r = x ^ y; break;
    case '+': r = x + y; break;
    case '-': r = x - y; break;
    case '*': r = static_cast<long long>(static_cast<unsigned long long>(x) * static_cast<unsigned long long>(y)); break;
    case '/': r = x / y; break;  // C truncates toward zero, as C++ does
    case '%': r = x % y; break;
    // A right shift brings zeros in at the top of the object's width, as
    // the compilers document.
    case '<': r = static_cast<long long>(static_cast<unsigned long long>(x) << y); break;
    default: r = static_cast<long long>((static_cast<unsigned long long>(x) & ((1ull << (8 * tx.bytes)) - 1)) >> y); break;
  }
  return convert(r, tx);
}

// The operands of each operator ('<' and '>' are the shifts): "k" is a
// non-volatile variable of the object's type holding 3, the others int
// constants. Multiplying and dividing by a power of two are shifts, whose
// unused forms the shift assignments' test takes in full.
struct Form {
  char op;
  std::vector<const char*> operands;
};
const Form kForms[] = {
    {'&', {"0", "-1", "4", "k"}},      {'|', {"0", "-1", "k"}},           {'^', {"0", "-1", "k"}},
    {'+', {"0", "1", "1000", "k"}},    {'-', {"0", "-1", "k"}},           {'*', {"0", "1", "-1", "3", "k"}},
    {'/', {"1", "-1", "3", "k"}},      {'%', {"1", "-1", "4", "1000", "k"}}, {'<', {"2"}},
    {'>', {"1"}},
};

// What takes the value of a compound assignment: an assignment, an
// operator, a conversion, a call, a comparison; each gives the same low
// bits with integer promotion or without.
struct Consumer {
  const char* before;
  const char* after;
  long long (*of)(long long);
};
const Consumer kConsumers[] = {
    {"(", ")", [](long long w) { return w; }},
    {"(", ") + 1", [](long long w) { return w + 1; }},
    {"(", ") * 3", [](long long w) { return w * 3; }},
    {"zv_pass(", ")", [](long long w) { return w; }},
    {"(", ") != 0", [](long long w) { return w != 0 ? 1ll : 0ll; }},
    {"-(", ")", [](long long w) { return -w; }},
    {"(unsigned char)(", ")", [](long long w) { return w & 0xff; }},
};

std::string operator_text(char op) { return op == '<' ? "<<" : op == '>' ? ">>" : std::string(1, op); }

// The kinds of object: declarations outside the function, inside it, the
// object's spelling and the lvalue whose address the check needs.
// A global takes multiplication, division and remainder (whose constant
// forms depend on the width and the sign) in every type and the other
// operators in two; the other kinds each operator in one type of
// kSomeTypes, a different one from kind to kind.
struct Kind {
  const char* name;
  bool every_type;
};
const Kind kKinds[] = {{"global", true}, {"member", false}, {"vstruct", false},
                       {"pointer", false}, {"auto", false},  {"static", false}};
const char* const kSomeTypes[] = {"uc", "sc", "ui", "ss", "ul", "sl"};

bool takes(std::size_t kind, const Type& t, std::size_t form) {
  if (kKinds[kind].every_type) {
    if (kForms[form].op == '*' || kForms[form].op == '/' || kForms[form].op == '%') return true;
    const std::size_t type = static_cast<std::size_t>(&t - kTypes);
    return type == form % std::size(kTypes) || type == (form + 4) % std::size(kTypes);
  }
  return std::string(kSomeTypes[(kind + form) % std::size(kSomeTypes)]) == t.key;
}

// The object's first value: its sign bit set, every byte different.
long long initial(const Type& t) { return convert(0x93A1B7C5ll, t); }

std::string literal(long long v, const Type& t) {
  return "(" + std::string(t.name) + ")" + std::to_string(v) + (t.bytes > 2 ? "L" : "");
}


// The source: one function per kind and type; every statement's segment
// (zv_mark = 2 up to zv_mark = 3) holds only its own accesses, zv_at says
// where the object lies.
std::string make_source(std::vector<MarkedStatement>& cases) {
  std::string decl = std::string(kSelfCheckPreamble) + "volatile unsigned char zv_mark;\nvolatile unsigned int zv_at;\n"
                     "long zv_pass(long x)\n{\n  return x;\n}\n";
  for (const Type& t : kTypes)
    decl += std::string(t.name) + " n" + t.key + ", r" + t.key + ", k" + t.key + " = 3;\n";
  std::string body;
  std::string calls;
  int fn = 0;
  for (std::size_t kind_index = 0; kind_index < std::size(kKinds); ++kind_index) {
    const Kind& kind = kKinds[kind_index];
    for (const Type& t : kTypes) {
      bool wanted = false;
      for (std::size_t i = 0; i < std::size(kForms); ++i) wanted = wanted || takes(kind_index, t, i);
      if (!wanted) continue;
      const std::string k = kind.name, tn = t.name, suffix = std::string(t.key) + std::to_string(fn);
      std::string v, address, local;
      if (k == "global") {
        decl += "volatile " + tn + " g" + suffix + ";\n";
        v = "g" + suffix;
      } else if (k == "member") {
        decl += "struct { unsigned char a; volatile " + tn + " m; } s" + suffix + ";\n";
        v = "s" + suffix + ".m";
      } else if (k == "vstruct") {
        decl += "volatile struct { unsigned char a; " + tn + " m; } vs" + suffix + ";\n";
        v = "vs" + suffix + ".m";
      } else if (k == "pointer") {
        decl += "volatile " + tn + " t" + suffix + ";\nvolatile " + tn + " *p" + suffix + ";\n";
        local = "  p" + suffix + " = &t" + suffix + ";\n";
        v = "(*p" + suffix + ")";
      } else {
        local = std::string("  ") + (k == "static" ? "static " : "") + "volatile " + tn + " l;\n";
        v = "l";
      }
      address = k == "pointer" ? "p" + suffix : "&" + v;
      // The plain variables are one set a type.
      const std::string plain = t.key;
      std::string f = "void f" + std::to_string(fn) + "(void)\n{\n" + local;
      f += "  zv_at = (unsigned int)" + address + ";\n";
      for (std::size_t form_index = 0; form_index < std::size(kForms); ++form_index) {
        if (!takes(kind_index, t, form_index)) continue;
        const Form& form = kForms[form_index];
        std::vector<std::pair<const char*, bool>> uses;
        for (const char* operand : form.operands) uses.push_back({operand, false});
        uses.push_back({"k", true});
        // A constant that decides the result, with the value used.
        if (form.op == '%' || form.op == '*' || form.op == '&') uses.push_back({form.operands[0], true});
        for (const auto& [operand, used] : uses) {
          const bool variable = std::string(operand) == "k";
          const std::string e = variable ? "k" + plain : std::string(operand);
          const std::string assignment = v + " " + operator_text(form.op) + "= " + e;
          // A used value goes to one of the consumers, in turn.
          const std::size_t consumer = (form_index + static_cast<std::size_t>(&t - kTypes) + kind_index) % std::size(kConsumers);
          const std::string stmt = used ? "n" + plain + " = " + kConsumers[consumer].before + assignment +
                                              kConsumers[consumer].after + ";"
                                        : assignment + ";";
          const long long x = initial(t);
          const long long y = variable ? 3 : std::stoll(operand);
          const long long want = compute(form.op, x, t, y, variable ? t : kInt);
          const long long consumed = convert(kConsumers[consumer].of(want), t);
          // Without integer promotion a byte is divided in 8 bits: only a
          // divisor of its own type means the same either way.
          const bool known = !(t.bytes == 1 && (form.op == '/' || form.op == '%') && !variable);
          const int id = static_cast<int>(cases.size()) + 1;
          // Each byte written once, read at most once and before that
          // write, some byte read.
          cases.push_back(marked_statement(std::string(kind.name) + " " + tn + ": " + stmt, t.bytes, "R?W", true));
          f += "  zv_mark = 1; " + v + " = " + literal(x, t) + "; zv_mark = 2; " + stmt + " zv_mark = 3; r" + plain +
               " = " + v + ";";
          if (known) {
            f += " check(" + std::to_string(id) + ", r" + plain + " == " + literal(want, t) + ");";
            if (used) f += " check(" + std::to_string(id) + ", n" + plain + " == " + literal(consumed, t) + ");";
          }
          f += "\n";
        }
      }
      body += f + "}\n";
      calls += "  f" + std::to_string(fn) + "();\n";
      ++fn;
    }
  }
  return decl + body + "void main(void)\n{\n" + calls + "}\n";
}

class VolatileCompoundTest : public TempDirTest {};

TEST_F(VolatileCompoundTest, EachByteIsReadAtMostOnceBeforeItsOneWrite) {
  std::vector<MarkedStatement> cases;
  const std::string source = make_source(cases);
  VolatileBuilds how(ZV_MATHLIB_LIB);
  how.builds = in_both_programs({"-O-", "", "-Oi+", "-Opa-"});
  how.budget = 50'000'000;
  // Each statement's segment runs from `zv_mark = 2` to the next marker;
  // zv_at holds the object's address.
  StatementMarks marks;
  marks.where = "zv_at";
  marks.opener = [](unsigned value, int opened) { return value == 2 ? opened : -1; };
  int compared = 0;
  ASSERT_NO_FATAL_FAILURE(for_each_build(dir(), source, how, [&](VolatileRun& run) {
    expect_checks_pass(run.prog, std::nullopt, [&](unsigned first) { return cases[first - 1].what; });
    compared += expect_statements(run, cases, marks);
  }));
  EXPECT_GE(compared, 3000);
}

}  // namespace
}  // namespace zvtest::volatile_compound_test
