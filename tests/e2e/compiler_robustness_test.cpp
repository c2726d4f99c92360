// Inputs that once stopped a compiler program with an abort or an internal
// error. Each is compiled by both programs, the non-extended one at every
// storage class, at both optimizer settings: the invalid ones get their own
// message, once per fault, and an exit status that counts the errors; the
// valid ones are gathered into programs that are linked and run on the
// simulator, where they check their own results.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "c_program.h"
#include "objfile/Coff.h"
#include "optimizer_settings.h"
#include "testsupport.h"

namespace zvtest {
namespace {

// A compiler program with the storage-class option that reaches different
// code in it (the extended program has only auto parameters and locals).
struct Compiler {
  const char* name;     // for messages
  bool extended;
  const char* classes;  // storage-class option of the non-extended program
};
constexpr Compiler kCompilers[] = {
    {"extended", true, ""}, {"-sca", false, "-sca"}, {"-scs", false, "-scs"}, {"-sco", false, "-sco"}};

// One invalid construct per line of a source and, per compiler of
// kCompilers, the message number that line must draw (0: none). An error
// must be counted `count` times there, a warning (2000 and up) shown
// `count` times; no other line draws an error. The constructs of one
// source use names of their own, so that they do not meet; every compiler
// compiles each source once, which keeps the test cheap.
struct Refusal {
  const char* source;  // one line
  int message[4];
  int count;
};

// A function body given to a typedef: the typedef stands, the body is
// dropped. (The parser's errors end the compilation before translation, so
// these stand alone.)
const std::vector<Refusal> kTypedefsWithBodies = {
    {"typedef int t1(void) { }", {1220, 1220, 1220, 1220}, 1},
    {"typedef int t2(int a, int b) { return a + b; } t2 *t2p;", {1220, 1220, 1220, 1220}, 1},
};

const std::vector<Refusal> kDeclarations = {
    // A void member is no object; an initializer of the aggregate still
    // finds an int in its place.
    {"struct { int a; void b; } v1 = {1, 2};", {1178, 1178, 1178, 1178}, 1},
    {"struct { void b; } v2;", {1178, 1178, 1178, 1178}, 1},
    {"struct { int a; struct { void v; } in; } v3 = {1, {2}};", {1178, 1178, 1178, 1178}, 1},
    {"union { void v; int i; } v4 = {1};", {1178, 1178, 1178, 1178}, 1},
    {"void e1(void) { extern int e1y = 1; }", {1510, 1510, 1510, 1510}, 1},
    {"extern int e2 = 1; int e2 = 2;", {1504, 1504, 1504, 1504}, 1},
    // A function defined under an object's name keeps the object's symbol;
    // the calls in its body are not recorded against it.
    {"void k1c(unsigned char n); rom const unsigned char k1[] = {1}; static void k1(unsigned char n) { k1c(n); }",
     {1508, 1508, 1508, 1508},
     1},
    // A parameter's fault is reported once, though a definition declares
    // its parameters twice.
    {"int p1(extern int a) { return a; }", {1509, 1509, 1509, 1509}, 1},
    {"int p2(extern int a);", {1509, 1509, 1509, 1509}, 1},
    {"void p3(int (*cb)(extern int x)) { }", {1509, 1509, 1509, 1509}, 1},
    {"int p4(overlay int a) { return a; }", {2100, 2071, 2071, 2071}, 1},
    // An auto parameter in program memory is moved to data memory as it is
    // created (1174); a static one cannot be (1173).
    {"int p5(rom int a) { return a; }", {1174, 1174, 1173, 1173}, 1},
    {"int p6(static rom int a) { return a; }", {1174, 1173, 1173, 1173}, 1},
    {"int p7(int a, void b) { return a; }", {1178, 1178, 1178, 1178}, 1},
    {"int p8(int a, int a) { return a; }", {1505, 1505, 1505, 1505}, 1},
    // So is a fault of a parameter's type.
    {"int p10(struct P10 { void v; int w; } *p) { return p->w; }", {1178, 1178, 1178, 1178}, 1},
    {"int p11(int a[-1]) { return a[0]; }", {1516, 1516, 1516, 1516}, 1},
    {"int p12(signed unsigned x) { return x; }", {1162, 1162, 1162, 1162}, 1},
    {"int p13(enum P13 { E13, E13 } e) { return e; }", {1172, 1172, 1172, 1172}, 1},
    // Assigning to a const parameter stays refused in every storage class.
    {"int p9(const int k) { k = 2; return k; }", {1102, 1102, 1102, 1102}, 1},
    // A member of a structure chosen by a conditional is a value, not a
    // place: assigning to it, a bit-field too, is refused.
    {"struct Q1 { long a; unsigned b : 3; } q1s, q1t; void q1(int c) { (c ? q1s : q1t).a = 1; (c ? q1s : q1t).b++; }",
     {1101, 1101, 1101, 1101}, 2},
    // Overlay storage outside a function is refused in program memory as
    // in data memory (its initializer once became code outside every
    // function, an internal error, or a tree no rule reduces).
    {"rom overlay int o1 = 3;", {1304, 1507, 1507, 1507}, 1},
    {"rom const overlay o2[2] = { -5, 0x1234 };", {1304, 1507, 1507, 1507}, 1},
    {"overlay rom char o3[] = \"ab\";", {1304, 1507, 1507, 1507}, 1},
    {"rom overlay int o4;", {1304, 1507, 1507, 1507}, 1},
};

// Static parameters of a function type reached only through a pointer have
// no storage to be passed in; valid where parameters are auto.
const std::vector<Refusal> kFunctionPointers = {
    {"void f1(void) { int (*(*p)(void))(int); (*p)()(2); }", {0, 0, 1175, 1175}, 1},
    {"int (*(*f2p)(int))(int); void f2(void) { (*f2p)(1)(2); }", {0, 0, 1175, 1175}, 2},
    {"int f3g(int a) { return a; } int (*f3(void))(int) { return f3g; }", {0, 0, 1175, 1175}, 1},
    {"struct F4 { int (*fp)(int); } f4s; void f4(void) { f4s.fp(1); }", {0, 0, 1175, 1175}, 1},
    {"void *f5v; void f5(void) { ((int (*)(int))f5v)(1); }", {0, 0, 1175, 1175}, 1},
    {"void f6(int (*cb)(int)) { cb(3); }", {0, 0, 1175, 1175}, 1},
};

std::vector<std::string> compiler_arguments(const Compiler& c, const OptimizerSetting& s) {
  std::vector<std::string> args = {"-p", CProgram::kDevice};
  if (*c.classes != '\0') args.push_back(c.classes);
  args = with_setting(args, s);
  args.push_back("t.c");
  return args;
}

int occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

class RefusalTest : public TempDirTest {
 protected:
  // Compiles the lines of `cases` as one source with every compiler at the
  // optimizer setting and checks the messages line by line and the exit
  // status (the errors).
  void expect_messages(const std::vector<Refusal>& cases, const OptimizerSetting& setting) {
    std::string source;
    for (const Refusal& r : cases) source += std::string(r.source) + "\n";
    write_file(path("t.c"), source);
    for (int i = 0; i < 4; ++i) {
      const Compiler& c = kCompilers[i];
      const RunResult run =
          run_tool(c.extended ? "zorvan-extended" : "zorvan-traditional", compiler_arguments(c, setting));
      const std::string what = std::string("the ") + c.name + " program:\n" + run.out + run.err;
      EXPECT_EQ(occurrences(run.out, "internal"), 0) << what;
      int errors = 0;
      for (std::size_t line = 0; line < cases.size(); ++line) {
        const Refusal& r = cases[line];
        const int message = r.message[i];
        if (message == 0) continue;
        const std::string kind = message >= 2000 ? ":Warning [" : ":Error [";
        const std::string at = "t.c:" + std::to_string(line + 1) + kind + std::to_string(message) + "]";
        EXPECT_EQ(occurrences(run.out, at), r.count) << r.source << " in " << what;
        if (message < 2000) errors += r.count;
      }
      EXPECT_EQ(occurrences(run.out, ":Error ["), errors) << what;
      EXPECT_EQ(run.status, errors) << what;
      EXPECT_EQ(exists(path("t.o")), errors == 0) << what;
      std::remove(path("t.o").c_str());
    }
  }
};

// The declarations are refused before any code is made, so the optimizer
// setting reaches nothing there.
TEST_F(RefusalTest, TypedefsWithBodiesAreRefused) { expect_messages(kTypedefsWithBodies, kOptimizerSettings[0]); }

TEST_F(RefusalTest, InvalidDeclarationsGetTheirMessageOnce) { expect_messages(kDeclarations, kOptimizerSettings[0]); }

class CompilerRobustnessTest : public RefusalTest, public ::testing::WithParamInterface<OptimizerSetting> {};

// Where parameters are auto these compile into code, at both settings.
TEST_P(CompilerRobustnessTest, StaticParametersOfFunctionPointersAreRefused) {
  expect_messages(kFunctionPointers, GetParam());
}

// The valid inputs, each checking its own results through check(n, ok)
// (kSelfCheckPreamble).
constexpr const char* kValidProgram = R"(
/* Initialised extern declarations at file scope define their objects. */
extern int x = 1234;
extern int arr[3] = {1, 2, 3};
extern struct P { int a; long b; } ps = {7, 70000};
static int hidden;
extern int hidden = 9;
int read_x(void) { return x; }

/* A structure returned by a call, as the right operand of a comma. */
struct S2 { unsigned long f0, f1; };
long g12 = 5;
struct S2 g40 = {100, 200};
long *l8;
unsigned char order, seen;
static struct S2 func_9(long *p, struct S2 s)
{
  seen = order;
  s.f0 += *p;
  s.f1 = s.f1 + s.f1;
  return s;
}
static unsigned long func_2(struct S2 a, struct S2 b)
{
  return a.f0 + (a.f1 << 8) + ((b.f0 + b.f1) << 16);
}
static struct S2 comma_return(struct S2 s)
{
  return (order++, func_9(&g12, s));
}

/* A structure chosen by a conditional, or a plain structure, as the right
   operand of a comma: the left operand is evaluated before the condition. */
struct S2 g41 = {300, 400};
static struct S2 comma_choice(unsigned char pick)
{
  return (order++, pick ? g40 : g41);
}
static struct S2 comma_plain(void)
{
  return (order++, g41);
}

/* Members of a structure chosen by a conditional: a char, a bit-field, a
   nested structure and a signed long, each of its own type. */
struct M { unsigned char ch; unsigned int bf : 3; struct S2 in; long v; };
struct M g50 = {7, 5, {11, 12}, -3};
struct M g51 = {9, 2, {21, 22}, 44};

/* Const parameters, under static storage too. */
long const_params(long * const p, const int k) { return *p + k; }

/* A typedef'd function type declaring a function. */
typedef long unary(long);
unary twice;
long twice(long v) { return v + v; }
)";

constexpr const char* kValidMain = R"(
void main(void)
{
  struct S2 l13 = {1, 2};
  struct S2 r;
  unsigned long u;
  long v = 40;

  check(1, read_x() == 1234);
  check(2, arr[0] + arr[1] + arr[2] == 6);
  check(3, ps.a == 7 && ps.b == 70000);
  check(4, hidden == 9);

  order = 1;
  u = func_2((l8, func_9(&g12, l13)), g40);
  check(5, u == 6 + (4UL << 8) + (300UL << 16));
  u = func_2((order = 2, func_9(&g12, l13)), g40);
  check(6, u == 6 + (4UL << 8) + (300UL << 16) && seen == 2);
  r = (order++, func_9(&g12, g40));
  check(7, r.f0 == 105 && r.f1 == 400 && seen == 3 && order == 3);
  r = comma_return(l13);
  check(8, r.f0 == 6 && r.f1 == 4 && seen == 4);
  r = (order++, (order++, func_9(&g12, l13)));
  check(9, r.f0 == 6 && seen == 6);
  u = func_2((order++, g40), l13);
  check(10, u == 100 + (200UL << 8) + (3UL << 16) && order == 7);
  check(11, (order++, func_9(&g12, l13)).f1 == 4 && seen == 8);

  check(12, const_params(&v, 2) == 42);
  check(13, twice(21) == 42);

  order = 10;
  r = (order++, order == 11 ? g40 : g41);
  check(14, r.f0 == 100 && r.f1 == 200 && order == 11);
  u = func_2((order++, order == 12 ? l13 : g40), g41);
  check(15, u == 1 + (2UL << 8) + (700UL << 16) && order == 12);
  r = comma_choice(0);
  check(16, r.f0 == 300 && r.f1 == 400 && order == 13);
  r = (order++, (order++, order == 15 ? func_9(&g12, l13) : g41));
  check(17, r.f0 == 6 && r.f1 == 4 && seen == 15 && order == 15);
  u = func_2(g41, (order++, order != 16 ? l13 : func_9(&g12, g40)));
  check(18, u == 300 + (400UL << 8) + (505UL << 16) && seen == 16);
  r = comma_plain();
  check(19, r.f0 == 300 && order == 17);

  u = (order == 17 ? g40 : g41).f1;
  check(20, u == 200 && (order != 17 ? g40 : l13).f0 == 1);
  u = (order++, order == 18 ? g41 : g40).f1;
  check(21, u == 400 && order == 18 && (order++, order == 18 ? g41 : g40).f0 == 100);
  check(22, (order ? g50 : g51).ch == 7 && (order ? g51 : g50).bf == 2 && (order ? g50 : g51).bf + 1 == 6);
  check(23, (order ? g50 : g51).in.f1 == 12 && (!order ? g50 : g51).v == 44 && (order ? g50 : g51).v == -3 &&
            (order ? (seen ? g40 : g41) : l13).f1 == 200 && (order ? g51 : g50).in.f0 + 1 == 22);
  order = 20;
  seen = 0;
  u = (order == 20 ? func_9(&g12, l13) : comma_choice(1)).f1;
  check(24, u == 4 && seen == 20 && order == 20);
  u = (order != 20 ? func_9(&g12, l13) : comma_choice(1)).f0;
  check(25, u == 100 && seen == 20 && order == 21);
  check(26, (order++, order == 22 ? g50 : g51).in.f0 == 11 && order == 22);
  check(29, sizeof((order ? g50 : g51).ch) == 1 && sizeof((order ? g50 : g51).v) == 4 &&
            (order ? g51 : g50).ch * 3 == 27);
  FUNCTION_POINTER_CHECKS
}
)";

