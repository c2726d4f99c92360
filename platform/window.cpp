// The window layer's forms, controls and message loop, the command syntax
// both back ends read, the text form the terminal shows, and the scripted
// back end.

#include "platform/window.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace platform::ui {

namespace {

// Blanks here are space, tab, CR and LF, so a line that still ends in CR LF compares equal to one
// without. Text of blanks alone gives "".
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Changes only the ASCII letters, independent of the locale; other bytes pass through, so UTF-8
// text stays intact.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// A caption as shown: the '&' that marks a keyboard accelerator left out.
std::string shown(const std::string& caption) {
  std::string s;
  for (size_t i = 0; i < caption.size(); ++i) {
    // A doubled '&' stands for one real ampersand, and a '&' at the very end is kept: "&Run" gives
    // "Run", "R&&D" gives "R&D", "A&" stays "A&".
    if (caption[i] == '&' && i + 1 < caption.size()) {
      if (caption[i + 1] == '&') s += '&', ++i;
      continue;
    }
    s += caption[i];
  }
  return s;
}

bool all_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A decimal number with an optional sign, within int range.
bool parse_int(const std::string& s, int& v) {
  size_t p = 0;
  bool negative = false;
  if (p < s.size() && (s[p] == '-' || s[p] == '+')) negative = s[p++] == '-';
  // Checked before the loop, so each character there is a digit. At most one sign has been
  // skipped, so "", "-" and "--5" fail here.
  if (!all_digits(s.substr(p))) return false;
  long long n = 0;
  for (; p < s.size(); ++p) {
    n = n * 10 + (s[p] - '0');
    // Testing after each digit keeps n small enough that the next multiplication cannot overflow,
    // however long the text. The limit applies before the sign, so the lowest number accepted is
    // -2147483647.
    if (n > 2147483647LL) return false;
  }
  v = static_cast<int>(negative ? -n : n);
  return true;
}

std::string ansi_color(const std::string& text, uint32_t color, bool ansi) {
  // Empty text must stay empty: render and render_status_line leave out empty entries, and escape
  // codes around nothing would defeat that test.
  if (!ansi || text.empty()) return text;
  const char* code = nullptr;
  if (color == kRed) code = "31";
  else if (color == kGreen || color == kLime) code = "32";
  else if (color == kGrey) code = "2";
  if (code == nullptr) return text;
  return std::string("\x1b[") + code + "m" + text + "\x1b[0m";
}

std::string choices(const Control& c) {
  std::string s;
  for (size_t i = 0; i < c.items.size(); ++i) {
    if (i != 0) s += "  ";
    s += (static_cast<int>(i) == c.itemIndex ? "(*) " : "( ) ") + shown(c.items[i]);
  }
  return s;
}

std::string gauge_text(const Control& c) {
  // An empty range would make the division below divide by zero, so it counts as 100 wide.
  int span = c.maxValue > c.minValue ? c.maxValue - c.minValue : 100;
  // Multiplying first keeps the integer division from losing the fraction: 37 in the range 0 to
  // 100 gives 740 / 100 = 7 marks and 13 dashes.
  int filled = (c.value - c.minValue) * 20 / span;
  // `value` is a public field that can be set past its range without setValue; a count outside 0
  // to 20 would turn into a huge string length below.
  filled = std::clamp(filled, 0, 20);
  return "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(20 - filled), '-') +
         "] " + std::to_string(c.value) + "%";
}

std::string with_caption(const Control& c, const std::string& text) {
  std::string cap = shown(c.caption);
  if (cap.empty()) return text;
  if (text.empty()) return cap;
  return cap + " " + text;
}

}  // namespace

// ---- Controls ----------------------------------------------------------

bool Control::interactive() const {
  // This decides which controls get a number and can be named in a command, because numbered()
  // filters by it. A new kind that the user can operate must be added here.
  switch (kind) {
    case ControlKind::Edit:
    case ControlKind::Button:
    case ControlKind::CheckBox:
    case ControlKind::RadioGroup:
    case ControlKind::ComboBox:
    case ControlKind::SpinEdit:
    case ControlKind::TabSet:
      return true;
    default:
      return false;
  }
}

