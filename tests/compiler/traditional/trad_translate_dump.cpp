// Test helper: the non-extended program's option loop and translation of
// one C file (without preprocessing), printing what the non-extended
// translation made of its declarations. Exit status: the number of errors
// counted (1 with no output when the options are refused).
//
//   trad_translate_dump [compiler options] FILE
//
// With -fo NAME the object writer then writes the module (without code)
// to NAME.
//
// After the statement trees (with -x), one line per variable of the master
// symbol list:
//   var NAME class C linkage L range R [offset O] [section NAME] [alias ALIAS] [is-alias]
// and per function defined or declared in the module:
//   function NAME class C linkage L [frame PARAMS LOCALS] [overlay-locals] [calls CALLEE*N ...]
// where an indirect callee is "*" and the frame is the parameter and local
// byte counts of its definition.

#include <cstdio>
#include <map>
#include <string>

#include "LanguageToolShared/mgproc.h"
#include "compiler/front/cmdline.h"
#include "compiler/front/cparse.h"
#include "compiler/front/pcodehl.h"
#include "compiler/front/runstate.h"
#include "compiler/front/scan.h"
#include "compiler/front/symtbl.h"
#include "compiler/optimize/emitter.h"
#include "compiler/traditional/storage.h"
#include "compiler/translate/ptrans.h"
#include "diagnostics/cerror.h"
#include "diagnostics/list.h"

namespace {

std::map<const symbol_t*, std::pair<int, int>> s_frames;

void s_print_function(const symbol_t* f) {
  const auto& v = f->data.var;
  std::printf("function %s class %d linkage %d", f->name, v.sclass, v.linkage);
  auto frame = s_frames.find(f);
  if (frame != s_frames.end()) std::printf(" frame %d %d", frame->second.first, frame->second.second);
  if (sym_has_overlay_locals(f)) std::printf(" overlay-locals");
  const auto& calls = sym_call_list(f);
  if (!calls.empty()) {
    std::printf(" calls");
    for (const call_record& c : calls)
      std::printf(" %s*%d", c.kind == CALL_RECORD_DIRECT ? c.callee->name : "*", c.count);
  }
  std::printf("\n");
}

void s_print_symbols() {
  if (master_symbol_list == nullptr) return;
  for (void* element = list_first(master_symbol_list); element != nullptr; element = list_next(element)) {
    const symbol_t* s = *static_cast<symbol_t**>(element);
    if (s->type == SYM_BEGIN_FUNCTION && s->data.function != nullptr) {
      s_print_function(s->data.function);
      continue;
    }
    if (s->type != VARIABLE) continue;
    const auto& v = s->data.var;
    if (v.type != nullptr && v.type->type == FUNCTION_TYPE) {
      s_print_function(s);
      continue;
    }
    std::printf("var %s class %d linkage %d range %d", s->name, v.sclass, v.linkage,
                v.type != nullptr ? v.type->range : 0);
    if (v.sclass == AUTO) std::printf(" offset %ld", v.offset);
    if (v.has_section) std::printf(" section %s", v.section_name);
    if (const symbol_t* alias = sym_param_alias(s)) std::printf(" alias %s", alias->name);
    if (sym_is_param_alias(s)) std::printf(" is-alias");
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  extended_compiler_build = false;
  cmd_init(argc, const_cast<const char**>(argv));
  if (cmd_parse_args() != 1 || _source_file_name.empty()) return 1;
  SetProcessor(processor);
  const std::string file = _source_file_name;
  yyin = std::fopen(file.c_str(), "r");
  if (yyin == nullptr) {
    std::perror(file.c_str());
    return 100;
  }
  yyfilename = file;
  sfile = file;
  ofile = "obj.o";
  dependent_file_list = list_create(static_cast<int>(sizeof(char*)));
  try {
    if (yyinitparse() != 0) return 100;
    if (yyparse() == 0 && get_error_count() == 0) {
      pcodell_stmt* list = trnTranslateAST(hl_get_ast());
      for (const pcodell_stmt* s = list; s != nullptr; s = s->next)
        if (s->tree != nullptr && s->tree->opcode == I_BFUNCT)
          s_frames[s->tree->data.func.sym] = {s->tree->data.func.param_frame_size, s->tree->data.func.stack_frame_size};
      s_print_symbols();
      if (!_object_file_name.empty() && get_error_count() == 0) emit_write_object_file(_object_file_name.c_str());
      stmtFreeList(list);
    }
  } catch (const RunAbandoned&) {
    std::printf("abandoned\n");
  }
  std::fflush(stdout);
  return get_error_count();
}
