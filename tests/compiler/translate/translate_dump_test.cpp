// The translator on real sources: diagnostics, statement trees, frame
// layout, symbols and static initial data, through a small program that
// parses and translates one file and prints what was made.

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"

namespace {

using lines = std::vector<std::string>;

// Fixture: translate() writes a source and runs the dump program on it, and the static helpers
// pick from the printed text what a test compares: messages() the diagnostics, symbols() the
// variables with their data, body() the trees of one function. The program exits with the number
// of errors counted, so status 0 means none, and it lists trees and symbols only if parsing left
// no error.
class Translate : public zvtest::TempDirTest {
 protected:
  zvtest::RunResult translate(const std::string& source, lines options = {}) {
    zvtest::write_file(path("t.c"), "#line 1 \"t.c\"\n" + source + "\n");
    options.push_back("t.c");
    return zvtest::run(TRANSLATE_DUMP, options, dir());
  }

  // "LINE:NUMBER" of every numbered diagnostic, in order.
  static lines messages(const std::string& out) {
    // A tree line also has a number and a colon, but lacks the kind and the bracketed number, so
    // it does not match. "t.c:2:Error [1305] ..." gives "2:1305".
    static const std::regex diagnostic(R"(:(\d+):(?:Error|Warning|Message|Fatal) \[(\d+)\])");
    lines found;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
      std::smatch m;
      if (std::regex_search(line, m, diagnostic)) found.push_back(m[1].str() + ":" + m[2].str());
    }
    return found;
  }

  // The lines that start with one of the prefixes.
  static lines only(const std::string& out, const lines& prefixes) {
    lines found;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
      for (const std::string& p : prefixes) {
        if (line.rfind(p, 0) == 0) {
          found.push_back(line);
          // One match is enough; going on would list a line twice if it fits two prefixes.
          break;
        }
      }
    }
    return found;
  }

  // "  data" is written with its two leading blanks because prefixes are compared from the first
  // column. As the output order is kept, a data line stays directly behind the variable it belongs
  // to. The section lines of the list are left out.
  static lines symbols(const std::string& out) { return only(out, {"var ", "function ", "  data"}); }

  struct diagnostic_case {
    const char* source;
    // An empty list states that the source is accepted without a numbered diagnostic.
    lines expected;
  };

  // Each source gives exactly these numbered diagnostics ("LINE:NUMBER").
  void check(const std::vector<diagnostic_case>& cases) {
    for (const diagnostic_case& c : cases) {
      zvtest::RunResult r = translate(c.source, {"-q"});
      // The full list is compared, so an extra, missing or reordered diagnostic fails.
      EXPECT_EQ(messages(r.out), c.expected) << c.source << "\n" << r.out << r.err;
      // Diagnostics go to stdout, while the program writes its usage text and a failed open to
      // stderr, so text here means that the run itself went wrong.
      EXPECT_EQ(r.err, "") << c.source;
    }
  }

  // The statement trees of the first function, from its begin to its end
  // marker (both excluded), without the line numbers.
  static lines body(const std::string& out) {
    lines found;
    std::istringstream in(out);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
      // A tree line has the source line number in four columns, a colon and a blank, so the tree
      // starts at index 6: "   4:     I_CNST16(2)" becomes "    I_CNST16(2)" with its indentation
      // kept. Variable lines have no colon at index 4 and are skipped.
      if (line.size() < 6 || line[4] != ':') continue;
      std::string tree = line.substr(6);
      if (tree == "I_BFUNCT") {
        inside = true;
        continue;
      }
      // Stopping here keeps the trees of a second function out of the result.
      if (tree == "I_EFUNCT") break;
      if (inside) found.push_back(tree);
    }
    return found;
  }
};

// A function may drop static on its later definition, while a variable may not: "static int x; int
// x;" gives 1508. Repeating a variable at file scope is accepted as long as the types agree and no
// second initialiser appears.
TEST_F(Translate, DeclarationsFramesAndLinkage) {
  // The first two rows mark the limit of the frame: the parameters take 2 + 1 + 4 = 7 bytes, the
  // saved frame pointer 1 and x 88, which makes 96, and one more byte gives 1300. Two gotos to the
  // missing label L give one 1111, on the line of the closing brace. The a of the inner block is
  // no repeat, so the 1505 is for the second a of the outer block.
  check({
      {"void f(int a, char b, long c) { char x[88]; }", {}},
      {"void f(int a, char b, long c) { char x[89]; }", {"1:1300"}},
      {"void f(char a[97]) {}", {}},  // an array parameter is a 2-byte pointer
      {"void f(void) {\n goto L;\n goto L;\n goto M;\n M: ;\n}", {"5:1111"}},
      {"void f(void) { L: ; L: ; }", {"1:1512"}},
      {"static void s1(void);\nstatic void s2(void) {}\nstatic void s3(void);\nvoid g(void) { s3(); }",
       {"4:1212", "4:2065", "4:2064"}},
      {"static int f(void);\nint f(void) { return 0; }\nint g(void) { return f(); }", {}},
      {"int x;\nstatic int x;", {"2:1508"}},
      {"static int x;\nint x;", {"2:1508"}},
      {"void f(void) { int a; int a; { int a; } }", {"1:1505"}},
      {"extern int arr[];\nint arr[10];", {}},
      {"int v;\nchar v;", {"2:1109"}},
      {"void p(static int q);", {"1:2101"}},
      {"void p(overlay int q);", {"1:2100"}},
      {"void p(near int q);", {"1:2102"}},
      {"void p(extern int q);", {"1:1509"}},
      {"void p(rom int q);", {"1:2102", "1:1174"}},
      {"void f(void) { rom char c; static rom char d; }", {"1:1174"}},
      {"void f(void) { static void g(void); }", {"1:2072"}},
      {"auto int z;", {"1:2072"}},
      {"register int z;", {"1:2072"}},
      {"int a, a;", {}},
      {"void o;", {"1:1178"}},
      {"int main(void) {}", {"1:1157"}},
      {"static int main(void) { return 0; }", {"1:2065"}},
      {"void main(void) {}", {}},
      {"int f(void) {}\nint f(void) {}", {"2:1504"}},
      {"int i = 1;\nint i = 2;", {"2:1504"}},
      {"void f(void) { extern int e = 1; }", {"1:1510"}},
      {"overlay int o;", {"1:1304"}},
      {"void f(void) { overlay int o; }", {"1:2100"}},
      {"int s, t;\nint s = 4;", {}},
  });
}

