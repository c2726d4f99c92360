// zorvan: the compiler shell.
#include "shell/zorvan.h"
#include "platform/temp_cleanup.h"

int main(int argc, char** argv) {
  platform::ignore_file_size_signal();
  return zorvan_main(argc, argv);
}