// Calls through a pointer that a call through a pointer returns: valid
// where parameters are auto (in the other classes they draw 1175 above).
constexpr const char* kPointerProgram = R"(
int add_one(int a) { return a + 1; }
int (*pick(void))(int) { return add_one; }
int (*(*chooser)(void))(int);
)";
constexpr const char* kFunctionPointerChecks =
    "chooser = pick; check(27, (*chooser)()(41) == 42); check(28, chooser()(1) == 2);";

// Which compilers run the program on the simulator at which setting: each
// storage class at one setting, each setting with auto and with static
// parameters (the extended program and -scs with the optimizer on, -sca and
// -sco without), so that every kind of code is reached in a few runs.
bool runs(const Compiler& c, const OptimizerSetting& s) {
  const bool on = *s.option == '\0';
  return c.extended || std::string(c.classes) == "-scs" ? on : !on;
}

TEST_P(CompilerRobustnessTest, ValidInputsRunRight) {
  for (const Compiler& c : kCompilers) {
    if (!runs(c, GetParam())) continue;
    const bool auto_parameters = c.extended || std::string(c.classes) == "-sca";
    std::string source = std::string(kSelfCheckPreamble) + kValidProgram;
    std::string main_body = kValidMain;
    const std::string marker = "FUNCTION_POINTER_CHECKS";
    main_body.replace(main_body.find(marker), marker.size(), auto_parameters ? kFunctionPointerChecks : "");
    if (auto_parameters) source += kPointerProgram;
    source += main_body;
    SCOPED_TRACE(c.name);
    CProgram prog(dir() + "/" + (c.extended ? "ext" : c.classes + 1),
                  c.extended ? CProgram::Target::Extended : CProgram::Target::NonExtended);
    std::vector<std::string> options;
    if (*c.classes != '\0') options.push_back(c.classes);
    ASSERT_TRUE(prog.build(source, with_setting(options, GetParam())));
    ASSERT_TRUE(prog.run()) << prog.listing();
    EXPECT_EQ(prog.value("fail", 2), 0u) << "first failed check " << prog.value("first_fail", 2) << "\n"
                                         << prog.listing();
    EXPECT_EQ(prog.value("pass", 2), auto_parameters ? 29u : 27u);
  }
}

