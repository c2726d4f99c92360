// Configuration settings over the real device tables: the "--help-config"
// listing of both compiler programs, and "#pragma config" lines read through
// the C scanner and applied to the selected device's bytes in the order the
// translator applies them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "LanguageToolShared/config_info.h"
#include "LanguageToolShared/mgproc.h"
#include "compiler/front/cmdline.h"
#include "compiler/front/pragma.h"
#include "compiler/front/pragma_config.h"
#include "compiler/front/runstate.h"
#include "compiler/front/scan.h"
#include "diagnostics/cerror.h"
#include "diagnostics/list.h"
#include "testsupport.h"

void yyrestart(FILE* input);

namespace {

// The listing as the format of "--help-config" makes it from a table.
std::string listing_of(int device) {
  std::string out = std::string("Configuration settings available for processor ") + getDvsProcName(device) + "\n";
  std::uint32_t count = 0;
  const config_byte* bytes = get_config_bytes(device, &count);
  for (std::uint32_t i = 0; bytes != nullptr && i < count; ++i) {
    for (const config_setting* s = bytes[i].settings; s->description != nullptr; ++s) {
      out += std::string("  ") + s->description + ":\n";
      for (const config_value* v = s->values; v->name != nullptr; ++v) {
        std::string pair = std::string(s->name) + " = " + v->name;
        if (pair.size() < 15) pair.resize(15, ' ');
        out += "    " + pair + "\t" + v->description + "\n";
      }
      out += "\n";
    }
  }
  return out;
}

class HelpConfigTest : public zvtest::TempDirTest {};

TEST_F(HelpConfigTest, ListsTheSelectedDevicesTable) {
  // The compilers' default device with the watchdog byte, in the extended
  // program, and an early device in the non-extended one.
  const std::string extended = getDvsProcName(DEFAULT_DEVICE);
  zvtest::RunResult r = run_tool("zorvan-extended", {"-p", extended, "--help-config"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, listing_of(DEFAULT_DEVICE));
  EXPECT_EQ(r.out.rfind("Configuration settings available for processor " + extended + "\n  Oscillator Selection bits:\n"
                        "    FOSC = LP      \tLow-power crystal\n",
                        0),
            0u)
      << r.out;
  EXPECT_NE(r.out.find("\n\n  Watchdog Timer:\n"
                       "    WDT = OFF      \tWatchdog off; software may switch it on\n"
                       "    WDT = ON       \tWatchdog on\n"
                       "\n"
                       "  Watchdog Postscaler:\n"
                       "    WDTPS = 1      \tWatchdog period times 1\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("    WDTPS = 32768  \tWatchdog period times 32768\n\n"), std::string::npos) << r.out;
  // A pair of 15 characters or more gets no padding before the tab.
  EXPECT_NE(r.out.find("    BOREN = SBORDIS\tBrown-out reset on, software control off\n"), std::string::npos) << r.out;

  const std::string early = getDvsProcName(186);
  r = run_tool("zorvan-traditional", {"--help-config", "-p", early});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, listing_of(186));
  EXPECT_NE(r.out.find("  Code Protection:\n    CP = ON        \tAll program memory protected against read-out\n"),
            std::string::npos)
      << r.out;
}

TEST_F(HelpConfigTest, ADeviceWithoutATableListsOnlyTheHeading) {
  for (int device : {229, 259}) {
    const std::string name = getDvsProcName(device);
    const zvtest::RunResult r =
        run_tool(device == 229 ? "zorvan-traditional" : "zorvan-extended", {"--help-config", "-p", name});
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_EQ(r.out, "Configuration settings available for processor " + name + "\n");
  }
}

// "#pragma config" lines scanned for a real device, then applied.
class ConfigPragmaTest : public zvtest::TempDirTest {
 protected:
  void SetUp() override {
    zvtest::TempDirTest::SetUp();
    error_reset();
    dependent_file_list = list_create(sizeof(char*));
    yyinitlex();
  }
  void TearDown() override {
    yyuninitlex();
    list_free(dependent_file_list, s_free_object);
    dependent_file_list = nullptr;
    zvtest::TempDirTest::TearDown();
  }

  // Scans `text` for `device`; the configuration records in order, and the
  // reporter's output.
  std::vector<pragma_record> scan(int device, const std::string& text, std::string& diagnostics) {
    processor = device;
    generic_processor_flag = 0;
    pragma_config_initialize();
    const std::string name = path("input.i");
    zvtest::write_file(name, text);
    FILE* input = std::fopen(name.c_str(), "r");
    EXPECT_NE(input, nullptr);
    yyin = input;
    yyrestart(input);
    yyfilename = "prog.c";
    yylineno = 1;
    resetlookahead();
    std::vector<pragma_record> records;
    testing::internal::CaptureStdout();
    for (int token = yylex(); token != 0; token = yylex())
      if (token == TK_PRAGMA) records.push_back(yylval.pragma);
    diagnostics = testing::internal::GetCapturedStdout();
    std::fclose(input);
    return records;
  }
};

// Applies each record's choices in list order, as the translator does; the
// names of the settings refused because they were specified before.
std::vector<std::string> apply(std::vector<pragma_record>& records) {
  std::vector<std::string> refused;
  for (pragma_record& record : records) {
    for (const config_choice* c = record.choices; c != nullptr; c = c->next)
      if (apply_config_value(c->byte, c->setting, c->value) == 0) refused.push_back(c->setting->name);
    pragma_record_free(&record);
  }
  return refused;
}

TEST_F(ConfigPragmaTest, ChoicesMergeIntoTheDevicesBytesAndASecondChoiceIsRefused) {
  std::uint32_t count = 0;
  config_byte* bytes = get_config_bytes(DEFAULT_DEVICE, &count);
  ASSERT_NE(bytes, nullptr);
  const std::vector<config_byte> saved(bytes, bytes + count);

  std::string diagnostics;
  std::vector<pragma_record> records = scan(DEFAULT_DEVICE,
                                            "#pragma config WDT = OFF, WDTPS = 32768\n"
                                            "#pragma config WDT = ON\n"
                                            "#pragma config FOSC = HS, PWRTEN = ON\n"
                                            "int x;\n",
                                            diagnostics);
  EXPECT_EQ(diagnostics, "");
  ASSERT_EQ(records.size(), 3u);
  for (const pragma_record& r : records)
    for (const config_choice* c = r.choices; c != nullptr; c = c->next)
      EXPECT_TRUE(c->byte >= bytes && c->byte < bytes + count) << "choices point into the table itself";
  EXPECT_EQ(apply(records), std::vector<std::string>{"WDT"});

  for (std::uint32_t i = 0; i < count; ++i) {
    const config_byte& b = bytes[i];
    switch (b.address) {
      case 0x300001:  // FOSC = HS in the low nibble
        EXPECT_EQ(b.value, (saved[i].value & 0xF0) | 0x02);
        EXPECT_EQ(b.specified_mask, 0x0F);
        break;
      case 0x300002:  // PWRTEN = ON clears its bit
        EXPECT_EQ(b.value, saved[i].value & 0xFE);
        EXPECT_EQ(b.specified_mask, 0x01);
        break;
      case 0x300003:  // the watchdog byte: the first pragma's choices only
        EXPECT_EQ(b.value, 0x1E);
        EXPECT_EQ(b.specified_mask, 0x1F);
        break;
      default:
        EXPECT_EQ(b.value, saved[i].value) << std::hex << b.address;
        EXPECT_EQ(b.specified_mask, 0) << std::hex << b.address;
    }
  }
  std::copy(saved.begin(), saved.end(), bytes);
}

TEST_F(ConfigPragmaTest, NamesOutsideTheDevicesTableAreRefused) {
  struct Case {
    int device;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {259, "#pragma config WDT = OFF\n", "[1224] configuration setting 'WDT' not recognized"},
      // The early devices' postscaler stops at 1:128; the watchdog enable
      // of the newer devices is WDTEN, not WDT.
      {186, "#pragma config WDTPS = 32768\n",
       "[1225] configuration value '32768' not recognized for configuration setting 'WDTPS'"},
      {269, "#pragma config WDT = OFF\n", "[1224] configuration setting 'WDT' not recognized"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string diagnostics;
    std::vector<pragma_record> records = scan(c.device, std::string(c.text) + "int x;\n", diagnostics);
    EXPECT_NE(diagnostics.find(c.message), std::string::npos) << diagnostics;
    EXPECT_TRUE(records.empty());
    apply(records);
    TearDown();
    SetUp();
  }
}

}  // namespace
