// harnexgui started without arguments: the options window and its settings
// file, the status window during and after a run, help and About, driven
// through the scripted back end; and one start of the built program without
// a display, driven through its terminal on standard input.

#include <gtest/gtest.h>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "assembler/driver.h"
#include "assembler/windows.h"
#include "platform/path.h"
#include "tests/support/testsupport.h"
#include "tests/support/xdisplay.h"

namespace {

using platform::ui::ScriptedBackend;

// The program's windows on a script, in the test's directory.
struct Session {
  // One start of the program from beginning to end: the script stands in for the user's steps, ini
  // is the settings file to use, and the forms stay readable after Run for the checks.
  Session(std::vector<std::string> script, const std::string& ini) : backend(std::move(script)), w(backend, ini) {}
  int Run() { return status = w.Run(); }
  // Flattens the options window into one line, so that a test compares every setting with a single
  // string and a mismatch shows the whole state. The expected strings in the tests repeat this
  // layout exactly, including the blank after an empty "Extra=".
  std::string Options() {
    platform::ui::Form& f = w.options.form;
    auto flag = [&f](const char* name) { return f[name].checked ? "1" : "0"; };
    // Two values carry a suffix. HexOutput gets "(grey)" when its colour is not 0, so choice 0
    // reads "Hex=0" and choice 1 reads "Hex=1(grey)". The processor's suffix comes from its list
    // index: above 0 is a listed device, 0 the default entry, and a negative index means text that
    // matches no entry.
    return std::string("Source=") + f["SourceFile"].text + " Radix=" + std::to_string(f["DefaultRadix"].itemIndex) +
           " Warn=" + std::to_string(f["WarningLevel"].itemIndex) +
           " Hex=" + std::to_string(f["HexOutput"].itemIndex) + (f["HexOutput"].color == 0 ? "" : "(grey)") +
           " Err=" + flag("ErrorFile") + " Lst=" + flag("ListFile") + " Xrf=" + flag("CrossReferenceFile") +
           " Obj=" + flag("ObjectFile") + " Case=" + flag("CaseSensitive") + " Ext=" + flag("EnhancedMode") +
           " Macro=" + std::to_string(f["MacroExpansion"].itemIndex) + " Proc=" + f["Processor"].text +
           (f["Processor"].itemIndex > 0 ? "(listed)" : f["Processor"].itemIndex == 0 ? "(default)" : "(typed)") +
           " Tab=" + std::to_string(f["TabSize"].value) + " Extra=" + f["ExtraOptions"].text +
           " Top=" + std::to_string(f.top) + " Left=" + std::to_string(f.left);
  }
  std::string Progress(const char* name) { return w.progress.form[name].text; }
  // Must stay declared before w: members are initialised in the order of declaration, and the
  // constructor hands backend to w. Destruction runs the other way, so w goes first.
  ScriptedBackend backend;
  harnex::HarnexWindows w;
  // Holds -1 until Run has returned, which keeps a session that was not run apart from the
  // statuses 0 and 1 that the tests expect.
  int status = -1;
};

// What Options() gives when nothing was loaded. Rows that spoil only some settings repeat the rest
// of this text, so a changed default has to be changed there too.
const char* const kDefaults =
    "Source= Radix=0 Warn=0 Hex=0 Err=1 Lst=1 Xrf=0 Obj=0 Case=1 Ext=0 Macro=0 Proc=Default(default) Tab=8 Extra= "
    "Top=184 Left=212";

// Four source lines that assemble without a report. The expected line count of 4, the number of
// repaints in pass 2 and the bytes of the hex file all depend on this exact text.
const char* const kProgram = "        processor MRVF03\n        nop\n        goto 0\n        end\n";
// An instruction without its operand: one error.
const char* const kFaulty = "        processor MRVF03\n        movlw\n        end\n";

// Runs each test in a temporary directory that is also the process's current directory, so that
// scripts can name sources without a path while the checks use path().
class WindowsTest : public zvtest::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // Taken before the change of directory; afterwards current_dir() would give the test's
    // directory and TearDown could not find its way back.
    home_ = platform::current_dir();
    // The assembler opens the names it is given from the current directory.
    ASSERT_EQ(::chdir(dir().c_str()), 0);
  }
  // Goes back to the starting directory before the base class finishes, so the process no longer
  // stands in the test's directory by then. The result of chdir is dropped on purpose; the "!" is
  // there because a cast to void alone does not quiet GCC's warning about an unused result.
  void TearDown() override {
    (void)!::chdir(home_.c_str());
    TempDirTest::TearDown();
  }
  std::string Ini() { return path("Steloq.INI"); }
  // Runs the whole script before it returns, so the caller sees the final state. Calling it again
  // in the same test acts as the next start of the program, since both sessions use the same
  // settings file. The session lives on the heap, so backend and w keep their addresses when the
  // pointer is handed over.
  std::unique_ptr<Session> Start(std::vector<std::string> script) {
    auto s = std::make_unique<Session>(std::move(script), Ini());
    s->Run();
    return s;
  }
  std::string Read(const std::string& name) { return zvtest::read_file(path(name)); }
  bool Exists(const std::string& name) { return zvtest::exists(path(name)); }
  // Makes 2002 lines: the processor line, 2000 instructions and the end. The length matters to the
  // tests that cancel: "pump 5" stops in pass 1, while "pump 3000" lies beyond one pass of 2002
  // lines and short of two, and so stops in pass 2.
  void WriteBigSource() {
    std::string text = "        processor MRVF03\n";
    for (int i = 0; i < 2000; ++i) text += "        nop\n";
    zvtest::write_file(path("big.asm"), text + "        end\n");
  }

 private:
  std::string home_;
};