void Control::setValue(int v) {
  // With maxValue not above minValue the control has no limits and takes the value as it is.
  if (maxValue > minValue) v = std::clamp(v, minValue, maxValue);
  value = v;
}

void Control::setItemIndex(int index) {
  // The size is cast to int because -1, which clears the selection, would compare as a huge number
  // against an unsigned size.
  if (index < -1 || index >= static_cast<int>(items.size())) return;
  itemIndex = index;
  // Sets the text directly, since setText would search the items again and pick the first of two
  // equal ones: with items A, B, A, index 2 would fall back to 0. Clearing the selection leaves
  // the text alone.
  if (kind == ControlKind::ComboBox && index >= 0) text = items[static_cast<size_t>(index)];
}

void Control::setText(const std::string& t) {
  text = t;
  if (kind == ControlKind::ComboBox) {
    // The match is exact, case included; text that equals no item is kept with nothing selected.
    auto it = std::find(items.begin(), items.end(), t);
    itemIndex = it == items.end() ? -1 : static_cast<int>(it - items.begin());
  }
}

// ---- Forms -------------------------------------------------------------

Form::Form(Application& app, std::string name) : app_(app), name_(std::move(name)) {}

// The application and the back end hold plain pointers to the form, so they must drop them before
// it goes. The application therefore has to outlive its forms.
Form::~Form() { app_.forget(*this); }

Control& Form::add(ControlKind kind, const std::string& name, const std::string& caption, const std::string& hint) {
  auto c = std::make_unique<Control>();
  c->name = name;
  c->kind = kind;
  c->caption = caption;
  c->hint = hint;
  // Each control is allocated on its own, so references returned earlier, and active_, stay valid
  // when the vector grows.
  controls_.push_back(std::move(c));
  return *controls_.back();
}

void Form::decorate(Decoration::Kind kind, Bounds bounds, const std::string& text, Align align) {
  Decoration d;
  d.kind = kind;
  d.bounds = bounds;
  d.text = text;
  d.align = align;
  decorations.push_back(std::move(d));
}

void Form::picture(Bounds bounds, std::shared_ptr<const Image> image) {
  Decoration d;
  d.kind = Decoration::Kind::Picture;
  d.bounds = bounds;
  d.image = std::move(image);
  decorations.push_back(std::move(d));
}

Control* Form::find(const std::string& name) {
  for (auto& c : controls_)
    if (c->name == name) return c.get();
  return nullptr;
}

Control& Form::operator[](const std::string& name) {
  Control* c = find(name);
  if (c == nullptr) throw std::out_of_range("form " + name_ + " has no control " + name);
  return *c;
}

// Numbers are positions in this list, so showing or hiding one control renumbers those after it.
// render and parse_command both build on it, which keeps the numbers shown and the numbers
// accepted the same.
std::vector<Control*> Form::numbered() const {
  std::vector<Control*> list;
  for (const auto& c : controls_)
    if (c->visible && c->interactive()) list.push_back(c.get());
  return list;
}

void Form::create() {
  if (onCreate) onCreate();
}

void Form::show() {
  visible_ = true;
  app_.shown(*this);
}

void Form::hide() {
  visible_ = false;
  app_.hidden(*this);
}

void Form::showModal() {
  // Must come before show(), because Application::shown looks in modal_ to tell the back end
  // whether the form is modal.
  app_.modal_.push_back(this);
  show();
  // A nested message loop. It also ends on terminate() or when the back end has no more actions,
  // so the form can still be visible on return.
  app_.runUntil([this] { return !visible_; });
  app_.modal_.erase(std::remove(app_.modal_.begin(), app_.modal_.end(), this), app_.modal_.end());
}