TEST_F(Translate, TypesTagsAndConstantExpressions) {
  // An array size must be an integer constant: a const int variable or 1.5 gives 1219, and 0 or a
  // negative size gives 1516. A bit-field of width 0 is accepted without a name and refused with
  // one, and 9 bits are too wide for an int field. An incomplete struct may be pointed to, but an
  // object, an array or sizeof of it gives 1165.
  check({
      {"unsigned signed int a;", {"1:1162"}},
      {"signed signed char a;", {"1:1162"}},
      {"int char b;", {"1:1161"}},
      {"const c;", {"1:2068"}},
      {"int a0[0];", {"1:1516"}},
      {"int an[-2];", {"1:1516"}},
      {"unsigned char au[200u];", {}},
      {"const int ci = 2;\nint ac[ci];", {"2:1219"}},
      {"enum { K = 3 };\nint ak[K + 1];", {}},
      {"int af[1.5];", {"1:1219"}},
      {"int t3[1 ? 4 : 5];\nint t4[0 ? 4 : 5];", {}},
      {"int t5[1 ? 4 : nothing];\nint t6[0 ? nothing : 4];", {}},  // the branch not taken is not read
      {"int t7[nothing];", {"1:1105", "1:1219"}},
      {"struct inc;\nstruct inc v;", {"2:1165"}},
      {"struct inc;\nstruct inc *p;", {}},
      {"struct inc;\nstruct inc a[2];", {"2:1165"}},
      {"struct inc;\nint n = sizeof(struct inc);", {"2:1165"}},
      {"struct s { int a; };\nunion s u;", {"2:1176"}},
      {"enum nowhere e;", {"1:1168"}},
      {"void va[3];", {"1:1177"}},
      {"ram void f(void);", {"1:1163"}},
      {"struct an { struct { int a; }; int b; } x;", {"1:1169"}},
      {"struct bf { float f : 2; } x;", {"1:1170"}},
      {"struct bf { int f : 9; } x;", {"1:1171"}},
      {"struct bf { int f : 1.0; } x;", {"1:1170"}},
      {"struct bf { int f : 0; } x;", {"1:1170"}},
      {"struct bf { int f : -1; } x;", {"1:1170"}},
      {"struct bf { int a : 3; int : 0; int b : 2; } x;", {}},
      {"struct dm { int a; char a; } x;", {"1:1513"}},
      {"struct fm { int f(void); } x;", {"1:1156"}},
      {"int A;\nenum e { A = 1 };", {"2:1172"}},
      {"enum big { H = 0x80000000, L = -1 };", {"1:2069"}},
      {"enum ne { N = 1.5 };", {"1:1219"}},
  });
}

TEST_F(Translate, Statements) {
  // The struct v is no valid condition, and if, while, do and for each report it under a number of
  // their own. In a switch on a char, case 300 is cut to 300 - 256 = 44 and so repeats case 44. A
  // switch is enough for break but not for continue. Labels in _asm blocks and in C code share one
  // set: a goto in assembly to a missing L gives 1111, and a C goto may reach a label set in
  // assembly.
  check({
      {"struct s { int a; } v;\nvoid f(void) { if (v) ; }", {"2:1117"}},
      {"void f(void) { if (1) ; else ; }", {"1:2056"}},
      {"void f(void) { if (0) ; else ; }", {"1:2055"}},
      {"struct s { int a; } v;\nvoid f(void) { while (v) ; }", {"2:1118"}},
      {"struct s { int a; } v;\nvoid f(void) { do ; while (v); }", {"2:1119"}},
      {"struct s { int a; } v;\nvoid f(void) { for (; v; ) ; }", {"2:1120"}},
      {"void f(void) { break; continue; }", {"1:1125", "1:1126"}},
      {"void f(void) { while (1) { break; continue; } }", {}},
      {"void f(void) { switch (1) { continue; } }", {"1:1126"}},
      {"int g;\nvoid f(void) { switch (g) { case 1: break;\n case 1: break; } }", {"3:1515"}},
      {"char c;\nvoid f(void) { switch (c) { case 300: break; case 44: break; } }", {"2:1515"}},
      {"int g;\nvoid f(void) { switch (g) { default: ; default: ; } }", {"2:1115"}},
      {"void f(void) { default: ; }", {"1:1159"}},
      {"void f(void) { case 1: ; }", {"1:1114"}},
      {"int g;\nvoid f(void) { switch (g) { case g: ; } }", {"2:1113"}},
      {"float x;\nvoid f(void) { switch (x) { } }", {"2:1112"}},
      {"int f(void) { return; }", {"1:2053"}},
      {"void f(void) { return 1; }", {"1:2052"}},
      {"struct s { int a; } v;\nint f(void) { return v; }", {"2:1116"}},
      {"char *p;\nint f(void) { return p; }", {"2:2054"}},
      {"char *f(void) { return 0; }", {}},
      {"void *v;\nint *f(void) { return v; }", {}},
      {"void f(void) { _asm goto L _endasm }", {"1:1111"}},
      {"void f(void) { goto L; _asm L: nop _endasm }", {}},
  });
}

