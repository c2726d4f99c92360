#pragma once
// Window tests: programs started in the background and waited for within a
// time limit, a virtual X display of our own (Xvfb on a display number it
// chooses itself), and the X tools that find, drive and photograph windows
// on it (xdotool, xprop, xwd with netpbm).

#include <sys/types.h>

#include <string>
#include <vector>

#include "testsupport.h"

namespace zvtest {

// A program running in the background. The destructor ends it if it still runs.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();
  // Starts `program` (found on PATH when it has no '/') in `cwd`, standard
  // input from /dev/null, standard output to `out` (none: /dev/null).
  bool start(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
             const std::vector<std::string>& env = {}, const std::string& out = "");
  // Whether it ended within `milliseconds`; then status() is its exit status.
  bool wait(int milliseconds);
  bool running();
  void stop();
  // Takes over a program started otherwise.
  void adopt(pid_t pid) {
    stop();
    pid_ = pid;
    status_ = -1;
  }
  int status() const { return status_; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// Runs a program to its end within `milliseconds` and returns its status
// (-1 when it had to be stopped) and standard output.
RunResult run_within(const std::string& program, const std::vector<std::string>& args, int milliseconds,
                     const std::vector<std::string>& env = {});

// Whether `program` is on PATH.
bool on_path(const std::string& program);

// A private X display for the test's life.
class VirtualDisplay {
 public:
  VirtualDisplay() = default;
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  ~VirtualDisplay();
  // Starts the X server on a free display, with `options` added to its
  // command line; false with `why` when it fails.
  bool start(std::string& why, const std::vector<std::string>& options = {});
  const std::string& name() const { return name_; }  // ":N"
  std::string env() const { return "DISPLAY=" + name_; }

  // xdotool on this display: its standard output; a failure or time-out
  // fails the test.
  std::string xdotool(const std::vector<std::string>& args, int milliseconds = 10000);
  // The id of the last visible window whose name matches the regular
  // expression, waiting up to `milliseconds` for one; empty when none came.
  std::string findWindow(const std::string& pattern, int milliseconds = 30000);
  // "WIDTHxHEIGHT at X,Y" of a window.
  std::string geometry(const std::string& window);
  // Moves the mouse to (x, y) inside the window and clicks the left button.
  void click(const std::string& window, int x, int y);
  // Moves the mouse into the window (which so gets the keyboard) and types the keys.
  void key(const std::string& window, const std::string& keys);
  void type(const std::string& window, const std::string& text);
  // A window's size hints as xprop prints them.
  std::string sizeHints(const std::string& window);
  // Writes a PNG picture of the window to `png`, with its work files in `workDir`.
  bool screenshot(const std::string& window, const std::string& png, const std::string& workDir);

 private:
  Child server_;
  std::string name_;
};

}  // namespace zvtest
