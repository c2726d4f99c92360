// Bad input to the front end gives diagnostics and a bounded run: binary
// junk, unterminated tokens, very long names and lines, deep nesting and very
// long lists.

#include <random>
#include <string>

#include "front_support.h"

namespace {

using fronttest::count_of;
using fronttest::ended_cleanly;
using fronttest::run_dump;

class FrontBadInput : public zvtest::TempDirTest {};

std::string s_repeat(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

TEST_F(FrontBadInput, BinaryJunkEndsInOneSyntaxError) {
  // The fixed seed gives the same bytes on every run, since the standard defines the sequence of
  // this generator.
  std::mt19937 random(7);
  std::string junk;
  for (int i = 0; i < 100000; ++i) junk += static_cast<char>(random() & 0xFF);
  fronttest::Dump d = run_dump(dir(), junk, {"-q"});
  EXPECT_TRUE(ended_cleanly(d)) << d.err;
  EXPECT_EQ(d.status, 1);
  // The status is the number of errors counted, so together with the 1 above this demands that the
  // run stop at its first syntax error and report nothing else.
  EXPECT_EQ(count_of(d.out, "Error [1100] syntax error"), 1);
}

TEST_F(FrontBadInput, NulAndHighBytesAreDroppedBetweenTokens) {
  std::string source = "int";
  // Added as a single character because a literal with a NUL inside would end there when converted
  // to a string.
  source += '\0';
  source += " x\x80\xff;\r\n";
  fronttest::Dump d = run_dump(dir(), source);
  EXPECT_TRUE(ended_cleanly(d)) << d.err;
  EXPECT_EQ(d.status, 0) << d.out;
}

TEST_F(FrontBadInput, UnterminatedLiteralsAreDroppedQuotesAndASyntaxError) {
  // Once the quote is dropped the rest is read as ordinary tokens: the first source becomes char
  // *s = abc int x; and fails at int. The last one has nothing left after the equals sign.
  for (const char* source : {"char *s = \"abc\nint x;\n", "char c = 'a\nint x;\n", "int x = '\n"}) {
    fronttest::Dump d = run_dump(dir(), source, {"-q"});
    EXPECT_TRUE(ended_cleanly(d)) << source << d.err;
    EXPECT_EQ(d.status, 1) << source << d.out;
    EXPECT_EQ(count_of(d.out, "Error [1100] syntax error"), 1) << source << d.out;
  }
}

TEST_F(FrontBadInput, TokensLongerThanTheInputBufferAreRead) {
  // The scanner's buffer starts at 16384 bytes and grows for a longer token.
  for (std::size_t n : {10000u, 20000u, 100000u}) {
    // With -s the helper prints each declared name with its type, so the count below shows that
    // all n characters came through and not just the start of the name.
    fronttest::Dump d = run_dump(dir(), "int " + std::string(n, 'x') + ";\n", {"-q", "-s"});
    EXPECT_EQ(d.status, 0) << n << d.err;
    EXPECT_EQ(count_of(d.out, std::string(n, 'x') + ": int"), 1) << n;
    d = run_dump(dir(), "char s[] = \"" + std::string(n, 's') + "\";\n", {"-q"});
    EXPECT_EQ(d.status, 0) << n << d.err;
    EXPECT_TRUE(ended_cleanly(d)) << n << d.err;
  }
}

// Labelled statements, each the statement of the label before it.
std::string labels(int n) {
  std::string out;
  // The numbers keep the labels distinct, so a repeated label cannot be the cause of an error;
  // labels(2) gives "l0: l1: ".
  for (int i = 0; i < n; ++i) out += "l" + std::to_string(i) + ": ";
  return out;
}

TEST_F(FrontBadInput, DeepNestingFillsTheParserStacksWithTheLimitNamed) {
  // The leading colon and the newline at the end tie the match to a whole message, whose file and
  // line come before it.
  const std::string expression = ":Error [1305] expression nested too deeply; at most 1024 levels are allowed\n";
  const std::string statements = ":Error [1306] statements nested too deeply; at most 1024 levels are allowed\n";
  const struct {
    std::string source;
    // A reference to one of the two strings above, which must therefore outlive the table.
    const std::string& message;
  } cases[] = {
      {"int v = " + std::string(100000, '(') + "1" + std::string(100000, ')') + ";\n", expression},
      {"int v = " + s_repeat("- ", 100000) + "1;\n", expression},
      {"int v = " + s_repeat("f(", 100000) + "1" + std::string(100000, ')') + ";\n", expression},
      {"void f(void) " + std::string(100000, '{') + std::string(100000, '}') + "\n", statements},
      {"void f(void) { " + s_repeat("if (1) ", 100000) + "; }\n", statements},
      {"void f(void) { " + s_repeat("for (;;) ", 100000) + "; }\n", statements},
      {"int v[1] = " + std::string(100000, '{') + "1" + std::string(100000, '}') + ";\n", statements},
      {"void f(void) { " + labels(100000) + "; }\n", statements},
  };
  for (const auto& c : cases) {
    fronttest::Dump d = run_dump(dir(), c.source, {"-q"});
    EXPECT_TRUE(ended_cleanly(d)) << d.err;
    EXPECT_EQ(d.status, 1);
    // Source and output are cut short in the failure text because a case can run to hundreds of
    // thousands of characters.
    EXPECT_EQ(count_of(d.out, c.message), 1) << c.source.substr(0, 40) << d.out.substr(0, 2000);
    // The parser must return 1 by itself. A run given up through RunAbandoned would print
    // "abandoned" and then "parse: -1", which this search does not match.
    EXPECT_NE(d.out.find("parse: 1"), std::string::npos);
  }
  // Nesting within the stacks' reach parses: more than the translator's
  // limits, which come first.
  for (const std::string& source :
       {"void f(void) " + std::string(5000, '{') + std::string(5000, '}') + "\n",
        "void f(void) { " + s_repeat("for (;;) ", 2000) + "; }\n",
        "int v = " + std::string(5000, '(') + "1" + std::string(5000, ')') + ";\n",
        "int v = " + s_repeat("- ", 5000) + "1;\n"}) {
    // The helper stops after parsing, so depths of 2000 and 5000 pass although the messages above
    // name 1024. The tree is still built and freed under -q, which tries the freeing of deep trees
    // too.
    fronttest::Dump d = run_dump(dir(), source, {"-q"});
    EXPECT_EQ(d.status, 0) << d.out.substr(0, 2000);
  }
}

TEST_F(FrontBadInput, LongListsMakeDeepTreesThatAreBuiltAndFreedWithoutRecursion) {
  std::string chain = "int v = a";
  // Addition groups to the left, so the 50000 operators nest into a tree about 50000 levels deep,
  // although the source has no parentheses.
  for (int i = 0; i < 50000; ++i) chain += "+a";
  std::string statements = "void f(void) {\n";
  for (int i = 0; i < 50000; ++i) statements += "x = 1; ";
  statements += "}\n";
  std::string definitions;
  for (int i = 0; i < 20000; ++i) definitions += "int v" + std::to_string(i) + ";\n";
  for (const std::string& source : {chain + ";\n", statements, definitions}) {
    // The option -q leaves out only the printing. Freeing such a tree by recursion would take a
    // stack frame for each level, so building and freeing have to work without it.
    fronttest::Dump d = run_dump(dir(), source, {"-q"});
    EXPECT_TRUE(ended_cleanly(d)) << d.err;
    EXPECT_EQ(d.status, 0);
    EXPECT_NE(d.out.find("parse: 0"), std::string::npos);
  }
}

TEST_F(FrontBadInput, DeepOperandsOfInlineAssemblyAreBounded) {
  std::string operand = "1";
  // The sum is a plain constant, 3001, so the error expected below comes from the depth of its
  // 3000 additions and not from an operand that has no value.
  for (int i = 0; i < 3000; ++i) operand += "+1";
  fronttest::Dump d =
      run_dump(dir(), "void f(void) { _asm movlw " + operand + " _endasm }\n", {"-q", "-s"});
  EXPECT_TRUE(ended_cleanly(d)) << d.err;
  EXPECT_EQ(d.status, 1);
  EXPECT_EQ(count_of(d.out, "Error [1253]"), 1) << d.out;
}

}  // namespace
