#pragma once
// The translation driver: the syntax tree is threaded in pre-order into one
// token stream (each node a token whose code is its operator code) and a
// second grammar is run over it; the grammar's actions call the construct
// handlers, which build the module's low-level statement list.

#include "compiler/front/pcodehl.h"
#include "compiler/translate/pcodell.h"

// Translates one module; returns the statement list (null when nothing was
// translated). Diagnostics are counted by the reporter; the caller skips the
// later stages when any error was counted.
pcodell_stmt* trnTranslateAST(pcodehl* root);

// The code generator's start of a module, run by trnTranslateAST once the
// module's symbol scope and the type singletons exist and before the first
// declaration is translated (the code generator enters its register and
// library symbols there). The driver registers it; none is run until then.
void trn_set_code_generator_start(void (*start)());

// Threads the tree from `node` in pre-order through the nodes' token links.
void trnFlattenAST(pcodehl* node);

// The token reader and the parser of the second grammar.
int zzlex();
int zzparse();
