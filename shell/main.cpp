// zorvan: the compiler shell.
#include "shell/zorvan.h"

int main(int argc, char** argv) { return zorvan_main(argc, argv); }
