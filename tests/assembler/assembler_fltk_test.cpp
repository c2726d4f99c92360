// The assembler's windows in this process on a virtual X display, driven
// with the mouse and keyboard through xdotool, with the program's state and
// what its windows show checked between the steps: the hints under the
// mouse, the processor list, the file dialog, help and About, and the
// status window's counts and result.

#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Window.H>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <thread>

#include "assembler/windows.h"
#include "platform/fltk_window.h"
#include "platform/path.h"
#include "tests/support/testsupport.h"
#include "tests/support/xdisplay.h"

namespace {

using platform::ui::Form;
using platform::ui::UserAction;

// The window toolkit opens its display once for the process: one virtual
// display serves every test here. Its own files go to a private home.
zvtest::VirtualDisplay* SharedDisplay(std::string& why) {
  static zvtest::VirtualDisplay display;
  static bool started = false;
  static std::string failure;
  static std::string home;
  if (!started && failure.empty()) {
    if (display.start(failure)) {
      started = true;
      char name[] = "/tmp/zvtest-homeXXXXXX";
      home = ::mkdtemp(name) != nullptr ? name : "";
      static struct Remove {
        ~Remove() {
          std::error_code ec;
          if (!home.empty()) std::filesystem::remove_all(home, ec);
        }
      } remove;
      ::setenv("HOME", home.c_str(), 1);
      ::setenv("DISPLAY", display.name().c_str(), 1);
    }
  }
  why = failure;
  return started ? &display : nullptr;
}

// The window back end with a script of user input: each step sends its
// input with xdotool and lasts until the program's state satisfies it. The
// steps advance whenever the program looks for user actions, so the
// program runs as it would for a person.
class DrivenBackend : public platform::ui::FltkBackend {
 public:
  struct Step {
    std::string what;
    std::function<std::vector<std::string>()> input;  // xdotool's arguments, made when the step starts
    std::function<bool()> done;                         // none: the input alone
  };
  explicit DrivenBackend(zvtest::VirtualDisplay& display) : display_(display) {}
  std::deque<Step> steps;
  std::vector<std::string> failures;

