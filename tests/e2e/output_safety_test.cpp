// No program destroys a file it was only meant to read. Every program runs on
// real inputs made by the tool chain itself: naming an input as any of its
// outputs is refused with status 1 and leaves every file as it was (contents
// and inode); a device node or /dev/null given as an output is written
// through and stays what it was; a header in a directory whose name holds a
// double quote compiles; a run stopped by a signal leaves no temporary file;
// and random command lines over a directory of inputs change no input.

#include <gtest/gtest.h>

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "coff_builder.h"
#include "objfile/CoffFile.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using zvtest::RunResult;

// What a file is: its contents (regular files only), inode, type and device.
struct Entry {
  std::string contents;
  ino_t inode = 0;
  mode_t type = 0;
  dev_t rdev = 0;
  bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>;

Entry entry(const std::string& path) {
  Entry e;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return e;
  e.inode = st.st_ino;
  e.type = st.st_mode & S_IFMT;
  e.rdev = S_ISCHR(st.st_mode) ? st.st_rdev : 0;
  if (S_ISREG(st.st_mode)) e.contents = zvtest::read_file(path);
  return e;
}

Snapshot snapshot(const std::string& dir) {
  Snapshot s;
  for (const auto& f : fs::recursive_directory_iterator(dir))
    s[fs::relative(f.path(), dir).string()] = entry(f.path().string());
  return s;
}

std::string describe(const std::string& tool, const std::vector<std::string>& args) {
  std::string text = tool;
  for (const std::string& a : args) text += " '" + a + "'";
  return text;
}

// The names in `dir` (and below) left by an unfinished output.
std::vector<std::string> temporaries(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& f : fs::recursive_directory_iterator(dir))
    if (f.path().filename().string().find(".tmp") != std::string::npos) found.push_back(f.path().string());
  return found;
}

bool is_null_device(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3);
}

// The inputs of every program, made by the tool chain itself: assembly and
// C sources with their include files, objects, a library, a linker command
// file and executables (one of them with 16-bit program words, for the
// split HEX format).
void make_inputs(const std::string& dir) {
  for (const char* name : {"main.asm", "delay.asm", "blink.lkr"})
    fs::copy_file(std::string(ZV_EXAMPLES_DIR) + "/" + name, dir + "/" + name);
  auto run = [&](const std::string& tool, const std::vector<std::string>& args) {
    RunResult r = zvtest::run(zvtest::tool(tool), args, dir);
    ASSERT_EQ(r.status, 0) << describe(tool, args) << r.out << r.err;
  };
  run("harnexgui", {"main.asm", "/o", "/q"});
  run("harnexgui", {"delay.asm", "/o", "/q"});
  run("zorarc", {"/q", "/c", "blink.lib", "delay.O"});
  run("zorbind", {"/q", "blink.lkr", "main.O", "blink.lib", "/l", ".", "/o", "app.cof"});
  zvtest::write_file(dir + "/p.c", "#include \"h.h\"\nvoid main(void) { h = 1; }\n");
  zvtest::write_file(dir + "/h.h", "int h;\n");
  zvtest::write_file(dir + "/x.asm", "        LIST P=ZNDE23X\n        #include \"x.inc\"\n        END\n");
  zvtest::write_file(dir + "/x.inc", "; nothing but a comment\n");

  zvtest::CoffBuilder wide;
  wide.headers(16, F_EXEC);
  wide.section("code", STYP_TEXT, 4, 0, {0x11, 0x22, 0x33, 0x44});
  ASSERT_TRUE(wide.writeFile(dir + "/wide.cof", false));
}

const std::vector<std::string> kLink = {"blink.lkr", "main.O", "blink.lib", "/l", "."};

std::vector<std::string> link_with(std::vector<std::string> extra) {
  std::vector<std::string> args = kLink;
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

class OutputSafety : public zvtest::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    make_inputs(dir());
  }

  void copy(const std::string& from, const std::string& to) { fs::copy_file(path(from), path(to)); }
};

struct Case {
  std::string tool;
  std::vector<std::string> args;
  std::string refused;   // the output the message names
  std::string cwd = "";  // below the test's directory
};

// A refused assembler run writes its own error file (x.ERR, or the one /e=
// names) with what it said, unless that file is an input or lands where
// another output of the run does: takes it out of both snapshots (and out of
// the directory when it is new) once its text is checked.
void allow_assembler_error_file(const std::string& dir, const std::string& tool, const std::vector<std::string>& args,
                                const RunResult& r, Snapshot& before, Snapshot& after) {
  if (tool != "harnexgui") return;
  std::string name = "x.ERR";
  for (const std::string& a : args)
    if (a.rfind("/e=", 0) == 0) name = a.substr(a.compare(3, 2, "./") == 0 ? 5 : 3);
  if (after.count(name) == 0 || (before.count(name) != 0 && before[name] == after[name])) return;
  EXPECT_EQ(zvtest::read_file(dir + "/" + name), r.err) << describe(tool, args);
  if (before.count(name) == 0) fs::remove(dir + "/" + name);
  before.erase(name);
  after.erase(name);
}

TEST_F(OutputSafety, AnInputNamedAsAnOutputIsRefusedAndEveryFileKept) {
  // Executables under the names the converters derive, libraries that are
  // hard links to their would-be members.
  copy("app.cof", "t.cod");
  copy("app.cof", "u.lst");
  copy("app.cof", "k.hex");
  copy("wide.cof", "w.hxl");
  copy("wide.cof", "v.hxh");
  ASSERT_EQ(::link(path("main.O").c_str(), path("m.lib").c_str()), 0);
  fs::create_directory(path("xl"));
  copy("blink.lib", "xl/lib.lib");
  ASSERT_EQ(::link(path("xl/lib.lib").c_str(), path("xl/delay.O").c_str()), 0);

  const std::vector<Case> cases = {
      {"zorpre", {"-e", "p.c", "-o", "p.i", "p.c"}, "p.c"},
      {"zorpre", {"-e", "p.err", "-o", "p.c", "p.c"}, "p.c"},
      {"zorpre", {"-e", "p.err", "-o", "./p.c", "p.c"}, "./p.c"},
      {"zorpre", {"-e", "h.h", "-o", "p.i", "p.c"}, "h.h"},  // an include, found only while reading
      {"zorpre", {"-e", "p.err", "-o", "h.h", "p.c"}, "h.h"},
      {"zorvan-extended", {"-fo", "p.c", "p.c"}, "p.c"},
      {"zorvan-extended", {"-fe", "p.c", "p.c"}, "p.c"},
      {"zorvan-extended", {"-fo", "h.h", "p.c"}, "h.h"},
      {"zorvan-extended", {"-fe", "h.h", "p.c"}, "h.h"},
      {"zorvan-traditional", {"-fo", "h.h", "p.c"}, "h.h"},
      {"harnexgui", {"x.asm", "/lx.asm"}, "x.asm"},
      {"harnexgui", {"x.asm", "/l=x.asm"}, "x.asm"},
      {"harnexgui", {"x.asm", "/e=x.asm"}, "x.asm"},
      {"harnexgui", {"x.asm", "/x=x.asm"}, "x.asm"},
      {"harnexgui", {"x.asm", "/o=x.asm"}, "x.asm"},
      {"harnexgui", {"x.asm", "/l=x.inc"}, "x.inc"},
      {"harnexgui", {"x.asm", "/e=x.inc"}, "x.inc"},
      {"harnexgui", {"x.asm", "/x=x.inc"}, "x.inc"},
      {"harnexgui", {"x.asm", "/o=x.inc"}, "x.inc"},
      {"zorbind", link_with({"/o", "main.O"}), "main.O"},
      {"zorbind", link_with({"/o", "blink.lib"}), "blink.lib"},
      {"zorbind", link_with({"/o", "a.cof", "/m", "blink.lkr"}), "blink.lkr"},
      {"zorbind", link_with({"/o", "a.cof", "/m", "./main.O"}), "./main.O"},
      {"tessary", {"t.cod"}, "t.cod"},
      {"tessary", {"/d", "t.cod"}, "t.cod"},
      {"tessary", {"u.lst"}, "u.lst"},
      {"plimbo", {"k.hex"}, "k.hex"},
      {"plimbo", {"/a", "INHX8M", "k.hex"}, "k.hex"},
      {"plimbo", {"/a", "INHX8S", "w.hxl"}, "w.hxl"},
      {"plimbo", {"/a", "INHX8S", "v.hxh"}, "v.hxh"},
      {"zorarc", {"/c", "m.lib", "main.O"}, "m.lib"},
      {"zorarc", {"/x", "lib.lib"}, "delay.O", "xl"},
  };
  for (const Case& c : cases) {
    Snapshot before = snapshot(dir());
    const RunResult r = zvtest::run(zvtest::tool(c.tool), c.args, path(c.cwd));
    const std::string what = describe(c.tool, c.args);
    EXPECT_EQ(r.status, 1) << what << "\n" << r.out << r.err;
    const std::string said = r.out + r.err;
    EXPECT_TRUE(said.find("'" + c.refused + "'") != std::string::npos ||
                said.find("\"" + c.refused + "\"") != std::string::npos)
        << what << "\n" << said;
    Snapshot after = snapshot(dir());
    allow_assembler_error_file(dir(), c.tool, c.args, r, before, after);
    EXPECT_EQ(after, before) << what;
  }
}

// `@` in an argument stands for the output under test.
struct OutputCase {
  std::string tool;
  std::vector<std::string> args;
  std::vector<std::string> nodes;  // outputs the program derives itself
};

std::vector<std::string> with_output(const std::vector<std::string>& args, const std::string& output) {
  std::vector<std::string> out;
  for (std::string a : args) {
    const size_t at = a.find('@');
    if (at != std::string::npos) a.replace(at, 1, output);
    out.push_back(a);
  }
  return out;
}

const std::vector<OutputCase> kOutputCases = {
    {"zorpre", {"-e", "@", "-o", "@", "p.c"}, {}},
    {"zorvan-extended", {"-fo", "@", "p.c"}, {}},
    {"zorvan-extended", {"-fe", "@", "p.c"}, {}},
    {"harnexgui", {"x.asm", "/l=@", "/e=@", "/x=@"}, {"x.COD", "x.HEX"}},
    {"harnexgui", {"main.asm", "/o=@"}, {}},
    {"zorbind", link_with({"/o", "@", "/m", "@"}), {}},
    {"tessary", {"app.cof"}, {"app.cod", "app.lst"}},
    {"plimbo", {"app.cof"}, {"app.hex"}},
    {"plimbo", {"/a", "INHX8S", "wide.cof"}, {"wide.hxl", "wide.hxh"}},
    {"zorarc", {"/c", "@", "main.O"}, {}},
};