// A pointer to rows larger than the address space: an index of it counts in
// the pointer's width like any other offset (the scaled index was once left
// wider than the pointer, a tree no rule reduces).
TEST_F(RefusalTest, IndexesOfRowsLargerThanTheAddressSpaceCompile) {
  write_file(path("t.c"),
             "int grid_row[4];\n"
             "int huge_rows(int (*g)[0xFFFFFFFF], unsigned char i) { return g[i][3 - i] + g[0][i]; }\n"
             "long far_rows(rom far long (*g)[0x1000000], unsigned char i) { return g[i][1]; }\n"
             "void main(void) { grid_row[0] = huge_rows((int (*)[0xFFFFFFFF])grid_row, 0); }\n");
  for (const Compiler& c : kCompilers) {
    for (const OptimizerSetting& setting : kOptimizerSettings) {
      SCOPED_TRACE(std::string(c.name) + " " + setting.name);
      std::vector<std::string> args = {"-p", "ZNDQ09X"};
      if (*c.classes != '\0') args.push_back(c.classes);
      args = with_setting(args, setting);
      args.push_back("t.c");
      const RunResult r = run_tool(c.extended ? "zorvan-extended" : "zorvan-traditional", args);
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_TRUE(exists(path("t.o")));
      std::remove(path("t.o").c_str());
    }
  }
}

// A module of three code sections of a few functions each, alike enough for
// procedural abstraction, the first section entered again at the end.
std::string sectioned_module() {
  std::string s = "long total;\nunsigned char bytes[8];\n";
  int n = 0;
  auto function = [&] {
    const std::string name = "f" + std::to_string(n++);
    s += "long " + name + "(int x, unsigned char y)\n{\n  long p = (long)x << 4;\n  unsigned char i;\n";
    s += "  for (i = 0; i < 8; i++)\n    bytes[i] ^= y;\n";
    s += "  switch (y & 3) {\n  case 0: p += 1; break;\n  case 1: p -= x; break;\n  default: p = -p; break;\n  }\n";
    s += "  if (p > 100 && x != 0)\n    p += p / 7;\n  total += p;\n  return p;\n}\n";
  };
  for (int part = 0; part < 3; ++part) {
    s += "#pragma code part" + std::to_string(part) + "\n";
    for (int k = 0; k < 3; ++k) function();
  }
  s += "#pragma code part0\n";
  function();
  s += "void main(void) { total = f0(1, 2) + f" + std::to_string(n - 1) + "(3, 4); }\n";
  return s;
}

// The compiler optimises a code section as soon as its last function is
// made and the sections before it are done (here the first section is done
// last, so the other two wait for it), and enters the procedures and labels
// that this makes into the module as if at its end. A placement of a name
// in a section by #pragma varlocate keeps every section to the module's end
// (a name that no symbol has changes nothing else): the objects must be
// the same.
TEST_F(RefusalTest, SectionsOptimisedAsTheyCompleteGiveTheObjectOfTheWholeModule) {
  const std::string module = sectioned_module();
  for (const char* program : {"zorvan-extended", "zorvan-traditional"}) {
    SCOPED_TRACE(program);
    std::vector<uint8_t> objects[2];
    for (int held : {0, 1}) {
      write_file(path("t.c"), module + (held ? "#pragma varlocate \"elsewhere\" no_such_name\n" : ""));
      const RunResult r = run_tool(program, {"-p", "ZNDQ09X", "t.c"});
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      const std::string said = r.out + r.err;
      EXPECT_EQ(said.find("no_such_name") != std::string::npos, held == 1) << said;
      EXPECT_EQ(said.find("no_such_name"), said.rfind("no_such_name")) << said;
      objects[held] = read_bytes(path("t.o"));
      ASSERT_GT(objects[held].size(), 8u);
      // Bytes 4 to 7 hold the time the object was written.
      std::fill(objects[held].begin() + 4, objects[held].begin() + 8, 0);
    }
    EXPECT_TRUE(objects[0] == objects[1]);
  }
}

// A code section of more than 65535 relocations and line records: copies of
// a 100-byte structure (two words and two relocations a byte), each on a
// line of its own and each followed by a call of a function before them and
// a store that depends on the copy, inside a loop whose branch back crosses
// every cut. `copies` of them; `address` puts the code in a section of that
// address.
std::string section_past_the_format(int copies, const char* address) {
  std::string source = "struct s { unsigned char b[100]; } x, y;\nunsigned char sum;\n";
  if (address != nullptr) source += std::string("#pragma code big=") + address + "\n";
  source += "unsigned char twice(unsigned char a) { return a + a; }\n";
  source += "void main(void)\n{\n  unsigned char i, k;\n  for (k = 0; k < 100; k++) y.b[k] = k;\n";
  source += "  for (i = 0; i < 2; i++) {\n";
  for (int j = 0; j < copies; ++j) {
    source += "    x = y;\n";
    source += "    y.b[" + std::to_string(j % 100) + "] += x.b[" + std::to_string((j + 1) % 100) + "];\n";
    source += "    sum = twice(sum) ^ x.b[" + std::to_string(j % 100) + "];\n";
  }
  return source + "  }\n}\n";
}

// What the program above leaves in sum and y.
std::pair<unsigned, std::vector<unsigned>> section_past_the_format_result(int copies) {
  std::vector<unsigned> y(100);
  for (unsigned k = 0; k < 100; ++k) y[k] = k;
  unsigned sum = 0;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < copies; ++j) {
      const std::vector<unsigned> x = y;
      y[j % 100] = (y[j % 100] + x[(j + 1) % 100]) & 0xFF;
      sum = ((sum * 2) ^ x[j % 100]) & 0xFF;
    }
  return {sum, y};
}

