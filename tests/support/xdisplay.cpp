/*
 * Starts outside programs, polls them against steady-clock deadlines and reaps them, and on top of
 * that runs a private X server and the tools that drive its windows. Child keeps one background
 * process, while run_within handles a single call with captured output. VirtualDisplay::start must
 * succeed before the window methods are used, because they pass the display name it stores to each
 * X client through the environment. The server's process is then held by a Child, which ends it
 * along with the display.
 */
#include "xdisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace zvtest {

namespace {

// Only the name is kept; mkstemp has already created the file, so the name is taken. The caller
// removes it. A failure gives "".
std::string temp_file() {
  char name[] = "/tmp/zvtest-childXXXXXX";
  int fd = ::mkstemp(name);
  if (fd < 0) return "";
  ::close(fd);
  return name;
}

int decode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Follows the shell's convention: a program killed by signal 9 gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

// ---- Child ---------------------------------------------------------------------

Child::~Child() { stop(); }

bool Child::start(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                  const std::vector<std::string>& env, const std::string& out) {
  stop();
  status_ = -1;
  pid_ = start_program(program, args, cwd, env, "", out, "", -1);
  return pid_ > 0;
}

// Asking also reaps: once the program has ended, its status is stored and pid_ becomes -1.
// Clearing pid_ matters because the system may reuse the number, and a later kill would hit a
// stranger. status() is therefore only meaningful after this or wait() has seen the end.
bool Child::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == 0) return true;
  status_ = r == pid_ ? decode(status) : -1;
  pid_ = -1;
  return false;
}

