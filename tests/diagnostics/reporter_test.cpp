/*
 * Drives the diagnostic reporter through its numbered and free-text entry points and compares what
 * reaches standard output and the error file. A report takes its position from yyfilename and
 * yylineno, is filtered by error_level, and adds to counters that outlive a single call. Because
 * that state is global, the fixture resets it around each test. The error file receives lines
 * between error_init and error_uninit, and the tests inspect it after error_uninit, which also
 * decides whether the file stays.
 */
#include <gtest/gtest.h>

#include <string>

#include "diagnostics/cerror.h"
#include "testsupport.h"

// The position globals a program's scanner owns.
std::string yyfilename;
int yylineno = 1;

namespace {

class Reporter : public zvtest::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // Level, counts and suppressed numbers would otherwise carry over: one test leaves error_level
    // at 0, another suppresses 2003, and later ones expect 2003 to be shown.
    error_reset();
    yyfilename = path("src.c");
    yylineno = 7;
    err_name = path("src.err");
  }
  void TearDown() override {
    error_reset();
    TempDirTest::TearDown();
  }
  // Runs `body` with standard output captured and gives the output.
  template <class F>
  std::string console(F body) {
    // If body threw, GetCapturedStdout would be skipped and the capture left open, so the tests
    // that expect RunAbandoned capture by hand with EXPECT_THROW around each call.
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
  }
  std::string err_name;
};

TEST_F(Reporter, NumberedDiagnosticFormats) {
  ASSERT_EQ(error_init(err_name), 0);
  std::string out = console([] { post_error(1024, "F", 2, 1); });
  EXPECT_EQ(out, yyfilename + ":7:Error [1024] macro 'F' expects 2 arguments, but only 1 found\n");
  out = console([] { post_error(1515, 40000L); });
  EXPECT_EQ(out, yyfilename + ":7:Error [1515] redefinition of case value 40000\n");
  error_uninit();
  // The file's layout differs from the console's: the class word is joined to the number, and the
  // name and line follow it, separated by spaces instead of colons.
  EXPECT_EQ(zvtest::read_file(err_name),
            "Error[1024] " + yyfilename + " 7 : macro 'F' expects 2 arguments, but only 1 found\n" +
                "Error[1515] " + yyfilename + " 7 : redefinition of case value 40000\n");
}

TEST_F(Reporter, RelativeNameIsShownAbsolute) {
  yyfilename = "relative/name.c";
  std::string out = console([] { post_error(1021); });
  EXPECT_EQ(out.rfind("/", 0), 0u) << out;
  EXPECT_NE(out.find("relative/name.c:7:Error [1021] unterminated comment\n"), std::string::npos) << out;
}

// Outside text reaches the output only as an argument, never as a format.
TEST_F(Reporter, ArgumentTextIsNotAFormat) {
  // The text of 1099 is a bare %s. Were the result formatted a second time, %n would store through
  // an argument nobody passed.
  std::string out = console([] { post_error(1099, "%s%n%d"); });
  EXPECT_EQ(out, yyfilename + ":7:Error [1099] %s%n%d\n");
}

TEST_F(Reporter, LevelsDecideWhatIsShownNotWhatIsCounted) {
  struct Case {
    int level;
    int number;
    bool shown;
  };
  // Level 1 shows errors, 2 adds warnings and 3 adds messages; at 0 neither errors nor warnings
  // appear.
  const Case cases[] = {
      {2, 1020, true}, {2, 2003, true},  {2, 3000, false}, {1, 2003, false},
      {1, 1020, true}, {3, 3000, true},  {0, 1020, false}, {0, 2003, false},
  };
  for (const Case& c : cases) {
    error_reset();
    error_level = c.level;
    const char* arg = "x";
    // The same argument goes to every number; a text without a conversion, such as 2003, ignores
    // it.
    std::string out = console([&] { post_error(c.number, arg); });
    EXPECT_EQ(!out.empty(), c.shown) << c.level << " " << c.number;
    int counted = get_error_count() + get_warning_count() + get_message_count();
    EXPECT_EQ(counted, 1) << c.level << " " << c.number;
  }
}

