// tessary: turns an executable object file into a COD symbol file and a
// listing with disassembly.

#include "cod/TessaryMain.h"
#include "objfile/UtError.h"
#include "platform/standard_streams.h"
#include "platform/temp_cleanup.h"

int main(int argc, char** argv) {
  platform::hold_closed_standard_streams();
  platform::ignore_file_size_signal();
  Error::runProgram([](int count, char** words) -> int { cod::tessaryMain(count, words); }, argc, argv);
}