bool Child::wait(int milliseconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // The state is checked before the clock, so a program that has already ended counts as in time
  // even with a limit of 0. On time-out the program is left running.
  while (running()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void Child::stop() {
  // Guards the kill below: with pid_ at -1, kill would signal every process the user may reach.
  if (!running()) return;
  ::kill(pid_, SIGTERM);
  if (wait(3000)) return;
  ::kill(pid_, SIGKILL);
  // SIGKILL cannot be caught, so a blocking wait is enough to reap the program. Its status is not
  // decoded here and status_ stays -1, whereas an end by SIGTERM is stored by wait() as 143.
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

RunResult run_within(const std::string& program, const std::vector<std::string>& args, int milliseconds,
                     const std::vector<std::string>& env) {
  RunResult r;
  // Output goes to files rather than pipes, so a program that prints a lot cannot block on a full
  // pipe while the loop below only polls for its end.
  std::string out = temp_file();
  std::string err = temp_file();
  pid_t pid = start_program(program, args, "", env, "", out, err, -1);
  if (pid > 0) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    int status = 0;
    for (;;) {
      pid_t w = ::waitpid(pid, &status, WNOHANG);
      if (w == pid) {
        r.status = decode(status);
        break;
      }
      if (std::chrono::steady_clock::now() >= until) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        // Sets a time-out apart from a program that was killed by someone else, which decode
        // reports as 128 plus the signal. Whatever was printed up to then is still read below.
        r.status = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  r.out = read_file(out);
  r.err = read_file(err);
  ::unlink(out.c_str());
  ::unlink(err.c_str());
  return r;
}

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path == nullptr ? "/usr/bin:/bin" : path;
  size_t p = 0;
  // `<=` admits the empty entry behind a trailing colon: for "/a:" the second round starts at 3,
  // the string's size, where substr is still valid. Empty entries are skipped, not taken as the
  // current directory.
  while (p <= dirs.size()) {
    size_t colon = dirs.find(':', p);
    std::string dir = dirs.substr(p, colon == std::string::npos ? std::string::npos : colon - p);
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (colon == std::string::npos) break;
    p = colon + 1;
  }
  return false;
}

// ---- The virtual display -------------------------------------------------------

VirtualDisplay::~VirtualDisplay() { server_.stop(); }

bool VirtualDisplay::start(std::string& why, const std::vector<std::string>& options) {
  if (!on_path("Xvfb")) {
    why = "Xvfb is not installed (scripts/setup.sh installs it)";
    return false;
  }
  // All the tools are looked for up front, so a missing one is reported by name before a server is
  // started.
  for (const char* tool : {"xdotool", "xprop", "xwd", "xwdtopnm", "pnmtopng"}) {
    if (!on_path(tool)) {
      why = std::string(tool) + " is not installed (scripts/setup.sh installs it)";
      return false;
    }
  }
  int fds[2];
  if (::pipe(fds) != 0) {
    why = "no pipe";
    return false;
  }
  // The server picks a free display number itself and writes it to the pipe.
  std::vector<std::string> args = {"-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
  args.insert(args.end(), options.begin(), options.end());
  pid_t pid = start_program("Xvfb", args, "", {}, "", "", "", fds[1]);
  ::close(fds[1]);
  // The parent's copy of the write end was closed after the start, so a server that dies brings
  // end of file and ends the loop early instead of using up the 20 seconds. The newline marks the
  // number as complete, since one read may bring just a part of it.
  std::string number;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (pid > 0 && number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
    struct pollfd p{fds[0], POLLIN, 0};
    // Waits at most 100 ms at a time so that the deadline is looked at again.
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[32];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  if (pid <= 0 || number.find('\n') == std::string::npos) {
    // The server has not been handed to server_ yet, so it must be ended and reaped here.
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      int status = 0;
      ::waitpid(pid, &status, 0);
    }
    why = "Xvfb did not start";
    return false;
  }
  // The server is stopped with the display.
  server_.adopt(pid);
  // "99" and a newline become ":99".
  name_ = ":" + number.substr(0, number.find('\n'));
  return true;
}

std::string VirtualDisplay::xdotool(const std::vector<std::string>& args, int milliseconds) {
  RunResult r = run_within("xdotool", args, milliseconds, {env()});
  std::string command;
  for (const std::string& a : args) command += " " + a;
  // A time-out gives -1 and fails here as well. The failure is not fatal, and the caller still
  // gets the output.
  EXPECT_EQ(r.status, 0) << "xdotool" << command << ": " << r.err;
  return r.out;
}

std::string VirtualDisplay::findWindow(const std::string& pattern, int milliseconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    // Calls run_within directly because a search without a result is expected until the window
    // appears and must not fail the test. A search may itself take 5 seconds, so the total can
    // exceed `milliseconds`.
    RunResult r = run_within("xdotool", {"search", "--onlyvisible", "--name", pattern}, 5000, {env()});
    std::string out = r.out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    // Takes the last line: "101" and "202" on two lines give "202".
    if (r.status == 0 && !out.empty()) return out.substr(out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1);
    if (std::chrono::steady_clock::now() >= until) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string VirtualDisplay::geometry(const std::string& window) {
  std::string out = xdotool({"getwindowgeometry", window});
  // Returns the text behind a label up to the next space or newline, so "Position: 10,20 (screen:
  // 0)" gives "10,20". A missing label gives "".
  auto field = [&out](const std::string& name) {
    size_t p = out.find(name);
    if (p == std::string::npos) return std::string();
    p += name.size();
    size_t e = out.find_first_of(" \n", p);
    return out.substr(p, e == std::string::npos ? std::string::npos : e - p);
  };
  return field("Geometry: ") + " at " + field("Position: ");
}

void VirtualDisplay::click(const std::string& window, int x, int y) {
  // Moving and clicking in one command keeps them in order; the coordinates count from the
  // window's corner.
  xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
}

void VirtualDisplay::key(const std::string& window, const std::string& keys) {
  // The keyboard goes where the pointer is: the display has no window manager.
  xdotool({"mousemove", "--window", window, "2", "2", "key", keys});
}

void VirtualDisplay::type(const std::string& window, const std::string& text) {
  xdotool({"mousemove", "--window", window, "2", "2", "type", "--delay", "10", text});
}

std::string VirtualDisplay::sizeHints(const std::string& window) {
  RunResult r = run_within("xprop", {"-id", window, "WM_NORMAL_HINTS"}, 10000, {env()});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

bool VirtualDisplay::screenshot(const std::string& window, const std::string& png, const std::string& workDir) {
  std::string xwd = workDir + "/shot.xwd", pnm = workDir + "/shot.pnm";
  // One Child serves the three steps in turn, each given 20 seconds, and && skips the rest after a
  // failure. Only xwd talks to the server and needs DISPLAY; the converters write their result to
  // standard output, which goes to the next file. The fixed work file names rule out two pictures
  // at once in one `workDir`.
  Child step;
  bool ok = step.start("xwd", {"-id", window, "-silent", "-out", xwd}, "", {env()}) && step.wait(20000) &&
            step.status() == 0;
  ok = ok && step.start("xwdtopnm", {xwd}, "", {}, pnm) && step.wait(20000) && step.status() == 0;
  ok = ok && step.start("pnmtopng", {pnm}, "", {}, png) && step.wait(20000) && step.status() == 0;
  ::unlink(xwd.c_str());
  ::unlink(pnm.c_str());
  return ok;
}

}  // namespace zvtest
