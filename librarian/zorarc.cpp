// zorarc: creates library files from object files, lists, deletes, replaces
// and extracts their members.

#include "librarian/ZorarcMain.h"

int main(int argc, char** argv) { zorarcMain(argc, argv); }
