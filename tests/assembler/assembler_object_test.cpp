// Object files of harnexgui (/O), read back and verified with the
// object-file library: headers, sections, raw data, relocations, line
// numbers and symbols, and the diagnostics of the section directives.

#include <gtest/gtest.h>

#include <ctime>

#include "objfile/Coff.h"
#include "tests/assembler/asm_language_support.h"

namespace {

using asmtest::DiagnosticNumbers;

class ObjectTest : public asmtest::AsmTest {
 protected:
  // Assembles in object mode and reads the object file back; null when the
  // run failed or the file does not read or verify.
  std::unique_ptr<Coff> AssembleObject(const std::string& source) {
    zvtest::RunResult r = Assemble(source, {"/o"});
    EXPECT_EQ(r.status, 0) << Read("prog.ERR");
    if (r.status != 0) return nullptr;
    std::unique_ptr<Coff> coff = Coff::make(path("prog.O"));
    EXPECT_TRUE(coff);
    if (coff) {
      EXPECT_TRUE(coff->verify());
    }
    return coff;
  }
};

struct Sym {
  std::string name;
  uint32_t value;
  int16_t scnum;
  int8_t sclass;
};

// The symbols of a file in table order, auxiliary entries left out.
std::vector<Sym> Symbols(const Coff& c) {
  std::vector<Sym> out;
  for (size_t i = 0; i < c.cSymTbl.size(); ++i) {
    if (c.cAuxKinds[i] != 0) continue;
    syment s = c.cSymTbl[i].as<syment>();
    out.push_back(Sym{Coff::getName(s, c.cStrTbl), s.n_value, s.n_scnum, s.n_sclass});
  }
  return out;
}

const Sym* FindSym(const std::vector<Sym>& syms, const std::string& name) {
  for (const Sym& s : syms)
    if (s.name == name) return &s;
  return nullptr;
}

std::vector<uint8_t> Raw(Coff& c, const std::string& section) {
  const Data& d = c.cRawData[section];
  return std::vector<uint8_t>(d.bytes(), d.bytes() + d.size());
}

struct Rel {
  uint32_t vaddr;
  std::string symbol;
  int16_t offset;
  uint16_t type;
  bool operator==(const Rel&) const = default;
};

std::vector<Rel> Relocs(const Coff& c, const std::string& section) {
  std::vector<Rel> out;
  auto it = c.cRelocs.find(section);
  if (it == c.cRelocs.end()) return out;
  for (const reloc& r : it->second) {
    syment s = c.cSymTbl[r.r_symndx].as<syment>();
    out.push_back(Rel{r.r_vaddr, Coff::getName(s, c.cStrTbl), r.r_offset, r.r_type});
  }
  return out;
}

std::ostream& operator<<(std::ostream& os, const Rel& r) {
  return os << "{" << r.vaddr << " " << r.symbol << " " << r.offset << " " << r.type << "}";
}

TEST_F(ObjectTest, HeadersSectionsAndSymbolsOfA14BitObject) {
  std::time_t before = std::time(nullptr);
  zvtest::write_file(path("prog.asm"),
                     "        processor MRVF03\n"
                     "        extern  ext_fn\n"
                     "        global  start\n"
                     "abcdefg code\n"
                     "start   movlw   5\n"
                     "        call    ext_fn\n"
                     "        goto    start\n"
                     "abcdefgh udata\n"
                     "var     res     2\n"
                     "empty   code\n"
                     "        end\n");
  // The time stamp is the true time, whatever the time-zone variable says.
  zvtest::RunResult r = zvtest::run(zvtest::tool("harnexgui"), {"prog.asm", "/o", "/q"}, dir(), nullptr,
                                    {"TZ=ABC-11XYZ"});
  ASSERT_EQ(r.status, 0) << Read("prog.ERR");
  std::time_t after = std::time(nullptr);
  std::unique_ptr<Coff> c = Coff::make(path("prog.O"));
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->verify());
  std::vector<uint8_t> file = zvtest::read_bytes(path("prog.O"));

