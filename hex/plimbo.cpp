// plimbo: turns an executable object file into Intel HEX files for a device
// programmer.

#include "hex/PlimboMain.h"

int main(int argc, char** argv) { return plimboMain(argc, argv); }
