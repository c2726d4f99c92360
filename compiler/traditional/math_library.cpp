// The access-RAM math library's registers and routines as the non-extended
// program declares them at the start of each module.

#include "compiler/traditional/math_library.h"

#include <cstring>
#include <initializer_list>

#include "compiler/codegen/genzu.h"
#include "compiler/front/cmdline.h"
#include "compiler/front/runstate.h"
#include "compiler/front/size.h"
#include "compiler/front/symtbl.h"
#include "compiler/front/type.h"
#include "compiler/traditional/storage.h"

// Creates the symbols of the math library for a module and answers questions about them. Two
// tables tie each external name to the global that keeps its symbol; trad_declare_math_library
// walks them, building a fresh type for each row and storing the declared symbol. The predicates
// and the register normalization compare symbol pointers against these same globals, so they give
// useful answers only after the declaration has run. Declaring again replaces the globals, and
// symbols of the earlier run are then no longer recognized.
symbol_t* AEXPsym;
symbol_t* BEXPsym;
symbol_t* AARGB0sym;
symbol_t* AARGB1sym;
symbol_t* AARGB2sym;
symbol_t* AARGB3sym;
symbol_t* AARGB4sym;
symbol_t* AARGB5sym;
symbol_t* AARGB6sym;
symbol_t* AARGB7sym;
symbol_t* BARGB0sym;
symbol_t* BARGB1sym;
symbol_t* BARGB2sym;
symbol_t* BARGB3sym;
symbol_t* REMB0sym;
symbol_t* REMB1sym;
symbol_t* REMB2sym;
symbol_t* REMB3sym;
symbol_t* TEMPsym;
symbol_t* TEMPB0sym;
symbol_t* TEMPB1sym;
symbol_t* TEMPB2sym;
symbol_t* TEMPB3sym;
symbol_t* FPFLAGSsym;
symbol_t* FPFLAGSbitssym;

symbol_t* FXD0808Usym;
symbol_t* FXD0808Ssym;
symbol_t* FXD1616Usym;
symbol_t* FXD1616Ssym;
symbol_t* FXD2424Usym;
symbol_t* FXD2424Ssym;
symbol_t* FXD3232Usym;
symbol_t* FXD3232Ssym;
symbol_t* FXM0808Usym;
symbol_t* FXM0808Ssym;
symbol_t* FXM1616Usym;
symbol_t* FXM1616Ssym;
symbol_t* FXM2424Usym;
symbol_t* FXM2424Ssym;
symbol_t* FXM3232Usym;
symbol_t* FXM3232Ssym;
symbol_t* FXM3232sym;
symbol_t* FPA32sym;
symbol_t* FPS32sym;
symbol_t* FPM32sym;
symbol_t* FPD32sym;
symbol_t* INT3232sym;
symbol_t* INT3224sym;
symbol_t* INT3216sym;
symbol_t* INT3208sym;
symbol_t* FLO3232Ssym;
symbol_t* FLO2432Ssym;
symbol_t* FLO1632Ssym;
symbol_t* FLO0832Ssym;
symbol_t* FLO3232Usym;
symbol_t* FLO2432Usym;
symbol_t* FLO1632Usym;
symbol_t* FLO0832Usym;
symbol_t* TALT32sym;
symbol_t* TALE32sym;
symbol_t* TAGT32sym;
symbol_t* TAGE32sym;
symbol_t* TAEQ32sym;

