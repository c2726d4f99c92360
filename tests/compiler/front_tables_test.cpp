// The front end's tables in-process: the symbol table and sections of one
// module, type descriptors, the basic type singletons, type lists and the
// typedef scopes.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/front/interhl.h"
#include "compiler/front/pcodehl.h"
#include "compiler/front/runstate.h"
#include "compiler/front/scoped_names.h"
#include "compiler/front/section.h"
#include "compiler/front/size.h"
#include "compiler/front/symtbl.h"
#include "compiler/front/type.h"
#include "compiler/translate/basic_types.h"
#include "compiler/translate/default_rom_range.h"
#include "diagnostics/cerror.h"
#include "diagnostics/list.h"
#include "platform/path.h"

// Calls the front end's table functions directly and compares pointers, list contents and captured
// standard output with fixed expectations. The s_ helpers build type descriptors and struct
// members by hand, or turn the master symbol list into text so that a whole sequence of entries
// can be checked at once. Much of the state is global to the process: the symbol lists, the name
// counters, the basic types, the default program-memory range and the flag declared here.
// trnInitialize has to run before a test uses the basic types, and it takes the flag and the range
// as they stand at that call.
extern int plain_char_signed_flag;

namespace {

// Takes a snapshot: the vector does not grow with the list, but its pointers lead to the live
// symbols. A list slot holds a symbol_t*, and list_first and list_next return the slot's address,
// hence the cast to symbol_t** and the extra dereference.
std::vector<const symbol_t*> s_master() {
  std::vector<const symbol_t*> entries;
  for (void* e = list_first(master_symbol_list); e != nullptr; e = list_next(e)) {
    entries.push_back(*static_cast<symbol_t**>(e));
  }
  return entries;
}

// "kind:name" of each entry from `from` on ("4:/abs/path", "1:x", "2:").
std::vector<std::string> s_master_text(std::size_t from) {
  std::vector<std::string> text;
  std::vector<const symbol_t*> entries = s_master();
  for (std::size_t i = from; i < entries.size(); ++i) {
    const symbol_t* e = entries[i];
    // A null name becomes empty text, because building a std::string from a null pointer is
    // undefined.
    text.push_back(std::to_string(e->type) + ":" + (e->name != nullptr ? e->name : ""));
  }
  return text;
}

// Gives a fresh descriptor, so a test may change its location or range without altering the shared
// int_type.
type_t* s_int() { return type_copy(int_type); }

// Capture starts in the constructor and ends in text(), not at the end of the object's scope. Call
// text() exactly once, and before the next capture starts, since googletest allows one stdout
// capture at a time. The flush moves what the C library still buffers into the captured stream.
class StdoutCapture {
 public:
  StdoutCapture() { testing::internal::CaptureStdout(); }
  std::string text() {
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }
};

// The module may begin once per process, so one test walks through it.
TEST(FrontTables, SymbolTableAndSectionsOfOneModule) {
  // The default section names take the part after the last slash, mod.o, while the activation
  // record name further down keeps the whole path. Both globals must be set before
  // sym_begin_module.
  ofile = "out/dir/mod.o";
  yyfilename = "main.c";
  yylineno = 1;
  // Builds int_type and void_function_type, which the symbols below copy.
  trnInitialize();
  const std::string main_path = platform::full_path("main.c");
  const std::string header_path = platform::full_path("inc/h.h");
  // The list holds char pointers that must outlive the loop's temporary strings, so each path is
  // duplicated. Declaring symbols from these two files later empties the list.
  dependent_file_list = list_create(sizeof(char*));
  for (const std::string& name : {main_path, header_path}) {
    *static_cast<char**>(list_append(dependent_file_list)) = strdup(name.c_str());
  }

  sym_begin_module();
  ASSERT_EQ(s_master_text(0),
            (std::vector<std::string>{"7:.tmpdata", "7:.udata_mod.o", "7:.idata_mod.o",
                                      "7:.romdata_mod.o", "7:.code_mod.o"}));
  // Kept for the rest of the test: index 1 is the default udata entry and index 4 the default code
  // entry.
  const std::vector<const symbol_t*> defaults = s_master();
  EXPECT_EQ(defaults[0]->data.section->kind, SCN_TMPDATA);
  EXPECT_EQ(defaults[0]->data.section->attributes, SCN_ATTR_OVERLAY);
  EXPECT_EQ(defaults[0]->line, 0);
  EXPECT_STREQ(defaults[0]->file, "");
  EXPECT_EQ(sym_get_default_code_section(), defaults[4]->data.section);
  EXPECT_EQ(defaults[4]->data.section->first_entry, defaults[4]);

  // Sections: the same udata section twice, then asked for with everything
  // different; the same code section twice; the default udata section.
  symbol_t* first = sym_enter_section(SCN_UDATA, "mydata", 0, 0, 0, 0, 0);
  // A repeated udata request adds a second symbol entry but shares the section record, whose
  // first_entry stays with the first symbol. Code sections differ: the repeated request below
  // returns the same entry and the list grows by one.
  symbol_t* second = sym_enter_section(SCN_UDATA, "mydata", 0, 0, 0, 0, 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->data.section, second->data.section);
  EXPECT_EQ(first->data.section->first_entry, first);
  {
    StdoutCapture out;
    // Kind, attributes and address all disagree with the existing section, and five diagnostics
    // are expected. The section itself must keep its first kind and attributes.
    sym_enter_section(SCN_IDATA, "mydata", 1, 1, 1, 1, 0x100);
    std::string text = out.text();
    std::size_t at = 0;
    for (const char* number : {"[1050]", "[1054]", "[1055]", "[1053]", "[1052]"}) {
      // Searching from the previous match makes the order count: a number that is printed too
      // early is not found.
      std::size_t next = text.find(number, at);
      EXPECT_NE(next, std::string::npos) << number << " in order in\n" << text;
      at = next;
    }
  }
  EXPECT_EQ(first->data.section->kind, SCN_UDATA);
  EXPECT_EQ(first->data.section->attributes, 0u);
  char* idata_name = sym_get_current_idata_scn_name();
  EXPECT_STREQ(idata_name, "mydata");  // current for the kind asked for
  // Writing into the returned name shows that it is a copy, because the section's own name must
  // stay intact.
  idata_name[0] = 'X';
  EXPECT_STREQ(first->data.section->name, "mydata");
  std::size_t before_code = s_master().size();
  symbol_t* code1 = sym_enter_section(SCN_CODE, "mycode", 0, 0, 0, 0, 0);
  symbol_t* code2 = sym_enter_section(SCN_CODE, "mycode", 0, 0, 0, 0, 0);
  EXPECT_EQ(code1, code2);
  EXPECT_EQ(s_master().size(), before_code + 1);
  // A null name selects the default section of the kind, so no entry is added for code.
  EXPECT_EQ(sym_enter_section(SCN_CODE, nullptr, 0, 0, 0, 0, 0), defaults[4]);
  EXPECT_EQ(s_master().size(), before_code + 1);
  // The null name wins over the attribute and address arguments: the entry shares the default
  // udata section, which also becomes the current one again.
  symbol_t* back = sym_enter_section(SCN_UDATA, nullptr, 1, 1, 1, 1, 5);
  EXPECT_STREQ(back->name, ".udata_mod.o");
  EXPECT_EQ(back->data.section, defaults[1]->data.section);
  EXPECT_STREQ(sym_get_current_udata_scn_name(), ".udata_mod.o");
  char* act_rec = sym_make_act_rec_scn_name("f");
  EXPECT_STREQ(act_rec, "out/dir/mod.o:f");

  // Symbols of a function with a nested block, one from a header, one
  // external, and source-file entries where the file changes.
  std::size_t mark = s_master().size();
  symbol_t* g = sym_create_symbol("g", s_int(), LINKAGE_EXTERNAL, SCLASS_NONE);
  sym_declare_symbol(g, 1, 3, "main.c");
  EXPECT_EQ(g->data.var.level, 0);
  symbol_t* e = sym_create_symbol("e", s_int(), LINKAGE_EXTERNAL, SCLASS_EXTERN);
  sym_declare_symbol(e, 1, 4, "main.c");
  // The extern symbol can be looked up but gets no entry in the master list, which is why the
  // expected sequence below has no 1:e.
  EXPECT_EQ(sym_lookup_sym("e", 0), e);
  symbol_t* h = sym_create_symbol("h", s_int(), LINKAGE_EXTERNAL, SCLASS_NONE);
  // The change from main.c to the header puts a file entry before h, and the change back puts
  // another before f. g needs none, as main.c is the current file from the start.
  sym_declare_symbol(h, 1, 1, "inc/h.h");
  symbol_t* f = sym_create_symbol("f", type_copy(void_function_type), LINKAGE_EXTERNAL, SCLASS_NONE);
  sym_declare_symbol(f, 1, 5, "main.c");
  sym_begin_function(f, 5, "main.c");
  sym_begin_block(6, "main.c");
  symbol_t* a = sym_create_symbol("a", s_int(), LINKAGE_NONE, AUTO);
  sym_declare_symbol(a, 0, 7, "main.c");
  EXPECT_EQ(a->data.var.level, 1);
  sym_begin_block(8, "main.c");
  symbol_t* b = sym_create_symbol("b", s_int(), LINKAGE_NONE, AUTO);
  sym_declare_symbol(b, 0, 9, "main.c");
  EXPECT_EQ(b->data.var.level, 2);
  EXPECT_EQ(sym_get_nesting_level(), 2);
  // The second argument chooses the scopes searched. At nesting level 2, 0 searches outwards and
  // finds a, 1 looks in the current block and finds b but not a, and 2 looks in the outermost
  // scope and finds g but not a.
  EXPECT_EQ(sym_lookup_sym("g", 2), g);
  EXPECT_EQ(sym_lookup_sym("a", 2), nullptr);
  EXPECT_EQ(sym_lookup_sym("a", 0), a);
  EXPECT_EQ(sym_lookup_sym("a", 1), nullptr);
  // A second b in the same block hides the first for lookups, yet both keep their entries in the
  // master list.
  symbol_t* b2 = sym_create_symbol("b", s_int(), LINKAGE_NONE, AUTO);
  sym_declare_symbol(b2, 0, 9, "main.c");
  EXPECT_EQ(sym_lookup_sym("b", 1), b2);
  // Labels belong to the function, so the name is gone after sym_end_function. The label leaves no
  // entry in the master list.
  symbol_t* label = sym_create_label("L");
  EXPECT_EQ(sym_lookup_label("L"), label);
  sym_end_block(10, "main.c");
  sym_end_block(11, "main.c");
  sym_end_function(f, 11, "main.c");
  EXPECT_EQ(sym_lookup_label("L"), nullptr);
  EXPECT_EQ(sym_lookup_sym("a", 0), nullptr);
  // The function symbol links to its own begin and end entries, and the begin entry links back.
  EXPECT_EQ(f->data.var.begin_function->data.function, f);
  EXPECT_EQ(f->data.var.end_function->type, SYM_END_FUNCTION);
  // Reads in order of declaration: 2 and 3 enclose the function, each 5 opens a block and each 6
  // closes one. Entries stay in the list after their scope has closed.
  EXPECT_EQ(s_master_text(mark),
            (std::vector<std::string>{"1:g", "4:" + header_path, "1:h", "4:" + main_path, "1:f",
                                      "2:", "5:", "1:a", "5:", "1:b", "1:b", "6:", "6:", "3:"}));
  EXPECT_EQ(s_master()[mark + 1]->data.file_flag, 1);
  EXPECT_EQ(dependent_file_list->count, 0);  // both files have their entries now

  // Tags and the compiler's own symbols, each kind with its own counter.
  tag_record* tag = sym_declare_tag("point", STRUCT_TAG);
  EXPECT_EQ(sym_lookup_tag("point", 1), tag);
  EXPECT_EQ(tag->type, nullptr);
  char fake[64];
  // Uses up tag number 0. The temporaries, labels and strings made next do not advance this
  // counter, so the later call yields __tag_1.
  sym_get_fake_tag_name(fake, sizeof fake);
  EXPECT_STREQ(fake, "__tag_0");
  for (const char* expected : {"__tmp_0", "__tmp_1", "__tmp_2"}) {
    symbol_t* t = sym_temp_symbol(4);
    EXPECT_STREQ(t->name, expected);
    EXPECT_TRUE(t->data.var.flags & SYM_FLAG_TEMPORARY);
    EXPECT_EQ(t->data.var.type->type, ARRAY_TYPE);
    EXPECT_EQ(t->data.var.type->next->location, RAM_LOC);
  }
  EXPECT_STREQ(sym_temp_label(3, "main.c")->name, "__tmplbl_0");
  // The argument is the length without the terminator: 5 characters give an array of 6.
  symbol_t* str = sym_string_symbol(5);
  EXPECT_STREQ(str->name, "__string_0");
  EXPECT_EQ(str->data.var.type->data.array.count, 6);
  EXPECT_EQ(str->data.var.type->next->location, ROM_LOC);
  EXPECT_EQ(str->data.var.type->next->range, NEAR_RANGE);
  EXPECT_TRUE(str->data.var.type->is_const);
  EXPECT_EQ(str->data.var.sclass, SCLASS_STATIC);
  EXPECT_STREQ(sym_config_symbol()->name, "__config_0");
  sym_get_fake_tag_name(fake, sizeof fake);
  EXPECT_STREQ(fake, "__tag_1");
  // A generated name such as __tag_1 needs 8 bytes with its terminating zero. With room for 5 the
  // call abandons the run instead of cutting the name short.
  EXPECT_THROW(sym_get_fake_tag_name(fake, 5), RunAbandoned);

  // A local placed in program memory cannot be automatic.
  error_reset();
  type_t* rom_int = s_int();
  rom_int->location = ROM_LOC;
  // Reports one error and repairs the descriptor that was passed in, moving it to far data memory.
  // The error count was reset above, so the 1 comes from this call alone.
  sym_create_symbol("r", rom_int, LINKAGE_NONE, AUTO);
  EXPECT_EQ(get_error_count(), 1);
  EXPECT_EQ(rom_int->location, RAM_LOC);
  EXPECT_EQ(rom_int->range, FAR_RANGE);

  StdoutCapture out;
  sym_dump_symtbl();
  std::string dump = out.text();
  // rfind with position 0 matches at the start of the text or not at all, so this is a prefix
  // check.
  EXPECT_EQ(dump.rfind(".section: .tmpdata\n.section: .udata_mod.o\n", 0), 0u) << dump;
  EXPECT_NE(dump.find("3: var: g\n.file: " + header_path + "\n1: var: h\n"), std::string::npos);
  // The numbers are the source lines given to the calls above: function at 5, blocks at 6 and 8, a
  // at 7.
  EXPECT_NE(dump.find("5: bf\n6: bb\n7: var: a\n8: bb\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("10: eb\n11: eb\n11: ef\n"), std::string::npos) << dump;
}

type_t* s_basic(int base, bool is_signed, bool is_short, bool is_long) {
  type_t* t = type_create();
  t->type = BASIC_TYPE;
  t->data.basic.base = base;
  t->data.basic.is_signed = is_signed;
  t->data.basic.is_short = is_short;
  t->data.basic.is_long = is_long;
  return t;
}

// Links next without copying it, so descriptors built this way may share their inner part.
type_t* s_derived(int kind, type_t* next) {
  type_t* t = type_create();
  t->type = kind;
  t->next = next;
  return t;
}

// A null name makes an unnamed member, which the member lookup test needs. The new member goes in
// front of next, so nested calls read in member order.
su_member* s_member(const char* name, type_t* type, su_member* next) {
  su_member* m = new su_member{};
  m->name = name != nullptr ? strdup(name) : nullptr;
  m->type = type;
  m->next = next;
  return m;
}

// Stores the tag's address, not its definition. A definition given to the tag later is seen by
// types built before, and the tag must outlive them.
type_t* s_sue(tag_record* tag) {
  type_t* t = type_create();
  t->type = SUE_TYPE;
  t->data.sue.tag = tag;
  return t;
}

TEST(FrontTables, TypeCompatibilityFollowsKindsBasesQualifiersAndMembers) {
  trnInitialize();
  // Both types are 2 bytes wide, so equal size is not enough to make them compatible.
  EXPECT_FALSE(are_types_compatible(int_type, short_int_type, 0));
  type_t* copy = type_copy(int_type);
  EXPECT_TRUE(are_types_compatible(int_type, copy, 1));
  // With 1 as the third argument the location of the outermost type counts, with 0 it is ignored.
  copy->location = RAM_LOC;
  EXPECT_FALSE(are_types_compatible(int_type, copy, 1));
  EXPECT_TRUE(are_types_compatible(int_type, copy, 0));

  type_t* rom_char = s_basic(BT_CHAR, true, false, false);
  rom_char->location = ROM_LOC;
  type_t* ram_char = s_basic(BT_CHAR, true, false, false);
  ram_char->location = RAM_LOC;
  // Behind a pointer the location counts even when the third argument is 0.
  EXPECT_FALSE(are_types_compatible(s_derived(POINTER_TYPE, rom_char),
                                    s_derived(POINTER_TYPE, ram_char), 0));
  type_t* three = s_derived(ARRAY_TYPE, s_int());
  three->data.array.count = 3;
  type_t* five = s_derived(ARRAY_TYPE, s_int());
  five->data.array.count = 5;
  // Element types decide here; the differing counts 3 and 5 do not matter.
  EXPECT_TRUE(are_types_compatible(three, five, 0));

  type_t* old_style = s_derived(FUNCTION_TYPE, s_int());
  type_t* proto = s_derived(FUNCTION_TYPE, s_int());
  proto->data.function.is_prototype = 1;
  proto->data.function.params = new type_param{s_int(), 0, nullptr};
  type_t* variadic = type_copy(proto);
  variadic->data.function.is_ellipsis = 1;
  // A function without a prototype says nothing of its parameters, so it matches one that takes an
  // int. Two prototypes must agree on parameters and on the ellipsis.
  EXPECT_TRUE(are_types_compatible(old_style, proto, 0));
  EXPECT_FALSE(are_types_compatible(proto, variadic, 0));
  type_t* no_params = s_derived(FUNCTION_TYPE, s_int());
  no_params->data.function.is_prototype = 1;
  EXPECT_FALSE(are_types_compatible(proto, no_params, 0));

  // Structs of different tags with the same members, a prefix, a difference.
  auto def = [](su_member* members) {
    tag_definition* d = new tag_definition{};
    d->type = STRUCT_TAG;
    d->members = members;
    return d;
  };
  tag_record ta{strdup("a"), STRUCT_TAG, def(s_member("x", s_int(), s_member("y", s_int(), nullptr)))};
  tag_record tb{strdup("b"), STRUCT_TAG, def(s_member("x", s_int(), s_member("y", s_int(), nullptr)))};
  tag_record tc{strdup("c"), STRUCT_TAG, def(s_member("x", s_int(), nullptr))};
  tag_record td{strdup("d"), STRUCT_TAG, def(s_member("z", s_int(), nullptr))};
  tag_record te{strdup("e"), STRUCT_TAG, nullptr};
  EXPECT_TRUE(are_types_compatible(s_sue(&ta), s_sue(&tb), 0));
  // The members x, y against x alone: the shorter list is a prefix, which is accepted. A first
  // member named z instead of x is refused.
  EXPECT_TRUE(are_types_compatible(s_sue(&ta), s_sue(&tc), 0));
  EXPECT_FALSE(are_types_compatible(s_sue(&ta), s_sue(&td), 0));
  // A tag without a definition matches itself but not a defined struct.
  EXPECT_FALSE(are_types_compatible(s_sue(&ta), s_sue(&te), 0));
  EXPECT_TRUE(are_types_compatible(s_sue(&te), s_sue(&te), 0));

  // Two structs that each point to themselves compare without end otherwise.
  tag_record sa{strdup("sa"), STRUCT_TAG, nullptr};
  // Both tags must exist before their definitions, because each member type points back at its own
  // tag.
  tag_record sb{strdup("sb"), STRUCT_TAG, nullptr};
  sa.type = def(s_member("next", s_derived(POINTER_TYPE, s_sue(&sa)), nullptr));
  sb.type = def(s_member("next", s_derived(POINTER_TYPE, s_sue(&sb)), nullptr));
  EXPECT_TRUE(are_types_compatible(s_sue(&sa), s_sue(&sb), 0));

  // Members are found by name, inside unnamed aggregates and in the parent.
  tag_record inner{strdup("in"), STRUCT_TAG, def(s_member("deep", s_int(), nullptr))};
  tag_record parent{strdup("p"), STRUCT_TAG, def(s_member("base", s_int(), nullptr))};
  // The name deep is reached through the unnamed member, and base through the parent set on the
  // next line.
  tag_definition* outer = def(s_member("named", s_sue(&inner), s_member(nullptr, s_sue(&inner), nullptr)));
  outer->data.su.parent = s_sue(&parent);
  EXPECT_STREQ(type_lookup_su_member(outer, "deep")->name, "deep");
  EXPECT_STREQ(type_lookup_su_member(outer, "base")->name, "base");
  EXPECT_EQ(type_lookup_su_member(outer, "missing"), nullptr);
  // The one member here is a pointer to the same struct; the lookup must end without following it
  // round.
  EXPECT_EQ(type_lookup_su_member(sa.type, "deep"), nullptr);

  type_t* chain = s_derived(POINTER_TYPE, s_derived(ARRAY_TYPE, s_basic(BT_CHAR, true, false, false)));
  type_t* chain_copy = type_copy(chain);
  EXPECT_NE(chain_copy, chain);
  EXPECT_NE(chain_copy->next, chain->next);
  EXPECT_NE(chain_copy->next->next, chain->next->next);
  // Freeing the copy must leave all three original levels usable, which the next line reads back.
  type_free(chain_copy);
  EXPECT_EQ(chain->next->next->data.basic.base, BT_CHAR);

  type_t* ref = type_reference(chain);
  // The reference holds the given type itself, whereas type_function_return_type below hands out a
  // copy.
  EXPECT_EQ(ref->next, chain);
  EXPECT_TRUE(ref->is_const);
  EXPECT_EQ(ref->location, RAM_LOC);
  EXPECT_EQ(ref->range, FAR_RANGE);
  type_t* returned = type_function_return_type(proto);
  EXPECT_NE(returned, proto->next);
  EXPECT_TRUE(are_types_compatible(returned, proto->next, 1));

  EXPECT_TRUE(is_type_scalar(int_type));
  EXPECT_TRUE(is_type_scalar(float_type));
  EXPECT_TRUE(is_type_scalar(ref));
  EXPECT_FALSE(is_type_scalar(void_type));
  EXPECT_FALSE(is_type_scalar(three));
  EXPECT_FALSE(is_type_scalar(proto));
  EXPECT_FALSE(is_type_scalar(s_sue(&ta)));

  // Pairs of a size code and the expected width in bits. Codes outside the known range, here 9 and
  // -1, give 8.
  const int widths[][2] = {{0, 8}, {1, 8}, {2, 16}, {3, 16}, {4, 24}, {5, 24},
                           {6, 32}, {7, 32}, {8, 32}, {9, 8}, {-1, 8}};
  for (const auto& w : widths) EXPECT_EQ(nbits_in_type(w[0]), w[1]) << w[0];
}

TEST(FrontTables, BasicTypeSingletonsAndTheDefaultProgramMemoryRange) {
  // Expects the range as the process starts with it, so this test has to run before anything that
  // sets another one.
  EXPECT_EQ(get_default_rom_range(), NEAR_RANGE);
  plain_char_signed_flag = 0;
  trnInitialize();
  EXPECT_FALSE(char_type->data.basic.is_signed);
  const int sizes[] = {CharSize, UCharSize, IntSize, ShortIntSize, ShortLongIntSize,
                       LongIntSize, FloatSize, DoubleSize, LongDoubleSize};
  const int expected[] = {1, 1, 2, 2, 3, 4, 4, 4, 4};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(sizes[i], expected[i]) << i;
  EXPECT_EQ(default_function_type->location, ROM_LOC);
  EXPECT_EQ(default_function_type->range, NEAR_RANGE);
  EXPECT_FALSE(default_function_type->data.function.is_prototype);
  EXPECT_EQ(default_function_type->next->location, RAM_LOC);
  EXPECT_EQ(default_function_type->next->range, FAR_RANGE);
  // The location is left out of the comparison (0), since the return type lies in data memory
  // while int_type has no such location.
  EXPECT_TRUE(are_types_compatible(default_function_type->next, int_type, 0));
  EXPECT_TRUE(void_function_type->data.function.is_prototype);
  EXPECT_EQ(void_function_type->next->data.basic.base, BT_VOID);
  EXPECT_STREQ(VoidSym->name, "__VoidSym");
  EXPECT_EQ(VoidSym->data.var.type, char_type);

  // The new range and the signedness flag take effect at the next trnInitialize, which rebuilds
  // the types. Both settings remain in force after this test.
  set_default_rom_range(FAR_RANGE);
  plain_char_signed_flag = 1;
  trnInitialize();
  EXPECT_TRUE(char_type->data.basic.is_signed);
  EXPECT_EQ(default_function_type->range, FAR_RANGE);
  EXPECT_EQ(void_function_type->range, FAR_RANGE);
}

std::string s_printed_type(const typehl* list) {
  testing::internal::CaptureStdout();
  hl_print_type(list);
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST(FrontTables, TypeListsAppendInsertCopyAndPrint) {
  typehl* list = new_typehl();
  // Appending nothing returns null and leaves an empty list empty.
  EXPECT_EQ(typehl_append(list, nullptr), nullptr);
  EXPECT_EQ(list->head, nullptr);
  EXPECT_EQ(list->tail, nullptr);
  typenodehl* a = new_typenodehl(TN_POINTER);
  typenodehl* b = new_typenodehl(TN_ARRAY);
  typenodehl* c = new_typenodehl(TN_CHAR);
  // The three nodes are linked by hand, so the append has to accept a whole chain and move the
  // tail to its last node, c, not to a.
  a->next = b;
  b->prev = a;
  b->next = c;
  c->prev = b;
  EXPECT_EQ(typehl_append(list, a), a);
  EXPECT_EQ(list->head, a);
  EXPECT_EQ(list->tail, c);
  pcodehl* size = new_pcodehl(H_CNST, nullptr, nullptr, 1, "x.c");
  b->data1.size = size;
  // Insertion puts the node in front, so the printed list starts with const.
  EXPECT_EQ(typehl_insert(list, new_typenodehl(TN_CONST)), list->head);
  EXPECT_EQ(list->head->next, a);
  EXPECT_EQ(a->prev, list->head);
  EXPECT_EQ(s_printed_type(list), "const * [] char \n");

  typehl* copy = typehl_copy(list);
  EXPECT_NE(copy->head, list->head);
  // Copies have their own nodes but share the size expression, so typehl_free must not free that
  // tree; the check after the free relies on this.
  EXPECT_EQ(copy->head->next->next->data1.size, size);
  typehl_free(copy);
  EXPECT_EQ(list->head->next->next->data1.size, size);
  EXPECT_EQ(typehl_copy(nullptr), nullptr);

  typehl* odd = new_typehl();
  typehl_append(odd, new_typenodehl(TN_STRUCT));
  typehl_append(odd, new_typenodehl(TN_MEMBER));
  // Node codes without a printed form come out as question marks, and a null list as a bare line
  // end.
  EXPECT_EQ(s_printed_type(odd), "??? ??? \n");
  EXPECT_EQ(s_printed_type(nullptr), "\n");
}

TEST(FrontTables, TheTreeDumpStartsEveryCallWithoutIndentation) {
  // The second round would show an indentation level left over from the first. The null call in
  // between must print nothing.
  for (int round = 0; round < 2; ++round) {
    pcodehl* add = new_pcodehl(H_ADD, identifier(strdup("a"), 3, "m.c"),
                               identifier(strdup("b"), 3, "m.c"), 3, "m.c");
    testing::internal::CaptureStdout();
    hl_print_ast(add);
    hl_print_ast(nullptr);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "       m.c:   3: H_ADD\n"
              "       m.c:   3:     H_IDENT\n"
              "       m.c:   3:     H_IDENT\n");
    hl_free_ast(add);
  }
  pcodehl bad{};
  // An opcode outside the table must give a marker line rather than a name. The node lives on the
  // stack, so it is not passed to hl_free_ast.
  bad.opcode = 999;
  bad.file = "m.c";
  testing::internal::CaptureStdout();
  hl_print_ast(&bad);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "       m.c:   0: --ERRROR--\n");
  hl_free_ast(nullptr);
}

TEST(FrontTables, TypedefScopesAndDeclarationConstructors) {
  yyfilename = "t.c";
  enter_typedef_scope();
  // typedef struct { int a; } S;  — the typedef names the generated tag only.
  typehl* members = new_typehl();
  typehl* spec = aggregate_name(0, nullptr, members, nullptr);
  // Read the tag while the struct node is still at the head; the typedef node inserted below moves
  // it to second place.
  const char* tag = spec->head->data1.tag;
  EXPECT_EQ(std::strncmp(tag, "__tag_", 6), 0) << tag;
  typehl_insert(spec, new_typenodehl(TN_TYPEDEF));
  pcodehl* decl = new_declaring_list(spec, identifier(strdup("S"), 1, "t.c"), new_typehl(),
                                     new_pcodehl(H_NOP, nullptr, nullptr, 1, "t.c"));
  EXPECT_EQ(decl->opcode, H_DECL);
  EXPECT_EQ(decl->left->opcode, H_NOP);
  EXPECT_EQ(decl->right, nullptr);
  typedef_entry* entry = lookup_typedef("S");
  ASSERT_NE(entry, nullptr);
  // The typedef's stored type starts at the struct node, without the typedef node, and refers to
  // the definition by its tag because its member list is null.
  EXPECT_EQ(entry->type->head->code, TN_STRUCT);
  EXPECT_STREQ(entry->type->head->data1.tag, tag);
  EXPECT_EQ(entry->type->head->data3.members, nullptr);
  EXPECT_EQ(spec->head->next->data3.members, members);  // the declaration keeps its definition

  // An inner scope hides the name while it is open.
  enter_typedef_scope();
  // Hides the outer typedef, as a variable named S would, until this scope closes. The same entry
  // must then be visible again.
  override_typedef("S");
  EXPECT_EQ(lookup_typedef("S"), nullptr);
  exit_typedef_scope();
  EXPECT_EQ(lookup_typedef("S"), entry);
  exit_typedef_scope();
  EXPECT_EQ(lookup_typedef("S"), nullptr);

  // A declaration that is only a storage class declares nothing.
  typehl* storage = new_typehl();
  typehl_append(storage, new_typenodehl(TN_STATIC));
  EXPECT_EQ(sue_specifier(storage, 2, "t.c")->opcode, H_NOP);

  // The function operand of a call is marked; arguments chain in order.
  pcodehl* callee = identifier(strdup("g"), 3, "t.c");
  // A null chain starts a new one. Each link holds its argument on the left and the rest on the
  // right, and H_NOP ends the chain.
  pcodehl* args = argument_expression(nullptr, identifier(strdup("a"), 3, "t.c"), 3, "t.c");
  args = argument_expression(args, identifier(strdup("b"), 3, "t.c"), 3, "t.c");
  pcodehl* call = call_expression(callee, args, 3, "t.c");
  EXPECT_EQ(callee->data.ident.is_call, 1);
  EXPECT_EQ(args->left->data.ident.is_call, 0);
  EXPECT_STREQ(call->right->right->left->data.ident.name, "b");
  EXPECT_EQ(call->right->right->right->opcode, H_NOP);
  // Frees the callee and both arguments too, since they are parts of the call's tree.
  hl_free_ast(call);

  // A parameter chain that starts with the ellipsis gives no declarations.
  paramhl* ellipsis = new paramhl{};
  ellipsis->is_ellipsis = 1;
  typenodehl* function = new_typenodehl(TN_FUNCTION);
  function->data1.params = ellipsis;
  typehl* types = new_typehl();
  typehl_append(types, function);
  pcodehl* funct = function_definition(nullptr, types, "f", nullptr, 4, "t.c");
  EXPECT_EQ(funct->opcode, H_FUNCT);
  EXPECT_EQ(funct->left->opcode, H_NOP);
  EXPECT_STREQ(funct->data.funct.name, "f");
}

// The index of visible names answers as a walk from the innermost scope
// outwards would: the innermost scope's binding, its newest; a binding made
// in the outermost scope while inner ones are open stays under them; closing
// a scope uncovers what it hid.
TEST(FrontTables, ScopedNamesSeeTheInnermostNewestBinding) {
  // The values are not used; the eight addresses serve as distinguishable bindings.
  int v[8] = {};
  scoped_names<int> names;
  EXPECT_EQ(names.innermost_depth(), -1);
  names.open();
  names.bind("a", &v[0], 0);
  names.open();
  names.bind("a", &v[1], 1);
  names.bind("b", &v[2], 1);
  names.open();
  EXPECT_EQ(names.visible("a"), &v[1]);
  names.bind("a", &v[3], 2);
  names.bind("a", &v[4], 2);  // twice in one scope: the newer is seen
  // The newer outermost binding replaces v[0] there, but stays covered by v[4] and v[1] until both
  // inner scopes are closed.
  names.bind("a", &v[5], 0);  // outermost, while two scopes are open
  names.bind("c", &v[6], 0);
  EXPECT_EQ(names.visible("a"), &v[4]);
  EXPECT_EQ(names.visible("c"), &v[6]);
  EXPECT_EQ(names.visible("d"), nullptr);
  names.close();
  EXPECT_EQ(names.visible("a"), &v[1]);
  names.close();
  EXPECT_EQ(names.visible("a"), &v[5]);
  EXPECT_EQ(names.visible("b"), nullptr);
  EXPECT_EQ(names.visible("c"), &v[6]);
  names.close();
  EXPECT_EQ(names.visible("a"), nullptr);
  EXPECT_EQ(names.visible("c"), nullptr);
}

}  // namespace
