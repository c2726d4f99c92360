#pragma once
// A small window layer for the assembler's windows: forms made of plain
// controls with their events, and an application object with a message loop
// and a message pump that a long computation calls to stay responsive.
//
// The forms are shown by a back end: real windows on an X display
// (fltk_window.h) when one can be opened; otherwise a terminal back end,
// which prints a form as numbered text lines and reads the user's commands
// on standard input; and a scripted back end for tests, which takes the
// same commands from a list and records what the program showed. Program
// code never talks to a back end directly.
//
// A form also says how a window draws it: each control's place, the
// headings, frames and pictures around the controls (decorations), and
// which buttons Enter and Escape press. The text form ignores all of that.
//
// User commands (both back ends) act on the active form, naming a control by
// the number the form shows or by its name, in any case:
//   N          click a button, toggle a check box, empty an edit box
//   N TEXT     type TEXT into an edit, combo or spin box, or pick the item
//              TEXT (its number from 0, or its caption) of a radio group,
//              combo box or tab set
//   N ?        show the control's hint and items
//   close      close the form

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

enum class ControlKind : uint8_t { Label, Panel, Edit, Button, CheckBox, RadioGroup, ComboBox, SpinEdit, Memo, Gauge, TabSet };

// Colours as 0xRRGGBB.
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kGrey = 0x808080;
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x008000;
constexpr uint32_t kLime = 0x00FF00;

using Handler = std::function<void()>;

// A picture: `width` times `height` pixels as 0xAARRGGBB (alpha 255 opaque,
// 0 transparent), row by row from the top.
struct Image {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

// A place in a form's client area, in pixels; an empty one is not drawn.
struct Bounds {
  int x = 0, y = 0, w = 0, h = 0;
  bool empty() const { return w <= 0 || h <= 0; }
};

enum class Align : uint8_t { Left, Centre, Right };

struct Control {
  std::string name;
  ControlKind kind = ControlKind::Label;
  // Button, check box and group captions; the label in front of an edit,
  // combo or spin box; the heading in front of a label's text.
  std::string caption;
  std::string hint;
  std::vector<std::string> items;  // radio group, combo box, tab set
  std::string text;                // edit box, combo box, label, panel, memo
  bool checked = false;
  int itemIndex = -1;              // selected item, -1 for none
  int value = 0, minValue = 0, maxValue = 100;  // spin edit, gauge (percent)
  bool visible = true;
  bool cancelButton = false;       // the button the interrupt key (Escape) presses
  bool defaultButton = false;      // the button the Enter key presses in a window
  uint32_t color = kBlack;         // text colour; a gauge's bar colour
  Handler onClick, onExit;

  // How a window draws it. A label's caption is the text form's heading:
  // a window shows its headings as decorations.
  Bounds bounds;
  Align align = Align::Left;       // a label's or panel's text
  int rows = 0;                    // entries a combo box's drop-down list shows at once

  // Whether the user can act on it.
  bool interactive() const;
  // The program's setters keep the control consistent: a spin edit's value
  // stays in its range, an item index outside the items is ignored, a
  // combo box's text and selected item follow each other.
  void setValue(int v);
  void setItemIndex(int index);
  void setText(const std::string& t);
};

enum class BoxIcon : uint8_t { Error, Warning, Information };

// What a window draws besides the controls: a heading, a titled frame
// around controls, a raised panel, or a picture.
struct Decoration {
  enum class Kind : uint8_t { Text, Frame, Panel, Picture } kind = Kind::Text;
  Bounds bounds;
  std::string text;
  Align align = Align::Left;
  std::shared_ptr<const Image> image;
};

struct FileDialog {
  std::string title;
  std::string fileName;  // in: the start pattern ("*.asm"); out: the chosen file
  std::string filter;    // "Description|pattern|Description|pattern"
};

class Application;

class Form {
 public:
  Form(Application& app, std::string name);
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;
  ~Form();

