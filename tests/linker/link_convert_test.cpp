// The executable zorbind writes is read by the converters: tessary turns it
// into a COD file and a listing.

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

}  // namespace
