// The terminal back end of the window layer: a form is printed as numbered
// text lines and the user's commands are read as lines; a form being worked
// on (a progress display) repaints one state line in place. The interrupt
// signal only sets a flag; the message loop and the pump turn it into a
// press of the cancel button.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <unistd.h>

#include "platform/path.h"
#include "platform/window.h"

namespace platform::ui {

namespace {

volatile std::sig_atomic_t interrupted = 0;

// The longest command line taken, in bytes: room for any command with a
// path of the longest length the system allows. An input that goes on
// past it without a line end (a device that never ends a line) ends the
// input, so that no line holds the program or grows its memory for ever.
constexpr size_t kMaxCommandLine = 65536;

extern "C" void on_interrupt(int) { interrupted = 1; }

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Whether a file name fits a dialog pattern of the forms "*.ext", "*.*" and "*".
bool fits(const std::string& name, const std::string& pattern) {
  if (pattern == "*" || pattern == "*.*" || pattern.empty()) return true;
  if (pattern.size() < 2 || pattern.compare(0, 2, "*.") != 0) return upper(name) == upper(pattern);
  std::string ext = pattern.substr(1);
  return name.size() > ext.size() && upper(name.substr(name.size() - ext.size())) == upper(ext);
}

}  // namespace

struct TerminalBackend::SavedSignal {
  struct sigaction previous;
};

TerminalBackend::TerminalBackend(int in, std::FILE* out, std::FILE* err)
    : in_(in), out_(out), err_(err), tty_(::isatty(::fileno(out)) != 0), saved_(std::make_unique<SavedSignal>()) {
  interrupted = 0;
  struct sigaction sa{};
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no restart: a blocked wait returns to look at the flag
  ::sigaction(SIGINT, &sa, &saved_->previous);
}

TerminalBackend::TerminalBackend() : TerminalBackend(STDIN_FILENO, stdout, stderr) {}

TerminalBackend::~TerminalBackend() {
  endStatusLine();
  std::fflush(out_);
  ::sigaction(SIGINT, &saved_->previous, nullptr);
}

void TerminalBackend::endStatusLine() {
  if (!statusLineOpen_) return;
  std::fputs("\n", out_);
  statusLineOpen_ = false;
}

void TerminalBackend::fill(bool wait) {
  while (!ended_) {
    // Lines that wait for a form that takes them are not read past the
    // bound either.
    if (!wait && pending_.size() > kMaxCommandLine) return;
    if (wait && (pending_.find('\n') != std::string::npos || interrupted)) return;
    // The signal is held back while the flag is tested and let through only
    // inside the wait, so one that comes in between still ends the wait.
    sigset_t hold, previous;
    sigemptyset(&hold);
    sigaddset(&hold, SIGINT);
    ::sigprocmask(SIG_BLOCK, &hold, &previous);
    if (wait && interrupted) {
      ::sigprocmask(SIG_SETMASK, &previous, nullptr);
      return;
    }
    struct pollfd p{in_, POLLIN, 0};
    struct timespec zero{0, 0};
    int r = ::ppoll(&p, 1, wait ? nullptr : &zero, &previous);
    int saved = errno;
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (r < 0) {
      if (saved == EINTR) {
        if (!wait) return;
        continue;
      }
      ended_ = true;
      break;
    }
    if (r == 0) return;
    if ((p.revents & POLLNVAL) != 0) {
      ended_ = true;
      break;
    }
    char buf[4096];
    ssize_t n = ::read(in_, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) {
        if (!wait) return;
        continue;
      }
      ended_ = true;
      break;
    }
    if (n == 0) {
      ended_ = true;
      break;
    }
    pending_.append(buf, static_cast<size_t>(n));
    const size_t lineEnd = pending_.find('\n');
    if ((lineEnd == std::string::npos ? pending_.size() : lineEnd) > kMaxCommandLine) {
      endStatusLine();
      std::fflush(out_);
      std::fprintf(err_, "Command line longer than %zu characters: the input is not read further.\n",
                   kMaxCommandLine);
      std::fflush(err_);
      pending_.clear();
      ended_ = true;
      inputRefused_ = true;
      break;
    }
    if (!wait) return;
  }
}

