// The Zunda core's relocations, each patched through a whole link: the
// field written, and the range, parity and register refusals.

#include "link_support.h"

namespace {

using namespace linktest;

// One row of the table below: a small code section, the relocations on it, and either the patched
// bytes or the refusal. A row fills `expected` or `error`, never both. `words` already holds the
// opcode bits, so `expected` also shows that bits outside the patched field survive.
struct RelocCase {
  const char* what;
  uint32_t at;                  // address of the absolute code section holding the words
  std::vector<uint8_t> words;   // its bytes before patching
  uint32_t target;              // value of the absolute symbol 'tgt'
  // The r_vaddr values count from the start of the section, not from address 0: in a section at
  // 0x200, r_vaddr 2 patches the word at 0x202.
  std::vector<std::pair<uint32_t, uint16_t>> relocs;  // (r_vaddr, r_type), all against 'tgt'
  std::vector<uint8_t> expected;  // bytes after the link; empty when refused
  std::string error;              // after "file './a.o', section 'c', "
  // Signed addend handed over once for the whole row. It comes last and defaults to 0 so that rows
  // without an addend can leave it out.
  int16_t offset = 0;
};

class ZundaRelocations : public LinkTest {};

// Branch fields count words from the instruction after the branch: (target - (at + r_vaddr + 2)) /
// 2. A BRA at 0x110 to itself gives (0x110 - 0x112) / 2 = -1, which is 0x7FF in its 11 bits, hence
// 0xD7FF. To 0x910 it gives 1023, the largest distance that fits; 0x912 would need 1024. A
// conditional branch has 8 bits: from 0x200, target 0x300 gives 127 and 0x200 - 254 gives -128.
// The range rows sit on both sides of these limits.
TEST_F(ZundaRelocations, TableOfPatches) {
  // Calls store a word address split over two words: 0x1234 / 2 = 0x91A puts 0x1A in the first and
  // 0x09 in the second. Only the first word's relocation refuses an odd target. An addend is
  // applied before the field is cut out: 0x100 - 1 = 0xFF, so the low byte is 0xFF. The access
  // relocation changes just bit 0 of the high byte, clearing it for 0x5F and setting it for 0x60.
  const RelocCase cases[] = {
      {"CALL and its second word", 0x100, {0x00, 0xEC, 0x00, 0xF0}, 0x1234,
       {{0, RELOCT_CALL}, {2, RELOCT_CALL2}}, {0x1A, 0xEC, 0x09, 0xF0}, ""},
      {"GOTO to an odd address", 0x100, {0x00, 0xEF}, 0x1235, {{0, RELOCT_GOTO}}, {},
       "Symbol 'tgt' is not word-aligned.\nIt can not be used as the target of a call or goto "
       "instruction."},
      {"the second word has no parity check", 0x100, {0x00, 0xF0}, 0x1235, {{0, RELOCT_CALL2}},
       {0x09, 0xF0}, ""},
      {"BRA to itself", 0x110, {0x00, 0xD0}, 0x110, {{0, RELOCT_BRA}}, {0xFF, 0xD7}, ""},
      {"BRA at the far end", 0x110, {0x00, 0xD0}, 0x910, {{0, RELOCT_BRA}}, {0xFF, 0xD3}, ""},
      {"BRA one word too far", 0x110, {0x00, 0xD0}, 0x912, {{0, RELOCT_BRA}}, {},
       "Symbol 'tgt' out of range of relative branch instruction."},
      {"BRA at the near end", 0x1000, {0x00, 0xD0}, 0x1000 - 2046, {{0, RELOCT_BRA}},
       {0x00, 0xD4}, ""},
      {"BRA one word too far back", 0x1000, {0x00, 0xD0}, 0x1000 - 2048, {{0, RELOCT_BRA}}, {},
       "Symbol 'tgt' out of range of relative branch instruction."},
      {"conditional branch forward end", 0x200, {0x00, 0xE0}, 0x300, {{0, RELOCT_CONDBRA}},
       {0x7F, 0xE0}, ""},
      {"conditional branch backward end", 0x200, {0x00, 0xE0}, 0x200 - 254, {{0, RELOCT_CONDBRA}},
       {0x80, 0xE0}, ""},
      {"conditional branch too far", 0x200, {0x00, 0xE0}, 0x302, {{0, RELOCT_CONDBRA}}, {},
       "Symbol 'tgt' out of range of relative branch instruction."},
      {"conditional branch to an odd distance", 0x200, {0x00, 0xE0}, 0x203, {{0, RELOCT_CONDBRA}},
       {}, "Symbol 'tgt' is not word-aligned.\nIt cannot be used as the target of a call or goto "
           "instruction."},
      {"branch from the second word of the section", 0x200, {0, 0, 0x00, 0xE0}, 0x202,
       {{2, RELOCT_CONDBRA}}, {0, 0, 0xFF, 0xE0}, ""},
      {"MOVFF destination TOSL", 0x100, {0x00, 0xF0}, 0xFFD, {{0, RELOCT_FF2}}, {},
       "TOSL cannot be used as the destination of a MOVFF or MOVSF instruction."},
      {"MOVFF destination PCL", 0x100, {0x00, 0xF0}, 0xFF9, {{0, RELOCT_FF2}}, {},
       "PCL cannot be used as the destination of a MOVFF or MOVSF instruction."},
      {"MOVFF source TOSL and destination 0xFFC", 0x100, {0x00, 0xC0, 0x00, 0xF0}, 0xFFD,
       {{0, RELOCT_FF1}}, {0xFD, 0xCF, 0x00, 0xF0}, ""},
      {"destination 0xFFC", 0x100, {0x00, 0xF0}, 0xFFC, {{0, RELOCT_FF2}}, {0xFC, 0xFF}, ""},
      {"high, low and upper bytes", 0x100, {0, 0x0E, 0, 0x0E, 0, 0x0E}, 0x12345,
       {{0, RELOCT_LOW}, {2, RELOCT_HIGH}, {4, RELOCT_UPPER}}, {0x45, 0x0E, 0x23, 0x0E, 0x01, 0x0E},
       ""},
      {"LFSR words", 0x100, {0xF0, 0xEE, 0x00, 0xF0}, 0xABC, {{0, RELOCT_LFSR1}, {2, RELOCT_LFSR2}},
       {0xFA, 0xEE, 0xBC, 0xF0}, ""},
      {"a whole word", 0x100, {0xAA, 0xAA}, 0xBEEF, {{0, RELOCT_ALL}}, {0xEF, 0xBE}, ""},
      {"bank and register fields", 0x100, {0, 0x01, 0, 0x6E}, 0x2F7,
       {{0, RELOCT_MOVLB}, {2, RELOCT_F}}, {0x02, 0x01, 0xF7, 0x6E}, ""},
      {"the addend is signed", 0x100, {0, 0x0E}, 0x100, {{0, RELOCT_LOW}}, {0xFF, 0x0E}, "", -1},
      {"access bit inside the access bank", 0x100, {0xFF, 0xFF}, 0x5F, {{0, RELOCT_ACCESS}},
       {0xFF, 0xFE}, ""},
      {"access bit outside it", 0x100, {0x00, 0x00}, 0x60, {{0, RELOCT_ACCESS}}, {0x00, 0x01}, ""},
      {"page selection is no Zunda relocation", 0x100, {0, 0}, 0x10, {{0, RELOCT_PAGESEL}}, {},
       "unsupported relocation type."},
      {"TRIS is no Zunda relocation", 0x100, {0, 0}, 0x10, {{0, RELOCT_TRIS}}, {},
       "unsupported relocation type."},
      {"a code outside the table", 0x100, {0, 0}, 0x10, {{0, 40}}, {},
       "unsupported relocation type."},
      {"a field past the end of the section", 0x100, {0, 0}, 0x10, {{1, RELOCT_ALL}}, {},
       "relocation offset 0x00000001 lies outside the section data."},
      {"a size needs a section reference", 0x100, {0, 0}, 0x10, {{0, RELOCT_SCNSZ_LOW}}, {},
       "Symbol 'tgt' is not a section reference."},
  };
  // Each row is a link of its own, so a refused row does not keep later ones from running.
  // `offset` is passed before `expected`, unlike its place in the struct.
  for (const auto& c : cases)
    checkRelocated(c.what, deviceOf(_Zunda), kZundaLkr, c.at, c.words, c.target, c.relocs, c.offset, c.expected,
                   c.error);
}

// Section sizes and ends come from section references: external references
// named by a dot and the section's name.
TEST_F(ZundaRelocations, SectionSizesAndEnds) {
  Obj obj;
  // Nine words, one for each relocation below: three for the size of `big`, five for the end of
  // `blk`, one for the size with an addend.
  obj.section("c", CODE, std::vector<uint8_t>(18, 0));
  obj.sectionOfSize("big", ROMDATA, 0x123);
  obj.sectionOfSize("blk", UDATA | ABS, 0x100, 0x200);
  // Section number 0 with value 0 leaves both symbols undefined here; the name after the dot is
  // what ties each to its section.
  const uint32_t big = obj.symbol(".big", 0, 0, Coff::C_EXT);
  const uint32_t blk = obj.symbol(".blk", 0, 0, Coff::C_EXT);
  const uint16_t types[] = {RELOCT_SCNSZ_LOW, RELOCT_SCNSZ_HIGH, RELOCT_SCNSZ_UPPER};
  for (int i = 0; i < 3; ++i) obj.relocation("c", 2 * i, big, 0, types[i]);
  // The end is the last address inside the section, not the one behind it: 0x200 + 0x100 - 1 =
  // 0x2FF, so the low byte is 0xFF and the high byte 0x02.
  const uint16_t ends[] = {RELOCT_SCNEND_LOW, RELOCT_SCNEND_HIGH, RELOCT_SCNEND_UPPER,
                           RELOCT_SCNEND_LFSR1, RELOCT_SCNEND_LFSR2};
  for (int i = 0; i < 5; ++i) obj.relocation("c", 6 + 2 * i, blk, 0, ends[i]);
  // 0x100 + 4 = 0x104, whose low byte is 0x04; without the addend the byte would be 0.
  obj.relocation("c", 16, blk, 4, RELOCT_SCNSZ_LOW);  // the addend counts too
  obj.write(path("a.o"));
  ASSERT_EQ(link(kZundaLkr, {"a.o"}).out, kLinked);
  auto out = output();
  ASSERT_TRUE(out);
  EXPECT_EQ(bytesOf(*out, "c"),
            (std::vector<uint8_t>{0x23, 0, 0x01, 0, 0x00, 0, 0xFF, 0, 0x02, 0, 0x00, 0, 0x02, 0,
                                  0xFF, 0, 0x04, 0}));
  // The reference itself resolves to the section's start, although the relocations against it took
  // its size and end.
  EXPECT_EQ(findSymbol(*out, ".blk").n_value, 0x200u);
}

// Two inputs that share a section are each patched against their own symbols
// and their own piece's address.
TEST_F(ZundaRelocations, EachInputIsPatchedAtItsOwnPiece) {
  // Each file defines one symbol, so both relocations use the same symbol index; looking it up in
  // the wrong file's table would patch the wrong value.
  Obj a, b;
  a.section("code", CODE, {0x00, 0xD0, 0x00, 0x00});
  const uint32_t la = a.symbol("la", 2, 1, Coff::C_LABEL);
  a.relocation("code", 0, la, 0, RELOCT_BRA);
  b.section("code", CODE, {0x00, 0xD0, 0x00, 0x00});
  const uint32_t lb = b.symbol("lb", 0, 1, Coff::C_LABEL);
  // Patches the second word of b's piece, which lies 6 bytes into the merged section. b's first
  // word has no relocation and must stay 0xD000.
  b.relocation("code", 2, lb, 0, RELOCT_ALL);
  a.write(path("a.o"));
  b.write(path("b.o"));
  ASSERT_EQ(link(kZundaLkr, {"a.o", "b.o"}).out, kLinked);
  auto out = output();
  ASSERT_TRUE(out);
  const uint32_t start = addressOf(*out, "code");
  // a's piece is 4 bytes long and comes first, as a.o does on the command line. The start is read
  // from the output, so the test does not depend on where the section lands.
  const uint32_t bStart = start + 4;
  // a: BRA to the next word is offset 0; b: its own start.
  EXPECT_EQ(bytesOf(*out, "code"),
            (std::vector<uint8_t>{0x00, 0xD0, 0x00, 0x00, 0x00, 0xD0, static_cast<uint8_t>(bStart),
                                  static_cast<uint8_t>(bStart >> 8)}));
  EXPECT_EQ(findSymbol(*out, "lb").n_value, bStart);
}

}  // namespace
