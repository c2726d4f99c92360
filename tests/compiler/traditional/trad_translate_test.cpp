// The non-extended translation of declarations on real sources: the frame
// layout of auto locals and parameters, the static and overlay classes the
// options choose, static parameters passed through their aliases, the call
// lists of functions and the diagnostics of the storage classes, through a
// program that runs the real option loop and translator.

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"

namespace {

using Lines = std::vector<std::string>;

// Fixture: a test hands translate() a source and options, then narrows the printed text with
// symbols(), only() or messages() and compares the lines left. The helpers are static and work on
// the text alone, so one run can be read through several of them.
class TradTranslate : public zvtest::TempDirTest {
 protected:
  zvtest::RunResult translate(const std::string& source, Lines options = {}) {
    zvtest::write_file(path("t.c"), "#line 1 \"t.c\"\n" + source + "\n");
    options.push_back("t.c");
    return zvtest::run(TRAD_TRANSLATE_DUMP, options, dir());
  }

  // The lines that start with one of the prefixes.
  static Lines only(const std::string& out, const Lines& prefixes) {
    Lines found;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
      for (const std::string& p : prefixes)
        if (line.rfind(p, 0) == 0) {
          found.push_back(line);
          // Without the break a line matching two prefixes would be listed twice. The result keeps
          // the order of the output, whatever the order of the prefixes.
          break;
        }
    return found;
  }
  static Lines symbols(const std::string& out) { return only(out, {"var ", "function "}); }

  // "LINE:NUMBER" of every numbered diagnostic, in order.
  static Lines messages(const std::string& out) {
    // The pattern needs a line number before the kind, so "t.c:1:Error [1300]" gives "1:1300",
    // while a message without a position, such as "Fatal [103] ..." or the warnings about options,
    // is passed over.
    static const std::regex diagnostic(R"(:(\d+):(?:Error|Warning|Message|Fatal) \[(\d+)\])");
    Lines found;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
      std::smatch m;
      if (std::regex_search(line, m, diagnostic)) found.push_back(m[1].str() + ":" + m[2].str());
    }
    return found;
  }
};

const char* const kFrames =
    "void f(char a, int b) { char x; int y; }\n"
    "struct six { char b[6]; };\n"
    "struct six s(int q) { struct six r; return r; }\n";

// The first parameter lies nearest to the frame pointer. In f the saved frame pointer takes offset
// -1, so a (1 byte) is at -2 and b (2 bytes) starts at -4; the locals x and y start at 0 and 1. Of
// the two frame numbers the first is the parameter bytes and the second the bytes of locals, 3 and
// 3 here.
TEST_F(TradTranslate, AutoLocalsCountUpFromTheFramePointerAndParametersDownBelowIt) {
  zvtest::RunResult r = translate(kFrames);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(symbols(r.out), (Lines{
                                "function f class 100 linkage 100 frame 3 3",
                                "var a class 103 linkage 0 range 100 offset -2",
                                "var b class 103 linkage 0 range 100 offset -4",
                                "var x class 103 linkage 0 range 100 offset 0",
                                "var y class 103 linkage 0 range 100 offset 1",
                                // A returned structure of 6 bytes needs 6 bytes of parameter frame.
                                "function s class 100 linkage 100 frame 6 6",
                                "var q class 103 linkage 0 range 100 offset -3",
                                "var r class 103 linkage 0 range 100 offset 0",
                            }));
  // A large stack saves two bytes of frame pointer.
  r = translate(kFrames, {"-ls"});
  // With two bytes saved, both parameters move down by one: -2 becomes -3 and -4 becomes -5.
  EXPECT_EQ(only(r.out, {"var a", "var b"}),
            (Lines{"var a class 103 linkage 0 range 100 offset -3", "var b class 103 linkage 0 range 100 offset -5"}));
}

TEST_F(TradTranslate, FramesHold120BytesOfLocalsAndOfParameters) {
  EXPECT_EQ(translate("void f(void) { char a[100]; char b[20]; }").status, 0);
  // 100 + 20 bytes just fit; one byte more makes 121 and gives 1300, the number for locals.
  zvtest::RunResult r = translate("void f(void) { char a[100]; char b[21]; }");
  EXPECT_EQ(messages(r.out), Lines{"1:1300"});
  EXPECT_EQ(translate("struct big { char b[60]; };\nvoid f(struct big p, struct big q) { }").status, 0);
  // Two structures of 60 bytes fill the parameter space, so the added char is the one byte too
  // many. It is reported as 1301 on the line of the definition.
  r = translate("struct big { char b[60]; };\nvoid f(struct big p, struct big q, char c) { }");
  EXPECT_EQ(messages(r.out), Lines{"2:1301"});
}

