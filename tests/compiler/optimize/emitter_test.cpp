// The object writer on a small module built as the front end and the code
// generator build it, run through the optimizer; the object file it writes
// is read back through the object-file library the linker uses, and its
// symbols, sections, relocations and line records are checked.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "LanguageToolShared/mginst.h"
#include "LanguageToolShared/mgproc.h"
#include "compiler/codegen/genzu.h"
#include "compiler/codegen/olayer.h"
#include "compiler/front/cmdline.h"
#include "compiler/front/runstate.h"
#include "compiler/front/section.h"
#include "compiler/front/size.h"
#include "compiler/front/symtbl.h"
#include "compiler/front/type.h"
#include "compiler/optimize/emitter.h"
#include "compiler/optimize/optzu.h"
#include "compiler/translate/pcodell.h"
#include "diagnostics/cerror.h"
#include "diagnostics/list.h"
#include "objfile/Coff.h"
#include "opt_support.h"
#include "testsupport.h"

namespace {

// Builds a one-function module by hand, optimizes it, writes it as an object file and checks the
// file after reading it back. Symbols come first, since the initial data and the code refer to
// them; the op list is then attached to the default code section, and the optimizer runs before
// the writer. The checks look symbols up by name and use the resulting table indices to follow
// sections, relocations and line records. Source line numbers and code addresses in the checks
// therefore depend on the exact ops built at the start.
class Emitter : public zvtest::TempDirTest {};

// Works on a copy, because setting location and range on unsigned_char_type itself would change
// the type for its other users.
type_t* ram_char(bool near) {
  type_t* t = type_copy(unsigned_char_type);
  t->location = RAM_LOC;
  t->range = near ? NEAR_RANGE : FAR_RANGE;
  return t;
}

using opttest::find_symbol;

TEST_F(Emitter, ModuleReadsBackThroughTheObjectLibrary) {
  opttest::module();
  SetProcessor(DEFAULT_DEVICE);
  generic_processor_flag = 0;
  const std::string src = path("t.c");
  const std::string inc = path("inc.h");
  dependent_file_list = list_create(sizeof(char*));
  *static_cast<char**>(list_append(dependent_file_list)) = strdup(inc.c_str());
  // Duplicated so that the pointer kept with the symbols does not depend on the lifetime of src.
  const char* file = strdup(src.c_str());

  sym_enter_file(file, 1, file, 0);
  symbol_t* counter = sym_create_symbol("counter", ram_char(false), LINKAGE_EXTERNAL, SCLASS_STATIC);
  sym_declare_symbol(counter, 1, 2, file);

  // Initial data: a plain byte and the low byte of counter's address.
  type_t* pair = type_create();
  // Two elements of one byte each, which must match the two initializers chained below.
  pair->type = ARRAY_TYPE;
  pair->location = RAM_LOC;
  pair->range = FAR_RANGE;
  pair->data.array.count = 2;
  pair->next = ram_char(false);
  symbol_t* table = sym_create_symbol("a_long_variable", pair, LINKAGE_EXTERNAL, SCLASS_STATIC);
  // Value-initialized, so fields not set here are zero and the chain ends after the second entry.
  auto* value = new idata{};
  value->type = VALUE_INITIALIZER;
  value->data.value = 0x12;
  auto* address = new idata{};
  address->type = ADDRESS_INITIALIZER;
  address->data.sym = counter;
  address->byte = 0;
  address->offset = 1;
  value->next = address;
  // The initial data and its flag are in place before the symbol is declared. The checks expect
  // this table in an initialized data section and counter, which has none, in an uninitialized
  // one.
  table->data.var.init = value;
  table->data.var.is_initialized = 1;
  sym_declare_symbol(table, 1, 3, file);

  // Both the array and its element type are placed in program memory. The table has no
  // initializer, yet three bytes of raw data are expected for it.
  type_t* rom = type_create();
  rom->type = ARRAY_TYPE;
  rom->location = ROM_LOC;
  rom->range = NEAR_RANGE;
  rom->data.array.count = 3;
  rom->next = type_copy(unsigned_char_type);
  rom->next->location = ROM_LOC;
  symbol_t* romtab = sym_create_symbol("romtab", rom, LINKAGE_EXTERNAL, SCLASS_STATIC);
  sym_declare_symbol(romtab, 1, 4, file);

  type_t* ftype = type_create();
  ftype->type = FUNCTION_TYPE;
  ftype->next = type_copy(unsigned_char_type);
  // Gets its own copy of the function type, so the two functions do not share one type node. It is
  // not declared with a body; the call below is what refers to it.
  symbol_t* ext_fn = sym_create_symbol("ext_fn", type_copy(ftype), LINKAGE_EXTERNAL, SCLASS_EXTERN);
  symbol_t* f = sym_create_symbol("main", ftype, LINKAGE_EXTERNAL, SCLASS_NONE);
  // Ties main to the default code section, the same one that receives the op list further down.
  f->loc_flags |= LOC_SECTION_VALID;
  f->loc_section = strdup(sym_get_default_code_section()->name);
  sym_declare_symbol(f, 1, 5, file);
  sym_begin_function(f, 5, file);
  sym_end_function(f, 9, file);

  ocode* list = objBeginFunct(f, 5, file);
  list = objAppend(list, objInst(izu_MOVLW(1), 6, file));
  list = objAppend(list, objInst(izu_BANKSEL(counter, 0), 7, file));
  list = objAppend(list, objInst(izu_MOVWF(counter, 0), 7, file));
  list = objAppend(list, objInst(izu_CALL(ext_fn, 0, 0), 8, file));
  list = objAppend(list, objInst(izu_CALL2(ext_fn, 0), 8, file));
  // The optimizer is expected to fold this load and the RETURN into one RETLW, so the seven
  // instructions built here become six words, or 12 bytes.
  list = objAppend(list, objInst(izu_MOVLW(3), 9, file));
  list = objAppend(list, objInst(izu_RETURN(0), 9, file));
  list = objAppend(list, objEndFunct(f, 9, file));
  sym_get_default_code_section()->code = list;

  optimize_assembly();
  emit_write_object_file(path("t.o").c_str());
  ASSERT_EQ(get_error_count(), 0);

  std::unique_ptr<Coff> c = Coff::make(path("t.o"));
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->verify());
  EXPECT_EQ(c->cFileHdr.f_flags, F_EXTENDED);
  EXPECT_EQ(c->cOptHdr.vstamp, 30000u);
  EXPECT_EQ(c->cOptHdr.proc_type, getDvsProcType(DEFAULT_DEVICE));
  EXPECT_EQ(c->cOptHdr.rom_width_bits, getRomWidth(DEFAULT_DEVICE));

