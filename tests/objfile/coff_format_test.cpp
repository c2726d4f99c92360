// Byte layouts of the object-file records, the layout and writer, and round
// trips of objects built in memory.

#include <gtest/gtest.h>

#include <sstream>

#include "coff_builder.h"
#include "objfile/Coff.h"
#include "objfile/UtDebug.h"
#include "objfile/UtError.h"
#include "testsupport.h"

using objtest::Bytes;
using objtest::get16;
using objtest::get32;
using objtest::image_of;

namespace {

// Runs the encode overload for the record type into a zeroed buffer. size must cover all that
// encode writes, since encode gets a bare pointer and no length.
template <class R>
std::vector<uint8_t> encoded(const R& r, size_t size) {
  std::vector<uint8_t> out(size, 0);
  encode(r, out.data());
  return out;
}

// Nearly every byte of the file header differs from its neighbours, so swapped fields or a wrong
// byte order change the result. In the optional header vstamp takes four bytes, which brings the
// total to 2 + 4 * 4 = 18.
TEST(CoffRecords, HeadersHaveTheirByteLayouts) {
  filehdr fh;
  fh.f_magic = 0x1240;
  fh.f_nscns = 0x0203;
  fh.f_timdat = 0x04050607;
  fh.f_symptr = 0x08090A0B;
  fh.f_nsyms = 0x0C0D0E0F;
  fh.f_opthdr = 18;
  fh.f_flags = 0xC001;
  EXPECT_EQ(encoded(fh, FILHSZ),
            Bytes().u16(0x1240).u16(0x0203).u32(0x04050607).u32(0x08090A0B).u32(0x0C0D0E0F).u16(18).u16(0xC001).v);

  opthdr oh;
  oh.magic = 0x5678;
  oh.vstamp = 40000;
  oh.proc_type = 0x2420;
  oh.rom_width_bits = 8;
  oh.ram_width_bits = 16;
  EXPECT_EQ(encoded(oh, OPTHSZ), Bytes().u16(0x5678).u32(40000).u32(0x2420).u32(8).u32(16).v);

  scnhdr sh;
  Coff::setName(sh, {}, "12345678");  // eight characters: no terminating NUL
  sh.s_paddr = 1;
  sh.s_vaddr = 2;
  sh.s_size = 3;
  sh.s_scnptr = 4;
  sh.s_relptr = 5;
  sh.s_lnnoptr = 6;
  sh.s_nreloc = 7;
  sh.s_nlnno = 8;
  sh.s_flags = 0x10020;
  EXPECT_EQ(encoded(sh, SCNHSZ),
            Bytes().text("12345678", 8).u32(1).u32(2).u32(3).u32(4).u32(5).u32(6).u16(7).u16(8).u32(0x10020).v);
}

// Fixes the entry sizes along with the field order: 12 bytes for a relocation, 16 for a line
// number and 20 for a symbol. The position sums in the layout tests rest on these sizes.
TEST(CoffRecords, EntriesHaveTheirByteLayouts) {
  reloc r;
  r.r_vaddr = 0x12;
  r.r_symndx = 5;
  // Negative offsets are stored in 16-bit two's complement, so -2 becomes FE FF in the file.
  r.r_offset = -2;
  r.r_type = RELOCT_LOW;
  EXPECT_EQ(encoded(r, RELSZ), Bytes().u32(0x12).u32(5).u16(0xFFFE).u16(4).v);

  coff_lineno l;
  l.l_srcndx = 1;
  l.l_lnno = 0x0203;
  l.l_paddr = 0x04050607;
  l.l_flags = 1;
  l.l_fcnndx = 9;
  EXPECT_EQ(encoded(l, LINESZ), Bytes().u32(1).u16(0x0203).u32(0x04050607).u16(1).u32(9).v);

  syment s;
  Coff::setName(s, {}, "abc");
  s.n_value = 0x11223344;
  // Section numbers are signed as well: -1 is written as FF FF.
  s.n_scnum = -1;
  s.n_type = 0x48;
  s.n_sclass = 103;
  s.n_numaux = 3;
  EXPECT_EQ(encoded(s, SYMESZ), Bytes().text("abc", 8).u32(0x11223344).u16(0xFFFF).u32(0x48).u8(103).u8(3).v);
}

// Each auxiliary record writes exactly the bytes its layout lists; the
// others keep what the entry held (0xEE here).
struct AuxCase {
  const char* name;
  std::vector<uint8_t> (*make)();
  std::vector<uint8_t> expected;
};

// Starts from 0xEE rather than zero, so that a stray zero written into a gap shows up. The buffer
// is one symbol slot long, because an auxiliary entry takes the place of a symbol in the table.
template <class Aux>
std::vector<uint8_t> over_filler(const Aux& aux) {
  std::vector<uint8_t> out(SYMESZ, 0xEE);
  encode(aux, out.data());
  return out;
}

// Lists offset and byte pairs; an offset that is left out must still hold 0xEE after encoding.
std::vector<uint8_t> expect_with_filler(std::initializer_list<std::pair<int, uint8_t>> bytes) {
  std::vector<uint8_t> out(SYMESZ, 0xEE);
  for (auto [at, b] : bytes) out[at] = b;
  return out;
}

// The braces fill each record in member order, and multi-byte values come out low byte first:
// 0x01020304 gives 4, 3, 2, 1 at offsets 0 to 3.
TEST(CoffRecords, AuxiliaryEntriesWriteOnlyTheirFields) {
  aux_file af{0x01020304, 0x05060708, 0x09};
  EXPECT_EQ(over_filler(af), expect_with_filler({{0, 4}, {1, 3}, {2, 2}, {3, 1}, {4, 8}, {5, 7}, {6, 6}, {7, 5}, {8, 9}}));
  aux_scn sc{0x0A, 0x0102, 0x0304};
  EXPECT_EQ(over_filler(sc), expect_with_filler({{0, 0x0A}, {1, 0}, {2, 0}, {3, 0}, {4, 2}, {5, 1}, {6, 4}, {7, 3}}));
  // This record has two gaps, at offsets 0 to 5 and 8 to 11, besides the tail after 15. Encoding
  // must leave all of them alone.
  aux_tag tg{0x0102, 0x03};
  EXPECT_EQ(over_filler(tg), expect_with_filler({{6, 2}, {7, 1}, {12, 3}, {13, 0}, {14, 0}, {15, 0}}));
  aux_eos eo{0x07, 0x0102};
  EXPECT_EQ(over_filler(eo), expect_with_filler({{0, 7}, {1, 0}, {2, 0}, {3, 0}, {6, 2}, {7, 1}}));
  // The widest record here: 18 of the 20 bytes, with the signed section number -1 in the last two.
  aux_fcn fc{1, 2, 3, 4, -1};
  EXPECT_EQ(over_filler(fc), expect_with_filler({{0, 1}, {1, 0}, {2, 0}, {3, 0}, {4, 2}, {5, 0}, {6, 0}, {7, 0},
                                                {8, 3}, {9, 0}, {10, 0}, {11, 0}, {12, 4}, {13, 0}, {14, 0}, {15, 0},
                                                {16, 0xFF}, {17, 0xFF}}));
  aux_arr ar{1, 2, 3, {4, 5, 6, 7}};
  EXPECT_EQ(over_filler(ar), expect_with_filler({{0, 1}, {1, 0}, {2, 0}, {3, 0}, {4, 2}, {5, 0}, {6, 3}, {7, 0},
                                                {8, 4}, {9, 0}, {10, 5}, {11, 0}, {12, 6}, {13, 0}, {14, 7}, {15, 0}}));
  aux_eobf eb{1, 2};
  EXPECT_EQ(over_filler(eb), expect_with_filler({{0, 1}, {1, 0}, {2, 0}, {3, 0}, {4, 2}, {5, 0}}));
  aux_bobf bb{1, 2, 3};
  EXPECT_EQ(over_filler(bb),
            expect_with_filler({{0, 1}, {1, 0}, {2, 0}, {3, 0}, {4, 2}, {5, 0}, {12, 3}, {13, 0}, {14, 0}, {15, 0}}));
  aux_var va{5, 6};
  EXPECT_EQ(over_filler(va), expect_with_filler({{0, 5}, {1, 0}, {2, 0}, {3, 0}, {6, 6}, {7, 0}}));
  // NO_CALLEE is all ones, so four FF bytes stand where a symbol index would otherwise be.
  aux_fcn_calls ca{NO_CALLEE, 1};
  EXPECT_EQ(over_filler(ca),
            expect_with_filler({{0, 0xFF}, {1, 0xFF}, {2, 0xFF}, {3, 0xFF}, {4, 1}, {5, 0}, {6, 0}, {7, 0}}));
  aux_field fd{9};
  EXPECT_EQ(over_filler(fd), expect_with_filler({{6, 9}, {7, 0}}));
}

// Eight characters still fit in the record; the ninth moves the name to the string table and
// leaves an offset in its place. The same records are renamed between the two forms, so nothing of
// the earlier form may remain.
TEST(CoffNames, ShortNamesInlineLongNamesInStringTable) {
  StringTable strings;
  uint32_t offset = objtest::add_string(strings, "ninechars");
  EXPECT_EQ(offset, 4u);

  scnhdr h;
  Coff::setName(h, strings, "eightchr");
  EXPECT_FALSE(Coff::needsString(h));
  // The explicit length is needed because an eight-character name has no NUL to stop at.
  EXPECT_EQ(std::string(h._s_name, 8), "eightchr");
  EXPECT_EQ(Coff::getName(h, strings), "eightchr");

  Coff::setName(h, strings, "ninechars");
  EXPECT_TRUE(Coff::needsString(h));
  EXPECT_EQ(h.s_offset(), 4u);
  EXPECT_EQ(Coff::getName(h, strings), "ninechars");

  syment s;
  Coff::setName(s, strings, "ninechars");
  EXPECT_EQ(s.n_offset(), 4u);
  EXPECT_EQ(Coff::getName(s, strings), "ninechars");
  Coff::setName(s, strings, "x");
  EXPECT_EQ(Coff::getName(s, strings), "x");
  // Replacing the long name by "x" must clear the other seven bytes. Both strings are built with a
  // length, as a plain C string would end at the first NUL and hide leftovers.
  EXPECT_EQ(std::string(s._n_name, 8), std::string("x\0\0\0\0\0\0\0", 8));
}

// EXPECT_EXIT runs each statement in a child process, so the exit with code 1 does not end the
// test run. The empty pattern accepts whatever is printed.
TEST(CoffNamesDeathTest, LongNameMissingFromStringTableIsFatal) {
  scnhdr h;
  syment s;
  EXPECT_EXIT(Coff::setName(h, {}, "ninechars"), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(Coff::setName(s, {}, "ninechars"), ::testing::ExitedWithCode(1), "");
  // Makes the header refer to offset 99, which the empty table lacks, so the lookup in getName
  // fails instead of the one in setName.
  h.set_s_offset(99);
  EXPECT_EXIT(Coff::getName(h, {}), ::testing::ExitedWithCode(1), "");
}

// The worked example: one 4-byte code section, two symbols, no strings.
TEST(CoffLayout, SmallestObjectIs126Bytes) {
  Coff c = objtest::simple_object("a.o");
  // Fills in counts and positions. The headers take 20 + 18 + 40 = 78 bytes, the code ends at 82,
  // two symbols of 20 bytes reach 122, and the string table's 4-byte length makes 126.
  c.preWrite();
  EXPECT_EQ(c.size(), 126u);
  EXPECT_EQ(c.cFileHdr.f_symptr, 82u);
  EXPECT_EQ(c.cFileHdr.f_magic, COFF_MAGIC);
  const scnhdr& h = c.cScnHdr[".code"];
  EXPECT_EQ(h.s_scnptr, 78u);
  // Areas without entries get position 0 in the header, not the place where they would have
  // started.
  EXPECT_EQ(h.s_relptr, 0u);
  EXPECT_EQ(h.s_lnnoptr, 0u);

  // Set after the layout so that the bytes compared below hold a known time.
  c.cFileHdr.f_timdat = 0x5F000000;
  // One row per record: file header, optional header, section header, code, two symbols. The final
  // 4 is the length of an empty string table, which counts its own four bytes.
  std::vector<uint8_t> expected = Bytes()
                                      .u16(0x1240).u16(1).u32(0x5F000000).u32(82).u32(2).u16(18).u16(0)
                                      .u16(0).u32(0).u32(0x2420).u32(8).u32(8)
                                      .text(".code", 8).u32(0).u32(0).u32(4).u32(78).u32(0).u32(0).u16(0).u16(0).u32(0x20)
                                      .u8(0x12).u8(0x0E).u8(0x6E).u8(0xFF)
                                      .text("main", 8).u32(0).u16(1).u32(0).u8(2).u8(0)
                                      .text("local", 8).u32(2).u16(1).u32(0).u8(3).u8(0)
                                      .u32(4)
                                      .v;
  EXPECT_EQ(image_of(c), expected);
}

// Four section headers end at 38 + 160 = 198. c1 sits there, u adds nothing, so c2 follows at 202
// and ends at 204; the string table length brings the file to 208.
TEST(CoffLayout, UninitialisedAndEmptySectionsHoldNoRawData) {
  Coff c;
  c.cName = "x.o";
  c.cFileHdr.f_opthdr = OPTHSZ;
  const uint8_t bytes[4] = {1, 2, 3, 4};
  objtest::add_section(c, 1, "c1", Coff::code, Data(4, bytes));
  objtest::add_section(c, 2, "u", Coff::udata, Data(10));
  objtest::add_section(c, 3, "c2", Coff::code, Data(2, bytes));
  objtest::add_section(c, 4, "e", Coff::idata, Data());
  c.preWrite();
  EXPECT_EQ(c.cScnHdr["c1"].s_scnptr, 38u + 4 * 40);
  // The size of an uninitialised section is kept in its header although none of its bytes are in
  // the file.
  EXPECT_EQ(c.cScnHdr["u"].s_size, 10u);
  EXPECT_EQ(c.cScnHdr["u"].s_scnptr, 0u);
  EXPECT_EQ(c.cScnHdr["c2"].s_scnptr, 38u + 4 * 40 + 4);
  EXPECT_EQ(c.cScnHdr["e"].s_scnptr, 0u);
  // With no symbols the position is 0 too, yet the string table length is still written and
  // counted in the size below.
  EXPECT_EQ(c.cFileHdr.f_symptr, 0u);
  EXPECT_EQ(c.cFileHdr.f_nsyms, 0u);
  EXPECT_EQ(c.size(), 38u + 4 * 40 + 6 + 4);
  EXPECT_EQ(image_of(c).size(), c.size());
}

// Each flag word is the type bit plus the attributes: absolute adds 0x1000, shared 0x2000 and
// access 0x8000. So udata with shared and access is 0x80 + 0x2000 + 0x8000 = 0xA080.
TEST(CoffLayout, SectionFlagsAndTypes) {
  struct Case {
    Coff::ScnType type;
    bool absolute, shared, access;
    uint32_t flags;
  } cases[] = {
      {Coff::udata, false, true, true, 0xA080},  {Coff::unknown, false, false, false, 0},
      {Coff::code, true, false, false, 0x1020},  {Coff::idata, false, false, false, 0x40},
      {Coff::romdata, false, false, true, 0x8100}, {Coff::actrec, true, true, true, 0x1B000},
  };
  for (const Case& c : cases) {
    scnhdr h;
    h.s_flags = STYP_OVERLAY;  // replaced, never set by setScnFlags
    Coff::setScnFlags(h, c.type, c.absolute, c.shared, c.access);
    EXPECT_EQ(h.s_flags, c.flags) << c.type;
    EXPECT_EQ(Coff::getScnType(h), c.type);
    EXPECT_EQ(Coff::isAbs(h), c.absolute);
    EXPECT_EQ(Coff::isShared(h), c.shared);
    EXPECT_EQ(Coff::isAccess(h), c.access);
    EXPECT_FALSE(Coff::isOverlay(h));
  }
  // With two type bits set, getScnType gives a single answer, udata, while the separate bit tests
  // both hold.
  scnhdr several;
  several.s_flags = STYP_BSS | STYP_DATA_ROM | STYP_OVERLAY;
  EXPECT_EQ(Coff::getScnType(several), Coff::udata);
  EXPECT_TRUE(isBssScn(several));
  EXPECT_TRUE(isRomDataScn(several));
  EXPECT_TRUE(Coff::isOverlay(several));
}

TEST(CoffLayout, FunctionLinePointerFollowsItsLineEntry) {
  Coff c;
  c.cName = "f.o";
  objtest::add_section(c, 1, ".code", Coff::code, Data(8));
  // Seven plain symbols put the function at index 7 and its auxiliary entry at 8, the one preWrite
  // has to fill.
  for (int i = 0; i < 7; ++i) objtest::add_symbol(c, "s" + std::to_string(i), 1, Coff::C_STAT);
  objtest::add_symbol(c, "f", 1, Coff::C_EXT, 2u << 5, 0, 1);  // index 7
  objtest::add_aux(c, aux_fcn{}, AUX_FCN);
  for (uint16_t e = 0; e < 4; ++e) {
    coff_lineno line;
    line.l_lnno = e;
    // The third entry carries the function mark. Two 16-byte entries precede it, hence the 32
    // added to s_lnnoptr below.
    if (e == 2) {
      line.l_flags = LINENO_HASFCN;
      line.l_fcnndx = 7;
    }
    c.cLineNums[".code"].push_back(line);
  }
  c.preWrite();
  EXPECT_EQ(c.cSymTbl[8].as<aux_fcn>().x_lnnoptr, c.cScnHdr[".code"].s_lnnoptr + 32);
}

// The symbol table can only be read by skipping 1 + n_numaux slots at a time. From the tag at 0
// the next symbol would be slot 4, so slots 1 to 3 must not be judged as symbols, whatever their
// bytes look like.
TEST(CoffLayout, NonFunctionIsSteppedOverWithItsAuxEntries) {
  Coff c;
  c.cName = "g.o";
  objtest::add_section(c, 1, ".code", Coff::code, Data(2));
  objtest::add_symbol(c, "tag", -2, Coff::C_STRTAG, 0, 0, 3);  // 0, with entries 1..3
  objtest::add_aux(c, aux_tag{}, AUX_TAG);
  // Entry 2 looks like a function symbol to anything that walks into it.
  syment decoy;
  decoy.n_type = 2u << 5;
  decoy.n_numaux = 1;
  decoy.n_scnum = 1;
  objtest::add_aux(c, decoy, AUX_FCN_CALLS);
  objtest::add_aux(c, aux_fcn{}, AUX_FCN_CALLS);
  coff_lineno line;
  line.l_flags = LINENO_HASFCN;
  // Points at the decoy, so that treating slot 2 as a function would write a line pointer into
  // slot 3, where 0 is expected.
  line.l_fcnndx = 2;
  c.cLineNums[".code"].push_back(line);
  c.preWrite();
  EXPECT_EQ(c.cSymTbl[3].as<aux_fcn>().x_lnnoptr, 0u);
}

// The table also fixes which rule wins when several match. Class 18 beats the name .bf, and an
// array at any derived level beats a function, as in "fa". Derived types take three bits each from
// bit 5, so "deep" has its array in the ninth and last, at 5 + 8 * 3 = 29. Without an auxiliary
// entry the answer is AUX_NONE even for .text.
TEST(CoffClassify, AuxKindOfASymbol) {
  struct Case {
    const char* name;
    int sclass;
    uint32_t type;
    int numaux;
    int kind;
  } cases[] = {
      {".text", 3, 0, 1, AUX_SCN},   {".text", 3, 0, 0, AUX_NONE},  {"text", 3, 0, 1, AUX_NONE},
      {"sect", 109, 0, 1, AUX_SCN},  {".file", 103, 0, 1, AUX_FILE}, {".eos", 102, 0, 1, AUX_EOS},
      {"fn", 2, 2u << 5, 1, AUX_FCN}, {"fa", 2, (2u << 5) | (3u << 8), 1, AUX_ARR},
      {"deep", 2, 3u << 29, 1, AUX_ARR}, {".bf", 18, 0, 1, AUX_FIELD}, {".bf", 2, 0, 1, AUX_BOBF},
      {".bb", 100, 0, 1, AUX_BOBF},   {".ef", 101, 0, 1, AUX_EOBF},   {".eb", 100, 0, 1, AUX_EOBF},
      {"s", 10, 0, 1, AUX_TAG},       {"u", 12, 0, 1, AUX_TAG},       {"e", 15, 0, 1, AUX_TAG},
      {"v", 2, 9, 1, AUX_VAR},        {"v", 2, 11, 1, AUX_NONE},      {"x", 2, 0, 1, AUX_NONE},
  };
  for (const Case& c : cases) {
    syment s;
    Coff::setName(s, {}, c.name);
    s.n_sclass = static_cast<int8_t>(c.sclass);
    s.n_type = c.type;
    s.n_numaux = static_cast<uint8_t>(c.numaux);
    EXPECT_EQ(hasAux(s), c.kind) << c.name << " class " << c.sclass;
  }
  // A name held in the string table matches none of the inline-name rules.
  StringTable strings{{4, ".bf_in_string_table"}};
  // Class 3, one auxiliary entry and a leading dot would make this a section symbol if the name
  // were inline. hasAux and isScn receive no string table, so they cannot see the text.
  syment s;
  Coff::setName(s, strings, ".bf_in_string_table");
  s.n_numaux = 1;
  s.n_sclass = 3;
  EXPECT_EQ(hasAux(s), AUX_NONE);
  EXPECT_FALSE(isScn(s));
}

// For external symbols the section number decides: positive is a definition, 0 a reference, and -1
// is no definition either.
TEST(CoffClassify, SymbolAndHeaderPredicates) {
  syment s;
  s.n_sclass = Coff::C_EXT;
  s.n_scnum = 1;
  EXPECT_TRUE(Coff::isExtDefinition(s));
  EXPECT_FALSE(Coff::isExtReference(s));
  EXPECT_TRUE(isRelocatable(s));
  s.n_scnum = 0;
  EXPECT_TRUE(Coff::isExtReference(s));
  EXPECT_FALSE(isRelocatable(s));
  s.n_scnum = -1;
  EXPECT_FALSE(Coff::isExtDefinition(s));
  for (int sclass : {3, 6, 100, 101}) {
    s.n_sclass = static_cast<int8_t>(sclass);
    s.n_scnum = 2;
    EXPECT_TRUE(isRelocatable(s)) << sclass;
  }
  // The section number is still 2 here, so it is the class alone that rules this symbol out.
  s.n_sclass = 103;
  EXPECT_FALSE(isRelocatable(s));

  filehdr fh;
  // F_RELFLG, F_LNNO and F_LSYMS work in reverse: a set bit says that the information is absent.
  // With F_LSYMS set there are no local symbols, while the two clear bits mean relocations and
  // line numbers are present.
  fh.f_flags = F_EXEC | F_LSYMS;
  EXPECT_TRUE(hasRelocation(fh));
  EXPECT_TRUE(isExecutable(fh));
  EXPECT_TRUE(hasLineNumbers(fh));
  EXPECT_FALSE(hasLocalSymbols(fh));
  fh.f_flags = F_RELFLG | F_LNNO;
  EXPECT_FALSE(hasRelocation(fh));
  EXPECT_FALSE(hasLineNumbers(fh));
  EXPECT_EQ(F_GENERIC, 0x8000);
}

TEST(CoffClassify, EntryComparisonsIgnoreTheirFreeFields) {
  reloc a{0x10, 3, 5, RELOCT_CALL};
  // Differs from a in r_offset alone, which equality must ignore; the type changed below does
  // count.
  reloc b{0x10, 3, -7, RELOCT_CALL};
  EXPECT_TRUE(a == b);
  b.r_type = RELOCT_GOTO;
  EXPECT_FALSE(a == b);
  // Addresses have to be compared as unsigned: read as signed, 0xFFFFFFF0 would be -16 and sort
  // before 0x10. Its symbol index is lower than that of a, so the address also has to decide
  // first.
  reloc high{0xFFFFFFF0u, 0, 0, 1};
  EXPECT_TRUE(a < high);
  coff_lineno x{1, 5, 0x20, 0, 0};
  // Flags and function index differ from x, yet the two are equal until the line number changes.
  coff_lineno y{1, 5, 0x20, 1, 9};
  EXPECT_TRUE(x == y);
  y.l_lnno = 6;
  EXPECT_TRUE(x < y);
  EXPECT_FALSE(y < x);
}

// Build, lay out, write, read, verify, write again: the same bytes.
class CoffRoundTrip : public zvtest::TempDirTest {};

// Compares the object read back with the built one in two ways: table by table, so that a mismatch
// names its place, and as a whole image, which also covers positions and padding.
TEST_F(CoffRoundTrip, RichObjectReadsBackAsWritten) {
  Coff built = objtest::rich_object(path("rich.o"));
  // Must run before the comparisons, because it stores positions in built, such as x_lnnoptr, that
  // the object read back will also have.
  built.preWrite();
  std::vector<uint8_t> first = image_of(built);
  ASSERT_EQ(first.size(), built.size());
  ASSERT_TRUE(built.write());
  EXPECT_EQ(zvtest::read_bytes(path("rich.o")), first);

  std::unique_ptr<Coff> read = Coff::make(path("rich.o"));
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->verify());
  EXPECT_EQ(read->cSymTbl, built.cSymTbl);
  EXPECT_EQ(read->cAuxKinds, built.cAuxKinds);
  EXPECT_EQ(read->cStrTbl, built.cStrTbl);
  EXPECT_EQ(read->cScnNum, built.cScnNum);
  for (const auto& [num, scn] : built.cScnNum) {
    // Headers are compared in encoded form, which takes in all the stored fields at once.
    EXPECT_EQ(encoded(read->cScnHdr[scn], SCNHSZ), encoded(built.cScnHdr[scn], SCNHSZ)) << scn;
    const Data& a = read->cRawData[scn];
    const Data& b = built.cRawData[scn];
    ASSERT_EQ(a.size(), b.size()) << scn;
    // The size test comes first because .empty has no bytes to compare.
    EXPECT_TRUE(a.size() == 0 || std::equal(a.bytes(), a.bytes() + a.size(), b.bytes())) << scn;
  }
  const std::vector<reloc>& relocs = read->cRelocs[".code"];
  ASSERT_EQ(relocs.size(), 2u);
  EXPECT_EQ(relocs.front().r_offset, -1);
  EXPECT_EQ(relocs.back().r_offset, 2);
  EXPECT_EQ(read->cLineNums[".code"].size(), 3u);
  // The second line entry belongs to the function, so its pointer is one 16-byte entry past the
  // start.
  EXPECT_EQ(read->cSymTbl[5].as<aux_fcn>().x_lnnoptr, read->cScnHdr[".code"].s_lnnoptr + 16);
  EXPECT_EQ(read->cSymTbl[5].as<aux_fcn>().x_actscnum, 5);
  EXPECT_EQ(Coff::getName(read->cSymTbl[1].as<aux_file>(), read->cStrTbl), "source_file.c");
  EXPECT_EQ(Coff::getName(read->cScnHdr[".idata_long_section"], read->cStrTbl), ".idata_long_section");
  EXPECT_EQ(read->cFileHdr.f_flags, F_EXTENDED);
  EXPECT_EQ(read->cOptHdr.proc_type, 0x2420u);

  // Writing what was read, and then writing a copy of it, must both reproduce the first image.
  EXPECT_EQ(image_of(*read), first);
  Coff copy(*read);
  EXPECT_EQ(image_of(copy), first);
}

TEST_F(CoffRoundTrip, ObjectWithoutSymbolsReadsBack) {
  Coff c;
  c.cName = path("nosyms.o");
  c.cFileHdr.f_opthdr = OPTHSZ;
  // Placed in the table beforehand; add_section then finds the name and leaves the table
  // unchanged.
  objtest::add_string(c.cStrTbl, "a_section_name_in_the_table");
  objtest::add_section(c, 1, "a_section_name_in_the_table", Coff::code, Data(6));
  reloc r;
  c.cRelocs["a_section_name_in_the_table"].push_back(r);
  c.preWrite();
  // The header gives no symbol position, so nothing in it points at the string table, which starts
  // at 20 + 18 + 40 + 6 + 12 = 96.
  EXPECT_EQ(c.cFileHdr.f_symptr, 0u);
  ASSERT_TRUE(c.write());

  // The error count runs on through the whole process, so the test compares it with its earlier
  // value instead of 0.
  int errors = Error::errors();
  std::unique_ptr<Coff> read = Coff::make(c.cName);
  ASSERT_TRUE(read);
  EXPECT_EQ(Error::errors(), errors);
  EXPECT_TRUE(read->cSymTbl.empty());
  EXPECT_EQ(read->cStrTbl, c.cStrTbl);
  EXPECT_EQ(read->cScnNum.at(1), "a_section_name_in_the_table");
  EXPECT_EQ(image_of(*read), zvtest::read_bytes(c.cName));

  Coff empty;
  empty.cName = path("empty.o");
  empty.preWrite();
  ASSERT_TRUE(empty.write());
  // File header 20, optional header 18 and string table length 4, although f_opthdr was not set by
  // the test.
  EXPECT_EQ(zvtest::read_bytes(empty.cName).size(), 42u);
  std::unique_ptr<Coff> back = Coff::make(empty.cName);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->cSymTbl.empty());
  EXPECT_TRUE(back->cStrTbl.empty());
  EXPECT_TRUE(back->verify());
}