  Application& app() const { return app_; }
  const std::string& name() const { return name_; }

  std::string caption;
  int left = 0, top = 0, width = 0, height = 0;  // client area, pixels
  Handler onCreate, onClose;

  Control& add(ControlKind kind, const std::string& name, const std::string& caption = "",
               const std::string& hint = "");
  // What a window draws besides the controls, in the order given.
  std::vector<Decoration> decorations;
  void decorate(Decoration::Kind kind, Bounds bounds, const std::string& text = "", Align align = Align::Left);
  void picture(Bounds bounds, std::shared_ptr<const Image> image);
  std::shared_ptr<const Image> icon;  // the window's icon
  // The control of that name; a name the form lacks is a program error.
  Control& operator[](const std::string& name);
  Control* find(const std::string& name);
  const std::vector<std::unique_ptr<Control>>& controls() const { return controls_; }
  // The controls the user can act on, in the order (and with the numbers
  // from 1) the form shows them.
  std::vector<Control*> numbered() const;

  Control* activeControl() const { return active_; }
  void setActiveControl(Control& c) { active_ = &c; }

  bool visible() const { return visible_; }
  void create();     // runs onCreate
  void show();
  void hide();
  // Shows the form and runs the message loop until it is hidden.
  void showModal();
  // Places the form in the middle of the back end's screen.
  void centre();
  // Shows the form's current state at once.
  void repaint();

  // What the user did, as a back end reports it.
  void userFocus(Control& c);  // the control losing the focus gets onExit
  void userClick(Control& c);  // a check box toggles first; then onClick
  void userType(Control& c, const std::string& text);
  void userSelect(Control& c, int index);  // then onClick
  void userClose();            // onClose, then the form is hidden
  void userPoint(Control* c);  // the mouse is over `c` (none: nullptr): its hint

 private:
  Application& app_;
  std::string name_;
  std::vector<std::unique_ptr<Control>> controls_;
  Control* active_ = nullptr;
  bool visible_ = false;
};

// One thing the user did, from a command.
struct UserAction {
  // Focus and Point come only from a window: the user moved into a control,
  // or the mouse moved over one (or off every control: no control).
  enum class Kind : uint8_t { Click, Type, Select, Close, Describe, Focus, Point } kind = Kind::Close;
  Control* control = nullptr;
  std::string text;
  int index = -1;
};

// Reads a command (syntax above) against `form`. False with `error` set
// when the command names no control of the form or does not fit it.
bool parse_command(Form& form, const std::string& line, UserAction& action, std::string& error);

// The form as the terminal shows it, and its one-line state (labels and,
// when asked, the gauge); `ansi` colours red, green and grey texts.
std::string render_form(const Form& form, bool ansi = false);
std::string render_status_line(const Form& form, bool withGauge, bool ansi = false);
std::string describe_control(const Control& c);

class Backend {
 public:
  virtual ~Backend() = default;
  // The next thing the user does on `form`. With `wait` the call blocks
  // until there is one; without, it only takes what is already waiting.
  // False when there is none (without `wait`) or never will be (with it).
  virtual bool nextAction(Form& form, bool wait, UserAction& action) = 0;
  virtual void repaint(const Form& form) = 0;
  virtual void messageBox(const std::string& text, BoxIcon icon) = 0;
  // Lets the user choose a file; false when the user cancels.
  virtual bool chooseFile(FileDialog& dialog) = 0;
  virtual int screenWidth() const { return 1024; }
  virtual int screenHeight() const { return 768; }
  // A form appeared (`modal`: shown by showModal), went away, or is being destroyed.
  virtual void shown(Form&, bool /*modal*/) {}
  virtual void hidden(Form&) {}
  virtual void destroyed(Form&) {}
  // Whether the user's input was refused and ended (a line past its bound):
  // the program then ends with a failure.
  virtual bool inputRefused() const { return false; }
};


class Application {
 public:
  explicit Application(Backend& backend) : backend_(backend) {}