namespace {

// A row holds the address of the global, not its value, so the constant tables can be set up while
// the globals are still null and later lookups see the current symbols.
struct Named {
  const char* name;
  symbol_t** global;
};

// The unsigned byte registers, in creation order; FPFLAGS and FPFLAGSbits
// follow them.
const Named kByteRegisters[] = {
    {"AEXP", &AEXPsym},     {"BEXP", &BEXPsym},     {"AARGB0", &AARGB0sym}, {"AARGB1", &AARGB1sym},
    {"AARGB2", &AARGB2sym}, {"AARGB3", &AARGB3sym}, {"AARGB4", &AARGB4sym}, {"AARGB5", &AARGB5sym},
    {"AARGB6", &AARGB6sym}, {"AARGB7", &AARGB7sym}, {"BARGB0", &BARGB0sym}, {"BARGB1", &BARGB1sym},
    {"BARGB2", &BARGB2sym}, {"BARGB3", &BARGB3sym}, {"REMB0", &REMB0sym},   {"REMB1", &REMB1sym},
    {"REMB2", &REMB2sym},   {"REMB3", &REMB3sym},   {"TEMP", &TEMPsym},     {"TEMPB0", &TEMPB0sym},
    {"TEMPB1", &TEMPB1sym}, {"TEMPB2", &TEMPB2sym}, {"TEMPB3", &TEMPB3sym},
};

// The external name can differ from the global's, as TALTB32 does from TALT32sym. The last row
// fills a global that is defined elsewhere, and being in the table also makes s_is_math_function
// accept it.
const Named kRoutines[] = {
    {"FXD0808U", &FXD0808Usym}, {"FXD0808S", &FXD0808Ssym}, {"FXD1616U", &FXD1616Usym},
    {"FXD1616S", &FXD1616Ssym}, {"FXD2424U", &FXD2424Usym}, {"FXD2424S", &FXD2424Ssym},
    {"FXD3232U", &FXD3232Usym}, {"FXD3232S", &FXD3232Ssym}, {"FXM0808U", &FXM0808Usym},
    {"FXM0808S", &FXM0808Ssym}, {"FXM1616U", &FXM1616Usym}, {"FXM1616S", &FXM1616Ssym},
    {"FXM2424U", &FXM2424Usym}, {"FXM2424S", &FXM2424Ssym}, {"FXM3232U", &FXM3232Usym},
    {"FXM3232S", &FXM3232Ssym}, {"FXM3232", &FXM3232sym},   {"FPA32", &FPA32sym},
    {"FPS32", &FPS32sym},       {"FPM32", &FPM32sym},       {"FPD32", &FPD32sym},
    {"INT3232", &INT3232sym},   {"INT3224", &INT3224sym},   {"INT3216", &INT3216sym},
    {"INT3208", &INT3208sym},   {"FLO3232S", &FLO3232Ssym}, {"FLO2432S", &FLO2432Ssym},
    {"FLO1632S", &FLO1632Ssym}, {"FLO0832S", &FLO0832Ssym}, {"FLO3232U", &FLO3232Usym},
    {"FLO2432U", &FLO2432Usym}, {"FLO1632U", &FLO1632Usym}, {"FLO0832U", &FLO0832Usym},
    {"TALTB32", &TALT32sym},    {"TALEB32", &TALE32sym},    {"TAGTB32", &TAGT32sym},
    {"TAGEB32", &TAGE32sym},    {"TAEQB32", &TAEQ32sym},    {"pow2x16", &pow2x16sym},
};

// The index is the bit number: IOV is bit 0 (mask 0x01) and SAT is bit 7 (mask 0x80), so the order
// must not change.
const char* const kFlagNames[] = {"IOV", "FOV", "FUN", "FDZ", "NAN", "DOM", "RND", "SAT"};

// The caller gets a type of its own to modify; changing location, range or sign on the shared base
// type would affect its other users.
type_t* s_copy(const type_t* base, const char* what) {
  if (base == nullptr) _assert(what, "math_library", __LINE__);
  type_t* type = type_copy(base);
  if (type == nullptr) _assert(what, "math_library", __LINE__);
  return type;
}

// An external reference of the module, declared at file scope at no line.
symbol_t* s_declare(const char* name, type_t* type) {
  symbol_t* sym = sym_create_symbol(name, type, LINKAGE_EXTERNAL, SCLASS_EXTERN);
  sym_declare_symbol(sym, 1, 0, "");
  return sym;
}

// A register in access RAM, whatever the default data range.
type_t* s_register_type(const type_t* base, bool is_signed) {
  type_t* type = s_copy(base, "char_type");
  type->data.basic.is_signed = is_signed ? 1 : 0;
  type->location = RAM_LOC;
  type->range = NEAR_RANGE;
  return type;
}

// Both ranges are read from the options at the time of the call, so the default ranges must be
// settled before the routines are declared. The return type hangs on the function type's next
// link.
type_t* s_routine_type() {
  type_t* type = type_create();
  if (type == nullptr) _assert("routine type", "math_library", __LINE__);
  type->type = FUNCTION_TYPE;
  type->location = ROM_LOC;
  type->range = trnGetDefaultRange(ROM_LOC);
  type->data.function.is_prototype = 1;
  type_t* result = s_copy(void_type, "void_type");
  result->location = RAM_LOC;
  result->range = trnGetDefaultRange(RAM_LOC);
  type->next = result;
  return type;
}

bool s_is_one_of(const symbol_t* sym, std::initializer_list<symbol_t*> set) {
  for (const symbol_t* s : set)
    if (s == sym) return true;
  return false;
}

}  // namespace