TEST_F(CoffRoundTrip, WritingFixesPositionsOfAnotherAreaOrder) {
  // An image whose raw data follows the symbol and string tables: valid, but
  // not in the order this library writes.
  Coff c = objtest::simple_object(path("a.o"));
  c.preWrite();
  std::vector<uint8_t> ours = image_of(c);
  // Bytes 0 to 77 are the headers and 82 onwards the symbols and strings; the four code bytes
  // between them go to the end.
  std::vector<uint8_t> moved(ours.begin(), ours.begin() + 78);
  moved.insert(moved.end(), ours.begin() + 82, ours.end());  // symbols and strings
  moved.insert(moved.end(), ours.begin() + 78, ours.begin() + 82);  // then the raw data
  // f_symptr is at byte 8 of the file header. s_scnptr is at byte 20 of the section header, which
  // starts at 38; the code now lies at 78 + 40 + 4 = 122.
  objtest::put32(moved, 8, 78);                            // f_symptr
  objtest::put32(moved, 38 + 20, 78 + 40 + 4);             // s_scnptr
  zvtest::write_bytes(path("moved.o"), moved);

  std::unique_ptr<Coff> read = Coff::make(path("moved.o"));
  ASSERT_TRUE(read);
  read->cName = path("rewritten.o");
  // No preWrite call comes first, so write itself has to replace the positions that were read with
  // those of its own order.
  ASSERT_TRUE(read->write());
  EXPECT_EQ(zvtest::read_bytes(path("rewritten.o")), ours);
}