// f is defined and called twice, h is declared and called once, so the aliases and call counts of
// the two can be told apart.
const char* const kStaticParameters =
    "void f(char a, int b);\n"
    "void h(char c);\n"
    "void f(char a, int b) { char x; char y = 5; }\n"
    "void main(void) { f(1, 2); h(3); f(4, 5); }\n";

TEST_F(TradTranslate, StaticLocalsAndParametersWithTheirAliases) {
  zvtest::RunResult r = translate(kStaticParameters, {"-scs", "-x"});
  EXPECT_EQ(r.status, 0) << r.out;
  // Nothing lives on the stack, hence frame 0 0 for both functions. y has an initial value and
  // goes to .idata, the others to .udata. The call list shows h first because it was first called
  // after f; the second call of f raises its count without moving it.
  EXPECT_EQ(symbols(r.out), (Lines{
                                "var __f:0 class 101 linkage 100 range 100 is-alias",
                                "var __f:1 class 101 linkage 100 range 100 is-alias",
                                // h is only declared here: its alias names the defining module's storage.
                                "var __h:0 class 100 linkage 100 range 100 is-alias",
                                "function f class 100 linkage 100 frame 0 0",
                                "var a class 101 linkage 0 range 100 section .udata_obj.o alias __f:0",
                                "var b class 101 linkage 0 range 100 section .udata_obj.o alias __f:1",
                                "var x class 101 linkage 0 range 100 section .udata_obj.o",
                                "var y class 101 linkage 0 range 100 section .idata_obj.o",
                                "function main class 100 linkage 100 frame 0 0 calls h*1 f*2",
                            }));
  // The caller stores each argument into its alias and pushes nothing.
  EXPECT_NE(r.out.find("   4: I_CALL\n"
                       "   4:     I_IDROM16(f)\n"
                       "   4:     I_ARGNOP\n"
                       "   4:         I_ARGNOP\n"
                       "   4:             I_NOP\n"
                       "   4:             I_MOV16\n"
                       "   4:                 I_IND16RAM16\n"
                       "   4:                     I_IDRAM16(__f:1)\n"
                       "   4:                 I_CNST16(2)\n"
                       "   4:         I_MOV8\n"
                       "   4:             I_IND8RAM16\n"
                       "   4:                 I_IDRAM16(__f:0)\n"
                       "   4:             I_CNST8(1)\n"),
            std::string::npos)
      << r.out;
  // A char argument passed on the stack would show as I_ARG8. Its absence from the whole output
  // covers the call of h as well as both calls of f.
  EXPECT_EQ(r.out.find("I_ARG8"), std::string::npos);
}

TEST_F(TradTranslate, OverlayLocalsGoToTheFunctionsActivationRecord) {
  // One function shows four outcomes under -sco: p becomes static with an alias, k is overlay, and
  // s and a keep the class written in the source.
  zvtest::RunResult r = translate("void g(char p) { char k; static char s; auto char a; }", {"-sco"});
  EXPECT_EQ(r.status, 0) << r.out;
  // Making p static because of the option is silent; an explicit overlay parameter is reported as
  // 2071 in StorageClassDiagnostics.
  EXPECT_EQ(messages(r.out), Lines{});
  // In "frame 0 1" p takes no parameter bytes, and the one byte of locals is the auto variable a.
  // The overlay k lies in a section named after the function, obj.o:g.
  EXPECT_EQ(symbols(r.out), (Lines{
                                "var __g:0 class 101 linkage 100 range 100 is-alias",
                                "function g class 100 linkage 100 frame 0 1 overlay-locals",
                                "var p class 101 linkage 0 range 100 section .udata_obj.o alias __g:0",
                                "var k class 102 linkage 0 range 100 section obj.o:g",
                                "var s class 101 linkage 0 range 100 section .udata_obj.o",
                                "var a class 103 linkage 0 range 100 offset 0",
                            }));
}