// Builds one unsigned one-bit member type as a pattern, then a one-byte structure whose eight
// members each take a copy of it. The bit position is recorded twice, in the member and in the
// member's type, and the two must agree.
type_t* s_define_fpflagsbits_type() {
  type_t* member_type = s_copy(char_type, "member");
  member_type->data.basic.is_signed = 0;
  member_type->data.basic.is_bitfield = 1;
  member_type->data.basic.bit_width = 1;
  member_type->location = RAM_LOC;
  member_type->range = trnGetDefaultRange(RAM_LOC);

  type_t* type = type_create();
  if (type == nullptr) _assert("fpflags_tag", "math_library", __LINE__);
  type->type = SUE_TYPE;
  type->is_volatile = 1;
  type->location = RAM_LOC;
  type->range = NEAR_RANGE;

  char tag_name[64];
  sym_get_fake_tag_name(tag_name, sizeof tag_name);
  tag_record* tag = sym_declare_tag(tag_name, STRUCT_TAG);
  if (tag == nullptr) _assert("fpflags_tag", "math_library", __LINE__);
  // The braces clear the record, so the member list starts out empty.
  auto* definition = new tag_definition{};
  definition->type = STRUCT_TAG;
  definition->size = 1;
  // link is the address of the pointer to fill next: first the list head, then each member's next.
  // Members are thus appended in bit order with no special case for the first, and the cleared
  // next of the last one ends the list.
  su_member** link = &definition->members;
  for (int bit = 0; bit < 8; ++bit) {
    auto* member = new su_member{};
    member->name = strdup(kFlagNames[bit]);
    // Each member needs its own copy because the bit offset is written into the type; with a
    // shared type all eight would end up at bit 7.
    member->type = s_copy(member_type, "member");
    member->type->data.basic.bit_offset = bit;
    member->offset = 0;
    member->is_bitfield = 1;
    member->bit_offset = bit;
    member->bit_width = 1;
    *link = member;
    link = &member->next;
  }
  tag->type = definition;
  type->data.sue.tag = tag;
  // The pattern can go now, since the members refer only to their copies.
  type_free(member_type);
  return type;
}

// Each row gets a type of its own, so a later change to one symbol's type leaves the others alone.
void trad_declare_math_library() {
  for (const Named& row : kByteRegisters) *row.global = s_declare(row.name, s_register_type(char_type, false));
  FPFLAGSsym = s_declare("FPFLAGS", s_register_type(char_type, plain_char_signed_flag != 0));
  FPFLAGSbitssym = s_declare("FPFLAGSbits", s_define_fpflagsbits_type());
  for (const Named& row : kRoutines) *row.global = s_declare(row.name, s_routine_type());
}

bool s_is_math_register(const symbol_t* sym) {
  // Before the declaration the globals are null, and without this test a null symbol would match
  // the first row.
  if (sym == nullptr) return false;
  for (const Named& row : kByteRegisters)
    if (*row.global == sym) return true;
  return s_is_one_of(sym, {FPFLAGSsym, FPFLAGSbitssym});
}

bool s_is_math_function(const symbol_t* sym) {
  if (sym == nullptr) return false;
  for (const Named& row : kRoutines)
    if (*row.global == sym) return true;
  return false;
}

// Finds the base register's index in its group, adds the offset and takes the register at that
// index, with offset 0. AARGB2 has index 5, so AARGB2 + 3 becomes index 8, AEXP. A register
// outside the groups, such as TEMPB0, matches nothing and is left alone.
void trad_normalize_math_register(symbol_t** sym, int32_t* offset) {
  // The two groups in ascending addresses; REMB0 to REMB3 are AARGB4 to
  // AARGB7 and take those names.
  symbol_t* const a_group[] = {AARGB7sym, AARGB6sym, AARGB5sym, AARGB4sym, AARGB3sym,
                               AARGB2sym, AARGB1sym, AARGB0sym, AEXPsym};
  // Listed from REMB3 so that each index equals that of the same byte in a_group: REMB1 is at 2,
  // as AARGB5 is. The search below can therefore use the index directly in a_group, and REMB1 with
  // offset 0 becomes AARGB5.
  symbol_t* const remainders[] = {REMB3sym, REMB2sym, REMB1sym, REMB0sym};
  symbol_t* const b_group[] = {BARGB3sym, BARGB2sym, BARGB1sym, BARGB0sym, BEXPsym};
  auto place = [&](symbol_t* const* group, int size, int at) {
    // The sum is formed in 64 bits so that an extreme offset cannot overflow before the range
    // test.
    const int64_t to = int64_t{at} + *offset;
    // Outside the group both symbol and offset stay as they were: AEXP + 1 would be index 9 of 9.
    // The groups are not joined, so an offset never leads from A into B.
    if (to < 0 || to >= size) return;
    *sym = group[to];
    *offset = 0;
  };
  for (int i = 0; i < 9; ++i)
    if (*sym == a_group[i]) return place(a_group, 9, i);
  for (int i = 0; i < 4; ++i)
    if (*sym == remainders[i]) return place(a_group, 9, i);
  for (int i = 0; i < 5; ++i)
    if (*sym == b_group[i]) return place(b_group, 5, i);
}
