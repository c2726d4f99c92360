// Every program ends with status 1 when it counted an error; inputs no
// output may replace (standard input's file), inputs that are not files
// (a command file that is a device), bounds of line numbers.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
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

// Lines of text that hold `needle` and each of `also`.
bool said(const std::string& text, const std::string& needle, const std::vector<std::string>& also) {
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(from, end - from);
    bool all = line.find(needle) != std::string::npos;
    for (const std::string& a : also) all = all && line.find(a) != std::string::npos;
    if (all) return true;
    from = end + 1;
  }
  return false;
}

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


// A source or an include file saved over (a new file renamed onto the
// name, as editors save) while the run reads it: the run's outputs come
// from one version, or the run fails and says that the file changed. The
// assembler reads its files once in each of its two passes, the preprocessor
// a header included twice twice. Saved over mid-run at a few instants of
// the measured run, each run must give the outputs of the older or the new
// version (status 0) or name the file as changed (status 1, older outputs
// kept); a save in the middle of a run must be seen (scripts/input_events.py
// draws instants over the whole run of every program).
TEST_F(StatusAndInputs, AnInputSavedOverMidRunGivesOneVersionOrSaysItChanged) {
  auto asm_source = [](int nops) {
    std::string text = "        processor MRVF03\n        org 0\n        goto far_label\n        include \"r.inc\"\n";
    text += "        movlw inc_value\n";
    for (int i = 0; i < 20000; ++i) text += "s" + std::to_string(i) + " equ " + std::to_string(i & 0xFF) + "\n";
    for (int i = 0; i < nops; ++i) text += "        nop\n";
    return text + "far_label\n        goto far_label\n        end\n";
  };
  auto include = [](int value) {
    std::string text = "inc_value equ " + std::to_string(value) + "\n";
    for (int i = 0; i < 5000; ++i) text += "i" + std::to_string(i) + " equ 1\n";
    return text;
  };
  auto header = [](int value) {
    std::string text = "#ifndef TWICE\nint first = " + std::to_string(value) + ";\n#else\nint second = " +
                       std::to_string(value) + ";\n#endif\n";
    for (int i = 0; i < 20000; ++i) text += "#define H" + std::to_string(i) + " " + std::to_string(i) + "\n";
    return text;
  };
  const struct {
    std::string program;
    std::vector<std::string> args;
    std::string output;  // compared whole with a run on either version
    std::string input;   // saved over
    std::string older, newer;
  } cases[] = {
      {"harnexgui", {"r.asm", "/q", "/e=r.ERR", "/l-"}, "r.HEX", "r.asm", asm_source(0), asm_source(300)},
      {"harnexgui", {"r.asm", "/q", "/e=r.ERR", "/l-"}, "r.HEX", "r.inc", include(1), include(2)},
      {"zorpre", {"-o", "d.i", "-e", "d.err", "d.c"}, "d.i", "d.h", header(1), header(2)},
  };
  zvtest::write_file(path("r.asm"), asm_source(0));
  zvtest::write_file(path("r.inc"), include(1));
  zvtest::write_file(path("d.c"), "#include \"d.h\"\n#define TWICE\n#include \"d.h\"\n");
  zvtest::write_file(path("d.h"), header(1));
  for (const auto& c : cases) {
    const std::string what = c.program + " with " + c.input + " saved over";
    // The outputs of each version, and the time of a run.
    zvtest::write_file(path(c.input), c.newer);
    ASSERT_EQ(tool(c.program, c.args).status, 0) << what;
    const std::string newer = zvtest::read_file(path(c.output));
    zvtest::write_file(path(c.input), c.older);
    const auto began = std::chrono::steady_clock::now();
    const RunResult plain = tool(c.program, c.args);
    const auto length = std::chrono::steady_clock::now() - began;
    ASSERT_EQ(plain.status, 0) << what << plain.out;
    const std::string older = zvtest::read_file(path(c.output));
    ASSERT_NE(older, newer) << what;
    int changed = 0;
    for (const double fraction : {0.5, 0.3, 0.7, 0.5, 0.9, 0.5, 0.2}) {
      zvtest::write_file(path(c.input), c.older);
      zvtest::write_file(path(c.input + ".new"), c.newer);
      zvtest::write_file(path(c.output), "older output\n");
      const pid_t pid =
          zvtest::start_program(zvtest::tool(c.program), c.args, dir(), {}, "", path("run.out"), path("run.err"), -1);
      ASSERT_GT(pid, 0);
      std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(length * fraction));
      ASSERT_EQ(std::rename(path(c.input + ".new").c_str(), path(c.input).c_str()), 0);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      const std::string out = zvtest::read_file(path("run.out")) + zvtest::read_file(path("run.err"));
      const std::string got = zvtest::read_file(path(c.output));
      const std::string where = what + " at " + std::to_string(fraction) + " of the run";
      ASSERT_TRUE(WIFEXITED(status)) << where;
      if (WEXITSTATUS(status) == 0) {
        EXPECT_TRUE(got == older || got == newer) << where << ": the output of neither version";
      } else {
        EXPECT_EQ(WEXITSTATUS(status), 1) << where << out;
        EXPECT_TRUE(said(out, c.input, {"changed"})) << where << out;
        EXPECT_EQ(got, "older output\n") << where;
        ++changed;
      }
      for (const auto& e : std::filesystem::directory_iterator(dir()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << where << " left " << e.path();
      // Enough: a save in the middle of a run was seen.
      if (changed > 0 && fraction == 0.5) break;
    }
    EXPECT_GT(changed, 0) << what << ": no save in the middle of the run was seen";
  }
}

// Every program that opens sources, for each source and include file that
// cannot be opened (missing, a directory, no descriptor left): the message
// names the file and the system's reason (a missing file, or an include
// that is no file, keeps its own words, "not found" or "unable to locate"),
// the status is from 1 to 127,
// and a run out of descriptors ends without a cascade of follow-on errors.
// Unreadable files (mode 0, as a user who is not the superuser) are tried
// by scripts/write_failure_sweep.py.
TEST_F(StatusAndInputs, EverySourceThatCannotBeOpenedIsNamedWithTheReason) {
  zvtest::write_file(path("rf.asm"), "        processor MRVF03\n        include \"rf.inc\"\n        org 0\n"
                                     "        movlw inc_value\n        movlw inc_value\n        end\n");
  zvtest::write_file(path("rf.inc"), "inc_value equ 5\n");
  zvtest::write_file(path("rf.c"), "#include \"rf.h\"\nunsigned char a;\nvoid main(void) { a = HVALUE; a = HVALUE; }\n");
  zvtest::write_file(path("rf.h"), "#define HVALUE 5\n");
  const struct {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> sources;  // the main source, then its include file
    std::string errors;                // the error file, which tells the failure too
  } runs[] = {
      {"harnexgui", {"rf.asm", "/q", "/e=rf.ERR", "/l-"}, {"rf.asm", "rf.inc"}, "rf.ERR"},
      {"zorpre", {"-o", "rf.i", "-e", "rf.err", "rf.c"}, {"rf.c", "rf.h"}, "rf.err"},
      {"zorvan-extended", {"-p", "ZNDE23X", "-fo", "rf.o", "-fe", "rf.err", "rf.c"}, {"rf.c", "rf.h"}, "rf.err"},
      {"zorvan-traditional", {"-fo", "rf.o", "-fe", "rf.err", "rf.c"}, {"rf.c", "rf.h"}, "rf.err"},
      {"zorvan", {"-fo", "rf.o", "-fe", "rf.err", "rf.c"}, {"rf.c", "rf.h"}, "rf.err"},
  };
  for (const auto& r : runs) {
    ASSERT_EQ(tool(r.program, r.args).status, 0) << r.program;
    for (size_t i = 0; i < r.sources.size(); ++i) {
      const std::string& name = r.sources[i];
      const bool include = i > 0;
      ASSERT_EQ(std::rename(path(name).c_str(), path(name + ".kept").c_str()), 0);
      for (const bool directory : {false, true}) {
        if (directory) {
          ASSERT_EQ(::mkdir(path(name).c_str(), 0755), 0);
        }
        const RunResult failed = tool(r.program, r.args);
        const std::string what = r.program + " with " + name + (directory ? " a directory" : " missing");
        const std::string text =
            failed.out + failed.err + (zvtest::exists(path(r.errors)) ? zvtest::read_file(path(r.errors)) : "");
        ::unlink(path(r.errors).c_str());
        EXPECT_TRUE(failed.status > 0 && failed.status < 128) << what << " status " << failed.status << "\n" << text;
        // A missing file may be told in the words of its program ("not
        // found", "unable to locate"); so may an include file that is a
        // directory, which the search passes over as no file.
        const bool named = said(text, name, {directory ? "Is a directory" : "No such file or directory"}) ||
                           ((include || !directory) &&
                            (said(text, name, {"not found"}) || said(text, name, {"unable to locate"})));
        EXPECT_TRUE(named) << what << "\n" << text;
        if (directory) ::rmdir(path(name).c_str());
      }
      ASSERT_EQ(std::rename(path(name + ".kept").c_str(), path(name).c_str()), 0);
    }
#if !defined(ZV_SANITIZED_TREE)
    // Fewer descriptors than the run needs: each limit fails naming a file
    // of the run and the reason, with no cascade after it. (The sanitizers
    // themselves need descriptors to check a virtual call: out of them,
    // a sanitized program stops at its first one.)
    bool succeeded = false;
    for (int limit = 3; limit < 40 && !succeeded; ++limit) {
      std::vector<std::string> args = {"-c", "ulimit -n " + std::to_string(limit) + " && exec \"$0\" \"$@\"",
                                       zvtest::tool(r.program)};
      args.insert(args.end(), r.args.begin(), r.args.end());
      const RunResult limited = zvtest::run("/bin/sh", args, dir());
      succeeded = limited.status == 0;
      if (succeeded) break;
      const std::string what = r.program + " with " + std::to_string(limit) + " descriptors";
      const std::string text = limited.out + limited.err;
      // Too few for the system to load the program's libraries.
      if (text.find("error while loading shared libraries") != std::string::npos) continue;
      EXPECT_TRUE(limited.status > 0 && limited.status < 128) << what << " status " << limited.status << "\n" << text;
      EXPECT_NE(text.find("Too many open files"), std::string::npos) << what << "\n" << text;
      int errors = 0;
      for (size_t at = text.find("rror"); at != std::string::npos; at = text.find("rror", at + 1)) ++errors;
      EXPECT_LE(errors, 4) << what << ": a cascade of errors\n" << text;
    }
    EXPECT_TRUE(succeeded) << r.program;
#endif
  }
}

}  // namespace