TEST_F(Reporter, ClassWords) {
  struct Case {
    int number;
    const char* word;
  };
  // The pairs 999/1000 and 1999/2000 pin the class boundaries. Numbers need no table row here, and
  // -1 falls to Message, not Fatal.
  for (const Case& c : {Case{100, "Fatal"}, Case{999, "Fatal"}, Case{1000, "Error"}, Case{1999, "Error"},
                        Case{2000, "Warning"}, Case{3000, "Message"}, Case{4500, "Message"}, Case{-1, "Message"}}) {
    EXPECT_STREQ(message_class_word(message_class_of(c.number)), c.word) << c.number;
  }
}

TEST_F(Reporter, FatalIsShownAtEveryLevelCountedAndAbandons) {
  error_level = 0;
  std::string out;
  testing::internal::CaptureStdout();
  EXPECT_THROW(post_error(100, "broken"), RunAbandoned);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, yyfilename + ":7:Fatal [100] -internal- broken\n");
  // A fatal report adds to the error count, having no counter of its own here.
  EXPECT_EQ(get_error_count(), 1);
}

TEST_F(Reporter, TwentyFifthErrorIsWrittenThenAbandons) {
  ASSERT_EQ(error_init(err_name), 0);
  testing::internal::CaptureStdout();
  // Posts maxerror - 1 errors, none of which may throw, so 1101 is the one that reaches the limit.
  for (int i = 1; i < maxerror; ++i) post_error(1100);
  EXPECT_THROW(post_error(1101), RunAbandoned);
  // Any later diagnostic abandons too, a warning included.
  EXPECT_THROW(post_error(2003), RunAbandoned);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Error [1101] lvalue required\n"), std::string::npos);
  EXPECT_NE(out.find("Warning [2003]"), std::string::npos);
  // The warning posted after the limit was printed but leaves the error count unchanged.
  EXPECT_EQ(get_error_count(), maxerror);
  error_uninit();
  std::string file = zvtest::read_file(err_name);
  EXPECT_NE(file.find("Error[1101] " + yyfilename + " 7 : lvalue required\n"), std::string::npos);
}

TEST_F(Reporter, SuppressedNumberLeavesNoTrace) {
  ASSERT_EQ(error_init(err_name), 0);
  suppress_message(2003);
  // Suppressing a number twice must have the same effect as once.
  suppress_message(2003);
  suppress_message(1020);  // this module refuses nothing itself
  std::string out = console([] {
    post_error(2003);
    post_error(1020, "#undef");
  });
  EXPECT_EQ(out, "");
  // Unlike a report hidden by error_level, a suppressed one is not counted.
  EXPECT_EQ(get_error_count(), 0);
  EXPECT_EQ(get_warning_count(), 0);
  error_uninit();
  EXPECT_FALSE(zvtest::exists(err_name));
}

TEST_F(Reporter, ErrorFileRemovalRule) {
  struct Case {
    int level;
    int number;
    bool kept;
  };
  // Number 0 means nothing is posted. The file survives only if a report was shown at the current
  // level: a warning at level 1 is counted, yet the file goes.
  const Case cases[] = {
      {2, 0, false},    {2, 1020, true}, {2, 2003, true},  {1, 2003, false},
      {2, 3000, false}, {3, 3000, true}, {1, 1020, true},
  };
  for (const Case& c : cases) {
    error_reset();
    // Existing content does not protect the file: when nothing is shown, the older line is deleted
    // with it.
    zvtest::write_file(err_name, "older line\n");
    error_level = c.level;
    ASSERT_EQ(error_init(err_name), 0);
    if (c.number) console([&] { post_error(c.number, "x"); });
    error_uninit();
    EXPECT_EQ(zvtest::exists(err_name), c.kept) << c.level << " " << c.number;
    if (c.kept) {
      EXPECT_EQ(zvtest::read_file(err_name).rfind("older line\n", 0), 0u);  // appended
    }
  }
}