TEST_F(CoffRoundTrip, FailedWriteLeavesTheOldFile) {
  zvtest::write_file(path("keep.o"), "old contents");
  Coff c = objtest::simple_object(path("keep.o"));
  // The count is stored in 16 bits and ends at 65535, so the section header cannot be written.
  c.cRelocs[".code"].resize(70000);  // more than a section header can count
  objtest::CaptureStdout out;
  EXPECT_FALSE(c.write());
  EXPECT_EQ(zvtest::read_file(path("keep.o")), "old contents");
  EXPECT_NE(out.text().find("Error - Coff file '" + path("keep.o") + "' could not write section header."),
            std::string::npos);
  // "old contents" is 12 bytes long, so nothing was appended or cut either.
  EXPECT_EQ(zvtest::read_bytes(path("keep.o")).size(), 12u);

  // The directory does not exist, so this fails at opening, before any record is written. The same
  // capture goes on collecting, which is why both messages are searched for and not compared
  // whole.
  Coff nowhere = objtest::simple_object(path("no/such/dir/x.o"));
  EXPECT_FALSE(nowhere.write());
  EXPECT_NE(out.text().find("Error - Could not open Coff file '" + path("no/such/dir/x.o") + "' for writing: No such file or directory."),
            std::string::npos);
}