TEST_F(Translate, Expressions) {
  // A shift by 0 is reported for a plain int and not for a volatile one. Comparing a pointer with
  // 0 passes, and with 5 it gives 1128. Subtracting pointers to different types gives two
  // diagnostics for the one operator. A member that is not found has number 1205 in a struct with
  // a tag and 1206 in one without.
  check({
      {"void f(void) { nothing = 1; }", {"1:1105"}},
      {"int *p;\nfloat x;\nvoid f(void) { p = p + x; }", {"3:1141"}},
      {"struct s { int a; } v;\nvoid f(void) { v + 1; }", {"2:1142"}},
      {"int *p;\nchar *q;\nvoid f(void) { p - q; }", {"3:1143", "3:1144"}},
      {"int *p;\nfloat x;\nvoid f(void) { p = p - x; }", {"3:1144"}},
      {"int *p;\nint i;\nvoid f(void) { i = i - p; }", {"3:1145"}},
      {"int *p;\nvoid f(void) { p = p * 2; }", {"2:1134"}},
      {"int *p;\nvoid f(void) { p = p / 2; }", {"2:1158"}},
      {"float x;\nvoid f(void) { x = x % 2; }", {"2:1135"}},
      {"float x;\nvoid f(void) { x = x << 2; }", {"2:1136"}},
      {"int i;\nvoid f(void) { i = i << 0; }", {"2:2060"}},
      {"volatile int i;\nvoid f(void) { i = i << 0; }", {}},
      {"float x;\nvoid f(void) { x = x & 1; x = x | 1; x = x ^ 1; x = ~x; }", {"2:1137", "2:1138", "2:1139", "2:1140"}},
      {"int *p;\nvoid f(void) { p = +p; p = -p; }", {"2:1149", "2:1150"}},
      {"unsigned u;\nint i;\nvoid f(void) { i = -u; }", {"3:2059"}},
      {"struct s { int a; } v;\nint i;\nvoid f(void) { !v; v || i; i && v; }", {"3:1122", "3:1123", "3:1124"}},
      {"struct s { int a; } v;\nint i;\nvoid f(void) { i = v ? 1 : 2; }", {"3:1121"}},
      {"struct s { int a; } v;\nint i;\nvoid f(void) { i ? v : 2; }", {"3:1127"}},
      {"char *p;\nint i;\nvoid f(void) { i = p == 0; p == 5; }", {"3:1128"}},
      {"char *p;\nint *q;\nvoid f(void) { p < q; }", {"3:1128"}},
      {"struct b { unsigned f : 1; } v;\nvoid f(void) { &v.f; }", {"2:1200"}},
      {"int i;\nvoid f(void) { i = *i; }", {"2:1130"}},
      {"void *v;\nvoid f(void) { *v; }", {"2:1201"}},
      {"int i;\nvoid f(void) { i = i[i]; }", {"2:1129"}},
      {"int i;\nvoid f(void) { i = i.a; }", {"2:1151"}},
      {"struct inc *p;\nvoid f(void) { p->a; }", {"2:1207"}},
      {"struct s { int a; } v;\nvoid f(void) { v.b; }", {"2:1205"}},
      {"struct { int a; } v;\nvoid f(void) { v.b; }", {"2:1206"}},
      {"struct s { int a; } v, *p;\nint i;\nvoid f(void) { i = p.a; i = v->a; }", {"3:2062", "3:2063"}},
      {"struct s { int a; } v;\nvoid f(void) { (int)v; }", {"2:1152"}},
      {"int i;\nvoid f(void) { (void)i; i = (char)i; }", {}},
      {"int i;\nvoid f(void) { (i + 1) = 2; }", {"2:1100"}},
      {"int f(void);\nvoid g(void) { f() += 1; ++f(); }", {"2:1100"}},
      {"struct s { int a; } f(void);\nvoid g(void) { f().a = 1; }", {"2:1101"}},
  });
}

