// harnexgui: the assembler, run from its command line.

#include <string>
#include <vector>

#include "assembler/driver.h"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return harnex::RunBatch(args);
}