TEST(CoffPrint, RecordLines) {
  std::ostringstream os;
  print(reloc{0x12, 5, -2, 4}, os);
  EXPECT_EQ(os.str(), "Relocation: r_vaddr=0x00000012, r_symndx=5, r_offset=-2, r_type=4\n");

  os.str("");
  syment s;
  // Puts the name in its string table form, so the line shows _n_offset where an inline name would
  // show _n_name.
  s.set_n_offset(4);
  s.n_scnum = -1;
  s.n_sclass = 103;
  s.n_numaux = 1;
  print(s, os);
  EXPECT_EQ(os.str(),
            "Symbol: _n_offset=4, n_value=0x00000000, n_scnum=-1, n_type=0x00000000, n_sclass=103, n_numaux=1\n");

  os.str("");
  scnhdr h;
  // With all eight bytes in use there is no NUL, and printing has to stop at the eighth character.
  Coff::setName(h, {}, "8charsXY");
  h.s_flags = 0x20;
  print(h, os);
  EXPECT_EQ(os.str(),
            "Section Header: \n_s_name=8charsXY\ns_paddr=0x00000000\ns_vaddr=0x00000000\ns_size=0x00000000\n"
            "s_scnptr=0x00000000\ns_relptr=0x00000000\ns_lnnoptr=0x00000000\ns_nreloc=0\ns_nlnno=0\n"
            "s_flags=0x00000020\n");

  os.str("");
  // The five lines share one stream and are checked together. A section number prints as signed,
  // -3, but NO_CALLEE prints as unsigned, 4294967295.
  print(aux_fcn{1, 2, 0x30, 4, -3}, os);
  print(aux_file{4, 0, 1}, os);
  print(aux_fcn_calls{NO_CALLEE, 1}, os);
  print(coff_lineno{1, 2, 3, 1, 5}, os);
  print(gnu_lineno{7, 0}, os);
  EXPECT_EQ(os.str(),
            "Aux Fcn: x_tagndx=1 (unused?), x_size=2 (unused?), x_lnnoptr=0x00000030, x_endndx=4, x_actscnum=-3\n"
            "Aux File: x_offset=4, x_incline=0, x_flags=0x01\n"
            "Aux Calls: x_calleendx=4294967295, x_is_interrupt=1\n"
            "Line Number: l_srcndx=1, l_lnno=2, l_paddr=0x00000003, l_flags=0x0001, l_fcnndx=5\n"
            "Gnu Line Number: \nl_symndx=7\n");
}

