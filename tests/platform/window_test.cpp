// The window layer: commands acting on forms like a user, the events they
// fire, modal forms, the message pump, and the terminal back end on a pipe.

#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "platform/window.h"

namespace {

using namespace platform::ui;

// A form with one control of each kind the user can act on; every event
// lands in `log`.
struct TestForm {
  explicit TestForm(Application& app) : form(app, "Test") {
    form.caption = "Test Form";
    form.add(ControlKind::Edit, "Name", "Name:", "Type a name.");
    Control& go = form.add(ControlKind::Button, "Go", "&Go", "Go now.");
    go.onClick = [this] { log += "click Go;"; };
    form.add(ControlKind::CheckBox, "Flag", "Flag").onClick = [this] {
      log += std::string("click Flag ") + (form["Flag"].checked ? "on;" : "off;");
    };
    Control& pick = form.add(ControlKind::RadioGroup, "Pick", "Pick:");
    pick.items = {"Default", "One", "Two"};
    pick.itemIndex = 0;
    pick.onClick = [this] { log += "click Pick " + std::to_string(form["Pick"].itemIndex) + ";"; };
    Control& device = form.add(ControlKind::ComboBox, "Device", "Device:", "Choose a device.");
    device.items = {"Default", "AA1"};
    device.setItemIndex(0);
    device.onExit = [this] { log += "exit Device;"; };
    Control& size = form.add(ControlKind::SpinEdit, "Size", "Size:");
    size.minValue = 1;
    size.maxValue = 20;
    size.value = 8;
    form.add(ControlKind::Label, "Info", "Info:").text = "shown only";
    Control& cancel = form.add(ControlKind::Button, "Cancel", "&Cancel");
    cancel.cancelButton = true;
    cancel.onClick = [this] { log += "click Cancel;"; };
    form.onClose = [this] { log += "close;"; };
  }
  std::string State() {
    return "Name=" + form["Name"].text + " Flag=" + (form["Flag"].checked ? "1" : "0") +
           " Pick=" + std::to_string(form["Pick"].itemIndex) + " Device=" + form["Device"].text + "/" +
           std::to_string(form["Device"].itemIndex) + " Size=" + std::to_string(form["Size"].value);
  }
  Form form;
  std::string log;
};

const char* const kStart = "Name= Flag=0 Pick=0 Device=Default/0 Size=8";

struct CommandCase {
  const char* command;
  const char* state;  // after the command
  const char* log;    // events fired, "refused" when the command was refused
};

TEST(WindowCommands, ActOnTheFormLikeAUser) {
  const CommandCase cases[] = {
      {"Name hello world", "Name=hello world Flag=0 Pick=0 Device=Default/0 Size=8", ""},
      {"1   spaced  ", "Name=spaced Flag=0 Pick=0 Device=Default/0 Size=8", ""},
      {"name", kStart, ""},
      {"Go", kStart, "click Go;"},
      {"2", kStart, "click Go;"},
      {"go now", kStart, "refused"},
      {"flag", "Name= Flag=1 Pick=0 Device=Default/0 Size=8", "click Flag on;"},
      {"Flag on", kStart, "refused"},
      {"Pick 2", "Name= Flag=0 Pick=2 Device=Default/0 Size=8", "click Pick 2;"},
      {"Pick one", "Name= Flag=0 Pick=1 Device=Default/0 Size=8", "click Pick 1;"},
      {"Pick 3", kStart, "refused"},
      {"Pick", kStart, "refused"},
      // Typed text selects no entry, even one it spells.
      {"Device AA1", "Name= Flag=0 Pick=0 Device=AA1/-1 Size=8", ""},
      {"Size 50", "Name= Flag=0 Pick=0 Device=Default/0 Size=20", ""},
      {"Size -3", "Name= Flag=0 Pick=0 Device=Default/0 Size=1", ""},
      {"Size 4x", kStart, "refused"},
      {"Info", kStart, "refused"},
      {"Info text", kStart, "refused"},
      {"9", kStart, "refused"},
      {"99999999999999999999", kStart, "refused"},
      {"Pick ?", kStart, ""},
      {"close", kStart, "close;"},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.command);
    ScriptedBackend backend({c.command});
    Application app(backend);
    TestForm t(app);
    t.form.show();
    app.run();
    EXPECT_EQ(t.State(), c.state);
    EXPECT_EQ(backend.refused.empty() ? t.log : "refused", c.log);
    EXPECT_EQ(backend.remaining(), 0u);
  }
}

