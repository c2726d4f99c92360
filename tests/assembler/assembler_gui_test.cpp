// harnexgui started without arguments on an X display: its options window
// and status window as real windows on a virtual display of the test's own,
// found by their captions, driven with the mouse and keyboard, and
// photographed into the build tree. The program's settings folder is in the
// test's directory; and harnexgui started with arguments, whose main window
// is the status window, on fresh displays too.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/testsupport.h"
#include "tests/support/xdisplay.h"

namespace {

const char* const kProgram = "        processor MRVF03\n        nop\n        goto 0\n        end\n";
// An instruction without its operand: one error.
const char* const kFaulty = "        processor MRVF03\n        movlw\n        end\n";
const char* const kOptionsCaption = "^Harnex v5\\.00 - Talvo Devices$";
const char* const kStatusCaption = "^Harnex v5\\.00$";

// Where the windows' controls are, in client pixels.
struct Spot {
  int x, y;
};
constexpr Spot kSourceFile{300, 40};
constexpr Spot kHexadecimal{150, 111};
constexpr Spot kCrossReferenceFile{30, 255};
constexpr Spot kExit{436, 363};
constexpr Spot kAssemble{538, 363};
constexpr Spot kCancel{103, 230};

class GuiTest : public zvtest::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    std::string why;
    if (!zvtest::on_path("Xvfb")) GTEST_SKIP() << "no virtual X display: Xvfb is not installed";
    ASSERT_TRUE(display_.start(why)) << why;
  }

  // The program's environment: the display, and its settings folder and
  // home (where the window toolkit keeps its own files) in the test's directory.
  std::vector<std::string> Env() const { return {display_.env(), "XDG_CONFIG_HOME=" + dir(), "HOME=" + dir()}; }
  std::string Ini() const { return path("zorvan/Steloq.INI"); }
  void WriteIni(const std::string& text) {
    std::filesystem::create_directories(path("zorvan"));
    zvtest::write_file(Ini(), text);
  }

  // Starts the program on the display: without arguments, it shows the options window.
  void Start(const std::vector<std::string>& args = {}) {
    ASSERT_TRUE(program_.start(zvtest::tool("harnexgui"), args, dir(), Env(), path("gui.log")));
    if (!args.empty()) return;
    options_ = display_.findWindow(kOptionsCaption);
    ASSERT_FALSE(options_.empty()) << "the options window did not appear";
  }

  // Presses the status window's default button (OK) until the program ends:
  // OK appears only once the run is over.
  int PressOKUntilTheEnd(const std::string& status) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!program_.wait(200)) {
      if (std::chrono::steady_clock::now() >= until) {
        ADD_FAILURE() << "the program did not end";
        return -1;
      }
      zvtest::run_within("xdotool", {"mousemove", "--window", status, "2", "2", "key", "Return"}, 5000,
                         {display_.env()});
    }
    return program_.status();
  }

  bool WaitForFile(const std::string& name, int milliseconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!zvtest::exists(path(name))) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // A picture of a window, kept in the build tree.
  void Screenshot(const std::string& window, const std::string& name) {
    std::string dir = ZV_SCREENSHOT_DIR;
    ::mkdir(dir.c_str(), 0755);
    std::string png = dir + "/" + name;
    ASSERT_TRUE(display_.screenshot(window, png, this->dir())) << png;
    EXPECT_EQ(zvtest::read_file(png).substr(0, 8), "\x89PNG\r\n\x1a\n");
  }

  void Click(const std::string& window, Spot s) { display_.click(window, s.x, s.y); }

  zvtest::VirtualDisplay display_;
  zvtest::Child program_;
  std::string options_;
};