  // Source files: the module's file first, the include file that gave no
  // symbol after the records of the walk, each closed by ".eof".
  const int first_file = find_symbol(*c, ".file");
  // A missing symbol gives a negative index, so the test stops here before using it on the table.
  // The later lookups are guarded the same way.
  ASSERT_GE(first_file, 0);
  // An auxiliary entry directly follows its symbol, hence the index plus one here and below.
  EXPECT_EQ(Coff::getName(c->cSymTbl[first_file + 1].as<aux_file>(), c->cStrTbl), src);
  // The value of a .file symbol is the index of the next .file symbol. The entry just before that
  // index must be the .eof that closes the first file.
  const uint32_t second_file = c->cSymTbl[first_file].as<syment>().n_value;
  ASSERT_LT(second_file, c->cSymTbl.size());
  EXPECT_EQ(Coff::getName(c->cSymTbl[second_file + 1].as<aux_file>(), c->cStrTbl), inc);
  EXPECT_EQ(c->cSymTbl[second_file + 1].as<aux_file>().x_flags, 1);
  EXPECT_EQ(Coff::getName(c->cSymTbl[second_file - 1].as<syment>(), c->cStrTbl), ".eof");

  // Variables in their sections, the long name through the string table.
  const int ci = find_symbol(*c, "counter");
  const int ti = find_symbol(*c, "a_long_variable");
  const int ri = find_symbol(*c, "romtab");
  ASSERT_GE(ci, 0);
  ASSERT_GE(ti, 0);
  ASSERT_GE(ri, 0);
  const syment cs = c->cSymTbl[ci].as<syment>();
  const syment ts = c->cSymTbl[ti].as<syment>();
  EXPECT_TRUE(Coff::needsString(ts));
  EXPECT_EQ(cs.n_sclass, Coff::C_EXT);
  // A symbol holds a section number, cScnNum turns it into a name, and the headers, raw data and
  // relocations are keyed by that name.
  EXPECT_EQ(Coff::getScnType(c->cScnHdr.at(c->cScnNum.at(cs.n_scnum))), Coff::udata);
  const std::string idata = c->cScnNum.at(ts.n_scnum);
  EXPECT_EQ(Coff::getScnType(c->cScnHdr.at(idata)), Coff::idata);
  // The low five bits of n_type hold the base type and the three above them the derivation: 3 for
  // an array here, 2 for the function further down.
  EXPECT_EQ((ts.n_type >> 5) & 7, 3u);  // an array
  EXPECT_EQ(c->cSymTbl[ti + 1].as<aux_arr>().x_dimen[0], 2);
  EXPECT_EQ(c->cSymTbl[ti + 1].as<aux_arr>().x_size, 2);
  ASSERT_EQ(c->cRawData.at(idata).size(), 2u);
  EXPECT_EQ(c->cRawData.at(idata).bytes()[0], 0x12);
  ASSERT_EQ(c->cRelocs.at(idata).size(), 1u);
  // The address byte is the second of the two, so its relocation lies at 1, and it names counter
  // by symbol index.
  const reloc& dr = c->cRelocs.at(idata).front();
  EXPECT_EQ(dr.r_vaddr, 1u);
  EXPECT_EQ(dr.r_symndx, static_cast<uint32_t>(ci));
  EXPECT_EQ(dr.r_offset, 1);
  EXPECT_EQ(dr.r_type, RELOCT_LOW);
  const std::string romdata = c->cScnNum.at(c->cSymTbl[ri].as<syment>().n_scnum);
  EXPECT_EQ(Coff::getScnType(c->cScnHdr.at(romdata)), Coff::romdata);
  EXPECT_EQ(c->cRawData.at(romdata).size(), 3u);

