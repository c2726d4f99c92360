// The link's one string table: every input reads the merged table of the
// link (the same map, not a copy per input), and every long name still reads
// as it did in its own input.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "coff_builder.h"
#include "linker/Linker.h"

namespace {

TEST(LinkStringTables, InputsShareTheMergedTableAndKeepTheirNames) {
  Linker linker;
  for (int i = 0; i < 3; ++i) {
    zvtest::CoffBuilder b;
    const std::string n = std::to_string(i);
    b.section("a_long_section_" + n, STYP_TEXT, 2, 0, {});
    b.symbol("shared_long_name", 0, 1, Coff::C_EXT);
    b.symbol("own_long_name_" + n, 0, 1, Coff::C_EXT);
    b.symbol("short" + n, 0, 1, Coff::C_STAT);
    b.fileSymbol("source_file_" + n + ".asm");
    linker.cCoff.push_back(std::make_unique<Coff>(b.coff()));
  }
  linker.mergeStringTbls();

  // Each text once: a shared name, three own names, three sections, three files.
  EXPECT_EQ(linker.cOutput.cStrTbl.size(), 10u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Coff& coff = *linker.cCoff[static_cast<size_t>(i)];
    const std::string n = std::to_string(i);
    EXPECT_TRUE(coff.cStrTbl.shares(linker.cOutput.cStrTbl));
    EXPECT_EQ(Coff::getName(coff.cScnHdr.at("a_long_section_" + n), coff.cStrTbl), "a_long_section_" + n);
    EXPECT_EQ(Coff::getName(coff.cSymTbl[0].as<syment>(), coff.cStrTbl), "shared_long_name");
    EXPECT_EQ(Coff::getName(coff.cSymTbl[1].as<syment>(), coff.cStrTbl), "own_long_name_" + n);
    EXPECT_EQ(Coff::getName(coff.cSymTbl[2].as<syment>(), coff.cStrTbl), "short" + n);
    EXPECT_EQ(Coff::getName(coff.cSymTbl[4].as<aux_file>(), coff.cStrTbl), "source_file_" + n + ".asm");
  }
  // The output's later names are its own; the inputs keep the table they read.
  const StringTable before = linker.cCoff[0]->cStrTbl;
  linker.cOutput.cStrTbl[1000] = "a_name_of_the_output";
  EXPECT_FALSE(linker.cCoff[0]->cStrTbl.shares(linker.cOutput.cStrTbl));
  EXPECT_TRUE(linker.cCoff[0]->cStrTbl.shares(linker.cCoff[2]->cStrTbl));
  EXPECT_EQ(linker.cCoff[0]->cStrTbl, before);
  EXPECT_EQ(linker.cCoff[0]->cStrTbl.count(1000), 0u);
}

}  // namespace
