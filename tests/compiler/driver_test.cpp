// End-to-end tests of the compiler programs' driver: the built
// zorvan-extended and zorvan-traditional run in a private directory.
//
// Most tests run a copy of the compiler beside a stand-in preprocessor, a
// small shell script that records the argument vector it receives, writes
// the preprocessed file it is told to write and ends with a chosen status.
// That shows exactly what the compiler passes and how it reacts to each
// outcome, independent of the real preprocessor.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "LanguageToolShared/mgproc.h"
#include "testsupport.h"

namespace fs = std::filesystem;
using zvtest::RunResult;

namespace {

const char* const kExtended = "zorvan-extended";
const char* const kTraditional = "zorvan-traditional";

// Tests steer the script through files beside it: preprocessed.txt supplies the output, no-output
// suppresses it and status sets the exit status. The output is written before the status is read,
// so a failing run can still leave a preprocessed file. zorpre.args is emptied at each start and
// thus describes the latest run, and its absence shows that the script was not started.
const char* const kFakePreprocessor = R"SH(#!/bin/sh
# Stand-in preprocessor: records its arguments one per line, writes the
# preprocessed file (a copy of preprocessed.txt, or one declaration) unless
# told not to, and ends with the status in the file "status" (0 without it).
dir=$(dirname "$0")
: > "$dir/zorpre.args"
out=
prev=
for a in "$@"; do
  printf '%s\n' "$a" >> "$dir/zorpre.args"
  if [ "$prev" = "-o" ]; then out=$a; fi
  prev=$a
done
if [ -n "$out" ] && [ ! -f "$dir/no-output" ]; then
  if [ -f "$dir/preprocessed.txt" ]; then cp "$dir/preprocessed.txt" "$out"; else printf 'int x;\n' > "$out"; fi
fi
if [ -f "$dir/status" ]; then exit "$(cat "$dir/status")"; fi
exit 0
)SH";

std::string device_name(int id) { return getDvsProcName(id); }

std::string banner() { return "Steloq Vantic v3.00 (c) 2026 Quarnel, Inc.\n"; }

class DriverTest : public zvtest::TempDirTest {
 protected:
  // A copy of `program` in the directory bin/ of the test directory, with
  // the stand-in preprocessor beside it unless `with_preprocessor` is false.
  std::string install(const std::string& program, bool with_preprocessor = true) {
    const std::string bin = path("bin");
    fs::create_directories(bin);
    const std::string copy = bin + "/" + program;
    // A repeated install of the same program replaces the earlier copy; without this option
    // copy_file reports an existing target as an error.
    fs::copy_file(zvtest::tool(program), copy, fs::copy_options::overwrite_existing);
    if (with_preprocessor) {
      zvtest::write_file(bin + "/zorpre", kFakePreprocessor);
      // The compiler starts the script as a program, so its owner needs execute permission as well
      // as read permission.
      fs::permissions(bin + "/zorpre", fs::perms::owner_all, fs::perm_options::replace);
    }
    return copy;
  }

  // Runs with TMPDIR set to tmp/ of the test directory, where the compiler
  // makes its private directory for the preprocessed file.
  RunResult run_copy(const std::string& copy, const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {}) {
    // The directory has to exist before the compiler starts, since the compiler makes its own
    // private directory inside it. A later run in the same test finds it already there, which is
    // no error.
    fs::create_directories(path("tmp"));
    std::vector<std::string> all = env;
    all.push_back("TMPDIR=" + path("tmp"));
    return zvtest::run(copy, args, dir(), nullptr, all);
  }

  // `name` with the compiler's private directory under tmp/ written as
  // "<private>", so that names in it can be compared.
  std::string private_name(const std::string& name) const {
    // The accepted form is the prefix, six characters and a slash: tmp/zv.Ab12Cd/prog.i under the
    // test directory becomes <private>/prog.i. The length is tested before the character at offset
    // 6 is read, and a name of another form comes back unchanged, so a misplaced file shows up in
    // the comparison.
    const std::string prefix = path("tmp") + "/zv.";
    if (name.rfind(prefix, 0) != 0 || name.size() < prefix.size() + 7 || name[prefix.size() + 6] != '/') return name;
    return "<private>" + name.substr(prefix.size() + 6);
  }

