// Long source lines and large counts in harnexgui: every kind of source line
// at the 200-character capacity, one past it and far past it; line numbers
// past 65535 in every text output; the object file's 16-bit fields.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "cod/Cod.h"
#include "objfile/Coff.h"
#include "tests/assembler/asm_language_support.h"

namespace {

using asmtest::AsmTest;
using asmtest::DiagnosticNumbers;
using asmtest::Lines;

constexpr size_t kCapacity = 200;

// An expression of exactly `width` characters ("00…01+1+1…+1") and its
// value, the number of ones.
std::pair<std::string, int> Sum(size_t width) {
  const size_t ones = (width - 1) / 2;
  const size_t zeros = width + 1 - 2 * ones;  // at least 1
  std::string text = std::string(zeros, '0') + "1";
  for (size_t i = 1; i < ones; ++i) text += "+1";
  return {text, static_cast<int>(ones)};
}

// A list of `width` characters of values 1 ("00…01,1,1…") and its count.
std::pair<std::string, int> Ones(size_t width) {
  const size_t count = (width + 1) / 2 - (width % 2 == 0 ? 1 : 0);
  std::string text = std::string(width - (2 * count - 1), '0') + "1";
  for (size_t i = 1; i < count; ++i) text += ",1";
  return {text, static_cast<int>(count)};
}

// One kind of source line made `n` characters long (tabs expanded): the
// whole source, the line it is on, the file it is in, other files the
// source needs, and the program words it gives when it fits.
struct LongLine {
  std::string source;
  int line = 0;
  std::string file = "prog.asm";
  std::vector<std::pair<std::string, std::string>> others;
  std::vector<uint16_t> words;
  int error = 180;  // the error past the capacity; 0 when the line is taken
  std::string eol = "\n";
};

const std::string kHead = "        processor MRVF03\n";

uint16_t Retlw(int v) { return static_cast<uint16_t>(0x3400 | (v & 0xFF)); }

struct LineKindCase {
  const char* kind;
  std::function<LongLine(size_t)> make;
};

const LineKindCase kLineKinds[] = {
    {"instruction",
     [](size_t n) {
       auto [e, v] = Sum(n - 14);
       return LongLine{kHead + "        retlw " + e + "\n        end\n", 2, "prog.asm", {}, {Retlw(v)}};
     }},
    {"directive",
     [](size_t n) {
       auto [e, v] = Sum(n - 16);
       return LongLine{kHead + "v       equ     " + e + "\n        retlw v\n        end\n", 2, "prog.asm", {}, {Retlw(v)}};
     }},
    {"data",
     [](size_t n) {
       auto [list, count] = Ones(n - 13);
       return LongLine{kHead + "        data " + list + "\n        end\n", 2, "prog.asm", {},
                       std::vector<uint16_t>(static_cast<size_t>(count), 1)};
     }},
    {"dw",
     [](size_t n) {
       auto [list, count] = Ones(n - 11);
       return LongLine{kHead + "        dw " + list + "\n        end\n", 2, "prog.asm", {},
                       std::vector<uint16_t>(static_cast<size_t>(count), 1)};
     }},
    {"db",
     [](size_t n) {
       auto [list, count] = Ones(n - 11);
       // Bytes pair into words, the first byte high.
       std::vector<uint16_t> words(static_cast<size_t>(count / 2), 0x0101);
       if (count % 2 != 0) words.push_back(0x0100);
       return LongLine{kHead + "        db " + list + "\n        end\n", 2, "prog.asm", {}, words};
     }},
    {"dt string",
     [](size_t n) {
       const size_t chars = n - 13;
       return LongLine{kHead + "        dt \"" + std::string(chars, 'a') + "\"\n        end\n", 2, "prog.asm", {},
                       std::vector<uint16_t>(chars, Retlw('a'))};
     }},
    {"data string",
     [](size_t n) {
       // Two characters a word; the core keeps the low 14 bits of each.
       const size_t chars = n - 15;
       std::vector<uint16_t> words(chars / 2, 0x2121);
       if (chars % 2 != 0) words.push_back(0x2100);
       return LongLine{kHead + "        data \"" + std::string(chars, '!') + "\"\n        end\n", 2, "prog.asm", {},
                       words};
     }},
    {"macro call",
     [](size_t n) {
       auto [e, v] = Sum(n - 12);
       // The body line is short enough to take the argument whole.
       return LongLine{kHead + "mac     macro a\n retlw a\n        endm\n        mac " + e + "\n        end\n", 5,
                       "prog.asm", {}, {Retlw(v)}};
     }},
    {"macro body line (two calls)",
     [](size_t n) {
       auto [e, v] = Sum(n - 14);
       return LongLine{kHead + "mac     macro\n        retlw " + e + "\n        endm\n        mac\n        mac\n        end\n",
                       3, "prog.asm", {}, {Retlw(v), Retlw(v)}};
     }},
    {"WHILE body line (three rounds)",
     [](size_t n) {
       auto [e, v] = Sum(n - 14);
       return LongLine{kHead + "i = 0\n        while i < 3\n        retlw " + e + "\ni += 1\n        endw\n        end\n", 4,
                       "prog.asm", {}, {Retlw(v), Retlw(v), Retlw(v)}};
     }},
    {"#define line",
     [](size_t n) {
       auto [e, v] = Sum(n - 12);
       return LongLine{kHead + "#define VAL " + e + "\n        retlw 1\n        end\n", 2, "prog.asm", {}, {Retlw(1)}};
     }},
    {"#define line with a long comment",
     [](size_t n) {
       const std::string define = "#define VAL 5 ;";
       LongLine l{kHead + define + std::string(n - define.size(), 'c') + "\n        retlw VAL\n        end\n", 2,
                  "prog.asm", {}, {Retlw(5)}};
       l.error = 0;
       return l;
     }},
    {"instruction with a long comment",
     [](size_t n) {
       // The code fills the capacity at most; the comment takes the rest.
       const size_t code = std::min(n - 1, kCapacity);
       auto [e, v] = Sum(code - 14);
       LongLine l{kHead + "        retlw " + e + ";" + std::string(n - code - 1, 'c') + "\n        end\n", 2,
                  "prog.asm", {}, {Retlw(v)}};
       l.error = 0;
       return l;
     }},
    {"instruction with a comment after column 200",
     [](size_t n) {
       // Blanks make the code n characters long; the comment follows.
       LongLine l{kHead + "        retlw 3" + std::string(n - 15, ' ') + ";c\n        end\n", 2, "prog.asm", {},
                  {Retlw(3)}};
       return l;
     }},
    {"line made long by #define",
     [](size_t n) {
       auto [e, v] = Sum(n - 14);
       LongLine l{kHead + "#define VAL " + e + "\n        retlw VAL\n        end\n", 3, "prog.asm", {}, {Retlw(v)}};
       // The #define line itself fits: the expansion is refused instead.
       if (n - 14 + 12 > kCapacity) return LongLine{};
       l.error = 148;
       return l;
     }},
    {"comment-only",
     [](size_t n) {
       LongLine l{kHead + ";" + std::string(n - 1, 'c') + "\n        retlw 7\n        end\n", 2, "prog.asm", {},
                  {Retlw(7)}};
       l.error = 0;
       return l;
     }},
    {"comment with a quote",
     [](size_t n) {
       // A quote inside the comment opens no string.
       LongLine l{kHead + "        retlw 7 ; \"" + std::string(n - 19, 'c') + "\n        end\n", 2, "prog.asm", {},
                  {Retlw(7)}};
       l.error = 0;
       return l;
     }},
    {"string with a semicolon",
     [](size_t n) {
       // A ';' inside a string starts no comment.
       const size_t chars = n - 13;
       return LongLine{kHead + "        dt \";" + std::string(chars - 1, 'a') + "\"\n        end\n", 2, "prog.asm", {},
                       [&] {
                         std::vector<uint16_t> w(chars, Retlw('a'));
                         w[0] = Retlw(';');
                         return w;
                       }()};
     }},
    {"label-only",
     [](size_t n) {
       return LongLine{kHead + "        nop\nstart" + std::string(n - 5, ' ') + "\n        goto start\n        end\n", 3,
                       "prog.asm", {}, {0x0000, 0x2801}};
     }},
    {"include line",
     [](size_t n) {
       // Blanks before the name: a path that long would pass the COD's
       // limit of source names.
       const std::string line = "        #include" + std::string(n - 16 - 9, ' ') + "\"inc.inc\"";
       return LongLine{kHead + line + "\n        end\n", 2, "prog.asm", {{"inc.inc", "        retlw 9\n"}}, {Retlw(9)}};
     }},
    {"line of an include file",
     [](size_t n) {
       auto [e, v] = Sum(n - 14);
       return LongLine{kHead + "        #include \"inc.inc\"\n        end\n", 2, "inc.inc",
                       {{"inc.inc", "        nop\n        retlw " + e + "\n"}}, {0x0000, Retlw(v)}};
     }},
    {"line with tabs",
     [](size_t n) {
       // "\tretlw\t" expands to 16 columns at a tab size of 8.
       auto [e, v] = Sum(n - 16);
       return LongLine{kHead + "\tretlw\t" + e + "\n        end\n", 2, "prog.asm", {}, {Retlw(v)}};
     }},
    {"CR LF line",
     [](size_t n) {
       auto [e, v] = Sum(n - 14);
       LongLine l{kHead + "        retlw " + e + "\n        end\n", 2, "prog.asm", {}, {Retlw(v)}};
       l.eol = "\r\n";
       return l;
     }},
};

std::string WithLineEnds(const std::string& text, const std::string& eol) {
  if (eol == "\n") return text;
  std::string out;
  for (char c : text) {
    if (c == '\n') out += eol;
    else out += c;
  }
  return out;
}

class AssemblerLinesTest : public AsmTest {};

// Every kind of line at the capacity assembles whole; one past it and far
// past it (100 KB) a line whose code passes the capacity is refused with one
// error on its own line, the run fails and leaves no HEX file; a comment
// past it changes no code and is taken (the listing cuts it).
TEST_F(AssemblerLinesTest, EveryKindOfLineAtOnePastAndFarPastTheCapacity) {
  for (const LineKindCase& k : kLineKinds) {
    for (size_t n : {kCapacity, kCapacity + 1, size_t{100000}}) {
      const LongLine l = k.make(n);
      if (l.source.empty()) continue;
      SCOPED_TRACE(std::string(k.kind) + " of " + std::to_string(n) + " characters");
      for (const auto& [name, text] : l.others) zvtest::write_file(path(name), WithLineEnds(text, l.eol));
      std::filesystem::remove(path("prog.HEX"));
      zvtest::RunResult r = Assemble(WithLineEnds(l.source, l.eol));
      const std::string errors = Read("prog.ERR");
      if (n <= kCapacity || l.error == 0) {
        EXPECT_EQ(r.status, 0) << errors;
        for (int number : DiagnosticNumbers(errors)) EXPECT_LT(number, 200) << errors;
        EXPECT_EQ(asmtest::Words(Program()), l.words);
        continue;
      }
      EXPECT_EQ(r.status, 1);
      EXPECT_FALSE(Exists("prog.HEX"));
      const std::string text = l.error == 180 ? "Source line exceeded 200 characters before its comment."
                                              : "Expanded source line exceeded 200 characters.";
      const std::string expected = "Error[" + std::to_string(l.error) + "]   " + dir() + "/" + l.file + " " +
                                   std::to_string(l.line) + " : " + text;
      int reported = 0;
      for (const std::string& line : Lines(errors)) reported += line == expected ? 1 : 0;
      EXPECT_EQ(reported, 1) << errors;
      int listed = 0;
      for (const std::string& line : Lines(Read("prog.LST")))
        listed += line == "Error[" + std::to_string(l.error) + "]  : " + text ? 1 : 0;
      EXPECT_EQ(listed, 1);
      for (const auto& [name, text] : l.others) std::filesystem::remove(path(name));
    }
  }
}

// The source is read in blocks of 64 KB: a line end falls on every side of a
// block's end (a CR LF pair split by it, the pair ending the block, the CR
// opening the next block, the code of a line split by it) and the last
// line has no line end. Every line is taken whole, once: each counts one,
// and a CR left in the code, a line lost or a line read twice shows in the
// count or in the error file.
TEST_F(AssemblerLinesTest, LinesAcrossReadBlocksAreTakenWhole) {
  constexpr size_t kBlock = size_t{64} << 10;
  std::string source = kHead + "w       set     0\r\n";
  int counted = 0;
  // Adds a counting line whose CR is at byte `cr` of the source.
  auto add = [&](size_t cr) {
    std::string line = "w set w + 1";
    const size_t before = cr - source.size();
    ASSERT_GE(before, line.size());
    if (before >= line.size() + 2) {
      line += " ;" + std::string(before - line.size() - 2, 'c');
    } else {
      line.append(before - line.size(), ' ');
    }
    source += line + "\r\n";
    ++counted;
  };
  auto fillTo = [&](size_t cr) {
    while (source.size() + 400 < cr) add(source.size() + 150);
    add(cr - 200);
  };
  fillTo(kBlock - 1);
  add(kBlock - 1);  // the CR ends block 1, its LF opens block 2
  fillTo(2 * kBlock - 2);
  add(2 * kBlock - 2);  // the pair ends block 2
  fillTo(3 * kBlock);
  add(3 * kBlock);  // the CR opens block 4
  fillTo(4 * kBlock - 8);
  add(4 * kBlock - 8);
  add(4 * kBlock + 5);  // block 5 begins inside "w set w + 1"
  source += "        retlw   w & 0xFF\r\n        retlw   (w >> 8) & 0xFF\r\n        end";
  zvtest::RunResult r = Assemble(source);
  EXPECT_EQ(r.status, 0) << Read("prog.ERR");
  EXPECT_EQ(Read("prog.ERR"), "");
  EXPECT_EQ(asmtest::Words(Program()), (std::vector<uint16_t>{Retlw(counted & 0xFF), Retlw(counted >> 8)}));
}

// A line in a block that is not assembled is not refused: it gives no code.
TEST_F(AssemblerLinesTest, ALongLineInAFalseConditionalIsPassedOver) {
  zvtest::RunResult r =
      Assemble(kHead + "        if 0\n        retlw " + Sum(300).first + "\n        endif\n        retlw 1\n        end\n");
  EXPECT_EQ(r.status, 0) << Read("prog.ERR");
  EXPECT_EQ(asmtest::Words(Program()), std::vector<uint16_t>{Retlw(1)});
}

// Reports, the listing, the cross reference and the count of lines carry
// the true line numbers past 65535 and 99999; the COD line record, whose
// field has 16 bits, the low 16 bits of the number.
TEST_F(AssemblerLinesTest, LineNumbersPastSixteenBitsInEveryTextOutput) {
  std::string source = kHead + "lab     equ     0x1ff\n";  // line 2
  int line = 2;
  while (line < 65537) {
    source += "; filler\n";
    ++line;
  }
  source += "        org     0x10\n        movwf   lab\n";  // lines 65538 and 65539: message 302 on 65539
  line += 2;
  while (line < 100001) {
    source += ";\n";
    ++line;
  }
  source += "        movwf   lab\n        end\n";  // line 100002: message 302 again
  zvtest::write_file(path("prog.asm"), source);
  zvtest::RunResult r = run_tool("harnexgui", {"prog.asm", "/x"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Lines Assembled : 100003\n"), std::string::npos) << r.out;
  const std::vector<std::string> errors = Lines(Read("prog.ERR"));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("prog.asm 65539 : "), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("prog.asm 100002 : "), std::string::npos) << errors[1];

  const std::string listing = Read("prog.LST");
  EXPECT_NE(listing.find("\n0010   00FF           65539         movwf   lab\n"), std::string::npos);
  EXPECT_NE(listing.find("\n0011   00FF           100002         movwf   lab\n"), std::string::npos);

  bool xref = false;
  for (const std::string& l : Lines(Read("prog.XRF")))
    if (l.rfind("lab ", 0) == 0) {
      EXPECT_NE(l.find("     2* 65539. 100002."), std::string::npos) << l;
      xref = true;
    }
  EXPECT_TRUE(xref);

  std::unique_ptr<cod::Cod> c = cod::Cod::make(path("prog.COD"));
  ASSERT_TRUE(c != nullptr);
  int found = 0;
  for (const cod::LineInfo& l : c->cLineInfoTable[0]) {
    if ((l.Flags & 0x80) == 0) continue;
    if (l.CodeAddress == 0x10) {
      EXPECT_EQ(static_cast<uint16_t>(l.Line), 65539 & 0xFFFF);
      ++found;
    }
    if (l.CodeAddress == 0x11 && static_cast<uint16_t>(l.Line) == (100002 & 0xFFFF)) ++found;
  }
  EXPECT_EQ(found, 2);
}

// The object file's section counts are 16-bit fields: a section of 65535
// relocations and line numbers is written and reads back whole; one more of
// either is refused with an error that names the limit and the way out, and
// no object is left.
TEST_F(AssemblerLinesTest, ObjectSectionCountsAtAndPastTheirSixteenBits) {
  struct {
    int values;
    bool external;
    std::vector<int> errors;
  } cases[] = {{65535, true, {}}, {65536, true, {182, 183}}, {65536, false, {183}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.values) + (c.external ? " relocated words" : " words"));
    std::string source = "        processor ZNDQ01\n        extern x\nc1      code\n";
    const std::string value = c.external ? "x" : "0";
    for (int done = 0; done < c.values;) {
      const int now = std::min(40, c.values - done);
      source += "        data " + value;
      for (int i = 1; i < now; ++i) source += "," + value;
      source += "\n";
      done += now;
    }
    source += "        end\n";
    std::filesystem::remove(path("prog.O"));
    zvtest::RunResult r = Assemble(source, {"/o"});
    const std::string errors = Read("prog.ERR");
    EXPECT_EQ(DiagnosticNumbers(errors), c.errors) << errors;
    if (c.errors.empty()) {
      ASSERT_EQ(r.status, 0);
      std::unique_ptr<Coff> coff = Coff::make(path("prog.O"));
      ASSERT_TRUE(coff);
      EXPECT_TRUE(coff->verify());
      EXPECT_EQ(coff->cScnHdr["c1"].s_nreloc, 65535u);
      EXPECT_EQ(coff->cScnHdr["c1"].s_nlnno, 65535u);
      EXPECT_EQ(coff->cLineNums["c1"].size(), 65535u);
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(Exists("prog.O"));
    if (c.external) {
      EXPECT_NE(errors.find("More than 65535 relocations in one section; split the code into sections (section c1)"),
                std::string::npos);
    }
    EXPECT_NE(errors.find("More than 65535 line numbers in one section; split the code into sections (section c1)"),
              std::string::npos);
  }
}

// An object's line number is a 16-bit field: code on line 65535 is written
// with its line; code past it is refused once, naming the line, rather than
// tied to the wrong line.
TEST_F(AssemblerLinesTest, ObjectLineNumbersEndAtSixteenBits) {
  std::string source = "        processor ZNDQ01\nc1      code\n";
  for (int line = 3; line < 65535; ++line) source += ";\n";
  source += "        nop\n";  // line 65535
  zvtest::RunResult r = Assemble(source + "        end\n", {"/o"});
  ASSERT_EQ(r.status, 0) << Read("prog.ERR");
  std::unique_ptr<Coff> coff = Coff::make(path("prog.O"));
  ASSERT_TRUE(coff);
  ASSERT_FALSE(coff->cLineNums["c1"].empty());
  EXPECT_EQ(coff->cLineNums["c1"].back().l_lnno, 65535u);

  r = Assemble(source + "        nop\n        nop\n        end\n", {"/o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(Exists("prog.O"));
  const std::vector<std::string> errors = Lines(Read("prog.ERR"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(" 65536 : Object file line numbers end at 65535; split the source into include files "
                           "(line 65536)"),
            std::string::npos)
      << errors[0];
}

}  // namespace