TEST_F(GuiTest, TheOptionsWindowAssemblesTheSourceTypedIntoIt) {
  zvtest::write_file(path("prog.asm"), kProgram);
  Start();
  // The client area keeps its size and sits in the middle of the screen.
  EXPECT_EQ(display_.geometry(options_), "600x400 at 212,184");
  std::string hints = display_.sizeHints(options_);
  EXPECT_NE(hints.find("minimum size: 600 by 400"), std::string::npos) << hints;
  EXPECT_NE(hints.find("maximum size: 600 by 400"), std::string::npos) << hints;
  // The hint of the control under the mouse shows at the bottom.
  display_.xdotool({"mousemove", "--window", options_, std::to_string(kSourceFile.x), std::to_string(kSourceFile.y)});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Screenshot(options_, "options.png");

  Click(options_, kSourceFile);
  display_.type(options_, "prog.asm");
  Click(options_, kCrossReferenceFile);
  Click(options_, kAssemble);
  std::string status = display_.findWindow(kStatusCaption);
  ASSERT_FALSE(status.empty()) << "the status window did not appear";
  EXPECT_EQ(display_.geometry(status), "205x255 at 409,256");
  // The options window made way for it.
  EXPECT_EQ(display_.findWindow(kOptionsCaption, 0), "");
  ASSERT_TRUE(WaitForFile("prog.HEX", 60000));
  // The counts are shown once the files are written.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Screenshot(status, "status.png");
  EXPECT_EQ(PressOKUntilTheEnd(status), 0) << zvtest::read_file(path("gui.log"));

  // The same files as the command line makes with the same switches.
  ASSERT_TRUE(std::filesystem::create_directory(path("batch")));
  zvtest::write_file(path("batch/prog.asm"), kProgram);
  zvtest::RunResult batch = zvtest::run(zvtest::tool("harnexgui"), {"prog.asm", "/x+", "/q"}, path("batch"));
  ASSERT_EQ(batch.status, 0) << batch.out << batch.err;
  EXPECT_EQ(zvtest::read_file(path("prog.HEX")), zvtest::read_file(path("batch/prog.HEX")));
  for (const char* out : {"prog.LST", "prog.ERR", "prog.COD", "prog.XRF"}) EXPECT_TRUE(zvtest::exists(path(out))) << out;
  std::string ini = zvtest::read_file(Ini());
  EXPECT_NE(ini.find("[harnexgui]\nSourceFile=prog.asm\nRadix=0\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("\nXrefFile=ON\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("\nTop=184\nLeft=212\n"), std::string::npos) << ini;
}

// Cancel (its button, or Escape in the status window) stops the run; the
// run fails and keeps every older output, its error file says so.
TEST_F(GuiTest, CancelStopsALongRun) {
  std::string text = "        processor MRVF03\n";
  for (int i = 0; i < 150000; ++i) text += "        nop\n";
  zvtest::write_file(path("big.asm"), text + "        end\n");
  for (bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "Cancel");
    WriteIni("[harnexgui]\nSourceFile=big.asm\n");
    for (const char* name : {"big.LST", "big.HEX"}) zvtest::write_file(path(name), "older");
    zvtest::write_file(path("big.ERR"), "older report\n");
    Start();
    // Enter presses Assemble, the default button.
    display_.key(options_, "Return");
    std::string status = display_.findWindow(kStatusCaption);
    ASSERT_FALSE(status.empty()) << "the status window did not appear";
    if (escape) display_.key(status, "Escape");
    else Click(status, kCancel);
    EXPECT_EQ(PressOKUntilTheEnd(status), 1) << zvtest::read_file(path("gui.log"));
    EXPECT_FALSE(zvtest::exists(path("big.COD")));
    for (const char* name : {"big.LST", "big.HEX"}) EXPECT_EQ(zvtest::read_file(path(name)), "older") << name;
    EXPECT_EQ(zvtest::read_file(path("big.ERR")), "User Abort.\n");
    EXPECT_NE(zvtest::read_file(Ini()).find("\nSourceFile=big.asm\n"), std::string::npos);
  }
}

TEST_F(GuiTest, ExitAndEscapeCloseWithoutAssemblingAndSaveTheSettings) {
  zvtest::write_file(path("prog.asm"), kProgram);
  for (bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "Exit");
    // A saved position puts the window there.
    WriteIni("[harnexgui]\nSourceFile=prog.asm\nTop=50\nLeft=60\n");
    Start();
    EXPECT_EQ(display_.geometry(options_), "600x400 at 60,50");
    Click(options_, kHexadecimal);
    if (escape) display_.key(options_, "Escape");
    else Click(options_, kExit);
    ASSERT_TRUE(program_.wait(60000)) << "the program did not end";
    EXPECT_EQ(program_.status(), 0);
    EXPECT_FALSE(zvtest::exists(path("prog.COD")));
    EXPECT_FALSE(zvtest::exists(path("prog.HEX")));
    // Keys already in the file keep their places.
    std::string ini = zvtest::read_file(Ini());
    EXPECT_EQ(ini.substr(0, 55), "[harnexgui]\nSourceFile=prog.asm\nTop=50\nLeft=60\nRadix=1\n") << ini;
  }
}

TEST_F(GuiTest, AQuietRunClosesTheStatusWindowByItself) {
  zvtest::write_file(path("prog.asm"), kProgram);
  WriteIni("[harnexgui]\nSourceFile=prog.asm\nExtraOptions=/q\n");
  Start();
  auto pressed = std::chrono::steady_clock::now();
  display_.key(options_, "Return");
  ASSERT_TRUE(program_.wait(60000)) << "the program did not end by itself";
  EXPECT_GE(std::chrono::steady_clock::now() - pressed, std::chrono::milliseconds(500));
  EXPECT_EQ(program_.status(), 0);
  EXPECT_TRUE(zvtest::exists(path("prog.HEX")));
}