TEST(WindowEvents, LeavingAControlFiresItsExitOnceAndMovesTheHint) {
  ScriptedBackend backend({"Device xyz", "Device abc", "Go", "Go"});
  Application app(backend);
  std::string hints;
  app.onHint = [&hints](const std::string& h) { hints += "[" + h + "]"; };
  TestForm t(app);
  t.form.show();
  app.run();
  EXPECT_EQ(t.log, "exit Device;click Go;click Go;");
  EXPECT_EQ(hints, "[Choose a device.][Go now.]");
  EXPECT_EQ(t.form.activeControl(), &t.form["Go"]);
}

TEST(WindowEvents, TerminateEndsTheLoopWithItsStatusAndAModalFormHasItsOwnLoop) {
  ScriptedBackend backend({"Go", "Go", "OK", "Flag", "Cancel", "Flag"});
  Application app(backend);
  TestForm t(app);
  Form dialog(app, "Dialog");
  dialog.add(ControlKind::Button, "OK", "&OK").onClick = [&] {
    t.log += "OK;";
    dialog.hide();
  };
  // The first Go opens the dialog; the second Go reaches it and is refused
  // there, so the dialog's OK comes next.
  t.form["Go"].onClick = [&] {
    t.log += "open;";
    dialog.showModal();
    t.log += "back;";
  };
  t.form["Cancel"].onClick = [&] { app.terminate(3); };
  t.form.show();
  EXPECT_EQ(app.run(), 3);
  EXPECT_TRUE(app.terminated());
  EXPECT_EQ(t.log, "open;OK;back;click Flag on;");
  ASSERT_EQ(backend.refused.size(), 1u);
  EXPECT_EQ(backend.refused[0], "Dialog: Go: no control \"Go\" here");
  EXPECT_EQ(backend.remaining(), 1u);  // nothing runs after terminate
}

TEST(WindowPump, TakesOnlyWhatIsWaitingAndFitsTheFormNow) {
  // Go starts a computation of ten steps that pumps messages after each;
  // the script lets three pumps pass, then presses Cancel. "Later" names a
  // button that appears only after the computation, so it waits until then
  // although the pump is asked six more times.
  ScriptedBackend backend({"Go", "pump 3", "Cancel", "Later"});
  Application app(backend);
  TestForm t(app);
  Control& later = t.form.add(ControlKind::Button, "Later", "&Later");
  later.visible = false;
  int step = 0, cancelledAt = 0;
  later.onClick = [&] { t.log += "later at " + std::to_string(step) + ";"; };
  t.form["Cancel"].onClick = [&] { cancelledAt = step; };
  t.form["Go"].onClick = [&] {
    for (step = 1; step <= 10; ++step) app.processMessages();
    later.visible = true;
  };
  t.form.show();
  app.run();
  EXPECT_EQ(cancelledAt, 4);
  EXPECT_EQ(t.log, "later at 11;");
  EXPECT_TRUE(backend.refused.empty());
}

TEST(WindowDialogs, FileAnswersComeFromTheScript) {
  ScriptedBackend backend({"Go", "file prog.asm", "Go", "file", "Go"});
  Application app(backend);
  TestForm t(app);
  std::vector<std::string> chosen;
  t.form["Go"].onClick = [&] {
    FileDialog d;
    d.title = "Open";
    d.fileName = "*.asm";
    chosen.push_back(app.chooseFile(d) ? d.fileName : "<cancel>");
  };
  t.form.show();
  app.run();
  EXPECT_EQ(chosen, (std::vector<std::string>{"prog.asm", "<cancel>", "<cancel>"}));
  EXPECT_EQ(backend.dialogs.size(), 3u);
}