TEST(CoffPrint, WholeFileDump) {
  Coff c = objtest::simple_object("a.o");
  // No symbol uses this string; it gives the string table dump one entry to show.
  c.cStrTbl[4] = "unused_string";
  c.preWrite();
  c.cFileHdr.f_timdat = 0;
  std::ostringstream os;
  c.print(os);
  std::string text = os.str();
  // Searching backwards from position 0 makes this a test of how the text starts. It stops at the
  // bracket because the date inside depends on the time zone; the next check resumes after it.
  // 4672 is 0x1240.
  EXPECT_EQ(text.rfind("CoffFile: \n\nFile Header: \nf_magic=4672\nf_nscns=1\nf_timdat=0 (", 0), 0u);
  EXPECT_NE(text.find(") \nf_symptr=0x00000052\nf_nsyms=2\nf_opthdr=18\nf_flags=0x0000\n\nOptional Header: \n"),
            std::string::npos);
  EXPECT_NE(text.find("s_flags=0x00000020\n\nRaw Data: \n120e6eff\n\n\nSymbol Table: \n"
                      "Index[0]= Symbol: _n_name=main,"),
            std::string::npos);
  EXPECT_NE(text.find("n_numaux=0\n\nString Table: \nOffset[4]= unused_string\n\n"), std::string::npos);
  // The dump must not contain the object's own name.
  EXPECT_EQ(text.find("a.o"), std::string::npos);

  Coff bare;
  std::ostringstream empty;
  bare.print(empty);
  std::string t = empty.str();
  // Compares the tail alone, since the headers before it are of no interest here. The text must be
  // at least this long, or the subtraction wraps and substr throws.
  EXPECT_EQ(t.substr(t.size() - std::string("Symbol Table: \nString Table: \n").size()),
            "Symbol Table: \nString Table: \n");
}