TEST_F(GuiTest, ABatchRunShowsTheStatusWindowAsItsMainWindow) {
  zvtest::write_file(path("prog.asm"), kProgram);
  Start({"prog.asm", "/x"});
  std::string status = display_.findWindow(kStatusCaption);
  ASSERT_FALSE(status.empty()) << "the status window did not appear: " << zvtest::read_file(path("gui.log"));
  EXPECT_EQ(display_.geometry(status), "205x255 at 409,256");
  ASSERT_TRUE(WaitForFile("prog.HEX", 60000));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Screenshot(status, "batch-status.png");
  // The options window never shows.
  EXPECT_EQ(display_.findWindow(kOptionsCaption, 0), "");
  EXPECT_EQ(PressOKUntilTheEnd(status), 0);
  // Nothing went to the terminal, and a batch run keeps no settings.
  EXPECT_EQ(zvtest::read_file(path("gui.log")), "");
  EXPECT_FALSE(zvtest::exists(path("zorvan")));
  EXPECT_TRUE(zvtest::exists(path("prog.XRF")));

  // With /q the window closes by itself half a second after the run, and
  // the exit status tells the result.
  zvtest::write_file(path("prog.asm"), kFaulty);
  auto started = std::chrono::steady_clock::now();
  Start({"prog.asm", "/q"});
  EXPECT_FALSE(display_.findWindow(kStatusCaption).empty()) << "the status window did not appear";
  ASSERT_TRUE(program_.wait(60000)) << "the program did not end by itself";
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
  EXPECT_EQ(program_.status(), 1);
  EXPECT_EQ(zvtest::read_file(path("gui.log")), "");
  EXPECT_NE(zvtest::read_file(path("prog.ERR")).find("Error[128]"), std::string::npos);
}

// A plain X server resets itself when its last client leaves. The program
// keeps one connection from its start to its end, so a display that had no
// client before it is never lost in between.
class FreshDisplayTest : public zvtest::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    if (!zvtest::on_path("Xvfb")) GTEST_SKIP() << "no virtual X display: Xvfb is not installed";
  }
  std::vector<std::string> Env(const zvtest::VirtualDisplay& d) const {
    return {d.env(), "XDG_CONFIG_HOME=" + dir(), "HOME=" + dir()};
  }
};

TEST_F(FreshDisplayTest, TheOptionsWindowOpensOnTenFreshDisplaysInARow) {
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE("display " + std::to_string(i + 1));
    zvtest::VirtualDisplay display;
    std::string why;
    ASSERT_TRUE(display.start(why)) << why;
    zvtest::Child program;
    ASSERT_TRUE(program.start(zvtest::tool("harnexgui"), {}, dir(), Env(display), path("gui.log")));
    std::string options = display.findWindow(kOptionsCaption);
    EXPECT_FALSE(options.empty()) << "the options window did not appear: " << zvtest::read_file(path("gui.log"));
    if (!options.empty()) display.key(options, "Escape");
    ASSERT_TRUE(program.wait(30000)) << "the program did not end";
    EXPECT_EQ(program.status(), 0);
    // No terminal form stood in for the window.
    EXPECT_EQ(zvtest::read_file(path("gui.log")), "");
  }
}

TEST_F(FreshDisplayTest, ABatchRunKeepsTheOneConnectionItOpened) {
  // A server that ends when its last client leaves: a program that let go
  // of the display and reached for it again would find none.
  zvtest::write_file(path("prog.asm"), kProgram);
  zvtest::VirtualDisplay display;
  std::string why;
  ASSERT_TRUE(display.start(why, {"-terminate"})) << why;
  zvtest::Child program;
  ASSERT_TRUE(program.start(zvtest::tool("harnexgui"), {"prog.asm"}, dir(), Env(display), path("gui.log")));
  // The program is connected before it writes: from then on the test's own
  // clients cannot end the server.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!zvtest::exists(path("prog.HEX")) && program.running() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(zvtest::exists(path("prog.HEX")));
  // The status window waits for OK.
  std::string status = display.findWindow(kStatusCaption);
  ASSERT_FALSE(status.empty()) << "the status window did not appear: " << zvtest::read_file(path("gui.log"));
  while (!program.wait(200) && std::chrono::steady_clock::now() < until)
    zvtest::run_within("xdotool", {"mousemove", "--window", status, "2", "2", "key", "Return"}, 5000, {display.env()});
  ASSERT_FALSE(program.running()) << "the program did not end";
  EXPECT_EQ(program.status(), 0);
  // The window showed the result: nothing went to the terminal.
  EXPECT_EQ(zvtest::read_file(path("gui.log")), "");
  EXPECT_EQ(zvtest::read_file(path("prog.HEX")), ":020000040000FA\r\n:0400000000000028D4\r\n:00000001FF\r\n");
}

}  // namespace
