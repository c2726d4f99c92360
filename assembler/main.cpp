// harnexgui: the assembler. With arguments it assembles the source they
// name at once; without, it opens its options window: a real window when
// an X display is available, else a text form on the terminal.

#include <string>
#include <vector>

#include "assembler/driver.h"
#include "assembler/windows.h"
#include "platform/fltk_window.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return harnex::RunBatch(args);
  }
  std::unique_ptr<platform::ui::Backend> backend = platform::ui::make_backend();
  harnex::HarnexWindows windows(*backend, harnex::SettingsFilePath());
  return windows.Run();
}