void Form::centre() {
  // A form larger than the screen starts at 0 instead of off its edge: on 1024 pixels a width of
  // 600 gives 212, while 1200 would give -88.
  left = std::max(0, (app_.backend().screenWidth() - width) / 2);
  top = std::max(0, (app_.backend().screenHeight() - height) / 2);
}

void Form::repaint() {
  if (visible_) app_.backend().repaint(*this);
}

void Form::userFocus(Control& c) {
  // Acting again on the focused control is no change of focus, so neither onExit nor the hint runs
  // a second time.
  if (active_ == &c) return;
  Control* previous = active_;
  // Set before onExit runs, so that handler already sees the new control through activeControl().
  active_ = &c;
  if (previous != nullptr && previous->onExit) previous->onExit();
  if (app_.onHint) app_.onHint(c.hint);
}

void Form::userClick(Control& c) {
  // Moving the focus first lets the onExit of an edit box just left run before the button's
  // onClick, which can then rely on its effects.
  userFocus(c);
  if (c.kind == ControlKind::CheckBox) c.checked = !c.checked;
  if (c.onClick) c.onClick();
}

// Typing calls no handler of the control itself; its onExit runs once the focus moves elsewhere. A
// spin edit ignores text that is no number and clamps the rest: "500" in a range of 0 to 100
// becomes 100.
void Form::userType(Control& c, const std::string& text) {
  userFocus(c);
  if (c.kind == ControlKind::SpinEdit) {
    int v = 0;
    if (parse_int(text, v)) c.setValue(v);
  } else if (c.kind == ControlKind::ComboBox) {
    // Text typed into a combo box selects no list entry.
    c.text = text;
    c.itemIndex = -1;
  } else {
    c.text = text;
  }
}

void Form::userSelect(Control& c, int index) {
  userFocus(c);
  c.setItemIndex(index);
  if (c.onClick) c.onClick();
}

void Form::userPoint(Control* c) {
  // Without a control an empty hint is sent, which replaces the last one. The focus does not move.
  if (app_.onHint) app_.onHint(c == nullptr ? std::string() : c->hint);
}

void Form::userClose() {
  if (onClose) onClose();
  // onClose may have hidden the form itself; the test keeps the back end from being told twice.
  if (visible_) hide();
}

// ---- Application -------------------------------------------------------

void Application::shown(Form& f) {
  // Removing the form first means that showing it again moves it to the end, where activeForm
  // looks, and leaves no duplicate entry.
  onScreen_.erase(std::remove(onScreen_.begin(), onScreen_.end(), &f), onScreen_.end());
  onScreen_.push_back(&f);
  backend_.shown(f, std::find(modal_.begin(), modal_.end(), &f) != modal_.end());
}

void Application::hidden(Form& f) {
  onScreen_.erase(std::remove(onScreen_.begin(), onScreen_.end(), &f), onScreen_.end());
  backend_.hidden(f);
}

void Application::forget(Form& f) {
  onScreen_.erase(std::remove(onScreen_.begin(), onScreen_.end(), &f), onScreen_.end());
  modal_.erase(std::remove(modal_.begin(), modal_.end(), &f), modal_.end());
  backend_.destroyed(f);
}

Form* Application::activeForm() const {
  // The latest modal form wins as long as it is visible, even over an ordinary form shown after
  // it.
  for (auto it = modal_.rbegin(); it != modal_.rend(); ++it)
    if ((*it)->visible()) return *it;
  return onScreen_.empty() ? nullptr : onScreen_.back();
}

// Every kind but Point, Close and Describe dereferences the control, so the back end must have set
// it.
void Application::dispatch(Form& form, const UserAction& a) {
  switch (a.kind) {
    case UserAction::Kind::Click:
      form.userClick(*a.control);
      break;
    case UserAction::Kind::Type:
      form.userType(*a.control, a.text);
      break;
    case UserAction::Kind::Select:
      form.userSelect(*a.control, a.index);
      break;
    case UserAction::Kind::Close:
      form.userClose();
      break;
    case UserAction::Kind::Focus:
      form.userFocus(*a.control);
      break;
    case UserAction::Kind::Point:
      form.userPoint(a.control);
      break;
    case UserAction::Kind::Describe:
      break;
  }
}

