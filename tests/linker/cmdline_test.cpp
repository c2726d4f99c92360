// The command line and the linker command file, through the built zorbind:
// every refusal is one "Error - " line, the error count, and status 1.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "objfile/Version.h"
#include "testsupport.h"

namespace {

// Taken from the Version functions instead of being typed out, so a new version text changes the
// expected output along with the tool's.
const std::string kBanner = std::string(Version::linker()) + "\n" + Version::notice() + "\n";

// Gives the complete output of a failed run, not just a fragment. Since callers compare with
// equality, a second error, a warning or a missing banner also fails the test. Several messages
// end in a space, and that space is part of what must match.
std::string refused(const std::string& message) {
  return kBanner + "Error - " + message + "\nErrors    : 1\n\n";
}

class ZorbindCmdLine : public zvtest::TempDirTest {
 protected:
  // Writes the files first, then runs the tool. Nothing here removes them afterwards, so a file
  // from one call is still there for the next call in the same test, unless that call writes the
  // same name again.
  zvtest::RunResult zorbind(const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& files = {}) {
    for (const auto& [name, text] : files) zvtest::write_file(path(name), text);
    return run_tool("zorbind", args);
  }
};

TEST_F(ZorbindCmdLine, NoArgumentShowsTheHelpScreen) {
  auto r = zorbind({});
  EXPECT_EQ(r.status, 1);
  // rfind with position 0 can match only at the start, so this is a prefix test. It has to be an
  // ASSERT: substr below would throw if the output were shorter than the banner.
  ASSERT_EQ(r.out.rfind(kBanner, 0), 0u);
  const std::string help = r.out.substr(kBanner.size());
  EXPECT_EQ(help.rfind("Syntax:   zorbind { cmdfile | [objfile] | [libfile] | [option] } ...  \n", 0),
            0u);
  EXPECT_NE(help.find("\n\nLinker command line options:                                   \n"),
            std::string::npos);
  EXPECT_NE(help.find("   /v              : verbose mode operation (display all warnings and "
                      "errors)\n"),
            std::string::npos);
  // The help screen exits with status 1 but counts as no error, so the usual count line must be
  // absent.
  EXPECT_EQ(help.find("Errors"), std::string::npos);
  EXPECT_EQ(help.find("/s "), std::string::npos);

  // Help also wins when it comes last, after a command file that is valid in itself.
  auto late = zorbind({"x.lkr", "/help"}, {{"x.lkr", "HEAP MINSIZE=1\n"}});
  EXPECT_EQ(late.status, 1);
  EXPECT_NE(late.out.find("Syntax:"), std::string::npos);
}

TEST_F(ZorbindCmdLine, RefusedArguments) {
  // A valid command file is there for each case, so a refusal comes from the arguments. Its HEAP
  // line has a second use: reading the file twice gives a "multiple min heap sizes" error, which
  // exposes a double read.
  const std::map<std::string, std::string> lkr = {{"x.lkr", "HEAP MINSIZE=1\n"}};
  // The message leaves out the "Error - " prefix, which refused() adds. Duplicate command files
  // are recognised by the name as found, with "./" put in front: "x.lkr" twice gives "./x.lkr"
  // twice and is refused, while "x.lkr" and "./x.lkr" become "./x.lkr" and "././x.lkr", which
  // differ, so both are read. Switch values may be attached or separate, and an empty entry in a
  // path list, as in "a;;b", is refused.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"a.o"}, "linker command file required."},
      {{"/Z"}, "unknown switch: /z"},
      {{"-"}, "unknown switch: -"},
      {{"--x"}, "unknown switch: --x"},
      {{"/1"}, "unknown switch: /1"},
      {{""}, "unrecognized input: "},
      {{".o"}, "unrecognized input: .o"},
      {{"x.lk"}, "unrecognized input: x.lk"},
      {{"dir\\.lib"}, "unrecognized input: dir\\.lib"},
      {{"noext"}, "unrecognized input: noext"},
      {{"x.lkr", "/o"}, "-o switch requires <filename>"},
      {{"x.lkr", "/o", "dir\\"}, "-o switch requires <filename>"},
      {{"x.lkr", "/m", ""}, "-m switch requires <filename>"},
      {{"x.lkr", "/l", "a;;b"}, "-l switch requires <pathlist>"},
      {{"x.lkr", "/l;"}, "-l switch requires <pathlist>"},
      {{"x.lkr", "/k", ""}, "-k switch requires <pathlist>"},
      {{"x.lkr", "/n", "-1"}, "-n switch requires <length>"},
      {{"x.lkr", "/n"}, "-n switch requires <length>"},
      {{"x.lkr", "/a", "inhx32"}, "-a switch requires <hexformat>"},
      {{"x.lkr", "/o", "a.cof", "/O", "b.cof"}, "multiple output files declared: 'a.cof', 'b.cof'"},
      {{"x.lkr", "/ma.map", "-mb.map"}, "multiple map files declared: 'a.map', 'b.map'"},
      {{"a.o", "x.lkr", "a.o"}, "mutliple inclusion of object file 'a.o' "},
      {{"x.lib", "x.lkr", "x.lib"}, "mutliple inclusion of library file 'x.lib' "},
      {{"x.lkr", "x.lkr"}, "Multliple inclusion of linker command file './x.lkr' "},
      // Two spellings of one file are two files: it is read twice.
      {{"x.lkr", "./x.lkr"}, "multiple min heap sizes declared: '1', '1'"},
      {{"./x.lkr", "./x.lkr"}, "Multliple inclusion of linker command file '././x.lkr' "},
      {{"missing.lkr"}, "Could not find linker command file 'missing.lkr'."},
  };
  for (const auto& c : cases) {
    auto r = zorbind(c.args, lkr);
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.out, refused(c.message)) << c.message;
  }
}