  Backend& backend() const { return backend_; }
  std::string title;
  // Called with the hint of each control the user moves to.
  std::function<void(const std::string&)> onHint;

  // The message loop: hands the user's actions to the active form until
  // terminate() is called or no form is left on screen. Returns the exit
  // status: 1 at least when the back end refused the user's input.
  int run();
  // Handles the actions already waiting, without blocking.
  void processMessages();
  // Processes messages for `milliseconds` measured on the clock.
  void wait(int milliseconds);
  void terminate(int status);
  bool terminated() const { return terminated_; }
  int exitStatus() const { return status_; }

  void messageBox(const std::string& text, BoxIcon icon) { backend_.messageBox(text, icon); }
  bool chooseFile(FileDialog& dialog) { return backend_.chooseFile(dialog); }

  // The modal form on top, else the form shown last that is still visible.
  Form* activeForm() const;

 private:
  friend class Form;
  void shown(Form& f);
  void hidden(Form& f);
  void forget(Form& f);
  void runUntil(const std::function<bool()>& done);
  void dispatch(Form& form, const UserAction& action);

  Backend& backend_;
  std::vector<Form*> onScreen_;  // in the order shown
  std::vector<Form*> modal_;
  bool terminated_ = false;
  int status_ = 0;
};

// The terminal back end: forms as text on `out`, commands as lines from the
// file descriptor `in`, message boxes on `err`. The interrupt signal (SIGINT)
// presses the active form's cancel button, or closes a form without one.
class TerminalBackend : public Backend {
 public:
  TerminalBackend(int in, std::FILE* out, std::FILE* err);
  // On the program's standard input, output and error.
  TerminalBackend();
  ~TerminalBackend() override;
  bool nextAction(Form& form, bool wait, UserAction& action) override;
  void repaint(const Form& form) override;
  void messageBox(const std::string& text, BoxIcon icon) override;
  bool chooseFile(FileDialog& dialog) override;
  bool inputRefused() const override { return inputRefused_; }

 private:
  // Reads what is waiting; with `wait`, blocks until a whole line is there,
  // the input ends or the signal comes. A line past its bound ends the input.
  void fill(bool wait);
  bool takeLine(std::string& line);
  bool interruptAction(Form& form, UserAction& action);
  void endStatusLine();

  int in_;
  std::FILE* out_;
  std::FILE* err_;
  bool tty_;
  bool ended_ = false;
  bool inputRefused_ = false;
  std::string pending_;        // input not yet taken as lines
  std::string lastForm_;       // the full form printed last
  std::string lastStatus_;     // the state line printed last
  bool statusLineOpen_ = false;
  struct SavedSignal;
  std::unique_ptr<SavedSignal> saved_;
};

// The scripted back end: commands from a list, for tests. Besides the
// commands of the terminal it takes
//   pump N     the next N message pumps find nothing waiting
//   file NAME  the answer to the next file dialog (a bare "file" cancels it)
class ScriptedBackend : public Backend {
 public:
  explicit ScriptedBackend(std::vector<std::string> script) : script_(std::move(script)) {}
  bool nextAction(Form& form, bool wait, UserAction& action) override;
  void repaint(const Form& form) override;
  void messageBox(const std::string& text, BoxIcon icon) override;
  bool chooseFile(FileDialog& dialog) override;

  // What the program showed: message boxes as "error: TEXT", "warning: TEXT"
  // or "information: TEXT"; commands that did not fit the active form as
  // "FORM: COMMAND: why"; the forms' state lines as repainted.
  std::vector<std::string> boxes;
  std::vector<std::string> refused;
  std::vector<std::string> repaints;
  std::vector<std::string> dialogs;  // the dialogs opened, by title
  // Script lines not yet used.
  size_t remaining() const { return script_.size() - next_; }

 private:
  std::vector<std::string> script_;
  size_t next_ = 0;
  int pumpsToSkip_ = 0;
};

}  // namespace platform::ui