  EXPECT_EQ(c->cFileHdr.f_magic, 0x1240);
  EXPECT_EQ(c->cFileHdr.f_nscns, 3);
  EXPECT_EQ(c->cFileHdr.f_opthdr, 18);
  EXPECT_EQ(c->cFileHdr.f_flags, 0);
  EXPECT_GE(c->cFileHdr.f_timdat, static_cast<uint32_t>(before));
  EXPECT_LE(c->cFileHdr.f_timdat, static_cast<uint32_t>(after));
  EXPECT_EQ(file[20] | file[21] << 8, 0x5678);  // the optional header's magic
  EXPECT_EQ(c->cOptHdr.vstamp, 50000u);
  EXPECT_EQ(c->cOptHdr.proc_type, 0xB2A5u);
  EXPECT_EQ(c->cOptHdr.rom_width_bits, 14u);
  EXPECT_EQ(c->cOptHdr.ram_width_bits, 8u);

  // Names of seven characters inline, of eight in the string table.
  scnhdr& code = c->cScnHdr["abcdefg"];
  scnhdr& data = c->cScnHdr["abcdefgh"];
  EXPECT_FALSE(Coff::needsString(code));
  EXPECT_TRUE(Coff::needsString(data));
  EXPECT_EQ(c->cScnNum[1], "abcdefg");
  EXPECT_EQ(code.s_flags, 0x20u);
  EXPECT_EQ(code.s_size, 6u);
  EXPECT_EQ(code.s_scnptr, 20u + 18u + 3u * 40u);  // the first section's data follows the headers
  EXPECT_EQ(Raw(*c, "abcdefg"), (std::vector<uint8_t>{0x05, 0x30, 0x00, 0x20, 0x00, 0x28}));
  EXPECT_EQ(data.s_flags, 0x80u);
  EXPECT_EQ(data.s_size, 2u);
  EXPECT_EQ(data.s_scnptr, 0u);
  scnhdr& empty = c->cScnHdr["empty"];
  EXPECT_EQ(empty.s_size, 0u);
  EXPECT_EQ(empty.s_scnptr, 0u);

  EXPECT_EQ(Relocs(*c, "abcdefg"), (std::vector<Rel>{{2, "ext_fn", 0, 1}, {4, "start", 0, 2}}));

  // One line entry per word, at its word address, naming the .file entry.
  std::vector<std::pair<int, int>> lines;
  for (const coff_lineno& l : c->cLineNums["abcdefg"]) {
    EXPECT_EQ(l.l_srcndx, 0u);
    lines.emplace_back(l.l_lnno, l.l_paddr);
  }
  EXPECT_EQ(lines, (std::vector<std::pair<int, int>>{{5, 0}, {6, 1}, {7, 2}}));

  std::vector<Sym> syms = Symbols(*c);
  ASSERT_GE(syms.size(), 2u);
  EXPECT_EQ(syms.front().name, ".file");
  EXPECT_EQ(syms.front().sclass, 103);
  EXPECT_EQ(Coff::getName(c->cSymTbl[1].as<aux_file>(), c->cStrTbl), dir() + "/prog.asm");
  EXPECT_EQ(syms.back().name, ".eof");
  const Sym* start = FindSym(syms, "start");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->sclass, 2);  // GLOBAL before the definition
  EXPECT_EQ(start->scnum, 1);
  const Sym* ext = FindSym(syms, "ext_fn");
  ASSERT_TRUE(ext);
  EXPECT_EQ(ext->scnum, 0);
  EXPECT_EQ(ext->sclass, 2);
  const Sym* var = FindSym(syms, "var");
  ASSERT_TRUE(var);
  EXPECT_EQ(var->sclass, 3);
  EXPECT_EQ(var->scnum, 2);
  const Sym* section = FindSym(syms, "abcdefgh");
  ASSERT_TRUE(section);
  EXPECT_EQ(section->sclass, 109);

  // An object assembly leaves no COD or hex file.
  EXPECT_FALSE(Exists("prog.COD"));
  EXPECT_FALSE(Exists("prog.HEX"));
}

