// The compiler programs with the real preprocessor beside them: the
// arguments the driver passes reach zorpre as intended (include
// directories, definitions, the predefined macros of each program), and
// the compiler reads what zorpre writes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "LanguageToolShared/mgproc.h"
#include "testsupport.h"

namespace fs = std::filesystem;
using zvtest::RunResult;

namespace {

// Each test writes its sources into a temporary directory and starts a built compiler with that
// directory as its current one, so the relative names on the command lines resolve there.
class DriverPreprocessorTest : public zvtest::TempDirTest {
 protected:
  // Messages carry the canonical directory name, so a temporary path that goes through a symbolic
  // link has to be resolved before the two are compared.
  std::string cwd() const { return fs::canonical(dir()).string(); }
};

TEST_F(DriverPreprocessorTest, ArgumentsReachThePreprocessor) {
  fs::create_directories(path("my inc"));
  fs::create_directories(path("env inc"));
  zvtest::write_file(path("my inc/first.h"), "#define FROM_FIRST 1\n");
  zvtest::write_file(path("env inc/second.h"), "#define FROM_SECOND 2\n");
  // No -p is passed below, so the macro check in prog.c holds as long as 257 is the device the
  // extended program selects by default.
  const std::string device = getDvsProcName(257);
  zvtest::write_file(path("prog.c"),
                     "#include <first.h>\n"
                     "#include <second.h>\n"
                     "#if !defined(__Zunda) || !defined(__" + device + ") || !defined(__LARGE__)\n"
                     "#error predefined macros missing\n"
                     "#endif\n"
                     "#ifndef __EXTENDEDzu__\n"
                     "#error not the extended program\n"
                     "#endif\n"
                     "#if FROM_FIRST + FROM_SECOND != 3 || TEXT_LEN != 3\n"
                     "#error include directories or definitions lost\n"
                     "#endif\n"
                     "#define WORD foo\n"
                     "#pragma WORD\n"
                     "int x;\n");
  // Both include directories and the definition contain spaces, so an argument split at a blank
  // would be noticed. TEXT_LEN expands to 1 + 2, which the #if still compares as 3 because + binds
  // tighter than !=.
  const RunResult r = zvtest::run(zvtest::tool("zorvan-extended"),
                                  {"-I", "my inc", "-D", "TEXT_LEN=1 + 2", "-ml", "prog.c"}, dir(), nullptr,
                                  {"ZVN_INCLUDE=" + cwd() + "/env inc"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // The pragma's words are macro-expanded by the preprocessor, and its
  // position survives the line markers.
  EXPECT_EQ(r.out, cwd() + "/prog.c:13:Warning [2002] unknown pragma 'foo'\n");
  EXPECT_FALSE(zvtest::exists(path("prog.i")));
  EXPECT_NE(zvtest::read_file(path("prog.err")).find("Warning[2002] " + cwd() + "/prog.c 13 : unknown pragma 'foo'"),
            std::string::npos);
}

TEST_F(DriverPreprocessorTest, EachProgramDefinesItsOwnMacro) {
  zvtest::write_file(path("which.c"),
                     "#ifdef __EXTENDEDzu__\n#pragma extended\n#endif\n"
                     "#ifdef __TRADITIONALzu__\n#pragma traditional\n#endif\n"
                     "int x;\n");
  struct Case {
    const char* program;
    const char* word;
  };
  for (const Case& c : {Case{"zorvan-extended", "extended"}, Case{"zorvan-traditional", "traditional"}}) {
    const RunResult r = zvtest::run(zvtest::tool(c.program), {"which.c"}, dir());
    EXPECT_EQ(r.status, 0) << c.program << r.out << r.err;
    EXPECT_NE(r.out.find(std::string("unknown pragma '") + c.word + "'"), std::string::npos) << c.program << r.out;
    // The warning leaves an error file behind; removing it lets the second program start from the
    // same state.
    fs::remove(path("which.err"));
  }
}

TEST_F(DriverPreprocessorTest, PreprocessorErrorStopsTheCompilation) {
  zvtest::write_file(path("bad.c"), "#error stop here\nint x;\n");
  const RunResult r = zvtest::run(zvtest::tool("zorvan-extended"), {"bad.c"}, dir());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("stop here"), std::string::npos) << r.out;
  EXPECT_TRUE(zvtest::exists(path("bad.err")));
}

}  // namespace