void Application::runUntil(const std::function<bool()>& done) {
  while (!terminated_ && !done()) {
    // Looked up afresh for each action, since the handler just run may have shown, hidden or
    // destroyed forms.
    Form* f = activeForm();
    if (f == nullptr) break;
    UserAction a;
    if (!backend_.nextAction(*f, true, a)) break;
    dispatch(*f, a);
  }
}

int Application::run() {
  runUntil([] { return false; });
  // A failure status given to terminate() is kept; only a 0 is raised to 1 by refused input.
  return status_ == 0 && backend_.inputRefused() ? 1 : status_;
}

// Handlers run inside this call, so a long computation that pumps messages must expect its forms
// to change and should test terminated() afterwards.
void Application::processMessages() {
  while (!terminated_) {
    Form* f = activeForm();
    if (f == nullptr) break;
    UserAction a;
    if (!backend_.nextAction(*f, false, a)) break;
    dispatch(*f, a);
  }
}

void Application::wait(int milliseconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!terminated_) {
    // Runs before the clock is tested, so even a wait of 0 handles what is pending once.
    processMessages();
    auto now = std::chrono::steady_clock::now();
    if (now >= until) break;
    // Short sleeps keep the forms responsive, and the last is cut to the time left: 50 ms is slept
    // as about 20, 20 and 10.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(20)));
  }
}

void Application::terminate(int status) {
  // The first call decides the exit status. As the flag is not cleared again, all nested loops
  // end, each after its current action.
  if (terminated_) return;
  terminated_ = true;
  status_ = status;
}

// ---- Commands and the text form -------------------------------------------

bool parse_command(Form& form, const std::string& line, UserAction& action, std::string& error) {
  std::string text = trim(line);
  action = UserAction();
  if (text.empty()) {
    error = "empty command";
    return false;
  }
  // Tested before the control names, so a control called "close" can be reached only by its
  // number.
  if (lower(text) == "close") {
    action.kind = UserAction::Kind::Close;
    return true;
  }
  size_t cut = text.find_first_of(" \t");
  std::string word = text.substr(0, cut);
  std::string rest = cut == std::string::npos ? "" : trim(text.substr(cut));
  std::vector<Control*> list = form.numbered();
  Control* c = nullptr;
  if (all_digits(word)) {
    // More than six digits become 0, which matches no control, so std::stoul cannot throw on a
    // long number.
    size_t n = word.size() > 6 ? 0 : std::stoul(word);
    if (n >= 1 && n <= list.size()) c = list[n - 1];
  } else {
    for (Control* x : list)
      if (lower(x->name) == lower(word)) c = x;
  }
  if (c == nullptr) {
    error = "no control \"" + word + "\" here";
    return false;
  }
  action.control = c;
  // Comes before the switch so that it works for each kind; a lone "?" therefore cannot be typed
  // into an edit box.
  if (rest == "?") {
    action.kind = UserAction::Kind::Describe;
    return true;
  }
  switch (c->kind) {
    case ControlKind::Button:
    case ControlKind::CheckBox:
      if (!rest.empty()) {
        error = shown(c->caption) + " takes no text";
        return false;
      }
      action.kind = UserAction::Kind::Click;
      return true;
    case ControlKind::SpinEdit: {
      int v = 0;
      // Only the form of the number is checked here. The text is passed on, and userType parses it
      // again and brings it into range.
      if (!parse_int(rest, v)) {
        error = with_caption(*c, "takes a number");
        return false;
      }
      action.kind = UserAction::Kind::Type;
      action.text = rest;
      return true;
    }
    case ControlKind::RadioGroup:
    case ControlKind::TabSet: {
      int index = -1;
      int n = 0;
      // A valid position takes precedence over a caption; other numbers are still tried as
      // captions. With the items "8" and "16", "16" is no position and so selects index 1, while
      // "1" selects that same item by position.
      if (parse_int(rest, n) && n >= 0 && n < static_cast<int>(c->items.size())) index = n;
      for (size_t i = 0; index < 0 && i < c->items.size(); ++i)
        if (lower(shown(c->items[i])) == lower(rest)) index = static_cast<int>(i);
      if (index < 0) {
        error = "pick one of: " + choices(*c);
        return false;
      }
      action.kind = UserAction::Kind::Select;
      action.index = index;
      return true;
    }
    // Edit and combo boxes end up here, as the list holds interactive controls only. An empty rest
    // is valid and empties the box.
    default:
      action.kind = UserAction::Kind::Type;
      action.text = rest;
      return true;
  }
}