TEST_F(Reporter, ErrorFileThatCannotBeOpened) {
  // A failed open returns 1 but leaves console reporting working, and error_uninit must still cope
  // without an open file.
  EXPECT_EQ(error_init(path("no-such-dir/x.err")), 1);
  std::string out = console([] { post_error(1021); });
  EXPECT_NE(out.find("unterminated comment"), std::string::npos);
  error_uninit();
}

TEST_F(Reporter, FreeTextReports) {
  ASSERT_EQ(error_init(err_name), 0);
  std::string out = console([] { yyerror("bad token %s", "@"); });
  EXPECT_EQ(out, yyfilename + ":7:Error: bad token @\n");
  // Only the exact text "syntax error" becomes numbered diagnostic 1100; the longer text below,
  // with the same beginning, stays unnumbered.
  out = console([] { yyerror("syntax error"); });
  EXPECT_EQ(out, yyfilename + ":7:Error [1100] syntax error\n");
  out = console([] { yyerror("syntax error, unexpected x"); });
  EXPECT_EQ(out, yyfilename + ":7:Error: syntax error, unexpected x\n");
  out = console([] { yywarning("careful %d", 3); });
  EXPECT_EQ(out, yyfilename + ":7:Warning: careful 3\n");
  EXPECT_EQ(get_error_count(), 3);
  EXPECT_EQ(get_warning_count(), 1);
  // Messages need level 3 to appear.
  error_level = 3;
  yyfilename = "short.c";
  out = console([] { yymessage("note"); });
  EXPECT_EQ(out, "short.c:7:Message: note\n");  // the console keeps the name as it stands
  error_uninit();
  std::string file = zvtest::read_file(err_name);
  // The expected name is spelled with path() because yyfilename has changed since these lines were
  // written.
  EXPECT_NE(file.find("Error[yy] " + path("src.c") + " 7 : bad token @\n"), std::string::npos) << file;
  EXPECT_NE(file.find("Warning[yy] " + path("src.c") + " 7 : careful 3\n"), std::string::npos) << file;
  EXPECT_NE(file.find("Message[yy] /"), std::string::npos) << file;
  EXPECT_NE(file.find("short.c 7 : note\n"), std::string::npos) << file;
}

TEST_F(Reporter, FreeTextBelowTheirLevel) {
  error_level = 1;
  std::string out = console([] {
    yywarning("quiet");
    yymessage("quiet");
  });
  EXPECT_EQ(out, "");
  EXPECT_EQ(get_warning_count(), 0);  // not counted either, unlike post_error
  error_level = 0;
  out = console([] { yyerror("hidden"); });
  EXPECT_EQ(out, "");
  // A hidden yyerror still counts, whereas hidden warnings do not.
  EXPECT_EQ(get_error_count(), 1);
}

TEST_F(Reporter, MessageListings) {
  std::string list = console([] { show_message_list(); });
  EXPECT_EQ(list.rfind("1000: %s\n1002: syntax error, '%s' expected\n", 0), 0u);
  // The leading newline anchors the search to a line start; without it, "1100: " would match too.
  EXPECT_EQ(list.find("\n100: "), std::string::npos);
  EXPECT_NE(list.find("\n3003: nosave= location"), std::string::npos);

  std::string one = console([] { show_message_help(1099); });
  EXPECT_EQ(one, "1099: %s\nsource code '#error' directive message\n");
  EXPECT_EQ(console([] { show_message_help(4242); }), "");
  std::string internal = console([] { show_message_help(101); });
  EXPECT_EQ(internal.rfind("101: -internal- Out of memory\n", 0), 0u);

  std::string all = console([] { show_message_help(0); });
  // The three newlines end the text line, the empty help line of 1000 and a blank separator line.
  // Argument 0 lists from 1000 on, leaving out the internal rows that a direct request such as 101
  // does print.
  EXPECT_EQ(all.rfind("1000: %s\n\n\n1002: ", 0), 0u) << all.substr(0, 80);
  EXPECT_EQ(all.find("\n100: "), std::string::npos);
}

}  // namespace