TEST_F(ZorbindCmdLine, QuietSwitchSilencesEverything) {
  for (const char* q : {"-q", "/Q", "-Q", "/q"}) {
    // Without the switch this would report that a command file is required. The switch follows the
    // object file and still silences the error, while the status stays 1.
    auto r = zorbind({"a.o", q});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "") << q;
  }
  // /quiet is not the exact switch: the banner shows, the rest does not.
  auto r = zorbind({"/quiet", "a.o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner);
}

TEST_F(ZorbindCmdLine, CommandFileFaults) {
  // Limits worth knowing: END is inclusive, so 0-0xFF and 0xFF-0x1FF overlap at one address.
  // SHAREBANK parts of one name need equal lengths: 0-0xF is 16 and 0x10-0x2F is 32, so they
  // clash. Numbers are reported in decimal, 0x10 as '16'. A repeated SECTION is reported as a
  // duplicate even though its ROM region 'c' is undefined too. The last text is 15 + 1100 = 1115
  // characters, over the limit of 1023.
  struct Case {
    std::string text;
    std::string message;  // "@" stands for the location ./x.lkr:LINE
    // Counted from 1, with blank and comment lines included. It is checked only where the message
    // contains "@"; in the other cases it has no effect.
    int line;
  } cases[] = {
      {"codepage NAME=p START=0 END=1", "Unrecognized input in '@': codepage", 1},
      {"\n// c\nFILES a.o LIBPATH x", "Illegal <filename> for FILES in '@'", 3},
      {"FILES", "Illegal <filename> for FILES in '@'", 1},
      {"FILES \"a.o", "Illegal <filename> for FILES in '@'", 1},
      {"LIBPATH", "Illegal <libpath> for LIBPATH in '@'", 1},
      {"LIBPATH a;;b", "Illegal <libpath> for LIBPATH in '@'", 1},
      {"LKRPATH ;", "Illegal <lkrpath> for LKRPATH in '@'", 1},
      {"INCLUDE", "Illegal <filename> for INCLUDE in '@'", 1},
      {"INCLUDE a.o", "Illegal <filename> for INCLUDE in '@'", 1},
      {"CODEPAGE NAME=p\nSTART=0 END=1", "Invalid attributes for CODEPAGE in '@'", 1},
      {"CODEPAGE NAME= START=0 END=1", "Invalid attributes for CODEPAGE in '@'", 1},
      {"CODEPAGE NAME=p START=0 END=1 PROTECTED PROTECTED",
       "Invalid attributes for CODEPAGE in '@'", 1},
      {"CODEPAGE name=p START=0 END=1", "Invalid attributes for CODEPAGE in '@'", 1},
      {"CODEPAGE NAME=p NAME=q START=0 END=1", "Invalid attributes for CODEPAGE in '@'", 1},
      {"DATABANK NAME=p START=0 END=1 FILL=1", "Invalid attributes for DATABANK in '@'", 1},
      {"SECTION NAME=x", "Invalid attributes for SECTION in '@'", 1},
      {"SECTION NAME=x ROM=p PROTECTED", "Invalid attributes for SECTION in '@'", 1},
      {"STACK RAM=b", "Invalid attributes for STACK in '@'", 1},
      {"HEAP MINSIZE", "Invalid attributes for HEAP in '@'", 1},
      {"CODEPAGE NAME=p START=0x10 END=0x0F", "region 'p' starting location > ending location", 1},
      {"HEAP MINSIZE=0x10\nHEAP MINSIZE=0x20", "multiple min heap sizes declared: '16', '32'", 2},
      {"CODEPAGE NAME=a START=0 END=0xFF\nCODEPAGE NAME=b START=0xFF END=0x1FF",
       "memory 'b' overlaps memory 'a' ", 2},
      {"CODEPAGE NAME=a START=0 END=0xFF\nDATABANK NAME=a START=0 END=0xFF",
       "duplicate definition of memory 'a' ", 2},
      {"SHAREBANK NAME=s START=0 END=0xF\nDATABANK NAME=s START=0x10 END=0x1F",
       "duplicate definition of memory 's' ", 2},
      {"SHAREBANK NAME=s START=0 END=0xF\nSHAREBANK NAME=s START=0x10 END=0x2F",
       "inconsistent length definitions of SHAREBANK 's' ", 2},
      {"SHAREBANK NAME=s START=0 END=0xF\nSHAREBANK NAME=s START=0x8 END=0x17",
       "memory 's' overlaps memory 's' ", 2},
      {"STACK SIZE=1 RAM=later\nDATABANK NAME=later START=0 END=1",
       "undefined DATABANK/SHAREBANK 'later' for STACK. ", 1},
      {"CODEPAGE NAME=p START=0 END=1\nSTACK SIZE=1 RAM=p",
       "undefined DATABANK/SHAREBANK 'p' for STACK. ", 2},
      {"STACK SIZE=1\nSTACK SIZE=1", "multiple STACK definitions ", 2},
      {"DATABANK NAME=b START=0 END=1\nSECTION NAME=x RAM=b\nSECTION NAME=x ROM=c",
       "duplicate definitions of SECTION 'x' ", 3},
      {"DATABANK NAME=b START=0 END=1\nSECTION NAME=x ROM=b", "undefined CODEPAGE 'b' for SECTION 'x' ", 2},
      {"SECTION NAME=x RAM=none", "undefined DATABANK/SHAREBANK 'none' for SECTION 'x' ", 1},
      {"INCLUDE x.lkr", "Multliple inclusion of linker command file './x.lkr' ", 1},
      {"FILES a.o\nFILES a.o", "mutliple inclusion of object file 'a.o' ", 2},
      {"HEAP MINSIZE=1 " + std::string(1100, 'x'), "Line longer than 1023 characters in '@'", 1},
  };
  for (const auto& c : cases) {
    auto r = zorbind({"x.lkr"}, {{"x.lkr", c.text}});
    std::string message = c.message;
    size_t at = message.find('@');
    if (at != std::string::npos) message.replace(at, 1, "./x.lkr:" + std::to_string(c.line));
    EXPECT_EQ(r.status, 1) << c.text;
    EXPECT_EQ(r.out, refused(message)) << c.text;
  }
}

// These are the near neighbours of refused cases: ranges that touch without overlapping (0xFF,
// then 0x100), a code page and a data bank over the same addresses, two share bank parts of 16
// each, section names differing only in case, and a region of one address.
TEST_F(ZorbindCmdLine, AcceptedDeclarationsGoOnToTheLink) {
  // Each of these is accepted; the link then stops at its first step.
  const char* texts[] = {
      "CODEPAGE NAME=a START=0 END=0xFF\nCODEPAGE NAME=b START=0x100 END=0x1FF",
      "CODEPAGE NAME=a START=0 END=0xFF\nDATABANK NAME=b START=0 END=0xFF",
      "SHAREBANK NAME=s START=0 END=0xF\nSHAREBANK NAME=s START=0x10 END=0x1F",
      "ACCESSBANK NAME=acc START=0 END=0x5F\nSTACK SIZE=1 RAM=acc",
      "DATABANK NAME=b START=0 END=1\nSECTION NAME=x RAM=b\nSECTION NAME=X RAM=b",
      "CODEPAGE NAME=p START=5 END=5",
      "LIBPATH d\nLIBPATH d",
  };
  for (const char* text : texts) {
    auto r = zorbind({"x.lkr"}, {{"x.lkr", text}});
    // The missing object file is the only error expected, which shows that the declarations
    // themselves raised none.
    EXPECT_EQ(r.out, refused("no input object files specified.")) << text;
  }
  // /o takes the next argument whatever it looks like, so /m is its value.
  auto r = zorbind({"x.lkr", "/o", "/m", "/O", "x.cof"}, {{"x.lkr", ""}});
  // The value taken by /o shows up only in the conflict message, hence the second output file.
  EXPECT_EQ(r.out, refused("multiple output files declared: '/m', 'x.cof'"));
}

TEST_F(ZorbindCmdLine, CommandFilesAreFoundThroughSlashK) {
  ASSERT_EQ(mkdir(path("lkr").c_str(), 0755), 0);
  zvtest::write_file(path("lkr/x.lkr"), "");
  // The file exists only under lkr, so the plain name fails until /k names that directory. The
  // next run also shows that a directory that does not exist, "none", is passed over.
  EXPECT_EQ(zorbind({"x.lkr"}).out, refused("Could not find linker command file 'x.lkr'."));
  EXPECT_EQ(zorbind({"/k", "none;lkr", "x.lkr"}).out, refused("no input object files specified."));
  // A /k after the command file does not help to find it.
  EXPECT_EQ(zorbind({"x.lkr", "/klkr"}).out, refused("Could not find linker command file 'x.lkr'."));
}

// A relative command-file name with a '/' directory part is searched like a
// plain name, "." first and then each LKRPATH (/k) directory, and messages
// give it as found. Absolute names and names with a backslash are used as
// given.
TEST_F(ZorbindCmdLine, CommandFileNamesWithADirectoryPartAreSearched) {
  // The parent "sub" must come before "sub/inc", because mkdir creates one level only.
  for (const char* dir : {"inc", "sub", "sub/inc"}) ASSERT_EQ(mkdir(path(dir).c_str(), 0755), 0);
  // The content is deliberately invalid: the resulting error quotes the name under which the file
  // was opened, which tells the test which candidate was chosen.
  zvtest::write_file(path("sub/inc/mem.lkr"), "bad\n");
  zvtest::write_file(path("sub/inc/here.lkr"), "bad\n");
  zvtest::write_file(path("inc/here.lkr"), "bad\n");
  const auto readAs = [](const std::string& name) {
    return "Unrecognized input in '" + name + ":1': bad";
  };
  const std::string abs = path("sub/inc/mem.lkr");
  // No such file exists in inc, but sub/inc has a mem.lkr, so a wrongly applied search could find
  // something.
  const std::string missing = path("inc/mem.lkr");
  // here.lkr exists under both inc and sub/inc, so its case proves that "." is tried before
  // LKRPATH. With "LKRPATH inc" the candidate is inc/inc/mem.lkr, which does not exist. The
  // trailing slash in "sub/" is not doubled in the reported name.
  struct Case {
    std::string lkr;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"LKRPATH sub\nINCLUDE inc/mem.lkr", {}, readAs("sub/inc/mem.lkr")},
      {"INCLUDE inc/mem.lkr", {"/k", "none;sub/"}, readAs("sub/inc/mem.lkr")},
      {"LKRPATH sub\nINCLUDE ./inc/mem.lkr", {}, readAs("sub/./inc/mem.lkr")},
      {"LKRPATH sub\nINCLUDE inc/here.lkr", {}, readAs("./inc/here.lkr")},
      {"LKRPATH sub\nINCLUDE " + abs, {}, readAs(abs)},
      {"INCLUDE sub\\inc\\mem.lkr", {}, readAs("sub\\inc\\mem.lkr")},
      {"INCLUDE inc/mem.lkr", {}, "Could not find linker command file 'inc/mem.lkr'."},
      {"LKRPATH inc\nINCLUDE inc/mem.lkr", {}, "Could not find linker command file 'inc/mem.lkr'."},
      {"LKRPATH sub\nINCLUDE " + missing, {}, "Could not find linker command file '" + missing + "'."},
      {"LKRPATH sub\nINCLUDE inc\\mem.lkr", {}, "Could not find linker command file 'inc\\mem.lkr'."},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // The command file goes last so that a /k in the case's arguments comes before it; a later /k
    // does not help to find command files named earlier.
    args.push_back("x.lkr");
    auto r = zorbind(args, {{"x.lkr", c.lkr}});
    EXPECT_EQ(r.status, 1) << c.lkr;
    EXPECT_EQ(r.out, refused(c.message)) << c.lkr;
  }
  // The same search for a name on the command line.
  EXPECT_EQ(zorbind({"/k", "sub", "inc/mem.lkr"}).out, refused(readAs("sub/inc/mem.lkr")));
  EXPECT_EQ(zorbind({"inc/mem.lkr"}).out, refused("Could not find linker command file 'inc/mem.lkr'."));
}

