// The pragma parser and line markers, read through the real C scanner from
// small preprocessed texts: the records it makes, the diagnostics it
// reports (with their lines) and the position changes of "#line".

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "compiler/front/cmdline.h"
#include "compiler/front/pragma.h"
#include "compiler/front/pragma_config.h"
#include "compiler/front/runstate.h"
#include "compiler/front/scan.h"
#include "diagnostics/cerror.h"
#include "diagnostics/list.h"
#include "platform/path.h"
#include "testsupport.h"

void yyrestart(FILE* input);

namespace {

// What one run of the scanner produced. tokens and token_lines grow together, so the same index in
// both speaks of the same token. The records are plain copies of what yylex left in yylval, so
// their strings and lists still belong to the code that made them.
struct Scan {
  std::vector<pragma_record> records;
  std::vector<int> tokens;         // every other token, in order
  std::vector<int> token_lines;    // the line of each of them
  std::vector<std::string> diagnostics;  // "LINE:Class [N] text"
};

class DriverPragmaTest : public zvtest::TempDirTest {
 protected:
  // Brings the shared globals to one known state, so that no case depends on what an earlier one
  // left behind. Settings made before this call are lost: it makes the processor generic, sets
  // memory model 0 and removes the configuration table.
  void SetUp() override {
    zvtest::TempDirTest::SetUp();
    error_reset();
    generic_processor_flag = 1;
    memory_model = 0;
    config_bytes = nullptr;
    number_of_config_bytes = 0;
    for (unsigned char* flag : {&s_prod_in_savelist, &s_tablat_in_savelist, &s_tblptr_in_savelist,
                                &s_tblptru_in_savelist, &s_pclath_in_savelist, &s_retval0_in_savelist,
                                &s_pclatu_in_savelist, &s_fsr0_in_savelist, &s_status_in_savelist,
                                &s_wreg_in_savelist, &s_bsr_in_savelist, &s_tmpdata_in_savelist})
      *flag = 0;
    // The elements are char pointers, which is why the list is read back through char** below.
    dependent_file_list = list_create(sizeof(char*));
    yyinitlex();
  }
  void TearDown() override {
    yyuninitlex();
    list_free(dependent_file_list, s_free_object);
    dependent_file_list = nullptr;
    zvtest::TempDirTest::TearDown();
  }