std::string describe_control(const Control& c) {
  std::string s = shown(c.caption.empty() ? c.name : c.caption);
  if (!c.hint.empty()) s += "  " + c.hint;
  s += "\n";
  if (c.kind == ControlKind::ComboBox || c.kind == ControlKind::RadioGroup || c.kind == ControlKind::TabSet) {
    for (size_t i = 0; i < c.items.size(); ++i) s += "  " + std::to_string(i) + " " + shown(c.items[i]) + "\n";
  } else if (c.kind == ControlKind::SpinEdit) {
    s += "  " + std::to_string(c.minValue) + " to " + std::to_string(c.maxValue) + "\n";
  }
  return s;
}

namespace {

std::string render(const Form& form, bool ansi) {
  std::string s = "== " + form.caption + " ==\n";
  std::vector<Control*> numbers = form.numbered();
  for (const auto& owned : form.controls()) {
    const Control& c = *owned;
    if (!c.visible) continue;
    std::string line;
    switch (c.kind) {
      case ControlKind::Label:
      case ControlKind::Panel:
        line = ansi_color(with_caption(c, c.text), c.color, ansi);
        break;
      case ControlKind::Memo:
        line = c.text;
        // Without this a memo ending in a newline would show an extra indented blank line.
        if (!line.empty() && line.back() == '\n') line.pop_back();
        break;
      case ControlKind::Gauge:
        line = ansi_color(gauge_text(c), c.color, ansi);
        break;
      case ControlKind::Edit:
        line = shown(c.caption) + " " + c.text;
        break;
      case ControlKind::Button:
        line = "[" + shown(c.caption) + "]";
        break;
      case ControlKind::CheckBox:
        line = std::string(c.checked ? "[x] " : "[ ] ") + shown(c.caption);
        break;
      case ControlKind::RadioGroup:
        line = ansi_color(with_caption(c, choices(c)), c.color, ansi);
        break;
      case ControlKind::TabSet:
        line = choices(c);
        break;
      case ControlKind::ComboBox:
        line = shown(c.caption) + " " + c.text + "  (" + std::to_string(c.items.size()) + " entries)";
        break;
      case ControlKind::SpinEdit:
        line = shown(c.caption) + " " + std::to_string(c.value) + "  (" + std::to_string(c.minValue) + " to " +
               std::to_string(c.maxValue) + ")";
        break;
    }
    // Leaving out a line does not shift the others, because the numbers come from numbered() and
    // not from the lines printed.
    if (line.empty()) continue;
    auto at = std::find(numbers.begin(), numbers.end(), &c);
    if (at != numbers.end()) {
      std::string n = std::to_string(at - numbers.begin() + 1);
      // Pads the number to three places, so that "  7) " is as wide as the five spaces in front of
      // controls without a number.
      s += std::string(n.size() < 3 ? 3 - n.size() : 0, ' ') + n + ") " + line + "\n";
    } else {
      // Text of several lines keeps its own layout under the indent.
      size_t pos = 0;
      while (pos <= line.size()) {
        size_t end = line.find('\n', pos);
        s += "     " + line.substr(pos, end == std::string::npos ? std::string::npos : end - pos) + "\n";
        if (end == std::string::npos) break;
        pos = end + 1;
      }
    }
  }
  if (!numbers.empty())
    s += "N clicks or toggles, N TEXT types or picks, N ? explains (N a number or a name); close closes.\n";
  return s;
}

}  // namespace