// Names may separate directories with a backslash; a directory is no
// command file, even when its name ends in .lkr.
TEST_F(ZorbindCmdLine, BackslashNamesAndDirectoriesAsCommandFiles) {
  ASSERT_EQ(mkdir(path("lkr").c_str(), 0755), 0);
  // The included name is taken from the working directory, not from the directory of the including
  // file; otherwise it would mean lkr/lkr/y.lkr.
  zvtest::write_file(path("lkr/x.lkr"), "INCLUDE lkr\\y.lkr\n");
  zvtest::write_file(path("lkr/y.lkr"), "");
  EXPECT_EQ(zorbind({"lkr\\x.lkr"}).out, refused("no input object files specified."));
  ASSERT_EQ(mkdir(path("d.lkr").c_str(), 0755), 0);
  // The search accepts the directory as a match, hence the "./" in the message, and the failure
  // comes only on opening it.
  EXPECT_EQ(zorbind({"d.lkr"}).out, refused("Could not open './d.lkr': Is a directory"));
  EXPECT_EQ(zorbind({"x.lkr"}, {{"x.lkr", "INCLUDE d.lkr"}}).out,
            refused("Could not open './d.lkr': Is a directory"));
}

TEST_F(ZorbindCmdLine, IncludeChainsHaveABound) {
  // x.lkr includes i1, i1 includes i2, and so on up to i101. i100 is the hundredth level, so its
  // own INCLUDE is the first one refused, and the message points there. i102 is never written, so
  // without the bound the run would end in a "Could not find" error instead.
  std::map<std::string, std::string> files{{"x.lkr", "INCLUDE i1.lkr\n"}};
  for (int i = 1; i <= 101; ++i)
    files["i" + std::to_string(i) + ".lkr"] = "INCLUDE i" + std::to_string(i + 1) + ".lkr\n";
  EXPECT_EQ(zorbind({"x.lkr"}, files).out,
            refused("INCLUDE nested more than 100 deep in './i100.lkr:1'"));
  files["i100.lkr"] = "HEAP MINSIZE=1\n";  // 100 levels are fine
  EXPECT_EQ(zorbind({"x.lkr"}, files).out, refused("no input object files specified."));
}

TEST_F(ZorbindCmdLine, ConversionOptionConflictsWarnOnlyInVerboseMode) {
  const std::map<std::string, std::string> lkr = {{"x.lkr", ""}};
  auto quiet = zorbind({"x.lkr", "/a", "INHX8M", "/x"}, lkr);
  // The expected text has no warning count either: outside verbose mode the conflict leaves no
  // trace.
  EXPECT_EQ(quiet.out, refused("no input object files specified."));
  // /v comes after the conflicting options and still shows their warnings, so its position does
  // not matter here. A length of 0 is accepted for /n, unlike -1.
  auto verbose = zorbind({"x.lkr", "/aINHX8M", "/x", "/n", "0", "/w", "/v", "/d"}, lkr);
  EXPECT_EQ(verbose.out, kBanner +
                             "Warning - '/a' command line option ignored with '/x'\n"
                             "Warning - '/n' command line option ignored with '/w'\n"
                             "Error - no input object files specified.\n"
                             "Errors    : 1\nWarnings  : 2\n\n");
}

}  // namespace
