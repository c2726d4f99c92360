// Fill sections for unused program memory are not built yet: a FILL value of
// a CODEPAGE is read and kept with its region but adds no section.

#include "linker/Linker.h"

void Linker::buildOutputHoles() {}
