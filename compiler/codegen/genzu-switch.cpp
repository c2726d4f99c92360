// Switch statements over 16-, 24- and 32-bit values.

#include "compiler/codegen/genzu-switch.h"

#include "compiler/codegen/genemit.h"
#include "compiler/selector/brg.h"
#include "compiler/translate/pcodell.h"

namespace {

// Turns a switch into a linear chain of tests, so a value costs more the later its case stands in
// the list. The three entry points differ only in the width n they pass: 2, 3 or 4 bytes. Each
// comparison must leave its result in the Z flag for the branch appended right behind it.
ocode* s_switch(int n, symbol_t* sym, int32_t off, int banksel, const switch_record* cases, long line,
                const char* file) {
  codegen::Emit e(line, file);
  // Cases in list order: the case added last is compared first.
  for (const case_node* c = cases->cases; c != nullptr; c = c->next) {
    e.add(ozuEqual_Gconst(n, sym, off, banksel, GCNST_INTEGER, c->value, nullptr, 0, line, file));
    e.add(objBZSymbol(c->label, line, file));
  }
  // A value that matches no case leaves the switch through the exit label when there is no
  // default. An empty case list emits this branch alone.
  symbol_t* fallback = cases->default_label != nullptr ? cases->default_label : cases->exit_label;
  e.add(objBranchSymbol(fallback, line, file));
  return e.list();
}

}  // namespace

ocode* ozuSwitch16(symbol_t* sym, int32_t off, int banksel, const switch_record* cases, long line,
                   const char* file) {
  return s_switch(2, sym, off, banksel, cases, line, file);
}

ocode* ozuSwitch24(symbol_t* sym, int32_t off, int banksel, const switch_record* cases, long line,
                   const char* file) {
  return s_switch(3, sym, off, banksel, cases, line, file);
}

ocode* ozuSwitch32(symbol_t* sym, int32_t off, int banksel, const switch_record* cases, long line,
                   const char* file) {
  return s_switch(4, sym, off, banksel, cases, line, file);
}
