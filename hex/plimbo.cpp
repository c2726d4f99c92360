// plimbo: turns an executable object file into Intel HEX files for a device
// programmer.

#include "hex/PlimboMain.h"
#include "platform/temp_cleanup.h"

int main(int argc, char** argv) {
  platform::ignore_file_size_signal();
  return plimboMain(argc, argv);
}