TEST_F(Translate, AssignmentsAndCalls) {
  // Assigning one array to another gives three diagnostics for one statement, and their order is
  // part of the expectation. A prototype fixes the number of arguments, with 1203 for too few and
  // 1204 for too many, and a trailing "..." lifts the upper bound. Calling a function without a
  // prototype and calling an undeclared one both give 2058. A pointer may be set to the constant 0
  // but not to 1.
  check({
      {"const int c = 1;\nvoid f(void) { c = 2; c += 1; c++; }", {"2:1102", "2:1102", "2:1102"}},
      {"char *p;\nconst char *cp;\nvoid f(void) { p = cp; }", {}},
      {"char *p;\nconst char *cp;\nvoid f(void) { cp = p; }", {"3:2066"}},
      {"char *p;\nvoid f(void) { p = 0; p = 1; }", {"2:1131"}},
      {"int a[2], b[2];\nvoid f(void) { a = b; }", {"2:1153", "2:1102", "2:1131"}},
      {"int *p;\nfloat x;\nvoid f(void) { p += x; p -= x; }", {"3:1131", "3:1132"}},
      {"struct s { int a; } v;\nvoid f(void) { v -= 1; v *= 2; v /= 2; v %= 2; v <<= 1; v &= 1; v |= 1; v ^= 1; }",
       {"2:1133", "2:1134", "2:1158", "2:1135", "2:1136", "2:1137", "2:1138", "2:1139"}},
      {"struct s { int a; } v;\nvoid f(void) { v++; v--; }", {"2:1147", "2:1148"}},
      {"struct inc *p;\nvoid f(void) { p++; }", {"2:1207"}},
      {"int i;\nvoid f(void) { i <<= 0; }", {"2:2060"}},
      {"void t(int *p);\nconst int *cp;\nvoid f(void) { t(cp); }", {"3:2066"}},
      {"void t(const int *p);\nint *ip;\nvoid f(void) { t(ip); }", {}},
      {"void t(char *p);\nint i;\nvoid f(void) { t(i); }", {"3:2054"}},
      {"void t(char *p);\nfloat x;\nvoid f(void) { t(x); }", {"3:1146"}},
      {"void t(int a, int b);\nvoid f(void) { t(1); }", {"2:1203"}},
      {"void t(int a, int b);\nvoid f(void) { t(1, 2, 3); }", {"2:1204"}},
      {"void t(int a, ...);\nvoid f(void) { t(1, 2, 3); }", {}},
      {"int old();\nvoid f(void) { old(1); }", {"2:2058"}},
      {"int i;\nvoid f(void) { i(); }", {"2:1202"}},
      {"void f(void) { undeclared(1); }", {"1:2058"}},
      {"void v(void);\nint old();\nvoid f(void) { old(v()); }", {"3:1146", "3:2058"}},
  });
}

TEST_F(Translate, InitialisersAndPragmas) {
  check({
      {"struct p { int x; } v = 1;", {"1:1213"}},
      {"int a[2] = 1;", {"1:1213"}},
      {"int x;\nint y = x;", {"2:1214"}},
      {"int b = {1, 2};", {"1:1218"}},
      {"int a[1] = {1, 2};", {"1:1218"}},
      {"char s[2] = \"ab\";", {"1:2073"}},
      {"char s[3] = \"ab\";", {}},
      {"char *p = 1.5;", {"1:1131"}},
      {"int *p;\nchar c = p;", {"2:2054", "2:1214"}},
      {"struct p { int x; } v;\nint a = v;", {"2:1131"}},
      {"void f(void) {\n#pragma interrupt f\n}", {"2:1208"}},
      {"int y;\n#pragma interrupt y", {"2:1106"}},
      {"void g(int a);\n#pragma interrupt g", {"2:1107"}},
      {"int h(void);\n#pragma interrupt h", {"2:1108"}},
      {"#pragma interrupt k save=nothing\nvoid k(void) {}", {"1:1210"}},
      {"#pragma interrupt missing", {"1:1211"}},
  });
}

TEST_F(Translate, FrameLayoutSectionsAndMarks) {
  zvtest::RunResult r = translate(
      "int g;\n"
      "static int s = 3;\n"
      "extern int e;\n"
      "rom char table[2] = {1, 2};\n"
      "void f(int a, char b, long c)\n"
      "{\n"
      "  int x;\n"
      "  static char keep;\n"
      "  char y[3];\n"
      "}\n"
      "#pragma udata mine\n"
      "int later;\n",
      {"-q"});
  EXPECT_EQ(r.status, 0) << r.out;
  // The offsets count up from the start of the parameters, with the last parameter lowest: c takes
  // 0 to 3, b takes 4, a takes 5 and 6. The saved frame pointer takes 7, so x starts at 8 and y at
  // 10; the static keep uses no frame bytes. table lies in program memory and shows no section
  // name.
  EXPECT_EQ(symbols(r.out), (lines{
                                "var g class 0 linkage 100 size 2 section .udata_ tentative",
                                "var s class 101 linkage 101 size 2 section .idata_ initialized",
                                "  data 03 00",
                                "var table class 0 linkage 100 size 2 initialized",
                                "  data 01 02",
                                "function f class 100 linkage 100 defined",
                                "var a class 103 linkage 0 offset 5 size 2",
                                "var b class 103 linkage 0 offset 4 size 1",
                                "var c class 103 linkage 0 offset 0 size 4",
                                "var x class 103 linkage 0 offset 8 size 2",
                                "var keep class 101 linkage 0 size 1 section .udata_",
                                "var y class 103 linkage 0 offset 10 size 3",
                                "var later class 0 linkage 100 size 2 section mine tentative",
                            }));

  // The saved frame pointer takes two bytes with the large stack.
  r = translate("void f(char a) { char x; }", {"-q", "-s"});
  // a takes offset 0 and the saved pointer 1 and 2, so x lands on 3 instead of 2.
  EXPECT_NE(r.out.find("var x class 103 linkage 0 offset 3 size 1"), std::string::npos) << r.out;
}