// Operands joined by binary operators alone keep the relocation of their
// label and fold their constants into its offset; the difference of two
// labels of one section is a constant; a chain that leaves the label under
// a subtraction is beyond the linker.
TEST_F(ObjectTest, ChainsOfOperatorsKeepTheirRelocations) {
  std::unique_ptr<Coff> c = AssembleObject(
      "        processor MRVF03\n"
      "        extern  ext_fn\n"
      "k       equ     3\n"
      "main    code\n"
      "first   movlw   first + k * 2\n"
      "        movlw   2 + ext_fn\n"
      "        movlw   last - first + 1\n"
      "        movlw   k * 2 + first\n"
      "last    movlw   ext_fn - 1\n"
      "        end\n");
  ASSERT_TRUE(c);
  EXPECT_EQ(Relocs(*c, "main"),
            (std::vector<Rel>{{0, "first", 6, 4}, {2, "ext_fn", 2, 4}, {6, "first", 6, 4}, {8, "ext_fn", -1, 4}}));
  // last - first + 1 is 5; the relocated words hold 0 for the linker.
  EXPECT_EQ(Raw(*c, "main"), (std::vector<uint8_t>{0x00, 0x30, 0x00, 0x30, 0x05, 0x30, 0x00, 0x30, 0x00, 0x30}));
  Assemble("        processor MRVF03\n        extern  ext_fn\nmain    code\n        movlw   ext_fn - 3 - 1\n"
           "        end\n",
           {"/o"});
  EXPECT_EQ(DiagnosticNumbers(Read("prog.ERR")), std::vector<int>{151});
}

TEST_F(ObjectTest, RelocationsOfTheByteAddressedCore) {
  std::unique_ptr<Coff> c = AssembleObject(
      "        processor ZNDC01\n"
      "        extern  fn, xvar\n"
      "main    code\n"
      "first   call    fn\n"
      "        movwf   xvar\n"
      "        movwf   xvar, 1\n"
      "        lfsr    0, xvar\n"
      "        movlw   high(first+1)\n"
      "        movlw   second-first\n"
      "second  bra     first\n"
      "        goto    $\n"
      "        banksel xvar\n"
      "        db      low fn, 7\n"
      "        movff   xvar, xvar\n"
      "        movlb   xvar\n"
      "        end\n");
  ASSERT_TRUE(c);
  EXPECT_EQ(Relocs(*c, "main"),
            (std::vector<Rel>{{0, "fn", 0, 1},
                              {2, "fn", 0, 14},
                              {4, "xvar", 0, 10},
                              {4, "xvar", 0, 22},
                              {6, "xvar", 0, 10},
                              {8, "xvar", 0, 17},
                              {10, "xvar", 0, 18},
                              {12, "first", 1, 3},
                              {16, "first", 0, 19},
                              {18, "_main_0012", 0, 2},
                              {20, "_main_0012", 0, 14},
                              {22, "xvar", 0, 6},
                              {24, "fn", 0, 4},
                              {26, "xvar", 0, 15},
                              {28, "xvar", 0, 16},
                              {30, "xvar", 0, 13}}));
  std::vector<uint8_t> raw = Raw(*c, "main");
  ASSERT_EQ(raw.size(), 32u);
  // label differences fold to a constant; placeholders carry their opcode bits.
  EXPECT_EQ(raw[14], 0x10);  // movlw second-first
  EXPECT_EQ(raw[15], 0x0E);
  EXPECT_EQ(raw[22], 0x00);  // banksel: MOVLB 0
  EXPECT_EQ(raw[23], 0x01);
  EXPECT_EQ(raw[25], 0x07);  // db: the relocated byte low, 7 high
  EXPECT_EQ(raw[6 + 1] & 0x01, 0x01);  // the given access bit
  EXPECT_EQ(raw[30], 0x00);  // movlb of an address: the linker gives the bank
  EXPECT_EQ(raw[31], 0x01);
}