  bool nextAction(Form& form, bool wait, UserAction& action) override {
    for (;;) {
      Advance();
      if (FltkBackend::nextAction(form, false, action)) return true;
      if (!wait) return false;
      if (steps.empty() && !driving_) {
        // The script is over and the program still waits: close its window.
        failures.push_back("the program still waited for the user after the script");
        action = UserAction();
        action.kind = UserAction::Kind::Close;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // A message box would wait for the user where the script cannot go on:
  // what it would say is kept instead.
  void messageBox(const std::string& text, platform::ui::BoxIcon) override { boxes.push_back(text); }
  std::vector<std::string> boxes;

  std::string Id(const Form& f) const { return std::to_string(windowId(f)); }

 private:
  void Advance() {
    auto now = std::chrono::steady_clock::now();
    if (driving_) {
      Step& step = steps.front();
      if (input_.running()) {
        if (now < deadline_) return;
        input_.stop();
      }
      if (!step.done || step.done()) {
        steps.pop_front();
        driving_ = false;
      } else if (now >= deadline_) {
        failures.push_back(step.what + ": not done in time");
        steps.clear();
        driving_ = false;
      }
      return;
    }
    if (steps.empty()) return;
    std::vector<std::string> args = steps.front().input();
    deadline_ = now + std::chrono::seconds(40);
    driving_ = true;
    if (!input_.start("xdotool", args, "", {display_.env()})) failures.push_back(steps.front().what + ": no xdotool");
  }

  zvtest::VirtualDisplay& display_;
  zvtest::Child input_;
  bool driving_ = false;
  std::chrono::steady_clock::time_point deadline_;
};

std::vector<std::string> Click(const std::string& window, int x, int y) {
  return {"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"};
}

std::vector<std::string> Key(const std::string& window, const std::string& keys) {
  return {"mousemove", "--window", window, "2", "2", "key", keys};
}

class FltkWindowsTest : public zvtest::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    if (!zvtest::on_path("Xvfb")) GTEST_SKIP() << "no virtual X display: Xvfb is not installed";
    std::string why;
    display_ = SharedDisplay(why);
    ASSERT_NE(display_, nullptr) << why;
    // A window that waits for input the script never sends ends the test
    // program rather than hanging it.
    ::alarm(240);
    home_ = platform::current_dir();
    // The assembler opens the names it is given from the current directory.
    ASSERT_EQ(::chdir(dir().c_str()), 0);
    backend_ = std::make_unique<DrivenBackend>(*display_);
    w_ = std::make_unique<harnex::HarnexWindows>(*backend_, path("Steloq.INI"));
  }
  void TearDown() override {
    w_.reset();
    backend_.reset();
    (void)!::chdir(home_.c_str());
    ::alarm(0);
    TempDirTest::TearDown();
  }
  void Step(std::string what, std::function<std::vector<std::string>()> input, std::function<bool()> done = {}) {
    backend_->steps.push_back({std::move(what), std::move(input), std::move(done)});
  }
  std::string Shown(const Form& f, const char* control) { return backend_->shownText(f, control); }
  Form& Options() { return w_->options.form; }
  Form& Progress() { return w_->progress.form; }
  Form& Help() { return w_->help.form; }
  Form& About() { return w_->about.form; }

  zvtest::VirtualDisplay* display_ = nullptr;
  std::unique_ptr<DrivenBackend> backend_;
  std::unique_ptr<harnex::HarnexWindows> w_;

 private:
  std::string home_;
};

TEST_F(FltkWindowsTest, TheOptionsWindowShowsHintsListsProcessorsBrowsesAndOpensHelpAndAbout) {
  zvtest::write_file(path("prog.asm"), "        end\n");
  DrivenBackend& b = *backend_;
  auto options = [this] { return backend_->Id(Options()); };
  // The hint of the control under the mouse, in the panel at the bottom.
  const struct {
    int x, y;
    const char* hint;
  } hovers[] = {
      {300, 40, "Enter your source file name."},
      {547, 40, "Look for a source file name."},
      {160, 140, "Override source file radix."},
      {300, 100, "Override source file warning level."},
      {420, 100, "Override source file hex format."},
      {530, 100, "Override source file macro expansion."},
      {60, 233, "Generate list file."},
      {60, 277, "Generate object file (for Zorbind)."},
      {250, 233, "Enable enhanced mode for applicable processors."},
      {450, 212, "Override source file processor."},
      {420, 266, "Set list file tab size."},
      {300, 330, "Additional assembly options."},
      {50, 362, "Save current settings to Steloq.INI after Assemble or Exit."},
      {344, 363, "Display help window."},
      {436, 363, "Exit Harnex without assembling."},
      {538, 363, "Assemble source file and exit."},
      {56, 80, ""},  // the logo is no control
  };
  for (const auto& h : hovers) {
    Step(std::string("hint ") + h.hint,
         [options, h] { return std::vector<std::string>{"mousemove", "--window", options(), std::to_string(h.x),
                                                        std::to_string(h.y)}; },
         [this, h] { return Options()["HelpMessage"].text == h.hint && Shown(Options(), "HelpMessage") == h.hint; });
  }
  // The processor list drops down under its box, nine rows high; a click picks an entry.
  Step("pick a processor from the list",
       [options] {
         std::vector<std::string> a = Click(options(), 578, 212);
         for (const char* more : {"sleep", "0.5", "mousemove", "--window"}) a.push_back(more);
         a.insert(a.end(), {options(), "450", "268", "click", "1"});
         return a;
       },
       [this] {
         const platform::ui::Control& p = Options()["Processor"];
         return p.itemIndex >= 1 && Shown(Options(), "Processor") == p.text;
       });
  // A processor typed in lower case is taken in upper case when the box is left.
  Step("type a processor", [options] {
    std::vector<std::string> a = Click(options(), 450, 212);
    a.insert(a.end(), {"key", "ctrl+a", "type", "mrvf03"});
    return a;
  });
  Step("leave the processor box", [options] { return Click(options(), 420, 266); },
       [this] { return Options()["Processor"].text == "MRVF03" && Shown(Options(), "Processor") == "MRVF03"; });
  // Browse opens the file dialog; the file named there fills the source field.
  Step("browse for the source",
       [options] {
         std::vector<std::string> a = Click(options(), 547, 40);
         a.insert(a.end(), {"search", "--sync", "--onlyvisible", "--name", "^Open$", "mousemove", "--window", "%1",
                            "40", "40", "sleep", "0.3", "key", "--delay", "10", "p", "r", "o", "g", "period", "a", "s", "m",
                            "Return"});
         return a;
       },
       [this] {
         return Options()["SourceFile"].text == path("prog.asm") && Shown(Options(), "SourceFile") == path("prog.asm");
       });
  Step("open help", [options] { return Click(options(), 344, 363); },
       [this, &b] { return Help().visible() && b.windowId(Help()) != 0; });
  Step("turn to the last tab", [this] { return Click(backend_->Id(Help()), 480, 380); },
       [this] {
         return Help()["Tabs"].itemIndex == 6 && Shown(Help(), "Tabs") == "FAQ" &&
                Shown(Help(), "Page") == harnex::HelpWindow::Pages()[6].text;
       });
  Step("turn to the first tab", [this] { return Click(backend_->Id(Help()), 20, 380); },
       [this] { return Help()["Tabs"].itemIndex == 0 && Shown(Help(), "Tabs") == "Introduction"; });
  std::string aboutGeometry;
  Step("open About", [this] { return Click(backend_->Id(Help()), 550, 376); },
       [this, &b, &aboutGeometry] {
         if (!About().visible() || b.windowId(About()) == 0) return false;
         aboutGeometry = display_->geometry(b.Id(About()));
         return true;
       });
  Step("close About with Enter", [this] { return Key(backend_->Id(About()), "Return"); },
       [this] { return !About().visible(); });
  Step("close help with Enter", [this] { return Key(backend_->Id(Help()), "Return"); },
       [this] { return !Help().visible(); });
  Step("exit", [options] { return Click(options(), 436, 363); }, [this] { return w_->app.terminated(); });

  EXPECT_EQ(w_->Run(), 0);
  EXPECT_EQ(b.failures, std::vector<std::string>{});
  EXPECT_EQ(b.boxes, std::vector<std::string>{});
  EXPECT_EQ(b.dropDownRows(Options(), "Processor"), 9);
  EXPECT_EQ(aboutGeometry, "373x281 at 325,243");
  EXPECT_EQ(Shown(About(), "Version"), "Version 5.00");
  std::string ini = zvtest::read_file(path("Steloq.INI"));
  EXPECT_NE(ini.find("\nSourceFile=" + path("prog.asm") + "\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("\nProcessor=MRVF03\n"), std::string::npos) << ini;
}

TEST_F(FltkWindowsTest, TheStatusWindowShowsTheCountsTheResultAndHelpAtTheFAQ) {
  // An error, a warning and a message; messages are not reported at the
  // chosen warning level.
  zvtest::write_file(path("prog.asm"),
                     "processor MRVF03\n        movlw   COUNT\n        addwf 0x20\n        end\n");
  zvtest::write_file(path("Steloq.INI"), "[harnexgui]\nSourceFile=prog.asm\nWarningLevel=2\n");
  DrivenBackend& b = *backend_;
  auto progress = [this] { return backend_->Id(Progress()); };
  Step("assemble with Enter", [this] { return Key(backend_->Id(Options()), "Return"); },
       [this] { return Progress()["OK"].visible && Shown(Progress(), "OK") == "&OK"; });
  std::string geometry;
  Step("help from the status window", [progress] { return Click(progress(), 150, 230); },
       [this, &b, &geometry, progress] {
         if (!Help().visible() || b.windowId(Help()) == 0) return false;
         geometry = display_->geometry(progress());
         return Shown(Help(), "Tabs") == "FAQ";
       });
  Step("close help", [this] { return Key(backend_->Id(Help()), "Return"); }, [this] { return !Help().visible(); });
  Step("OK", [progress] { return Click(progress(), 55, 230); }, [this] { return w_->app.terminated(); });

  EXPECT_EQ(w_->Run(), 1);
  EXPECT_EQ(b.failures, std::vector<std::string>{});
  EXPECT_EQ(b.boxes, std::vector<std::string>{});
  EXPECT_EQ(geometry, "205x255 at 409,256");
  const struct {
    const char* control;
    const char* shown;
  } shown[] = {
      {"CurrentOperation", "Errors Found."}, {"CurrentFile", "PROG.ASM"}, {"ProgressBar", "100%"},
      {"NumErrors", "1"},   {"NumWarnings", "1"}, {"NumWarnMask", "0"},   {"NumMessages", "0"},
      {"NumMessMask", "1"}, {"NumLines", "4"},    {"Cancel", ""},         {"Help", "&Help"},
  };
  for (const auto& s : shown) EXPECT_EQ(Shown(Progress(), s.control), s.shown) << s.control;
  EXPECT_EQ(Progress()["CurrentOperation"].color, platform::ui::kRed);
}

// The buttons a message box shows, read from its window while it waits for
// the user, who is then answered by closing it.
struct MessageBoxSeen {
  std::string title;
  std::vector<std::string> buttons;
};

void CollectButtons(Fl_Widget* w, std::vector<std::string>& labels) {
  if (auto* b = dynamic_cast<Fl_Button*>(w); b != nullptr && b->visible()) labels.push_back(b->label() ? b->label() : "");
  if (Fl_Group* g = w->as_group())
    for (int i = 0; i < g->children(); ++i) CollectButtons(g->child(i), labels);
}

void ReadAndCloseMessageBox(void* data) {
  auto* seen = static_cast<MessageBoxSeen*>(data);
  for (Fl_Window* w = Fl::first_window(); w != nullptr; w = Fl::next_window(w)) {
    if (w->label() == nullptr || std::string(w->label()) != "Error") continue;
    seen->title = w->label();
    CollectButtons(w, seen->buttons);
    w->hide();
    return;
  }
  Fl::repeat_timeout(0.05, ReadAndCloseMessageBox, data);
}

TEST_F(FltkWindowsTest, AMessageBoxHasOneOKButton) {
  MessageBoxSeen seen;
  Fl::add_timeout(0.05, ReadAndCloseMessageBox, &seen);
  backend_->FltkBackend::messageBox("Must select file a name.", platform::ui::BoxIcon::Error);
  EXPECT_EQ(seen.title, "Error");
  EXPECT_EQ(seen.buttons, std::vector<std::string>{"OK"});
}

}  // namespace
