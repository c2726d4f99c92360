// Forms of code that move whole bytes, step pointers or compute in place,
// over volatile objects: on the simulator each statement touches the bytes
// of its object as C says, in both compiler programs at the settings of the
// volatile tables, and gets the value C gives.
// - Shifts by whole bytes, and products and quotients by 256 and 65536,
//   of every width and kind of object: each byte read once, then written
//   once, even where the result does not need the byte's old value.
// - Taking the address of a member at every offset of a volatile
//   structure, reached every way: no byte of the structure is touched.
// - 8-bit products by every constant through a pointer and an index: one
//   read and one write, no intermediate value written.
// - Compound assignments by constants with every bit set or clear of autos
//   at several frame offsets: one read and one write a byte.
// - Compound assignments with operands that leave the value or decide it
//   alone, ++ and --, of every kind of object and of bit-fields, in every
//   context that drops the value: each byte read, then written.
// - Dropped reads of the special registers the code generator also uses:
//   each byte read once.
// - Bytes compared for equality with constants wider than they: read.
// ZV_ALL_SETTINGS=1 runs every type, constant, frame offset, form, context
// and register of the tables, and the non-extended program's -scs and -sco
// storage classes.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "c_program.h"
#include "testsupport.h"
#include "volatile_accesses.h"

namespace zvtest {
namespace {

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%lXUL", static_cast<unsigned long>(value));
  return text;
}

// A program of marked statements, each in a function of a few statements,
// with its self-checks (kSelfCheckPreamble) after each.
class TableProgram {
 public:
  explicit TableProgram(std::string decls)
      : decls_(std::string(kSelfCheckPreamble) +
               "volatile unsigned char zv_mark;\nvolatile unsigned int zv_where;\n" + std::move(decls)) {}

  void declare(const std::string& text) { decls_ += text; }

  // A statement over the object `object` (its address goes to zv_where,
  // `setup` runs first) whose bytes take `patterns`, checked by `check`
  // after it. `locals` are the function's declarations, `params` its
  // parameter list and `args` the call's arguments.
  void add(const std::string& what, const std::string& locals, const std::string& setup, const std::string& object,
           const std::string& statement, const std::string& check, std::vector<std::string> patterns,
           const std::string& params = "void", const std::string& args = "") {
    statements_.push_back({what, std::move(patterns), false});
    const std::string k = std::to_string(statements_.size());
    const std::string name = "f" + k;
    // The statics of functions (and autos under -scs) go to sections of at
    // most a bank, the code to sections of a size an object file takes.
    if (statements_.size() % 4 == 1) functions_ += "#pragma udata frames" + k + "\n#pragma code code" + k + "\n";
    functions_ += "void " + name + "(" + params + ")\n{\n" + locals + setup + "  zv_where = (unsigned int)&" +
                  object + ";\n" + marked_check(static_cast<int>(statements_.size()), statement, check) + "}\n";
    calls_.push_back(name + "(" + args + ");");
  }

  const std::vector<MarkedStatement>& statements() const { return statements_; }

  // main calls a function of 32 calls at a time: a function may make only
  // so many calls.
  std::string source() const {
    std::string groups, main_calls;
    for (std::size_t i = 0; i < calls_.size(); i += 32) {
      const std::string g = "calls" + std::to_string(i / 32);
      groups += "void " + g + "(void)\n{\n";
      for (std::size_t j = i; j < calls_.size() && j < i + 32; ++j) groups += "  " + calls_[j] + "\n";
      groups += "}\n";
      main_calls += "  " + g + "();\n";
    }
    return decls_ + functions_ + groups + "void main(void)\n{\n" + main_calls + "}\n";
  }

