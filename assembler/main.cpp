// harnexgui: the assembler. With arguments it assembles the source they
// name at once; without, it opens its options window on the terminal.

#include <string>
#include <vector>

#include "assembler/driver.h"
#include "assembler/windows.h"
#include "platform/window.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return harnex::RunBatch(args);
  }
  platform::ui::TerminalBackend terminal;
  harnex::HarnexWindows windows(terminal, harnex::SettingsFilePath());
  return windows.Run();
}
