// Macros of harnexgui: parameters, LOCAL labels, EXITM, nesting to its
// limit, recursion, and the definition errors, checked through the program
// words of the hex file and the numbers of the error file.

#include <gtest/gtest.h>

#include "tests/assembler/asm_language_support.h"

namespace {

using asmtest::DiagnosticNumbers;
using asmtest::Words;

// Feeds short macro sources to the assembler through the fixture's Assemble and judges each run by
// what it leaves behind: exit status, program words, error numbers and listing text. Two tests
// loop over tables, one of sources that must assemble and one of sources that must fail; the
// others check the nesting limit, the listing and its symbol table. The runs of a test read their
// results under the same names, prog.ERR and prog.LST, so a result has to be read before the next
// Assemble.
class MacroTest : public asmtest::AsmTest {};

struct ExpansionCase {
  const char* what;
  const char* body;  // after "processor MRVF03", before "end"
  // The whole program in order: a missing, extra or misplaced word fails the case.
  std::vector<uint16_t> words;
};

TEST_F(MacroTest, ExpansionsPlaceTheWordsOfTheirBodies) {
  // GOTO words carry their target, which shows which label was meant: the second `again` sits at
  // address 2, hence 0x2802, and `here` follows one NOP, hence 0x2801. In the recursive cases the
  // place of RETLW sets the order: `down` emits before it calls itself (3, 2, 1), `up` after the
  // inner call returns (0, 1, 2).
  const ExpansionCase cases[] = {
      {"parameters are replaced by the call's arguments, a quoted comma stays in its argument",
       "put     macro   reg, val\n"
       "        movlw   val\n"
       "        movwf   reg\n"
       "        endm\n"
       "        put     0x20, 5\n"
       "        put     0x21, ','\n",
       {0x3005, 0x00A0, 0x302C, 0x00A1}},
      {"a LOCAL label is a label of its own in every expansion",
       "loop    macro\n"
       "        local   again\n"
       "again   decfsz  0x20,F\n"
       "        goto    again\n"
       "        endm\n"
       "        loop\n"
       "        loop\n",
       {0x0BA0, 0x2800, 0x0BA0, 0x2802}},
      {"EXITM leaves the rest of the body unplaced",
       "early   macro   a\n"
       "        retlw   a\n"
       "        exitm\n"
       "        retlw   0xFF\n"
       "        endm\n"
       "        early   7\n"
       "        retlw   8\n",
       {0x3407, 0x3408}},
      {"a recursive macro ends at its condition",
       "down    macro   n\n"
       "        if n > 0\n"
       "        retlw   n\n"
       "        down    n-1\n"
       "        endif\n"
       "        endm\n"
       "        down    3\n",
       {0x3403, 0x3402, 0x3401}},
      {"a recursive call keeps each expansion's own argument",
       "up      macro   n\n"
       "        if n > 0\n"
       "        up      n-1\n"
       "        endif\n"
       "        retlw   n\n"
       "        endm\n"
       "        up      2\n",
       {0x3400, 0x3401, 0x3402}},
      {"an argument naming a LOCAL label of the caller reaches the inner macro decorated",
       "jump    macro   where\n"
       "        goto    where\n"
       "        endm\n"
       "outer   macro\n"
       "        local   here\n"
       "here    nop\n"
       "        jump    here\n"
       "        endm\n"
       "        nop\n"
       "        outer\n",
       {0x0000, 0x0000, 0x2801}},
  };
  for (const ExpansionCase& c : cases) {
    SCOPED_TRACE(c.what);
    zvtest::RunResult r = Assemble(std::string("        processor MRVF03\n") + c.body + "        end\n");
    EXPECT_EQ(r.status, 0) << Read("prog.ERR");
    EXPECT_EQ(Words(Program()), c.words);
  }
}

TEST_F(MacroTest, NestingStopsAtSixteenExpansionsWithError137) {
  zvtest::RunResult r = Assemble(
      "        processor MRVF03\n"
      "deep    macro\n"
      "        retlw   1\n"
      "        deep\n"
      "        endm\n"
      "        deep\n"
      "        end\n");
  EXPECT_EQ(r.status, 1);
  // One 137 in all: the expansions still open when the call is refused add no errors of their own.
  EXPECT_EQ(DiagnosticNumbers(Read("prog.ERR")), std::vector<int>{137});
  // The error names the body line that made the seventeenth call.
  EXPECT_NE(Read("prog.ERR").find(" 4 : Macros nested too deep"), std::string::npos) << Read("prog.ERR");
  // Sixteen expansions placed their word before the refused call.
  std::string listing = Read("prog.LST");
  size_t count = 0;
  // Counts the RETLW 1 word, 0x3401, wherever the listing shows it. The definition's own line must
  // show no word, or the count would be 17.
  for (size_t p = listing.find("3401"); p != std::string::npos; p = listing.find("3401", p + 1)) ++count;
  EXPECT_EQ(count, 16u);
}

struct ErrorCase {
  const char* what;
  const char* body;
  // Compared as a sequence, so order and repeats count, as in {129, 129}.
  std::vector<int> numbers;
};

TEST_F(MacroTest, DefinitionAndCallFaultsGiveTheirNumbers) {
  // One fault can upset a later line. A MACRO without a name opens no definition, so its ENDM is
  // unmatched too (135, then 145). In the m6 case the inner MACRO line is mere body text, the
  // first ENDM closes m6 and the second is left over.
  const ErrorCase cases[] = {
      {"MACRO without a name", "        macro\n        endm\n", {135, 145}},
      {"a second definition of the same name is a call in column 1; its ENDM is then unmatched",
       "m1      macro\n        nop\n        endm\nm1      macro\n        nop\n        endm\n", {206, 136, 145}},
      {"the first ENDM ends a definition, also one written inside a body",
       "m6      macro\nm7      macro\n        nop\n        endm\n        endm\n", {145}},
      {"more arguments than parameters; the parameter stays as written",
       "m2      macro   a\n        nop\n        endm\n        m2      1,2\n", {127}},
      {"fewer arguments than parameters", "m3      macro   a,b\n        nop\n        endm\n        m3      1\n",
       {128}},
      {"EXITM outside any expansion", "        exitm\n", {146}},
      {"ENDM outside any definition", "        endm\n", {145}},
      {"an IF left open in the body", "m4      macro\n        if 1\n        nop\n        endm\n        m4\n",
       {143}},
      {"a definition left open at the end of the source", "m5      macro\n        nop\n", {129, 129}},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The END line is dropped for the case whose description contains this phrase, so rewording
    // that description changes the source being assembled.
    std::string end = std::string(c.what).find("left open at the end") != std::string::npos ? "" : "        end\n";
    zvtest::RunResult r = Assemble(std::string("        processor MRVF03\n") + c.body + end);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(DiagnosticNumbers(Read("prog.ERR")), c.numbers) << Read("prog.ERR");
  }
}

TEST_F(MacroTest, CallInColumnOneWarnsAndListingMarksExpandedLines) {
  zvtest::RunResult r = Assemble(
      "        processor MRVF03\n"
      "two     macro\n"
      "        retlw   2\n"
      "        endm\n"
      "two\n"
      "        end\n");
  // 206 is a warning and leaves the status at 0, unlike the numbers in the fault table, where the
  // status is 1.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(DiagnosticNumbers(Read("prog.ERR")), std::vector<int>{206});
  // The match includes the column spacing: address, word, the M mark, then the body line.
  EXPECT_NE(Read("prog.LST").find("0000   3402               M         retlw   2"), std::string::npos) << Read("prog.LST");
  // NOEXPAND hides the expanded lines but keeps the call.
  r = Assemble(
      "        processor MRVF03\n"
      "        noexpand\n"
      "two     macro\n"
      "        retlw   2\n"
      "        endm\n"
      "        two\n"
      "        end\n");
  EXPECT_EQ(r.status, 0);
  std::string listing = Read("prog.LST");
  // The first and last positions differ as soon as the text occurs twice, which an expanded line
  // would cause.
  EXPECT_EQ(listing.find("retlw   2"), listing.rfind("retlw   2")) << listing;  // the definition only
  EXPECT_EQ(listing.find("    M "), std::string::npos);
}

// The listing's symbol table leaves out the decorated LOCAL names ("_" and
// the expansion number before the name), and with them every user name of
// that form whose number is one the run reached: with three expansions, "_2"
// and "_12" are such prefixes ("_1" is), "_7" is not.
TEST_F(MacroTest, SymbolTableLeavesOutTheNamesOfTheExpansionsMade) {
  // `_user` has no number after the underscore, so it stays in the table whatever the expansion
  // count.
  zvtest::RunResult r = Assemble(
      "        processor MRVF03\n"
      "loop    macro\n"
      "        local   again\n"
      "again   decfsz  0x20,F\n"
      "        goto    again\n"
      "        endm\n"
      "_2user  loop\n"
      "_12user loop\n"
      "_7user  loop\n"
      "_user   nop\n"
      "plain   nop\n"
      "        end\n",
      {"/l"});
  ASSERT_EQ(r.status, 0) << Read("prog.ERR");
  std::vector<std::string> names;
  bool inTable = false;
  for (const std::string& line : asmtest::Lines(Read("prog.LST"))) {
    // Collecting starts after the title line. Blank lines before the first name and the LABEL
    // heading are skipped; the first blank line after a name ends the table. A name runs up to the
    // first space.
    if (line == "SYMBOL TABLE") inTable = true;
    else if (inTable && line.empty() && !names.empty()) break;
    else if (inTable && !line.empty() && line.rfind("  LABEL", 0) != 0) names.push_back(line.substr(0, line.find(' ')));
  }
  // The order is by character code: '7' sorts before '_', and '_' before 'u'. The source does not
  // define `__MRVF03`, yet the table lists it; the macro name `loop` is listed as well.
  EXPECT_EQ(names, (std::vector<std::string>{"_7user", "__MRVF03", "_user", "loop", "plain"}));
}

}  // namespace