 private:
  std::string decls_, functions_;
  std::vector<std::string> calls_;
  std::vector<MarkedStatement> statements_;
};

// The builds of a table: both programs at the volatile tables' settings,
// and with ZV_ALL_SETTINGS=1 the non-extended program under -scs and -sco
// (autos become statics, or overlaid statics).
std::vector<VolatileBuilds> table_builds() {
  std::vector<VolatileBuilds> all;
  all.emplace_back(ZV_MATHLIB_LIB);
  if (all_settings()) {
    for (const char* storage : {"-scs", "-sco"}) {
      VolatileBuilds how(ZV_MATHLIB_LIB);
      how.builds.clear();
      for (const VolatileBuild& b : in_both_programs())
        if (b.target == CProgram::Target::NonExtended) how.builds.push_back(b);
      how.non_extended_options = {storage};
      how.prefix = std::string(storage + 1) + "-";
      all.push_back(how);
    }
  }
  return all;
}

void run_table(const std::string& dir, const TableProgram& program, bool non_extended_only = false) {
  for (VolatileBuilds how : table_builds()) {
    if (non_extended_only)
      std::erase_if(how.builds, [](const VolatileBuild& b) { return b.target == CProgram::Target::Extended; });
    SCOPED_TRACE(how.non_extended_options.empty() ? "" : how.non_extended_options[0]);
    ASSERT_NO_FATAL_FAILURE(expect_checked_table(dir, program.source(), program.statements(), how));
  }
}

// A kind of object: how a function declares and names it. T is the type,
// I the name of its declarations (unique in the program).
struct Kind {
  const char* name;
  const char* global;  // declarations at file scope
  const char* local;   // declarations in the function
  const char* object;  // the object, as an lvalue
};
const Kind kKinds[] = {
    {"global", "volatile T gI;\n", "", "gI"},
    {"auto", "", "  unsigned char padI[3];\n  volatile T v;\n", "v"},
    {"static local", "", "  static volatile T v;\n", "v"},
    {"member of a volatile structure", "volatile struct { unsigned char a; T m; } sI;\n", "", "sI.m"},
    {"volatile member through a pointer",
     "struct { unsigned char a, b; volatile T m; } tI, *pI = &tI;\n", "", "pI->m"},
    {"pointer to volatile", "volatile T tI, *pI = &tI;\n", "", "(*pI)"},
    {"element by constant index", "volatile T aI[3];\n", "", "aI[2]"},
    {"element by variable index", "volatile T aI[3];\n", "", "aI[i1]"},
    {"element of an auto array by variable index", "", "  volatile T la[3];\n", "la[i1]"},
};

// The forms of table 1: a shift by whole bytes, or a product or quotient
// by 256 or 65536. `count` is the shift's bits (products: left).
struct WholeByteForm {
  const char* text;
  char op;  // '<' or '>'
  int count;
  bool unsigned_only;  // a shift (which lets zeros in for every type)
};
const WholeByteForm kWholeByteForms[] = {
    {"V >>= 8;", '>', 8, true},   {"V >>= 16;", '>', 16, true}, {"V >>= 24;", '>', 24, true},
    {"V <<= 8;", '<', 8, true},   {"V <<= 16;", '<', 16, true}, {"V <<= 24;", '<', 24, true},
    {"V /= 256;", '/', 8, false}, {"V /= 65536;", '/', 16, false}, {"V *= 256;", '<', 8, false},
    {"V *= 65536;", '<', 16, false},
};

constexpr std::uint32_t kInit = 0xB5C3A791u;

std::uint32_t whole_byte_result(const IntegerType& t, const WholeByteForm& f) {
  const std::uint32_t u = kInit & width_mask(t.bytes);
  if (f.count >= 32) return 0;
  if (f.op == '<') return (u << f.count) & width_mask(t.bytes);
  if (f.op == '>') return u >> f.count;
  // A quotient: C's, toward zero.
  std::int64_t x = u;
  if (t.is_signed && (u >> (8 * t.bytes - 1)) != 0) x -= std::int64_t{1} << (8 * t.bytes);
  const std::int64_t q = x / (std::int64_t{1} << f.count);
  return static_cast<std::uint32_t>(q) & width_mask(t.bytes);
}

class VolatileRmwFormsTest : public TempDirTest {};

TEST_F(VolatileRmwFormsTest, WholeByteShiftsReadEveryByteOnceThenWriteIt) {
  // make test takes a type of each width above a byte; ZV_ALL_SETTINGS=1
  // both signednesses of every width.
  std::vector<IntegerType> types = {{"unsigned int", 2, false}, {"short long", 3, true}, {"unsigned long", 4, false}};
  if (all_settings())
    types = {{"unsigned char", 1, false},       {"unsigned int", 2, false}, {"int", 2, true},
             {"unsigned short long", 3, false}, {"short long", 3, true},    {"unsigned long", 4, false},
             {"long", 4, true}};
  TableProgram program("unsigned char i1 = 1;\n");
  int id = 0;
  for (const IntegerType& t : types) {
    // A section of each type's objects: one section is at most a bank.
    program.declare("#pragma udata objects" + std::to_string(&t - types.data()) + "\n");
    for (const Kind& kind : kKinds) {
      // One object of each type and kind, set before each statement.
      const std::string I = std::to_string(id++);
      program.declare(replace_all(replace_all(kind.global, "T", t.name), "I", I));
      for (const WholeByteForm& f : kWholeByteForms) {
        // Shifts (by the width and more too: the result is 0) only for the
        // unsigned types, quotients and products for both.
        if (f.unsigned_only && t.is_signed) continue;
        // A shift of 24 or 32 bits by their width or more leaves the value
        // as it is (as the non-volatile one does): not in this table.
        if (f.count > 8 * t.bytes || (t.bytes >= 3 && f.count >= 8 * t.bytes)) continue;
        const std::string v = replace_all(kind.object, "I", I);
        const std::string T = t.name;
        program.add(std::string(kind.name) + " " + T + ": " + f.text,
                    replace_all(replace_all(kind.local, "T", T), "I", I),
                    "  " + v + " = (" + T + ")" + hex(kInit & width_mask(t.bytes)) + ";\n", v,
                    replace_all(f.text, "V", v), v + " == (" + T + ")" + hex(whole_byte_result(t, f)),
                    std::vector<std::string>(t.bytes, "RW"));
      }
    }
  }
  run_table(dir(), program);
}

// Table 2: the structure has members at offsets 0 to 10.
constexpr const char* kStructure =
    "struct S { unsigned char a; unsigned char b; unsigned int c; unsigned char d[3]; unsigned long e; };\n";
constexpr int kStructureBytes = 11;

TEST_F(VolatileRmwFormsTest, TakingAMembersAddressTouchesNoByteOfTheStructure) {
  struct Member {
    const char* name;
    const char* pointer;  // a pointer of the member's type
    int offset;
  };
  const Member members[] = {{"a", "pc", 0}, {"b", "pc", 1}, {"c", "pi", 2},
                            {"d[1]", "pc", 5}, {"d[2]", "pc", 6}, {"e", "pl", 7}};
  // X is the structure; P the parameter list, A the call's arguments.
  struct Path {
    const char* name;
    const char* local;
    const char* object;
    const char* params;
    const char* args;
  };
  const Path paths[] = {
      {"global", "", "vs", "void", ""},
      {"element by constant index", "", "va[1]", "void", ""},
      {"element by variable index", "", "va[i1]", "void", ""},
      {"pointer by variable index", "", "vp[i0]", "void", ""},
      {"pointer", "", "(*vp)", "void", ""},
      {"pointer parameter", "", "(*q)", "volatile struct S *q", "&va[1]"},
      {"auto", "  unsigned char pad;\n  volatile struct S lq;\n", "lq", "void", ""},
      {"auto array by variable index", "  volatile struct S la[2];\n", "la[i1]", "void", ""},
      {"static local", "  static volatile struct S ls;\n", "ls", "void", ""},
  };
  TableProgram program(std::string(kStructure) +
                       "unsigned char i0 = 0, i1 = 1;\nvolatile struct S vs, va[2], *vp = &va[0];\n"
                       "volatile unsigned char *pc;\nvolatile unsigned int *pi;\nvolatile unsigned long *pl;\n");
  for (const Path& path : paths) {
    for (const Member& m : members) {
      const std::string x = path.object;
      const std::string object = x == "ls" ? "ls" : x;
      program.add(std::string(path.name) + ": &X." + m.name, path.local, "", object,
                  std::string(m.pointer) + " = &" + x + "." + m.name + ";",
                  "(unsigned int)" + std::string(m.pointer) + " == (unsigned int)&" + x + " + " +
                      std::to_string(m.offset),
                  std::vector<std::string>(kStructureBytes, ""), path.params, path.args);
    }
  }
  run_table(dir(), program);
}

// Table 3: 8-bit products by constants through pointers and indexes.
TEST_F(VolatileRmwFormsTest, ByteProductsThroughPointersReadOnceAndWriteOnce) {
  std::vector<unsigned> constants;
  if (all_settings()) {
    for (unsigned k = 0; k < 256; ++k) constants.push_back(k);
  } else {
    constants = {0, 1, 2, 3, 5, 7, 8, 16, 64, 127, 128, 129, 191, 192, 224, 240, 248, 252, 253, 254, 255};
  }
  struct Path {
    const char* name;
    const char* local;
    const char* object;
    const char* type;
  };
  const Path paths[] = {
      {"pointer", "", "(*pu)", "unsigned char"},
      {"signed pointer", "", "(*ps)", "signed char"},
      {"constant index of a pointer", "", "pu[8]", "unsigned char"},
      {"variable index", "", "ac[i1]", "unsigned char"},
      {"auto by variable index", "  volatile unsigned char la[3];\n", "la[i1]", "unsigned char"},
  };
  TableProgram program(
      "unsigned char i1 = 1;\nvolatile unsigned char ac[10], *pu = ac;\nvolatile signed char *ps = "
      "(volatile signed char *)ac;\n");
  const unsigned init = 0xA7;
  for (unsigned k : constants) {
    for (const Path& path : paths) {
      const std::string v = path.object, T = path.type;
      const std::string text = v + " *= " + std::to_string(k) + ";";
      program.add(std::string(path.name) + ": " + text, path.local,
                  "  " + v + " = (" + T + ")" + std::to_string(init) + ";\n", v, text,
                  "(unsigned char)" + v + " == " + std::to_string((init * k) & 0xFF), {"RW"});
    }
  }
  run_table(dir(), program);
}

// Table 4: compound assignments by constants with every bit set or clear
// (they fix or keep the result) of autos at several frame offsets.
TEST_F(VolatileRmwFormsTest, AllBitsConstantsOnAutosReadOnceAndWriteOnce) {
  const char* const ops[] = {"|=", "&=", "^="};
  TableProgram program("unsigned char i1 = 1;\n");
  std::vector<int> pads = {0, 3};
  if (all_settings()) pads = {0, 1, 3, 40};
  for (int pad : pads) {
    for (const IntegerWidth& w : kIntegerWidths) {
      const std::string T = w.unsigned_type;
      const std::uint32_t all = width_mask(w.bytes), init = 0xB5C3A791u & all;
      for (const char* object : {"v", "lc[3]"}) {
        const std::string v = object;
        std::string locals = pad == 0 ? "" : "  unsigned char pad[" + std::to_string(pad) + "];\n";
        locals += v == "v" ? "  volatile " + T + " v;\n" : "  volatile " + T + " lc[4];\n";
        for (const char* op : ops) {
          for (const std::uint32_t k : {all, 0u}) {
            const std::string o = op;
            const std::uint32_t want = o == "|=" ? (init | k) : o == "&=" ? (init & k) : (init ^ k);
            const std::string text = v + " " + o + " " + hex(k) + ";";
            program.add("after " + std::to_string(pad) + " bytes, " + T + ": " + text, locals,
                        "  " + v + " = (" + T + ")" + hex(init) + ";\n", v, text,
                        v + " == (" + T + ")" + hex(want), std::vector<std::string>(w.bytes, "RW"));
          }
        }
      }
    }
  }
  run_table(dir(), program);
}

// Table 5: 16-bit equality with an auto at the frame pointer's own byte
// (the non-extended program reaches its high byte past FSR2), with
// another auto or a global on the other side, equal, with the low bytes
// different and with the high bytes different: the auto's bytes are read,
// from the low byte up, and never written.
TEST_F(VolatileRmwFormsTest, EqualityWithAnAutoAtTheFramePointerOnlyReads) {
  TableProgram program("unsigned int g;\nunsigned char r;\n");
  const char* const locals = "  volatile unsigned int lv;\n  volatile unsigned int lw;\n";
  for (const char* other : {"g", "lw"}) {
    for (const unsigned value : {0x1234u, 0x1235u, 0x1334u}) {
      const std::string o = other, k = std::to_string(value) + "U";
      for (const std::string& test : {"lv == " + o, o + " == lv", "lv != " + o}) {
        const bool equal = value == 0x1234u;
        const bool want = test.find("!=") != std::string::npos ? !equal : equal;
        // The high byte is read where the low bytes are equal.
        program.add(test + " with " + o + " = " + k, locals, "  lv = 0x1234U;\n  " + o + " = " + k + ";\n", "lv",
                    "r = (" + test + ");", std::string("r == ") + (want ? "1" : "0"),
                    {"R", (value & 0xFFu) == 0x34u ? "R" : "R?"});
      }
    }
  }
  // The extended program reaches every frame byte by its own offset.
  run_table(dir(), program, !all_settings());
}

// Table 6: the byte order that docs/writing-c.md gives for 16-bit objects
// (a register of two bytes named as one `unsigned int`): each statement's
// accesses of the object in order, R or W and the byte, as "R0 R1".
TEST_F(VolatileRmwFormsTest, SixteenBitObjectsAreReadAndWrittenInTheDocumentedByteOrder) {
  struct Order {
    const char* statement;
    const char* accesses;
  };
  // v holds 0x1234 before each statement; x is a plain unsigned int.
  const Order orders[] = {
      {"x = V;", "R0 R1"},
      {"V = x;", "W0 W1"},
      {"V = 0x5678;", "W0 W1"},
      {"V += 3;", "R0 W0 R1 W1"},
      {"r = (V == 0x1278);", "R0"},    // the low bytes differ
      {"r = (V == 0x5634);", "R0 R1"},  // the low bytes are equal
      {"r = (V != 0x1278);", "R0"},
      {"r = (V < 0x1278);", "R0 R1"},
      {"r = (V >= x);", "R0 R1"},
  };
  // The object named directly, and through a pointer and a variable
  // index; the bit test reads only the high byte of the first.
  struct Path {
    const char* object;
    const char* bit_test;
  };
  const Path paths[] = {{"v", "R1"}, {"(*pv)", "R0 R1"}, {"va[i1]", "R0 R1"}};
  TableProgram program(
      "unsigned char i1 = 1, r;\nunsigned int x = 0x1234;\nvolatile unsigned int v, va[2], *pv = &v;\n");
  std::vector<std::string> wanted;
  for (const Path& path : paths) {
    std::vector<Order> all(std::begin(orders), std::end(orders));
    all.push_back({"r = (V & 0x8000) != 0;", path.bit_test});
    for (const Order& o : all) {
      const std::string v = path.object, text = replace_all(o.statement, "V", v);
      program.add(text, "", "  " + v + " = 0x1234;\n  x = 0x1234;\n", v, text, "1", {"R?W?R?W?", "R?W?R?W?"});
      wanted.push_back(o.accesses);
    }
  }
  for (const VolatileBuilds& how : table_builds()) {
    ASSERT_NO_FATAL_FAILURE(for_each_build(dir(), program.source(), how, [&](VolatileRun& run) {
      expect_checks_pass(run.prog, wanted.size());
      const std::vector<MarkedCase> cases =
          cut_at_marks(run.log, run.prog.address("zv_mark"), run.prog.address("zv_where"), wanted.size());
      for (std::size_t i = 0; i < wanted.size(); ++i) {
        std::string got;
        for (const ZundaSim::Access& a : cases[i].accesses) {
          const std::uint32_t byte = a.address - cases[i].object;
          if (a.address < cases[i].object || byte > 1) continue;
          got += std::string(got.empty() ? "" : " ") + (a.write ? "W" : "R") + std::to_string(byte);
        }
        EXPECT_EQ(got, wanted[i]) << run.build << ": " << program.statements()[i].what;
      }
    }));
  }
}

// Table 7: values computed from plain operands and stored into a volatile
// auto (the value is made elsewhere and the auto written once a byte): a
// shift by every count, a complement, a sum, a difference, a logical
// operation, of values widened from bytes as integer promotion makes them.
TEST_F(VolatileRmwFormsTest, ValuesStoredIntoAVolatileAutoAreWrittenOnce) {
  TableProgram program("unsigned char b1 = 0x35;\nsigned char b2 = -3;\nunsigned int n = 0x9A5C, m = 0x1234;\n");
  std::vector<std::pair<std::string, std::uint32_t>> forms;
  const std::uint32_t either = (0x35u | 0xFFFDu) & 0xFFFFu;  // b1 | b2, each widened to 16 bits
  for (int k = 1; k < 16; ++k) {
    forms.push_back({"((unsigned int)b1 | (unsigned int)b2) >> " + std::to_string(k), either >> k});
    forms.push_back({"((unsigned int)b1 | (unsigned int)b2) << " + std::to_string(k), (either << k) & 0xFFFFu});
    forms.push_back({"n >> " + std::to_string(k), 0x9A5Cu >> k});
  }
  forms.push_back({"~((unsigned int)b1 | (unsigned int)b2)", ~either & 0xFFFFu});
  forms.push_back({"n - m", 0x9A5Cu - 0x1234u});
  forms.push_back({"n + (unsigned int)b1", 0x9A5Cu + 0x35u});
  forms.push_back({"n & ((unsigned int)b1 | (unsigned int)b2)", 0x9A5Cu & either});
  for (const auto& [value, want] : forms) {
    program.add("v = " + value, "  unsigned char pad;\n  volatile unsigned int v;\n", "", "v",
                "v = " + value + ";", "v == " + std::to_string(want) + "U", {"W", "W"});
  }
  run_table(dir(), program);
}

// Table 8: compound assignments whose operand leaves the value as it is
// (+= 0, *= 1, /= 1, &= all ones, <<= 0 ...) or decides it alone (*= 0,
// &= 0, |= all ones, %= 1), and ++ and --, of every kind and width of
// object and of bit-fields of every width reached every way, in every
// context that drops the value: each byte read, then written once (a
// bit-field's byte read for the value and perhaps again for the other
// bits), and the value C gives. make test takes a share of the forms,
// the kinds and contexts in turn; ZV_ALL_SETTINGS=1 every form of every
// kind in every context.
struct FoldedOperand {
  const char* op;  // "+=", ..., or "++"/"--" (no operand)
  // The operand: 0, 1 or the object's all ones ('A'); ' ' for none.
  char operand;
};
const FoldedOperand kFoldedOperands[] = {
    {"+=", '0'}, {"-=", '0'}, {"*=", '1'}, {"/=", '1'}, {"%=", '1'}, {"&=", 'A'}, {"|=", '0'}, {"^=", '0'},
    {"<<=", '0'}, {">>=", '0'}, {"*=", '0'}, {"&=", '0'}, {"|=", 'A'}, {"^=", 'A'}, {"++", ' '}, {"--", ' '},
};
// The contexts of a dropped value: @ is the expression (i1 is 1, k a
// plain byte).
const char* const kDroppedContexts[] = {
    "@;", "(void)(@);", "@, i1;", "i1, @;", "(void)(i1, @);", "for (k = 0; k < 1; @) k++;", "i1 ? @ : 0;",
    "i1 ? (void)(@) : (void)0;",
};

// C's result of the form on `init`, within `bits` bits (signed or not).
std::uint32_t folded_result(const FoldedOperand& f, std::uint32_t init, int bits, bool is_signed) {
  const std::uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  const std::uint32_t k = f.operand == 'A' ? mask : f.operand == '1' ? 1 : 0;
  const std::string op = f.op;
  std::uint32_t r = init;
  if (op == "++") r = init + 1;
  else if (op == "--") r = init - 1;
  else if (op == "*=") r = init * k;
  else if (op == "%=") r = 0;
  else if (op == "&=") r = init & k;
  else if (op == "|=") r = init | k;
  else if (op == "^=") r = init ^ k;
  (void)is_signed;  // += 0, -= 0, /= 1, shifts by 0: the value stays
  return r & mask;
}

std::string folded_text(const FoldedOperand& f, const std::string& v, const std::string& all_ones) {
  if (f.operand == ' ') return "(" + v + ")" + f.op;
  const std::string k = f.operand == 'A' ? all_ones : std::string(1, f.operand);
  return "(" + v + " " + f.op + " " + k + ")";
}

TEST_F(VolatileRmwFormsTest, FoldedOperandsInDroppedContextsReadAndWriteEveryByte) {
  const std::size_t n_contexts = std::size(kDroppedContexts);
  const std::string decls = "unsigned char i1 = 1, k;\n";
  TableProgram program(decls);
  int id = 0, turn = 0, part = 0;
  // make test takes every fifth form of an integer object and every third
  // of a bit-field, in one context each, the contexts in turn: each form
  // meets each kind, width and context over the table.
  auto sampled = [&](int pair, std::size_t context, int every) {
    return pair % every == 0 && context == static_cast<std::size_t>(pair / every) % n_contexts;
  };
  // The whole table makes programs of at most so many statements, each a
  // function: one program would not fit the device.
  auto run_full = [&]() {
    if (program.statements().size() < 600) return;
    run_table(dir() + "/part" + std::to_string(part++), program);
    program = TableProgram(decls);
  };
  // Integers: every kind of kKinds and a parameter, at each width.
  std::vector<Kind> kinds(std::begin(kKinds), std::end(kKinds));
  for (const IntegerType& t : kIntegerTypes) {
    const std::uint32_t mask = width_mask(t.bytes), init = 0xB5C3A791u & mask;
    const std::string T = t.name, all_ones = hex(mask);
    for (std::size_t ki = 0; ki <= kinds.size(); ++ki) {
      ASSERT_NO_FATAL_FAILURE(run_full());
      program.declare("#pragma udata folded" + std::to_string(id) + "\n");
      const bool parameter = ki == kinds.size();
      const std::string I = std::to_string(id++);
      if (!parameter) program.declare(replace_all(replace_all(kinds[ki].global, "T", T), "I", I));
      for (const FoldedOperand& f : kFoldedOperands) {
        if ((std::string(f.op) == "<<=" || std::string(f.op) == ">>=") && t.is_signed) continue;
        const int pair = turn++;
        for (std::size_t c = 0; c < n_contexts; ++c) {
          if (!all_settings() && !sampled(pair, c, 5)) continue;
          const std::string v = parameter ? "v" : replace_all(kinds[ki].object, "I", I);
          const std::string text = replace_all(kDroppedContexts[c], "@", folded_text(f, v, all_ones));
          const std::string want = hex(folded_result(f, init, 8 * t.bytes, t.is_signed));
          program.add(std::string(parameter ? "parameter" : kinds[ki].name) + " " + T + ": " + text,
                      parameter ? "" : replace_all(replace_all(kinds[ki].local, "T", T), "I", I),
                      "  " + v + " = (" + T + ")" + hex(init) + ";\n", v, text,
                      "(" + T + ")" + v + " == (" + T + ")" + want, std::vector<std::string>(t.bytes, "RW"),
                      parameter ? "volatile " + T + " v" : "void", parameter ? "0" : "");
        }
      }
    }
  }
  // Bit-fields of each width at an offset, in a volatile structure named,
  // as an auto, through a pointer to it, and as a volatile field of a
  // structure that is not volatile, through a pointer.
  struct FieldKind {
    const char* name;
    const char* global;
    const char* local;
    const char* object;  // the structure
    const char* field;   // the field, of the structure
  };
  const FieldKind field_kinds[] = {
      {"global", "volatile struct BI bI;\n", "", "bI", "bI.f"},
      {"auto", "", "  unsigned char pad;\n  volatile struct BI b;\n", "b", "b.f"},
      {"through a pointer", "volatile struct BI bI, *pI = &bI;\n", "", "bI", "pI->f"},
      {"volatile field through a pointer", "struct CI cI, *qI = &cI;\n", "", "cI", "qI->f"},
  };
  for (int width = 1; width <= 8; ++width) {
    const int offset = (width * 3) % (9 - width);
    const std::uint32_t mask = (1u << width) - 1, init = 0xA5u & mask;
    for (const FieldKind& fk : field_kinds) {
      ASSERT_NO_FATAL_FAILURE(run_full());
      program.declare("#pragma udata folded" + std::to_string(id) + "\n");
      const std::string I = std::to_string(id++);
      const std::string lo = offset ? "unsigned char lo : " + std::to_string(offset) + "; " : "";
      const std::string hi = offset + width < 8 ? " unsigned char hi : " + std::to_string(8 - offset - width) + ";" : "";
      program.declare("struct B" + I + " { " + lo + "unsigned char f : " + std::to_string(width) + ";" + hi + " };\n");
      program.declare("struct C" + I + " { " + (offset ? "volatile " : "") + lo + "volatile unsigned char f : " +
                      std::to_string(width) + ";" + (offset + width < 8 ? " volatile" : "") + hi + " };\n");
      program.declare(replace_all(fk.global, "I", I));
      const std::string v = replace_all(fk.field, "I", I);
      for (const FoldedOperand& f : kFoldedOperands) {
        const int pair = turn++;
        for (std::size_t c = 0; c < n_contexts; ++c) {
          if (!all_settings() && !sampled(pair, c, 3)) continue;
          const std::string text = replace_all(kDroppedContexts[c], "@", folded_text(f, v, hex(mask)));
          program.add(std::string(fk.name) + " bit-field " + std::to_string(width) + ":" + std::to_string(offset) +
                          ": " + text,
                      replace_all(replace_all(fk.local, "BI", "B" + I), "I", I),
                      "  " + v + " = " + hex(init) + ";\n", replace_all(fk.object, "I", I), text,
                      v + " == " + hex(folded_result(f, init, width, false)), {"RR?W"});
        }
      }
    }
  }
  run_table(dir() + "/part" + std::to_string(part), program);
}

// Table 9: reads of the special-function registers that the code
// generator also uses for its own work (the program counter's bytes, the
// table pointer and latch, the return-stack pointer), dropped in every
// context, alone and through operations that leave the value as it is:
// each byte read once. (The stepping and indirect registers would move
// the frame and stack pointers under the program.)
TEST_F(VolatileRmwFormsTest, DroppedReadsOfSpecialRegistersReadThem) {
  struct Register {
    const char* name;
    int bytes;
  };
  const Register registers[] = {{"PCL", 1},     {"PCLATH", 1},  {"PCLATU", 1},  {"TABLAT", 1}, {"TBLPTRL", 1},
                                {"TBLPTRH", 1}, {"TBLPTRU", 1}, {"TBLPTR", 3},  {"STKPTR", 1}};
  const char* const forms[] = {"R", "(R)", "R ^ 0", "R | 0", "R & 0xFF", "0 | R", "R + 0", "R * 1", "R >> 0"};
  TableProgram program("unsigned char i1 = 1, k;\n");
  int turn = 0;
  for (const Register& reg : registers) {
    for (const char* form : forms) {
      for (const char* context : kDroppedContexts) {
        if (!all_settings() && (turn++ % 5) != 0) continue;
        const std::string text = replace_all(context, "@", replace_all(form, "R", reg.name));
        program.add(std::string(reg.name) + ": " + text, "", "", reg.name, text, "1",
                    std::vector<std::string>(reg.bytes, "R"));
      }
    }
  }
  run_table(dir(), program);
}

// Table 10: a volatile byte widened and compared for equality with a
// constant whose high byte is not 0 (a comparison its type decides), alone
// and inside a wider operation, of every kind of object: the byte is read
// once all the same.
TEST_F(VolatileRmwFormsTest, BytesComparedWithWideConstantsAreRead) {
  const char* const forms[] = {"n = (K == V);", "n = (V != K);", "n = x ^ (K == V);", "n = (x | 127) ^ (V == K);"};
  const char* const constants[] = {"4452", "256", "0x7F00"};
  TableProgram program("unsigned char i1 = 1;\nunsigned int x = 3;\nunsigned short long n;\n");
  int id = 0;
  for (const char* T : {"unsigned char", "signed char"}) {
    for (const Kind& kind : kKinds) {
      const std::string I = std::to_string(id++);
      program.declare(replace_all(replace_all(kind.global, "T", T), "I", I));
      const std::string v = replace_all(kind.object, "I", I);
      for (const char* form : forms) {
        const char* k = constants[id % std::size(constants)];
        const std::string text = replace_all(replace_all(form, "V", v), "K", k);
        const bool equal_test = std::string(form).find("!=") == std::string::npos;
        const std::string want = std::string(form).find('^') == std::string::npos
                                     ? (equal_test ? "0" : "1")
                                     : std::string(form).find("127") != std::string::npos ? "127" : "3";
        program.add(std::string(kind.name) + " " + T + ": " + text, replace_all(replace_all(kind.local, "T", T), "I", I),
                    "  " + v + " = 0x5A;\n", v, text, "n == " + want, {"R"});
      }
    }
  }
  run_table(dir(), program);
}

}  // namespace
}  // namespace zvtest