// One settings file and the line that Options() must give after loading it.
struct LoadCase {
  const char* what;
  const char* ini;  // nullptr: no settings file
  const char* options;
};

TEST_F(WindowsTest, SettingsFillEveryControlAndBadValuesTakeTheirDefaults) {
  // Bad values are treated in different ways. A radix of "abc", a warning level of 7 or a macro
  // setting of "1x" falls back to 0, but the tab size is brought into 1 to 20: 50 gives 20 and 0
  // gives 1, not the default 8. Top and Left stand or fall together, so Top=-1 also discards the
  // valid Left=33, while 0 and 0 are accepted. Section and key names match in any case; the value
  // ON does not, so "errorfile=on" turns off a switch that is on by default.
  const LoadCase cases[] = {
      {"no file: defaults, window centred", nullptr, kDefaults},
      {"every key",
       "[harnexgui]\nSourceFile=src/a.asm\nRadix=3\nWarningLevel=2\nHexOutput=1\nErrorFile=OFF\nListFile=OFF\n"
       "XrefFile=ON\nObjectFile=ON\nCaseSensitive=OFF\nEnhancedMode=ON\nMacroExpansion=2\nProcessor=MRVF03\n"
       "TabSize=4\nExtraOptions=/dX=1 /q\nTop=10\nLeft=20\n",
       "Source=src/a.asm Radix=3 Warn=2 Hex=1(grey) Err=0 Lst=0 Xrf=1 Obj=1 Case=0 Ext=1 Macro=2 "
       "Proc=MRVF03(listed) Tab=4 Extra=/dX=1 /q Top=10 Left=20"},
      {"another section's keys are not ours", "[other]\nRadix=2\nTop=5\n[harnexgui]\n", kDefaults},
      {"switches are on only when exactly ON", "[HARNEXGUI]\nerrorfile=on\nListFile=Yes\nXrefFile=ON\n",
       "Source= Radix=0 Warn=0 Hex=0 Err=0 Lst=0 Xrf=1 Obj=0 Case=1 Ext=0 Macro=0 Proc=Default(default) Tab=8 "
       "Extra= Top=184 Left=212"},
      {"numbers that are not numbers or out of range",
       "[harnexgui]\nRadix=abc\nWarningLevel=7\nHexOutput=-2\nMacroExpansion=1x\nTabSize=50\nTop=-1\nLeft=33\n",
       "Source= Radix=0 Warn=0 Hex=0 Err=1 Lst=1 Xrf=0 Obj=0 Case=1 Ext=0 Macro=0 Proc=Default(default) Tab=20 "
       "Extra= Top=184 Left=212"},
      {"a processor the list lacks stays as typed", "[harnexgui]\nProcessor=nosuch\nTabSize=0\nTop=0\nLeft=0\n",
       "Source= Radix=0 Warn=0 Hex=0 Err=1 Lst=1 Xrf=0 Obj=0 Case=1 Ext=0 Macro=0 Proc=nosuch(typed) Tab=1 "
       "Extra= Top=0 Left=0"},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows share one directory, and the row without a file needs the previous row's file gone.
    std::remove(Ini().c_str());
    if (c.ini != nullptr) zvtest::write_file(Ini(), c.ini);
    // The empty script ends with the window still open, which is why the program must not count as
    // terminated below.
    auto s = Start({});
    EXPECT_EQ(s->Options(), c.options);
    EXPECT_EQ(s->w.options.form.caption, "Harnex v5.00 - Talvo Devices");
    EXPECT_FALSE(s->w.app.terminated());
    // Loading must not rewrite the file, even where values were replaced by defaults. The row
    // without a file compares two empty strings, as there is nothing to read.
    EXPECT_EQ(c.ini == nullptr ? "" : Read("Steloq.INI"), c.ini == nullptr ? "" : c.ini);
  }
}