bool TerminalBackend::takeLine(std::string& line) {
  size_t nl = pending_.find('\n');
  if (nl == std::string::npos) {
    if (!ended_ || pending_.empty()) return false;
    nl = pending_.size();
  }
  line = pending_.substr(0, nl);
  pending_.erase(0, nl < pending_.size() ? nl + 1 : nl);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

bool TerminalBackend::interruptAction(Form& form, UserAction& action) {
  action = UserAction();
  for (Control* c : form.numbered()) {
    if (c->cancelButton && c->kind == ControlKind::Button) {
      action.kind = UserAction::Kind::Click;
      action.control = c;
      return true;
    }
  }
  action.kind = UserAction::Kind::Close;
  return true;
}

bool TerminalBackend::nextAction(Form& form, bool wait, UserAction& action) {
  for (;;) {
    if (interrupted) {
      interrupted = 0;
      endStatusLine();
      return interruptAction(form, action);
    }
    if (!wait) {
      // Only a whole line that fits the form now is taken; any other stays
      // for when the program asks again.
      fill(false);
      if (interrupted) continue;
      size_t nl = pending_.find('\n');
      if (nl == std::string::npos) return false;
      std::string error;
      if (!parse_command(form, pending_.substr(0, nl), action, error)) return false;
      std::string line;
      takeLine(line);
      endStatusLine();
      if (::isatty(in_) == 0) std::fprintf(out_, "> %s\n", line.c_str());
      if (action.kind == UserAction::Kind::Describe) {
        std::fputs(describe_control(*action.control).c_str(), out_);
        continue;
      }
      return true;
    }
    if (!ended_ || !pending_.empty()) {
      std::string text = render_form(form, tty_);
      if (text != lastForm_) {
        endStatusLine();
        std::fputs(text.c_str(), out_);
        lastForm_ = text;
      }
      if (::isatty(in_) != 0) std::fputs("> ", out_);
      std::fflush(out_);
    }
    fill(true);
    if (interrupted) continue;
    std::string line;
    if (!takeLine(line)) {
      if (!ended_) continue;
      // The end of the input closes the form, as closing its window would.
      action = UserAction();
      action.kind = UserAction::Kind::Close;
      return true;
    }
    if (::isatty(in_) == 0) std::fprintf(out_, "> %s\n", line.c_str());
    if (trim(line).empty()) {
      lastForm_.clear();  // an empty line shows the form again
      continue;
    }
    std::string error;
    if (!parse_command(form, line, action, error)) {
      std::fprintf(out_, "%s\n", error.c_str());
      continue;
    }
    if (action.kind == UserAction::Kind::Describe) {
      std::fputs(describe_control(*action.control).c_str(), out_);
      continue;
    }
    return true;
  }
}

void TerminalBackend::repaint(const Form& form) {
  if (tty_) {
    std::fputs(("\r" + render_status_line(form, true, true) + "\x1b[K").c_str(), out_);
    statusLineOpen_ = true;
  } else {
    // A log keeps one line per change of what the form says; the gauge alone
    // moving is not worth a line.
    std::string line = render_status_line(form, false);
    if (line == lastStatus_) return;
    std::fprintf(out_, "%s\n", line.c_str());
    lastStatus_ = line;
  }
  std::fflush(out_);
}

void TerminalBackend::messageBox(const std::string& text, BoxIcon) {
  endStatusLine();
  std::fflush(out_);
  std::fprintf(err_, "%s\n", text.c_str());
  std::fflush(err_);
}

bool TerminalBackend::chooseFile(FileDialog& dialog) {
  endStatusLine();
  std::string pattern = dialog.fileName;
  std::vector<std::string> names;
  std::string here = current_dir();
  for (const std::string& name : list_directory(here))
    if (fits(name, pattern) && is_regular_file(join_path(here, name))) names.push_back(name);
  std::fprintf(out_, "== %s ==\n", dialog.title.c_str());
  for (size_t i = 0; i < names.size(); ++i) std::fprintf(out_, "%3zu) %s\n", i + 1, names[i].c_str());
  std::fputs("A number or a file name; an empty line cancels.\n", out_);
  if (::isatty(in_) != 0) std::fputs("> ", out_);
  std::fflush(out_);
  fill(true);
  if (interrupted) {
    interrupted = 0;
    return false;
  }
  std::string line;
  if (!takeLine(line)) return false;
  if (::isatty(in_) == 0) std::fprintf(out_, "> %s\n", line.c_str());
  line = trim(line);
  if (line.empty()) return false;
  bool number = std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (number && line.size() < 6 && std::stoul(line) >= 1 && std::stoul(line) <= names.size())
    dialog.fileName = names[std::stoul(line) - 1];
  else
    dialog.fileName = line;
  lastForm_.clear();
  return true;
}

}  // namespace platform::ui
