// The object writer's checks of a data variable's range against its
// section: a far variable in an access section is a warning and the file is
// still written; a near variable in an ordinary section is an error and no
// file is written. A variable placement for an unknown name is a warning.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "LanguageToolShared/mgproc.h"
#include "compiler/front/runstate.h"
#include "compiler/front/section.h"
#include "compiler/front/size.h"
#include "compiler/front/symtbl.h"
#include "compiler/front/type.h"
#include "compiler/optimize/emitter.h"
#include "compiler/optimize/optzu.h"
#include "diagnostics/cerror.h"
#include "diagnostics/list.h"
#include "objfile/Coff.h"
#include "opt_support.h"
#include "testsupport.h"

namespace {

class EmitterChecks : public zvtest::TempDirTest {};

symbol_t* declare(const char* name, bool near, const char* file, long line) {
  type_t* t = type_copy(unsigned_char_type);
  t->location = RAM_LOC;
  t->range = near ? NEAR_RANGE : FAR_RANGE;
  symbol_t* v = sym_create_symbol(name, t, LINKAGE_EXTERNAL, SCLASS_STATIC);
  sym_declare_symbol(v, 1, line, file);
  return v;
}

TEST_F(EmitterChecks, RangeAgainstTheSection) {
  opttest::module();
  SetProcessor(DEFAULT_DEVICE);
  const char* file = strdup(path("r.c").c_str());
  dependent_file_list = list_create(sizeof(char*));
  sym_enter_file(file, 1, file, 0);

  sym_enter_section(SCN_UDATA, "acs_data", 0, 0, 1, 0, 0);
  declare("far_in_access", false, file, 2);
  testing::internal::CaptureStdout();
  emit_write_object_file(path("w.o").c_str());
  const std::string warned = testing::internal::GetCapturedStdout();
  EXPECT_EQ(get_error_count(), 0);
  EXPECT_EQ(get_warning_count(), 1);
  EXPECT_NE(warned.find("non-near symbol 'far_in_access' declared in access section 'acs_data'"), std::string::npos)
      << warned;
  // The warning names the variable's own place.
  EXPECT_NE(warned.find(std::string(file) + ":2:"), std::string::npos) << warned;
  std::unique_ptr<Coff> c = Coff::make(path("w.o"));
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->verify());
  EXPECT_TRUE(Coff::isAccess(c->cScnHdr.at("acs_data")));

  sym_enter_section(SCN_UDATA, "plain_data", 0, 0, 0, 0, 0);
  declare("near_in_plain", true, file, 3);
  testing::internal::CaptureStdout();
  emit_write_object_file(path("e.o").c_str());
  const std::string failed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(get_error_count(), 1);
  EXPECT_NE(failed.find("'near' symbol defined in non-access qualified section"), std::string::npos) << failed;
  EXPECT_FALSE(zvtest::exists(path("e.o")));

  // A placement for a name that nothing declares: one warning, no change.
  const int warnings = get_warning_count();
  opt_varlocate_bank("no_such_variable", 2);
  testing::internal::CaptureStdout();
  optimize_assembly();
  const std::string unknown = testing::internal::GetCapturedStdout();
  EXPECT_EQ(get_warning_count(), warnings + 1);
  EXPECT_NE(unknown.find("symbol 'no_such_variable' unknown in varlocate"), std::string::npos) << unknown;
}

}  // namespace
