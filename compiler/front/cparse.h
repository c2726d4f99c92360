#pragma once
// The C grammar's entry points: the parse that builds the syntax tree, its set
// up and tear down, and the position pairs that nodes are made with.

struct pcodehl;

// A source position: a line and a heap copy of the file name.
struct lineno_pos {
  long line;
  char* file;
};

// Parses the whole input; 0 at its end, 1 when the parse gives up (syntax
// error, full stacks, old-style function definition).
int yyparse();

// The scanner's set up and the file-scope typedef scope; 1 when the scanner
// could not be set up.
int yyinitparse();
void yyuninitparse();

// The root of the syntax tree as far as it was built.
pcodehl* hl_get_ast();

lineno_pos getLineno(long line, const char* file);

// Syntax errors counted by the parser.
extern int yynerrs;