// Past the object format's counts, a code section is cut into pieces, each
// within them, of its name and "#2", "#3" ... after it, that the linker
// places anywhere: the program runs as written. A section that fits stays
// one. An absolute section stays whole and draws errors 1071 and 1070 at
// the end of the module: they count as any error, the status is 2 and no
// object is written.
TEST_F(RefusalTest, ASectionPastTheObjectFormatsCountsIsCutIntoPiecesUnlessAbsolute) {
  constexpr int kCopies = 330;
  const auto [sum, y] = section_past_the_format_result(kCopies);
  for (const CProgram::Target target : CProgram::kBothTargets) {
    SCOPED_TRACE(CProgram::name(target));
    CProgram prog(dir() + "/" + CProgram::name(target), target);
    ASSERT_TRUE(prog.build(section_past_the_format(kCopies, nullptr), {"-O-"}));
    const std::unique_ptr<Coff> object = Coff::make(prog.dir() + "/prog.o");
    ASSERT_NE(object, nullptr);
    std::vector<std::string> code;
    for (const auto& [name, header] : object->cScnHdr) {
      if (Coff::getScnType(header) != Coff::code) continue;
      code.push_back(name);
      EXPECT_LE(header.s_nreloc, 0xFFFF) << name;
    }
    EXPECT_EQ(code, (std::vector<std::string>{".code_prog.o", ".code_prog.o#2"}));
    const std::string map = read_file(prog.dir() + "/prog.map");
    EXPECT_NE(map.find(".code_prog.o#2"), std::string::npos) << map;
    ASSERT_TRUE(prog.run(50'000'000));
    EXPECT_EQ(prog.value("sum", 1), sum);
    const long at = prog.address("y");
    for (int k = 0; k < 100; ++k)
      EXPECT_EQ(prog.sim().data(static_cast<std::uint32_t>(at + k)), y[static_cast<size_t>(k)]) << k;
  }

  // A module of a third of those statements fits: one code section.
  write_file(path("t.c"), section_past_the_format(kCopies / 3, nullptr));
  for (const char* program : {"zorvan-extended", "zorvan-traditional"}) {
    SCOPED_TRACE(program);
    const RunResult r = run_tool(program, {"-p", "ZNDQ09X", "-O-", "t.c"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::unique_ptr<Coff> object = Coff::make(path("t.o"));
    ASSERT_NE(object, nullptr);
    int code = 0;
    for (const auto& [name, header] : object->cScnHdr) code += Coff::getScnType(header) == Coff::code;
    EXPECT_EQ(code, 1);
    EXPECT_EQ(object->cScnHdr.count(".code_t.o"), 1u);
    std::remove(path("t.o").c_str());
  }

  write_file(path("t.c"), section_past_the_format(kCopies, "0x10000"));
  for (const char* program : {"zorvan-extended", "zorvan-traditional"}) {
    SCOPED_TRACE(program);
    const RunResult r = run_tool(program, {"-p", "ZNDQ09X", "-O-", "t.c"});
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_EQ(occurrences(r.out, ":Error [1071] too many relocations in section 'big'"), 1) << r.out;
    EXPECT_EQ(occurrences(r.out, ":Error [1070] too many line numbers in section 'big'"), 1) << r.out;
    EXPECT_FALSE(exists(path("t.o")));
  }
}

// Deep but valid statements: nested conditionals, long chains of one
// operator, nested subscripts and casts. At the depths below they once
// overflowed the labeller's 16-bit costs ("unable to reduce tree") or the
// reducer's stack of 1024 frames (an internal error and an abort).
std::string repeated(const std::string& text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}
std::string joined(const std::string& operand, const std::string& op, int n) {
  std::string out = operand;
  for (int i = 1; i < n; ++i) out += op + operand;
  return out;
}

struct DeepShape {
  const char* name;
  std::string statement;  // one line
  bool heavy;             // long code: compiled without the optimizer only
};

std::vector<DeepShape> deep_shapes(int scale) {
  return {
      {"conditionals", "xi = " + repeated("xi ? ", 339 * scale) + "1" + repeated(" : 2", 339 * scale) + ";", false},
      {"int sum", "xi = " + joined("xi", " + ", 296 * scale) + ";", false},
      {"equalities", "xi = " + joined("xi", " == ", 171 * scale) + ";", false},
      {"shifts", "xi = " + joined("xi", " << ", 301 * scale) + ";", false},
      {"xor and or", "xi = " + joined("xi ^ xi", " | ", 74 * scale) + ";", false},
      // Two syntax levels a subscript: 500 nested take 1000.
      {"subscripts", "xi = " + repeated("ai[", std::min(200 * scale, 500)) + "xi & 3" +
                         repeated("] & 3", std::min(200 * scale, 500)) + ";",
       true},
      {"casts", "xi = " + repeated("(char)(long)", 150 * scale) + "xi;", true},
      {"long product", "xl = " + joined("xl", " * ", 201 * scale) + ";", true},
  };
}

constexpr const char* kDeepGlobals = "int xi; long xl; unsigned char ai[4];\n";

// Each program reduces every shape at the depth that once failed, and with
// the optimizer off the light ones also at three times that depth (more of
// the others make more code than an object's section may number). A
// statement whose temporaries do not fit the target's room would be
// refused at its line once it is reduced, with message 1307 and no other;
// the chains share the places of their temporaries and fit.
TEST_P(CompilerRobustnessTest, DeepStatementsCompileOrAreRefusedForTheirTemporaries) {
  const bool optimizer = *GetParam().option == '\0';
  std::string source = kDeepGlobals;
  source += "void main(void)\n{\n";
  for (int scale : {1, 3}) {
    if (scale > 1 && optimizer) continue;
    for (const DeepShape& shape : deep_shapes(scale)) {
      if (shape.heavy && optimizer) continue;
      const std::string name = shape.name;
      if (scale > 1 && (shape.heavy || name == "conditionals")) continue;
      source += "  " + shape.statement + "\n";
    }
  }
  source += "}\n";
  write_file(path("t.c"), source);
  for (const char* program : {"zorvan-extended", "zorvan-traditional"}) {
    SCOPED_TRACE(program);
    const RunResult r = run_tool(program, with_setting({"-p", "ZNDQ09X", "t.c"}, GetParam()));
    const int refused = occurrences(r.out, ":Error [1307] statement needs ");
    EXPECT_EQ(occurrences(r.out, ":Error ["), refused) << r.out.substr(0, 2000) << r.err.substr(0, 2000);
    EXPECT_EQ(occurrences(r.out, "t.c:4:Error"), 0) << r.out.substr(0, 2000);
    EXPECT_EQ(occurrences(r.out + r.err, "internal"), 0);
    EXPECT_EQ(r.status, refused);
    EXPECT_EQ(exists(path("t.o")), refused == 0);
    std::remove(path("t.o").c_str());
  }
}

// A decrement by one whose 1 is part of the rule's pattern, reduced right
// after a float subtraction in another function: the check of the
// decrement once read the float constant's frame left over from that
// subtraction and stopped the compiler.
TEST_P(CompilerRobustnessTest, ADecrementAfterAFloatSubtractionCompiles) {
  write_file(path("t.c"),
             "static int fib(double n)\n{\n  int b;\n  b = fib(n - 2);\n}\n"
             "static unsigned int ack(unsigned int m, unsigned int n)\n{\n  return ack(m, n - 1);\n}\n"
             "void main(void) { }\n");
  for (const char* program : {"zorvan-extended", "zorvan-traditional"}) {
    SCOPED_TRACE(program);
    const RunResult r = run_tool(program, with_setting({"-p", "ZNDQ09X", "t.c"}, GetParam()));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(exists(path("t.o")));
    std::remove(path("t.o").c_str());
  }
}

// Builds a program of self checks with the given options, runs it on the
// simulator and expects all its `checks` checks to pass.
void expect_checks_pass(const std::string& dir, bool extended, const std::string& source,
                        const std::vector<std::string>& options, unsigned checks, const char* library = nullptr) {
  SCOPED_TRACE(extended ? "extended" : "non-extended");
  CProgram prog(dir + (extended ? "/ext" : "/trad"),
                extended ? CProgram::Target::Extended : CProgram::Target::NonExtended);
  if (library != nullptr) prog.add_object(library);
  ASSERT_TRUE(prog.build(source, options));
  ASSERT_TRUE(prog.run()) << prog.listing();
  EXPECT_EQ(prog.value("fail", 2), 0u) << "first failed check " << prog.value("first_fail", 2);
  EXPECT_EQ(prog.value("pass", 2), checks);
}

// A few deep statements compute their values on the simulator. (A
// statement holds its intermediate values in temporaries of its own, which
// the module's temporary data section must find room for in one bank: the
// chains are much shorter here than above.)
TEST_P(CompilerRobustnessTest, DeepStatementsRunRight) {
  std::string source = std::string(kSelfCheckPreamble) + "int xi, xz; long xl; unsigned char ai[4] = {1, 2, 3, 0};\n";
  source += "void main(void)\n{\n  xi = 3;\n  xz = 0;\n";
  source += "  check(1, (" + joined("xi", " + ", 30) + ") == 90);\n";
  source += "  check(2, (" + repeated("xi ? ", 30) + "1" + repeated(" : 2", 30) + ") == 1);\n";
  source += "  check(3, (" + joined("xi", " == ", 31) + ") == 0);\n";
  source += "  check(4, (xi" + repeated(" << xz", 30) + ") == 3);\n";
  source += "  xi = 0;\n  check(5, (" + repeated("ai[", 41) + "xi & 3" + repeated("] & 3", 41) + ") == 1);\n";
  source += "}\n";
  for (const bool extended : {true, false}) expect_checks_pass(dir(), extended, source, with_setting({}, GetParam()), 5);
}

// Chains of binary operators grouped from the left nest nothing, however
// long: past 1024 operands they compile in both programs and compute C's
// values, as statements, conditions, arguments and initializers of autos.
// The operands are the globals u0, u1, u2, u3 (u0 first, then u1, u2, u3
// in turn), all unsigned int, so every step is defined and the value is
// computed here in 16 bits.
struct OperatorChain {
  const char* op;
  unsigned values[4];
};
constexpr int kChainTerms = 1025;

std::string chain_text(const char* op, int terms) {
  std::string out = "u0";
  for (int i = 1; i < terms; ++i) out += std::string(" ") + op + " u" + std::to_string(1 + (i - 1) % 3);
  return std::string(op) == "," ? "(" + out + ")" : out;
}

uint16_t chain_value(const OperatorChain& chain, int terms) {
  const std::string op = chain.op;
  uint32_t v = chain.values[0];
  for (int i = 1; i < terms; ++i) {
    const uint32_t r = chain.values[1 + (i - 1) % 3];
    if (op == "+") v += r;
    else if (op == "-") v -= r;
    else if (op == "*") v *= r;
    else if (op == "/") v /= r;
    else if (op == "%") v %= r;
    else if (op == "<<") v <<= r;
    else if (op == ">>") v >>= r;
    else if (op == "<") v = v < r;
    else if (op == ">=") v = v >= r;
    else if (op == "!=") v = v != r;
    else if (op == "&") v &= r;
    else if (op == "^") v ^= r;
    else if (op == "|") v |= r;
    else if (op == "&&") v = v != 0 && r != 0;
    else if (op == "||") v = v != 0 || r != 0;
    else if (op == ",") v = r;
    v &= 0xffff;
  }
  return static_cast<uint16_t>(v);
}

// Where a chain stands in the program.
enum class ChainForm { Statement, IfCondition, WhileCondition, Argument, AutoInitializer };
struct PlacedChain {
  ChainForm form;
  OperatorChain chain;
};

// The program of the chains, each checked by check(i) in turn.
std::string chain_program(const std::vector<PlacedChain>& chains) {
  std::string source = std::string(kSelfCheckPreamble) + "unsigned int u0, u1, u2, u3, g;\n";
  source += "unsigned int id(unsigned int a) { return a; }\n";
  std::string main_body;
  int n = 1;
  for (const PlacedChain& placed : chains) {
    const OperatorChain& chain = placed.chain;
    const std::string text = chain_text(chain.op, kChainTerms);
    const std::string value = std::to_string(chain_value(chain, kChainTerms)) + "u";
    const std::string check = "  check(" + std::to_string(n) + ", g == " + value + ");\n";
    for (int i = 0; i < 4; ++i)
      main_body += "  u" + std::to_string(i) + " = " + std::to_string(chain.values[i]) + "u;\n";
    switch (placed.form) {
      case ChainForm::Statement: main_body += "  g = " + text + ";\n" + check; break;
      case ChainForm::IfCondition:
        main_body += "  g = 0;\n  if (" + text + ") g = 1;\n" + check;
        break;
      case ChainForm::WhileCondition:
        // Runs once: the body clears the operand that makes the value 1.
        main_body += "  g = 0;\n  while (" + text + ") {\n    u1 = 0;\n    g++;\n  }\n" + check;
        break;
      case ChainForm::Argument: main_body += "  g = id(" + text + ");\n" + check; break;
      case ChainForm::AutoInitializer:
        source += "void in_auto" + std::to_string(n) + "(void)\n{\n  unsigned int t = " + text + ";\n  g = t;\n}\n";
        main_body += "  in_auto" + std::to_string(n) + "();\n" + check;
        break;
    }
    ++n;
  }
  return source + "void main(void)\n{\n" + main_body + "}\n";
}

TEST_F(RefusalTest, ChainsOfBinaryOperatorsRunRight) {
  // A few chains a program: one code section holds at most 65,535
  // instructions. The programs take the optimizer settings in turn.
  const std::vector<std::vector<PlacedChain>> programs = {
      {{ChainForm::Statement, {"+", {40000, 7, 65000, 3}}},
       {ChainForm::Statement, {"<<", {0x1234, 0, 1, 0}}},
       {ChainForm::Statement, {"^", {0xbeef, 0x1357, 0xffff, 0x0f0f}}},
       {ChainForm::Statement, {"*", {3, 1, 5, 65535}}}},
      {{ChainForm::Statement, {"<", {5, 2, 0, 9}}},
       {ChainForm::IfCondition, {"&&", {1, 2, 3, 0x8000}}},
       {ChainForm::WhileCondition, {"||", {0, 1, 0, 0}}}},
      {{ChainForm::Argument, {"-", {1, 2, 3, 4}}},
       {ChainForm::AutoInitializer, {"|", {0x0101, 0x0200, 0x4000, 0x0010}}},
       {ChainForm::Statement, {",", {1, 2, 3, 4}}},
       {ChainForm::Statement, {"%", {60000, 60001, 50000, 40000}}}},
  };
  for (size_t i = 0; i < programs.size(); ++i) {
    const OptimizerSetting& setting = kOptimizerSettings[i % std::size(kOptimizerSettings)];
    SCOPED_TRACE(std::string(programs[i].front().chain.op) + " " + setting.name);
    for (const bool extended : {true, false})
      expect_checks_pass(dir(), extended, chain_program(programs[i]), with_setting({}, setting),
                         static_cast<unsigned>(programs[i].size()), extended ? ZV_MATHLIB_LIB : nullptr);
  }
}

// Chains of * / % in the non-extended program whose operands are computed
// into temporaries before the math library takes them: char operands,
// widened to int with integer promotion, and computed ones ((c ^ z)). Past
// a few operations a chain is computed before each right operand, so that
// those temporaries are in use one at a time: a chain of 1,025 operands
// (which once needed two bytes of temporaries an operand and was refused,
// message 1307) fits the room and computes C's value, in every form a
// chain takes. An operand may also be an operation of the library itself
// ((c * o)) or a call (id(c)), whose code uses the library's registers: the
// chain's value waits in a temporary meanwhile.
struct ComputedChain {
  ChainForm form;
  const char* type;  // of the operands c0 .. c3, z = 0 and o = 1
  int values[4];
  // Taken in turn: the operator before operand i is ops[(i - 1) % size],
  // '<' for <<, '>' for >>, 'e' for ==, 'n' for !=, 'l' for < and 'g' for >
  // (',' the comma).
  // Operators of one precedence make a plain chain; where a later operator
  // binds tighter, the chain before it is put in parentheses, so that every
  // operator takes the whole chain before as its left operand.
  const char* ops;
  const char* shapes;  // taken in turn by the operands after c0: 'c' c, 'x' (c ^ z), 'm' (c * o), 'f' id(c)
  // Computed in the operands' char type (-Oi-), each step's value wrapped
  // to it; otherwise in int.
  bool in_chars = false;
};

const char* chain_operator(char op) {
  switch (op) {
    case '<': return "<<";
    case '>': return ">>";
    case 'e': return "==";
    case 'n': return "!=";
    case 'l': return "<";
    case 'g': return ">";
    case '*': return "*";
    case '/': return "/";
    case '%': return "%";
    case '+': return "+";
    case '-': return "-";
    case '&': return "&";
    case '^': return "^";
    case ',': return ",";
    default: return "|";
  }
}

int chain_precedence(char op) {
  switch (op) {
    case '*':
    case '/':
    case '%': return 9;
    case '+':
    case '-': return 8;
    case '<':
    case '>': return 7;
    case 'l':
    case 'g': return 6;
    case 'e':
    case 'n': return 5;
    case '&': return 4;
    case '^': return 3;
    case ',': return 1;
    default: return 2;
  }
}

// The chain's text over the names of chain n: c0_n .. c3_n, z_n, o_n, idn.
std::string computed_chain_text(const ComputedChain& chain, int terms, const std::string& n) {
  const std::string ops = chain.ops, shapes = chain.shapes;
  std::string out = "c0_" + n;
  int opened = 0;
  for (int i = 1; i < terms; ++i) {
    const std::string c = "c" + std::to_string(1 + (i - 1) % 3) + "_" + n;
    const char shape = shapes[static_cast<size_t>(i - 1) % shapes.size()];
    const char op = ops[static_cast<size_t>(i - 1) % ops.size()];
    if (i > 1 && chain_precedence(ops[static_cast<size_t>(i - 2) % ops.size()]) < chain_precedence(op)) {
      out += ")";
      ++opened;
    }
    out += std::string(" ") + chain_operator(op) + " ";
    out += shape == 'x'   ? "(" + c + " ^ z_" + n + ")"
           : shape == 'm' ? "(" + c + " * o_" + n + ")"
           : shape == 'f' ? "id" + n + "(" + c + ")"
                          : c;
  }
  out = std::string(static_cast<size_t>(opened), '(') + out;
  // A comma chain in parentheses of its own: an initializer, an argument.
  return ops.find(',') == std::string::npos ? out : "(" + out + ")";
}

// The chain's value: in C's int, every step of which the values keep within
// 16 bits (checked: an overflow would be no value of C), or in chars.
int computed_chain_value(const ComputedChain& chain, int terms) {
  const std::string ops = chain.ops;
  const bool is_signed = std::string(chain.type).find("unsigned") == std::string::npos;
  int32_t v = chain.values[0];
  for (int i = 1; i < terms; ++i) {
    const int32_t r = chain.values[1 + (i - 1) % 3];
    const char op = ops[static_cast<size_t>(i - 1) % ops.size()];
    switch (op) {
      case '*': v *= r; break;
      case '/': v /= r; break;
      case '%': v %= r; break;
      case '+': v += r; break;
      case '-': v -= r; break;
      case '&': v &= r; break;
      case '|': v |= r; break;
      case '^': v ^= r; break;
      case ',': v = r; break;
      case 'e': v = v == r; break;
      case 'n': v = v != r; break;
      case 'l': v = v < r; break;
      case 'g': v = v > r; break;
      case '<': v = static_cast<int32_t>(static_cast<uint32_t>(v) << r); break;
      default:
        EXPECT_GE(v, 0) << "a negative value shifted right, step " << i << " of " << chain.ops;
        v >>= r;
        break;
    }
    if (chain.in_chars) {
      v &= 0xff;
      if (is_signed && v >= 0x80) v -= 0x100;
    }
    EXPECT_TRUE(v >= -32768 && v <= 32767) << "step " << i << " of " << chain.ops;
  }
  return static_cast<int>(v);
}

std::string computed_chain_program(const std::vector<ComputedChain>& chains) {
  std::string source = std::string(kSelfCheckPreamble) + "int g;\n";
  std::string main_body;
  int n = 1;
  for (const ComputedChain& chain : chains) {
    const std::string type = chain.type, suffix = std::to_string(n);
    source += type + " c0_" + suffix + " = " + std::to_string(chain.values[0]);
    for (int i = 1; i < 4; ++i) source += ", c" + std::to_string(i) + "_" + suffix + " = " + std::to_string(chain.values[i]);
    source += ", z_" + suffix + " = 0, o_" + suffix + " = 1;\n";
    source += type + " id" + suffix + "(" + type + " a) { return a; }\n";
    const std::string named = computed_chain_text(chain, kChainTerms, suffix);
    const int value = computed_chain_value(chain, kChainTerms);
    EXPECT_NE(value, 0) << "a chain whose value is 0 takes no branch of a condition";
    const std::string check = "  check(" + suffix + ", g == " + std::to_string(value) + ");\n";
    switch (chain.form) {
      case ChainForm::Statement: main_body += "  g = " + named + ";\n" + check; break;
      case ChainForm::IfCondition:
        main_body += "  g = 0;\n  if (" + named + ") g = " + std::to_string(value) + ";\n" + check;
        break;
      case ChainForm::WhileCondition:
        main_body += "  g = 0;\n  while (" + named + ") {\n    g = " + std::to_string(value) + ";\n    break;\n  }\n" + check;
        break;
      case ChainForm::Argument: main_body += "  g = hand_on(" + named + ");\n" + check; break;
      case ChainForm::AutoInitializer:
        // Named auto, so that -scs and -sco keep it in the frame.
        source += "void in_auto" + suffix + "(void)\n{\n  auto int t = " + named + ";\n  g = t;\n}\n";
        main_body += "  in_auto" + suffix + "();\n" + check;
        break;
    }
    ++n;
  }
  return source + "int hand_on(int a) { return a; }\nvoid main(void)\n{\n" + main_body + "}\n";
}

TEST_F(RefusalTest, NonExtendedLongChainsOfLibraryOperationsRunRight) {
  // Every chain's value is not 0, so a condition's branch is taken; a
  // chain of divisions alone divides by 1 and -1, to keep its value.
  struct Program {
    const char* storage;
    std::vector<ComputedChain> chains;
  };
  const std::vector<Program> programs = {
      {"-sca",
       {{ChainForm::Statement, "unsigned char", {200, 97, 3, 251}, "*/%", "c"},
        {ChainForm::IfCondition, "signed char", {-128, 93, -7, 3}, "%*/", "c"}}},
      {"-scs",
       {{ChainForm::Argument, "unsigned char", {255, 2, 129, 7}, "/*%", "xmfc"},
        {ChainForm::WhileCondition, "unsigned char", {84, 85, 166, 156}, "%*", "c"}}},
      {"-sco",
       {{ChainForm::AutoInitializer, "signed char", {43, -23, -54, -89}, "*%", "c"},
        {ChainForm::Statement, "signed char", {127, -1, 1, -1}, "/", "fx"},
        {ChainForm::Statement, "int", {-311, -61, 6, 321}, "*/%", "x"}}},
  };
  for (size_t i = 0; i < programs.size(); ++i) {
    const OptimizerSetting& setting = kOptimizerSettings[i % std::size(kOptimizerSettings)];
    SCOPED_TRACE(std::string(programs[i].storage) + " " + setting.name);
    expect_checks_pass(dir(), false, computed_chain_program(programs[i].chains),
                       with_setting({programs[i].storage, "-Oi+"}, setting),
                       static_cast<unsigned>(programs[i].chains.size()));
  }
}

// Programs of such chains, each through one compiler program (the
// non-extended one with a storage setting), the optimizer settings in turn.
struct ChainProgram {
  bool extended;
  const char* storage;  // of the non-extended program
  std::vector<ComputedChain> chains;
};

void run_chain_programs(const std::string& dir, const std::vector<ChainProgram>& programs) {
  for (size_t i = 0; i < programs.size(); ++i) {
    const ChainProgram& program = programs[i];
    const OptimizerSetting& setting = kOptimizerSettings[i % std::size(kOptimizerSettings)];
    SCOPED_TRACE(std::string(program.extended ? "extended" : program.storage) + " " + setting.name);
    std::vector<std::string> options;
    if (!program.extended) options.push_back(program.storage);
    expect_checks_pass(dir, program.extended, computed_chain_program(program.chains), with_setting(options, setting),
                       static_cast<unsigned>(program.chains.size()), program.extended ? ZV_MATHLIB_LIB : nullptr);
  }
}

// Chains of chars computed as chars (without integer promotion, -Oi-, the
// default) by the 8-bit operations of W, in both programs: + - & | ^, the
// hardware multiply and the shifts. A computed right operand ((c ^ z),
// (c * o), id(c)) is computed into a temporary before it is combined with
// W; past a few operations the chain so far is computed first and waits in
// a temporary of its own meanwhile, so that 1,025 operands (which once
// needed a byte of temporaries an operand and were refused, message 1307)
// fit the room and compute C's value, in every form a chain takes.
TEST_F(RefusalTest, LongChainsOfByteOperationsRunRight) {
  run_chain_programs(dir(), {
      {true,
       nullptr,
       {{ChainForm::Statement, "unsigned char", {200, 97, 3, 251}, "+-", "xcmf", true},
        {ChainForm::IfCondition, "signed char", {-7, 93, -101, 3}, "*", "xf", true},
        {ChainForm::WhileCondition, "unsigned char", {0xb5, 1, 3, 2}, "<>", "xm", true}}},
      {false,
       "-sca",
       {{ChainForm::Statement, "unsigned char", {201, 97, 3, 251}, "*", "xm", true},
        {ChainForm::IfCondition, "signed char", {-1, 0x7e, -2, 0x3f}, "&", "xf", true}}},
      {false,
       "-scs",
       {{ChainForm::Argument, "unsigned char", {0xb5, 2, 1, 3}, "><", "xc", true},
        {ChainForm::WhileCondition, "signed char", {43, -23, -54, -89}, "+-", "mx", true}}},
      {false,
       "-sco",
       {{ChainForm::AutoInitializer, "unsigned char", {0x01, 0x02, 0x04, 0x20}, "|", "x", true},
        {ChainForm::Statement, "signed char", {127, -1, 1, -91}, "^", "fx", true}}},
  });
}

// Chains whose operators are not all of one kind, and chains of compares,
// whose right operands are computed ((c ^ z), (c * o), id(c)): chars
// multiplied in W and divided by the math library (* / and % *), compares
// whose answer becomes a value in W for the next compare (== and !=), and
// operators of two levels taking turns, the chain before in parentheses
// ((c0 < c1) + c2 < c3 ..., (c0 * c1, c2) * c3, ...). Each kind of level
// alone fit the room; mixed, or as compares, every level kept its right
// operand waiting in a temporary while the rest of the chain was computed,
// and 1,025 operands were refused (message 1307). Past a few operations of
// any kind the chain is computed first; the value must still be C's.
TEST_F(RefusalTest, LongChainsOfMixedOperationsAndComparesRunRight) {
  run_chain_programs(dir(), {
      {true,
       nullptr,
       {{ChainForm::Statement, "unsigned char", {0, 0, 13, 13}, "e", "mf", true},
        {ChainForm::IfCondition, "signed char", {5, 2, 0, 9}, "n", "m", true},
        {ChainForm::WhileCondition, "unsigned char", {81, 3, 3, 1}, "*/", "x", true},
        {ChainForm::Statement, "signed char", {3, 5, 1, 2}, "l+", "mf", true},
        {ChainForm::Argument, "unsigned char", {3, 7, 2, 5}, "*,", "m", true}}},
      {false,
       "-sca",
       {{ChainForm::Statement, "signed char", {-27, 3, 3, 1}, "*/", "xm", true},
        {ChainForm::Argument, "unsigned char", {1, 25, 25, 13}, "%*", "fx", true}}},
      {false,
       "-scs",
       {{ChainForm::AutoInitializer, "signed char", {-20, 8, -3, 0}, "e*", "m", true},
        {ChainForm::Statement, "signed char", {4, 1, 0, 1}, "n-", "mx", true}}},
      {false,
       "-sco",
       {{ChainForm::IfCondition, "unsigned char", {11, 0, 26, 11}, "*e", "x", true},
        {ChainForm::Statement, "int", {-1, 0, -28, 16}, "*+", "m"},
        {ChainForm::WhileCondition, "int", {100, 7, 3, 9}, "%,", "x"}}},
  });
}

// Past 1024 levels an expression is refused at its line with the limit
// named, and no object is written; however deep the tree, the refusal
// comes before any stage walks it. (Refused in translation: the optimizer
// setting reaches nothing there.) Nesting is what the source nests: right
// operands in parentheses, assignments grouped from the right, conditions,
// casts and unary operators; a chain of binary operators grouped from the
// left nests nothing (ChainsOfBinaryOperatorsRunRight).
TEST_F(RefusalTest, ExpressionsNestedPastTheLimitAreRefusedWithTheLimit) {
  const std::vector<std::string> statements = {
      "xi = " + repeated("xi + (", 1025) + "xi" + repeated(")", 1025) + ";",
      "xl = " + repeated("xl * (xl << (", 520) + "xl" + repeated("))", 520) + ";",
      "xi = " + repeated("xi = ", 1100) + "xi;",
      "xi = " + repeated("xi ? xi : ", 1030) + "xi;",
      "xi = " + repeated("(int)", 1030) + "xi;",
      "xi = " + repeated("- ", 1030) + "xi;",
      "xi = " + repeated("xi == (", 100000) + "xi" + repeated(")", 100000) + ";",
  };
  for (const std::string& statement : statements) {
    SCOPED_TRACE(statement.substr(0, 30));
    write_file(path("t.c"), std::string(kDeepGlobals) + "void main(void)\n{\n  " + statement + "\n}\n");
    for (const char* program : {"zorvan-extended", "zorvan-traditional"}) {
      SCOPED_TRACE(program);
      const RunResult r = run_tool(program, {"-p", "ZNDQ09X", "t.c"});
      EXPECT_EQ(r.status, 1) << r.out.substr(0, 2000) << r.err.substr(0, 2000);
      EXPECT_EQ(occurrences(r.out, "t.c:4:Error [1305] expression nested too deeply; at most 1024 levels are allowed"),
                1)
          << r.out.substr(0, 2000);
      EXPECT_EQ(occurrences(r.out + r.err, "internal"), 0);
      EXPECT_FALSE(exists(path("t.o")));
    }
  }
}

// Nesting that once filled the C parser's stack ("yacc stack overflow"):
// within the translator's limits it compiles, links and runs; past them it
// is refused at its line with the limit named, however deep, and no object
// is written.
constexpr const char* kNestingGlobals = "int xi, xz; int id(int a) { return a; }\n";

TEST_P(CompilerRobustnessTest, NestingOnceTooDeepForTheParserRunsRight) {
  std::string source = std::string(kSelfCheckPreamble) + kNestingGlobals;
  source += "void main(void)\n{\n  xi = 3;\n  xz = 0;\n";
  source += "  check(1, " + repeated("(", 4500) + "xi" + repeated(")", 4500) + " == 3);\n";
  source += "  " + repeated("while (xi) ", 1000) + "{ xz = 7; xi = 0; }\n";
  source += "  check(2, xz == 7 && xi == 0);\n";
  source += "  " + repeated("{ ", 4500) + "xz = 9;" + repeated(" }", 4500) + "\n";
  source += "  check(3, xz == 9);\n";
  source += "}\n";
  for (const bool extended : {true, false}) expect_checks_pass(dir(), extended, source, with_setting({}, GetParam()), 3);
}

// Refused by the parser, before the optimizer is reached.
TEST_F(RefusalTest, NestingPastTheParsersReachIsRefusedWithTheLimit) {
  const std::string expression = "expression nested too deeply; at most 1024 levels are allowed";
  const std::string statements = "statements nested too deeply; at most 1024 levels are allowed";
  const struct {
    std::string statement;  // one line
    std::string message;    // with its number
  } cases[] = {
      {"xi = " + repeated("(xi ? 1 : ", 1000) + "2" + repeated(")", 1000) + ";", "[1305] " + expression},
      {"xi = " + repeated("id(", 1000) + "xi" + repeated(")", 1000) + ";", "[1305] " + expression},
      {"xi = " + repeated("(int)", 1400) + "xi;", "[1305] " + expression},
      {"xi = " + repeated("(", 100000) + "xi" + repeated(")", 100000) + ";", "[1305] " + expression},
      {"xi = " + repeated("id(", 100000) + "xi" + repeated(")", 100000) + ";", "[1305] " + expression},
      {repeated("if (xi) ", 100000) + "xi = 1;", "[1306] " + statements},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement.substr(0, 30));
    write_file(path("t.c"), std::string(kNestingGlobals) + "void main(void)\n{\n  " + c.statement + "\n}\n");
    for (const char* program : {"zorvan-extended", "zorvan-traditional"}) {
      SCOPED_TRACE(program);
      const RunResult r = run_tool(program, {"-p", "ZNDQ09X", "t.c"});
      EXPECT_EQ(r.status, 1) << r.out.substr(0, 2000) << r.err.substr(0, 2000);
      EXPECT_EQ(occurrences(r.out, "t.c:4:Error " + c.message), 1) << r.out.substr(0, 2000);
      EXPECT_EQ(occurrences(r.out, ":Error"), 1) << r.out.substr(0, 2000);
      EXPECT_EQ(occurrences(r.out + r.err, "internal") + occurrences(r.out + r.err, "yacc"), 0);
      EXPECT_FALSE(exists(path("t.o")));
    }
  }
  // The preprocessor bounds the nesting of a condition by its own limit.
  write_file(path("t.c"), "#if " + repeated("(", 100000) + "1" + repeated(")", 100000) + "\nint xi;\n#endif\n" +
                              "void main(void) { }\n");
  for (const char* mode : {"--extended", "--no-extended"}) {
    const RunResult r = run_tool("zorvan", {mode, "-p", "ZNDQ09X", "t.c"});
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_EQ(occurrences(r.out, "t.c:1:Error [1000] #if expression nested too deeply (more than 256 levels)"), 1)
        << r.out;
    EXPECT_EQ(occurrences(r.out, ":Error"), 1) << r.out;
    EXPECT_FALSE(exists(path("t.o")));
  }
}

// A string literal longer than the largest program memory (2 MB), alone or
// joined from adjacent pieces, and a list past the list bound are refused
// where they end, each with its limit, and nothing is written; a literal of
// exactly the bound compiles.
TEST_F(RefusalTest, LiteralsAndListsPastTheirBoundsAreRefusedWithTheLimit) {
  constexpr int kLiteralBound = 2097152;
  std::string enumerators = "e0";
  for (int i = 1; i <= 100000; ++i) enumerators += ",e" + std::to_string(i);
  write_file(path("t.c"), "rom const char *p1 = \"" + std::string(kLiteralBound + 1, 'x') + "\";\n" +
                              "rom const char *p2 = \"" + std::string(kLiteralBound / 2, 'x') + "\"\n" +
                              "  \"" + std::string(kLiteralBound / 2 + 1, 'y') + "\";\n" +
                              "enum e { " + enumerators + " };\n" + "void main(void) { }\n");
  for (const char* program : {"zorvan-extended", "zorvan-traditional"}) {
    SCOPED_TRACE(program);
    const RunResult r = run_tool(program, {"-p", "ZNDQ09X", "t.c"});
    EXPECT_NE(r.status, 0);
    for (const char* message : {"t.c:1:Error [1308] string literal longer than 2097152 bytes\n",
                                "t.c:3:Error [1308] string literal longer than 2097152 bytes\n",
                                "t.c:4:Error [1309] too many elements in one list; at most 100000 are allowed\n"}) {
      EXPECT_EQ(occurrences(r.out, message), 1) << message << r.out.substr(0, 2000);
    }
    EXPECT_EQ(occurrences(r.out, ":Error"), 3) << r.out.substr(0, 2000);
    EXPECT_FALSE(exists(path("t.o")));
  }
  write_file(path("t.c"), "rom const char *p = \"" + std::string(kLiteralBound, 'x') + "\";\nvoid main(void) { }\n");
  const RunResult r = run_tool("zorvan-extended", {"-p", "ZNDQ09X", "t.c"});
  EXPECT_EQ(r.status, 0) << r.out.substr(0, 2000);
  EXPECT_TRUE(exists(path("t.o")));
}

// A module is bounded by its tokens after preprocessing (524,288), by the
// tokens of its function bodies (262,144) and by the instructions its code
// generator makes before optimisation (1,048,576, the words of the largest
// program memory). Each source below sits exactly at a bound or one past
// it: the one past is refused at its last line, where it passes, with the
// bound named, status 1 and no object; the one at the bound compiles. Each
// program meets each bound once (both count alike: the counters are shared
// code).
enum class Bound { kModuleTokens, kFunctionTokens, kInstructions };

struct ModuleBound {
  const char* program;
  const char* option;  // optimizer setting
  bool past;           // one token or instruction past the bound
  Bound bound;
};

// Exactly 262,144 tokens in main's body, plus one more when `past`: main's
// braces around lines of empty statements in blocks (the list bound is per
// block), the extra one on the last line; 8 tokens outside.
std::string function_tokens_at_the_bound(bool past) {
  constexpr int kFunctionTokens = 262144;
  std::string source = "int a;\nvoid main(void) {\n";
  for (int rest = kFunctionTokens - 2; rest > 0;) {
    const int statements = std::min(50000, rest - 2);
    source += "{" + repeated(";", statements) + "}\n";
    rest -= statements + 2;
  }
  return source + (past ? ";}\n" : "}\n");
}

// Exactly 524,288 tokens in the module, plus one more when `past`: a main of
// 7 tokens and five tables `rom const char tK[] = {0,...,0};` of 2m + 9
// tokens each (m elements: 262,118 in all), the extra one on its own line.
std::string module_tokens_at_the_bound(bool past) {
  std::string source = "void main(void) { }\n";
  for (int k = 0; k < 5; ++k) {
    const int m = k < 2 ? 52423 : 52424;
    source += "rom const char t" + std::to_string(k) + "[] = {" + repeated("0,", m - 1) + "0};\n";
  }
  return source + (past ? ";\n" : "");
}

// A copy of a 256-byte structure makes 512 instructions (a two-word move a
// byte) and the function's return one: 2,047 copies make 1,048,065
// instructions, 2,048 make 1,048,577, the first past the bound on the last
// copy's line.
std::string instructions_at_the_bound(bool past) {
  return "struct L { long v[64]; } x, y;\nvoid main(void)\n{\n" + repeated("x = y;\n", past ? 2048 : 2047) + "}\n";
}

TEST_F(RefusalTest, ModulesPastTheirTokensOrInstructionsAreRefusedWithTheBound) {
  constexpr ModuleBound kCases[] = {
      {"zorvan-traditional", "-O-", true, Bound::kFunctionTokens},
      {"zorvan-extended", "-O+", false, Bound::kFunctionTokens},
      {"zorvan-extended", "-O-", true, Bound::kModuleTokens},
      {"zorvan-traditional", "-O+", false, Bound::kModuleTokens},
      {"zorvan-traditional", "-O-", true, Bound::kInstructions},
      {"zorvan-extended", "-O+", false, Bound::kInstructions},
  };
  for (const ModuleBound& c : kCases) {
    const char* names[] = {"module token bound", "function token bound", "instruction bound"};
    SCOPED_TRACE(std::string(c.program) + " " + c.option + (c.past ? " past the " : " at the ") +
                 names[static_cast<int>(c.bound)]);
    const std::string source = c.bound == Bound::kModuleTokens     ? module_tokens_at_the_bound(c.past)
                               : c.bound == Bound::kFunctionTokens ? function_tokens_at_the_bound(c.past)
                                                                   : instructions_at_the_bound(c.past);
    write_file(path("t.c"), source);
    const RunResult r = run_tool(c.program, {"-p", "ZNDQ09X", c.option, "t.c"});
    if (!c.past) {
      EXPECT_EQ(r.status, 0) << r.out.substr(0, 2000);
      EXPECT_TRUE(exists(path("t.o")));
      std::remove(path("t.o").c_str());
      continue;
    }
    const std::string last_line = std::to_string(std::count(source.begin(), source.end(), '\n'));
    const std::string message =
        c.bound == Bound::kModuleTokens
            ? ":" + last_line + ":Error [1312] module holds more than 524288 tokens after preprocessing; split it into "
                                "smaller modules\n"
        : c.bound == Bound::kFunctionTokens
            ? ":" + last_line + ":Error [1313] functions of the module hold more than 262144 tokens after "
                                "preprocessing; split it into smaller modules\n"
            : ":2051:Error [1311] module generates more than 1048576 instructions before optimization; "
                                "split it into smaller modules\n";
    EXPECT_EQ(r.out, path("t.c") + message);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(exists(path("t.o")));
  }
}

// A statement's temporaries are one pool section, which the linker places
// in one data bank (256 bytes) or, for the non-extended program, in the
// access RAM beside the math library's registers (128 - 26 bytes). Values
// that are in use at the same time need places of their own: in a sum
// nested to the right, (x ^ 1) + ((x ^ 3) + (...)), each left term waits in
// its 2 bytes while the rest is computed. At the room such a statement
// compiles, links and computes its value; one term more is refused at its
// line, with the need and the room named, and no object is written.
// (Values no longer in use give their places to later ones: a long chain
// grouped from the left fits, NonExtendedLongChainsOfLibraryOperationsRunRight.)
std::string term(int i) { return "(xi ^ " + std::to_string(2 * i + 1) + ")"; }
std::string nested_sum_statement(int terms) {
  std::string s = "xi = ";
  for (int i = 0; i + 1 < terms; ++i) s += term(i) + " + (";
  return s + term(terms - 1) + repeated(")", terms - 1) + ";";
}
uint16_t nested_sum_value(int terms, uint16_t x) {
  uint16_t sum = 0;
  for (int i = 0; i < terms; ++i) sum = static_cast<uint16_t>(sum + static_cast<uint16_t>(x ^ (2 * i + 1)));
  return sum;
}
struct TemporaryRoom {
  bool extended;
  std::string (*statement)(int terms);
  uint16_t (*value)(int terms, uint16_t x);
  int fitting;         // terms at the room
  int room;            // bytes
  int refused[2][2];   // terms past the room and the bytes they need
};
const TemporaryRoom kTemporaryRooms[] = {
    {true, nested_sum_statement, nested_sum_value, 127, 256, {{128, 258}, {200, 402}}},
    {false, nested_sum_statement, nested_sum_value, 50, 102, {{51, 104}, {100, 202}}},
};

TEST_P(CompilerRobustnessTest, StatementsAtTheTemporaryRoomLinkAndRunRight) {
  for (const TemporaryRoom& room : kTemporaryRooms) {
    std::string source = std::string(kSelfCheckPreamble) + "int xi;\nvoid main(void)\n{\n  xi = 2;\n  ";
    source += room.statement(room.fitting) + "\n  check(1, xi == " +
              std::to_string(room.value(room.fitting, 2)) + "u);\n}\n";
    expect_checks_pass(dir(), room.extended, source, with_setting({}, GetParam()), 1,
                       room.extended ? ZV_MATHLIB_LIB : nullptr);
  }
}

TEST_P(CompilerRobustnessTest, StatementsPastTheTemporaryRoomAreRefusedWithTheRoom) {
  for (const TemporaryRoom& room : kTemporaryRooms) {
    const char* program = room.extended ? "zorvan-extended" : "zorvan-traditional";
    SCOPED_TRACE(program);
    for (const auto& [terms, bytes] : room.refused) {
      write_file(path("t.c"), "int xi;\nvoid main(void)\n{\n  xi = 1;\n  " + room.statement(terms) + "\n}\n");
      const RunResult r = run_tool(program, with_setting({"-p", "ZNDQ09X", "t.c"}, GetParam()));
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      EXPECT_EQ(occurrences(r.out, "t.c:5:Error [1307] statement needs " + std::to_string(bytes) +
                                       " bytes of temporaries; at most " + std::to_string(room.room) +
                                       " are allowed"),
                1)
          << r.out;
      EXPECT_EQ(occurrences(r.out, ":Error"), 1) << r.out;
      EXPECT_FALSE(exists(path("t.o")));
    }
    // So are statements of an interrupt function and of a function under
    // #pragma tmpdata, whose pools are sections of their own, and through
    // the compiler shell.
    const std::string product = room.statement(room.refused[0][0]);
    write_file(path("t.c"), "int xi;\n#pragma interrupt isr\nvoid isr(void)\n{\n  " + product +
                                "\n}\n#pragma tmpdata pooled\nvoid g(void)\n{\n  " + product +
                                "\n}\n#pragma tmpdata\nvoid main(void) { }\n");
    const RunResult r = run_tool("zorvan", with_setting({room.extended ? "--extended" : "--no-extended", "-p",
                                                         "ZNDQ09X", "t.c"},
                                                        GetParam()));
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    for (const char* line : {"t.c:5:", "t.c:10:"})
      EXPECT_EQ(occurrences(r.out, line + std::string("Error [1307] statement needs ") +
                                       std::to_string(room.refused[0][1])),
                1)
          << r.out;
    EXPECT_EQ(occurrences(r.out, ":Error"), 2) << r.out;
    EXPECT_FALSE(exists(path("t.o")));
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, CompilerRobustnessTest, ::testing::ValuesIn(kOptimizerSettings),
                         [](const ::testing::TestParamInfo<OptimizerSetting>& info) {
                           return std::string("Opt") + info.param.name;
                         });

}  // namespace
}  // namespace zvtest
