// plimbo: turns an executable object file into Intel HEX files for a device
// programmer.

#include "hex/PlimboMain.h"
#include "objfile/UtError.h"
#include "platform/standard_streams.h"
#include "platform/temp_cleanup.h"

int main(int argc, char** argv) {
  platform::hold_closed_standard_streams();
  platform::ignore_file_size_signal();
  Error::runProgram(plimboMain, argc, argv);
}
