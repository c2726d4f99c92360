// The status window shown during a run, the help window and the About
// window.

#include "assembler/state.h"
#include "assembler/util.h"
#include "assembler/windows.h"

namespace harnex {

using platform::ui::BoxIcon;
using platform::ui::Control;
using platform::ui::ControlKind;

// ---- Status window ---------------------------------------------------------

ProgressWindow::ProgressWindow(HarnexWindows& w) : form(w.app, "Progress"), w_(w) {
  using platform::ui::Align;
  using Kind = platform::ui::Decoration::Kind;
  form.width = 205;
  form.height = 255;
  form.icon = HarnexLogo(48);
  // The counts as a table: a row each, reported and suppressed side by side.
  form.decorate(Kind::Frame, {6, 76, 193, 128});
  // Bounds are left, top, width, height. The headings share their right edges with the counts
  // below: 40 + 76 and 76 + 40 both end at 116, 118 + 76 and 124 + 70 at 194. Move a heading and
  // its column together.
  form.decorate(Kind::Text, {40, 86, 76, 16}, "Reported:", Align::Right);
  form.decorate(Kind::Text, {118, 86, 76, 16}, "Suppressed:", Align::Right);
  form.decorate(Kind::Text, {14, 104, 80, 16}, "Errors:");
  form.decorate(Kind::Text, {14, 122, 80, 16}, "Warnings:");
  form.decorate(Kind::Text, {14, 140, 80, 16}, "Messages:");
  form.decorate(Kind::Text, {14, 176, 110, 16}, "Lines Assembled:");
  // The name given here is the key by which ClearProgress and ShowCounts find the label again, so
  // it must be changed in all three places.
  auto count = [this](const char* name, const char* caption, platform::ui::Bounds at) {
    Control& c = form.add(ControlKind::Label, name, caption);
    c.align = Align::Right;
    c.bounds = at;
  };
  Control& gauge = form.add(ControlKind::Gauge, "ProgressBar");
  gauge.color = platform::ui::kLime;
  gauge.bounds = {10, 10, 185, 22};
  Control& operation = form.add(ControlKind::Label, "CurrentOperation");
  operation.align = Align::Centre;
  operation.bounds = {4, 38, 197, 16};
  Control& file = form.add(ControlKind::Label, "CurrentFile");
  file.align = Align::Centre;
  file.bounds = {4, 56, 197, 16};
  count("NumErrors", "Errors:", {76, 104, 40, 16});
  count("NumWarnings", "Warnings Reported:", {76, 122, 40, 16});
  count("NumWarnMask", "Warnings Suppressed:", {124, 122, 70, 16});
  count("NumMessages", "Messages Reported:", {76, 140, 40, 16});
  count("NumMessMask", "Messages Suppressed:", {124, 140, 70, 16});
  count("NumLines", "Lines Assembled:", {118, 176, 76, 16});
  Control& ok = form.add(ControlKind::Button, "OK", "&OK");
  // OK and Help stay hidden until ShowDoneButtons. Cancel lies over both of them, from 60 to 146
  // against 12 to 98 and 107 to 193, so the three cannot be shown side by side.
  ok.visible = false;
  ok.defaultButton = true;
  // The handlers keep a pointer to this window, so the object must stay at its address for as long
  // as the form can call them.
  ok.onClick = [this] { OKClick(); };
  ok.bounds = {12, 216, 86, 28};
  Control& help = form.add(ControlKind::Button, "Help", "&Help");
  help.visible = false;
  help.onClick = [this] { HelpClick(); };
  help.bounds = {107, 216, 86, 28};
  Control& cancel = form.add(ControlKind::Button, "Cancel", "&Cancel");
  cancel.cancelButton = true;
  cancel.onClick = [this] { CancelClick(); };
  cancel.bounds = {60, 216, 86, 28};
  form.setActiveControl(cancel);
  form.onCreate = [this] { FormCreate(); };
  form.onClose = [this] { FormClose(); };
}

void ProgressWindow::FormCreate() {
  form.caption = "Harnex v" + GetVersionText();
  form.centre();
}

void ProgressWindow::ClearProgress() {
  for (const char* name : {"CurrentOperation", "CurrentFile", "NumErrors", "NumWarnings", "NumWarnMask",
                           "NumMessages", "NumMessMask", "NumLines"})
    form[name].text.clear();
  form["ProgressBar"].setValue(0);
}

void ProgressWindow::ShowOperation(const std::string& text) {
  form["CurrentOperation"].text = text;
  form.repaint();
}

// Shows the name in upper case, and returns without a repaint when it equals the last one shown.
// The check matters because progress can be reported for each line read from a file.
void ProgressWindow::ShowCurrentFile(const std::string& name) {
  std::string shown = UpperCaseText(name);
  if (shown == lastFile_) return;
  form["CurrentFile"].text = shown;
  form.repaint();
  lastFile_ = shown;
}

// Repaints only when the whole-number percentage moves: in a file of 1000 lines about ten lines
// share one value, so some nine calls in ten return at once.
void ProgressWindow::ShowProgress(int percent) {
  if (percent == lastPercent_) return;
  form["ProgressBar"].setValue(percent);
  form.repaint();
  lastPercent_ = percent;
}

// All six arguments are plain ints, so a swapped pair still compiles. Mind the order: suppressed
// messages come before reported ones, and suppressed warnings come last, away from the warnings
// reported.
void ProgressWindow::ShowCounts(int errors, int warnings, int lines, int messagesSuppressed, int messagesReported,
                                int warningsSuppressed) {
  form["NumErrors"].text = std::to_string(errors);
  form["NumWarnings"].text = std::to_string(warnings);
  form["NumLines"].text = std::to_string(lines);
  form["NumMessMask"].text = std::to_string(messagesSuppressed);
  form["NumMessages"].text = std::to_string(messagesReported);
  form["NumWarnMask"].text = std::to_string(warningsSuppressed);
  form.repaint();
}

void ProgressWindow::SetGaugeColor(uint32_t color) { form["ProgressBar"].color = color; }

void ProgressWindow::ShowDoneButtons() {
  form["Cancel"].visible = false;
  form["Help"].visible = true;
  form["OK"].visible = true;
  // The constructor made Cancel the active control; now that it is hidden, OK takes over that
  // role.
  form.setActiveControl(form["OK"]);
}

// Only raises flags and returns at once, so the run goes on until the reading side looks at them.
// FormClose uses it too, which gives both ways of stopping the same path.
void ProgressWindow::CancelClick() {
  // The line loop sees the flags after its next read.
  st.UserAbort = true;
  st.AbortRequested = true;
}

void ProgressWindow::OKClick() { w_.FinishRun(); }

// Closing has two outcomes. With no run in progress it ends in FinishRun, just as OK does; during
// a run it only asks for an abort, and FinishRun is not called from here.
void ProgressWindow::FormClose() {
  if (running) {
    // Ending the program in the middle of the run would leave its files
    // half-written: the run is abandoned like a Cancel and the program
    // ends as soon as it has cleaned up.
    CancelClick();
    // Tells this abort from a plain Cancel, which raises the same two flags but does not touch
    // this field.
    closedDuringRun = true;
    return;
  }
  w_.FinishRun();
}

void ProgressWindow::HelpClick() {
  // Pages count from 0, so 6 is the seventh and last, "FAQ", which explains the "Assembler Error."
  // text. A page inserted before it would shift the number.
  w_.help.ShowPage(6);
  w_.help.form.showModal();
}

void ProgressWindow::ShowErrorBox(const std::string& text) { w_.app.messageBox(text, BoxIcon::Error); }

void ProgressWindow::ShowWarningBox(const std::string& text) { w_.app.messageBox(text, BoxIcon::Warning); }

// Each half compares with its own last value: a new file at an unchanged percentage repaints once,
// a change of both repaints twice, and a call with nothing new not at all.
void ProgressWindow::ShowProgress(const std::string& file, int percent) {
  ShowCurrentFile(file);
  ShowProgress(percent);
}

void ProgressWindow::ProcessMessages() { w_.app.processMessages(); }

// ---- Help window -----------------------------------------------------------

const std::vector<HelpWindow::Page>& HelpWindow::Pages() {
  // Built once, on the first call, and kept until the program ends, so the reference handed out
  // stays valid. The order here is the order of the tabs, and a page's position is the index that
  // ShowPage takes.
  static const std::vector<Page> pages = {
      {"Introduction",
       "Harnex assembles one source file for any of the four cores into a hex file,\n"
       "or into a relocatable object file for the linker, together with a listing,\n"
       "an error file, a cross reference and a COD file.\n"
       "\n"
       "Selecting a File: how to name the source to assemble.\n"
       "Setting Options: what the choices of the options window do.\n"
       "Extra Options: switches the options window has no control for.\n"
       "Assemble: what happens when you assemble.\n"
       "Exit: leaving without assembling.\n"
       "FAQ: answers to common questions.\n"},
      {"Selecting a File",
       "Type the name of the source file into the Source File Name field; a full\n"
       "path is recommended. Or use \"&Browse...\" to pick it from a list.\n"
       "\n"
       "A source file given on the program's command line is assembled at once,\n"
       "with no chance to change the options.\n"},
      {"Setting Options",
       "A setting chosen in the window overrides what the source file says.\n"
       "\"Default\" leaves the Radix, Warning Level, Hex Output, Macro Expansion\n"
       "and Processor to the source file and to the assembler's own defaults.\n"},
      {"Extra Options",
       "Further switches can be typed into Extra Options, separated by blanks.\n"
       "They are read last, so they override the other controls. To define\n"
       "symbols:\n"
       "     /DDebug /DTestVal=12\n"
       "To give an output file a name of its own:\n"
       "     /LMYLIST.LST\n"},
      {"Assemble",
       "Assemble runs the assembler on the source file. The output files are\n"
       "written to the source file's directory. The status window shows the\n"
       "progress and the result; the program ends when it is closed.\n"
       "\n"
       "Set \"Save Settings on Exit\" before you press Assemble if the settings are\n"
       "to be remembered for the next start.\n"},
      {"Exit",
       "Exit ends the program without assembling. The settings are saved when\n"
       "\"Save Settings on Exit\" is checked.\n"},
      {"FAQ",
       "What does \"Assembler Error.\" mean?\n"
       "  The run could not be completed: a file could not be opened or written,\n"
       "  or the command line was refused.\n"
       "\n"
       "Why do I get an illegal parameter error?\n"
       "  An option must not contain blanks; check the Extra Options field.\n"
       "\n"
       "Why are there \"Default\" settings?\n"
       "  So that the source file's own directives decide.\n"
       "\n"
       "Why is there no hex file?\n"
       "  Either the source has errors, or an object file is made instead.\n"
       "\n"
       "Why is my hex file out of date?\n"
       "  A run with errors leaves the hex file of an earlier run as it was.\n"
       "\n"
       "Why does an older source fail now?\n"
       "  Newer checks refuse, for example, opcodes used as labels and END in\n"
       "  include files.\n"
       "\n"
       "Can I redefine a directive with EQU?\n"
       "  No: directive names are reserved.\n"
       "\n"
       "How do I define register variables?\n"
       "  With their full address, not only the offset in the bank.\n"
       "\n"
       "How do I hide the truncation message 302?\n"
       "  Put \"ERRORLEVEL -302\" in the source.\n"},
  };
  return pages;
}

HelpWindow::HelpWindow(HarnexWindows& w) : form(w.app, "Help"), w_(w) {
  using Kind = platform::ui::Decoration::Kind;
  form.width = 600;
  form.height = 400;
  form.icon = HarnexLogo(48);
  // The button panel on the right, with the logo.
  form.decorate(Kind::Panel, {500, 0, 100, 400});
  form.picture({504, 12, 92, 92}, HarnexLogo(92));
  form.add(ControlKind::Memo, "Page").bounds = {6, 6, 488, 360};
  Control& tabs = form.add(ControlKind::TabSet, "Tabs");
  tabs.onClick = [this] { TabSetClick(); };
  tabs.bounds = {6, 366, 488, 28};
  Control& ok = form.add(ControlKind::Button, "OK", "&OK");
  // Hiding keeps the form, so the status window's Help button can open the same window again.
  ok.onClick = [this] { form.hide(); };
  ok.defaultButton = true;
  ok.bounds = {508, 326, 84, 28};
  form.add(ControlKind::Button, "About", "&About").onClick = [this] { AboutClick(); };
  form["About"].bounds = {508, 362, 84, 28};
  form.onCreate = [this] { FormCreate(); };
}

void HelpWindow::FormCreate() {
  Control& tabs = form["Tabs"];
  // Emptied first, so that a second run of this handler would not list each caption twice.
  tabs.items.clear();
  for (const Page& p : Pages()) tabs.items.push_back(p.caption);
  form.caption = "Harnex v" + GetVersionText() + " - " + kMakerName;
  form.centre();
  // Comes after the tabs are filled, because it selects one of them by index.
  ShowPage(0);
}

// Selects the tab, then calls the click handler directly, so the text is filled in without relying
// on the selection to raise a click.
void HelpWindow::ShowPage(int index) {
  form["Tabs"].setItemIndex(index);
  TabSetClick();
}

void HelpWindow::TabSetClick() {
  int i = form["Tabs"].itemIndex;
  // An index outside the pages, such as -1 or 7 with the seven pages above, leaves the text on
  // display untouched. The test for negatives must come before the cast to size_t, which would
  // turn -1 into a huge number.
  if (i >= 0 && i < static_cast<int>(Pages().size())) form["Page"].text = Pages()[static_cast<size_t>(i)].text;
}

void HelpWindow::AboutClick() { w_.about.form.showModal(); }

// ---- About window ----------------------------------------------------------

AboutWindow::AboutWindow(HarnexWindows& w) : form(w.app, "About") {
  using platform::ui::Align;
  using Kind = platform::ui::Decoration::Kind;
  form.width = 373;
  form.height = 281;
  form.icon = HarnexLogo(48);
  form.decorate(Kind::Panel, {8, 8, 357, 150});
  form.picture({22, 37, 92, 92}, HarnexLogo(92));
  form.add(ControlKind::Label, "ProductName").bounds = {130, 58, 225, 20};
  form.add(ControlKind::Label, "Version").bounds = {130, 86, 225, 20};
  Control& maker = form.add(ControlKind::Label, "Maker");
  maker.text = kMakerName;
  maker.align = Align::Centre;
  maker.bounds = {8, 174, 357, 18};
  Control& unit = form.add(ControlKind::Label, "MakerUnit");
  unit.text = "Development Tools";
  unit.align = Align::Centre;
  unit.bounds = {8, 194, 357, 18};
  Control& ok = form.add(ControlKind::Button, "OK", "&OK");
  ok.onClick = [this] { form.hide(); };
  ok.defaultButton = true;
  ok.bounds = {143, 236, 88, 28};
  form.onCreate = [this] { FormCreate(); };
}

// Fills the two labels the constructor leaves without text, finding them by name: a label renamed
// there must be renamed here as well. The maker's two lines are fixed and set in the constructor.
void AboutWindow::FormCreate() {
  form.caption = " About Harnex";
  form.centre();
  form["Version"].text = "Version " + GetVersionText();
  form["ProductName"].text = "Harnex for Linux";
}

}  // namespace harnex
