// Every program ends with status 1 when it counted an error; inputs no
// output may replace (standard input's file), inputs that are not files
// (a command file that is a device), bounds of line numbers.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

using zvtest::RunResult;

class StatusAndInputs : public zvtest::TempDirTest {
 protected:
  RunResult tool(const std::string& name, const std::vector<std::string>& args) {
    return zvtest::run(zvtest::tool(name), args, dir());
  }
  // `name` run with standard input from the file `input`.
  RunResult withInputFile(const std::string& name, const std::vector<std::string>& args, const std::string& input) {
    std::vector<std::string> all = {"-c", "exec \"$0\" \"$@\" < " + input, zvtest::tool(name)};
    all.insert(all.end(), args.begin(), args.end());
    return zvtest::run("/bin/sh", all, dir());
  }
};

// One way for each program to count an error; whatever the way, the run
// that counted it ends with status 1 and keeps no output claiming success.
TEST_F(StatusAndInputs, EveryProgramEndsWithStatusOneWhenItCountedAnError) {
  zvtest::write_file(path("bad.c"), "int x = ;\n");
  zvtest::write_file(path("err.c"), "#error stop here\nint x;\n");
  zvtest::write_file(path("bad.asm"), "        processor ZNDC01\n        bogus 1\n        end\n");
  zvtest::write_file(path("junk.cof"), "this is no object file at all, not even close to one");
  zvtest::write_file(path("junk.lib"), "!<arch>\nshort");
  zvtest::write_file(path("none.lkr"), "FILES missing.o\n");
  struct Case {
    const char* program;
    std::vector<std::string> args;
    int status = 1;
  };
  const std::vector<Case> cases = {
      {"zorpre", {"-o", "err.i", "-e", "err.err", "err.c"}},
      {"zorvan-extended", {"-fo=bad.o", "-fe=bad.err", "bad.c"}},
      {"zorvan-traditional", {"-fo=bad.o", "-fe=bad.err", "bad.c"}},
      {"zorvan", {"bad.c"}, 3},  // the shell's one status for a compiler program that failed
      {"harnexgui", {"bad.asm", "/q"}},
      {"zorbind", {"none.lkr", "/o", "out.cof"}},
      {"plimbo", {"junk.cof"}},
      {"tessary", {"junk.cof"}},
      {"zorarc", {"/t", "junk.lib"}},
  };
  for (const Case& c : cases) {
    RunResult r = tool(c.program, c.args);
    SCOPED_TRACE(std::string(c.program) + "\n" + r.out + r.err);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out.find("Errors    : 0"), std::string::npos);
  }
}

// The file on standard input is an input of the run: no output replaces it.
TEST_F(StatusAndInputs, StandardInputsFileIsNoOutput) {
  const std::string source = "#define A 1\nint x = A;\n";
  zvtest::write_file(path("d.c"), source);
  ASSERT_EQ(::link(path("d.c").c_str(), path("hard.c").c_str()), 0);
  ASSERT_EQ(::symlink("d.c", path("soft.c").c_str()), 0);
  for (const char* output : {"d.c", "hard.c", "soft.c", "./d.c"}) {
    SCOPED_TRACE(output);
    RunResult r = withInputFile("zorpre", {"-o", output, "-e", "d.err"}, "d.c");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(zvtest::read_file(path("d.c")), source);
    RunResult e = withInputFile("zorpre", {"-o", "d.i", "-e", output}, "d.c");
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(zvtest::read_file(path("d.c")), source);
  }
  // Another file is written as ever.
  RunResult r = withInputFile("zorpre", {"-o", "d.i", "-e", "d.err"}, "d.c");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(zvtest::read_file(path("d.i")).find("int x = 1 ;"), std::string::npos);
}

