// Test helper: parses and translates one C file (without preprocessing) and
// prints what the translator made, so tests can check it without the later
// stages. Exit status: the number of errors counted.
//
//   translate_dump [-q] [-k] [-p] [-f] [-s] FILE
//     -q  no statement trees
//     -k  plain char unsigned
//     -p  integer promotion on
//     -f  large memory model (far program-memory range)
//     -s  large stack (the saved frame pointer takes two bytes)
//
// After the trees (the compiler's own dump), one line per variable of the
// master symbol list:
//   var NAME class C linkage L [offset O] size S [section NAME] [tentative]
//       [initialized] [defined] [asm] [interrupt SECTION fast F save N]
// (a function defined in the module is listed where its body begins, as
// "function NAME ...", without a size)
//   followed by its initial data as "  data" and one word per byte:
//   a value byte as two hex digits, an address byte as SYMBOL+OFFSET.BYTE.

#include <cstdio>
#include <cstring>
#include <string>

#include "LanguageToolShared/mgproc.h"
#include "compiler/front/cmdline.h"
#include "compiler/front/cparse.h"
#include "compiler/front/pcodehl.h"
#include "compiler/front/runstate.h"
#include "compiler/front/scan.h"
#include "compiler/front/symtbl.h"
#include "compiler/translate/default_rom_range.h"
#include "compiler/translate/ptrans.h"
#include "compiler/translate/trnzu.h"
#include "diagnostics/cerror.h"
#include "diagnostics/list.h"

namespace {

void s_print_data(const idata* d) {
  std::printf("  data");
  for (; d != nullptr; d = d->next) {
    switch (d->type) {
      case VALUE_INITIALIZER: std::printf(" %02X", d->data.value & 0xFFu); break;
      case ADDRESS_INITIALIZER:
        std::printf(" %s%+d.%d", d->data.sym->name, static_cast<int>(d->offset), static_cast<int>(d->byte));
        break;
      default: std::printf(" expr"); break;
    }
  }
  std::printf("\n");
}

void s_print_symbols() {
  if (master_symbol_list == nullptr) return;
  for (void* element = list_first(master_symbol_list); element != nullptr; element = list_next(element)) {
    const symbol_t* s = *static_cast<symbol_t**>(element);
    if (s->type == SYM_SECTION) {
      std::printf("section %s\n", s->data.section != nullptr ? s->data.section->name : "?");
      continue;
    }
    if (s->type == SYM_BEGIN_FUNCTION && s->data.function != nullptr) s = s->data.function;
    if (s->type != VARIABLE) continue;
    const auto& v = s->data.var;
    bool function = v.type != nullptr && v.type->type == FUNCTION_TYPE;
    std::printf("%s %s class %d linkage %d", function ? "function" : "var", s->name, v.sclass, v.linkage);
    if (v.sclass == AUTO) std::printf(" offset %ld", v.offset);
    if (v.type != nullptr && !v.is_enum_constant && !function) std::printf(" size %d", ll_sizeof_type(v.type));
    if (v.is_enum_constant) std::printf(" enum %ld", static_cast<long>(get_signed_constant_value(v.enum_value.type, v.enum_value.value)));
    if (v.has_section) std::printf(" section %s", v.section_name);
    if (v.is_tentative) std::printf(" tentative");
    if (v.is_initialized) std::printf(" initialized");
    if (v.is_defined) std::printf(" defined");
    if (v.has_inline_asm) std::printf(" asm");
    if (v.interrupt != nullptr) {
      int saved = 0;
      for (const save_entry* e = v.interrupt->save_list; e != nullptr; e = e->next) ++saved;
      std::printf(" interrupt %s fast %d save %d", v.interrupt->tmp_section_name, v.interrupt->fast, saved);
    }
    std::printf("\n");
    if (v.init != nullptr) s_print_data(v.init);
  }
}

}  // namespace

int main(int argc, char** argv) {
  extended_compiler_build = true;
  SetProcessor(DEFAULT_DEVICE);
  bool quiet = false;
  const char* file = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-q") == 0) quiet = true;
    else if (std::strcmp(argv[i], "-k") == 0) plain_char_signed_flag = 0;
    else if (std::strcmp(argv[i], "-p") == 0) suppress_integer_promotion_flag = 0;
    else if (std::strcmp(argv[i], "-f") == 0) set_default_rom_range(FAR_RANGE);
    else if (std::strcmp(argv[i], "-s") == 0) stack_multi_bank_flag = 1;
    else file = argv[i];
  }
  if (file == nullptr) {
    std::fprintf(stderr, "usage: translate_dump [-q] [-k] [-p] [-f] [-s] FILE\n");
    return 100;
  }
  yyin = std::fopen(file, "r");
  if (yyin == nullptr) {
    std::perror(file);
    return 100;
  }
  yyfilename = file;
  sfile = file;
  try {
    if (yyinitparse() != 0) return 100;
    if (yyparse() == 0 && get_error_count() == 0) {
      pcodell_stmt* list = trnTranslateAST(hl_get_ast());
      if (!quiet) {
        for (const pcodell_stmt* s = list; s != nullptr; s = s->next) pcodell_dbg_dump_tree(s->tree);
      }
      s_print_symbols();
      stmtFreeList(list);
    }
  } catch (const RunAbandoned&) {
    std::printf("abandoned\n");
  }
  std::fflush(stdout);
  return get_error_count();
}