  // Whether the private directory is gone with everything in it.
  bool nothing_private_left() const { return fs::is_empty(path("tmp")); }

  // The arguments the stand-in preprocessor received, argument 0 excluded.
  std::vector<std::string> preprocessor_args() {
    std::vector<std::string> args;
    const std::string text = zvtest::read_file(path("bin/zorpre.args"));
    size_t start = 0;
    // Each line is one argument. The newline after the last one leaves start equal to the text
    // size, so no extra empty argument is added, while an empty line in the middle is kept as an
    // empty argument.
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      // A last line without a newline still counts as an argument that runs to the end of the
      // text.
      if (end == std::string::npos) end = text.size();
      args.push_back(private_name(text.substr(start, end - start)));
      start = end + 1;
    }
    return args;
  }

  // The test directory as the compiler sees it as its current directory.
  std::string cwd() const { return fs::canonical(dir()).string(); }
  // Messages give the preprocessor's path in canonical form, whereas install() returns a path
  // built from the unresolved test directory.
  std::string bin_dir() const { return fs::canonical(dir()).string() + "/bin"; }
};

TEST_F(DriverTest, HelpScreenListsShownOptionsOnly) {
  struct Case {
    const char* program;
    const char* option;  // as it appears in the help screen's option column
    bool shown;
  };
  // Options that one program hides are listed here too, so the table checks absence as well as
  // presence. For example, -sca is shown by the traditional program and hidden by the extended
  // one.
  const Case cases[] = {
      {kExtended, "-fo=<name>", true},      {kExtended, "--extended", true},
      {kExtended, "--no-extended", false},  {kExtended, "-sca", false},
      {kExtended, "-Oa+", false},           {kExtended, "-tp", false},
      {kExtended, "--help-config", true},   {kExtended, "-nw=<n>", true},
      {kTraditional, "--no-extended", true}, {kTraditional, "-sca", true},
      {kTraditional, "-sco", true},         {kTraditional, "-Oa-", true},
      {kTraditional, "-Ol-", false},        {kTraditional, "-E", false},
  };
  // An empty command line counts as a request for help: it must give the same opening text and
  // status 0 as the three explicit spellings.
  for (const char* program : {kExtended, kTraditional}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"--help"}, {"-?"}, {"-h"}}) {
      const RunResult r = run_tool(program, args);
      EXPECT_EQ(r.status, 0) << program;
      EXPECT_EQ(r.out.rfind("Copyright (c) 2026 Quarnel, Inc.  All rights reserved.\nUsage: ", 0), 0u) << r.out;
      EXPECT_NE(r.out.find(" [options] file [options]\n"), std::string::npos);
    }
  }
  for (const Case& c : cases) {
    const RunResult r = run_tool(c.program, {});
    // The blanks on both sides make the match a whole word. Without them --extended would also be
    // found inside --no-extended, and a hidden option could match part of a longer one.
    const std::string column = std::string(" ") + c.option + " ";
    EXPECT_EQ(r.out.find(column) != std::string::npos, c.shown) << c.program << " " << c.option;
  }
}