// Values are stored low byte first, so 258 gives 02 01, and what an initialiser leaves out is
// filled with zeros. An address is written as symbol, offset and byte number: &arr[2] - 1 is 2 * 2
// - 2 = 2 bytes into arr, hence arr+2.0 and arr+2.1. The far pointer to rc has three such bytes.
TEST_F(Translate, StaticInitialData) {
  struct {
    const char* source;
    // Bit-fields fill a byte from its low bit: {7, 1} in widths 3 and 5 is 7 + 1 * 8 = 0F. In the
    // row with the unnamed field, 9 is cut to three bits and leaves 1, the unnamed two bits take
    // no initialiser, and the second value lands on bit 5, which gives 21. An enum with values
    // from 0 to 127 takes one byte, and one that holds 200 and -1 takes two.
    lines expected;
  } cases[] = {
      {"char ab[] = \"ab\";", {"var ab class 0 linkage 100 size 3 section .idata_ initialized", "  data 61 62 00"}},
      {"char ab[5] = \"ab\";", {"var ab class 0 linkage 100 size 5 section .idata_ initialized", "  data 61 62 00 00 00"}},
      {"char ab[2] = \"ab\";", {"var ab class 0 linkage 100 size 2 section .idata_ initialized", "  data 61 62"}},
      {"char ab[] = {\"ab\"};", {"var ab class 0 linkage 100 size 3 section .idata_ initialized", "  data 61 62 00"}},
      {"int three[3] = {1};", {"var three class 0 linkage 100 size 6 section .idata_ initialized", "  data 01 00 00 00 00 00"}},
      {"int m[2][2] = {1, 2, 3};", {"var m class 0 linkage 100 size 8 section .idata_ initialized",
                                    "  data 01 00 02 00 03 00 00 00"}},
      {"int m[][2] = {{1}, {2, 3}};", {"var m class 0 linkage 100 size 8 section .idata_ initialized",
                                       "  data 01 00 00 00 02 00 03 00"}},
      {"char x;\nchar *px = &x + 1;", {"var x class 0 linkage 100 size 1 section .udata_ tentative",
                                       "var px class 0 linkage 100 size 2 section .idata_ initialized",
                                       "  data x+1.0 x+1.1"}},
      {"far rom char rc;\nfar rom char *prc = &rc + 1;",
       {"var rc class 0 linkage 100 size 1 tentative",
        "var prc class 0 linkage 100 size 3 section .idata_ initialized", "  data rc+1.0 rc+1.1 rc+1.2"}},
      {"int arr[4];\nint *pa = &arr[2] - 1;", {"var arr class 0 linkage 100 size 8 section .udata_ tentative",
                                              "var pa class 0 linkage 100 size 2 section .idata_ initialized",
                                              "  data arr+2.0 arr+2.1"}},
      {"struct s { char c; int i; } v;\nint *pi = &v.i;",
       {"var v class 0 linkage 100 size 3 section .udata_ tentative",
        "var pi class 0 linkage 100 size 2 section .idata_ initialized", "  data v+1.0 v+1.1"}},
      {"char c;\nlong l = (long)&c;", {"var c class 0 linkage 100 size 1 section .udata_ tentative",
                                       "var l class 0 linkage 100 size 4 section .idata_ initialized",
                                       "  data c+0.0 c+0.1 00 00"}},
      {"struct b { unsigned a : 3; unsigned b : 5; } v = {7, 1};",
       {"var v class 0 linkage 100 size 1 section .idata_ initialized", "  data 0F"}},
      {"struct b { unsigned a : 3; unsigned : 2; unsigned c : 3; int d; } v = {9, 1};",
       {"var v class 0 linkage 100 size 3 section .idata_ initialized", "  data 21 00 00"}},
      {"int b = {1, 2};", {"var b class 0 linkage 100 size 2 section .idata_ initialized", "  data 01 00"}},
      {"union u { int i; char c; } v = {258};", {"var v class 0 linkage 100 size 2 section .idata_ initialized",
                                                 "  data 02 01"}},
      {"union u { char c; long l; } v = {1};", {"var v class 0 linkage 100 size 4 section .idata_ initialized",
                                                "  data 01 00 00 00"}},
      {"float f = 1.5;", {"var f class 0 linkage 100 size 4 section .idata_ initialized", "  data 00 00 C0 3F"}},
      {"long l = -2;", {"var l class 0 linkage 100 size 4 section .idata_ initialized", "  data FE FF FF FF"}},
      {"struct p { int x; char y; } a[2] = {{1}, 2, 3};",
       {"var a class 0 linkage 100 size 6 section .idata_ initialized", "  data 01 00 00 02 00 03"}},
      {"enum e { A, B = 200, C = -1 } v = B;",
       {"var A class 101 linkage 101 enum 0", "var B class 101 linkage 101 enum 200",
        "var C class 101 linkage 101 enum -1", "var v class 0 linkage 100 size 2 section .idata_ initialized",
        "  data C8 00"}},
      {"enum e { A, B = 127 } v;", {"var A class 101 linkage 101 enum 0", "var B class 101 linkage 101 enum 127",
                                     "var v class 0 linkage 100 size 1 section .udata_ tentative"}},
  };
  for (const auto& c : cases) {
    zvtest::RunResult r = translate(c.source, {"-q"});
    // Rows such as "int b = {1, 2};" also give a diagnostic, so the symbol list alone is compared.
    EXPECT_EQ(symbols(r.out), c.expected) << c.source << "\n" << r.out;
  }
}

