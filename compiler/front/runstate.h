#pragma once
// The state of one compilation that every stage of a compiler program reads:
// the device, the file names, the current source position, the files the
// compilation depends on, and the internal-compiler-error handler.
// The driver fills it before the first stage runs.

#include <cstddef>
#include <string>

struct list_t;

// True in zorvan-extended, false in zorvan-traditional. The program's main
// sets it before anything else runs; the library's code asks it where the
// two programs differ (option table, default device, mnemonic lookup).
extern bool extended_compiler_build;

// The device of this compilation (a device identifier of the device table).
void SetProcessor(int device);
int GetProcessor();

// Absolute path of the source file (".c" added when it was named without
// an extension).
extern std::string sfile;
// The object file: the -fo value, else the current directory, the source's
// base name and ".o".
extern std::string ofile;

// The current source file name and line. The driver starts yyfilename as
// the source name as typed; the line-marker handling keeps both up to date.
// Diagnostics and _assert print them.
extern std::string yyfilename;
extern int yylineno;

// While nonzero, _assert names the current file and line; the driver clears
// it once the statement list has been freed. Starts at 1.
extern int show_assert_lineno;

// 0 for the four early Zunda devices (identifiers 186 to 189), else 1; read
// by the code generator.
extern int lfsr_valid;

// One element per distinct source or include file met in line markers; each
// element is a `char*` holding a heap copy (malloc) of the file's absolute
// path. Created by the driver, filled by the line-marker handling.
extern list_t* dependent_file_list;

const char* getObjectFileName();
const char* getSourceFilePath();

// Directory part of `path` with a trailing backslash, into `buffer` of
// `size` bytes. The last '/' separates; only when there is none, the last
// '\\'. Returns the length written, or, when the buffer is too small
// (a null buffer with size 0 included), the number of bytes needed.
// Without any separator the directory is ".".
std::size_t pathdir(char* buffer, const char* path, std::size_t size);
// The part of `path` after its last '/' (or, when it has none, after its
// last '\\'); `path` itself when it has neither.
const char* pathfile(const char* path);

// Frees the file-name string held by one element of dependent_file_list
// (the element is the address of the stored `char*`); null is ignored.
void s_free_object(void* element);

// The internal-compiler-error handler: a broken invariant in any stage.
// Writes "Internal compiler error processing FILE: LINE" (while
// show_assert_lineno is set) or "Internal compiler error" to standard error
// and ends the process abnormally at once. The arguments name the broken
// condition and where it was tested; they are not printed.
[[noreturn]] void _assert(const char* expression, const char* file, unsigned long line);
