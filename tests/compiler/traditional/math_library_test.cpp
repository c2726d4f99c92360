// The math library's registers and routines as the non-extended program's
// module start declares them.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "compiler/codegen/genzu.h"
#include "compiler/front/symtbl.h"
#include "compiler/front/type.h"
#include "compiler/traditional/math_library.h"

namespace math_library_test {
namespace {

// The rows sample the ends of each register group instead of every byte. The two classifiers are
// checked against each other, so a register that also counted as a routine would fail here.
TEST(MathLibrary, RegistersAreExternalUnsignedBytesInAccessRam) {
  struct Row {
    symbol_t* sym;
    const char* name;
  };
  const Row rows[] = {{AEXPsym, "AEXP"},     {BEXPsym, "BEXP"},     {AARGB0sym, "AARGB0"}, {AARGB7sym, "AARGB7"},
                      {BARGB0sym, "BARGB0"}, {BARGB3sym, "BARGB3"}, {REMB0sym, "REMB0"},   {REMB3sym, "REMB3"},
                      {TEMPsym, "TEMP"},     {TEMPB3sym, "TEMPB3"}};
  for (const Row& r : rows) {
    // Fatal, because the checks below dereference the symbol; a null one ends the test and the
    // remaining rows go unchecked.
    ASSERT_NE(r.sym, nullptr) << r.name;
    EXPECT_STREQ(r.sym->name, r.name);
    EXPECT_EQ(r.sym->data.var.linkage, LINKAGE_EXTERNAL);
    EXPECT_EQ(r.sym->data.var.sclass, SCLASS_EXTERN);
    const type_t* t = r.sym->data.var.type;
    EXPECT_EQ(t->location, RAM_LOC) << r.name;
    EXPECT_EQ(t->range, NEAR_RANGE) << r.name;
    EXPECT_EQ(t->data.basic.is_signed, 0u) << r.name;
    EXPECT_TRUE(s_is_math_register(r.sym)) << r.name;
    EXPECT_FALSE(s_is_math_function(r.sym)) << r.name;
    // The lookup has to give back the same pointer, not just a symbol of equal name, so that a
    // reference by name and one through the global meet in one symbol.
    EXPECT_EQ(sym_lookup_sym(r.name, 2), r.sym) << r.name;
  }
}

TEST(MathLibrary, RoutinesAreVoidFunctionsInProgramMemory) {
  struct Row {
    symbol_t* sym;
    const char* name;
  };
  // The name column cannot be derived from the variable: TALT32sym is named "TALTB32" and
  // TAEQ32sym "TAEQB32".
  const Row rows[] = {{FXD0808Usym, "FXD0808U"}, {FXM1616Usym, "FXM1616U"}, {FXM3232sym, "FXM3232"},
                      {FPA32sym, "FPA32"},       {INT3208sym, "INT3208"},   {FLO0832Usym, "FLO0832U"},
                      {TALT32sym, "TALTB32"},    {TAEQ32sym, "TAEQB32"},    {pow2x16sym, "pow2x16"}};
  for (const Row& r : rows) {
    ASSERT_NE(r.sym, nullptr) << r.name;
    EXPECT_STREQ(r.sym->name, r.name);
    const type_t* t = r.sym->data.var.type;
    EXPECT_EQ(t->type, FUNCTION_TYPE) << r.name;
    EXPECT_EQ(t->location, ROM_LOC) << r.name;
    // The return type hangs on the function type's next link, which the following check
    // dereferences.
    ASSERT_NE(t->next, nullptr);
    EXPECT_EQ(t->next->data.basic.base, BT_VOID) << r.name;
    EXPECT_TRUE(s_is_math_function(r.sym)) << r.name;
    EXPECT_FALSE(s_is_math_register(r.sym)) << r.name;
  }
  // The extended program's stack-argument library is not declared.
  EXPECT_EQ(RETVALsym, nullptr);
  // A null RETVALsym alone would not show that the names are missing from the symbol table, so two
  // of them are looked up as well.
  EXPECT_EQ(sym_lookup_sym("__RETVAL0", 2), nullptr);
  EXPECT_EQ(sym_lookup_sym("__mul16", 2), nullptr);
}

// Every name of a register byte comes to one (symbol, offset) pair, so that
// the optimizer sees one location per byte.
TEST(MathLibrary, ReferencesNameTheRegisterOfTheirByte) {
  struct Row {
    symbol_t* sym;
    int32_t offset;
    symbol_t* to;  // null: not a reference into a group
  };
  // A higher offset means a lower-numbered byte: AARGB3 + 3 is AARGB0, and AARGB7 + 8 runs one
  // past AARGB0 to AEXP. REMB1 + 0 gives AARGB5, so the remainder bytes share storage with the
  // argument. Past either end of a group, as in AEXP + 1 or AARGB7 - 1, there is no answer.
  const Row rows[] = {{AARGB1sym, 1, AARGB0sym}, {AARGB3sym, 1, AARGB2sym}, {AARGB3sym, 3, AARGB0sym},
                      {AARGB0sym, 1, AEXPsym},   {AARGB7sym, 8, AEXPsym},   {AARGB2sym, 0, AARGB2sym},
                      {REMB1sym, 0, AARGB5sym},  {REMB1sym, 1, AARGB4sym},  {REMB0sym, 1, AARGB3sym},
                      {BARGB2sym, 3, BEXPsym},   {BARGB3sym, 2, BARGB1sym}, {AEXPsym, 1, nullptr},
                      {BEXPsym, 1, nullptr},     {AARGB7sym, -1, nullptr},  {TEMPsym, 0, nullptr}};
  for (const Row& r : rows) {
    // The call rewrites both values through its pointers, so it works on copies and the row keeps
    // the inputs for comparison.
    symbol_t* sym = r.sym;
    int32_t offset = r.offset;
    EXPECT_EQ(trad_normalize_math_symref(&sym, &offset), r.to != nullptr) << r.sym->name << " + " << r.offset;
    EXPECT_EQ(sym, r.to != nullptr ? r.to : r.sym) << r.sym->name << " + " << r.offset;
    // A refused reference must come back untouched, while an accepted one ends at offset 0.
    EXPECT_EQ(offset, r.to != nullptr ? 0 : r.offset);
  }
}

TEST(MathLibrary, FloatFlagsAreEightOneBitFieldsOfOneVolatileByte) {
  ASSERT_NE(FPFLAGSbitssym, nullptr);
  const type_t* t = FPFLAGSbitssym->data.var.type;
  EXPECT_EQ(t->type, SUE_TYPE);
  EXPECT_TRUE(t->is_volatile);
  EXPECT_EQ(t->range, NEAR_RANGE);
  ASSERT_NE(t->data.sue.tag, nullptr);
  // rfind limited to position 0 is a prefix test: it yields 0 only if the name starts with the
  // text.
  EXPECT_EQ(std::string(t->data.sue.tag->name).rfind("__tag_", 0), 0u);
  const char* const names[] = {"IOV", "FOV", "FUN", "FDZ", "NAN", "DOM", "RND", "SAT"};
  int bit = 0;
  for (const su_member* m = t->data.sue.tag->type->members; m != nullptr; m = m->next, ++bit) {
    // Fatal, since a ninth member would index past the end of names.
    ASSERT_LT(bit, 8);
    EXPECT_STREQ(m->name, names[bit]);
    EXPECT_EQ(m->offset, 0);
    EXPECT_EQ(m->bit_offset, bit);
    EXPECT_EQ(m->bit_width, 1);
    // The bit position is held twice, in the member and in the member's own type, and the two must
    // agree.
    EXPECT_EQ(m->type->data.basic.bit_offset, bit);
  }
  // The loop would also pass on a list that ends early; this count catches it.
  EXPECT_EQ(bit, 8);
  EXPECT_TRUE(s_is_math_register(FPFLAGSsym));
  EXPECT_TRUE(s_is_math_register(FPFLAGSbitssym));
}

}  // namespace
}  // namespace math_library_test