  Scan scan(const std::string& text) {
    const std::string name = path("input.i");
    zvtest::write_file(name, text);
    FILE* input = std::fopen(name.c_str(), "r");
    EXPECT_NE(input, nullptr);
    yyin = input;
    // The previous text ended at end of file, so the scanner has to drop its old buffer and begin
    // on the new stream.
    yyrestart(input);
    yyfilename = "prog.c";
    // Line markers of an earlier text may have moved the name and the line, so both are set back
    // before the first token is read.
    yylineno = 1;
    resetlookahead();

    Scan result;
    testing::internal::CaptureStdout();
    for (int token = yylex(); token != 0; token = yylex()) {
      if (token == TK_PRAGMA) {
        // Copied at once, because the next yylex call may overwrite yylval.
        result.records.push_back(yylval.pragma);
      } else {
        result.tokens.push_back(token);
        // Read before the next token is asked for, as yylineno moves on with the scanner.
        result.token_lines.push_back(yylineno);
      }
    }
    const std::string out = testing::internal::GetCapturedStdout();
    std::fclose(input);

    static const std::regex line_form(R"(^[^:]*:(-?\d+):(\w+ \[\d+\] .*)$)");
    size_t start = 0;
    while (start < out.size()) {
      size_t end = out.find('\n', start);
      // A last line without a newline still counts; start then passes the end of the text and the
      // loop stops.
      if (end == std::string::npos) end = out.size();
      const std::string line = out.substr(start, end - start);
      std::smatch m;
      // Output in any other form is kept under a prefix rather than skipped, so that it makes the
      // comparison with the expected list fail.
      if (std::regex_match(line, m, line_form))
        result.diagnostics.push_back(m[1].str() + ":" + m[2].str());
      else
        result.diagnostics.push_back("unexpected output: " + line);
      start = end + 1;
    }
    return result;
  }
};

// Gives the save list in its stored order, which is the reverse of the source: save=a,
// b,section("buf") yields "section buf", "b", "a". The prefix tells a section from a plain symbol
// of the same name.
std::vector<std::string> save_names(const pragma_record& r) {
  std::vector<std::string> names;
  for (const save_item* item = r.save_list; item != nullptr; item = item->next)
    names.push_back(std::string(item->kind == SAVE_SECTION ? "section " : "") + item->name);
  return names;
}

TEST_F(DriverPragmaTest, SectionPragmas) {
  struct Case {
    const char* text;
    bool record;
    int scn_type;
    const char* name;  // null: the default section
    int overlay, access, has_address;
    uint32_t address;
    std::vector<std::string> diagnostics;
  };
  // A repeated "overlay" is reported but the record is still made, while error 1013 leaves none.
  // Addresses follow C notation, so 0x100 gives 256 and 0100 is octal and gives 64. "boot=start"
  // yields neither a record nor a diagnostic.
  const Case cases[] = {
      {"#pragma udata\n", true, 3, nullptr, 0, 0, 0, 0, {}},
      {"#pragma udata access\n", false, 0, nullptr, 0, 0, 0, 0, {"1:Error [1013] error in pragma directive"}},
      {"#pragma romdata overlay overlay tables\n", true, 4, "tables", 1, 0, 0, 0,
       {"1:Error [1014] redundant attribute specifier declaring section 'overlay'"}},
      {"#pragma idata access overlay vars\n", true, 2, "vars", 1, 1, 0, 0, {}},
      {"#pragma code boot=0x100\n", true, 1, "boot", 0, 0, 1, 256, {}},
      {"#pragma code boot=0100\n", true, 1, "boot", 0, 0, 1, 64, {}},
      {"#pragma code boot=start\n", false, 0, nullptr, 0, 0, 0, 0, {}},
      {"#pragma code boot junk\n", false, 0, nullptr, 0, 0, 0, 0, {"1:Error [1013] error in pragma directive"}},
      {"#pragma code boot=0x10 junk\n", false, 0, nullptr, 0, 0, 0, 0, {"1:Error [1013] error in pragma directive"}},
      {"#pragma code 12\n", false, 0, nullptr, 0, 0, 0, 0, {"1:Error [1013] error in pragma directive"}},
  };
  for (const Case& c : cases) {
    const Scan s = scan(std::string(c.text) + "int x;\n");
    EXPECT_EQ(s.diagnostics, c.diagnostics) << c.text;
    EXPECT_EQ(s.tokens, (std::vector<int>{TK_INT, TK_IDENTIFIER, ';'})) << c.text;
    // An assertion that ends the test, since records[0] is read right after it.
    ASSERT_EQ(s.records.size(), c.record ? 1u : 0u) << c.text;
    if (!c.record) continue;
    const pragma_record& r = s.records[0];
    EXPECT_EQ(r.kind, PRAGMA_SECTION);
    EXPECT_EQ(r.line, 1);
    EXPECT_STREQ(r.file, "prog.c");
    EXPECT_EQ(r.scn_type, c.scn_type) << c.text;
    if (c.name == nullptr)
      EXPECT_EQ(r.name, nullptr) << c.text;
    else
      EXPECT_STREQ(r.name, c.name) << c.text;
    EXPECT_EQ(r.overlay, c.overlay) << c.text;
    EXPECT_EQ(r.access, c.access) << c.text;
    EXPECT_EQ(r.share, 0);
    EXPECT_EQ(r.has_address, c.has_address) << c.text;
    EXPECT_EQ(r.address, c.address) << c.text;
  }
}

TEST_F(DriverPragmaTest, InterruptPragmas) {
  struct Case {
    const char* text;
    int memory_model;
    bool record;
    int high_priority;
    const char* section;
    std::vector<std::string> saves;
    std::vector<int> nosave;  // the nosave flags that are set
    std::vector<std::string> diagnostics;
  };
  // The two clauses differ on errors: a faulty save= still leaves a record, with an empty save
  // list here, while "nosave x" leaves none. TBLPTRU is redundant in save= under memory model 3
  // but not under 0. PRODL sets the flag of the whole PROD, and MATH_DATA sets NOSAVE_RETVAL0 both
  // as a name and as a section. A save= after nosave= is unexpected input.
  const Case cases[] = {
      {"#pragma interruptlow isr save=PROD\n", 0, true, 0, nullptr, {"PROD"}, {},
       {"1:Warning [2074] location PROD specified in the interrupt save list is redundant"}},
      {"#pragma interrupt isr tmp save=a, b,section(\"buf\")\n", 0, true, 1, "tmp", {"section buf", "b", "a"}, {}, {}},
      {"#pragma interrupt isr save=TBLPTRU,PCLATU\n", 0, true, 1, nullptr, {"PCLATU", "TBLPTRU"}, {}, {}},
      {"#pragma interrupt isr save=TBLPTRU\n", 3, true, 1, nullptr, {"TBLPTRU"}, {},
       {"1:Warning [2074] location TBLPTRU specified in the interrupt save list is redundant"}},
      {"#pragma interrupt isr save=FSR2L\n", 0, true, 1, nullptr, {"FSR2L"}, {},
       {"1:Warning [2074] location FSR2L specified in the interrupt save list is redundant"}},
      {"#pragma interrupt isr nosave=WREG\n", 0, true, 1, nullptr, {}, {},
       {"1:Warning [2076] WREG ignored in the interrupt nosave list, as it is preserved via shadow register"}},
      {"#pragma interruptlow isr nosave=WREG,PRODL,MATH_DATA,section(\"MATH_DATA\")\n", 0, true, 0, nullptr, {},
       {NOSAVE_WREG, NOSAVE_PROD, NOSAVE_RETVAL0}, {}},
      {"#pragma interrupt isr nosave=section(\"mydata\"), FSR1\n", 0, true, 1, nullptr, {}, {},
       {"1:Warning [2077] mydata is not a valid compiler managed resource for use in the interrupt nosave list",
        "1:Warning [2077] FSR1 is not a valid compiler managed resource for use in the interrupt nosave list"}},
      {"#pragma interrupt isr save\n", 0, true, 1, nullptr, {}, {}, {}},
      {"#pragma interrupt isr nosave\n", 0, true, 1, nullptr, {}, {}, {}},
      {"#pragma interrupt\n", 0, false, 0, nullptr, {}, {}, {"1:Error [1018] function name expected in 'interrupt' pragma"}},
      {"#pragma interrupt isr save x\n", 0, true, 1, nullptr, {}, {}, {"1:Error [1002] syntax error, '=' expected"}},
      {"#pragma interrupt isr nosave x\n", 0, false, 0, nullptr, {}, {}, {"1:Error [1002] syntax error, '=' expected"}},
      {"#pragma interrupt isr save=1\n", 0, true, 1, nullptr, {}, {},
       {"1:Error [1017] symbol name expected in 'interrupt' pragma"}},
      {"#pragma interrupt isr save=section(1)\n", 0, true, 1, nullptr, {}, {},
       {"1:Error [1002] syntax error, 'string constant' expected"}},
      {"#pragma interrupt isr save=section(\"s\"\n", 0, true, 1, nullptr, {}, {}, {"1:Error [1002] syntax error, ')' expected"}},
      {"#pragma interrupt isr sec other\n", 0, false, 0, nullptr, {}, {},
       {"1:Error [1020] unexpected input following 'interrupt'"}},
      {"#pragma interrupt isr nosave=BSR save=PROD\n", 0, false, 0, nullptr, {}, {},
       {"1:Warning [2076] BSR ignored in the interrupt nosave list, as it is preserved via shadow register",
        "1:Error [1020] unexpected input following 'interrupt'"}},
  };
  for (const Case& c : cases) {
    // Clears the save flags of the case before. The memory model has to be set after this call,
    // which puts it back to 0.
    SetUp();
    memory_model = c.memory_model;
    const Scan s = scan(std::string(c.text) + "int x;\n");
    EXPECT_EQ(s.diagnostics, c.diagnostics) << c.text;
    EXPECT_EQ(s.tokens, (std::vector<int>{TK_INT, TK_IDENTIFIER, ';'})) << c.text;
    ASSERT_EQ(s.records.size(), c.record ? 1u : 0u) << c.text;
    if (c.record) {
      const pragma_record& r = s.records[0];
      EXPECT_EQ(r.kind, PRAGMA_INTERRUPT);
      EXPECT_STREQ(r.function_name, "isr");
      EXPECT_EQ(r.high_priority, c.high_priority) << c.text;
      if (c.section == nullptr)
        EXPECT_EQ(r.name, nullptr) << c.text;
      else
        EXPECT_STREQ(r.name, c.section) << c.text;
      EXPECT_EQ(save_names(r), c.saves) << c.text;
      // Goes through all the flags, not just the expected ones, so that a flag set by mistake is
      // found too.
      for (int i = 0; i < NOSAVE_COUNT; ++i) {
        const bool expected = std::find(c.nosave.begin(), c.nosave.end(), i) != c.nosave.end();
        EXPECT_EQ(r.nosave_flags[i], expected ? 1 : 0) << c.text << " flag " << i;
      }
    }
    TearDown();
  }
}

TEST_F(DriverPragmaTest, SaveAndNosaveOfOneResourceConflictAcrossPragmas) {
  const Scan s = scan(
      "#pragma interrupt isr save=section(\".tmpdata\") nosave=section(\".tmpdata\")\n"
      "#pragma interruptlow low nosave=section(\".tmpdata\")\n"
      "int x;\n");
  EXPECT_EQ(s.diagnostics, (std::vector<std::string>{
                               "1:Warning [2074] location .tmpdata specified in the interrupt save list is redundant",
                               "1:Error [1228] .tmpdata cannot be specified in both interrupt save= and nosave= clauses",
                               "2:Error [1228] .tmpdata cannot be specified in both interrupt save= and nosave= clauses",
                           }));
  ASSERT_EQ(s.records.size(), 2u);
  EXPECT_EQ(s.records[0].nosave_flags[NOSAVE_TMPDATA], 1);
  EXPECT_EQ(s.records[1].nosave_flags[NOSAVE_TMPDATA], 1);
  EXPECT_EQ(s.records[1].high_priority, 0);
}

TEST_F(DriverPragmaTest, OtherPragmasAndLineMarkers) {
  const Scan s = scan(
      "#pragma list\n"
      "  #  pragma nolist\n"
      "#pragma tmpdata\n"
      "#pragma tmpdata scratch\n"
      "#pragma foo bar\n"
      "#pragma 12 x\n"
      "#pragma varlocate 1 a, b\n"
      "#pragma varlocate \"sec\" a\n"
      "#pragma varlocate x\n"
      "#pragma varlocate 2 a junk\n"
      "#pragma config WDT=OFF\n"
      "#line 10 \"a.c\"\n"
      "x\n"
      "#line 20 \"a.c\"\n"
      "#line 30\n"
      "y\n"
      "#line 5 \"b\\\\c.c\" junk\n"
      "z\n"
      "#line q\n");
  EXPECT_EQ(s.diagnostics, (std::vector<std::string>{
                               "5:Warning [2002] unknown pragma 'foo'",
                               "9:Error [1013] error in pragma directive",
                               "10:Error [1013] error in pragma directive",
                               "11:Error [1227] cannot specify #pragma config directive when compiling for generic device",
                               "4:Error [1020] unexpected input following '#line'",  // the marker has moved the line
                               "6:Error [1016] integer constant expected for #line directive",
                           }));
  ASSERT_EQ(s.records.size(), 2u);
  EXPECT_EQ(s.records[0].kind, PRAGMA_TMPDATA);
  EXPECT_EQ(s.records[0].name, nullptr);
  EXPECT_EQ(s.records[0].line, 3);
  EXPECT_STREQ(s.records[1].name, "scratch");
  EXPECT_EQ(s.tokens, (std::vector<int>{TK_IDENTIFIER, TK_IDENTIFIER, TK_IDENTIFIER}));
  EXPECT_EQ(s.token_lines, (std::vector<int>{10, 30, 5}));
  EXPECT_EQ(yyfilename, "b\\c.c");  // the marker's doubled backslash stands for one

  // Each file of the markers once, by its absolute name.
  std::vector<std::string> files;
  for (void* e = list_first(dependent_file_list); e != nullptr; e = list_next(e))
    files.push_back(*static_cast<char**>(e));
  // Two markers name a.c and it is listed once. The file of the marker that ended in junk is not
  // listed, although its name did become yyfilename.
  EXPECT_EQ(files, (std::vector<std::string>{platform::full_path("a.c")}));
}

// A marker's number past the largest int is refused with the marker; at the
// largest int the count of lines stays there rather than wrap.
TEST_F(DriverPragmaTest, LineMarkerNumberBeyondAnyLineCount) {
  const Scan past = scan("#line 99999999999999999999 \"big.c\"\nw\n\n\nv\n");
  EXPECT_FALSE(past.diagnostics.empty());
  EXPECT_EQ(past.token_lines, (std::vector<int>{2, 5}));
  EXPECT_EQ(yyfilename, "prog.c");
  // Here w is already on INT_MAX, and v, two lines further down, has to report the same number.
  const Scan last = scan("#line 2147483647 \"big.c\"\nw\n\nv\n");
  EXPECT_TRUE(last.diagnostics.empty());
  EXPECT_EQ(last.token_lines, (std::vector<int>{INT_MAX, INT_MAX}));
  EXPECT_EQ(yyfilename, "big.c");
}

// The watchdog byte in the form the device database gives it.
const config_value watchdog_values[] = {{"OFF", "Disabled", 0x00}, {"ON", "Enabled", 0x01}, {nullptr, nullptr, 0}};
// The values are already in their place within the byte: 0x1E lies wholly inside the 0x1E given
// for WDTPS below. A row with null names ends each of these tables.
const config_value postscaler_values[] = {{"1", "1:1", 0x00}, {"32768", "1:32768", 0x1E}, {nullptr, nullptr, 0}};
const config_setting watchdog_settings[] = {{"WDT", "Watchdog Timer", 0x01, watchdog_values},
                                            {"WDTPS", "Watchdog Postscaler", 0x1E, postscaler_values},
                                            {nullptr, nullptr, 0, nullptr}};

TEST_F(DriverPragmaTest, ConfigPragmas) {
  // Has to outlive the checks of every case, since the choices in a record point at this entry.
  // Its 0x1F is the 0x01 of WDT and the 0x1E of WDTPS together.
  config_byte bytes[] = {{0x300003, 0, 0x1F, watchdog_settings}};
  struct Case {
    const char* text;
    bool with_table;
    std::vector<std::string> choices;  // "SETTING=VALUE", as the record lists them
    std::vector<std::string> diagnostics;
  };
  const Case cases[] = {
      {"#pragma config WDT = OFF, WDTPS = 32768\n", true, {"WDTPS=32768", "WDT=OFF"}, {}},
      {"#pragma config WDT=OFF,WDT=ON\n", true, {"WDT=ON", "WDT=OFF"}, {}},
      {"#pragma config WDT=OFF\n", false, {}, {"1:Error [1224] configuration setting 'WDT' not recognized"}},
      {"#pragma config wdt=OFF\n", true, {}, {"1:Error [1224] configuration setting 'wdt' not recognized"}},
      {"#pragma config WDT=MAYBE\n", true, {},
       {"1:Error [1225] configuration value 'MAYBE' not recognized for configuration setting 'WDT'"}},
      {"#pragma config WDT OFF\n", true, {}, {"1:Error [1002] syntax error, '=' expected"}},
      {"#pragma config WDT=OFF WDTPS=1\n", true, {}, {"1:Error [1002] syntax error, ',' expected"}},
      {"#pragma config\n", true, {}, {"1:Error [1224] configuration setting '' not recognized"}},
  };
  for (const Case& c : cases) {
    SetUp();
    // These three follow SetUp because it makes the processor generic and removes the table.
    // Without a table even WDT is an unknown setting.
    generic_processor_flag = 0;
    config_bytes = c.with_table ? bytes : nullptr;
    number_of_config_bytes = c.with_table ? 1 : 0;
    const Scan s = scan(std::string(c.text) + "int x;\n");
    EXPECT_EQ(s.diagnostics, c.diagnostics) << c.text;
    EXPECT_EQ(s.tokens, (std::vector<int>{TK_INT, TK_IDENTIFIER, ';'})) << c.text;
    ASSERT_EQ(s.records.size(), c.choices.empty() ? 0u : 1u) << c.text;
    if (!c.choices.empty()) {
      EXPECT_EQ(s.records[0].kind, PRAGMA_CONFIG);
      std::vector<std::string> choices;
      for (const config_choice* k = s.records[0].choices; k != nullptr; k = k->next) {
        EXPECT_EQ(k->byte, &bytes[0]);
        choices.push_back(std::string(k->setting->name) + "=" + k->value->name);
      }
      EXPECT_EQ(choices, c.choices) << c.text;
    }
    TearDown();
  }
}

}  // namespace
