// The code generator's entry: genInit on the device's core, and the
// completion of a function by the shape of its frame, its return value and
// its interrupt descriptor.

#include <gtest/gtest.h>

#include <string>

#include "LanguageToolShared/mgproc.h"
#include "cg_support.h"
#include "compiler/codegen/genzu.h"
#include "compiler/front/runstate.h"
#include "compiler/front/size.h"
#include "compiler/front/symtbl.h"
#include "compiler/translate/basic_types.h"
#include "compiler/translate/pcodell.h"

namespace {

constexpr const char* F = "f.c";

// The device is selected before genInit, which ends in an internal error on another core. Google
// Test runs this set-up once, ahead of all tests in the program, not once per test.
class EntryModule : public ::testing::Environment {
 public:
  void SetUp() override {
    SetProcessor(DEFAULT_DEVICE);
    sym_begin_module();
    trnInitialize();
    genInit();
  }
};

// The variable exists for its initialiser, which registers the environment before main starts the
// tests. Google Test owns and deletes the object.
const auto* const kModule = ::testing::AddGlobalTestEnvironment(new EntryModule);

// The result type hangs on the function type's next link; the char type that variable() gave the
// symbol is replaced.
symbol_t* function_returning(type_t* result) {
  symbol_t* fn = cgtest::variable("fn");
  type_t* type = type_create();
  type->type = FUNCTION_TYPE;
  type->next = result;
  fn->data.var.type = type;
  return fn;
}

TEST(CodeGeneratorEntry, GenInitMakesTheSymbolsOnTheZundarCore) {
  EXPECT_EQ(sym_lookup_sym("WREG", 0), WREGsym);
  EXPECT_EQ(sym_lookup_sym("__pow2x16", 0), pow2x16sym);
  genFree();
}

TEST(CodeGeneratorEntryDeathTest, OtherCoresAndPragmaStatementsAreInternalErrors) {
  EXPECT_DEATH(obj_pragma(), "Internal compiler error");
  // The block runs in a child process, so the changed device does not reach the other tests. It
  // needs a device of another core: with none, genInit would return and the test would fail.
  EXPECT_DEATH(
      {
        for (device_id id = 1; id <= DEVICE_COUNT; ++id)
          if (getInstSet(id) != _Zunda) {
            SetProcessor(id);
            break;
          }
        genInit();
      },
      "Internal compiler error");
}

TEST(FunctionCompletion, TheReturnValueDecidesAFrameWithoutLocals) {
  type_t* four = type_copy(long_int_type);
  ocode* body = objLabel(cgtest::variable("exit"), 3, F);
  EXPECT_EQ(cgtest::joined(ozuProcessFunction(body, 0, 0, function_returning(four), 1, F, 2, F)),
            "label exit; return 0");
  // Five chars make a five-byte result, one byte above the size that still needs no frame, so FSR2
  // is saved although locals and parameters are both 0.
  type_t* five = type_create();
  five->type = ARRAY_TYPE;
  five->data.array.count = 5;
  five->next = type_copy(char_type);
  const std::string text = cgtest::joined(ozuProcessFunction(nullptr, 0, 0, function_returning(five), 1, F, 2, F));
  EXPECT_EQ(text.substr(0, 27), "movff FSR2L; word2 POSTINC1");
  EXPECT_EQ(text.substr(text.size() - 8), "return 0");
}

TEST(FunctionCompletion, AnInterruptFunctionGetsItsContextSaved) {
  symbol_t* isr = function_returning(type_copy(void_type));
  auto* d = new interrupt_descriptor{};
  d->function = isr;
  d->fast = 1;
  isr->data.var.interrupt = d;
  const std::string text =
      cgtest::joined(ozuProcessFunction(objLabel(cgtest::variable("exit"), 3, F), 0, 0, isr, 1, F, 2, F));
  // Only the ending is compared, so the test does not depend on how the context is saved: retfie
  // must stand where other functions have "return 0".
  EXPECT_EQ(text.substr(text.size() - 8), "retfie 1");
}

TEST(FunctionCompletionDeathTest, AFunctionSymbolIsRequired) {
  EXPECT_DEATH(ozuProcessFunction(nullptr, 0, 0, nullptr, 1, F, 2, F), "Internal compiler error");
}

}  // namespace
