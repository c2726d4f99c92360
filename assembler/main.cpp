// harnexgui: the assembler. With arguments it assembles the source they
// name at once, in its status window; without, it opens its options window.
// The windows are real windows when an X display can be opened; without
// one, a batch run reports on the terminal and the options window is a text
// form there.

#include <string>
#include <vector>

#include "assembler/driver.h"
#include "assembler/windows.h"
#include "platform/fltk_window.h"
#include "platform/standard_streams.h"
#include "platform/temp_cleanup.h"

int main(int argc, char** argv) {
  platform::hold_closed_standard_streams();
  platform::ignore_file_size_signal();
  std::vector<std::string> args(argv + 1, argv + argc);
  std::unique_ptr<platform::ui::Backend> backend = platform::ui::open_window_backend();
  if (!args.empty()) {
    if (!backend) return harnex::RunBatch(args);
    harnex::HarnexWindows windows(*backend, harnex::SettingsFilePath());
    return windows.RunBatch(args);
  }
  if (!backend) backend = std::make_unique<platform::ui::TerminalBackend>();
  harnex::HarnexWindows windows(*backend, harnex::SettingsFilePath());
  return windows.Run();
}