// A command file that is not a regular file is refused, named or included;
// a line past the limit is refused however long it is.
TEST_F(StatusAndInputs, LinkerCommandFilesAreRegularFilesOfBoundedLines) {
  ASSERT_EQ(::symlink("/dev/zero", path("zero.lkr").c_str()), 0);
  ASSERT_EQ(::mkfifo(path("fifo.lkr").c_str(), 0600), 0);
  zvtest::write_file(path("inc.lkr"), "INCLUDE zero.lkr\n");
  zvtest::write_file(path("incfifo.lkr"), "INCLUDE fifo.lkr\n");
  const std::string limit = "// " + std::string(1020, 'x');  // 1,023 characters
  zvtest::write_file(path("at.lkr"), limit + "\n");
  zvtest::write_file(path("past.lkr"), limit + "x\n");
  zvtest::write_file(path("far.lkr"), limit + std::string(4 << 20, 'x'));  // 4 MB, no line end
  struct Case {
    const char* file;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"zero.lkr", "Could not open './zero.lkr': not a regular file"},
      {"fifo.lkr", "Could not open './fifo.lkr': not a regular file"},
      {"inc.lkr", "Could not open './zero.lkr': not a regular file"},
      {"incfifo.lkr", "Could not open './fifo.lkr': not a regular file"},
      {"past.lkr", "Line longer than 1023 characters in './past.lkr:1'"},
      {"far.lkr", "Line longer than 1023 characters in './far.lkr:1'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    RunResult r = tool("zorbind", {c.file, "/o", "out.cof"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_FALSE(zvtest::exists(path("out.cof")));
  }
  // A line at the limit is read (the link then fails for want of objects).
  RunResult at = tool("zorbind", {"at.lkr", "/o", "out.cof"});
  EXPECT_EQ(at.out.find("Line longer"), std::string::npos) << at.out;
}

// A #line number is at most the largest int: beyond it the directive is
// refused with a message, and the count of lines never wraps.
TEST_F(StatusAndInputs, LineNumbersStopAtTheLargestInt) {
  struct Case {
    const char* number;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"1", true},           {"32767", true},        {"2147483646", true}, {"2147483647", true},
      {"2147483648", false}, {"4294967297", false},  {"99999999999999999999999", false},
      {"0x7fffffff", true},  {"0x80000000", false},  {"017777777777", true}, {"020000000000", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    zvtest::write_file(path("l.c"), std::string("#line ") + c.number + "\nint a = __LINE__;\nint b = __LINE__;\n");
    RunResult r = tool("zorpre", {"-o", "l.i", "-e", "l.err", "l.c"});
    const std::string err = zvtest::exists(path("l.err")) ? zvtest::read_file(path("l.err")) : "";
    if (c.accepted) {
      EXPECT_EQ(r.status, 0) << err;
      const std::string text = zvtest::read_file(path("l.i"));
      EXPECT_EQ(text.find("-2147483648"), std::string::npos) << text;
      if (std::string(c.number) == "2147483647") {
        EXPECT_NE(text.find("int b = 2147483647;"), std::string::npos) << text;
      }
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(err.find("in #line directive is larger than 2147483647"), std::string::npos) << err;
    }
  }
  // The compiler programs read the same markers.
  for (const char* program : {"zorvan-extended", "zorvan-traditional"}) {
    SCOPED_TRACE(program);
    zvtest::write_file(path("m.c"), "#line 2147483647\nint a;\nint b;\nint c = ;\n");
    RunResult ok = tool(program, {"-fo=m.o", "-fe=m.err", "m.c"});
    EXPECT_EQ(ok.status, 1);
    EXPECT_NE(zvtest::read_file(path("m.err")).find(" 2147483647 : syntax error"), std::string::npos)
        << zvtest::read_file(path("m.err"));
    zvtest::write_file(path("m.c"), "#line 2147483648\nint a;\n");
    RunResult past = tool(program, {"-fo=m.o", "-fe=m.err", "m.c"});
    EXPECT_EQ(past.status, 1);
    EXPECT_NE(zvtest::read_file(path("m.err")).find("in #line directive is larger than 2147483647"),
              std::string::npos)
        << zvtest::read_file(path("m.err"));
  }
}

