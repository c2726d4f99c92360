// The options window: the source file and the options that become the run's
// command line, remembered in the settings file between starts; and the run
// and the end of the program that both windows lead to.

#include <algorithm>

#include "assembler/driver.h"
#include "assembler/reader.h"
#include "assembler/state.h"
#include "assembler/tables.h"
#include "assembler/util.h"
#include "assembler/windows.h"
#include "platform/path.h"
#include "platform/settings_file.h"

namespace harnex {

using platform::ui::BoxIcon;
using platform::ui::Control;
using platform::ui::ControlKind;

const char* const kMakerName = "Talvo Devices";
// Each key is read and written under this one section, so renaming it makes ReadSettings fall back
// to its defaults for everything saved before.
const char* const kSettingsSection = "harnexgui";

namespace {

// Only so many rows of the processor table are offered in the list.
constexpr int kListedProcessorRows = 337;
// A source named in the window must fit the code file's name field.
constexpr size_t kSourcePathMax = 62;

// An integer setting: a decimal number, optionally signed, else the default.
int IntegerSetting(const platform::SettingsFile& f, const char* key, int fallback) {
  // A missing key comes back as empty text and takes the fallback through the length test below.
  std::string t = f.get(kSettingsSection, key, "");
  size_t p = 0;
  bool negative = false;
  if (p < t.size() && (t[p] == '-' || t[p] == '+')) negative = t[p++] == '-';
  // A lone sign leaves no digits and gives the fallback, as does a text of ten or more digits.
  // Nine digits reach at most 999999999, so the sum below cannot overflow a 32-bit int. The text
  // "-45" passes with two digits left and returns -45.
  if (p == t.size() || t.size() - p > 9) return fallback;
  int v = 0;
  for (; p < t.size(); ++p) {
    // One stray character, a trailing blank included, rejects the whole value rather than keeping
    // the digits before it.
    if (t[p] < '0' || t[p] > '9') return fallback;
    v = v * 10 + (t[p] - '0');
  }
  return negative ? -v : v;
}

// A switch setting is on only when its text is exactly "ON".
bool SwitchSetting(const platform::SettingsFile& f, const char* key, const char* fallback) {
  return f.get(kSettingsSection, key, fallback) == "ON";
}

// These spellings must stay the ones SwitchSetting compares with, or a box saved as ticked would
// come back unticked.
const char* OnOff(bool on) { return on ? "ON" : "OFF"; }

}  // namespace

// An empty result means that there is no settings directory; WriteSettings tests for it and then
// keeps nothing.
std::string SettingsFilePath() {
  std::string dir = platform::user_settings_dir("zorvan");
  return dir.empty() ? "" : platform::join_path(dir, "Steloq.INI");
}

// Splits at blanks and tabs, while a quoted stretch keeps its blanks. The text /e+ "a b" /l- gives
// three words, the second still with its quotes. Empty or blank text gives no words.
std::vector<std::string> CommandLineWords(const std::string& text) {
  std::vector<std::string> words;
  size_t p = 0;
  while (p < text.size()) {
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
    // Trailing blanks end here, so no empty word is added. BuildCommandLine relies on it: its line
    // ends in a blank when there are no extra options.
    if (p == text.size()) break;
    std::string word;
    while (p < text.size() && text[p] != ' ' && text[p] != '\t') {
      if (text[p] == '"') {
        size_t close = text.find('"', p + 1);
        // A quote that is never closed takes the rest of the text into the word.
        size_t end = close == std::string::npos ? text.size() : close + 1;
        word += text.substr(p, end - p);
        p = end;
        // The closing quote also ends the word, even without a blank behind it: x"a b"y gives the
        // words x"a b" and y.
        break;
      }
      word += text[p++];
    }
    words.push_back(word);
  }
  return words;
}

// Builds the controls only; the processor names and the remembered values come later, in
// FormCreate. The form is made from w.app, so app has to be constructed before this window. The
// control names given here are the keys by which the other methods find the controls, so a renamed
// control must be renamed there too.
OptionsWindow::OptionsWindow(HarnexWindows& w) : form(w.app, "Options"), w_(w) {
  using platform::ui::Bounds;
  using Kind = platform::ui::Decoration::Kind;
  form.width = 600;
  form.height = 400;
  form.icon = HarnexLogo(48);
  form.picture({10, 34, 92, 92}, HarnexLogo(92));
  form.decorate(Kind::Frame, {10, 182, 196, 112}, "Generated Files:");
  // The order of the items matters beyond the display: BuildCommandLine uses the chosen index to
  // pick a switch from its own tables, and WriteSettings stores the bare index. Item 0 is the
  // choice that adds no switch.
  auto radio = [this](const char* name, const char* caption, std::vector<std::string> items, const char* hint,
                      Bounds at) {
    Control& c = form.add(ControlKind::RadioGroup, name, caption, hint);
    c.items = std::move(items);
    c.itemIndex = 0;
    c.bounds = at;
  };
  auto check = [this](const char* name, const char* caption, bool on, const char* hint, Bounds at) {
    Control& c = form.add(ControlKind::CheckBox, name, caption, hint);
    c.checked = on;
    c.bounds = at;
    return name;
  };
  form.add(ControlKind::Edit, "SourceFile", "Source File Name:", "Enter your source file name.").bounds = {
      112, 28, 384, 24};
  Control& browse = form.add(ControlKind::Button, "Browse", "&Browse...", "Look for a source file name.");
  browse.onClick = [this] { BrowseClick(); };
  browse.bounds = {504, 28, 86, 24};
  radio("DefaultRadix", "Radix:", {"Default", "Hexadecimal", "Decimal", "Octal"}, "Override source file radix.",
        {112, 62, 108, 112});
  radio("WarningLevel", "Warning Level:", {"Default", "All Messages", "Warnings and Errors", "Errors Only"},
        "Override source file warning level.", {224, 62, 154, 112});
  radio("HexOutput", "Hex Output", {"Default", "INHX8M", "INHX8S", "INHX32"}, "Override source file hex format.",
        {382, 62, 84, 112});
  radio("MacroExpansion", "Macro Expansion:", {"Default", "On", "Off"}, "Override source file macro expansion.",
        {470, 62, 120, 112});
  form.add(ControlKind::Label, "GeneratedFiles", "Generated Files:");
  check("ErrorFile", "Error File", true, "Generate error file.", {20, 200, 180, 22});
  check("ListFile", "List File", true, "Generate list file.", {20, 222, 180, 22});
  check("CrossReferenceFile", "Cross Reference File", false, "Generate cross reference file.", {20, 244, 180, 22});
  check("ObjectFile", "Object File", false, "Generate object file (for Zorbind).", {20, 266, 180, 22});
  form["ObjectFile"].onClick = [this] { ObjectFileClick(); };
  check("CaseSensitive", "Case Sensitive", true, "Enable/disable case sensitivity on symbols.", {222, 200, 160, 22});
  check("EnhancedMode", "Extended Mode", false, "Enable enhanced mode for applicable processors.",
        {222, 222, 160, 22});
  Control& extra = form.add(ControlKind::Edit, "ExtraOptions", "Extra Options:", "Additional assembly options.");
  extra.bounds = {10, 318, 580, 24};
  Control& processor = form.add(ControlKind::ComboBox, "Processor", "Processor:", "Override source file processor.");
  // The first row must stay "Default": ProcessorExit treats row 0 as the choice without an
  // override, and BuildCommandLine compares the text with this exact spelling.
  processor.items = {"Default"};
  processor.setItemIndex(0);
  processor.onExit = [this] { ProcessorExit(); };
  processor.rows = 9;
  processor.bounds = {398, 200, 192, 24};
  Control& tab = form.add(ControlKind::SpinEdit, "TabSize", "Tab Size:", "Set list file tab size.");
  tab.minValue = 1;
  tab.maxValue = 20;
  tab.value = 8;
  tab.bounds = {398, 254, 64, 24};
  check("SaveSettings", "Save Settings on Exit", true, "Save current settings to Steloq.INI after Assemble or Exit.",
        {10, 350, 200, 24});
  Control& exit = form.add(ControlKind::Button, "Exit", "&Exit", "Exit Harnex without assembling.");
  exit.cancelButton = true;
  exit.onClick = [this] { ExitClick(); };
  exit.bounds = {394, 350, 84, 26};
  Control& help = form.add(ControlKind::Button, "Help", "&Help", "Display help window.");
  help.onClick = [this] { HelpClick(); };
  help.bounds = {302, 350, 84, 26};
  Control& assemble = form.add(ControlKind::Button, "Assemble", "&Assemble", "Assemble source file and exit.");
  assemble.onClick = [this] { AssembleClick(); };
  assemble.defaultButton = true;
  assemble.bounds = {486, 350, 104, 26};
  form.setActiveControl(assemble);
  form.add(ControlKind::Panel, "HelpMessage").bounds = {0, 380, 600, 20};
  // FormCreate hangs on the creation of the form and not on this constructor, because Run calls
  // InitProgramState between the two. RunBatch never creates this form, which is how a batch run
  // leaves the settings unread.
  form.onCreate = [this] { FormCreate(); };
  form.onClose = [this] { ExitClose(); };
}

void OptionsWindow::FormCreate() {
  w_.app.onHint = [this](const std::string& hint) { form["HelpMessage"].text = hint; };
  form.caption = "Harnex v" + GetVersionText() + " - " + kMakerName;
  Control& processor = form["Processor"];
  // The table rows count from 1. The smaller of the two bounds keeps the loop inside a table
  // shorter than the listed limit.
  int rows = std::min(ProcessorCount(), kListedProcessorRows);
  for (int i = 1; i <= rows; ++i)
    if (ProcessorRow(i).listed != 0) processor.items.push_back(ProcessorRow(i).name);
  // Comes after the list is filled, so that the remembered processor name is set with the rows
  // already in place.
  ReadSettings();
}

// The keys and defaults here pair with those in WriteSettings. Some keys differ from the control
// names, such as Radix for DefaultRadix and XrefFile for CrossReferenceFile, so both methods have
// to change together.
void OptionsWindow::ReadSettings() {
  platform::SettingsFile f(w_.settingsPath);
  auto text = [&f](const char* key, const char* fallback) { return f.get(kSettingsSection, key, fallback); };
  form["SourceFile"].setText(text("SourceFile", ""));
  form["DefaultRadix"].setItemIndex(IntegerSetting(f, "Radix", 0));
  form["WarningLevel"].setItemIndex(IntegerSetting(f, "WarningLevel", 0));
  form["HexOutput"].setItemIndex(IntegerSetting(f, "HexOutput", 0));
  form["ErrorFile"].checked = SwitchSetting(f, "ErrorFile", "ON");
  form["ListFile"].checked = SwitchSetting(f, "ListFile", "ON");
  form["CrossReferenceFile"].checked = SwitchSetting(f, "XrefFile", "OFF");
  // Setting the box's state is a click of it, as far as its handler knows.
  form["ObjectFile"].checked = SwitchSetting(f, "ObjectFile", "OFF");
  ObjectFileClick();
  form["CaseSensitive"].checked = SwitchSetting(f, "CaseSensitive", "ON");
  form["EnhancedMode"].checked = SwitchSetting(f, "EnhancedMode", "OFF");
  form["MacroExpansion"].setItemIndex(IntegerSetting(f, "MacroExpansion", 0));
  form["Processor"].setText(text("Processor", "Default"));
  form["TabSize"].setValue(IntegerSetting(f, "TabSize", 8));
  form["ExtraOptions"].setText(text("ExtraOptions", ""));
  form.top = IntegerSetting(f, "Top", -1);
  form.left = IntegerSetting(f, "Left", -1);
  // A top of -1 stands for no remembered position, whether the key is missing, malformed or holds
  // -1. Only the top is tested; the left value then has no say in the choice.
  if (form.top == -1) form.centre();
}

void OptionsWindow::WriteSettings() {
  // Without a home there is nowhere to keep them.
  if (w_.settingsPath.empty()) return;
  platform::SettingsFile f(w_.settingsPath);
  auto put = [&f](const char* key, const std::string& value) { f.set(kSettingsSection, key, value); };
  put("SourceFile", form["SourceFile"].text);
  // Choices are saved as positions, not as names: inserting an item into a radio group would
  // change what an older settings file selects.
  put("Radix", std::to_string(form["DefaultRadix"].itemIndex));
  put("WarningLevel", std::to_string(form["WarningLevel"].itemIndex));
  put("HexOutput", std::to_string(form["HexOutput"].itemIndex));
  put("ErrorFile", OnOff(form["ErrorFile"].checked));
  put("ListFile", OnOff(form["ListFile"].checked));
  put("XrefFile", OnOff(form["CrossReferenceFile"].checked));
  put("ObjectFile", OnOff(form["ObjectFile"].checked));
  put("CaseSensitive", OnOff(form["CaseSensitive"].checked));
  put("EnhancedMode", OnOff(form["EnhancedMode"].checked));
  put("MacroExpansion", std::to_string(form["MacroExpansion"].itemIndex));
  put("Processor", form["Processor"].text);
  put("TabSize", std::to_string(form["TabSize"].value));
  put("ExtraOptions", form["ExtraOptions"].text);
  put("Top", std::to_string(form.top));
  put("Left", std::to_string(form.left));
  // The keys reach the file together or not at all.
  f.save();
}

// An empty name leaves the window open for another try. Otherwise the source goes along twice, at
// the head of the command line and by itself; RunAssembler drops the first word and uses the
// separate name.
void OptionsWindow::AssembleClick() {
  const std::string& source = form["SourceFile"].text;
  if (source.empty()) {
    w_.app.messageBox("Must select file a name.", BoxIcon::Error);
    return;
  }
  w_.RunAssembler(BuildCommandLine(), source);
}

// With the default controls and the source a.asm the line is "a.asm /c+ /y- /e+ /l+ /x- /o- /t8 ".
std::string OptionsWindow::BuildCommandLine() {
  std::string line = form["SourceFile"].text;
  // These boxes have no "Default" state, so each one writes its switch, with a minus when
  // unticked.
  const std::pair<const char*, char> switches[] = {{"CaseSensitive", 'c'}, {"EnhancedMode", 'y'},
                                                   {"ErrorFile", 'e'},     {"ListFile", 'l'},
                                                   {"CrossReferenceFile", 'x'}, {"ObjectFile", 'o'}};
  for (const auto& [name, letter] : switches) line += std::string(" /") + letter + (form[name].checked ? "+" : "-");
  // Each table runs parallel to the items of its radio group in the constructor. Warning level
  // item 2, "Warnings and Errors", picks " /w1"; the shift by one comes from the empty text for
  // "Default".
  static const char* const kRadix[] = {"", " /rHex", " /rDec", " /rOct"};
  static const char* const kWarning[] = {"", " /w0", " /w1", " /w2"};
  static const char* const kHex[] = {"", " /aINHX8M", " /aINHX8S", " /aINHX32"};
  static const char* const kMacro[] = {"", " /m+", " /m-"};
  auto item = [this](const char* name, const char* const* texts, int count) {
    int i = form[name].itemIndex;
    // The index may come from the settings file, so one outside the table, such as -1, adds
    // nothing, just as "Default" does. The count passed in must equal the length of the table.
    return i >= 0 && i < count ? texts[i] : "";
  };
  line += item("DefaultRadix", kRadix, 4);
  line += item("WarningLevel", kWarning, 4);
  line += item("HexOutput", kHex, 4);
  line += item("MacroExpansion", kMacro, 3);
  // The text decides here, not the index, which is why ProcessorExit puts a typed name into its
  // listed form or back to "Default".
  if (form["Processor"].text != "Default") line += " /p" + form["Processor"].text;
  // The extra options come last, so they override the controls.
  line += " /t" + std::to_string(form["TabSize"].value) + " " + form["ExtraOptions"].text;
  return line;
}

void OptionsWindow::BrowseClick() {
  platform::ui::FileDialog dialog;
  dialog.title = "Open";
  dialog.fileName = "*.asm";
  dialog.filter = "Assembly Source (*.asm)|*.asm|All Files (*.*)|*.*";
  // A dialog that is cancelled leaves the source name as it was.
  if (w_.app.chooseFile(dialog)) form["SourceFile"].setText(dialog.fileName);
}

// Matches a typed processor name with the list when the control is left. An index other than -1
// means that a row is already chosen, and nothing is done.
void OptionsWindow::ProcessorExit() {
  Control& p = form["Processor"];
  if (p.itemIndex != -1) return;
  std::string typed = UpperCaseText(p.text);
  // Both sides are put in upper case because the first row is in mixed case: "default" typed in
  // any case selects row 0.
  if (typed == UpperCaseText(p.items[0])) {
    p.setItemIndex(0);
  } else {
    // The upper-case text replaces what was typed before the search, as the rows are compared
    // exactly. The search starts at 1, row 0 having been dealt with above.
    p.text = typed;
    for (size_t i = 1; i < p.items.size() && p.itemIndex == -1; ++i)
      if (p.items[i] == typed) p.setItemIndex(static_cast<int>(i));
  }
  // Still no row found: after the message the control returns to "Default", so the unknown name
  // cannot reach the command line.
  if (p.itemIndex == -1) {
    w_.app.messageBox("Illegal processor.  Select a processor from the list.", BoxIcon::Error);
    p.setItemIndex(0);
  }
}

void OptionsWindow::ExitClick() { w_.FinishRun(); }

void OptionsWindow::ExitClose() { w_.FinishRun(); }

void OptionsWindow::HelpClick() { w_.help.form.showModal(); }

void OptionsWindow::ObjectFileClick() {
  // No hex output is made in object mode: its choices are shown greyed.
  form["HexOutput"].color = form["ObjectFile"].checked ? platform::ui::kGrey : platform::ui::kBlack;
}

// ---- The program with windows ----------------------------------------------

HarnexWindows::HarnexWindows(platform::ui::Backend& backend, std::string path)
    : app(backend), settingsPath(std::move(path)), options(*this), progress(*this), help(*this), about(*this) {}

// The state is initialised before the forms are created, since FormCreate reads the processor
// table and the settings. From then on the handlers do the work: AssembleClick leads to
// RunAssembler, and FinishRun ends the loop with the exit status.
int HarnexWindows::Run() {
  InitProgramState();
  app.title = std::string("Harnex - ") + kMakerName;
  options.form.create();
  progress.form.create();
  help.form.create();
  about.form.create();
  SetUserInterface(&progress);
  options.form.show();
  int status = app.run();
  // The reporting code holds a pointer to a member of this object; it is cleared before the caller
  // can destroy the object.
  SetUserInterface(nullptr);
  FreeSourceFiles();
  return status;
}

int HarnexWindows::RunBatch(const std::vector<std::string>& args) {
  InitProgramState();
  // Keeps FinishRun from saving the controls of the options window, which in a batch run hold only
  // the constructor's values.
  batchMode = true;
  app.title = std::string("Harnex - ") + kMakerName;
  // The status window is the program's main window: the options window is
  // never shown, and the settings file is neither read nor written.
  progress.form.create();
  help.form.create();
  about.form.create();
  SetUserInterface(&progress);
  // The name is empty because the source is among the arguments. The assembly is over before the
  // event loop below starts; unless it was quiet or its window was closed, the loop then keeps the
  // result on show.
  RunAssembler(args, "");
  app.run();
  SetUserInterface(nullptr);
  FreeSourceFiles();
  // The status given to terminate counts when there is one; a loop that ended otherwise falls back
  // on the failure flag.
  return app.terminated() ? app.exitStatus() : (st.RunFailed != 0 ? 1 : 0);
}

void HarnexWindows::RunAssembler(const std::string& commandLine, const std::string& sourceName) {
  // The first word stands for the source; the separate name replaces it.
  std::vector<std::string> words = CommandLineWords(commandLine);
  // A blank line gives no words, and erasing the first of none would be undefined.
  if (!words.empty()) words.erase(words.begin());
  RunAssembler(words, sourceName);
}

void HarnexWindows::RunAssembler(const std::vector<std::string>& words, const std::string& sourceName) {
  // Cleared before the run because the colour chosen after it depends on this flag; an abort of an
  // earlier run must not turn this one red.
  st.UserAbort = false;
  options.form.hide();
  progress.form.show();
  progress.ClearProgress();
  // A path of 62 characters passes and one of 63 is refused before anything is assembled. A batch
  // run passes an empty name, so this test does not measure a source named in its arguments.
  if (sourceName.size() > kSourcePathMax) {
    app.messageBox("Source file path may not exceed " + std::to_string(kSourcePathMax) + " characters",
                   BoxIcon::Error);
    st.RunFailed = 1;
    app.terminate(1);
    return;
  }
  // The flag is set just around the assembly, so the status window can tell a close during the run
  // from one after it.
  progress.running = true;
  int result = RunAssembly(words, sourceName);
  progress.running = false;
  // The flag is only ever raised here, never lowered, so a later success does not hide a failure
  // from the exit status.
  if (ExitStatus(result) != 0) st.RunFailed = 1;
  progress.ShowProgress(100);
  if (!opt.Quiet) progress.ShowDoneButtons();
  // The colour goes by the raw result and not by the exit status: anything but 0, or an abort by
  // the user, shows red.
  uint32_t color = result == 0 && !st.UserAbort ? platform::ui::kGreen : platform::ui::kRed;
  progress.form["CurrentOperation"].color = color;
  progress.SetGaugeColor(color);
  progress.ShowOperation(ResultText(result));
  // A close asked for during the run is carried out only now, when RunAssembly has returned, and
  // it ends the program whether or not the run was quiet.
  if (progress.closedDuringRun) {
    FinishRun();
    return;
  }
  // Without the quiet option the window stays open with its buttons, and the program ends later
  // through a handler.
  if (!opt.Quiet) return;
  app.wait(500);
  FinishRun();
}

// The common end for the Exit button, the closing of the options window and a finished run.
void HarnexWindows::FinishRun() {
  // Closing can follow a termination already under way; the first call has saved the settings and
  // fixed the status, so later ones do nothing.
  if (app.terminated()) return;
  if (!batchMode && options.form["SaveSettings"].checked) options.WriteSettings();
  app.terminate(st.RunFailed != 0 ? 1 : 0);
}

}  // namespace harnex
