// tessary: turns an executable object file into a COD symbol file and a
// listing with disassembly.

#include "cod/TessaryMain.h"
#include "platform/temp_cleanup.h"

int main(int argc, char** argv) {
  platform::ignore_file_size_signal();
  cod::tessaryMain(argc, argv);
}