TEST_F(ObjectTest, DataSectionsKeepTheirBytesUnpaired) {
  std::unique_ptr<Coff> c = AssembleObject(
      "        processor MRVF03\n"
      "table   idata   0x40\n"
      "bytes   db      1, 2, 3\n"
      "word    dw      0x1234\n"
      "        res     2\n"
      "code1   code\n"
      "        db      low bytes, 5\n"
      "        end\n");
  ASSERT_TRUE(c);
  scnhdr& idata = c->cScnHdr["table"];
  EXPECT_EQ(idata.s_flags, 0x1040u);
  EXPECT_EQ(idata.s_paddr, 0x40u);
  EXPECT_EQ(Raw(*c, "table"), (std::vector<uint8_t>{1, 2, 3, 0x34, 0x12, 0, 0}));
  std::vector<Sym> syms = Symbols(*c);
  const Sym* word = FindSym(syms, "word");
  ASSERT_TRUE(word);
  EXPECT_EQ(word->value, 0x43u);
  // The first byte of a pair is the high byte of the word: its relocation
  // points at byte 1.
  EXPECT_EQ(Relocs(*c, "code1"), (std::vector<Rel>{{1, "bytes", 0, 4}}));
  EXPECT_EQ(Raw(*c, "code1"), (std::vector<uint8_t>{0x05, 0x00}));
}

TEST_F(ObjectTest, OverlaySectionsShareOneSectionOfTheLargestSize) {
  std::unique_ptr<Coff> c = AssembleObject(
      "        processor MRVF03\n"
      "ov      udata_ovr 0x20\n"
      "a       res     2\n"
      "other   udata\n"
      "bb      res     1\n"
      "ov      udata_ovr 0x20\n"
      "c       res     5\n"
      "        end\n");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->cFileHdr.f_nscns, 2);
  EXPECT_EQ(c->cScnHdr["ov"].s_size, 5u);
  EXPECT_EQ(c->cScnHdr["ov"].s_flags, 0x5080u);
  EXPECT_EQ(c->cScnHdr["other"].s_size, 1u);
}

TEST_F(ObjectTest, BankAndPageSelectionOfRelocatableAddressesLeavePlaceholders) {
  std::unique_ptr<Coff> c = AssembleObject(
      "        processor MRVF03\n"
      "        extern  far, reg\n"
      "main    code\n"
      "        banksel reg\n"
      "        pagesel far\n"
      "        bankisel reg\n"
      "        banksel 0x1A0\n"
      "        lcall   far\n"
      "        end\n");
  ASSERT_TRUE(c);
  EXPECT_EQ(Raw(*c, "main"), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x83, 0x16, 0x03, 0x17, 0, 0, 0,
                                                   0, 0x00, 0x20}));
  EXPECT_EQ(Relocs(*c, "main"), (std::vector<Rel>{{0, "reg", 0, 6},
                                                  {4, "far", 0, 24},
                                                  {8, "reg", 0, 9},
                                                  {14, "far", 0, 24},
                                                  {18, "far", 0, 1}}));
}

struct FaultCase {
  const char* what;
  const char* body;
  std::vector<int> numbers;
};

