#pragma once
// What the front end's modules use of the run state, the command-line
// switches, the reporter, the containers and the device database, and the
// few helpers they share on top of those.

#include "LanguageToolShared/mginst.h"
#include "LanguageToolShared/mgproc.h"
#include "compiler/front/cmdline.h"
#include "compiler/front/const.h"
#include "compiler/front/runstate.h"
#include "diagnostics/cerror.h"
#include "diagnostics/hash.h"
#include "diagnostics/list.h"

// Running out of memory: the fatal message 101, which abandons the run.
[[noreturn]] void fe_out_of_memory();

// A broken invariant of the front end: the internal-compiler-error handler.
[[noreturn]] void fe_internal_error(const char* condition);

// The current source file name, as the nodes made now record it.
const char* fe_current_file();

// Whether `text` names an instruction of the current device's instruction
// set in any letter case; the extended instructions count in the extended
// compiler program only.
bool scan_is_mnemonic(const char* text);

// The signed value of a typed constant by the rules of its type.
std::int32_t fe_signed_value(int ctype, std::uint32_t value);