std::string render_form(const Form& form, bool ansi) { return render(form, ansi); }

std::string render_status_line(const Form& form, bool withGauge, bool ansi) {
  std::string s = form.caption + ":";
  // The first entry follows the colon after a space, later ones after a bar: "Build: Pass 1 |
  // 40%".
  const char* sep = " ";
  for (const auto& owned : form.controls()) {
    const Control& c = *owned;
    if (!c.visible) continue;
    std::string entry;
    if ((c.kind == ControlKind::Label || c.kind == ControlKind::Panel) && !c.text.empty())
      entry = ansi_color(with_caption(c, c.text), c.color, ansi);
    else if (c.kind == ControlKind::Gauge && withGauge) entry = std::to_string(c.value) + "%";
    if (entry.empty()) continue;
    s += sep + entry;
    sep = " | ";
  }
  return s;
}

// ---- Scripted back end -----------------------------------------------------

bool ScriptedBackend::nextAction(Form& form, bool wait, UserAction& action) {
  // Pumps still to be skipped are dropped once the program blocks for input, so they do not affect
  // later pumps.
  if (wait) pumpsToSkip_ = 0;
  for (;;) {
    // Inside the loop, so a "pump" line read by this call already counts for it: "pump 2" makes
    // this pump and the next find nothing, and the third reads on.
    if (!wait && pumpsToSkip_ > 0) {
      --pumpsToSkip_;
      return false;
    }
    if (next_ >= script_.size()) return false;
    std::string line = trim(script_[next_]);
    std::string low = lower(line);
    if (line.empty() || line[0] == '#') {
      ++next_;
      continue;
    }
    if (low.compare(0, 5, "pump ") == 0) {
      ++next_;
      int n = 0;
      if (parse_int(trim(line.substr(5)), n) && n > 0 && !wait) pumpsToSkip_ = n;
      continue;
    }
    if (low == "file" || low.compare(0, 5, "file ") == 0) {
      ++next_;
      // chooseFile takes the answer to a dialog itself, so an answer found here has no dialog to
      // go to.
      refused.push_back(form.name() + ": " + line + ": no file dialog is open");
      continue;
    }
    std::string error;
    if (!parse_command(form, line, action, error)) {
      // A command for a control that is not there yet stays for later.
      if (!wait) return false;
      refused.push_back(form.name() + ": " + line + ": " + error);
      ++next_;
      continue;
    }
    ++next_;
    if (action.kind == UserAction::Kind::Describe) continue;
    return true;
  }
}

void ScriptedBackend::repaint(const Form& form) { repaints.push_back(render_status_line(form, true)); }

void ScriptedBackend::messageBox(const std::string& text, BoxIcon icon) {
  const char* kind = icon == BoxIcon::Error ? "error: " : icon == BoxIcon::Warning ? "warning: " : "information: ";
  boxes.push_back(kind + text);
}

bool ScriptedBackend::chooseFile(FileDialog& dialog) {
  // Recorded before the script is read, so a dialog without an answer is listed too.
  dialogs.push_back(dialog.title);
  if (next_ >= script_.size()) return false;
  std::string line = trim(script_[next_]);
  std::string low = lower(line);
  // Any other line, even a comment or a blank one, cancels the dialog and is left for nextAction.
  if (low != "file" && low.compare(0, 5, "file ") != 0) return false;
  ++next_;
  // Cut from the original line, not the lower-case copy, so the file name keeps its case.
  std::string name = trim(line.substr(4));
  if (name.empty()) return false;
  dialog.fileName = name;
  return true;
}

}  // namespace platform::ui
