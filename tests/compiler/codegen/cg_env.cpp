// One module per test process: the symbol table begins, the basic types
// and the code generator's register and library symbols are made, as the
// translator's start does before any declaration.

#include <gtest/gtest.h>

#include "LanguageToolShared/mgproc.h"
#include "compiler/codegen/genzu.h"
#include "compiler/front/runstate.h"
#include "compiler/front/symtbl.h"
#include "compiler/translate/basic_types.h"

namespace {

class CodegenModule : public ::testing::Environment {
 public:
  void SetUp() override {
    SetProcessor(DEFAULT_DEVICE);
    sym_begin_module();
    trnInitialize();
    genInitSymbols();
  }
};

const auto* const kModule = ::testing::AddGlobalTestEnvironment(new CodegenModule);

}  // namespace
