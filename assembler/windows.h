#pragma once
// The assembler's windows: the options window, when the program starts
// without arguments, with its remembered settings, the status window shown
// during the run, the help window and the About window. Every run still
// goes through the assembly driver; the windows only build its command line
// and show its progress and result.

#include <memory>
#include <string>
#include <vector>

#include "assembler/report.h"
#include "platform/window.h"

namespace harnex {

class HarnexWindows;

// The name of the maker shown in the window captions.
extern const char* const kMakerName;

// The program's logo, `size` pixels square, drawn by the program itself.
std::shared_ptr<const platform::ui::Image> HarnexLogo(int size);

// The settings file: "Steloq.INI" in the user's settings folder of the tool
// chain ("$XDG_CONFIG_HOME/zorvan", by default "~/.config/zorvan"); empty
// when the user has no home.
std::string SettingsFilePath();
extern const char* const kSettingsSection;

// The words of a command line: blanks and tabs separate them, and a double
// quote takes everything up to the next double quote (both kept) into the word.
std::vector<std::string> CommandLineWords(const std::string& text);

class OptionsWindow {
 public:
  explicit OptionsWindow(HarnexWindows& w);
  platform::ui::Form form;

  void FormCreate();
  void AssembleClick();
  void BrowseClick();
  void ProcessorExit();
  void ExitClick();
  void ExitClose();
  void HelpClick();
  void ObjectFileClick();
  std::string BuildCommandLine();
  void ReadSettings();
  void WriteSettings();

 private:
  HarnexWindows& w_;
};

class ProgressWindow : public UserInterface {
 public:
  explicit ProgressWindow(HarnexWindows& w);
  platform::ui::Form form;

  void FormCreate();
  void HelpClick();
  void OKClick();
  void FormClose();
  void CancelClick();
  void ClearProgress();
  void ShowOperation(const std::string& text) override;
  void ShowCurrentFile(const std::string& name);
  void ShowProgress(int percent);
  void ShowCounts(int errors, int warnings, int lines, int messagesSuppressed, int messagesReported,
                  int warningsSuppressed) override;
  void SetGaugeColor(uint32_t color);
  void ShowDoneButtons();

  // What the assembly reports to it.
  void ShowErrorBox(const std::string& text) override;
  void ShowWarningBox(const std::string& text) override;
  void ShowProgress(const std::string& file, int percent) override;
  void ProcessMessages() override;

  bool running = false;         // an assembly is in progress
  bool closedDuringRun = false;  // the window was closed while it ran

 private:
  HarnexWindows& w_;
  std::string lastFile_;
  int lastPercent_ = -1;
};

class HelpWindow {
 public:
  explicit HelpWindow(HarnexWindows& w);
  platform::ui::Form form;

  void FormCreate();
  void TabSetClick();
  void AboutClick();
  // Turns the notebook and the tab set to page `index` (from 0).
  void ShowPage(int index);
  // The notebook: page captions and texts.
  struct Page {
    const char* caption;
    const char* text;
  };
  static const std::vector<Page>& Pages();

 private:
  HarnexWindows& w_;
};

class AboutWindow {
 public:
  explicit AboutWindow(HarnexWindows& w);
  platform::ui::Form form;
  void FormCreate();
};

// The program without arguments, from its start to its end.
class HarnexWindows {
 public:
  HarnexWindows(platform::ui::Backend& backend, std::string settingsPath);
  // Creates the windows, shows the options window and runs the message loop
  // until the program ends; returns the exit status.
  int Run();
  // The program started with arguments: one assembly of the source and
  // switches `args` names, with the status window as the main window, until
  // it is closed (at once after the run with /q); returns the exit status.
  int RunBatch(const std::vector<std::string>& args);

  // One assembly: the status window replaces the options window while
  // AssembleSource runs. The command line's first word is the source, which
  // `sourceName`, when not empty, names instead.
  void RunAssembler(const std::string& commandLine, const std::string& sourceName);
  // The same with the command line split into words; `sourceName`, when not
  // empty, names the source apart from them.
  void RunAssembler(const std::vector<std::string>& words, const std::string& sourceName);
  // Saves the settings when asked to and ends the program with RunFailed.
  void FinishRun();

  platform::ui::Application app;
  std::string settingsPath;
  bool batchMode = false;  // started with arguments
  OptionsWindow options;
  ProgressWindow progress;
  HelpWindow help;
  AboutWindow about;
};

}  // namespace harnex