TEST_F(Translate, RedeclarationsKeepWhatWasKnown) {
  // However often a variable is declared, it gets one line. arr has its full size whether the
  // sized declaration comes first or last. The extern inside f names the g of file scope, and an
  // extern after static leaves s with linkage 101. An x with an initial value is listed in .idata_
  // and is not tentative.
  struct {
    const char* source;
    lines expected;
  } cases[] = {
      {"int arr[10];\nextern int arr[];", {"var arr class 0 linkage 100 size 20 section .udata_ tentative"}},
      {"extern int arr[];\nint arr[10];", {"var arr class 0 linkage 100 size 20 section .udata_ tentative"}},
      {"int g;\nvoid f(void) { extern int g; g = 1; }",
       {"var g class 0 linkage 100 size 2 section .udata_ tentative", "function f class 100 linkage 100 defined"}},
      {"static int s;\nextern int s;", {"var s class 101 linkage 101 size 2 section .udata_ tentative"}},
      {"extern int x;\nint x = 5;", {"var x class 0 linkage 100 size 2 section .idata_ initialized", "  data 05 00"}},
      {"int x;\nint x;", {"var x class 0 linkage 100 size 2 section .udata_ tentative"}},
  };
  for (const auto& c : cases) {
    zvtest::RunResult r = translate(c.source, {"-q"});
    EXPECT_EQ(r.status, 0) << c.source << "\n" << r.out;
    EXPECT_EQ(symbols(r.out), c.expected) << c.source << "\n" << r.out;
  }
  // A later declaration without prototype keeps the earlier prototype.
  zvtest::RunResult r = translate("void h(int);\nvoid h();\nvoid f(void) { h(1, 2); }", {"-q"});
  // If h() replaced the prototype, the call would give 2058, as the calls without a prototype in
  // AssignmentsAndCalls do, and not 1204 for the second argument.
  EXPECT_EQ(messages(r.out), (lines{"3:1204"})) << r.out;
}

TEST_F(Translate, StringLiteralTable) {
  const char* source =
      "rom char *a, *b;\n"
      "void f(void) { a = \"one\"; b = \"one\"; a = \"two\"; }\n";
  zvtest::RunResult r = translate(source, {"-q"});
  // Both uses of "one" share __string_0, so three assignments make two literals. Each takes 4
  // bytes with its terminator, and the newer literal is listed first.
  EXPECT_EQ(symbols(r.out), (lines{
                                "var a class 0 linkage 100 size 2 section .udata_ tentative",
                                "var b class 0 linkage 100 size 2 section .udata_ tentative",
                                "function f class 100 linkage 100 defined",
                                "var __string_1 class 101 linkage 101 size 4",
                                "  data 74 77 6F 00",
                                "var __string_0 class 101 linkage 101 size 4",
                                "  data 6F 6E 65 00",
                            }));
  EXPECT_NE(r.out.find("section .stringtable\n"), std::string::npos);

  // A literal that only initialises an array is not kept in the table.
  r = translate("char s[] = \"x\";", {"-q"});
  EXPECT_EQ(r.out.find("__string_"), std::string::npos) << r.out;
  r = translate("int i;", {"-q"});
  // Without any literal the section of the table is not listed at all.
  EXPECT_EQ(r.out.find(".stringtable"), std::string::npos) << r.out;
}

