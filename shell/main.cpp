// zorvan: the compiler shell.
#include "shell/zorvan.h"
#include "platform/standard_streams.h"
#include "platform/temp_cleanup.h"

int main(int argc, char** argv) {
  // Both platform calls come before zorvan_main, which prints and starts the compiler program.
  platform::hold_closed_standard_streams();
  platform::ignore_file_size_signal();
  return zorvan_main(argc, argv);
}
