// Test helper: parses one preprocessed C file with the compiler's front end
// and prints the syntax tree (and, with -s, every declared type list), so
// tests can check trees without the later stages. Exit status: the number
// of errors counted.
//
//   front_dump [-l] [-q] [-s] [-t] [-k] [-e ERRFILE] [-p DEVICE] FILE
//     -l  list the scanner's tokens instead of parsing
//     -q  no tree (the tree is still built and freed)
//     -e  append the diagnostics to an error file as well
//     -s  after the tree, the type list of every declaration, cast and
//         sizeof, the statements of in-line assembly blocks and the kind of
//         every pragma statement
//     -t  the non-extended program's mnemonic set
//     -k  plain char unsigned
//     -p  the device (a name of the device table); the generic one otherwise

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "LanguageToolShared/mgproc.h"
#include "compiler/front/cmdline.h"
#include "compiler/front/asm.h"
#include "compiler/front/cparse.h"
#include "compiler/front/pcodehl.h"
#include "compiler/front/runstate.h"
#include "compiler/front/scan.h"
#include "diagnostics/cerror.h"

namespace {

// Bytes of a string value, non-printing ones as \xHH.
std::string s_escaped(const char* bytes, long length) {
  std::string text;
  for (long i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 32 && c < 127 && c != '\\') {
      text += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    }
  }
  return text;
}

// One line per token: code, text, and what its value holds.
void s_list_tokens() {
  for (;;) {
    int code = yylex();
    std::printf("%d", code);
    if (code == 0) {
      std::printf("\n");
      return;
    }
    std::printf(" %s", code == TK_PRAGMA ? "#pragma" : yytext);
    switch (code) {
      case TK_INTEGER_CONSTANT:
      case TK_FLOATING_CONSTANT:
        std::printf(" ctype=%d value=0x%08X", yylval.cnst.ctype, yylval.cnst.value);
        break;
      case TK_STRING_LITERAL:
        std::printf(" bytes=\"%s\" length=%ld", s_escaped(yylval.str.bytes, yylval.str.length).c_str(),
                    yylval.str.length);
        break;
      case TK_ASM_MNEMONIC:
        std::printf(" name=%s line=%ld", yylval.mnemonic.text, yylval.mnemonic.line);
        break;
      case TK_ASM_LABEL:
      case TK_IDENTIFIER:
      case TK_TYPEDEF_NAME:
        std::printf(" name=%s", yylval.name.text);
        break;
      case TK_PRAGMA:
        std::printf(" kind=%d line=%d", yylval.pragma.kind, yylval.pragma.line);
        break;
      default:
        break;
    }
    std::printf(" @%d\n", yylineno);
  }
}

void s_print_asm(const hinst* inst) {
  for (; inst != nullptr; inst = inst->next) {
    if (inst->type == LABEL_HINST) {
      std::printf("asm label %s line %ld\n", inst->text, inst->line);
      continue;
    }
    std::printf("asm %s line %ld", inst->text, inst->line);
    for (const hoperand* op = inst->operands; op != nullptr; op = op->next) {
      std::printf(" [%s%+d]", op->name != nullptr ? op->name : "", static_cast<int>(op->value));
    }
    std::printf("\n");
  }
}

// Prints the type lists of the declarations, in tree order.
void s_print_types(const pcodehl* root) {
  if (root == nullptr) return;
  std::vector<const pcodehl*> pending{root};
  while (!pending.empty()) {
    const pcodehl* node = pending.back();
    pending.pop_back();
    if (node->opcode == H_DECL && node->data.decl.types != nullptr) {
      const pcodehl* ident = node->left;
      std::printf("%s: ", ident != nullptr && ident->opcode == H_IDENT ? ident->data.ident.name : "-");
      hl_print_type(node->data.decl.types);
    } else if ((node->opcode == H_CAST || node->opcode == H_SIZEOFTYPE) &&
               node->data.type_name.types != nullptr) {
      std::printf("(type): ");
      hl_print_type(node->data.type_name.types);
    } else if (node->opcode == H_ASM) {
      s_print_asm(node->data.asm_block.insts);
    } else if (node->opcode == H_PRAGMA) {
      std::printf("pragma kind %d line %d\n", node->data.token.pragma.kind,
                  node->data.token.pragma.line);
    }
    if (node->right != nullptr) pending.push_back(node->right);
    if (node->left != nullptr) pending.push_back(node->left);
  }
}

}  // namespace

int main(int argc, char** argv) {
  extended_compiler_build = true;
  SetProcessor(DEFAULT_DEVICE);
  bool types = false;
  bool tokens = false;
  bool quiet = false;
  const char* error_file = nullptr;
  const char* file = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-l") == 0) {
      tokens = true;
    } else if (std::strcmp(argv[i], "-q") == 0) {
      quiet = true;
    } else if (std::strcmp(argv[i], "-e") == 0 && i + 1 < argc) {
      error_file = argv[++i];
    } else if (std::strcmp(argv[i], "-t") == 0) {
      extended_compiler_build = false;
    } else if (std::strcmp(argv[i], "-s") == 0) {
      types = true;
    } else if (std::strcmp(argv[i], "-k") == 0) {
      plain_char_signed_flag = 0;
    } else if (std::strcmp(argv[i], "-p") == 0 && i + 1 < argc) {
      device_id id = 0;
      if (!convertDvsProcName(argv[++i], &id)) {
        std::fprintf(stderr, "unknown device %s\n", argv[i]);
        return 100;
      }
      SetProcessor(id);
    } else {
      file = argv[i];
    }
  }
  if (file == nullptr) {
    std::fprintf(stderr, "usage: front_dump [-l] [-q] [-s] [-t] [-k] [-e ERRFILE] [-p DEVICE] FILE\n");
    return 100;
  }
  yyin = std::fopen(file, "r");
  if (yyin == nullptr) {
    std::perror(file);
    return 100;
  }
  yyfilename = file;
  if (error_file != nullptr && error_init(error_file) != 0) return 100;
  int result = -1;
  try {
    if (yyinitparse() != 0) return 100;
    if (tokens) {
      s_list_tokens();
      std::fflush(stdout);
      int errors = get_error_count();
      error_uninit();
      return errors;
    }
    result = yyparse();
  } catch (const RunAbandoned&) {
    std::printf("abandoned\n");
  }
  std::printf("parse: %d\n", result);
  if (result == 0) {
    if (!quiet) hl_print_ast(hl_get_ast());
    if (types) s_print_types(hl_get_ast());
    hl_free_ast(hl_get_ast());
  }
  std::fflush(stdout);
  int errors = get_error_count();
  error_uninit();
  return errors;
}
