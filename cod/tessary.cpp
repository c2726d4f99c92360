// tessary: turns an executable object file into a COD symbol file and a
// listing with disassembly.

#include "cod/TessaryMain.h"

int main(int argc, char** argv) { cod::tessaryMain(argc, argv); }
