// The compiler programs parse real C sources through the preprocessor: whole
// programs, headers with typedefs and macros, line markers, in-line assembly
// and pragmas, and the front end's diagnostics on the console and in the
// error file.

#include <string>
#include <vector>

#include "testsupport.h"

namespace {

// The search resumes one character after each match, so overlapping matches count: "aa" occurs
// twice in "aaa".
int s_count(const std::string& text, const std::string& needle) {
  int n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

class FrontEndToEnd : public zvtest::TempDirTest {
 protected:
  // Writes main.c anew on each call, so one test can compile several sources in turn. The compiler
  // is given the bare file name, yet the tests expect its diagnostics to carry the full path.
  zvtest::RunResult compile(const std::string& source, const std::vector<std::string>& options = {},
                            const std::string& program = "zorvan-extended") {
    zvtest::write_file(path("main.c"), source);
    std::vector<std::string> args = options;
    args.push_back("main.c");
    return run_tool(program, args);
  }
};

TEST_F(FrontEndToEnd, ASourceWithEveryConstructCompilesWithoutDiagnostics) {
  zvtest::RunResult r = compile(zvtest::read_file(zvtest::fixture("compiler/front_all.c")));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  // A run without diagnostics leaves no error file, and the preprocessed main.i is gone as well.
  EXPECT_FALSE(zvtest::exists(path("main.err")));
  EXPECT_FALSE(zvtest::exists(path("main.i")));
}

TEST_F(FrontEndToEnd, HeadersBringTypedefsMacrosAndTheirOwnLineNumbers) {
  zvtest::write_file(path("types.h"),
                     "#ifndef TYPES_H\n"
                     "#define TYPES_H\n"
                     "typedef unsigned char byte;\n"
                     "typedef struct { byte lo, hi; } pair;\n"
                     "#define TWICE(x) ((x) + (x))\n"
                     "#endif\n");
  // The header is included twice on purpose: its guard must make the second pass empty, and the
  // parser must know pair and byte as type names in the lines that follow.
  zvtest::RunResult r = compile(
      "#include \"types.h\"\n"
      "#include \"types.h\"\n"
      "pair p;\n"
      "byte f(byte b)\n"
      "{\n"
      "  pair *q = &p;\n"
      "  q->lo = TWICE(b);\n"
      "  return q->hi;\n"
      "}\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");

  zvtest::write_file(path("bad.h"), "typedef int word;\nword w\nword v;\n");
  r = compile("int a;\n#include \"bad.h\"\nint b;\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, path("bad.h") + ":3:Error [1100] syntax error\n");
}

TEST_F(FrontEndToEnd, ASyntaxErrorNamesFileAndLineOnTheConsoleAndInTheErrorFile) {
  zvtest::RunResult r = compile("int a;\nint b\nint c;\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, path("main.c") + ":3:Error [1100] syntax error\n");
  // The error file words the same error differently from the console: no space before the number
  // in brackets, and the position after it.
  EXPECT_EQ(zvtest::read_file(path("main.err")), "Error[1100] " + path("main.c") + " 3 : syntax error\n");
  EXPECT_FALSE(zvtest::exists(path("main.i")));

  // The marker numbers the line after it 200, so int c; is on 201, where the missing semicolon is
  // noticed. The bare name other.c is reported with the directory added.
  r = compile("int a;\n#line 200 \"other.c\"\nint b\nint c;\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, path("other.c") + ":201:Error [1100] syntax error\n");
}

TEST_F(FrontEndToEnd, TwentyFiveErrorsAbandonTheCompilation) {
  std::string source = "unsigned char c[] = {\n";
  // One bad escape on each line, 40 in all, so that there are more errors than the compiler will
  // report.
  for (int i = 0; i < 40; ++i) source += "  '\\e',\n";
  source += "  0 };\n";
  zvtest::RunResult r = compile(source);
  EXPECT_EQ(r.status, 25);
  EXPECT_EQ(s_count(r.out, "Error [1103] unknown escape sequence '\\e'\n"), 25) << r.out;
  EXPECT_NE(r.out.find(path("main.c") + ":26:Error [1103]"), std::string::npos);
  EXPECT_EQ(s_count(zvtest::read_file(path("main.err")), "Error[1103] "), 25);
  EXPECT_FALSE(zvtest::exists(path("main.i")));
}

TEST_F(FrontEndToEnd, FrontEndDiagnosticsAndTheirStatus) {
  struct Case {
    const char* source;
    const char* message;
    int status;
  } cases[] = {
      {"f(a) int a; { }\n", "Error [1302] old style function declarations not supported", 1},
      {"int x = { };\n", "Error [1221] empty initializer list detected", 1},
      {"typedef int I = 3;\n", "Error [1220] initializer detected in typedef declaration of 'I'", 1},
      {"int f(int) { return 0; }\n", "Error [1154] parameter 1 in 'f' must have a name", 1},
      {"char c = '\\q';\n", "Error [1103] unknown escape sequence '\\q'", 1},
      {"void f(void) { _asm movlw -x _endasm }\n", "Error [1253] constant operand expected", 1},
      {"#pragma nothing\nint x;\n", "Warning [2002] unknown pragma 'nothing'", 0},
  };
  for (const Case& c : cases) {
    // Every row uses the same main.c and main.err. The file must hold just one entry after each
    // run, so entries of the row before may not remain in it.
    zvtest::RunResult r = compile(c.source);
    // The last row is a warning, which is printed but does not count toward the status.
    EXPECT_EQ(r.status, c.status) << c.source << r.out;
    EXPECT_EQ(s_count(r.out, c.message), 1) << c.source << r.out;
    // A warning within the warning level keeps the error file as well.
    EXPECT_EQ(s_count(zvtest::read_file(path("main.err")), "] " + path("main.c")), 1) << c.source;
  }
}

TEST_F(FrontEndToEnd, ExtendedMnemonicsAreAcceptedByTheExtendedProgramOnly) {
  const std::string source =
      "void f(void)\n"
      "{\n"
      "  _asm\n"
      "    movlw 1\n"
      "    addfsr 1, 2\n"
      "  _endasm\n"
      "}\n";
  zvtest::RunResult r = compile(source);
  EXPECT_EQ(r.status, 0) << r.out;
  r = compile(source, {}, "zorvan-traditional");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, path("main.c") + ":5:Error [1100] syntax error\n");
}

}  // namespace
