// The run state of one compilation and the internal-compiler-error handler.

#include "compiler/front/runstate.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Holds the values that the stages of one compilation share as plain globals, together with path
// helpers and the fatal-error exit. SetProcessor and GetProcessor guard the device number, which
// stays 0 until it is set. The other values are read and written directly, and _assert reads
// yyfilename and yylineno when it reports.
bool extended_compiler_build = true;

namespace {
int sProc = 0;
}

void SetProcessor(int device) { sProc = device; }
int GetProcessor() { return sProc; }

std::string sfile;
std::string ofile;
std::string yyfilename;

// The generated C scanner brings its own definition of yylineno; this weak one
// serves the programs and tests that are linked without the scanner.
__attribute__((weak)) int yylineno = 0;

int show_assert_lineno = 1;
int lfsr_valid = 1;
list_t* dependent_file_list = nullptr;

const char* getObjectFileName() { return ofile.c_str(); }
const char* getSourceFilePath() { return sfile.c_str(); }

// A result below `size` means success, any other that the buffer was too small. "src/main.c" needs
// 5 bytes: with size 5 it writes "src\" and returns 4, with size 4 it writes nothing and returns
// 5.
std::size_t pathdir(char* buffer, const char* path, std::size_t size) {
  const char* sep = std::strrchr(path, '/');
  if (sep == nullptr) sep = std::strrchr(path, '\\');

  std::size_t length = 0;
  if (sep != nullptr) {
    const std::size_t k = static_cast<std::size_t>(sep - path);
    if (buffer == nullptr || size <= k + 1) return k + 2;
    std::memcpy(buffer, path, k);
    length = k;
  } else {
    if (buffer == nullptr || size < 3) return 3;
    buffer[0] = '.';
    length = 1;
  }
  // A directory part that already ends in a backslash gets no second one.
  if (length == 0 || buffer[length - 1] != '\\') buffer[length++] = '\\';
  buffer[length] = '\0';
  return length;
}

const char* pathfile(const char* path) {
  const char* sep = std::strrchr(path, '/');
  if (sep == nullptr) sep = std::strrchr(path, '\\');
  return sep != nullptr ? sep + 1 : path;
}

// Clearing the stored pointer makes a second call on the same element harmless, since free ignores
// null.
void s_free_object(void* element) {
  if (element == nullptr) return;
  char** name = static_cast<char**>(element);
  std::free(*name);
  *name = nullptr;
}

void _assert(const char* /*expression*/, const char* /*file*/, unsigned long /*line*/) {
  if (show_assert_lineno)
    std::fprintf(stderr, "Internal compiler error processing %s: %lu\n", yyfilename.c_str(),
                 static_cast<unsigned long>(yylineno));
  else
    std::fputs("Internal compiler error\n", stderr);
  // abort need not flush open streams, so pending standard output is written out first.
  std::fflush(stdout);
  std::abort();
}