// The file starts with a comment and a section of another program; saving has to keep both and add
// its own section after them.
TEST_F(WindowsTest, ExitSavesEveryKeyInOrderAndTheNextStartReadsThemBack) {
  zvtest::write_file(Ini(), "; shared with other tools\n[other]\nA=1\n");
  // A check box named without a value is toggled, so the result depends on its default: ErrorFile
  // goes from on to OFF and CrossReferenceFile from off to ON. List choices can be given by index
  // or by text: "INHX32" is saved as 3 and the macro setting "Off" as 2. The processor typed in
  // small letters is saved in the spelling of the list.
  auto s = Start({"SourceFile prog.asm", "DefaultRadix 2", "WarningLevel 3", "HexOutput INHX32", "ErrorFile",
                  "ListFile", "CrossReferenceFile", "ObjectFile", "CaseSensitive", "EnhancedMode",
                  "MacroExpansion Off", "Processor mrvf03", "TabSize 3", "ExtraOptions /dA=1 /q", "Exit"});
  EXPECT_TRUE(s->w.app.terminated());
  EXPECT_EQ(s->status, 0);
  EXPECT_TRUE(s->backend.refused.empty());
  const std::string saved =
      "; shared with other tools\n[other]\nA=1\n[harnexgui]\nSourceFile=prog.asm\nRadix=2\nWarningLevel=3\n"
      "HexOutput=3\nErrorFile=OFF\nListFile=OFF\nXrefFile=ON\nObjectFile=ON\nCaseSensitive=OFF\nEnhancedMode=ON\n"
      "MacroExpansion=2\nProcessor=MRVF03\nTabSize=3\nExtraOptions=/dA=1 /q\nTop=184\nLeft=212\n";
  // Comparing the whole text pins the order of the keys and shows that nothing else in the file
  // was touched.
  EXPECT_EQ(Read("Steloq.INI"), saved);
  // Nothing was assembled.
  EXPECT_FALSE(Exists("prog.COD"));

  // A second session on the saved file closes the circle: what was written must load into the same
  // controls.
  auto again = Start({});
  EXPECT_EQ(again->Options(),
            "Source=prog.asm Radix=2 Warn=3 Hex=3(grey) Err=0 Lst=0 Xrf=1 Obj=1 Case=0 Ext=1 Macro=2 "
            "Proc=MRVF03(listed) Tab=3 Extra=/dA=1 /q Top=184 Left=212");
}