// ---- Terminal back end -------------------------------------------------------

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe(fds_), 0);
    out_ = std::tmpfile();
    err_ = std::tmpfile();
  }
  void TearDown() override {
    if (fds_[0] >= 0) ::close(fds_[0]);
    if (fds_[1] >= 0) ::close(fds_[1]);
    std::fclose(out_);
    std::fclose(err_);
  }
  void Type(const std::string& text) { ASSERT_EQ(::write(fds_[1], text.data(), text.size()), ssize_t(text.size())); }
  void EndInput() {
    ::close(fds_[1]);
    fds_[1] = -1;
  }
  static std::string Read(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    return s;
  }
  int fds_[2] = {-1, -1};
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
};

TEST_F(TerminalTest, ShowsTheFormTakesCommandsAndTheEndOfInputClosesIt) {
  TerminalBackend backend(fds_[0], out_, err_);
  Application app(backend);
  TestForm t(app);
  t.form["Go"].onClick = [&] { app.messageBox("Must select file a name.", BoxIcon::Error); };
  t.form.show();
  Type("Name prog.asm\nbogus\nFlag\n\n3 ?\nGo");  // the last line has no line break
  EndInput();
  app.run();
  EXPECT_EQ(t.State(), "Name=prog.asm Flag=1 Pick=0 Device=Default/0 Size=8");
  EXPECT_EQ(t.log, "click Flag on;close;");
  std::string out = Read(out_);
  EXPECT_NE(out.find("== Test Form ==\n  1) Name: \n  2) [Go]\n  3) [ ] Flag\n  4) Pick: (*) Default  ( ) One  ( ) Two\n"
                     "  5) Device: Default  (2 entries)\n  6) Size: 8  (1 to 20)\n     Info: shown only\n  7) [Cancel]\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("> bogus\nno control \"bogus\" here\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  3) [x] Flag\n"), std::string::npos) << out;
  EXPECT_NE(out.find("> 3 ?\nFlag\n"), std::string::npos) << out;
  EXPECT_EQ(Read(err_), "Must select file a name.\n");
}

TEST_F(TerminalTest, TheStatusLineIsPrintedOncePerChangeOfItsTexts) {
  TerminalBackend backend(fds_[0], out_, err_);
  Application app(backend);
  Form f(app, "Progress");
  f.caption = "Work";
  Control& gauge = f.add(ControlKind::Gauge, "Bar");
  Control& what = f.add(ControlKind::Label, "What");
  f.show();
  what.text = "Reading...";
  f.repaint();
  gauge.setValue(40);
  f.repaint();  // only the gauge moved
  what.text = "Writing...";
  f.repaint();
  f.repaint();
  EXPECT_EQ(Read(out_), "Work: Reading...\nWork: Writing...\n");
}

TEST_F(TerminalTest, TheInterruptPressesCancelInThePumpAndClosesAFormWithoutOne) {
  TerminalBackend backend(fds_[0], out_, err_);
  Application app(backend);
  TestForm t(app);
  t.form.show();
  // While a computation pumps messages: a typed command that does not fit
  // stays, the signal presses Cancel.
  Type("Later\n");
  std::raise(SIGINT);
  app.processMessages();
  EXPECT_EQ(t.log, "click Cancel;");
  app.processMessages();
  EXPECT_EQ(t.log, "click Cancel;");

  // Waiting for the user with no cancel button on the form: the signal,
  // sent while the loop is blocked, closes it.
  t.form["Cancel"].visible = false;
  t.form.add(ControlKind::Button, "Later", "&Later").onClick = [&] { t.log += "later;"; };
  pthread_t loop = ::pthread_self();
  std::thread sender([loop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::pthread_kill(loop, SIGINT);
  });
  app.run();
  sender.join();
  EXPECT_EQ(t.log, "click Cancel;later;close;");
  EXPECT_FALSE(t.form.visible());
}

}  // namespace
