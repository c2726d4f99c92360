// The compiler programs translate after parsing: their tree dumps, the
// translator's diagnostics on the console and in the error file, and the
// pragmas that need a real device.

#include <string>

#include "LanguageToolShared/mgproc.h"
#include "tests/support/testsupport.h"

namespace {

class TranslateProgram : public zvtest::TempDirTest {
 protected:
  // The file name goes in after the caller's options, so a pair such as -p and its device name
  // stays together. The vector is taken by value, so adding to it leaves the caller's list alone.
  zvtest::RunResult compile(const std::string& source, std::vector<std::string> options = {},
                            const char* program = "zorvan-extended") {
    zvtest::write_file(path("prog.c"), source);
    options.push_back("prog.c");
    return run_tool(program, options);
  }
};

TEST_F(TranslateProgram, TreeDumpsFollowTheSourceLines) {
  const std::string source =
      "int g;\n"
      "void main(void)\n"
      "{\n"
      "  g = 2;\n"
      "}\n";
  for (const char* program : {"zorvan-extended", "zorvan-traditional"}) {
    zvtest::RunResult r = compile(source, {"-x"}, program);
    // The comparison cuts the output at the start of the line that holds the first " <": rfind
    // steps back from there to the preceding newline, and the + 1 keeps that newline in the
    // compared text.
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The statement trees come first; the selector's trace of the same
    // statements follows them.
    EXPECT_EQ(r.out.substr(0, r.out.find(" <")).substr(0, r.out.rfind('\n', r.out.find(" <")) + 1),
              "   1: I_NOP\n"
              "   2: I_NOP\n"
              "   2: I_BFUNCT\n"
              "   2: I_NOP\n"
              "   4: I_MOV16\n"
              "   4:     I_IND16RAM16\n"
              "   4:         I_IDRAM16(g)\n"
              "   4:     I_CNST16(2)\n"
              "   5: I_LABEL(___return_lbl00000)\n"
              "   5: I_EFUNCT\n")
        << program;
    EXPECT_FALSE(zvtest::exists(path("prog.err")));
  }

  // -l shows the syntax tree and the type lists as they are resolved.
  zvtest::RunResult r = compile(source, {"-l"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("prog.c:   4:                 H_ASSIGN\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n() void \n"), std::string::npos) << r.out;
  // Asking for -l alone must not bring in the statement trees that -x prints.
  EXPECT_EQ(r.out.find("I_MOV16"), std::string::npos);
}

TEST_F(TranslateProgram, ErrorsCountAndStopTheDumps) {
  zvtest::RunResult r = compile(
      "int g;\n"
      "void main(void)\n"
      "{\n"
      "  g = nothing;\n"
      "  g = 1 << 0;\n"
      "  undefined_too = 3;\n"
      "}\n",
      {"-x"});
  EXPECT_EQ(r.status, 2) << r.out;
  const std::string where = path("prog.c");
  EXPECT_EQ(r.out, where + ":4:Error [1105] symbol 'nothing' has not been defined\n" + where +
                       ":5:Warning [2060] shift expression has no effect\n" + where +
                       ":6:Error [1105] symbol 'undefined_too' has not been defined\n");
  // The error file holds the same three messages in the same order, but puts the kind and number
  // before the path and line.
  EXPECT_EQ(zvtest::read_file(path("prog.err")),
            "Error[1105] " + where + " 4 : symbol 'nothing' has not been defined\n"
            "Warning[2060] " + where + " 5 : shift expression has no effect\n"
            "Error[1105] " + where + " 6 : symbol 'undefined_too' has not been defined\n");

  // Suppressed and below the warning level: neither shown nor counted.
  r = compile("void main(void) { int i; i = i << 0; }", {"-w1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
}

TEST_F(TranslateProgram, ConfigurationAndInterruptPragmas) {
  const std::string device = getDvsProcName(DEFAULT_DEVICE);
  zvtest::RunResult r = compile(
      "#pragma config WDT = OFF\n"
      "#pragma config WDT = ON\n"
      "void main(void)\n"
      "{\n"
      "#pragma config FOSC = HS\n"
      "}\n"
      "#pragma interrupt isr\n",
      {"-p", device});
  const std::string where = path("prog.c");
  EXPECT_EQ(r.out, where + ":2:Error [1223] configuration setting 'WDT' has already been specified\n" + where +
                       ":5:Error [1222] \"#pragma config\" detected inside function body\n" + where +
                       ":7:Error [1211] missing definition for interrupt function 'isr'\n");
  EXPECT_EQ(r.status, 3);
}

TEST_F(TranslateProgram, SyntaxErrorsOfTheSecondGrammar) {
  zvtest::RunResult r = compile("int i;\nvoid main(void)\n{\n  (i + 1) = 2;\n}\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, path("prog.c") + ":4:Error [1100] syntax error\n");
}

}  // namespace
