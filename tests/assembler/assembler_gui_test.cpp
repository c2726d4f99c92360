// harnexgui started without arguments on an X display: its options window
// and status window as real windows on a virtual display of the test's own,
// found by their captions, driven with the mouse and keyboard, and
// photographed into the build tree. The program runs as a copy in the
// test's directory, so its settings file stays there.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/testsupport.h"
#include "tests/support/xdisplay.h"

namespace {

const char* const kProgram = "        processor MRVF03\n        nop\n        goto 0\n        end\n";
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
    std::filesystem::copy_file(zvtest::tool("harnexgui"), path("harnexgui"));
  }

  // Starts the program without arguments on the display, with its home in
  // the test's directory too (the window toolkit keeps its own files there).
  void Start() {
    ASSERT_TRUE(program_.start(path("harnexgui"), {}, dir(), {display_.env(), "HOME=" + dir()}, path("gui.log")));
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
  std::string ini = zvtest::read_file(path("Steloq.INI"));
  EXPECT_NE(ini.find("[harnexgui]\nSourceFile=prog.asm\nRadix=0\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("\nXrefFile=ON\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("\nTop=184\nLeft=212\n"), std::string::npos) << ini;
}

TEST_F(GuiTest, CancelStopsALongRun) {
  std::string text = "        processor MRVF03\n";
  for (int i = 0; i < 150000; ++i) text += "        nop\n";
  zvtest::write_file(path("big.asm"), text + "        end\n");
  zvtest::write_file(path("Steloq.INI"), "[harnexgui]\nSourceFile=big.asm\n");
  Start();
  // Enter presses Assemble, the default button.
  display_.key(options_, "Return");
  std::string status = display_.findWindow(kStatusCaption);
  ASSERT_FALSE(status.empty()) << "the status window did not appear";
  Click(status, kCancel);
  EXPECT_EQ(PressOKUntilTheEnd(status), 1) << zvtest::read_file(path("gui.log"));
  EXPECT_FALSE(zvtest::exists(path("big.COD")));
  EXPECT_FALSE(zvtest::exists(path("big.HEX")));
  EXPECT_NE(zvtest::read_file(path("Steloq.INI")).find("\nSourceFile=big.asm\n"), std::string::npos);
}

TEST_F(GuiTest, ExitAndEscapeCloseWithoutAssemblingAndSaveTheSettings) {
  zvtest::write_file(path("prog.asm"), kProgram);
  for (bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "Exit");
    // A saved position puts the window there.
    zvtest::write_file(path("Steloq.INI"), "[harnexgui]\nSourceFile=prog.asm\nTop=50\nLeft=60\n");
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
    std::string ini = zvtest::read_file(path("Steloq.INI"));
    EXPECT_EQ(ini.substr(0, 55), "[harnexgui]\nSourceFile=prog.asm\nTop=50\nLeft=60\nRadix=1\n") << ini;
  }
}

TEST_F(GuiTest, AQuietRunClosesTheStatusWindowByItself) {
  zvtest::write_file(path("prog.asm"), kProgram);
  zvtest::write_file(path("Steloq.INI"), "[harnexgui]\nSourceFile=prog.asm\nExtraOptions=/q\n");
  Start();
  auto pressed = std::chrono::steady_clock::now();
  display_.key(options_, "Return");
  ASSERT_TRUE(program_.wait(60000)) << "the program did not end by itself";
  EXPECT_GE(std::chrono::steady_clock::now() - pressed, std::chrono::milliseconds(500));
  EXPECT_EQ(program_.status(), 0);
  EXPECT_TRUE(zvtest::exists(path("prog.HEX")));
}

}  // namespace
