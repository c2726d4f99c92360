// zorarc: creates library files from object files, lists, deletes, replaces
// and extracts their members.

#include "librarian/ZorarcMain.h"
#include "objfile/UtError.h"
#include "platform/standard_streams.h"
#include "platform/temp_cleanup.h"

int main(int argc, char** argv) {
  platform::hold_closed_standard_streams();
  platform::ignore_file_size_signal();
  Error::runProgram([](int count, char** words) -> int { zorarcMain(count, words); }, argc, argv);
}
