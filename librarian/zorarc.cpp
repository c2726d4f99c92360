// zorarc: creates library files from object files, lists, deletes, replaces
// and extracts their members.

#include "librarian/ZorarcMain.h"
#include "platform/temp_cleanup.h"

int main(int argc, char** argv) {
  platform::ignore_file_size_signal();
  zorarcMain(argc, argv);
}
