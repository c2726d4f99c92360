// Relocations of the word-addressed cores (Pelka, Kesta, Morva), each
// patched through a whole link: the fields, the bank and page selection
// words built for the output device, the refusals, and the 12-bit core's
// check that calls go to the lower half of a page.

#include "link_support.h"

namespace {

using namespace linktest;

// A device of the core with this many program pages and data banks (0: any).
device_id deviceWith(int instSet, uint32_t pages, uint32_t banks) {
  // Ids are tried upwards from 1 and the first device that meets the conditions is taken. A row
  // with zeros for pages and banks therefore runs on the lowest-numbered device of its core, and
  // its expected words must hold whatever pages or banks that device has.
  for (device_id id = 1; id <= DEVICE_COUNT; ++id) {
    if (getInstSet(id) != instSet) continue;
    if (pages != 0 && getNumberOfPages(id) != pages) continue;
    if (banks != 0 && getNumberOfBanks(id) != banks) continue;
    return id;
  }
  // ADD_FAILURE marks the test as failed without leaving it, so the caller goes on with id 0,
  // which the search above cannot yield.
  ADD_FAILURE() << "no device of core " << instSet << " with " << pages << " pages and " << banks
                << " banks";
  return 0;
}

// Program words as section bytes, least significant byte first.
std::vector<uint8_t> words(const std::vector<uint16_t>& list) { return Obj::words(list); }

// The page has to hold the test sections, not the targets: 'tgt' is an absolute symbol, so values
// such as 0x3ABC or 0xBEEF may lie outside both regions.
const char* const kWordLkr =
    "CODEPAGE NAME=page START=0x0 END=0x7FF\n"
    "DATABANK NAME=gpr START=0x20 END=0x7F\n";

// Rows are filled by position, so the order of the fields matters. A patched row gives the
// resulting bytes and an empty message; a refused row gives {} for the bytes and the text of the
// refusal.
struct CoreCase {
  const char* what;
  int instSet;
  uint32_t pages, banks;             // of the output device; 0 for any
  std::vector<uint8_t> before;       // the code section's bytes
  uint32_t target;                   // value of the absolute symbol 'tgt'
  // r_vaddr counts bytes from the start of the section, not from the address it is linked at, so
  // the second word is 2. In a section of one word that offset is already outside the data.
  std::vector<std::pair<uint32_t, uint16_t>> relocs;  // (r_vaddr, r_type), all against 'tgt'
  std::vector<uint8_t> expected;     // bytes after the link; empty when refused
  std::string error;                 // after "file './a.o', section 'c', "
  // Signed addend, applied to the target before the field is cut out: 0x100 with -1 is patched in
  // as 0xFF. It stands last and has a default so that rows without an addend can stop at the
  // message.
  int16_t offset = 0;
};

class WordCoreRelocations : public LinkTest {
 protected:
  // The device is looked up for each row, because its page and bank counts decide which selection
  // words the linker writes.
  void check(const CoreCase& c) {
    checkRelocated(c.what, deviceWith(c.instSet, c.pages, c.banks), kWordLkr, 0x10, c.before, c.target,
                   c.relocs, c.offset, c.expected, c.error);
  }
};

// Page selection puts the high byte of the target into the first word (0x1234 gives 0xB012) and
// writes a second word that does not depend on it. Bank selection picks its instruction by the
// kind of register: 0x120 is general-purpose and gives 0xBA10, with bank 1 in bits 4-7, while
// 0x110 is special and gives 0xB801, with bank 1 in bits 0-3.
TEST_F(WordCoreRelocations, Pelka) {
  // Words preset to 0xFFFF show which bits a relocation leaves alone. For P, the low five bits of
  // 0x14 go to bits 8-12 and the rest stay set, giving 0xF4FF. A call keeps 13 bits of 0x3ABC,
  // that is 0x1ABC, and joins them to 0xE000 as 0xFABC.
  const CoreCase cases[] = {
      {"page selection", _Pelka, 0, 0, words({0, 0}), 0x1234, {{0, RELOCT_PAGESEL}},
       words({0xB012, 0x0103}), ""},
      {"page selection through W", _Pelka, 0, 0, words({0xFFFF, 0xFFFF}), 0x1234,
       {{0, RELOCT_PAGESEL_WREG}}, words({0xB012, 0x0103}), ""},
      {"bank selection of a general-purpose register", _Pelka, 0, 0, words({0}), 0x120,
       {{0, RELOCT_BANKSEL}}, words({0xBA10}), ""},
      {"bank selection of a special register", _Pelka, 0, 0, words({0}), 0x110,
       {{0, RELOCT_BANKSEL}}, words({0xB801}), ""},
      {"indirect bank selection is the same", _Pelka, 0, 0, words({0xFFFF}), 0x120,
       {{0, RELOCT_IBANKSEL}}, words({0xBA10}), ""},
      {"MOVLR changes bits 4-7 only", _Pelka, 0, 0, words({0xFFFF}), 0x320, {{0, RELOCT_MOVLR}},
       words({0xFF3F}), ""},
      {"MOVLB changes bits 0-3 only", _Pelka, 0, 0, words({0xFFFF}), 0x320, {{0, RELOCT_MOVLB}},
       words({0xFFF3}), ""},
      {"P changes bits 8-12 only", _Pelka, 0, 0, words({0xFFFF}), 0x14, {{0, RELOCT_P}},
       words({0xF4FF}), ""},
      {"call and goto take 13 bits", _Pelka, 0, 0, words({0xE000, 0xC000}), 0x3ABC,
       {{0, RELOCT_CALL}, {2, RELOCT_GOTO}}, words({0xFABC, 0xDABC}), ""},
      {"high, low, register and whole word", _Pelka, 0, 0, words({0xB000, 0xB000, 0x6A00, 0}),
       0xBEEF, {{0, RELOCT_HIGH}, {2, RELOCT_LOW}, {4, RELOCT_F}, {6, RELOCT_ALL}},
       words({0xB0BE, 0xB0EF, 0x6AEF, 0xBEEF}), ""},
      {"the addend is signed", _Pelka, 0, 0, words({0xB000}), 0x100, {{0, RELOCT_LOW}},
       words({0xB0FF}), "", -1},
      {"upper byte is no Pelka relocation", _Pelka, 0, 0, words({0}), 0x10, {{0, RELOCT_UPPER}},
       {}, "unsupported relocation type."},
      {"access bit is no Pelka relocation", _Pelka, 0, 0, words({0}), 0x10, {{0, RELOCT_ACCESS}},
       {}, "unsupported relocation type."},
      {"TRIS is no Pelka relocation", _Pelka, 0, 0, words({0}), 0x10, {{0, RELOCT_TRIS}}, {},
       "unsupported relocation type."},
      {"page selection needs two words", _Pelka, 0, 0, words({0}), 0x10, {{0, RELOCT_PAGESEL}},
       {}, "relocation offset 0x00000000 lies outside the section data."},
  };
  for (const auto& c : cases) check(c);
}

// Selection words set or clear one bit each. For the bank, 0x5F has address bit 5 clear and bit 6
// set, hence a clear (0x4A4) and a set (0x5C4). For the page, 0x3FF has bit 9 set and bit 10
// clear, hence 0x5A3 and 0x4C3. Two pages need bit 9 alone and one page needs neither, so the
// words not needed keep their old contents.
TEST_F(WordCoreRelocations, Kesta) {
  // The four-bit TRIS accepts 5 to 9, both included, and refuses 4 and 10. The three-bit form cuts
  // its argument instead: 10 becomes 2, and 0x0FF8 turns into 0x0FFA. In the same way 0x3F loses
  // its top bit in the five-bit register field.
  const CoreCase cases[] = {
      {"bank selection writes both words on a one-bank device", _Kesta, 0, 1, words({0, 0}), 0x5F,
       {{0, RELOCT_BANKSEL}}, words({0x4A4, 0x5C4}), ""},
      {"indirect bank selection is the same", _Kesta, 0, 1, words({0, 0}), 0x5F,
       {{0, RELOCT_IBANKSEL}}, words({0x4A4, 0x5C4}), ""},
      {"page selection with four pages", _Kesta, 4, 0, words({0, 0}), 0x3FF,
       {{0, RELOCT_PAGESEL}}, words({0x5A3, 0x4C3}), ""},
      {"page bits with four pages", _Kesta, 4, 0, words({0, 0}), 0x3FF,
       {{0, RELOCT_PAGESEL_BITS}}, words({0x5A3, 0x4C3}), ""},
      {"page selection with two pages keeps the second word", _Kesta, 2, 0,
       words({0, 0x0ABC}), 0x3FF, {{0, RELOCT_PAGESEL}}, words({0x5A3, 0x0ABC}), ""},
      {"page selection with one page writes nothing", _Kesta, 1, 0, words({0x0123, 0x0456}),
       0x3FF, {{0, RELOCT_PAGESEL}}, words({0x0123, 0x0456}), ""},
      {"four-bit TRIS at its bounds", _Kesta, 0, 0, words({0x0FF0, 0x0FF0}), 5,
       {{0, RELOCT_TRIS_4BIT}}, words({0x0FF5, 0x0FF0}), ""},
      {"four-bit TRIS at 9", _Kesta, 0, 0, words({0x0000}), 9, {{0, RELOCT_TRIS_4BIT}},
       words({0x0009}), ""},
      {"four-bit TRIS below 5", _Kesta, 0, 0, words({0}), 4, {{0, RELOCT_TRIS_4BIT}}, {},
       "TRIS argument is out of range (0x00000004 not between 0x05 and 0x09)"},
      {"four-bit TRIS above 9", _Kesta, 0, 0, words({0}), 10, {{0, RELOCT_TRIS_4BIT}}, {},
       "TRIS argument is out of range (0x0000000a not between 0x05 and 0x09)"},
      {"three-bit TRIS has no range check", _Kesta, 0, 0, words({0x0FF8}), 10,
       {{0, RELOCT_TRIS}}, words({0x0FFA}), ""},
      {"call takes 8 bits, goto 9", _Kesta, 0, 0, words({0x0900, 0x0A00}), 0x1FF,
       {{2, RELOCT_GOTO}}, words({0x0900, 0x0BFF}), ""},
      {"call to the lower half", _Kesta, 0, 0, words({0x0900}), 0x0FF, {{0, RELOCT_CALL}},
       words({0x09FF}), ""},
      {"register field takes 5 bits", _Kesta, 0, 0, words({0x0FE0}), 0x3F, {{0, RELOCT_F}},
       words({0x0FFF}), ""},
      {"upper byte is no Kesta relocation", _Kesta, 0, 0, words({0}), 0x10, {{0, RELOCT_UPPER}},
       {}, "unsupported relocation type."},
      {"MOVLB is no Kesta relocation", _Kesta, 0, 0, words({0}), 0x10, {{0, RELOCT_MOVLB}}, {},
       "unsupported relocation type."},
  };
  for (const auto& c : cases) check(c);
}

// Direct bank selection follows address bits 7 and 8: both are set in 0x1A0 (0x1683, 0x1703) and
// clear in 0x020 (0x1283, 0x1303). Two banks need the first word alone and one bank needs none.
// The indirect form is a single word, written with four banks and left out with two.
TEST_F(WordCoreRelocations, Morva) {
  // PAGESEL loads the high byte of the target and stores it, so its two words are the same for one
  // page and for four. PAGESEL_BITS sets single bits instead and writes as many words as the page
  // count needs: two, one or none. The register field takes seven bits: 0xBC gives 0x3C, and the
  // 0x80 already in the word makes it 0xBC again.
  const CoreCase cases[] = {
      {"bank selection with four banks", _Morva, 0, 4, words({0, 0}), 0x1A0,
       {{0, RELOCT_BANKSEL}}, words({0x1683, 0x1703}), ""},
      {"bank selection with two banks", _Morva, 0, 2, words({0, 0x2222}), 0x1A0,
       {{0, RELOCT_BANKSEL}}, words({0x1683, 0x2222}), ""},
      {"bank selection with one bank", _Morva, 0, 1, words({0x1111, 0x2222}), 0x1A0,
       {{0, RELOCT_BANKSEL}}, words({0x1111, 0x2222}), ""},
      {"clear bank bits", _Morva, 0, 4, words({0, 0}), 0x020, {{0, RELOCT_BANKSEL}},
       words({0x1283, 0x1303}), ""},
      {"indirect bank selection with four banks", _Morva, 0, 4, words({0}), 0x1A0,
       {{0, RELOCT_IBANKSEL}}, words({0x1783}), ""},
      {"indirect bank selection with two banks", _Morva, 0, 2, words({0x1111}), 0x1A0,
       {{0, RELOCT_IBANKSEL}}, words({0x1111}), ""},
      {"page selection whatever the pages", _Morva, 1, 0, words({0, 0}), 0x1234,
       {{0, RELOCT_PAGESEL}}, words({0x3012, 0x008A}), ""},
      {"page selection through W", _Morva, 4, 0, words({0, 0}), 0x1234,
       {{0, RELOCT_PAGESEL_WREG}}, words({0x3012, 0x008A}), ""},
      {"page bits with four pages", _Morva, 4, 0, words({0, 0}), 0x1800,
       {{0, RELOCT_PAGESEL_BITS}}, words({0x158A, 0x160A}), ""},
      {"page bits with two pages", _Morva, 2, 0, words({0, 0x3333}), 0x1800,
       {{0, RELOCT_PAGESEL_BITS}}, words({0x158A, 0x3333}), ""},
      {"page bits with one page", _Morva, 1, 0, words({0x1111, 0x3333}), 0x1800,
       {{0, RELOCT_PAGESEL_BITS}}, words({0x1111, 0x3333}), ""},
      {"call beyond a page takes its 11 bits only", _Morva, 0, 0, words({0x27FF}), 0x800,
       {{0, RELOCT_CALL}}, words({0x2000}), ""},
      {"goto, high, low, register", _Morva, 0, 0, words({0x2800, 0x3000, 0x3000, 0x0080}),
       0x1ABC, {{0, RELOCT_GOTO}, {2, RELOCT_HIGH}, {4, RELOCT_LOW}, {6, RELOCT_F}},
       words({0x2ABC, 0x301A, 0x30BC, 0x00BC}), ""},
      {"access bit is no Morva relocation", _Morva, 0, 0, words({0}), 0x10, {{0, RELOCT_ACCESS}},
       {}, "unsupported relocation type."},
      {"the field must lie in the section", _Morva, 0, 0, words({0}), 0x10, {{2, RELOCT_LOW}}, {},
       "relocation offset 0x00000002 lies outside the section data."},
  };
  for (const auto& c : cases) check(c);
}

// A relocation naming an auxiliary entry is refused before anything is read.
TEST_F(WordCoreRelocations, ASymbolIndexMustNameASymbol) {
  Obj obj(deviceWith(_Morva, 0, 0));
  obj.section("c", CODE | ABS, words({0}), 0x10);
  aux_fcn fcn;
  // The symbol takes table entry 0 and its auxiliary entry takes entry 1. Index 1 is thus inside
  // the table, and a plain bounds check would let it through.
  obj.symbol("f", 0, -1, Coff::C_EXT, 0x40, {SymEntry(fcn)});
  obj.relocation("c", 0, 1, 0, RELOCT_LOW);
  obj.write(path("a.o"));
  EXPECT_EQ(link(kWordLkr, {"a.o"}).out,
            failed("file './a.o', section 'c', relocation symbol index 1 names no symbol."));
}

// Calls of the 12-bit core go to the lower half of a 512-word page.
TEST_F(WordCoreRelocations, KestaCallsGoToTheLowerHalfOfAPage) {
  const std::string upperHalf =
      "file './a.o', section 'c', performs a call to \n symbol 'tgt' which is not in the lower "
      "half of a page.";
  // Address bit 8 decides: 0x0FF and 0x200 have it clear and pass, 0x100 and 0x3FF have it set and
  // are refused. The addend is applied first, so 0x100 with -1 is checked as 0x0FF. The "." in the
  // error field is a marker for the loop below, not a message.
  const CoreCase cases[] = {
      {"last of a lower half", _Kesta, 0, 0, words({0x0900}), 0x0FF, {{0, RELOCT_CALL}},
       words({0x09FF}), ""},
      {"first of the next page", _Kesta, 0, 0, words({0x0900}), 0x200, {{0, RELOCT_CALL}},
       words({0x0900}), ""},
      {"first of an upper half", _Kesta, 0, 0, words({0x0900}), 0x100, {{0, RELOCT_CALL}}, {},
       "."},
      {"last of a page", _Kesta, 0, 0, words({0x0900}), 0x3FF, {{0, RELOCT_CALL}}, {}, "."},
      {"the addend counts", _Kesta, 0, 0, words({0x0900}), 0x100, {{0, RELOCT_CALL}},
       words({0x09FF}), "", -1},
      {"a goto is not checked", _Kesta, 0, 0, words({0x0A00}), 0x100, {{0, RELOCT_GOTO}},
       words({0x0B00}), ""},
      {"other cores are not checked", _Morva, 0, 0, words({0x2000}), 0x100, {{0, RELOCT_CALL}},
       words({0x2100}), ""},
      {"not the Pelka core either", _Pelka, 0, 0, words({0xE000}), 0x100, {{0, RELOCT_CALL}},
       words({0xE100}), ""},
  };
  for (const auto& c : cases) {
    // Rows without the marker take the common path; the others are built by hand and compared with
    // the full two-line message.
    if (c.error != ".") {
      check(c);
      continue;
    }
    Obj obj(deviceWith(c.instSet, 0, 0));
    obj.section("c", CODE | ABS, c.before, 0x10);
    // Section number -1 makes the symbol absolute, so its value is the call's target as it stands.
    // The returned table index is what the relocation refers to.
    const uint32_t tgt = obj.symbol("tgt", c.target, -1, Coff::C_STAT);
    obj.relocation("c", 0, tgt, 0, RELOCT_CALL);
    obj.write(path("a.o"));
    auto r = link(kWordLkr, {"a.o"});
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's name
    // tells which one failed.
    EXPECT_EQ(r.out, failed(upperHalf)) << c.what;
    EXPECT_EQ(r.status, 1) << c.what;
  }
}

// A call through an external reference is checked at its definition, and
// the message names the file and section that hold the call.
TEST_F(WordCoreRelocations, KestaCallThroughAnExternalReference) {
  const device_id device = deviceWith(_Kesta, 0, 0);
  Obj a(device), b(device);
  a.section("c", CODE, words({0x0900}));
  // Section number 0 leaves the symbol undefined in this object. Its value of 0 would pass the
  // check, so the refusal shows that the definition is what counts.
  const uint32_t f = a.symbol("far", 0, 0, Coff::C_EXT);
  a.relocation("c", 0, f, 0, RELOCT_CALL);
  // 0x180 has bit 8 set and so lies in the upper half of the first page.
  b.section("body", CODE | ABS, words({0x0800}), 0x180);
  b.symbol("far", 0x180, 1, Coff::C_EXT);
  a.write(path("a.o"));
  b.write(path("b.o"));
  auto r = link(kWordLkr, {"a.o", "b.o"});
  EXPECT_EQ(r.out, failed("file './a.o', section 'c', performs a call to \n symbol 'far' which "
                          "is not in the lower half of a page."));
  // A refused call must not leave an executable behind.
  EXPECT_FALSE(zvtest::exists(path("a.out")));
}

}  // namespace
