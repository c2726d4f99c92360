// The code generator's entry as the rest of the compiler sees it, and the
// completion of each function.

#include "compiler/codegen/genzu.h"

#include "compiler/front/cmdline.h"
#include "compiler/front/runstate.h"
#include "compiler/selector/selector.h"
#include "compiler/translate/pcodell.h"
#include "compiler/translate/trnzu.h"

// Connects the compiler's front to the code generator and finishes off each function body. genInit
// must run before a statement list goes to genTranslate, as it checks the processor's instruction
// set, sets up the generator and restarts the instruction count. ozuProcessFunction then wraps the
// emitted body as an interrupt or an ordinary function.
void genInit() {
  if (getInstSet(GetProcessor()) != _Zunda) _assert("getInstSet (GetProcessor ()) == _Zunda", "genlayer", __LINE__);
  gen_init();
  objResetInstructionCount();
}

void genTranslate(pcodell_stmt* list) { generate_code(list); }

void genFree() {}

void obj_pragma() { _assert("0", "genlayer", __LINE__); }

ocode* ozuProcessFunction(ocode* body, int32_t stack_frame_size, int32_t param_frame_size, symbol_t* fsym,
                          long begin_line, const char* begin_file, long end_line, const char* end_file) {
  if (fsym == nullptr) _assert("fsym != NULL", "genlayer", __LINE__);
  const int multi_bank = stack_multi_bank_flag != 0 ? 1 : 0;
  // Runs ahead of both branches, so interrupt and ordinary functions are wrapped around the body
  // it returns. Only the ordinary path goes on to need the parameter frame and return sizes.
  body = s_keep_tblptru(body, fsym->data.var.interrupt != nullptr);
  if (fsym->data.var.interrupt != nullptr)
    return s_process_interrupt(fsym->data.var.interrupt, stack_frame_size, multi_bank, body, begin_line, begin_file,
                               end_line, end_file);
  const int32_t return_size = ll_sizeof_type(type_function_return_type(fsym->data.var.type));
  return s_process_non_interrupt(stack_frame_size, param_frame_size, return_size, multi_bank, body, begin_line,
                                 begin_file, end_line, end_file);
}
