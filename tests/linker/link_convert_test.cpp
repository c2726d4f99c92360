// The executable zorbind writes is read by the converters: tessary turns it
// into a COD file and a listing, plimbo into Intel HEX.

#include "link_support.h"

namespace {

using namespace linktest;

class Conversion : public LinkTest {};

TEST_F(Conversion, TessaryReadsTheLinkedExecutable) {
  zvtest::write_file(path("prog.c"), "void main(void)\n{\n  x = 0x12;\n}\n");
  Obj obj;
  const uint32_t file = obj.fileSymbol("prog.c");
  obj.section("code", CODE, {0x12, 0x0E, 0x00, 0xEF, 0x00, 0xF0});  // MOVLW 0x12; GOTO main
  const uint32_t main = obj.symbol("main", 0, 1, Coff::C_EXT, 2u << 5);
  obj.relocation("code", 2, main, 0, RELOCT_GOTO);
  obj.relocation("code", 4, main, 0, RELOCT_CALL2);
  obj.line("code", file, 3, 0);
  obj.line("code", file, 4, 2);
  obj.write(path("prog.o"));
  ASSERT_EQ(link(kZundaLkr, {"prog.o", "/o", "prog.cof"}).out, kLinked);

  auto r = run_tool("tessary", {"prog.cof"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(zvtest::exists(path("prog.cod")));
  const std::string listing = zvtest::read_file(path("prog.lst"));
  EXPECT_NE(listing.find("x = 0x12;"), std::string::npos) << listing;
  // The code follows the 2-byte initialisation table; GOTO holds main's word address.
  EXPECT_NE(listing.find("000004   ef01     GOTO      0x2 "), std::string::npos) << listing;
}

// A Morva program: the bank and page selection words the linker builds, and
// the fill of the unused program words, as the converters read them back.
TEST_F(Conversion, ConvertersReadPatchedWordsAndFillOfAWordCore) {
  device_id device = 0;
  for (device_id id = 1; id <= DEVICE_COUNT && !device; ++id)
    if (getInstSet(id) == _Morva && getNumberOfBanks(id) == 4 && getNumberOfPages(id) == 4)
      device = id;
  ASSERT_NE(device, 0);
  Obj obj(device);
  // BANKSEL var (two words), PAGESEL_BITS fn (two words), CALL fn.
  obj.section("code", CODE | ABS, {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x20}, 0);
  const uint32_t var = obj.symbol("var", 0x1A0, -1, Coff::C_STAT);
  const uint32_t fn = obj.symbol("fn", 0x1805, -1, Coff::C_STAT);
  obj.relocation("code", 0, var, 0, RELOCT_BANKSEL);
  obj.relocation("code", 4, fn, 0, RELOCT_PAGESEL_BITS);
  obj.relocation("code", 8, fn, 0, RELOCT_CALL);
  obj.write(path("prog.o"));
  const std::string lkr =
      "CODEPAGE NAME=page0 START=0x0 END=0x7 FILL=0x3FFF\n"
      "CODEPAGE NAME=page1 START=0x800 END=0xFFF PROTECTED\n"
      "DATABANK NAME=gpr START=0x20 END=0x7F\n"
      "SECTION NAME=.cinit ROM=page1\n";
  ASSERT_EQ(link(lkr, {"prog.o", "/o", "prog.cof"}).out, kLinked);
  auto r = run_tool("plimbo", {"prog.cof"});
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string hex = zvtest::read_file(path("prog.hex"));
  // Words 0x1683 0x1703 (BSF 3,5; BSF 3,6), 0x158A 0x160A (BSF 10,3;
  // BSF 10,4), the CALL with 11 bits of 0x1805, three fill words 0x3FFF,
  // and the initialisation table's RETLW words at program word 0x800.
  EXPECT_EQ(hex,
            ":020000040000FA\r\n"
            ":0A000000831603178A150A1605205F\r\n"
            ":06000A00FF3FFF3FFF3F36\r\n"
            ":041000000034003484\r\n"
            ":00000001FF\r\n");
}

}  // namespace
