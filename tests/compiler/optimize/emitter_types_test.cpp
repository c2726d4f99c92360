// The object writer's symbol records for types: the encoding of pointers,
// arrays and base types, structure tags that refer to each other, bit
// fields and unnamed members, array dimensions and the storage of names.
// The file is read back through the object-file library.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "compiler/front/cmdline.h"
#include "compiler/front/runstate.h"
#include "compiler/front/size.h"
#include "compiler/front/symtbl.h"
#include "compiler/front/type.h"
#include "compiler/optimize/emitter.h"
#include "diagnostics/cerror.h"
#include "diagnostics/list.h"
#include "LanguageToolShared/mgproc.h"
#include "objfile/Coff.h"
#include "opt_support.h"
#include "testsupport.h"

namespace {

class EmitterTypes : public zvtest::TempDirTest {};

type_t* with_loc(type_t* t, int location, int range) {
  t->location = location;
  t->range = range;
  return t;
}

type_t* derived(int kind, type_t* next, int count = 0) {
  type_t* t = type_create();
  t->type = kind;
  t->next = next;
  t->data.array.count = count;
  t->location = RAM_LOC;
  t->range = FAR_RANGE;
  return t;
}

type_t* sue(tag_record* tag) {
  type_t* t = type_create();
  t->type = SUE_TYPE;
  t->data.sue.tag = tag;
  t->location = RAM_LOC;
  t->range = FAR_RANGE;
  return t;
}

su_member* member(const char* name, type_t* type, long offset, su_member* next = nullptr) {
  auto* m = new su_member{};
  m->name = name != nullptr ? strdup(name) : nullptr;
  m->type = type;
  m->offset = offset;
  m->next = next;
  return m;
}

su_member* bits(const char* name, int bit_offset, int width, su_member* next = nullptr) {
  su_member* m = member(name, type_copy(unsigned_char_type), 0, next);
  m->is_bitfield = 1;
  m->bit_offset = bit_offset;
  m->bit_width = width;
  return m;
}

void variable(const char* name, type_t* type, const char* file, long line) {
  symbol_t* v = sym_create_symbol(name, type, LINKAGE_EXTERNAL, SCLASS_STATIC);
  sym_declare_symbol(v, 1, line, file);
}

using opttest::find_symbol;

TEST_F(EmitterTypes, TypesTagsAndNames) {
  opttest::module();
  SetProcessor(DEFAULT_DEVICE);
  const char* file = strdup(path("types.c").c_str());
  dependent_file_list = list_create(sizeof(char*));
  sym_enter_file(file, 1, file, 0);

  // struct outer { char c; struct inner* in; }; struct inner { struct outer* back; bits... }
  tag_record* outer = sym_declare_tag("outer", STRUCT_TAG);
  tag_record* inner = sym_declare_tag("inner", STRUCT_TAG);
  auto* outer_def = new tag_definition{};
  outer_def->type = STRUCT_TAG;
  outer_def->size = 3;
  outer_def->members = member("c", type_copy(unsigned_char_type), 0, member("in", derived(POINTER_TYPE, sue(inner)), 1));
  auto* inner_def = new tag_definition{};
  inner_def->type = STRUCT_TAG;
  inner_def->size = 3;
  inner_def->members = member("back", derived(POINTER_TYPE, sue(outer)), 0,
                              bits("flag", 0, 3, bits(nullptr, 3, 2, member(nullptr, type_copy(unsigned_char_type), 2))));
  outer->type = outer_def;
  inner->type = inner_def;
  tag_record* undefined = sym_declare_tag("later", STRUCT_TAG);

  variable("abcdefg", sue(outer), file, 2);  // 7 characters: inline
  variable("abcdefgh", type_copy(unsigned_char_type), file, 3);  // 8: string table
  variable("p_near_rom", derived(POINTER_TYPE, with_loc(type_copy(unsigned_char_type), ROM_LOC, NEAR_RANGE)), file, 4);
  variable("p_far_rom", derived(POINTER_TYPE, with_loc(type_copy(char_type), ROM_LOC, FAR_RANGE)), file, 5);
  variable("p_ram", derived(POINTER_TYPE, with_loc(type_copy(int_type), RAM_LOC, FAR_RANGE)), file, 6);
  variable("p_undef", derived(POINTER_TYPE, sue(undefined)), file, 7);
  type_t* six = with_loc(type_copy(unsigned_char_type), RAM_LOC, FAR_RANGE);
  for (int d = 7; d >= 2; --d) six = derived(ARRAY_TYPE, six, d);
  variable("six_dims", six, file, 8);
  type_t* l_type = type_copy(long_int_type);
  variable("a_long", with_loc(l_type, RAM_LOC, FAR_RANGE), file, 9);

  // A file-scope definition without initial data is written as a tentative
  // definition; a declaration with neither mark is not.
  symbol_t* tentative = sym_create_symbol("tentative", with_loc(type_copy(unsigned_char_type), RAM_LOC, FAR_RANGE),
                                          LINKAGE_EXTERNAL, SCLASS_NONE);
  tentative->data.var.is_tentative = 1;
  sym_declare_symbol(tentative, 1, 10, file);
  symbol_t* unmarked = sym_create_symbol("unmarked", with_loc(type_copy(unsigned_char_type), RAM_LOC, FAR_RANGE),
                                         LINKAGE_EXTERNAL, SCLASS_NONE);
  sym_declare_symbol(unmarked, 1, 11, file);

  emit_write_object_file(path("types.o").c_str());
  ASSERT_EQ(get_error_count(), 0);
  std::unique_ptr<Coff> c = Coff::make(path("types.o"));
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(c->verify());

  auto sym = [&](const char* name) {
    const int i = find_symbol(*c, name);
    EXPECT_GE(i, 0) << name;
    return i;
  };
  auto type_of = [&](const char* name) { return c->cSymTbl[sym(name)].as<syment>().n_type; };

  EXPECT_GT(c->cSymTbl[sym("tentative")].as<syment>().n_scnum, 0);
  EXPECT_EQ(find_symbol(*c, "unmarked"), -1);

  // Names of 7 characters inline, of 8 in the string table.
  EXPECT_FALSE(Coff::needsString(c->cSymTbl[sym("abcdefg")].as<syment>()));
  EXPECT_TRUE(Coff::needsString(c->cSymTbl[sym("abcdefgh")].as<syment>()));

  struct Case {
    const char* name;
    uint32_t type;
  } cases[] = {
      {"abcdefgh", 12},                 // unsigned char
      {"p_near_rom", (4u << 5) | 12},   // pointer to near program memory
      {"p_far_rom", (5u << 5) | 2},     // pointer to far program memory, signed char
      {"p_ram", (1u << 5) | 4},         // pointer to data memory, int
      {"p_undef", (1u << 5) | 1},       // a structure without definition
      {"a_long", 5},
      {"abcdefg", 8},
  };
  for (const Case& k : cases) EXPECT_EQ(type_of(k.name), k.type) << k.name;
  EXPECT_EQ(c->cSymTbl[sym("p_undef")].as<syment>().n_numaux, 0);

  // Both tags once, the inner one first; the forward reference is completed.
  const int ti = sym("inner");
  const int to = sym("outer");
  ASSERT_LT(ti, to);
  EXPECT_EQ(c->cSymTbl[ti].as<syment>().n_sclass, Coff::C_STRTAG);
  EXPECT_EQ(c->cSymTbl[ti + 1].as<aux_tag>().x_endndx, static_cast<uint32_t>(to));
  const int back = sym("back");
  EXPECT_EQ(c->cSymTbl[back + 1].as<aux_var>().x_tagndx, static_cast<uint32_t>(to));
  const int in = sym("in");
  EXPECT_EQ(c->cSymTbl[in + 1].as<aux_var>().x_tagndx, static_cast<uint32_t>(ti));
  const int var = sym("abcdefg");
  EXPECT_EQ(c->cSymTbl[var + 1].as<aux_var>().x_tagndx, static_cast<uint32_t>(to));
  EXPECT_EQ(c->cSymTbl[var + 1].as<aux_var>().x_size, 3);

  // Bit fields: value in bits, class 18, width in the aux entry; unnamed
  // members numbered across the module.
  const syment flag = c->cSymTbl[sym("flag")].as<syment>();
  EXPECT_EQ(flag.n_sclass, Coff::C_FIELD);
  EXPECT_EQ(c->cSymTbl[sym("flag") + 1].as<aux_field>().x_size, 3);
  const syment unnamed_bits = c->cSymTbl[sym("__member_0")].as<syment>();
  EXPECT_EQ(unnamed_bits.n_value, 3u);
  EXPECT_EQ(c->cSymTbl[sym("__member_1")].as<syment>().n_value, 2u);
  EXPECT_EQ(c->cSymTbl[sym("__member_1")].as<syment>().n_sclass, 8);

  // Six dimensions: four in x_dimen, the fifth and sixth after them.
  const int sd = sym("six_dims");
  const SymEntry& aux = c->cSymTbl[sd + 1];
  const aux_arr arr = aux.as<aux_arr>();
  EXPECT_EQ(arr.x_dimen[0], 2);
  EXPECT_EQ(arr.x_dimen[3], 5);
  EXPECT_EQ(aux.bytes[16] | (aux.bytes[17] << 8), 6);
  EXPECT_EQ(aux.bytes[18] | (aux.bytes[19] << 8), 7);
  EXPECT_EQ(arr.x_size, 2 * 3 * 4 * 5 * 6 * 7);
}

}  // namespace