TEST_F(OutputSafety, ADeviceNodeAsEachOutputIsWrittenThroughAndStays) {
  if (::mknod(path("probe").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "no device nodes here";
  ::unlink(path("probe").c_str());
  for (const OutputCase& c : kOutputCases) {
    // Our own node with the numbers of the null device, under every name
    // the run writes.
    std::vector<std::string> nodes = c.nodes;
    const std::string named = c.tool == "zorarc" ? "node.lib" : "node";
    for (const std::string& a : c.args)
      if (a.find('@') != std::string::npos) nodes.push_back(named);
    std::set<std::string> unique(nodes.begin(), nodes.end());
    for (const std::string& n : unique)
      ASSERT_EQ(::mknod(path(n).c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << n;

    const std::vector<std::string> args = with_output(c.args, named);
    const RunResult r = zvtest::run(zvtest::tool(c.tool), args, dir());
    const std::string what = describe(c.tool, args);
    EXPECT_EQ(r.status, 0) << what << "\n" << r.out << r.err;
    for (const std::string& n : unique) {
      EXPECT_TRUE(is_null_device(path(n))) << what << ": " << n;
      ::unlink(path(n).c_str());
    }
    EXPECT_EQ(temporaries(dir()), std::vector<std::string>{}) << what;
  }

  // Members extracted onto a node go through it as well.
  ::unlink(path("delay.O").c_str());
  ASSERT_EQ(::mknod(path("delay.O").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  const RunResult r = zvtest::run(zvtest::tool("zorarc"), {"/x", "blink.lib"}, dir());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(is_null_device(path("delay.O")));
}

TEST_F(OutputSafety, AFifoAsAnOutputIsWrittenThrough) {
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = zvtest::read_file(path("pipe")); });
  const RunResult r = zvtest::run(zvtest::tool("zorpre"), {"-e", "p.err", "-o", "pipe", "p.c"}, dir());
  reader.join();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(received.find("int h;"), std::string::npos) << received;
  struct stat st {};
  ASSERT_EQ(::lstat(path("pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(OutputSafety, DevNullWorksAsEveryOutput) {
  for (const OutputCase& c : kOutputCases) {
    if (!c.nodes.empty() || c.tool == "zorarc") continue;  // derived names; a library must end in .lib
    const std::vector<std::string> args = with_output(c.args, "/dev/null");
    const RunResult r = zvtest::run(zvtest::tool(c.tool), args, dir());
    EXPECT_EQ(r.status, 0) << describe(c.tool, args) << "\n" << r.out << r.err;
    ASSERT_TRUE(is_null_device("/dev/null")) << describe(c.tool, args);
    EXPECT_EQ(temporaries(dir()), std::vector<std::string>{});
  }
}

TEST_F(OutputSafety, AHeaderInADirectoryWhoseNameHoldsAQuoteCompiles) {
  fs::create_directory(path("in\"c"));
  zvtest::write_file(path("in\"c/g.h"), "int g;\n");
  zvtest::write_file(path("r.c"), "#include <g.h>\nvoid main(void) { g = 2; }\n");
  RunResult r = zvtest::run(zvtest::tool("zorvan-extended"), {"-I", "in\"c", "r.c"}, dir());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(zvtest::exists(path("r.o")));

  // A diagnostic in that header names it as it is.
  zvtest::write_file(path("in\"c/g.h"), "int g;\nint 5;\n");
  r = zvtest::run(zvtest::tool("zorvan-extended"), {"-I", "in\"c", "r.c"}, dir());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, path("in\"c/g.h") + ":2:Error [1100] syntax error\n");
}

// zorpre reads its source from a pipe that stays open, so the run is caught
// with both of its outputs under way; SIGTERM, or SIGXCPU as a limit on CPU
// time sends it, must take them away.
TEST_F(OutputSafety, ARunStoppedByASignalLeavesNoTemporaryFile) {
  struct rlimit no_core {0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  for (int sig : {SIGTERM, SIGXCPU}) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const std::string program = zvtest::tool("zorpre");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::dup2(pipe_fds[0], 0);
      ::close(pipe_fds[0]);
      ::close(pipe_fds[1]);
      if (::chdir(dir().c_str()) != 0) ::_exit(126);
      ::execl(program.c_str(), program.c_str(), "-e", "t.err", "-o", "t.i", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(pipe_fds[0]);
    const std::string text = "int a;\n";
    ASSERT_EQ(::write(pipe_fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (temporaries(dir()).size() < 2 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(temporaries(dir()).size(), 2u) << sig;
    ::kill(child, sig);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(pipe_fds[1]);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(temporaries(dir()), std::vector<std::string>{}) << sig;
    EXPECT_FALSE(zvtest::exists(path("t.i"))) << sig;
    EXPECT_FALSE(zvtest::exists(path("t.err"))) << sig;
  }
}

// The preprocessed text is an intermediate in a private directory: a user's
// own NAME.i in the current directory is never taken for it, an output
// named NAME.i is kept, and no way out of a run leaves preprocessed text
// behind. Only -E writes NAME.i.
TEST_F(OutputSafety, ThePreprocessedTextIsPrivateAndNeverLeftBehind) {
  fs::create_directory(path("tmp"));
  fs::create_directory(path("sub"));
  const std::vector<std::string> env = {"TMPDIR=" + path("tmp")};
  zvtest::write_file(path("sub/b.c"), "int b;\nvoid main(void) { b = 1; }\n");
  zvtest::write_file(path("a.c"), "int a;\nvoid main(void) { a = 1; }\n");
  zvtest::write_file(path("c.c"), "#include \"missing.h\"\n");
  zvtest::write_file(path("b.i"), "mine b");
  zvtest::write_file(path("a.i"), "mine a");

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string object;  // the object file the run must leave
  };
  const std::vector<Case> cases = {
      {{"sub/b.c"}, 0, "b.o"},
      {{"a.c"}, 0, "a.o"},
      {{"-w", "3", "c.c"}, 1, ""},  // the preprocessor fails
  };
  for (const std::string tool : {"zorvan-extended", "zorvan-traditional"}) {
    for (const Case& c : cases) {
      const RunResult r = zvtest::run(zvtest::tool(tool), c.args, dir(), nullptr, env);
      const std::string what = describe(tool, c.args);
      EXPECT_EQ(r.status, c.status) << what << "\n" << r.out << r.err;
      EXPECT_EQ(zvtest::read_file(path("b.i")), "mine b") << what;
      EXPECT_EQ(zvtest::read_file(path("a.i")), "mine a") << what;
      EXPECT_FALSE(zvtest::exists(path("c.i"))) << what;
      if (!c.object.empty()) {
        EXPECT_TRUE(zvtest::exists(path(c.object))) << what;
      }
      EXPECT_TRUE(fs::is_empty(path("tmp"))) << what;
      EXPECT_EQ(temporaries(dir()), std::vector<std::string>{}) << what;
    }
  }

  // An object named NAME.i is an output like any other.
  RunResult r = zvtest::run(zvtest::tool("zorvan-extended"), {"-fo", "a.i", "a.c"}, dir(), nullptr, env);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<uint8_t> object = zvtest::read_bytes(path("a.i"));
  ASSERT_GE(object.size(), 2u);
  EXPECT_EQ(object[0] | object[1] << 8, 0x1240);
  EXPECT_TRUE(fs::is_empty(path("tmp")));

  // -E writes the preprocessed text in the current directory.
  r = zvtest::run(zvtest::tool("zorvan-extended"), {"-E", "sub/b.c"}, dir(), nullptr, env);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(zvtest::read_file(path("b.i")).find("int b;"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(path("tmp")));
}

// Two outputs of one run under one name would write over each other: the
// run is refused with status 1 before it writes anything.
TEST_F(OutputSafety, TwoOutputsOfOneRunUnderOneNameAreRefused) {
  zvtest::write_file(path("e.err"), "older");
  ASSERT_EQ(::link(path("e.err").c_str(), path("l.o").c_str()), 0);
  const std::vector<Case> cases = {
      {"zorvan-extended", {"-fo", "out", "-fe", "out", "p.c"}, "out"},
      {"zorvan-extended", {"-fo", "q.o", "-fe", "./q.o", "p.c"}, "q.o"},
      {"zorvan-traditional", {"-fo", "l.o", "-fe", "e.err", "p.c"}, "l.o"},
      {"zorvan-extended", {"-E", "-fe", "p.i", "p.c"}, "p.i"},
      {"zorbind", link_with({"/o", "a.cof", "/m", "a.cof"}), "a.cof"},
      {"zorbind", link_with({"/o", "a.cof", "/m", "./a.cof"}), "a.cof"},
      {"zorbind", link_with({"/m", "a.out"}), "a.out"},
      {"harnexgui", {"x.asm", "/e=k.txt", "/l=k.txt"}, "k.txt"},
      {"harnexgui", {"x.asm", "/x=x.COD"}, "x.COD"},
      {"harnexgui", {"x.asm", "/l=x.HEX"}, "x.HEX"},
      {"harnexgui", {"x.asm", "/o=k.o", "/e=./k.o"}, "k.o"},
  };
  for (const Case& c : cases) {
    Snapshot before = snapshot(dir());
    const RunResult r = zvtest::run(zvtest::tool(c.tool), c.args, dir());
    const std::string what = describe(c.tool, c.args);
    EXPECT_EQ(r.status, 1) << what << "\n" << r.out << r.err;
    const std::string said = r.out + r.err;
    EXPECT_TRUE(said.find("'" + c.refused + "'") != std::string::npos ||
                said.find("\"" + c.refused + "\"") != std::string::npos)
        << what << "\n" << said;
    Snapshot after = snapshot(dir());
    allow_assembler_error_file(dir(), c.tool, c.args, r, before, after);
    EXPECT_EQ(after, before) << what;
  }
  // In object mode the code file is only a working image, never kept.
  const RunResult r = zvtest::run(zvtest::tool("harnexgui"), {"main.asm", "/o=main.COD", "/q"}, dir());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

mode_t mode_of(const std::string& name) {
  struct stat st {};
  EXPECT_EQ(::stat(name.c_str(), &st), 0) << name;
  return st.st_mode & 07777;
}

// A replaced output keeps the permission bits of the file it replaces; a
// write-protected one (0444, which binds root as well) is not replaced and
// the run fails with the program's status.
TEST_F(OutputSafety, AReplacedOutputKeepsItsModeAndAProtectedOneIsKept) {
  struct OutputOf {
    std::string tool;
    std::vector<std::string> args;
    std::string output;
    int status = 0;  // of the run that replaces the output
  };
  const std::vector<OutputOf> cases = {
      {"zorvan-extended", {"p.c"}, "p.o"},
      {"zorvan-traditional", {"-fe", "bad.err", "bad.c"}, "bad.err", 1},
      {"zorbind", link_with({"/o", "b.cof"}), "b.cof"},
      {"zorbind", link_with({"/o", "b.cof", "/m", "b.map"}), "b.map"},
      {"plimbo", {"app.cof"}, "app.hex"},
      {"tessary", {"app.cof"}, "app.lst"},
      {"harnexgui", {"x.asm", "/e"}, "x.ERR"},
      {"harnexgui", {"x.asm"}, "x.HEX"},
  };
  zvtest::write_file(path("bad.c"), "int 5;\n");
  for (const OutputOf& c : cases) {
    const std::string what = describe(c.tool, c.args) + " -> " + c.output;
    zvtest::write_file(path(c.output), "old");
    ASSERT_EQ(::chmod(path(c.output).c_str(), 0640), 0);
    RunResult r = zvtest::run(zvtest::tool(c.tool), c.args, dir());
    EXPECT_EQ(r.status, c.status) << what << "\n" << r.out << r.err;
    EXPECT_NE(zvtest::read_file(path(c.output)), "old") << what;
    EXPECT_EQ(mode_of(path(c.output)), 0640u) << what;

    zvtest::write_file(path(c.output), "old");
    ASSERT_EQ(::chmod(path(c.output).c_str(), 0444), 0);
    r = zvtest::run(zvtest::tool(c.tool), c.args, dir());
    EXPECT_EQ(r.status, 1) << what << "\n" << r.out << r.err;
    EXPECT_EQ(zvtest::read_file(path(c.output)), "old") << what;
    EXPECT_EQ(mode_of(path(c.output)), 0444u) << what;
    EXPECT_EQ(temporaries(dir()), std::vector<std::string>{}) << what;
    ::unlink(path(c.output).c_str());
  }
}

// A listing that cannot be written (a full disk) fails the run; the error
// file then says why instead of being replaced by an empty one.
TEST_F(OutputSafety, AListingThatCannotBeWrittenIsReportedInTheErrorFile) {
  struct stat st {};
  if (::stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode)) GTEST_SKIP() << "no /dev/full here";
  zvtest::write_file(path("x.ERR"), "an older run\n");
  const RunResult r = zvtest::run(zvtest::tool("harnexgui"), {"x.asm", "/e", "/l=/dev/full"}, dir());
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const std::string failure = "I/O Error: Disk write error. Couldn't write list file \"/dev/full\": No space left on device.\n";
  EXPECT_EQ(r.err, failure);
  EXPECT_EQ(zvtest::read_file(path("x.ERR")), failure);
  EXPECT_EQ(temporaries(dir()), std::vector<std::string>{});
}

// Whether the preprocessor has begun its output in a private directory
// below `tmp`.
bool preprocessor_started(const std::string& tmp) {
  for (const auto& d : fs::directory_iterator(tmp))
    for (const auto& f : fs::directory_iterator(d.path()))
      if (f.path().filename().string().rfind("s.i.tmp", 0) == 0) return true;
  return false;
}

// The processes whose parent is `parent`.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> found;
  for (const auto& d : fs::directory_iterator("/proc")) {
    const std::string name = d.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = zvtest::read_file(d.path().string() + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent) found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

// Waits (a minute at most) until `ready` holds.
bool wait_until(const std::function<bool()>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!ready() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return ready();
}

// A signal sent to the compiler shell alone reaches the compiler program and
// its preprocessor: the whole run stops, leaves no temporary or preprocessed
// file and no object, and the shell ends through the same signal. The
// preprocessor reads its source from a FIFO held open, so the run is caught
// with all three programs waiting.
TEST_F(OutputSafety, ASignalToTheShellStopsTheWholeRun) {
  fs::create_directory(path("tmp"));
  ASSERT_EQ(::mkfifo(path("s.c").c_str(), 0600), 0);
  const int writer = ::open(path("s.c").c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  const std::string text = "int s;\n";
  ASSERT_EQ(::write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));

  struct rlimit no_core {0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGXCPU}) {
    const pid_t shell = zvtest::start_program(zvtest::tool("zorvan"), {"s.c"}, dir(), {"TMPDIR=" + path("tmp")},
                                              "", "", "", -1);
    ASSERT_GT(shell, 0);
    ASSERT_TRUE(wait_until([&] { return preprocessor_started(path("tmp")); })) << sig;
    ::kill(shell, sig);
    int status = 0;
    ASSERT_EQ(::waitpid(shell, &status, 0), shell);
    ASSERT_TRUE(WIFSIGNALED(status)) << sig << " status " << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    // The shell ends only after the programs under it: nothing is left.
    EXPECT_TRUE(fs::is_empty(path("tmp"))) << sig;
    EXPECT_EQ(temporaries(dir()), std::vector<std::string>{}) << sig;
    for (const char* name : {"s.o", "s.err", "s.i"}) EXPECT_FALSE(zvtest::exists(path(name))) << sig << name;
  }
  ::close(writer);
}

// A program that the shell or a compiler program started and that died by
// a signal is named with the signal, and the run fails: the compiler
// program under the shell killed outright or by a fault, the preprocessor
// under a compiler program killed outright or stopped by a signal sent to
// it alone (which it cleans up after, as its starter does).
TEST_F(OutputSafety, AProgramThatDiesByASignalIsNamed) {
  fs::create_directory(path("tmp"));
  ASSERT_EQ(::mkfifo(path("s.c").c_str(), 0600), 0);
  const int writer = ::open(path("s.c").c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "int s;\n", 7), 7);
  struct Case {
    std::string starter;  // the program run
    std::string dying;    // the program that dies: the starter's child or grandchild
    int sig;
    std::string text;     // the signal in the message
    int status;           // the starter's
  };
  const std::vector<Case> cases = {
      {"zorvan", "zorvan-traditional", SIGKILL, "SIGKILL (Killed)", 3},
      {"zorvan", "zorvan-traditional", SIGSEGV, "SIGSEGV (Segmentation fault)", 3},
      {"zorvan", "zorpre", SIGKILL, "SIGKILL (Killed)", 3},
      {"zorvan-extended", "zorpre", SIGKILL, "SIGKILL (Killed)", 1},
      {"zorvan-extended", "zorpre", SIGTERM, "SIGTERM (Terminated)", 1},
  };
  for (const Case& c : cases) {
    const std::string what = c.starter + ", " + c.dying + " ended by " + c.text;
    // A fault under the sanitizers ends the program by its signal, as it
    // does in a build without them.
    const pid_t starter = zvtest::start_program(
        zvtest::tool(c.starter), {"s.c"}, dir(),
        {"TMPDIR=" + path("tmp"), "ASAN_OPTIONS=detect_leaks=0:handle_segv=0:handle_abort=0"}, "", path("out"),
        path("err"), -1);
    ASSERT_GT(starter, 0);
    ASSERT_TRUE(wait_until([&] { return preprocessor_started(path("tmp")); })) << what;
    pid_t dying = 0;
    ASSERT_TRUE(wait_until([&] {
      std::vector<pid_t> line = children_of(starter);
      if (c.starter == "zorvan" && c.dying == "zorpre" && !line.empty()) line = children_of(line[0]);
      dying = line.empty() ? 0 : line[0];
      return dying != 0;
    })) << what;
    ::kill(dying, c.sig);
    int status = 0;
    ASSERT_EQ(::waitpid(starter, &status, 0), starter);
    ASSERT_TRUE(WIFEXITED(status)) << what << " status " << status;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << what;
    const std::string named = "Error: program '" + zvtest::tool(c.dying) + "' stopped by signal " + c.text + "\n";
    EXPECT_NE(zvtest::read_file(path("out")).find(named), std::string::npos)
        << what << "\n" << zvtest::read_file(path("out")) << zvtest::read_file(path("err"));
    if (c.sig != SIGKILL && c.sig != SIGSEGV) {
      // Every program of the run but the one killed outright cleans up.
      EXPECT_TRUE(fs::is_empty(path("tmp"))) << what;
      EXPECT_EQ(temporaries(dir()), std::vector<std::string>{}) << what;
      for (const char* name : {"s.o", "s.err", "s.i"}) EXPECT_FALSE(zvtest::exists(path(name))) << what << name;
    }
    fs::remove_all(path("tmp"));
    fs::create_directory(path("tmp"));
    for (const std::string& t : temporaries(dir())) fs::remove(t);
    for (const char* name : {"s.o", "s.err", "out", "err"}) fs::remove(path(name));
  }
  ::close(writer);
}

// The address space a program's image takes when it starts: its loadable
// segments, zero-filled tables included (bytes).
uint64_t image_bytes(const std::string& program) {
  const int fd = ::open(program.c_str(), O_RDONLY);
  Elf64_Ehdr header {};
  uint64_t total = fd >= 0 && ::pread(fd, &header, sizeof header, 0) == sizeof header ? 0 : UINT64_MAX;
  for (unsigned i = 0; total != UINT64_MAX && i < header.e_phnum; ++i) {
    Elf64_Phdr segment {};
    const off_t at = static_cast<off_t>(header.e_phoff + uint64_t{i} * header.e_phentsize);
    if (::pread(fd, &segment, sizeof segment, at) != sizeof segment) total = UINT64_MAX;
    else if (segment.p_type == PT_LOAD) total += segment.p_memsz;
  }
  if (fd >= 0) ::close(fd);
  return total;
}

// Under a limit on its address space (tens of megabytes) every program
// starts, and fails, if it must, with a message of its own: no program
// holds a large table in its image, where the system would have to find
// room for it before the program runs and would end the program in its
// start without a word. The sanitizers reserve terabytes and cannot run
// under such a limit; their tree checks the images only.
TEST_F(OutputSafety, EveryProgramStartsUnderALimitOnItsAddressSpace) {
  constexpr uint64_t kLimit = uint64_t{64} << 20;
  const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
      {"zorvan", {"-fo=s.o", "s.c"}}, {"zorvan-extended", {"-p", "ZNDE23X", "-fo=s.o", "s.c"}},
      {"zorvan-traditional", {"-fo=s.o", "s.c"}}, {"zorpre", {"-o", "s.i", "s.c"}},
      {"harnexgui", {"main.asm", "/q"}}, {"zorbind", link_with({"/o", "l.cof"})},
      {"zorarc", {"/t", "blink.lib"}}, {"plimbo", {"/q", "app.cof"}}, {"tessary", {"/q", "app.cof"}}};
  zvtest::write_file(path("s.c"), "int s;\nvoid main(void) { s = 1; }\n");
  for (const auto& [program, args] : runs) {
    EXPECT_LT(image_bytes(zvtest::tool(program)), kLimit / 2) << program;
#if !defined(ZV_SANITIZED_TREE)
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      struct rlimit limit {kLimit, kLimit};
      ::setrlimit(RLIMIT_AS, &limit);
      if (::chdir(dir().c_str()) != 0) ::_exit(126);
      const int quiet = ::open("/dev/null", O_WRONLY);
      ::dup2(quiet, 1);
      std::vector<std::string> words = {zvtest::tool(program)};
      words.insert(words.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (std::string& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) < 126) << program << " status " << status;
#endif
  }
}

// A stop as a compile ends: each stop signal sent 0 to 3 ms after the
// object's temporary file appears, when the compile's thread puts the
// outputs in place while the program's first thread waits for it, to each
// compiler program and to the shell alone. The object and the error file
// are then both older or both new, and no temporary file, second name or
// private directory is left. SIGXFSZ, which every program ignores (a write
// past a file-size limit fails instead), lets the run end with its new
// outputs.
TEST_F(OutputSafety, AStopAsACompileEndsLeavesItsOutputsAllOlderOrAllNew) {
  fs::create_directory(path("tmp"));
  std::string source = "unsigned char a, b;\nvoid main(void) {\n";
  for (int i = 0; i < 200; ++i) source += "  a = b + " + std::to_string(i & 0xFF) + "; b ^= a;\n";
  // A warning, so that the error file is written.
  source += "}\n#pragma unknown_one\n";
  zvtest::write_file(path("s.c"), source);
  const std::vector<std::string> env = {"TMPDIR=" + path("tmp"), "ASAN_OPTIONS=detect_leaks=0:handle_abort=0"};
  struct rlimit no_core {0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  const std::map<std::string, std::string> older = {{"s.o", "OLD object\n"}, {"s.err", "older errors\n"}};
  std::mt19937 draw(81);
  // The signals are shared out among the programs, two each: a round of
  // seconds. scripts/stop_sweep.py sends every signal to every program.
  const std::vector<int> signals = {SIGTERM, SIGXCPU, SIGINT, SIGXFSZ, SIGQUIT, SIGHUP};
  size_t next_signal = 0;
  for (const std::string program : {"zorvan-extended", "zorvan-traditional", "zorvan"}) {
    std::vector<std::string> args = {"-fo=s.o", "-fe=s.err", "s.c"};
    if (program == "zorvan-extended") args.insert(args.begin(), {"-p", "ZNDE23X"});
    RunResult whole = zvtest::run(zvtest::tool(program), args, dir(), nullptr, env);
    ASSERT_EQ(whole.status, 0) << program << whole.out << whole.err;
    std::map<std::string, size_t> new_size;
    for (const auto& [name, text] : older) new_size[name] = zvtest::read_file(path(name)).size();
    ASSERT_GT(new_size["s.err"], 0u);
    for (int turn = 0; turn < 2; ++turn) {
      const int sig = signals[next_signal++];
      const std::string what = program + " stopped by signal " + std::to_string(sig);
      for (const auto& [name, text] : older) zvtest::write_file(path(name), text);
      const pid_t run = zvtest::start_program(zvtest::tool(program), args, dir(), env, "", "", "", -1);
      ASSERT_GT(run, 0);
      auto object_begun = [&] {
        for (const auto& f : fs::directory_iterator(dir()))
          if (f.path().filename().string().rfind("s.o.tmp", 0) == 0) return true;
        return false;
      };
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      int status = 0;
      pid_t ended = 0;
      while (!object_begun() && (ended = ::waitpid(run, &status, WNOHANG)) == 0 &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      if (ended == 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(draw() % 3000));
        ::kill(run, sig);
        ASSERT_EQ(::waitpid(run, &status, 0), run);
      }
      const bool stopped = WIFSIGNALED(status) && WTERMSIG(status) == sig;
      EXPECT_TRUE(stopped || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << what << " status " << status;
      if (sig == SIGXFSZ) {
        EXPECT_FALSE(stopped) << what;
      }
      EXPECT_EQ(temporaries(dir()), std::vector<std::string>{}) << what;
      EXPECT_TRUE(fs::is_empty(path("tmp"))) << what;
      std::set<std::string> kinds;
      for (const auto& [name, text] : older) {
        const std::string now = zvtest::read_file(path(name));
        if (now == text) {
          kinds.insert("older");
        } else {
          EXPECT_EQ(now.size(), new_size[name]) << what << ": " << name << " is neither older nor new";
          kinds.insert("new");
        }
        for (const auto& f : fs::directory_iterator(dir()))
          EXPECT_EQ(f.path().filename().string().find(name + ".old"), std::string::npos) << what << f.path();
      }
      EXPECT_EQ(kinds.size(), 1u) << what << ": older and new outputs mixed";
      if (!stopped) {
        EXPECT_EQ(*kinds.begin(), "new") << what;
      }
    }
  }
}

// Each output under test, "@" in the arguments. With `derived` set, "@" is
// the input instead (copied under the name), and the outputs the program
// derives from it are checked.
struct NamedOutput {
  std::string tool;
  std::vector<std::string> args;
  std::string ext;                   // of "@"
  std::string input;                 // copied to "@" when derived
  std::vector<std::string> derived;  // extensions of the outputs derived from "@"
};

const std::vector<NamedOutput> kNamedOutputs = {
    {"zorpre", {"-e", "p.err", "-o", "@", "p.c"}, ".i", "", {}},
    {"zorpre", {"-e", "@", "-o", "w.i", "w.c"}, ".err", "", {}},
    {"zorvan-extended", {"-fo", "@", "p.c"}, ".o", "", {}},
    {"zorvan-extended", {"-fe", "@", "w.c"}, ".err", "", {}},
    {"harnexgui", {"x.asm", "/q", "/l=@"}, ".LST", "", {}},
    {"harnexgui", {"x.asm", "/q", "/x=@"}, ".XRF", "", {}},
    {"harnexgui", {"main.asm", "/q", "/o=@"}, ".O", "", {}},
    {"zorbind", link_with({"/o", "@"}), ".cof", "", {}},
    {"zorbind", link_with({"/o", "l.cof", "/m", "@"}), ".map", "", {}},
    {"zorarc", {"/c", "@", "main.O"}, ".lib", "", {}},
    {"tessary", {"@"}, ".cof", "app.cof", {".cod", ".lst"}},
    {"plimbo", {"@"}, ".cof", "app.cof", {".hex"}},
};

// Whether `rel`, below the directory `base`, is a regular file: found a
// directory at a time, so a path longer than the system takes whole from
// `base` is found as well.
bool is_file_below(const std::string& base, const std::string& rel) {
  int fd = ::open(base.c_str(), O_PATH | O_DIRECTORY);
  size_t from = 0;
  for (size_t slash; fd >= 0 && (slash = rel.find('/', from)) != std::string::npos; from = slash + 1) {
    const int next = ::openat(fd, rel.substr(from, slash - from).c_str(), O_PATH | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  struct stat st {};
  const bool found = fd >= 0 && ::fstatat(fd, rel.substr(from).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                     S_ISREG(st.st_mode);
  if (fd >= 0) ::close(fd);
  return found;
}

// Makes the directories of `rel` (ending in '/') below `base`, a directory
// at a time.
bool make_below(const std::string& base, const std::string& rel) {
  int fd = ::open(base.c_str(), O_PATH | O_DIRECTORY);
  size_t from = 0;
  for (size_t slash; fd >= 0 && (slash = rel.find('/', from)) != std::string::npos; from = slash + 1) {
    const std::string part = rel.substr(from, slash - from);
    if (::mkdirat(fd, part.c_str(), 0755) != 0 && errno != EEXIST) {
      ::close(fd);
      return false;
    }
    const int next = ::openat(fd, part.c_str(), O_PATH | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Removes the directories `rel` names below `base` and everything in them,
// deepest first, a directory at a time.
void remove_below(const std::string& base, const std::string& top) {
  std::vector<int> fds = {::open(base.c_str(), O_RDONLY | O_DIRECTORY)};
  std::vector<std::string> names = {top};
  while (fds.back() >= 0) {
    const int next = ::openat(fds.back(), names.back().c_str(), O_RDONLY | O_DIRECTORY);
    if (next < 0) break;
    fds.push_back(next);
    std::string inner;
    if (DIR* d = ::fdopendir(::dup(next))) {
      while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        struct stat st {};
        if (::fstatat(next, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
          inner = n;
        else
          ::unlinkat(next, n.c_str(), 0);
      }
      ::closedir(d);
    }
    if (inner.empty()) break;
    names.push_back(inner);
  }
  for (size_t i = fds.size(); i-- > 1;) {
    ::close(fds[i]);
    ::unlinkat(fds[i - 1], names[i - 1].c_str(), AT_REMOVEDIR);
  }
  if (fds[0] >= 0) ::close(fds[0]);
}

// Every output takes a name as long as the system allows (255 bytes) and a
// path of 4,095 bytes: its temporary file is named to fit beside it. A name
// one byte longer is refused with a message. Nothing else is left.
TEST_F(OutputSafety, EveryOutputTakesTheLongestNameAndPath) {
  zvtest::write_file(path("w.c"), "#define _CONFIG_DECL\n_CONFIG_DECL\nint w;\n#pragma unknown_one\n");
  auto others = [&](const std::set<std::string>& before) {
    std::vector<std::string> found;
    for (const auto& f : fs::directory_iterator(dir()))
      if (before.count(f.path().filename().string()) == 0) found.push_back(f.path().filename().string());
    return found;
  };
  std::set<std::string> before;
  for (const auto& f : fs::directory_iterator(dir())) before.insert(f.path().filename().string());
  before.insert({"p.err", "w.i", "l.cof", "w.o", "p.o", "w.err", "x.ERR", "x.COD", "x.HEX", "main.ERR", "main.LST"});
  for (const NamedOutput& c : kNamedOutputs) {
    for (size_t length : {255u, 256u}) {
      if (length > 255 && !c.input.empty()) continue;
      const std::string name = std::string(length - c.ext.size(), 'n') + c.ext;
      SCOPED_TRACE(describe(c.tool, c.args) + " with a name of " + std::to_string(length) + " bytes");
      if (!c.input.empty()) copy(c.input, name);
      const RunResult r = zvtest::run(zvtest::tool(c.tool), with_output(c.args, name), dir());
      if (length <= 255 && c.input.empty()) {
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(is_file_below(dir(), name));
      } else if (length <= 255) {
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        // Derived names that would pass the system's bound are the
        // program's own affair; those within it are written.
        for (const std::string& ext : c.derived) {
          const std::string out = name.substr(0, name.size() - c.ext.size()) + ext;
          if (out.size() <= 255) {
            EXPECT_TRUE(is_file_below(dir(), out)) << out;
          }
        }
      } else if (c.input.empty()) {
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.out + r.err, "");
      }
      EXPECT_EQ(temporaries(dir()), std::vector<std::string>{});
      for (const std::string& left : others(before)) ::unlink(path(left).c_str());
    }
    if (!c.input.empty()) continue;
    // A path of 4,095 bytes from the working directory.
    std::string rel;
    while (rel.size() + 201 + 64 < 4095) rel += std::string(200, 'd') + "/";
    ASSERT_TRUE(make_below(dir(), rel));
    const std::string name = rel + std::string(4095 - rel.size() - c.ext.size(), 'p') + c.ext;
    ASSERT_EQ(name.size(), 4095u);
    SCOPED_TRACE(describe(c.tool, c.args) + " with a path of 4095 bytes");
    const RunResult r = zvtest::run(zvtest::tool(c.tool), with_output(c.args, name), dir());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(is_file_below(dir(), name));
    EXPECT_EQ(temporaries(dir()), std::vector<std::string>{});
    remove_below(dir(), rel.substr(0, 200));
    for (const std::string& left : others(before)) ::unlink(path(left).c_str());
  }
}

// An output named by a symbolic link in a loop (l1 -> l2 -> l1) is refused
// with the program's message and a failed status, as opening it would be;
// the links stay and nothing is made. One that leads to a directory is
// refused as well.
TEST_F(OutputSafety, AnOutputThatIsALoopOfLinksIsRefused) {
  zvtest::write_file(path("w.c"), "#define _CONFIG_DECL\n_CONFIG_DECL\nint w;\n#pragma unknown_one\n");
  ASSERT_EQ(::symlink("l2.lib", path("l1.lib").c_str()), 0);
  ASSERT_EQ(::symlink("l1.lib", path("l2.lib").c_str()), 0);
  fs::create_directory(path("a-dir"));
  ASSERT_EQ(::symlink("a-dir", path("to-dir.lib").c_str()), 0);
  for (const NamedOutput& c : kNamedOutputs) {
    if (!c.input.empty()) continue;
    for (const std::string link : {"l1.lib", "to-dir.lib"}) {
      SCOPED_TRACE(describe(c.tool, c.args) + " with " + link);
      const RunResult r = zvtest::run(zvtest::tool(c.tool), with_output(c.args, link), dir());
      EXPECT_NE(r.status, 0);
      if (link == "l1.lib")
        EXPECT_NE((r.out + r.err).find("Too many levels of symbolic links"), std::string::npos) << r.out << r.err;
      else
        EXPECT_NE(r.out + r.err, "");
      struct stat st {};
      for (const char* name : {"l1.lib", "l2.lib", "to-dir.lib"}) {
        ASSERT_EQ(::lstat(path(name).c_str(), &st), 0) << name;
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << name;
      }
      EXPECT_TRUE(fs::is_empty(path("a-dir")));
      EXPECT_EQ(temporaries(dir()), std::vector<std::string>{});
    }
  }
}

// A temporary directory that cannot be made is named in the message, with
// where its name came from.
TEST_F(OutputSafety, AMissingTemporaryDirectoryIsNamed) {
  const RunResult r = zvtest::run(zvtest::tool("zorvan"), {"p.c"}, dir(), nullptr, {"TMPDIR=" + path("no/such")});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.err, "Error: unable to create a temporary directory in '" + path("no/such") +
                       "' (named by TMPDIR): No such file or directory\n");
}

// Two outputs that lead to one file through a symbolic link (dangling, or
// to the other output) or a path through a linked directory and ".." are
// refused before anything is written, in every program with two outputs.
TEST_F(OutputSafety, OutputsThatLeadToOneFileAreRefused) {
  fs::create_directory(path("real"));
  fs::create_directory(path("sub"));
  ASSERT_EQ(::symlink("../real", path("sub/link").c_str()), 0);
  struct Program {
    std::string tool;
    std::function<std::vector<std::string>(const std::string&, const std::string&)> args;  // (first, second)
  };
  const std::vector<Program> programs = {
      {"zorvan-extended", [](auto& a, auto& b) { return std::vector<std::string>{"-fo=" + a, "-fe=" + b, "p.c"}; }},
      {"zorvan-traditional", [](auto& a, auto& b) { return std::vector<std::string>{"-fo=" + a, "-fe=" + b, "p.c"}; }},
      {"zorpre", [](auto& a, auto& b) { return std::vector<std::string>{"-o", a, "-e", b, "p.c"}; }},
      {"zorbind", [](auto& a, auto& b) { return link_with({"/o", a, "/m", b}); }},
      {"harnexgui", [](auto& a, auto& b) { return std::vector<std::string>{"x.asm", "/l=" + a, "/e=" + b}; }},
  };
  struct Alias {
    const char* what;
    std::string first, second;
    std::function<void()> make;
  };
  const std::vector<Alias> aliases = {
      {"dangling link", "out.a", "out.b", [&] { ASSERT_EQ(::symlink("out.a", path("out.b").c_str()), 0); }},
      {"link to the other output", "out.a", "out.b",
       [&] {
         zvtest::write_file(path("out.a"), "older");
         ASSERT_EQ(::symlink("out.a", path("out.b").c_str()), 0);
       }},
      {"dir/../name through a linked directory", "out.a", "sub/link/../out.a", [] {}},
  };
  for (const Program& p : programs) {
    for (const Alias& a : aliases) {
      for (const char* name : {"out.a", "out.b"}) ::unlink(path(name).c_str());
      a.make();
      const Snapshot before = snapshot(dir());
      const std::vector<std::string> args = p.args(a.first, a.second);
      const RunResult r = zvtest::run(zvtest::tool(p.tool), args, dir());
      const std::string what = std::string(a.what) + ": " + describe(p.tool, args);
      EXPECT_EQ(r.status, 1) << what << "\n" << r.out << r.err;
      EXPECT_NE((r.out + r.err).find("out."), std::string::npos) << what << "\n" << r.out << r.err;
      EXPECT_EQ(snapshot(dir()), before) << what;
    }
  }
  // The converter derives its two outputs' names; a link between them is
  // refused as well, and nothing of its outputs stays.
  ASSERT_EQ(::symlink("app.cod", path("app.lst").c_str()), 0);
  const RunResult r = zvtest::run(zvtest::tool("tessary"), {"app.cof"}, dir());
  EXPECT_NE(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(zvtest::exists(path("app.cod")));
  EXPECT_EQ(temporaries(dir()), std::vector<std::string>{});
}

// The sources a listing shows are inputs of the converter's run: a listing
// or COD file that is one of them, by any name (a link, a hard link, a link
// through "..", a path through a linked directory, or the very name of an
// include file), is refused before anything is written.
TEST_F(OutputSafety, AConverterOutputThatIsASourceOfItsListingIsRefused) {
  // A source that includes a file under the name of its executable's listing.
  std::string text = zvtest::read_file(path("main.asm"));
  text.insert(text.find("        EXTERN"), "        INCLUDE \"inc.lst\"\n        INCLUDE \"inc.cod\"\n");
  zvtest::write_file(path("inc.asm"), text);
  zvtest::write_file(path("inc.lst"), "; the include under the listing's name\n");
  zvtest::write_file(path("inc.cod"), "; the include under the COD file's name\n");
  ASSERT_EQ(run_tool("harnexgui", {"inc.asm", "/o", "/l-", "/q"}).status, 0);
  ASSERT_EQ(run_tool("zorbind", {"/q", "blink.lkr", "inc.O", "blink.lib", "/l", ".", "/o", "inc.cof"}).status, 0);
  fs::create_directory(path("sub"));
  ASSERT_EQ(::symlink("..", path("sub/up").c_str()), 0);

  struct Alias {
    const char* what;
    std::function<void(const std::string& output, const std::string& source)> make;
  };
  const std::vector<Alias> aliases = {
      {"link", [&](auto& o, auto& s) { ASSERT_EQ(::symlink(s.c_str(), path(o).c_str()), 0); }},
      {"link through ..", [&](auto& o, auto& s) { ASSERT_EQ(::symlink(("sub/../" + s).c_str(), path(o).c_str()), 0); }},
      {"link through a linked directory",
       [&](auto& o, auto& s) { ASSERT_EQ(::symlink(("sub/up/" + s).c_str(), path(o).c_str()), 0); }},
      {"hard link", [&](auto& o, auto& s) { ASSERT_EQ(::link(path(s).c_str(), path(o).c_str()), 0); }},
  };
  for (const char* source : {"main.asm", "delay.asm"}) {
    for (const char* ext : {".lst", ".cod"}) {
      for (const Alias& a : aliases) {
        fs::copy_file(path("app.cof"), path("s.cof"));
        a.make(std::string("s") + ext, source);
        const Snapshot before = snapshot(dir());
        const RunResult r = run_tool("tessary", {"s.cof"});
        const std::string what = std::string(a.what) + " s" + ext + " -> " + source;
        EXPECT_EQ(r.status, 1) << what << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find("Output file 's" + std::string(ext) + "' is an input of this run."), std::string::npos)
            << what << "\n" << r.out;
        EXPECT_EQ(snapshot(dir()), before) << what;
        for (const char* name : {"s.cof", "s.lst", "s.cod"}) ::unlink(path(name).c_str());
      }
    }
  }
  // The include named as the outputs are, with no link at all; and the same
  // through a linked directory.
  for (const std::string& exe : {std::string("inc.cof"), std::string("sub/up/inc.cof")}) {
    const Snapshot before = snapshot(dir());
    const RunResult r = run_tool("tessary", {exe});
    EXPECT_EQ(r.status, 1) << exe << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find("is an input of this run."), std::string::npos) << exe << "\n" << r.out;
    EXPECT_EQ(snapshot(dir()), before) << exe;
  }
  // Without a listing no source is read: the COD file alone may be written.
  ::unlink(path("inc.cod").c_str());
  EXPECT_EQ(run_tool("tessary", {"/q", "/d", "inc.cof"}).status, 0);
}

// A source of the listing that is missing is left out with a warning; one
// that is there but cannot be opened or read fails the run with its name and
// the system's reason, and no output replaces an older one.
TEST_F(OutputSafety, AListedSourceThatCannotBeReadFailsTheConverter) {
  zvtest::write_file(path("app.lst"), "older listing\n");
  zvtest::write_file(path("app.cod"), "older cod\n");
  struct Case {
    const char* what;
    std::function<void()> make;
    int status;
    std::string said;
  };
  // The assembler records a source named without a directory by its full name.
  const std::string recorded = "Could not open source file '" + path("delay.asm") + "'";
  const std::vector<Case> cases = {
      {"missing", [] {}, 0, "Warning - " + recorded + ".\nThis file will not be present in the list file.\n"},
      {"a directory", [&] { fs::create_directory(path("delay.asm")); }, 0,
       "Warning - " + recorded + ".\nThis file will not be present in the list file.\n"},
      {"a loop of links", [&] { ASSERT_EQ(::symlink("delay.asm", path("delay.asm").c_str()), 0); }, 1,
       "Error - " + recorded + ": Too many levels of symbolic links.\n"},
  };
  const auto remove_source = [&] {
    if (fs::is_symlink(fs::symlink_status(path("delay.asm")))) ::unlink(path("delay.asm").c_str());
    else fs::remove_all(path("delay.asm"));
  };
  ::unlink(path("delay.asm").c_str());
  for (const Case& c : cases) {
    remove_source();
    c.make();
    zvtest::write_file(path("app.lst"), "older listing\n");
    zvtest::write_file(path("app.cod"), "older cod\n");
    const RunResult r = run_tool("tessary", {"/v", "app.cof"});
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << c.what << "\n" << r.out;
    EXPECT_EQ(zvtest::read_file(path("app.lst")) == "older listing\n", c.status != 0) << c.what;
    EXPECT_EQ(zvtest::read_file(path("app.cod")) == "older cod\n", c.status != 0) << c.what;
    // (A loop of links stops a walk of the tree: the top directory alone.)
    for (const auto& f : fs::directory_iterator(dir()))
      EXPECT_EQ(f.path().filename().string().find(".tmp"), std::string::npos) << c.what << f.path();
  }
  // (Out of descriptors is the same failure: a sanitized program cannot
  // run short of them, so scripts/write_failure_sweep.py tries every count
  // on the optimised build.)
}

// Many warnings: more output than a pipe holds, more error file than the
// file-size limit below lets through.
std::string warning_source(int warnings) {
  std::string text = "int w;\nvoid main(void) { w = 1; }\n";
  for (int i = 0; i < warnings; ++i) text += "#pragma unknown_" + std::to_string(i) + "\n";
  return text;
}

// Starts `program` in `cwd` with TMPDIR set to `tmpdir` and standard output
// (and, with `with_stderr`, standard error) into a pipe; `in_child` sets up
// the child's signals and limits before the program starts. `reader` gets
// the pipe's reading end and reads what it wants of it; gives the wait status.
int run_through_pipe(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                     const std::string& tmpdir, bool with_stderr, const std::function<bool()>& in_child,
                     const std::function<void(int)>& reader) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(fds[1], 1);
    if (with_stderr) ::dup2(fds[1], 2);
    ::close(fds[0]);
    ::close(fds[1]);
    ::setenv("TMPDIR", tmpdir.c_str(), 1);
    if (!in_child() || ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  reader(fds[0]);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

// Runs `program` as run_through_pipe does, standard error with standard
// output, and gives its status and all it wrote.
RunResult run_collecting(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                         const std::string& tmpdir, const std::function<bool()>& in_child) {
  RunResult result;
  const int status = run_through_pipe(program, args, cwd, tmpdir, true, in_child, [&result](int fd) {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) result.out.append(buffer, static_cast<size_t>(n));
  });
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// Standard output into a pipe whose reading end is closed after the first
// byte (as `| head -c 1` does), SIGPIPE at its default as a shell leaves it.
int run_into_closed_pipe(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                         const std::string& tmpdir) {
  return run_through_pipe(
      program, args, cwd, tmpdir, false,
      [] {
        ::signal(SIGPIPE, SIG_DFL);
        return true;
      },
      [](int fd) {
        char byte = 0;
        (void)::read(fd, &byte, 1);
      });
}

// A closed pipe on standard output ends a run like any other signal: no
// preprocessed text in TMPDIR, no temporary file, no empty or partial error
// file, no object.
TEST_F(OutputSafety, AClosedPipeOnStandardOutputLeavesNothingBehind) {
  fs::create_directory(path("tmp"));
  // More text than a pipe holds (64 KB), so no program can finish before the
  // reading end is closed.
  zvtest::write_file(path("w.c"), warning_source(8000));
  struct Case {
    std::string tool;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"zorvan-extended", {"-p", "ZNDE23X", "w.c"}},
      {"zorvan-traditional", {"w.c"}},
      {"zorvan", {"--extended", "-p", "ZNDE23X", "w.c"}},
      {"zorpre", {"-e", "w.err", "w.c"}},  // the preprocessed text to standard output
  };
  for (const Case& c : cases) {
    const int status = run_into_closed_pipe(zvtest::tool(c.tool), c.args, dir(), path("tmp"));
    const std::string what = describe(c.tool, c.args);
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0)) << what << " " << status;
    EXPECT_TRUE(fs::is_empty(path("tmp"))) << what;
    EXPECT_EQ(temporaries(dir()), std::vector<std::string>{}) << what;
    for (const char* name : {"w.err", "w.o", "w.i"}) EXPECT_FALSE(zvtest::exists(path(name))) << what << " " << name;
  }
}

// Runs `program` as run_through_pipe does (standard output and error into
// the pipe, standard input from /dev/null) with descriptor `closed` (0, 1
// or 2; -1 none) closed as `<&-`, `>&-` or `2>&-` leave it; gives the wait
// status and what reached the pipe.
RunResult run_with_stream_closed(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& cwd, const std::string& tmpdir, int closed) {
  return run_collecting(
      program, args, cwd, tmpdir,
      [closed] {
        const int in = ::open("/dev/null", O_RDONLY);
        if (in < 0 || ::dup2(in, 0) < 0) return false;
        if (in != 0) ::close(in);
        if (closed >= 0) ::close(closed);
        return true;
      });
}

// Every program with standard input, output or error closed: no stream's
// text lands in a file the program opens (its error file, an output), every
// file is what a run with the streams open writes, and a program whose
// output is standard output (zorpre without -o, zorarc's member list) fails
// as it does on /dev/full; the others end as they do with the streams open.
TEST_F(OutputSafety, AClosedStandardStreamGoesIntoNoFile) {
  fs::create_directory(path("tmp"));
  zvtest::write_file(path("w.c"), warning_source(20));
  zvtest::write_file(path("bad.asm"), "        processor MRVF03\n        movlw\n        end\n");
  struct Case {
    std::string tool;
    std::vector<std::string> args;
    std::vector<std::string> outputs;  // compared with the run whose streams are open
    bool outputIsStandardOutput = false;
  };
  const std::vector<Case> cases = {
      {"zorvan-extended", {"-p", "ZNDE23X", "w.c"}, {"w.err", "w.o"}},
      {"zorvan-traditional", {"w.c"}, {"w.err", "w.o"}},
      {"zorvan", {"--extended", "-p", "ZNDE23X", "w.c"}, {"w.err", "w.o"}},
      {"zorpre", {"-e", "w.err", "-o", "w.i", "w.c"}, {"w.err", "w.i"}},
      {"zorpre", {"-e", "w.err", "w.c"}, {"w.err"}, true},
      {"harnexgui", {"main.asm", "/o"}, {"main.ERR", "main.LST", "main.O"}},
      {"harnexgui", {"bad.asm"}, {"bad.ERR", "bad.LST", "bad.COD"}},
      {"zorbind", link_with({"/o", "l.cof", "/m", "l.map"}), {"l.cof"}},
      {"zorarc", {"/c", "new.lib", "main.O", "delay.O"}, {"new.lib"}},
      {"zorarc", {"/t", "blink.lib"}, {}, true},
      {"zorarc", {"/x", "blink.lib", "delay.O"}, {"delay.O"}},
      {"plimbo", {"app.cof"}, {"app.hex"}},
      {"tessary", {"app.cof"}, {"app.cod", "app.lst"}},
  };
  // Text outputs compare whole; the others carry dates and times, so their
  // sizes compare (a stream's text in them would change it).
  auto contents = [&](const std::string& name) {
    if (!zvtest::exists(path(name))) return std::string("<none>");
    const std::string text = zvtest::read_file(path(name));
    const std::string ext = fs::path(name).extension().string();
    for (const char* whole : {".err", ".ERR", ".i", ".hex"})
      if (ext == whole) return text;
    return std::to_string(text.size()) + " bytes";
  };
  for (const Case& c : cases) {
    const std::string what = describe(c.tool, c.args);
    for (const std::string& name : c.outputs) fs::remove(path(name));
    const RunResult open = run_with_stream_closed(zvtest::tool(c.tool), c.args, dir(), path("tmp"), -1);
    std::vector<std::string> expected;
    for (const std::string& name : c.outputs) expected.push_back(contents(name));
    for (int closed : {0, 1, 2}) {
      SCOPED_TRACE(what + " with descriptor " + std::to_string(closed) + " closed");
      for (const std::string& name : c.outputs) fs::remove(path(name));
      const RunResult r = run_with_stream_closed(zvtest::tool(c.tool), c.args, dir(), path("tmp"), closed);
      if (closed == 1 && c.outputIsStandardOutput) {
        EXPECT_NE(r.status, 0) << r.out;
        EXPECT_LT(r.status, 128) << r.out;
      } else {
        EXPECT_EQ(r.status, open.status) << r.out;
      }
      for (size_t i = 0; i < c.outputs.size(); ++i) EXPECT_EQ(contents(c.outputs[i]), expected[i]) << c.outputs[i];
      EXPECT_TRUE(fs::is_empty(path("tmp")));
      EXPECT_EQ(temporaries(dir()), std::vector<std::string>{});
    }
  }
}

// Runs `program` with a file-size limit of `limit` bytes standing in for a
// full file system: with SIGXFSZ ignored a write past the limit fails with
// EFBIG; at its default (`ignore_signal` false, as a shell's `ulimit -f`
// leaves it) every program ignores the signal itself, to the same effect.
// Standard output and standard error are returned together.
RunResult run_with_size_limit(const std::string& program, const std::vector<std::string>& args,
                              const std::string& cwd, const std::string& tmpdir, rlim_t limit,
                              bool ignore_signal = true) {
  return run_collecting(
      program, args, cwd, tmpdir,
      [limit, ignore_signal] {
        ::signal(SIGXFSZ, ignore_signal ? SIG_IGN : SIG_DFL);
        const struct rlimit lim = {limit, limit};
        return ::setrlimit(RLIMIT_FSIZE, &lim) == 0;
      });
}

// An output that cannot be written whole (a full disk, here a file-size
// limit or /dev/full) fails the run with a message that names the output and
// the system's reason; no empty or partial file stays, an older file of the
// name is kept, and the compiler leaves no object of a run that failed.
TEST_F(OutputSafety, AnOutputThatCannotBeWrittenFailsTheRun) {
  fs::create_directory(path("tmp"));
  fs::create_directory(path("full"));
  zvtest::write_file(path("w.c"), warning_source(100));  // 2 KB of source, 7 KB of warnings
  std::string defines = "#define _CONFIG_DECL\n";
  for (int i = 0; i < 100; ++i) defines += "_CONFIG_DECL\n";
  zvtest::write_file(path("d.c"), defines);
  // 3 KB of source, 10 KB of object (a symbol and a relocation a call).
  std::string calls;
  for (int i = 0; i < 120; ++i) calls += "void e" + std::to_string(i) + "(void);\n";
  calls += "void main(void) {\n";
  for (int i = 0; i < 120; ++i) calls += "e" + std::to_string(i) + "();\n";
  zvtest::write_file(path("big.c"), calls + "}\n");
  const std::string too_large = "File too large";
  const std::string no_space = "No space left on device";
  struct Case {
    std::string tool;
    std::vector<std::string> args;
    rlim_t limit;          // 0: none
    std::string message;   // what the message on standard output or error starts with
    std::string reason;    // ends the message, after ": "
    std::string kept;      // an output that holds "older" before and after, or empty
    std::vector<std::string> absent;
  };
  const std::vector<Case> cases = {
      {"zorvan-extended", {"-p", "ZNDE23X", "-fe=full/w.err", "w.c"}, 4096, "Error: unable to write file 'full/w.err'",
       too_large, "", {"full/w.err", "w.o"}},
      {"zorvan-traditional", {"-fe=full/w.err", "w.c"}, 4096, "Error: unable to write file 'full/w.err'", too_large,
       "", {"full/w.err", "w.o"}},
      {"zorvan-extended", {"-fe=/dev/full", "w.c"}, 0, "Error: unable to write file '/dev/full'", no_space, "",
       {"w.o"}},
      {"zorvan-traditional", {"-fo=/dev/full", "w.c"}, 0, "File '/dev/full' could not", no_space, "", {}},
      // The object alone does not fit: the writer's own message, no error
      // of a file that could not be opened.
      {"zorvan-extended", {"-p", "ZNDE23X", "-fo=full/big.o", "big.c"}, 4096,
       "File 'full/big.o' could not write COFF ", too_large, "", {"full/big.o", "big.err"}},
      {"zorvan-traditional", {"-fo=full/big.o", "big.c"}, 4096, "File 'full/big.o' could not write COFF ", too_large,
       "", {"full/big.o", "big.err"}},
      {"zorpre", {"-o", "full/d.i", "-e", "full/d.err", "w.c"}, 1024, "zorpre: unable to write file 'full/d.i'",
       too_large, "full/d.i", {}},
      {"zorpre", {"-o", "full/d.i", "-e", "full/d.err", "d.c"}, 4096, "zorpre: unable to write file 'full/d.err'",
       too_large, "full/d.err", {}},
      {"zorpre", {"-o", "/dev/full", "-e", "d.err", "w.c"}, 0, "zorpre: unable to write file '/dev/full'", no_space,
       "", {"d.err"}},
      // The linker's executable and map file; the map file of a link that
      // failed early is one as well.
      {"zorbind", link_with({"/o", "full/l.cof"}), 512, "Error - Could not write Coff file 'full/l.cof'", too_large,
       "full/l.cof", {}},
      {"zorbind", link_with({"/o", "/dev/full"}), 0, "Error - Could not write Coff file '/dev/full'", no_space, "", {}},
      {"zorbind", link_with({"/o", "/dev/null", "/m", "full/l.map"}), 512,
       "Error - Could not write map file 'full/l.map'", too_large, "full/l.map", {}},
      {"zorbind", {"blink.lkr", "main.O", "/o", "l.cof", "/m", "/dev/full"}, 0,
       "Error - Could not write map file '/dev/full'", no_space, "", {"l.cof"}},
  };
  for (const Case& c : cases) {
    const std::string what = describe(c.tool, c.args);
    if (!c.kept.empty()) zvtest::write_file(path(c.kept), "older");
    const RunResult r = run_with_size_limit(zvtest::tool(c.tool), c.args, dir(), path("tmp"),
                                            c.limit != 0 ? c.limit : RLIM_INFINITY);
    EXPECT_NE(r.status, 0) << what << "\n" << r.out;
    EXPECT_LT(r.status, 128) << what << "\n" << r.out;
    const size_t at = r.out.find(c.message);
    const std::string line = at == std::string::npos ? "" : r.out.substr(at, r.out.find('\n', at) - at);
    EXPECT_NE(line, "") << what << "\n" << r.out;
    EXPECT_NE(line.find(": " + c.reason), std::string::npos) << what << "\n" << r.out;
    EXPECT_EQ(r.out.find("unable to open"), std::string::npos) << what << "\n" << r.out;
    if (!c.kept.empty()) {
      EXPECT_EQ(zvtest::read_file(path(c.kept)), "older") << what;
    }
    for (const std::string& name : c.absent) EXPECT_FALSE(zvtest::exists(path(name))) << what << " " << name;
    EXPECT_TRUE(fs::is_empty(path("tmp"))) << what;
    EXPECT_EQ(temporaries(dir()), std::vector<std::string>{}) << what;
    for (const auto& f : fs::recursive_directory_iterator(dir())) {
      if (f.is_regular_file() && f.path().extension() == ".err") {
        EXPECT_GT(f.file_size(), 0u) << what << " " << f.path();
      }
    }
    fs::remove_all(path("full"));
    fs::create_directory(path("full"));
  }
}

// The inputs of the runs below, beside make_inputs' own: an absolute source
// with code, data and a message on its error file, a C source that fills
// the preprocessor's error file, a library of two members and an
// object-mode source with an opcode in column 1, for a warning.
void make_write_failure_inputs(const std::string& dir) {
  auto path = [&](const std::string& name) { return dir + "/" + name; };
  fs::create_directory(path("tmp"));
  fs::create_directory(path("xd"));
  // An absolute source with code, data and a message on its error file.
  std::string source = "        processor MRVF03\n        org 0\n";
  for (int i = 0; i < 40; ++i) source += "v" + std::to_string(i) + " movlw " + std::to_string(i) + "\n        movwf 0xA0\n";
  zvtest::write_file(path("abs.asm"), source + "        end\n");
  std::string defines = "#define _CONFIG_DECL\n";
  for (int i = 0; i < 100; ++i) defines += "_CONFIG_DECL\n";
  zvtest::write_file(path("d.c"), defines);
  ASSERT_EQ(zvtest::run(zvtest::tool("zorarc"), {"/q", "/c", "two.lib", "main.O", "delay.O"}, dir).status, 0);
  // The object-mode source with an opcode in column 1, for a warning.
  std::string object_source = zvtest::read_file(path("main.asm"));
  object_source.insert(object_source.rfind("        END"), "nop\n");
  zvtest::write_file(path("obj.asm"), object_source);
}

struct WriteRun {
  std::string tool;
  std::vector<std::string> args;
  std::vector<std::string> outputs;  // every file the run writes, below cwd
  int status = 0;                    // of the run when every output can be written
  std::vector<std::string> reports = {};    // outputs that report a failed run too
  std::vector<std::string> removed = {};    // outputs a failed run leaves none of
  std::vector<std::string> untouched = {};  // files the run must never write
  std::string cwd = "";
};

// Every program with every output it writes.
const std::vector<WriteRun> kWriteRuns = {
    {"harnexgui", {"abs.asm", "/e=abs.ERR", "/l=abs.LST", "/x=abs.XRF"},
     {"abs.ERR", "abs.LST", "abs.XRF", "abs.COD", "abs.HEX"}, 0, {"abs.ERR"}},
    {"harnexgui", {"abs.asm", "/a=INHX8S", "/l-", "/e-"}, {"abs.HXL", "abs.HXH", "abs.COD"}},
    {"harnexgui", {"obj.asm", "/o=obj.O", "/e=obj.ERR", "/l=obj.LST", "/x=obj.XRF"},
     {"obj.O", "obj.ERR", "obj.LST", "obj.XRF"}, 0, {"obj.ERR"}, {}, {"obj.COD"}},
    {"zorbind", link_with({"/o", "out.cof", "/m", "out.map"}), {"out.cof", "out.map"}},
    {"plimbo", {"/a", "INHX8S", "wide.cof"}, {"wide.hxl", "wide.hxh"}},
    {"tessary", {"app.cof"}, {"app.cod", "app.lst"}},
    {"zorarc", {"/c", "new.lib", "main.O", "delay.O"}, {"new.lib"}},
    {"zorarc", {"/x", "../two.lib"}, {"main.O", "delay.O"}, 0, {}, {}, {}, "xd"},
    {"zorpre", {"-o", "d.i", "-e", "d.err", "d.c"}, {"d.i", "d.err"}, 0, {"d.err"}},
};

bool among(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string older(const std::string& name) { return "older " + name + "\n"; }

// Every output of every program, one at a time, cannot be written: first
// because it is /dev/full (a link to it under the output's name), then,
// where it is the run's largest output, because it passes a file-size limit
// that the others stay under. The run fails with one message that names the
// output and the system's reason, and no other output replaces an older
// file: a run is put in place whole or not at all. Error files are the
// run's report and tell of a failed run as of any other; the compiler
// leaves no object of a failed run.
// A suite of its own, so that it runs beside the others.
class WriteFailure : public OutputSafety {};

TEST_F(WriteFailure, NoOutputIsPutInPlaceWhenAnotherOfTheRunCannotBeWritten) {
  struct stat full {};
  if (::stat("/dev/full", &full) != 0 || !S_ISCHR(full.st_mode)) GTEST_SKIP() << "no /dev/full here";
  make_write_failure_inputs(dir());
  if (HasFatalFailure()) return;
  // The compiler programs' object and error file: see
  // AnOutputThatCannotBeWrittenFailsTheRun.
  int tried = 0;
  for (const WriteRun& run : kWriteRuns) {
    const std::string cwd = path(run.cwd);
    auto at = [&](const std::string& name) { return cwd + "/" + name; };
    auto clear = [&] {
      for (const std::string& o : run.outputs) ::unlink(at(o).c_str());
      for (const std::string& o : run.untouched) ::unlink(at(o).c_str());
    };
    // A run that can write everything tells the size of each output.
    clear();
    const RunResult whole = zvtest::run(zvtest::tool(run.tool), run.args, cwd);
    ASSERT_EQ(whole.status, run.status) << describe(run.tool, run.args) << "\n" << whole.out << whole.err;
    std::map<std::string, uintmax_t> size;
    for (const std::string& o : run.outputs) {
      ASSERT_TRUE(fs::is_regular_file(at(o))) << describe(run.tool, run.args) << ": " << o;
      size[o] = fs::file_size(at(o));
    }
    for (const std::string& failing : run.outputs) {
      uintmax_t others = 256;  // room for the older files and the messages
      for (const std::string& o : run.outputs)
        if (o != failing) others = std::max(others, size[o]);
      // /dev/full; a limit with SIGXFSZ ignored; the same limit with the
      // signal at its default, which every program ignores itself.
      for (const int mode : {0, 1, 2}) {
        const bool to_full = mode == 0;
        if (!to_full && size[failing] < others + 512) continue;
        const rlim_t limit = to_full ? RLIM_INFINITY : static_cast<rlim_t>((size[failing] + others) / 2);
        const std::string what = describe(run.tool, run.args) +
                                 (to_full ? ", /dev/full as " : mode == 1 ? ", a limit below " :
                                  ", SIGXFSZ at its default, a limit below ") + failing;
        clear();
        for (const std::string& o : run.outputs) zvtest::write_file(at(o), older(o));
        for (const std::string& o : run.untouched) zvtest::write_file(at(o), older(o));
        if (to_full) {
          ::unlink(at(failing).c_str());
          ASSERT_EQ(::symlink("/dev/full", at(failing).c_str()), 0);
        }
        ++tried;
        const RunResult r = run_with_size_limit(zvtest::tool(run.tool), run.args, cwd, path("tmp"), limit, mode != 2);
        EXPECT_NE(r.status, 0) << what << "\n" << r.out;
        EXPECT_LT(r.status, 128) << what << "\n" << r.out;
        // One message, naming the output and the reason.
        const std::string reason = to_full ? "No space left on device" : "File too large";
        const size_t first = r.out.find(reason);
        EXPECT_NE(first, std::string::npos) << what << "\n" << r.out;
        EXPECT_EQ(r.out.find(reason, first + 1), std::string::npos) << what << "\n" << r.out;
        if (first != std::string::npos) {
          const size_t line = r.out.rfind('\n', first) + 1;
          EXPECT_NE(r.out.substr(line, r.out.find('\n', first) - line).find(failing), std::string::npos)
              << what << "\n" << r.out;
        }
        if (r.out.find("Errors    :") != std::string::npos) {
          EXPECT_NE(r.out.find("Errors    : 1\n"), std::string::npos) << what << "\n" << r.out;
        }
        for (const std::string& o : run.outputs) {
          if (o == failing || among(run.reports, o)) continue;
          if (among(run.removed, o)) {
            EXPECT_FALSE(zvtest::exists(at(o))) << what << ": " << o;
          } else {
            EXPECT_EQ(zvtest::read_file(at(o)), older(o)) << what << ": " << o;
          }
        }
        for (const std::string& o : run.untouched) EXPECT_EQ(zvtest::read_file(at(o)), older(o)) << what << ": " << o;
        if (to_full) {
          EXPECT_TRUE(fs::is_symlink(at(failing))) << what;
        } else if (!among(run.reports, failing) && !among(run.removed, failing)) {
          EXPECT_EQ(zvtest::read_file(at(failing)), older(failing)) << what;
        }
        EXPECT_TRUE(fs::is_empty(path("tmp"))) << what;
        EXPECT_EQ(temporaries(dir()), std::vector<std::string>{}) << what;
      }
    }
    clear();
  }
  EXPECT_GE(tried, 28);
}

// Sets or clears the immutable flag of `name`: a file that may not be
// renamed over or removed, even by the superuser. False where the file
// system or the caller cannot set it.
bool set_immutable(const std::string& name, bool on) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

// `args` with the output `name` put in the directory "missing", which does
// not exist; empty when the run derives that output's name itself.
std::vector<std::string> in_missing_directory(const std::vector<std::string>& args, const std::string& name) {
  std::vector<std::string> out;
  bool found = false;
  for (std::string a : args) {
    if (a == name || (a.size() > name.size() && a.compare(a.size() - name.size() - 1, std::string::npos,
                                                          "=" + name) == 0)) {
      a.insert(a.size() - name.size(), "missing/");
      found = true;
    }
    out.push_back(a);
  }
  return found ? out : std::vector<std::string>{};
}

// Every program, each of its outputs in turn, cannot be opened or put in
// place: a directory of its name, a write-protected older file (refused
// even for the superuser), a directory that does not exist, an older file
// that may not be renamed over (immutable, where the flag can be set). The
// run fails with one message naming the output and the system's reason,
// every older output stays byte for byte (the failing one too), no
// temporary file is left, and an error file of the run tells the failure.
// A directory that cannot be written fails nothing for the superuser, who
// runs these tests; it is one more way for the sweep script.
// A suite of its own, so that it runs beside the others.
class OpenFailure : public OutputSafety {};

TEST_F(OpenFailure, AnOutputThatCannotBeOpenedOrReplacedKeepsEveryOlderOutput) {
  fs::create_directory(path("tmp"));
  fs::create_directory(path("xd"));
  make_write_failure_inputs(dir());
  if (HasFatalFailure()) return;
  zvtest::write_file(path("w.c"), warning_source(3));
  std::vector<WriteRun> runs = kWriteRuns;
  for (const char* compiler : {"zorvan-extended", "zorvan-traditional", "zorvan"}) {
    std::vector<std::string> args = {"-fo", "w.o", "-fe", "w.err", "w.c"};
    if (std::string(compiler) == "zorvan-extended") args.insert(args.begin(), {"-p", "ZNDE23X"});
    runs.push_back({compiler, args, {"w.o", "w.err"}, 0, {"w.err"}, {"w.o"}});
  }
  zvtest::write_file(path("probe"), "x");
  const bool immutable = set_immutable(path("probe"), true);
  if (immutable) set_immutable(path("probe"), false);

  struct Way {
    const char* what;
    const char* reason;
  };
  const std::vector<Way> ways = {{"a directory of its name", "Is a directory"},
                                 {"a write-protected older file", "Permission denied"},
                                 {"a directory that does not exist", "No such file or directory"},
                                 {"an older file that may not be replaced", "Operation not permitted"}};
  int tried = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    const WriteRun& run = runs[i];
    const std::string cwd = path(run.cwd);
    auto at = [&](const std::string& name) { return cwd + "/" + name; };
    auto clear = [&] {
      for (const std::string& o : run.outputs) {
        set_immutable(at(o), false);
        fs::remove_all(at(o));
      }
      for (const std::string& o : run.untouched) ::unlink(at(o).c_str());
    };
    for (size_t k = 0; k < ways.size(); ++k) {
      if (k == 3 && !immutable) continue;
      // One output of the run for each way, a different one for each way
      // where the run has as many.
      std::string failing = run.outputs[(i + k) % run.outputs.size()];
      std::vector<std::string> args = run.args;
      if (k == 2) {
        // Only an output named on the command line can be put elsewhere.
        args.clear();
        for (size_t j = 0; j < run.outputs.size() && args.empty(); ++j) {
          failing = run.outputs[(i + k + j) % run.outputs.size()];
          args = in_missing_directory(run.args, failing);
        }
        if (args.empty()) continue;
      }
      const std::string what = describe(run.tool, args) + ", " + ways[k].what + " as " + failing;
      clear();
      for (const std::string& o : run.outputs) zvtest::write_file(at(o), older(o));
      for (const std::string& o : run.untouched) zvtest::write_file(at(o), older(o));
      if (k == 0) {
        ::unlink(at(failing).c_str());
        fs::create_directory(at(failing));
        zvtest::write_file(at(failing) + "/inside", "a file in the way\n");
      } else if (k == 1) {
        ASSERT_EQ(::chmod(at(failing).c_str(), 0444), 0);
      } else if (k == 3) {
        ASSERT_TRUE(set_immutable(at(failing), true)) << what;
      }
      ++tried;
      const RunResult r = run_with_size_limit(zvtest::tool(run.tool), args, cwd, path("tmp"), RLIM_INFINITY);
      EXPECT_GT(r.status, 0) << what << "\n" << r.out;
      EXPECT_LT(r.status, 128) << what << "\n" << r.out;
      // One message, naming the output and the reason.
      const std::string reason = ways[k].reason;
      std::vector<std::string> lines;
      std::istringstream said(r.out);
      for (std::string line; std::getline(said, line);)
        if (line.find(reason) != std::string::npos) lines.push_back(line);
      ASSERT_EQ(lines.size(), 1u) << what << "\n" << r.out;
      EXPECT_NE(lines[0].find(failing), std::string::npos) << what << "\n" << r.out;
      for (const std::string& o : run.outputs) {
        if (o == failing) continue;
        if (among(run.reports, o)) {
          // The error file tells the failure of an output that could not
          // be opened.
          if (k != 3) {
            const std::string text = zvtest::read_file(at(o));
            EXPECT_NE(text.find(reason), std::string::npos) << what << ": " << o << "\n" << text;
            EXPECT_NE(text.find(failing), std::string::npos) << what << ": " << o << "\n" << text;
          }
        } else if (among(run.removed, o)) {
          EXPECT_TRUE(!zvtest::exists(at(o)) || zvtest::read_file(at(o)) == older(o)) << what << ": " << o;
        } else {
          EXPECT_EQ(zvtest::read_file(at(o)), older(o)) << what << ": " << o;
        }
      }
      for (const std::string& o : run.untouched) EXPECT_EQ(zvtest::read_file(at(o)), older(o)) << what << ": " << o;
      if (k == 0) {
        EXPECT_TRUE(fs::is_directory(at(failing)) && !fs::is_symlink(at(failing))) << what;
      } else if (k != 2) {
        EXPECT_EQ(zvtest::read_file(at(failing)), older(failing)) << what;
      }
      EXPECT_FALSE(fs::exists(cwd + "/missing")) << what;
      EXPECT_TRUE(fs::is_empty(path("tmp"))) << what;
      EXPECT_EQ(temporaries(dir()), std::vector<std::string>{}) << what;
    }
    clear();
  }
  EXPECT_GE(tried, static_cast<int>(runs.size()) * 2);
}

// ---------------------------------------------------------------------------
// Random command lines. Each program gets switch lists drawn from its own
// switches over names of inputs and of fresh files, an output named after one
// of the run's own inputs half of the time; after each run, every file the
// run reads (by the program's rules) must be as it was.

// Besides the common inputs: executables under the names the converters
// derive and a library that is a hard link to an object.
void make_fuzz_inputs(const std::string& dir) {
  make_inputs(dir);
  for (const char* name : {"t.cod", "u.lst", "k.hex"}) fs::copy_file(dir + "/app.cof", dir + "/" + name);
  fs::copy_file(dir + "/wide.cof", dir + "/w.hxl");
  ASSERT_EQ(::link((dir + "/main.O").c_str(), (dir + "/m.lib").c_str()), 0);
}

const std::vector<std::string> kNames = {
    "p.c",   "h.h",   "x.asm",   "x.inc",   "main.O",  "delay.O", "blink.lib", "blink.lkr", "app.cof", "t.cod",
    "u.lst", "k.hex", "w.hxl",   "m.lib",   "p.i",     "p.err",   "p.o",       "x.LST",     "x.ERR",   "n.lib",
};

// Files read by a source through #include.
const std::map<std::string, std::string> kIncludes = {{"p.c", "h.h"}, {"x.asm", "x.inc"}};

struct FuzzRun {
  std::vector<std::string> args;
  std::vector<std::string> reads;  // files the run reads
};

class Fuzz {
 public:
  explicit Fuzz(unsigned seed) : random_(seed) {}

  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  std::string pick(const std::vector<std::string>& from) { return from[below(from.size())]; }
  std::string name() { return pick(kNames); }
  // An output: half of the time one of the run's own inputs.
  std::string output(const FuzzRun& run) { return !run.reads.empty() && below(2) == 0 ? pick(run.reads) : name(); }

  // A source and the file it includes.
  void source(FuzzRun& run, const std::string& name) {
    run.reads.push_back(name);
    auto inc = kIncludes.find(name);
    if (inc != kIncludes.end()) run.reads.push_back(inc->second);
  }

  FuzzRun make(const std::string& tool) {
    FuzzRun run;
    auto& a = run.args;
    const size_t items = 1 + below(3);
    if (tool == "zorpre") {
      // Every source named is kept, though only the first is read.
      const std::string src = pick({"p.c", "x.asm", name()});
      source(run, src);
      a.push_back(src);
      if (below(4) == 0) {
        run.reads.push_back(name());
        a.push_back(run.reads.back());
      }
      for (size_t i = 0; i < items; ++i) a.insert(a.begin() + static_cast<long>(below(a.size() + 1)),
                                                  pick({"--output=", "--error="}) + output(run));
    } else if (tool == "zorvan-extended" || tool == "zorvan-traditional") {
      const std::string src = pick({"p.c", "p.c", "x.asm", "h.h", name()});
      source(run, src);
      a.push_back(src);
      for (size_t i = 0; i < items; ++i) {
        switch (below(5)) {
          case 0: case 1: a.insert(a.begin(), {"-fo", output(run)}); break;
          case 2: case 3: a.insert(a.begin(), {"-fe", output(run)}); break;
          default: a.insert(a.begin(), "-E"); break;
        }
      }
    } else if (tool == "harnexgui") {
      // Only the first word that is no switch is read.
      const std::string src = pick({"x.asm", "p.c", "main.asm", name()});
      source(run, src);
      a.push_back(src);
      for (size_t i = 0; i < items; ++i) {
        const std::string form = pick({"/l", "/e", "/x", "/o", "/l=", "/e=", "/x=", "/o=", "/q", "/l-"});
        a.push_back(form.back() == '=' ? form + output(run) : form);
      }
    } else if (tool == "zorbind") {
      a = kLink;
      run.reads = {"blink.lkr", "main.O", "blink.lib"};
      if (below(3) == 0) {
        run.reads.push_back(name());
        a.push_back(run.reads.back());
      }
      for (size_t i = 0; i < items; ++i) {
        a.push_back(pick({"/o", "/m"}));
        a.push_back(output(run));
      }
    } else if (tool == "tessary" || tool == "plimbo") {
      if (below(2) == 0) a.push_back(tool == "tessary" ? "/d" : "/q");
      if (tool == "plimbo" && below(2) == 0) a.insert(a.end(), {"/a", pick({"INHX8S", "INHX8M"})});
      const std::string f = pick({"app.cof", "t.cod", "u.lst", "k.hex", "w.hxl", name()});
      a.push_back(f);
      run.reads.push_back(f);
    } else if (tool == "zorarc") {
      // m.lib is main.O under a second name.
      const std::string command = pick({"/c", "/c", "/t", "/d", "/r", "/x"});
      const std::string library = pick({"m.lib", "m.lib", "blink.lib", "n.lib", name()});
      a.insert(a.end(), {command, library});
      // The library of /d and /r is rewritten in place: it is the output.
      if (command == "/t" || command == "/x") run.reads.push_back(library);
      for (size_t i = 0; i < items; ++i) {
        const std::string member = pick({"main.O", "main.O", "delay.O", name()});
        a.push_back(member);
        if (command == "/c" || command == "/r") run.reads.push_back(member);
      }
    }
    return run;
  }

 private:
  std::mt19937 random_;
};

class CommandLineFuzz : public zvtest::TempDirTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CommandLineFuzz, NoRunChangesAnInput) {
  const std::string tool = GetParam();
  const std::string inputs = path("inputs");
  const std::string scratch = path("scratch");
  fs::create_directory(inputs);
  make_fuzz_inputs(inputs);
  if (HasFatalFailure()) return;

  // A fixed round, whatever the machine's speed; ZV_FUZZ_RUNS and
  // ZV_FUZZ_SEED make longer rounds on other seeds (scripts/cmdline-fuzz.sh).
  const char* runs_given = std::getenv("ZV_FUZZ_RUNS");
  const char* seed_given = std::getenv("ZV_FUZZ_SEED");
  const unsigned long runs = runs_given != nullptr ? std::strtoul(runs_given, nullptr, 10) : 10;
  const unsigned long seed = seed_given != nullptr ? std::strtoul(seed_given, nullptr, 10) : 20;
  Fuzz fuzz(static_cast<unsigned>(seed + tool.size()));
  for (unsigned long k = 0; k < runs; ++k) {
    fs::remove_all(scratch);
    fs::copy(inputs, scratch);
    const FuzzRun run = fuzz.make(tool);
    std::map<std::string, Entry> kept;
    for (const std::string& f : run.reads)
      if (fs::exists(scratch + "/" + f)) kept[f] = entry(scratch + "/" + f);

    zvtest::run(zvtest::tool(tool), run.args, scratch);

    for (const auto& [f, before] : kept)
      EXPECT_EQ(entry(scratch + "/" + f), before) << describe(tool, run.args) << ": " << f << " changed";
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, CommandLineFuzz,
                         ::testing::Values("zorpre", "zorvan-extended", "zorvan-traditional", "harnexgui", "zorbind",
                                           "tessary", "plimbo", "zorarc"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