TEST(CoffDebug, PreWriteAndSizeDumpsFollowTheirSwitches) {
  Coff c = objtest::simple_object("a.o");
  {
    // The inner block ends this capture before the second one starts, and shows that both calls
    // are silent while their switches are off.
    objtest::CaptureStdout out;
    c.preWrite();
    c.size();
    EXPECT_EQ(out.text(), "");
  }
  Debug("Coff::preWrite", 1);
  Debug("Coff::size", 1);
  objtest::CaptureStdout out;
  c.preWrite();
  c.size();
  // The switches outlast the test, so they are turned off again to keep later output unchanged.
  Debug("Coff::preWrite", 0);
  Debug("Coff::size", 0);
  // The same layout as in the 126-byte example, in hexadecimal: 0x26 is 38, 0x4e is 78, 0x52 is 82
  // and 0x7a is 122. Empty areas have length 0 and share the start of the next one.
  const std::string layout =
      "secHdrStart=0x00000026, secHdrLength=0x00000028\n"
      "rawDataStart=0x0000004e, rawDataLength=0x00000004\n"
      "relocStart=0x00000052, relocLength=0x00000000\n"
      "lineStart=0x00000052, lineLength=0x00000000\n"
      "symbolStart=0x00000052, symbolLength=0x00000028\n"
      "stringStart=0x0000007a, stringLength=0x00000004\n";
  // Laying out a second time gives the same numbers. The reloc and line rows show the running
  // position 0x52, although the header stores 0 for areas without entries.
  EXPECT_EQ(out.text(), "\nCoff::preWrite\n" + layout +
                            "scnNum=1, secName=.code\n"
                            "raw data: size=0x00000004, ptr=0x0000004e\n"
                            "reloc: num=0, ptr=0x00000052\n"
                            "line: num=0, ptr=0x00000052\n"
                            "\nCoff::size\n" + layout + "fileLength=0x0000007e\n");
}

}  // namespace
