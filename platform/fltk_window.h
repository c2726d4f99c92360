#pragma once
// The window layer's back end on an X display, drawn with FLTK: every form
// becomes a window of its client size, not resizable, with its controls
// where the form places them, its decorations, its icon, Enter pressing its
// default button and Escape its cancel button. What the user does in a
// window is queued as the layer's user actions and handed to the program
// when it asks for the next one, so the program code is the same as on the
// terminal. The mouse over a control is reported as a Point action, which
// the layer turns into that control's hint.

#include <memory>
#include <string>

#include "platform/window.h"

namespace platform::ui {

class FltkBackend : public Backend {
 public:
  // Uses the X display the DISPLAY variable names (connectDisplay); throws
  // std::runtime_error when it cannot be opened.
  FltkBackend();
  ~FltkBackend() override;

  // Opens the program's one connection to the X display DISPLAY names and
  // keeps it for the program's life; whether it is open. A display that
  // refuses at first is asked again for up to a second.
  static bool connectDisplay();

  bool nextAction(Form& form, bool wait, UserAction& action) override;
  void repaint(const Form& form) override;
  void messageBox(const std::string& text, BoxIcon icon) override;
  bool chooseFile(FileDialog& dialog) override;
  int screenWidth() const override;
  int screenHeight() const override;
  void shown(Form& form, bool modal) override;
  void hidden(Form& form) override;
  void destroyed(Form& form) override;

  // What a form's window shows of a control now: the text of an edit box,
  // combo box, label, panel or memo; a spin edit's number; a gauge's
  // percentage ("40%"); "on" or "off" for a check box; the chosen item of a
  // radio group or tab set; a button's caption. Empty when the form never
  // had a window or the control is hidden there.
  std::string shownText(const Form& form, const std::string& control) const;
  // The X window of a form that is on screen, 0 for none.
  unsigned long windowId(const Form& form) const;
  // How many entries the drop-down list of a combo box shows at once.
  int dropDownRows(const Form& form, const std::string& control) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Windows on the X display when one can be opened, else none (a program
// then falls back to the terminal).
std::unique_ptr<Backend> open_window_backend();

}  // namespace platform::ui