// Whether settings are saved depends on how the window is left and on the SaveSettings box. The
// box starts checked, so naming it once in a script clears it.
TEST_F(WindowsTest, ClosingSavesLikeExitUnlessSaveSettingsIsClear) {
  const struct {
    std::vector<std::string> script;
    bool saved;
  } cases[] = {
      {{"DefaultRadix 1"}, false},  // the script ends with the window still open
      {{"DefaultRadix 1", "close"}, true},
      {{"DefaultRadix 1", "Exit"}, true},
      {{"DefaultRadix 1", "SaveSettings", "Exit"}, false},
      {{"DefaultRadix 1", "SaveSettings", "close"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script.back());
    // The file's existence is the result being checked, so a file saved by the previous row must
    // not remain.
    std::remove(Ini().c_str());
    auto s = Start(c.script);
    EXPECT_EQ(Exists("Steloq.INI"), c.saved);
    if (c.saved) {
      // The line ends on both sides make this match a whole line; without them "Radix=1" would
      // also be found in "Radix=10".
      EXPECT_NE(Read("Steloq.INI").find("\nRadix=1\n"), std::string::npos);
    }
  }
}

TEST_F(WindowsTest, TheCommandLineIsBuiltFromTheControlsWithTheExtraOptionsLast) {
  // The six check boxes and the tab size are written in every row, but a list left at its first
  // entry adds no switch. The warning switch is one below the list index: choice 1 gives /w0 and
  // choice 3 gives /w2. The extra options follow a blank, so the line ends in a blank when there
  // are none. The last row toggles all six boxes, which turns every sign of the first row round.
  const struct {
    std::vector<std::string> script;
    const char* line;
  } cases[] = {
      {{}, "A.ASM /c+ /y- /e+ /l+ /x- /o- /t8 "},
      {{"DefaultRadix 1", "WarningLevel 1", "HexOutput 1", "MacroExpansion 1"},
       "A.ASM /c+ /y- /e+ /l+ /x- /o- /rHex /w0 /aINHX8M /m+ /t8 "},
      {{"DefaultRadix 2", "WarningLevel 2", "HexOutput 2"}, "A.ASM /c+ /y- /e+ /l+ /x- /o- /rDec /w1 /aINHX8S /t8 "},
      {{"DefaultRadix 3", "WarningLevel 3", "HexOutput 3", "MacroExpansion 2", "Processor MRVF03", "TabSize 12",
        "ExtraOptions /LMYLIST.LST", "CaseSensitive", "EnhancedMode", "ErrorFile", "ListFile",
        "CrossReferenceFile", "ObjectFile"},
       "A.ASM /c- /y+ /e- /l- /x+ /o+ /rOct /w2 /aINHX32 /m- /pMRVF03 /t12 /LMYLIST.LST"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> script = {"SourceFile A.ASM"};
    script.insert(script.end(), c.script.begin(), c.script.end());
    auto s = Start(script);
    EXPECT_TRUE(s->backend.refused.empty());
    // The line is built straight from the controls the script left behind. Nothing is assembled,
    // so A.ASM need not exist.
    EXPECT_EQ(s->w.options.BuildCommandLine(), c.line);
  }
}

// Typing is treated more strictly than loading: an unknown name from the settings file stays in
// the box as it is, while one typed here brings an error box and puts the default back. A known
// name is changed to the list's spelling.
TEST_F(WindowsTest, ATypedProcessorIsCheckedWhenTheBoxIsLeft) {
  const struct {
    const char* typed;
    const char* shown;
    bool box;
  } cases[] = {
      {"mrvf03", "Proc=MRVF03(listed)", false},
      {"default", "Proc=Default(default)", false},
      {"nosuch", "Proc=Default(default)", true},
      {"ksta03", "Proc=Default(default)", true},  // a processor kept out of the list
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // The second step moves to another control, and leaving the processor box is what starts the
    // check. The tab size is set to the 8 it already has, so nothing else changes.
    auto s = Start({std::string("Processor ") + c.typed, "TabSize 8"});
    EXPECT_NE(s->Options().find(c.shown), std::string::npos) << s->Options();
    EXPECT_EQ(s->backend.boxes,
              c.box ? std::vector<std::string>{"error: Illegal processor.  Select a processor from the list."}
                    : std::vector<std::string>{});
  }
}

// The step after Assemble goes to a control of the options window again; that it is not refused
// shows that the window still takes input once the error box is gone.
TEST_F(WindowsTest, AssembleWithoutASourceSaysSoAndTheWindowStays) {
  auto s = Start({"Assemble", "SourceFile"});
  EXPECT_EQ(s->backend.boxes, std::vector<std::string>{"error: Must select file a name."});
  EXPECT_TRUE(s->w.options.form.visible());
  EXPECT_FALSE(s->w.progress.form.visible());
  EXPECT_FALSE(s->w.app.terminated());
  EXPECT_TRUE(s->backend.refused.empty());
}

// The first dialog is answered without a name, which stands for dismissing it, and the second with
// a file. Both count as opened, so two dialogs are recorded.
TEST_F(WindowsTest, BrowseFillsTheSourceFieldWhenConfirmed) {
  auto s = Start({"SourceFile old.asm", "Browse", "file", "Browse", "file sub/new.asm"});
  EXPECT_EQ(s->w.options.form["SourceFile"].text, "sub/new.asm");
  EXPECT_EQ(s->backend.dialogs.size(), 2u);
}

// One run from the options window to OK, with what the status window and the error boxes must show
// at its end.
struct RunCase {
  const char* what;
  const char* source;  // nullptr: no source file
  const char* extra;
  const char* status;
  uint32_t color;
  int exitStatus;
  std::string box;     // "" for none
  const char* errors;  // the error count shown, "" when none is shown
};

TEST_F(WindowsTest, ARunShowsItsCountsAndResultAndOKEndsTheProgram) {
  using platform::ui::kGreen;
  using platform::ui::kRed;
  // Two kinds of failure are kept apart. Errors in the source let the run finish, so a count is
  // shown and no box appears. A missing source or a bad option stops the run with a box, and the
  // error count stays empty rather than "0". Both end with status 1.
  const RunCase cases[] = {
      {"success", kProgram, "", "Assembly Successful.", kGreen, 0, "", "0"},
      {"errors", kFaulty, "", "Errors Found.", kRed, 1, "", "1"},
      {"missing source", nullptr, "", "Assembler Error.", kRed, 1,
       "error: DOS Error: File not found. Couldn't open source file \"" + path("prog.asm") +
           "\": No such file or directory.",
       ""},
      {"bad extra option", kProgram, "/z", "Assembler Error.", kRed, 1, "error: Error in parameter \"/z\".", ""},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous row left: the source for the row that needs it missing, the hex
    // file because its existence is checked, and the settings so that the check at the end of the
    // loop sees what this row saved.
    for (const char* name : {"prog.asm", "prog.HEX", "Steloq.INI"}) std::remove(path(name).c_str());
    if (c.source != nullptr) zvtest::write_file(path("prog.asm"), c.source);
    auto s = Start({"SourceFile prog.asm", std::string("ExtraOptions ") + c.extra, "Assemble", "OK"});
    EXPECT_TRUE(s->backend.refused.empty());
    EXPECT_TRUE(s->w.app.terminated());
    EXPECT_EQ(s->status, c.exitStatus);
    platform::ui::Form& p = s->w.progress.form;
    EXPECT_FALSE(s->w.options.form.visible());
    EXPECT_EQ(p.caption, "Harnex v5.00");
    EXPECT_EQ(s->Progress("CurrentOperation"), c.status);
    EXPECT_EQ(p["CurrentOperation"].color, c.color);
    EXPECT_EQ(p["ProgressBar"].color, c.color);
    // The bar is full after a failure too, so it is the colour that tells the result, not the
    // length.
    EXPECT_EQ(p["ProgressBar"].value, 100);
    EXPECT_TRUE(p["OK"].visible);
    EXPECT_TRUE(p["Help"].visible);
    // Cancel makes sense only while the run goes on; at the end OK and Help take its place.
    EXPECT_FALSE(p["Cancel"].visible);
    EXPECT_EQ(s->backend.boxes, !c.box.empty() ? std::vector<std::string>{c.box} : std::vector<std::string>{});
    EXPECT_EQ(s->Progress("NumErrors"), c.errors);
    EXPECT_EQ(Exists("prog.HEX"), c.exitStatus == 0);
    // OK ends the program through the settings.
    EXPECT_NE(Read("Steloq.INI").find("\nSourceFile=prog.asm\n"), std::string::npos);
  }
}

TEST_F(WindowsTest, TheStatusWindowFollowsThePassesAndTheFile) {
  zvtest::write_file(path("prog.asm"), kProgram);
  auto s = Start({"SourceFile prog.asm", "Assemble", "OK"});
  EXPECT_EQ(s->status, 0);
  // The status window shows the source name in capitals although the script gave it in small
  // letters.
  EXPECT_EQ(s->Progress("CurrentFile"), "PROG.ASM");
  EXPECT_EQ(s->Progress("NumLines"), "4");
  EXPECT_EQ(s->Progress("NumWarnings"), "0");
  EXPECT_EQ(s->Progress("NumWarnMask"), "0");
  EXPECT_EQ(s->Progress("NumMessages"), "0");
  EXPECT_EQ(s->Progress("NumMessMask"), "0");
  std::vector<std::string> operations;
  // The same operation is repainted many times as the other fields change. Recording it only when
  // it differs from the last one recorded leaves the order of the phases.
  for (const std::string& r : s->backend.repaints) {
    for (const char* op : {"Building symbol table...", "Assembling...", "Building files...", "Assembly Successful."})
      if (r.find(op) != std::string::npos && (operations.empty() || operations.back() != op)) operations.push_back(op);
  }
  EXPECT_EQ(operations, (std::vector<std::string>{"Building symbol table...", "Assembling...", "Building files...",
                                                  "Assembly Successful."}));
  // The file and the percentage repaint only when they change: the four
  // lines of pass 2 give four percentages and one file name.
  int percents = 0;
  for (const std::string& r : s->backend.repaints)
    if (r.find("Assembling... | PROG.ASM") != std::string::npos) ++percents;
  EXPECT_EQ(percents, 5);
}

TEST_F(WindowsTest, CancelStopsTheRunAndTheCountsStayEmpty) {
  WriteBigSource();
  // An older hex file must survive the cancelled run. There is no older COD file, so none may
  // exist afterwards.
  zvtest::write_file(path("big.HEX"), "older\n");
  auto s = Start({"SourceFile big.asm", "Assemble", "pump 5", "Cancel", "OK"});
  EXPECT_TRUE(s->backend.refused.empty());
  EXPECT_EQ(s->status, 1);
  EXPECT_EQ(s->Progress("CurrentOperation"), "User Abort.");
  EXPECT_EQ(s->w.progress.form["CurrentOperation"].color, platform::ui::kRed);
  // The counts are filled in when a run completes. After a cancel they must be empty, because a
  // "0" would read as a result.
  for (const char* count : {"NumErrors", "NumWarnings", "NumWarnMask", "NumMessages", "NumMessMask", "NumLines"})
    EXPECT_EQ(s->Progress(count), "") << count;
  // Pass 1 stopped after the sixth line: pass 2 never showed the file.
  EXPECT_EQ(s->Progress("CurrentFile"), "");
  EXPECT_FALSE(Exists("big.COD"));
  EXPECT_EQ(Read("big.HEX"), "older\n");
  // OK leaves by the same way after a cancelled run, so the settings are saved here as well.
  EXPECT_TRUE(Exists("Steloq.INI"));
}

// A cancelled run is a failed run: every older output stays as it was, in
// object mode the object too, and the error file says that the run was
// cancelled (after the reports it had written by then).
TEST_F(WindowsTest, CancelKeepsEveryOlderOutputAndTheErrorFileSaysSo) {
  WriteBigSource();
  struct Case {
    const char* what;
    std::vector<std::string> script;
    std::vector<const char*> older;
  };
  // The object rows expect no older hex or cross-reference file, and each mode is stopped once
  // early in pass 1 and once in pass 2.
  const Case cases[] = {
      {"absolute, pass 1", {"SourceFile big.asm", "XrefFile", "Assemble", "pump 5", "Cancel", "OK"},
       {"big.LST", "big.XRF", "big.COD", "big.HEX"}},
      {"absolute, pass 2", {"SourceFile big.asm", "XrefFile", "Assemble", "pump 3000", "Cancel", "OK"},
       {"big.LST", "big.XRF", "big.COD", "big.HEX"}},
      {"object", {"SourceFile big.asm", "ObjectFile", "Assemble", "pump 5", "Cancel", "OK"},
       {"big.LST", "big.O", "big.COD"}},
      {"object, pass 2", {"SourceFile big.asm", "ObjectFile", "Assemble", "pump 3000", "Cancel", "OK"},
       {"big.LST", "big.O", "big.COD"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the settings saved by one row would reach the next. ObjectFile is a toggle:
    // saved as ON by the first object row, it would be switched off again by the script of the
    // second.
    std::filesystem::remove(Ini());
    // Each file's text holds its own name, so a file that was rewritten or swapped with another
    // shows up in the comparison.
    for (const char* name : c.older) zvtest::write_file(path(name), std::string("older ") + name);
    zvtest::write_file(path("big.ERR"), "older report\n");
    auto s = Start(c.script);
    EXPECT_EQ(s->status, 1);
    EXPECT_EQ(s->Progress("CurrentOperation"), "User Abort.");
    for (const char* name : c.older) EXPECT_EQ(Read(name), std::string("older ") + name) << name;
    // Its reports so far (in object mode the code outside a section), then that.
    const std::string report = Read("big.ERR");
    // The closing line "User Abort." and its line end are 12 characters. A shorter report has to
    // stop the test here, since size() - 12 would wrap round and substr would throw.
    ASSERT_GE(report.size(), 12u);
    EXPECT_EQ(report.substr(report.size() - 12), "User Abort.\n");
    // The error file is the one output that is replaced, so its older text must be gone.
    EXPECT_EQ(report.find("older"), std::string::npos);
    // Looks through the whole directory, because a temporary file left by the cancelled run could
    // have any base name.
    for (const auto& e : std::filesystem::directory_iterator(dir()))
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  }
}

TEST_F(WindowsTest, QuietClosesTheStatusWindowByItselfHalfASecondAfterTheRun) {
  zvtest::write_file(path("prog.asm"), kProgram);
  for (const char* quiet : {"/q", "/Q+"}) {
    SCOPED_TRACE(quiet);
    auto start = std::chrono::steady_clock::now();
    // The script has no OK step: the program has to end by itself for the terminated check to
    // hold.
    auto s = Start({"SourceFile prog.asm", std::string("ExtraOptions ") + quiet, "Assemble"});
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(s->w.app.terminated());
    EXPECT_EQ(s->status, 0);
    // Only the lower bound is checked, as an upper one would depend on the speed of the machine.
    // The steady clock keeps changes of the system time out of the measurement.
    EXPECT_GE(elapsed, std::chrono::milliseconds(500));
    EXPECT_FALSE(s->w.progress.form["OK"].visible);
    EXPECT_FALSE(s->w.progress.form["Help"].visible);
    EXPECT_EQ(s->Progress("CurrentOperation"), "Assembly Successful.");
    EXPECT_TRUE(Exists("prog.HEX"));
  }
  // A failed quiet run tells so in its status.
  zvtest::write_file(path("prog.asm"), kFaulty);
  auto s = Start({"SourceFile prog.asm", "ExtraOptions /q", "Assemble"});
  EXPECT_TRUE(s->w.app.terminated());
  EXPECT_EQ(s->status, 1);
}

// Closing the window acts as a cancel followed by the end of the program: the outputs are absent,
// the status is 1 and the settings are saved.
TEST_F(WindowsTest, ClosingTheStatusWindowDuringTheRunEndsTheProgramOnceItHasCleanedUp) {
  WriteBigSource();
  auto s = Start({"SourceFile big.asm", "Assemble", "pump 3", "close", "OK"});
  EXPECT_TRUE(s->w.app.terminated());
  EXPECT_EQ(s->status, 1);
  EXPECT_EQ(s->backend.remaining(), 1u);  // the program ended before OK was wanted
  EXPECT_FALSE(Exists("big.COD"));
  EXPECT_FALSE(Exists("big.HEX"));
  EXPECT_TRUE(Exists("Steloq.INI"));
}

TEST_F(WindowsTest, HelpOpensAtFAQFromTheStatusWindowAndAboutFromHelp) {
  zvtest::write_file(path("prog.asm"), kProgram);
  // The first OK closes the help window and the second the status window, which ends the program.
  auto s = Start({"SourceFile prog.asm", "Assemble", "Help", "OK", "OK"});
  EXPECT_TRUE(s->backend.refused.empty());
  EXPECT_EQ(s->status, 0);
  platform::ui::Form& help = s->w.help.form;
  EXPECT_EQ(help["Tabs"].itemIndex, 6);
  EXPECT_EQ(help["Tabs"].items[6], "FAQ");
  EXPECT_EQ(help["Page"].text, harnex::HelpWindow::Pages()[6].text);
  EXPECT_NE(help["Page"].text.find("ERRORLEVEL -302"), std::string::npos);

  // Here help is opened from the options window. The first OK closes About, the second closes
  // help, and Exit then reaches the options window. The tab is chosen by its title and must end up
  // as index 3.
  auto t = Start({"Help", "Tabs Extra Options", "About", "OK", "OK", "Exit"});
  EXPECT_TRUE(t->backend.refused.empty());
  EXPECT_TRUE(t->w.app.terminated());
  EXPECT_EQ(t->w.help.form.caption, "Harnex v5.00 - Talvo Devices");
  EXPECT_EQ(t->w.help.form["Tabs"].itemIndex, 3);
  EXPECT_NE(t->w.help.form["Page"].text.find("     /DDebug /DTestVal=12\n"), std::string::npos);
  EXPECT_NE(t->w.help.form["Page"].text.find("     /LMYLIST.LST\n"), std::string::npos);
  EXPECT_EQ(t->w.about.form.caption, " About Harnex");
  EXPECT_EQ(t->w.about.form["Version"].text, "Version 5.00");
}

TEST_F(WindowsTest, ASourcePathOverSixtyTwoCharactersEndsTheProgramAtOnce) {
  // 59 letters and ".asm" make 63 characters, one more than is allowed.
  std::string name(59, 'a');
  auto s = Start({"SourceFile " + name + ".asm", "Assemble", "OK"});
  EXPECT_EQ(s->backend.boxes, std::vector<std::string>{"error: Source file path may not exceed 62 characters"});
  EXPECT_EQ(s->status, 1);
  // The OK step is left over and no settings file exists, so this way out skips both the status
  // window and the saving that OK and Exit do.
  EXPECT_EQ(s->backend.remaining(), 1u);
  EXPECT_FALSE(Exists("Steloq.INI"));
  EXPECT_FALSE(Exists(name + ".COD"));
}

// The quotes keep the blank inside the name of the list file, so it replaces prog.LST. The
// cross-reference file shows that the option after the closing quote is still read as a word of
// its own.
TEST_F(WindowsTest, ExtraOptionsKeepAQuotedNameWithBlanksInOneWord) {
  zvtest::write_file(path("prog.asm"), kProgram);
  auto s = Start({"SourceFile prog.asm", "ExtraOptions /l\"my list.lst\" /x", "Assemble", "OK"});
  EXPECT_EQ(s->status, 0);
  EXPECT_TRUE(Exists("my list.lst"));
  EXPECT_FALSE(Exists("prog.LST"));
  EXPECT_TRUE(Exists("prog.XRF"));
}

// The numbers lie in separate ranges with their own prefixes. 18 and 19 stand on either side of
// the end of one range; 19 and 999 have no text of their own, so the number itself is shown. 0
// gives an empty text.
TEST(RunTimeErrors, NumbersGiveTheirTexts) {
  const struct {
    int number;
    const char* text;
  } cases[] = {
      {0, ""},
      {1, "DOS Error: Invalid function number."},
      {2, "DOS Error: File not found."},
      {18, "DOS Error: No more files."},
      {19, "Unrecognized error: 19."},
      {100, "I/O Error: Disk read error."},
      {106, "I/O Error: Invalid numeric format."},
      {150, "Critical Error: Disk is write-protected."},
      {162, "Critical Error: Hardware failure."},
      {200, "*** FATAL ERROR: Division by zero."},
      {216, "*** FATAL ERROR: General Protection fault."},
      {999, "Unrecognized error: 999."},
  };
  for (const auto& c : cases) EXPECT_EQ(harnex::RunTimeErrorText(c.number), c.text) << c.number;
}

// ---- The built program on its terminal -------------------------------------------

class TerminalStartTest : public zvtest::TempDirTest {
 protected:
  // The program on its terminal, with the user's settings folder and home in
  // the test's directory.
  zvtest::RunResult Start(const std::string& input, const std::string& display = "DISPLAY=",
                          const std::string& config = "") {
    // run takes the input through a pointer, so the text is copied into a local that outlives the
    // call.
    std::string in = input;
    // display and config are complete NAME=value strings. An empty config therefore means the
    // default folder in the test's directory, while "XDG_CONFIG_HOME=" passes on a variable that
    // is set but empty.
    return zvtest::run(program_, {}, dir(), &in,
                       {display, config.empty() ? "XDG_CONFIG_HOME=" + path("cfg") : config, "HOME=" + path("home")});
  }
  // Not constant, because one test points it at a copy of the program before calling Start.
  std::string program_ = zvtest::tool("harnexgui");
};

TEST_F(TerminalStartTest, StartedWithoutArgumentsItIsDrivenThroughStandardInput) {
  zvtest::write_file(path("prog.asm"), kProgram);
  // Without a display the windows are text forms on the terminal.
  zvtest::RunResult r = Start(
      "SourceFile prog.asm\n"
      "HexOutput INHX8M\n"
      "ExtraOptions /x\n"
      "Assemble\n"
      "OK\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("== Harnex v5.00 - Talvo Devices ==\n  1) Source File Name: \n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("> Assemble\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Harnex v5.00: Assembly Successful. | PROG.ASM | Errors: 0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  1) [OK]\n"), std::string::npos) << r.out;
  // One record of four bytes at address 0: NOP is 0000 and GOTO 0 is 2800, each with its low byte
  // first. The sum is 04 + 28 = 2C, and 100 - 2C gives the check byte D4.
  EXPECT_EQ(zvtest::read_file(path("prog.HEX")), ":0400000000000028D4\r\n:00000001FF\r\n");
  EXPECT_TRUE(zvtest::exists(path("prog.XRF")));
  std::string ini = zvtest::read_file(path("cfg/zorvan/Steloq.INI"));
  EXPECT_NE(ini.find("[harnexgui]\nSourceFile=prog.asm\nRadix=0\nWarningLevel=0\nHexOutput=1\n"), std::string::npos)
      << ini;

  // The next start finds the settings; bad input ends in a message, and the
  // end of the input closes the status window.
  zvtest::write_file(path("prog.asm"), kFaulty);
  // So they are with a display that cannot be opened.
  r = Start("bogus command\nAssemble\n", "DISPLAY=:65000");
  // The status comes from the source with one error. The unknown command before it is answered
  // with a message and does not stop the input.
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("  1) Source File Name: prog.asm\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("no control \"bogus\" here\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Errors Found."), std::string::npos) << r.out;
  // The hex file of the first, successful run is still there unchanged after the failed one.
  EXPECT_EQ(zvtest::read_file(path("prog.HEX")), ":0400000000000028D4\r\n:00000001FF\r\n");
}

// A command line holds at most 65,536 characters: a longer one, or an
// input that never ends a line, ends the input with a message and status 1,
// and only that much is read and shown.
TEST_F(TerminalStartTest, ACommandLinePastItsBoundEndsTheInput) {
  const std::string refused = "Command line longer than 65536 characters: the input is not read further.\n";
  const std::string command = "SourceFile ";
  struct Case {
    const char* what;
    std::string input;
    bool accepted;
  };
  // The command word counts towards the bound: "SourceFile " has 11 characters, so 65525 letters
  // fill the line exactly and 65526 go one past it. The last two rows hold no line end at all, 8
  // MiB of letters and 1 MiB of NUL bytes.
  const Case cases[] = {
      {"at the bound", command + std::string(65536 - command.size(), 'y') + "\nclose\n", true},
      {"one past", command + std::string(65537 - command.size(), 'y') + "\nclose\n", false},
      {"far past, no line end", std::string(8 << 20, 'x'), false},
      {"NUL bytes", std::string(1 << 20, '\0'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zvtest::RunResult r = Start(c.input);
    EXPECT_EQ(r.status, c.accepted ? 0 : 1) << r.err;
    EXPECT_EQ(r.err, c.accepted ? "" : refused);
    // Leaves room for a line of full length to appear more than once, but fails if the 8 MiB input
    // were echoed.
    EXPECT_LT(r.out.size(), size_t{3} * 65536);
  }
  // An input that never ends (a device of zeros) ends as well.
  const pid_t pid = zvtest::start_program(program_, {}, dir(), {"DISPLAY=", "XDG_CONFIG_HOME=" + path("cfg"),
                                          "HOME=" + path("home")}, "/dev/zero", path("out.txt"), path("err.txt"), -1);
  ASSERT_GT(pid, 0);
  zvtest::Child child;
  child.adopt(pid);
  // The wait is limited, so a program that went on reading zeros would fail the test instead of
  // holding it up for good.
  ASSERT_TRUE(child.wait(120000)) << "the program did not end";
  EXPECT_EQ(child.status(), 1);
  EXPECT_EQ(zvtest::read_file(path("err.txt")), refused);
}

TEST_F(TerminalStartTest, SettingsAreKeptInTheUsersConfigFolderAndNotBesideTheProgram) {
  // A copy of the program with a settings file beside it, which it ignores.
  ASSERT_TRUE(std::filesystem::create_directory(path("tools")));
  // From here on Start runs the copy, so the settings file written next to it is the one the
  // program would find beside itself.
  program_ = path("tools/harnexgui");
  std::filesystem::copy_file(zvtest::tool("harnexgui"), program_);
  const std::string beside = "[harnexgui]\nSourceFile=beside.asm\nExtraOptions=/beside\n";
  zvtest::write_file(path("tools/Steloq.INI"), beside);
  const struct {
    const char* what;
    std::string config;
    const char* file;
  } cases[] = {
      {"XDG_CONFIG_HOME names the folder above ours", "XDG_CONFIG_HOME=" + path("cfg"), "cfg/zorvan/Steloq.INI"},
      {"an empty XDG_CONFIG_HOME counts as unset", "XDG_CONFIG_HOME=", "home/.config/zorvan/Steloq.INI"},
      {"a relative one is ignored", "XDG_CONFIG_HOME=relative", "home/.config/zorvan/Steloq.INI"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both places are emptied for each row, so the program has to make the folders itself. The
    // last two rows save to the same file, and the second of them must not read what the first one
    // saved.
    std::filesystem::remove_all(path("cfg"));
    std::filesystem::remove_all(path("home"));
    // The folders are made when the settings are saved.
    zvtest::RunResult r = Start("ExtraOptions /x\nExit\n", "DISPLAY=", c.config);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // An empty source name shows that the file beside the program, which names beside.asm, was not
    // loaded.
    EXPECT_NE(r.out.find("  1) Source File Name: \n"), std::string::npos) << r.out;
    std::string ini = zvtest::read_file(path(c.file));
    EXPECT_NE(ini.find("[harnexgui]\nSourceFile=\nRadix=0\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("\nExtraOptions=/x\n"), std::string::npos) << ini;
    struct stat folder {};
    ASSERT_EQ(::stat(platform::split_path(path(c.file)).dir.c_str(), &folder), 0);
    // The mask 077 covers the rights of the group and of others: mode 0700 gives 0, while 0755
    // would give 055.
    EXPECT_EQ(folder.st_mode & 077, 0u) << "the settings folder is the user's own";
    // The next start reads them back from there.
    r = Start("Exit\n", "DISPLAY=", c.config);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(") Extra Options: /x\n"), std::string::npos) << r.out;
    // The program runs in the test's directory, so a relative folder that was used after all would
    // appear here.
    EXPECT_FALSE(zvtest::exists(path("relative")));
  }
  EXPECT_EQ(zvtest::read_file(path("tools/Steloq.INI")), beside);
  // The folder must hold the same two entries as before. Capitals come before small letters in the
  // expected order.
  EXPECT_EQ(platform::list_directory(path("tools")), (std::vector<std::string>{"Steloq.INI", "harnexgui"}));
}

TEST_F(TerminalStartTest, ABatchRunWithoutADisplayReportsOnTheTerminal) {
  // A display that cannot be opened is no display: the counts and the
  // result go to standard output, and nothing waits for the user.
  zvtest::write_file(path("prog.asm"), kFaulty);
  // An empty input that ends at once. With a file name as argument the program takes no commands,
  // so it has to finish without any.
  std::string none;
  zvtest::RunResult r = zvtest::run(program_, {"prog.asm"}, dir(), &none,
                                    {"DISPLAY=:65000", "XDG_CONFIG_HOME=" + path("cfg"), "HOME=" + path("home")});
  EXPECT_EQ(r.status, 1) << r.err;
  // The whole output is compared, so a window drawn as a text form would fail the test as well as
  // a wrong count. The 3 lines are those of the faulty source.
  EXPECT_EQ(r.out, "Errors   : 1\nWarnings : 0 reported, 0 suppressed\nMessages : 0 reported, 0 suppressed\n"
                   "Lines Assembled : 3\nErrors Found.\n");
  // A batch run keeps no settings.
  EXPECT_FALSE(zvtest::exists(path("cfg")));
  EXPECT_FALSE(zvtest::exists(path("home")));
}

}  // namespace