  // The function, its code and the external it calls.
  const int fi = find_symbol(*c, "main");
  ASSERT_GE(fi, 0);
  const syment fs = c->cSymTbl[fi].as<syment>();
  const std::string code = c->cScnNum.at(fs.n_scnum);
  EXPECT_EQ(Coff::getScnType(c->cScnHdr.at(code)), Coff::code);
  EXPECT_EQ((fs.n_type >> 5) & 7, 2u);
  const Data& raw = c->cRawData.at(code);
  const std::vector<uint8_t> words(raw.bytes(), raw.bytes() + raw.size());
  ASSERT_EQ(words.size(), 12u);  // movlw, movlb, movwf, call (two words), retlw
  // Words are stored low byte first. Byte offsets are twice the word number, so the call, the
  // fourth word, starts at 6 and the RETLW, the sixth, at 10.
  const uint16_t w0 = static_cast<uint16_t>(words[0] | (words[1] << 8));
  EXPECT_EQ(getInstType(w0, _Zunda), MOVLW);
  EXPECT_EQ(getOperandOne(w0, _Zunda), 1);
  EXPECT_EQ(getInstType(static_cast<uint16_t>(words[6] | (words[7] << 8)), _Zunda), CALL);
  EXPECT_EQ(getInstType(static_cast<uint16_t>(words[10] | (words[11] << 8)), _Zunda), RETLW);

  const int ei = find_symbol(*c, "ext_fn");
  ASSERT_GE(ei, 0);
  // Section number 0 marks a symbol that is defined in another module.
  EXPECT_EQ(c->cSymTbl[ei].as<syment>().n_scnum, 0);
  // Relocations are found by address and type, so their order does not matter, and a missing one
  // leaves its flag false. The call lies at 6; the bank select at 2 takes the high part of
  // counter's address.
  bool call_reloc = false, bank_reloc = false;
  for (const reloc& r : c->cRelocs.at(code)) {
    if (r.r_vaddr == 6 && r.r_type == RELOCT_CALL) call_reloc = r.r_symndx == static_cast<uint32_t>(ei);
    if (r.r_vaddr == 2 && r.r_type == RELOCT_HIGH) bank_reloc = r.r_symndx == static_cast<uint32_t>(ci);
  }
  EXPECT_TRUE(call_reloc);
  EXPECT_TRUE(bank_reloc);

  // One line record per word with a line, naming the file and the function.
  const auto& lines = c->cLineNums.at(code);
  // The second word of the call has its own record, which makes six records for six words, the
  // last at address 10.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines.front().l_lnno, 6);
  EXPECT_EQ(lines.front().l_srcndx, static_cast<uint32_t>(first_file));
  EXPECT_EQ(lines.front().l_fcnndx, static_cast<uint32_t>(fi));
  EXPECT_EQ(lines.back().l_paddr, 10u);
  const aux_fcn fa = c->cSymTbl[fi + 1].as<aux_fcn>();
  // main is the first function in its section, so its line records begin where the section's do.
  EXPECT_EQ(fa.x_lnnoptr, c->cScnHdr.at(code).s_lnnoptr);

  const int bf = find_symbol(*c, ".bf");
  const int ef = find_symbol(*c, ".ef");
  ASSERT_GE(bf, 0);
  ASSERT_GE(ef, 0);
  EXPECT_EQ(c->cSymTbl[ef].as<syment>().n_value, 10u);  // the address of the last word
  // The line passed when main was begun, not that of its first instruction, which is 6.
  EXPECT_EQ(c->cSymTbl[bf + 1].as<aux_bobf>().x_lnno, 5);
}

}  // namespace