// A name that looks like an option (a leading '-', '+', '/', '@', blanks)
// names a file for every program that starts another: the shell starting a
// compiler program and a compiler program starting the preprocessor. The
// source named is the one compiled, with the include directory, macro
// value, object and error file named; standard input, which holds another
// program, is never read in its place.
TEST_F(StatusAndInputs, NamesThatLookLikeOptionsNameFiles) {
  zvtest::write_file(path("other.c"), "int from_stdin;\n");
  const std::vector<std::string> stems = {"-d", "--dd", "-", "+plus", "@at", " lead", "trail "};
  const std::vector<std::vector<std::string>> programs = {
      {"zorvan-traditional"}, {"zorvan-extended"}, {"zorvan"}, {"zorvan", "--extended"}};
  auto holds = [](const std::string& file, const std::string& text) {
    return zvtest::read_file(file).find(text) != std::string::npos;
  };
  for (size_t i = 0; i < stems.size(); ++i) {
    const std::string stem = stems[i];
    const std::string number = std::to_string(i + 1);
    // The include directory and the macro value begin like options too.
    const std::string include_dir = stem + "inc";
    ASSERT_EQ(::mkdir(path(include_dir).c_str(), 0755), 0) << include_dir;
    zvtest::write_file(path(include_dir + "/hdr" + number + ".h"), "int from_header_" + number + ";\n");
    zvtest::write_file(path(stem + ".c"), "#include \"hdr" + number + ".h\"\n#if V != -" + number +
                                              "\n#error wrong value\n#endif\nint from_file_" + number +
                                              ";\nint *warned = 5;\n");
    for (size_t p = 0; p < programs.size(); ++p) {
      std::vector<std::string> args(programs[p].begin() + 1, programs[p].end());
      // Half the runs name the object and the error file, half take the
      // names made from the source's; the source is given after "--", by
      // its absolute name, or as it is where it begins with no '-'.
      const bool named_outputs = (i + p) % 2 == 0;
      const std::string object = named_outputs ? stem + ".obj" : stem + ".o";
      const std::string errors = named_outputs ? stem + ".log" : stem + ".err";
      if (named_outputs) args.insert(args.end(), {"-fo", object, "-fe", errors});
      args.insert(args.end(), {"-I", include_dir, "-D", "V=-" + number});
      if (stem[0] == '-' && p % 2 == 0) args.push_back("--");
      args.push_back(stem[0] == '-' && p % 2 == 1 ? path(stem + ".c") : stem + ".c");
      const std::string what = programs[p][0] + " " + args.back() + (named_outputs ? " (named outputs)" : "");
      std::remove(path(object).c_str());
      std::remove(path(errors).c_str());
      const RunResult r = withInputFile(programs[p][0], args, "other.c");
      EXPECT_EQ(r.status, 0) << what << "\n" << r.out << r.err;
      EXPECT_TRUE(holds(path(object), "from_file_" + number)) << what;
      EXPECT_TRUE(holds(path(object), "from_header_" + number)) << what;
      EXPECT_FALSE(holds(path(object), "from_stdin")) << what;
      EXPECT_TRUE(holds(path(errors), "Warning[2054]")) << what;
    }
  }
  // The preprocessor alone: its source after "--", its outputs as values.
  const RunResult r = withInputFile("zorpre", {"-e", "-e.log", "-o", "-o.i", "-i", "-dinc", "-d", "V=-1", "--", "-d.c"}, "other.c");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(holds(path("-o.i"), "from_file_1"));
  EXPECT_TRUE(holds(path("-o.i"), "from_header_1"));
  // A compiler program reads a bare name with a leading '-' as an option
  // and refuses it; it compiles nothing in its place.
  std::remove(path("-d.o").c_str());
  for (const char* program : {"zorvan-traditional", "zorvan"}) {
    const RunResult bare = withInputFile(program, {"-d.c"}, "other.c");
    EXPECT_NE(bare.status, 0) << program << "\n" << bare.out << bare.err;
    EXPECT_FALSE(zvtest::exists(path("-d.o"))) << program;
    EXPECT_FALSE(zvtest::exists(path("other.o"))) << program;
  }
}


}  // namespace