TEST_F(TradTranslate, StorageClassOptionsAndTheirConflicts) {
  struct Case {
    Lines options;
    const char* warning;
    const char* local_class;
  };
  // Class 103 is auto, 101 static and 102 overlay. A later -Ol- undoes -scs but not -sco, and
  // overlay wins over static in either order of the two options.
  const Case cases[] = {
      {{}, "", "103"},
      {{"-scs"}, "", "101"},
      {{"-Ol"}, "", "101"},
      {{"-scs", "-Ol-"}, "", "103"},
      {{"-sco", "-Ol-"}, "", "102"},
      {{"-scs", "-sca"}, "'static' and 'auto' specified; will use 'static'", "101"},
      {{"-sco", "-sca"}, "'overlay' and 'auto' specified; will use 'overlay'", "102"},
      {{"-sco", "-scs"}, "'static' and 'overlay' specified; will use 'overlay'", "102"},
      {{"-scs", "-sco"}, "'static' and 'overlay' specified; will use 'overlay'", "102"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& o : c.options) shown += o + " ";
    SCOPED_TRACE(shown);
    zvtest::RunResult r = translate("void f(void) { char k; }", c.options);
    EXPECT_EQ(r.status, 0) << r.out;
    // An empty warning text marks a row without a conflict, and its expected prefix is then empty
    // as well.
    const std::string warning = *c.warning ? std::string("Warning: conflicting local storage classes of ") +
                                                 c.warning + "\n"
                                           : "";
    EXPECT_EQ(r.out.substr(0, warning.size()), warning);
    EXPECT_NE(r.out.find("var k class " + std::string(c.local_class)), std::string::npos) << r.out;
  }
}

TEST_F(TradTranslate, StorageClassDiagnostics) {
  struct Case {
    const char* source;
    Lines messages;
    // The default lets a row that needs no option leave this member out.
    Lines options = {};
  };
  const Case cases[] = {
      // Outside any function an overlay variable becomes static.
      {"overlay char o;", {"1:1155"}},
      {"overlay void of(void);", {"1:1506"}},
      {"void g(void) { overlay near char n; }", {"1:1507"}},
      // An explicit overlay parameter becomes static, reported once though
      // a definition declares its parameters twice.
      {"void g(overlay char p) { }", {"1:2071"}},
      {"void g(extern char e);", {"1:1509"}},
      {"void g(extern char e) { }", {"1:1509"}},
      {"void g(rom char r) { }", {"1:1173"}, {"-scs"}},
      // Every function type of a pointer's chain, however deep.
      {"int (*(*pp)(void))(char);", {"1:1175"}, {"-scs"}},
      {"void g(void) { rom char r; }", {"1:1174"}},
      {"void g(void) { static void h(void); }", {"1:2072"}},
      {"auto char a;", {"1:2072"}},
      // Static parameters of a pointer to a function cannot be reached.
      {"void (*fp)(char, char);", {"1:1175", "1:1175"}, {"-scs"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    zvtest::RunResult r = translate(c.source, c.options);
    // The full list is compared in order, so an extra or repeated diagnostic fails too. The
    // pointer fp has two char parameters and gives 1175 twice.
    EXPECT_EQ(messages(r.out), c.messages) << r.out;
  }
  zvtest::RunResult r = translate("overlay char o;");
  // Linkage 101 goes with the static class here; an ordinary global has linkage 100.
  EXPECT_EQ(symbols(r.out), Lines{"var o class 101 linkage 101 range 100 section .udata_obj.o"});
}

// a is called first, then b, so b stands before a, and the second a() raises the count of a to 2
// without moving it. Calls through p and q share the one entry **, which counts 3. A function that
// calls nothing has no "calls" part in its line.
TEST_F(TradTranslate, CallListsHoldEachCalleeOnceNewestFirst) {
  zvtest::RunResult r = translate(
      "void a(void); void b(void); void (*p)(void); void (*q)(void);\n"
      "void main(void) { a(); b(); a(); p(); q(); p(); }\n"
      "void other(void) { }\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(only(r.out, {"function main", "function other"}),
            (Lines{"function main class 100 linkage 100 frame 0 0 calls **3 b*1 a*2",
                   "function other class 100 linkage 100 frame 0 0"}));
}

TEST_F(TradTranslate, DefaultDataRangeFollowsTheAccessRamOption) {
  for (const char* option : {"-Oa+", "-Oa", "-Oa-"}) {
    SCOPED_TRACE(option);
    zvtest::RunResult r = translate("char g; far char f; near char n;", {option});
    // g alone follows the option, since f and n carry their own range: far gives 100 and near 101.
    // A plain -Oa counts as -Oa+.
    const std::string range = std::string(option) == "-Oa-" ? "100" : "101";
    EXPECT_EQ(only(r.out, {"var "}),
              (Lines{"var g class 0 linkage 100 range " + range + " section .udata_obj.o",
                     "var f class 0 linkage 100 range 100 section .udata_obj.o",
                     "var n class 0 linkage 100 range 101 section .udata_obj.o"}));
  }
}

TEST_F(TradTranslate, TheExtendedOptionIsRefused) {
  zvtest::RunResult r = translate("char g;", {"--extended"});
  EXPECT_EQ(r.status, 1);
  // The whole output is this one line, so the run stops before any declaration is listed.
  EXPECT_EQ(r.out, "Fatal [103] --extended cannot be specified to the non-extended mode compiler\n");
}

}  // namespace
