#pragma once
// The translator's start of a module: the basic type singletons that every
// construct copies from, with their sizes, and the placeholder symbol that
// stands for undefined identifiers.

#include "compiler/front/size.h"

struct symbol_t;

// Named "__VoidSym"; reads of undefined identifiers become reads of it.
extern symbol_t* VoidSym;

// Creates the singletons and sets the size globals, then VoidSym, then the two
// function types. Called once per module, after the symbol table's module
// start.
void trnInitialize();