TEST_F(Translate, InterruptDescriptors) {
  zvtest::RunResult r = translate(
      "int x;\n"
      "#pragma interrupt high save=x,section(\".keep\")\n"
      "void high(void) { _asm nop _endasm }\n"
      "#pragma interruptlow low tmp_low\n"
      "void low(void) {}\n",
      {"-q"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(only(r.out, {"function "}),
            (lines{"function high class 100 linkage 100 defined asm interrupt high_tmp fast 1 save 2",
                   "function low class 100 linkage 100 defined interrupt tmp_low fast 0 save 0"}));
}

// I_IF jumps to its label when its tree is true. An if with an else therefore tests the negated
// condition, with I_LNOT, to reach the else part, while do tests g as it stands to go back to the
// top. if (0) keeps its body behind a jump, and if (1) leaves the body alone, without test or
// label.
TEST_F(Translate, StatementLowering) {
  // The return label has number 0 and the others are numbered as they are handed out, which need
  // not be the order in which they stand: in the for row label 3 is the top of the loop, label 1
  // stands before the jump back and label 2 behind the loop.
  struct {
    const char* source;
    // Constants appear already folded: 6 * 7 + (1 << 4) is 42 + 16 = 58, and 2 && 3 becomes 1. The
    // indentation is part of the compared text, so a node that moves to another depth fails as
    // well.
    lines expected;
  } cases[] = {
      {"int g;\nvoid f(void) { if (0) g = 1; }",
       {"I_NOP", "I_JMP(___if_lbl00001)", "I_MOV16", "    I_IND16RAM16", "        I_IDRAM16(g)",
        "    I_CNST16(1)", "I_LABEL(___if_lbl00001)", "I_NOP", "I_LABEL(___return_lbl00000)"}},
      {"int g;\nvoid f(void) { if (1) g = 1; }",
       {"I_NOP", "I_MOV16", "    I_IND16RAM16", "        I_IDRAM16(g)", "    I_CNST16(1)",
        "I_LABEL(___return_lbl00000)"}},
      {"char g;\nvoid f(void) { if (g) g = 1; else g = 2; }",
       {"I_NOP", "I_IF(___else_lbl00002)", "    I_TST8", "        I_LNOT", "            I_TST8",
        "                I_IND8RAM16", "                    I_IDRAM16(g)", "I_MOV8", "    I_IND8RAM16",
        "        I_IDRAM16(g)", "    I_CNST8(1)", "I_JMP(___if_lbl00001)", "I_LABEL(___else_lbl00002)", "I_MOV8",
        "    I_IND8RAM16", "        I_IDRAM16(g)", "    I_CNST8(2)", "I_LABEL(___if_lbl00001)",
        "I_LABEL(___return_lbl00000)"}},
      {"void f(void) { while (1) ; }",
       {"I_NOP", "I_LABEL(___while_lbl00001)", "I_NOP", "I_NOP", "I_JMP(___while_lbl00001)",
        "I_LABEL(___while_lbl00002)", "I_LABEL(___return_lbl00000)"}},
      {"void f(void) { for (;;) ; }",
       {"I_NOP", "I_NOP", "I_LABEL(___for_lbl00003)", "I_NOP", "I_LABEL(___for_lbl00001)",
        "I_JMP(___for_lbl00003)", "I_LABEL(___for_lbl00002)", "I_LABEL(___return_lbl00000)"}},
      {"char g;\nvoid f(void) { do g--; while (g); }",
       {"I_NOP", "I_LABEL(___do_lbl00003)", "I_PSTDEC8RAM", "    I_IND8RAM16", "        I_IDRAM16(g)",
        "I_LABEL(___do_lbl00001)", "I_IF(___do_lbl00003)", "    I_TST8", "        I_IND8RAM16",
        "            I_IDRAM16(g)", "I_LABEL(___do_lbl00002)", "I_LABEL(___return_lbl00000)"}},
      {"char g;\nvoid f(void) { switch (g) { case 2: break; default: g = 0; } }",
       {"I_NOP", "I_SWITCH8", "    I_IND8RAM16", "        I_IDRAM16(g)", "I_LABEL(___case_2_lbl00002)",
        "I_JMP(___switchexit_lbl00001)", "I_LABEL(___default_lbl00003)", "I_MOV8", "    I_IND8RAM16",
        "        I_IDRAM16(g)", "    I_CNST8(0)", "I_LABEL(___switchexit_lbl00001)",
        "I_LABEL(___return_lbl00000)"}},
      {"int f(int a) { return a; }",
       {"I_NOP", "I_RET16", "    I_IND16RAM16", "        I_IDSTK(a)", "I_LABEL(___return_lbl00000)"}},
      {"char c, d;\nvoid f(void) { c = c || d; }",
       {"I_NOP", "I_MOV8", "    I_IND8RAM16", "        I_IDRAM16(c)", "    I_LOR", "        I_TST8",
        "            I_IND8RAM16", "                I_IDRAM16(c)", "        I_TST8", "            I_IND8RAM16",
        "                I_IDRAM16(d)", "I_LABEL(___return_lbl00000)"}},
      {"char c, d;\nvoid f(void) { c = c ? d : 1; }",
       {"I_NOP", "I_MOV8", "    I_IND8RAM16", "        I_IDRAM16(c)", "    I_COND8", "        I_TST8",
        "            I_IND8RAM16", "                I_IDRAM16(c)", "        I_LEFT", "            I_CONDSEP",
        "                I_IND8RAM16", "                    I_IDRAM16(d)", "                I_RIGHT",
        "                    I_LABEL(___?:_lbl00002)", "                    I_CNST8(1)",
        "            I_LABEL(___?:_lbl00001)", "I_LABEL(___return_lbl00000)"}},
      {"int g;\nvoid f(void) { g = 0 || 0; g = 2 && 3; g = 6 * 7 + (1 << 4); }",
       {"I_NOP", "I_MOV16", "    I_IND16RAM16", "        I_IDRAM16(g)", "    I_CNST16(0)", "I_MOV16",
        "    I_IND16RAM16", "        I_IDRAM16(g)", "    I_CNST16(1)", "I_MOV16", "    I_IND16RAM16",
        "        I_IDRAM16(g)", "    I_CNST16(58)", "I_LABEL(___return_lbl00000)"}},
  };
  for (const auto& c : cases) {
    zvtest::RunResult r = translate(c.source);
    EXPECT_EQ(r.status, 0) << c.source << "\n" << r.out;
    EXPECT_EQ(body(r.out), c.expected) << c.source << "\n" << r.out;
  }
}

TEST_F(Translate, ConversionsAndPromotion) {
  const char* source =
      "unsigned char a, b, c;\n"
      "void f(void) { c = a + b; }\n";
  zvtest::RunResult r = translate(source);
  // Without promotion the two chars are added in 8 bits and no conversion appears.
  EXPECT_EQ(body(r.out), (lines{"I_NOP", "I_MOV8", "    I_IND8RAM16", "        I_IDRAM16(c)", "    I_cop8(B_ADD)",
                                "        I_IND8RAM16", "            I_IDRAM16(a)", "        I_IND8RAM16",
                                "            I_IDRAM16(b)", "I_LABEL(___return_lbl00000)"}));
  r = translate(source, {"-p"});
  // With -p both operands are widened to 16 bits and added there, and the sum is cut back to 8
  // bits for the store.
  EXPECT_EQ(body(r.out), (lines{"I_NOP", "I_MOV8", "    I_IND8RAM16", "        I_IDRAM16(c)", "    I_C16TO8",
                                "        I_cop16(B_ADD)", "            I_C8TO16U", "                I_IND8RAM16",
                                "                    I_IDRAM16(a)", "            I_C8TO16U",
                                "                I_IND8RAM16", "                    I_IDRAM16(b)",
                                "I_LABEL(___return_lbl00000)"}));

  // A plain char is unsigned with -k: widening it is a zero extension.
  r = translate("char c;\nint i;\nvoid f(void) { i = c; }", {"-k"});
  EXPECT_NE(r.out.find("I_C8TO16U"), std::string::npos) << r.out;
  r = translate("char c;\nint i;\nvoid f(void) { i = c; }");
  // Without -k a plain char is signed, so the same source widens with the sign.
  EXPECT_NE(r.out.find("I_C8TO16S"), std::string::npos) << r.out;

  // Pointer arithmetic scales by the pointed-to size; a difference divides.
  r = translate("long *p, *q;\nint d;\nvoid f(void) { p = p + 3; d = p - q; }");
  // A long has 4 bytes, so p + 3 adds 3 * 4 = 12.
  EXPECT_NE(r.out.find("I_CNST16(12)"), std::string::npos) << r.out;
  // The division is the signed one, as p may lie below q and make the difference negative.
  EXPECT_NE(r.out.find("I_DIV16S"), std::string::npos) << r.out;

  // A signed int divided in place by an unsigned int divides unsigned.
  r = translate("int i;\nunsigned u;\nvoid f(void) { i /= u; }");
  EXPECT_NE(r.out.find("I_DIV16AU"), std::string::npos) << r.out;

  // printf's variadic char arguments are promoted whatever the option.
  r = translate("int printf(const rom char *, ...);\nint v(int, ...);\nchar c;\n"
                "void f(void) { printf(\"%c\", c); v(1, c); }");
  // The prefix fixes both line and depth, and exactly one widening may match: that of the printf
  // argument. The c passed to v stays a char and is pushed with I_ARG8, which the next check looks
  // for.
  EXPECT_EQ(only(r.out, {"   4:             I_C8TO16S"}).size(), 1u) << r.out;
  EXPECT_NE(r.out.find("I_ARG8"), std::string::npos) << r.out;

  // A far memory model makes program-memory pointers three bytes wide.
  r = translate("rom char *p;", {"-q", "-f"});
  EXPECT_NE(r.out.find("var p class 0 linkage 100 size 3"), std::string::npos) << r.out;
  r = translate("rom char *p;", {"-q"});
  EXPECT_NE(r.out.find("var p class 0 linkage 100 size 2"), std::string::npos) << r.out;
}

TEST_F(Translate, AutomaticInitialisers) {
  zvtest::RunResult r = translate(
      "struct p { int x; char y; };\n"
      "void f(void) { int a[4] = {1}; struct p q = {5}; char s[] = \"hi\"; struct p r = q; }\n");
  EXPECT_EQ(r.status, 0) << r.out;
  // The values given are stored one by one, and I_INITX then sets the rest from the address below
  // it: a + 2 after the first int of a, and member y of q after x. The string s is set by one
  // I_INITX from its start. r = q is a single copy of the 3-byte structure with I_MOV24.
  EXPECT_EQ(body(r.out), (lines{
                             "I_NOP",
                             "I_NOP",
                             "I_MOV16",
                             "    I_IND16RAM16",
                             "        I_IDSTK(a)",
                             "    I_CNST16(1)",
                             "I_INITX",
                             "    I_cop16(B_ADD)",
                             "        I_IDSTK(a)",
                             "        I_CNST16(2)",
                             "I_NOP",
                             "I_MOV16",
                             "    I_IND16RAM16",
                             "        I_MEMBERRAM16",
                             "            I_IND24RAM16",
                             "                I_IDSTK(q)",
                             "    I_CNST16(5)",
                             "I_INITX",
                             "    I_MEMBERRAM16",
                             "        I_IND24RAM16",
                             "            I_IDSTK(q)",
                             "I_NOP",
                             "I_INITX",
                             "    I_IDSTK(s)",
                             "I_NOP",
                             "I_MOV24",
                             "    I_IND24RAM16",
                             "        I_IDSTK(r)",
                             "    I_IND24RAM16",
                             "        I_IDSTK(q)",
                             "I_NOP",
                             "I_LABEL(___return_lbl00000)",
                         }));
  // f has no parameters, so the frame starts with 1 byte of saved pointer, followed by a with 8
  // bytes and q with 3: 1 + 8 + 3 = 12.
  EXPECT_NE(r.out.find("var s class 103 linkage 0 offset 12 size 3"), std::string::npos) << r.out;
}

TEST_F(Translate, DeepExpressionsAreRefused) {
  // Right operands in parentheses nest; a flat chain of as many does not.
  std::string sum = "1", flat = "1";
  // Each turn makes the sum so far the right operand of a new one: 1, 1+(1), 1+(1+(1)). After 1100
  // turns the nesting is above the limit of 1024 levels.
  for (int i = 0; i < 1100; ++i) sum = "1+(" + sum + ")";
  // Additions group to the left, so this chain has as many of them with no right operand deeper
  // than a constant.
  for (int i = 0; i < 1100; ++i) flat += "+1";
  // The chain is tried in two places, as a value in a function body and as an array size, which
  // has to be evaluated to a constant.
  for (const std::string& source : {"int g;\nvoid f(void) { g = " + flat + "; }", "int a[" + flat + "];"}) {
    const zvtest::RunResult chain = translate(source, {"-q"});
    EXPECT_EQ(chain.status, 0) << chain.out.substr(0, 400);
  }
  zvtest::RunResult r = translate("int g;\nvoid f(void) { g = " + sum + "; }", {"-q"});
  // Status 1 means one error counted: the refusal is reported once and not again for each level
  // beyond the limit.
  EXPECT_EQ(r.status, 1) << r.out.substr(0, 400);
  EXPECT_NE(r.out.find("t.c:2:Error [1305] expression nested too deeply; at most 1024 levels are allowed"),
            std::string::npos)
      << r.out.substr(0, 400);
  EXPECT_EQ(r.err, "");

  // The same nesting must also be refused where the expression is an array size outside any
  // function.
  r = translate("int a[" + sum + "];", {"-q"});
  EXPECT_NE(r.out.find("Error [1305]"), std::string::npos) << r.out.substr(0, 400);
  EXPECT_EQ(r.err, "");

  std::string shallow = "1";
  for (int i = 0; i < 500; ++i) shallow += "+1";
  r = translate("int g;\nvoid f(void) { g = " + shallow + "; }", {"-q"});
  EXPECT_EQ(r.status, 0) << r.out.substr(0, 400);
}

}  // namespace