TEST_F(DriverTest, OptionMessagesAndStatuses) {
  // This line tells whether an option was accepted. Where it ends the expected output, option
  // handling ran through to the missing source file; where it is absent from a failing case, an
  // earlier message stopped the run. So -pa=0 reports and goes on, while -pa=-1 reports and stops.
  const std::string no_file = "no file specified.\n";
  struct Case {
    const char* program;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  const std::string ext_device = device_name(257);
  const std::string plain_device = device_name(186);  // a Zunda device without the extended set
  const std::string other_core = device_name(1);
  // The output must match exactly on both streams, so the order of messages counts and a message
  // sent to the other stream fails. Note the neighbouring limits: -nw refuses 1199 but accepts
  // 1200, and takes hexadecimal, as in 0x7d1 for 2001. Blanks around a device name and the letter
  // case of "zunda" do not matter. With -w 1 the closing summary leaves out its warnings line.
  const Case cases[] = {
      {kExtended, {"-p", "nosuch"}, 1, "Unknown processor 'nosuch'\n", ""},
      {kExtended, {"-p", " " + ext_device + " "}, 1, no_file, ""},
      {kExtended, {"-p", "zUNDA"}, 1, no_file, ""},
      {kExtended, {"-p", plain_device}, 1,
       "Fatal [104] a non-extended mode device cannot be specifed to the extended mode compiler\n", ""},
      {kExtended, {"--no-extended"}, 1, "Fatal [102] --no-extended cannot be specified to the extended mode compiler\n", ""},
      {kExtended, {"--extended"}, 1, no_file, ""},
      {kTraditional, {"--extended"}, 1, "Fatal [103] --extended cannot be specified to the non-extended mode compiler\n", ""},
      {kTraditional, {"--no-extended", "-p", plain_device}, 1, no_file, ""},
      {kExtended, {"-w", "0"}, 1, "Warning level must be 1, 2, or 3\n", ""},
      {kExtended, {"-w=4"}, 1, "Warning level must be 1, 2, or 3\n", ""},
      {kExtended, {"-w", "x"}, 1, "x:  invalid numeric value\n", ""},  // popt names the bad word
      {kExtended, {"-w=x"}, 1, "-w=x:  invalid numeric value\n", ""},
      {kExtended, {"-pa=-1"}, 1, "Procedural abstraction repeat count must be greater than 0\n", ""},
      {kExtended, {"-pa=0"}, 1, "-pa=0 specified; disabling procedural abstraction\n" + no_file, ""},
      {kExtended, {"--bogus"}, 1, "--bogus:  unknown option\n", ""},
      {kExtended, {"-fo"}, 1, "-fo:  missing argument\n", ""},
      {kExtended, {"-nw", "1199"}, 1, "-nw:  error messages cannot be suppressed\n\n" + no_file, ""},
      {kExtended, {"-nw", "12z"}, 1, "-nw:  invalid numeric value\n" + no_file, ""},
      {kExtended, {"-nw=0x"}, 1, "-nw=0x:  invalid numeric value\n" + no_file, ""},
      {kExtended, {"-nw", "1200", "-nw", "0x7d1"}, 1, no_file, ""},
      {kExtended, {"--help-message", "zz"}, 1, "--help-message:  invalid numeric value\n", ""},
      {kExtended,
       {"-sco", "-scs", "-Ol-", "-Oa", "-Oa-", "-sca"},
       1,
       "Warning [2025] default overlay locals is unsupported in extended mode, -sco ignored\n"
       "Warning [2026] default static locals is unsupported in extended mode, -scs ignored\n"
       "Warning [2028] default static locals is unsupported in extended mode, -Ol ignored\n"
       "Warning [2029] default access RAM is unsupported in extended mode, -Oa ignored\n"
       "Warning [2029] default access RAM is unsupported in extended mode, -Oa ignored\n"
       "Warning [2027] default auto locals is redundant in extended mode, -sca ignored\n" +
           no_file,
       ""},
      {kExtended,
       {"-On0", "-On1", "-On2"},
       1,
       "-On0:  Option has been deprecated.  Please use -On-.\n"
       "-On1:  Option has been deprecated.  Please use -On+.\n"
       "-On2:  Option has been deprecated.  Please use -On+.\n" +
           no_file,
       ""},
      {kTraditional,
       {"-scs", "-sca"},
       1,
       "Warning: conflicting local storage classes of 'static' and 'auto' specified; will use 'static'\n" + no_file,
       ""},
      {kTraditional,
       {"-sco", "-scs", "-sca", "-Ol-"},
       1,
       "Warning: conflicting local storage classes of 'static' and 'overlay' specified; will use 'overlay'\n"
       "Warning: conflicting local storage classes of 'overlay' and 'auto' specified; will use 'overlay'\n" +
           no_file,
       ""},
      {kTraditional,
       {"-scs", "-sco"},
       1,
       "Warning: conflicting local storage classes of 'static' and 'overlay' specified; will use 'overlay'\n" + no_file,
       ""},
      {kTraditional, {"-scs", "-Ol-", "-sca", "-Oa+", "-Oa-", "-ml"}, 1, no_file, ""},
      {kExtended, {"-v"}, 0, banner(), ""},
      {kExtended, {"-verbose"}, 1, banner() + no_file + "Errors:    0\nWarnings:  0\n", ""},
      {kExtended, {"-verbose", "-w", "1"}, 1, banner() + no_file + "Errors:    0\n", ""},
      {kExtended, {"--help-config"}, 1, "", "Must specify a processor with -p to use --help-config\n"},
      {kExtended, {"--help-config", "-p", "zunda"}, 1, "",
       "Must specify a non-generic processor with -p to use --help-config\n"},
      {kExtended, {"--help-config", "-p", device_name(259)}, 0,  // an extended device without a table
       "Configuration settings available for processor " + device_name(259) + "\n", ""},
      {kTraditional, {"-p", other_core, "a.c"}, 255, "Error: unsupported processor " + other_core + "\n", ""},
      {kTraditional, {"-ls", "-p", other_core, "a.c"}, 1, "multi-bank stack supported only on Zunda core", ""},
      {kExtended, {"missing"}, 1, "", "Error: unable to locate 'missing'\n"},
      {kExtended, {"missing.c"}, 1, "", "Error: unable to locate 'missing.c'\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = run_tool(c.program, c.args);
    // The brackets make blanks inside an argument visible when a case fails, as in the one that
    // pads the device name.
    std::string label = c.program;
    for (const std::string& a : c.args) label += " [" + a + "]";
    EXPECT_EQ(r.status, c.status) << label;
    EXPECT_EQ(r.out, c.out) << label;
    EXPECT_EQ(r.err, c.err) << label;
  }
}

TEST_F(DriverTest, HelpThenBadOptionEndsWithStatusOne) {
  // Help does not end option handling: the text is printed, the next option is still read, and its
  // failure decides the status.
  const RunResult r = run_tool(kExtended, {"--help", "--bogus"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Usage: "), std::string::npos);
  EXPECT_TRUE(r.out.ends_with("--bogus:  unknown option\n")) << r.out;
}

TEST_F(DriverTest, MessageListingsEndWithStatusZero) {
  RunResult r = run_tool(kExtended, {"--help-message", "1224"});
  EXPECT_EQ(r.status, 0);
  // The message is listed as its template, with %s left in place. Comparing rfind at position 0
  // with 0 requires the output to begin with this row.
  EXPECT_EQ(r.out.rfind("1224: configuration setting '%s' not recognized\n", 0), 0u) << r.out;

  r = run_tool(kExtended, {"--help-message-list"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("2002: unknown pragma '%s'\n"), std::string::npos);
  // Message 104 does exist, as the device check in the option table shows, so its absence here
  // comes from the listing's lower limit. The leading newline ties the search to the start of a
  // row, so a number such as 1104 would not match.
  EXPECT_EQ(r.out.find("\n104: "), std::string::npos);  // rows below 500 are not listed

  r = run_tool(kExtended, {"--help-message-all"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("1013: error in pragma directive\n"), std::string::npos);
}

TEST_F(DriverTest, PreprocessorVectorInExactOrderWithoutQuotes) {
  zvtest::write_file(path("prog.c"), "int x;\n");
  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::vector<std::string> expected;
  };
  // Without -fe the error file is passed with its absolute name in the current directory; a name
  // given with -fe is passed on as written.
  const std::string err = cwd() + "/prog.err";
  // The first case covers the conversions. The source prog gains its .c, 0x7d2 is passed on as
  // 2002, and the ZVN_INCLUDE value stays one argument despite its semicolon and blank. -ml gives
  // __LARGE__ where the second case, without it, gets __SMALL__. Neither case names a device, so
  // the expected macros are those of each program's default, 257 and 189. The diagnostic level is
  // 2 unless -w changes it.
  const Case cases[] = {
      {kExtended,
       {"-I", "inc dir", "-Iq\"x", "-D", "A=1 2", "-Dname", "prog", "-nw", "2001", "-nw=0x7d2", "-ml", "-verbose"},
       {"ZVN_INCLUDE=a;b c"},
       {"--include", "inc dir", "--include", "q\"x", "--define", "A=1 2", "--define", "name", "-o",
        "<private>/prog.i", "-e",
        err, "--diagnostic-level=2", "-d__Zunda", "-d__" + device_name(257), "-d__LARGE__",
        "-d__EXTENDEDzu__", "-i", "a;b c", "--verbose", "--suppress-message=2001", "--suppress-message=2002", "--",
        "prog.c"}},
      {kTraditional,
       {"prog.c", "-w", "3", "-fe", "my errors.txt"},
       {},
       {"-o", "<private>/prog.i", "-e", "my errors.txt", "--diagnostic-level=3", "-d__Zunda",
        "-d__" + device_name(189), "-d__SMALL__", "-d__TRADITIONALzu__", "--", "prog.c"}},
  };
  for (const Case& c : cases) {
    const std::string copy = install(c.program);
    const RunResult r = run_copy(copy, c.args, c.env);
    EXPECT_EQ(r.status, 0) << c.program << "\n" << r.out << r.err;
    // The whole vector is compared, so an added, missing or reordered argument fails, as does a
    // quote character that was not in the user's input.
    EXPECT_EQ(preprocessor_args(), c.expected) << c.program;
  }
}

TEST_F(DriverTest, DumpShowsTheCommandLineWithQuotesAndStillCompiles) {
  zvtest::write_file(path("prog.c"), "int x;\n");
  const std::string copy = install(kExtended);
  const RunResult r = run_copy(copy, {"-tp", "-I", "my inc", "-D", "X=1", "prog"}, {"ZVN_INCLUDE=lib"});
  const std::string zorpre = bin_dir() + "/zorpre";
  // Quotes belong to the display and stand around file and directory names, while the definition
  // X=1 and the -d macros are printed bare.
  const std::string expected =
      "\n\tPreprocessor command line\n\n"
      "\tExecutable:   " + zorpre + "\n\n"
      "\tParameters:\n"
      "\t\t\"" + zorpre + "\"\n"
      "\t\t--include\n\t\t\"my inc\"\n"
      "\t\t--define\n\t\tX=1\n"
      "\t\t-o\n\t\t\"<private>/prog.i\"\n"
      "\t\t-e\n\t\t\"" + cwd() + "/prog.err\"\n"
      "\t\t--diagnostic-level=2\n\t\t-d__Zunda\n\t\t-d__" + device_name(257) + "\n"
      "\t\t-d__SMALL__\n\t\t-d__EXTENDEDzu__\n"
      "\t\t-i\n\t\t\"lib\"\n"
      "\t\t--\n\t\t\"prog.c\"\n"
      "\n\n";
  std::string out = r.out;
  // The private directory has a different name in each run, so the text between the quotes after
  // -o is cut out and normalized before the comparison. The assertion below keeps the offsets from
  // being computed from a failed search.
  const std::string head = "\t\t-o\n\t\t\"";
  const size_t at = out.find(head);
  ASSERT_NE(at, std::string::npos) << out;
  const size_t start = at + head.size();
  const size_t end = out.find('"', start);
  out.replace(start, end - start, private_name(out.substr(start, end - start)));
  EXPECT_EQ(out, expected);
  EXPECT_EQ(r.status, 0);
  // Index 1 is the word after the leading --include, so this compares the argument as received
  // with the quoted form in the dump.
  EXPECT_EQ(preprocessor_args()[1], "my inc");  // the vector itself carries no quotes
  EXPECT_TRUE(nothing_private_left());          // the compilation ran and cleaned up
}

TEST_F(DriverTest, FilesLeftByEachWayOut) {
  zvtest::write_file(path("prog.c"), "int x;\n");
  const std::string copy = install(kExtended);

  // Normal end: the preprocessed file (in the run's private directory) and
  // the empty error file are removed, and an older object file of the same
  // name is replaced. A file of the user's named like the preprocessed file
  // is no business of the run.
  zvtest::write_file(path("prog.o"), "old");
  // The marker text distinguishes this file from preprocessor output, which is a single
  // declaration. If a run wrote its preprocessed text into the current directory, the content
  // would change.
  zvtest::write_file(path("prog.i"), "mine");
  RunResult r = run_copy(copy, {"prog.c"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(zvtest::read_file(path("prog.i")), "mine");
  EXPECT_TRUE(nothing_private_left());
  EXPECT_FALSE(zvtest::exists(path("prog.err")));
  ASSERT_TRUE(zvtest::exists(path("prog.o")));
  EXPECT_NE(zvtest::read_file(path("prog.o")), "old");

  // -E stops after preprocessing and keeps the preprocessed file, in the
  // current directory.
  r = run_copy(copy, {"-E", "prog.c"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(zvtest::read_file(path("prog.i")), "int x;\n");
  EXPECT_TRUE(nothing_private_left());
  // The -E run has overwritten the marker, so it is put back for the failure checks that follow.
  zvtest::write_file(path("prog.i"), "mine");

  // A failing preprocessor: status 1, and no preprocessed text is left.
  zvtest::write_file(path("bin/status"), "3");
  r = run_copy(copy, {"prog.c"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(zvtest::read_file(path("prog.i")), "mine");
  EXPECT_TRUE(nothing_private_left());
  // The control file would make each later start of the script fail as well, and the next step
  // needs one that succeeds.
  fs::remove(path("bin/status"));

  // The preprocessed file cannot be opened: diagnostic 1500 with the
  // absolute source name, status 1, the error file kept.
  zvtest::write_file(path("bin/no-output"), "");
  r = run_copy(copy, {"prog.c"});
  EXPECT_EQ(r.status, 1);
  const std::string source = cwd() + "/prog.c";
  EXPECT_NE(r.out.find(":Error [1500] unable to open file '" + source + "': No such file or directory\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(zvtest::read_file(path("prog.err")).find("Error[1500] "), std::string::npos);
  fs::remove(path("bin/no-output"));
  fs::remove(path("prog.err"));

  // The error file cannot be opened.
  fs::create_directories(path("errdir"));
  r = run_copy(copy, {"-fe", "errdir", "prog.c"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "unable to open file errdir: Is a directory");
  EXPECT_EQ(zvtest::read_file(path("prog.i")), "mine");
  EXPECT_TRUE(nothing_private_left());
}

TEST_F(DriverTest, AnOutputFileThatIsTheSourceIsRefusedAndTheSourceKept) {
  const std::string copy = install(kExtended);
  struct Case {
    std::string source;
    std::vector<std::string> args;
    std::string output;  // the name the message gives
  };
  // The cases cover the three kinds of output: preprocessed text, error file and object file. The
  // first three collide through default names, the last two through -fe and -fo. In the fourth,
  // ./prog.c and prog.c are different spellings of one file, so comparing the names as text would
  // miss the match.
  const std::vector<Case> cases = {
      {"prog.i", {"-E", "prog.i"}, "prog.i"},
      {"prog.err", {"prog.err"}, cwd() + "/prog.err"},
      {"prog.o", {"prog.o"}, cwd() + "/prog.o"},
      {"prog.c", {"-fe", "./prog.c", "prog.c"}, "./prog.c"},
      {"prog.c", {"-fo", "prog.c", "prog"}, "prog.c"},
  };
  for (const Case& c : cases) {
    zvtest::write_file(path(c.source), "int x;\n");
    // A record left by an earlier case would hide the proof that the script was not started.
    // Removing a file that does not exist is no error, so the first round needs no special
    // treatment.
    fs::remove(path("bin/zorpre.args"));
    const RunResult r = run_copy(copy, c.args);
    EXPECT_EQ(r.status, 1) << c.source;
    EXPECT_EQ(r.err, "Error: output file '" + c.output + "' is the source file\n") << c.source;
    EXPECT_EQ(zvtest::read_file(path(c.source)), "int x;\n") << c.source;
    EXPECT_FALSE(zvtest::exists(path("bin/zorpre.args"))) << c.source;  // never started
    fs::remove(path(c.source));
  }
}

TEST_F(DriverTest, SourceElsewhereGetsItsFilesInTheCurrentDirectory) {
  fs::create_directories(path("src"));
  zvtest::write_file(path("src/prog.c"), "int x;\n");
  // This object file sits where the output would go if it followed the source's directory; it must
  // keep its text while the one in the current directory is replaced.
  zvtest::write_file(path("src/prog.o"), "keep");
  zvtest::write_file(path("prog.o"), "old");
  const std::string copy = install(kExtended);
  const RunResult r = run_copy(copy, {"src/prog"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<std::string> args = preprocessor_args();
  // The fixed positions below need at least five arguments: -o, its name, -e, its name, and what
  // follows. No -I or -D is given, so nothing comes before -o.
  ASSERT_GE(args.size(), 5u);
  EXPECT_EQ(args[1], "<private>/prog.i");
  EXPECT_EQ(args[3], cwd() + "/prog.err");
  EXPECT_EQ(args[args.size() - 2], "--");
  // The source keeps the relative path from the command line and gains its extension, unlike the
  // error file, which is passed as an absolute name.
  EXPECT_EQ(args.back(), "src/prog.c");
  ASSERT_TRUE(zvtest::exists(path("prog.o")));
  EXPECT_NE(zvtest::read_file(path("prog.o")), "old");
  EXPECT_EQ(zvtest::read_file(path("src/prog.o")), "keep");
}

TEST_F(DriverTest, PreprocessorThatCannotStart) {
  zvtest::write_file(path("prog.c"), "int x;\n");
  for (const char* program : {kExtended, kTraditional}) {
    // The programs are copied into a bin/ without zorpre, and the message must name that
    // directory, which shows that the preprocessor is looked for beside the compiler.
    const std::string copy = install(program, /*with_preprocessor=*/false);
    const RunResult r = run_copy(copy, {"prog.c"});
    EXPECT_EQ(r.status, 1) << program;
    EXPECT_EQ(r.out, "Error executing " + bin_dir() + "/zorpre.  File or path is not found\n") << program;
  }
}

TEST_F(DriverTest, ErrorFileKeptOrRemovedByWhatWasCounted) {
  zvtest::write_file(path("prog.c"), "int x;\n");
  const std::string copy = install(kExtended);
  const std::string warning = "#line 1 \"prog.c\"\n#pragma foo\nint x;\n";
  const std::string error = "#line 1 \"prog.c\"\n#pragma udata access\nint x;\n";
  struct Case {
    std::string text;
    std::vector<std::string> options;
    int status;
    bool error_file_kept;
    std::string out;  // the console lines after the file name and line
  };
  // Warning and error react differently to -w 1: it hides the warning and lets the error file go,
  // but the error is still shown, kept in the file and reflected in the status.
  const Case cases[] = {
      {warning, {}, 0, true, "Warning [2002] unknown pragma 'foo'\n"},
      {warning, {"-w", "1"}, 0, false, ""},  // counted, not shown, not worth keeping
      {warning, {"-nw", "2002"}, 0, false, ""},
      {error, {"-w", "1"}, 1, true, "Error [1013] error in pragma directive\n"},
      {"int x;\n", {}, 0, false, ""},
  };
  for (const Case& c : cases) {
    zvtest::write_file(path("bin/preprocessed.txt"), c.text);
    // An old object file is planted for each case, so a successful run has to replace it and a
    // failed one has to remove it.
    zvtest::write_file(path("prog.o"), "old");
    std::vector<std::string> args = c.options;
    args.push_back("prog.c");
    const RunResult r = run_copy(copy, args);
    const std::string label = c.text + " " + (c.options.empty() ? "" : c.options[0]);
    EXPECT_EQ(r.status, c.status) << label << r.out;
    const std::string prefix = cwd() + "/prog.c:1:";
    // Cases without console text must print nothing at all; the prefix is added for those that
    // expect a diagnostic.
    EXPECT_EQ(r.out, c.out.empty() ? "" : prefix + c.out) << label;
    EXPECT_EQ(zvtest::exists(path("prog.err")), c.error_file_kept) << label;
    EXPECT_FALSE(zvtest::exists(path("prog.i"))) << label;
    EXPECT_TRUE(nothing_private_left()) << label;
    // The object file is written exactly when no error was counted; an older
    // one never survives.
    EXPECT_EQ(zvtest::exists(path("prog.o")), c.status == 0) << label;
    if (c.status == 0 && zvtest::exists(path("prog.o"))) {
      EXPECT_NE(zvtest::read_file(path("prog.o")), "old") << label;
    }
    if (c.error_file_kept) {
      // The error file puts the number right after the word, while the console has a blank between
      // them: Error[1013] here, Error [1013] there.
      const std::string word = c.status ? "Error[1013] " : "Warning[2002] ";
      EXPECT_EQ(zvtest::read_file(path("prog.err")).rfind(word + cwd() + "/prog.c 1 : ", 0), 0u) << label;
    }
    // A file kept by one case would make the next case's existence check meaningless.
    fs::remove(path("prog.err"));
  }
}

TEST_F(DriverTest, TwentyFifthErrorAbandonsTheCompilation) {
  zvtest::write_file(path("prog.c"), "int x;\n");
  std::string text = "#line 1 \"prog.c\"\n";
  // With 40 bad lines, 15 remain after the limit, so a compiler that kept going would give a
  // higher count.
  for (int i = 0; i < 40; ++i) text += "#pragma code 1\n";
  const std::string copy = install(kExtended);
  zvtest::write_file(path("bin/preprocessed.txt"), text + "int x;\n");
  const RunResult r = run_copy(copy, {"-verbose", "prog.c"});
  // The status here is the error count, unlike the 1 that a compilation with a single error
  // returns.
  EXPECT_EQ(r.status, 25);
  size_t errors = 0;
  // The search resumes one character past each match, so each message is counted once and the loop
  // ends when no further one is found.
  for (size_t at = r.out.find("Error [1013]"); at != std::string::npos; at = r.out.find("Error [1013]", at + 1))
    ++errors;
  EXPECT_EQ(errors, 25u);
  EXPECT_NE(r.out.find(cwd() + "/prog.c:25:Error [1013] error in pragma directive\n"), std::string::npos);
  // The closing summary is still printed when the compilation is abandoned, and the checks below
  // show that the private directory is cleaned up while the error file stays.
  EXPECT_TRUE(r.out.ends_with("Errors:    25\nWarnings:  0\n")) << r.out;
  EXPECT_FALSE(zvtest::exists(path("prog.i")));
  EXPECT_TRUE(nothing_private_left());
  EXPECT_TRUE(zvtest::exists(path("prog.err")));
}

}  // namespace