TEST_F(ObjectTest, SectionFaultsAreReportedAndLeaveNoObjectFile) {
  const FaultCase cases[] = {
      {"a section name used twice", "a       code\n        nop\nsecond  code\na       code\n", {154}},
      {"an overlay reopened at another address", "ov      udata_ovr 0x20\nx res 1\nov      udata_ovr 0x30\n", {155}},
      {"a label before any section", "early   nop\n", {150, 152}},
      {"code in a data section", "d       udata\n        nop\n", {152}},
      {"GLOBAL of a constant", "K       equ     5\n        global  K\n", {156}},
      {"a value given to EXTERN", "        extern  x=1\n", {127}},
      {"a relocatable operand the linker cannot resolve",
       "c       code\nl1      nop\n        movlw   l1*2\n", {151}},
      {"CODE_PACK outside the byte-addressed core", "        code_pack\n", {160}},
  };
  for (const FaultCase& f : cases) {
    SCOPED_TRACE(f.what);
    zvtest::write_bytes(path("prog.O"), {1, 2, 3});  // an older object file
    zvtest::RunResult r = Assemble(std::string("        processor MRVF03\n") + f.body + "        end\n", {"/o"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(DiagnosticNumbers(Read("prog.ERR")), f.numbers) << Read("prog.ERR");
    // No stale object file outlives a failed assembly.
    EXPECT_FALSE(Exists("prog.O"));
  }
  // An EXTERN before any section is fine.
  std::unique_ptr<Coff> c = AssembleObject("        processor MRVF03\n        extern  x\nc code\n        goto x\n        end\n");
  ASSERT_TRUE(c);
  // IDATA has no place on the 12-bit core.
  Assemble("        processor KSTD01\n        idata\n        end\n", {"/o"});
  EXPECT_EQ(DiagnosticNumbers(Read("prog.ERR")), std::vector<int>{123});
  // ORG in an object file opens an absolute code section; its label is at the new location.
  c = AssembleObject("        processor MRVF03\nthere   org     0x123\n        goto    there\n        end\n");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->cScnNum[1], ".org_0");
  EXPECT_EQ(c->cScnHdr[".org_0"].s_flags, 0x1020u);
  EXPECT_EQ(c->cScnHdr[".org_0"].s_paddr, 0x123u);
  std::vector<Sym> syms = Symbols(*c);
  const Sym* there = FindSym(syms, "there");
  ASSERT_TRUE(there);
  EXPECT_EQ(there->value, 0x123u);
}

TEST_F(ObjectTest, SectionOperandsIncludeFilesAndMacroLinesReachTheObject) {
  zvtest::write_file(path("part.inc"), "addone  macro\n        movlw   1\n        endm\n");
  std::unique_ptr<Coff> c = AssembleObject(
      "        processor ZNDC01\n"
      "        include \"part.inc\"\n"
      "buf     udata\n"
      "b1      res     4\n"
      "main    code\n"
      "        scnend_lfsr 0, buf\n"
      "        movlw   scnsz_low buf\n"
      "        nolist\n"
      "        addone\n"
      "        list\n"
      "        end\n");
  ASSERT_TRUE(c);
  // The section is named through an external symbol '.' + its name.
  EXPECT_EQ(Relocs(*c, "main"),
            (std::vector<Rel>{{0, ".buf", 0, 31}, {2, ".buf", 0, 32}, {4, ".buf", 0, 25}}));
  std::vector<Sym> syms = Symbols(*c);
  std::vector<std::string> debug;
  for (const Sym& s : syms)
    if (s.scnum == -2) debug.push_back(s.name + "/" + std::to_string(s.value));
  EXPECT_EQ(debug, (std::vector<std::string>{".file/0", ".file/0", ".eof/0", ".nolist/8", ".list/10", ".eof/0"}));
  // The include file's entry is the third one; its x_incline is the INCLUDE line.
  EXPECT_EQ(c->cSymTbl[3].as<aux_file>().x_incline, 2u);
  // A macro line is a line of the file that defined the macro.
  const std::vector<coff_lineno>& lines = c->cLineNums["main"];
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines.back().l_srcndx, 2u);
  EXPECT_EQ(lines.back().l_lnno, 2);
  EXPECT_EQ(lines.front().l_srcndx, 0u);
  EXPECT_EQ(lines.front().l_lnno, 6);
}

TEST_F(ObjectTest, ProcessorCodeAndFlagsFollowTheDeviceAndTheMode) {
  struct Case {
    const char* device;
    std::vector<std::string> switches;
    uint32_t procType;
    uint16_t flags;
    uint32_t romWidth;
  } cases[] = {
      {"KSTD01", {}, 0x96F4, 0, 12},
      {"PLKD01", {}, 0x9EA0, 0, 16},
      {"ZNDC01", {}, 0x05D9, 0, 8},
      {"ZNDC06X", {"/y"}, 0x0CF0, 0x4000, 8},
      {"MORVA", {}, 0x3FFF, 0x8000, 14},
      // The generic family in extended mode takes the compilers' device for it.
      {"ZUNDA", {"/y"}, 0x9D23, 0xC000, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    std::vector<std::string> args = c.switches;
    args.push_back("/o");
    zvtest::RunResult r = Assemble(std::string("        processor ") + c.device + "\ns code\n        nop\n        end\n", args);
    ASSERT_EQ(r.status, 0) << Read("prog.ERR");
    std::unique_ptr<Coff> coff = Coff::make(path("prog.O"));
    ASSERT_TRUE(coff);
    EXPECT_EQ(coff->cOptHdr.proc_type, c.procType);
    EXPECT_EQ(coff->cFileHdr.f_flags, c.flags);
    EXPECT_EQ(coff->cOptHdr.rom_width_bits, c.romWidth);
  }
}

}  // namespace
