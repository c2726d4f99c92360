// What the compiler program writes into its object file for the pragmas that
// take effect after code generation: configuration data and variable
// placements. The real programs compile real sources; the object files are
// read back with the object-file library.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "LanguageToolShared/config_info.h"
#include "LanguageToolShared/mgproc.h"
#include "objfile/Coff.h"
#include "testsupport.h"

namespace {

class CompileObject : public zvtest::TempDirTest {
 protected:
  zvtest::RunResult compile(const std::string& source, std::vector<std::string> options = {}) {
    zvtest::write_file(path("prog.c"), source);
    options.insert(options.begin(), {"-p", getDvsProcName(DEFAULT_DEVICE)});
    options.push_back("prog.c");
    return run_tool("zorvan-extended", options);
  }

  // The configuration sections of an object, by name, with their address
  // and their one byte.
  struct ConfigSection {
    std::string name;
    uint32_t address;
    std::vector<uint8_t> bytes;
    bool absolute;
  };
  static std::vector<ConfigSection> config_sections(const std::string& object) {
    std::vector<ConfigSection> found;
    std::unique_ptr<Coff> coff = Coff::make(object);
    if (coff == nullptr) return found;
    for (const auto& [name, header] : coff->cScnHdr) {
      if (name.rfind(".config_", 0) != 0) continue;
      const Data& data = coff->cRawData[name];
      found.push_back({name, header.s_paddr, std::vector<uint8_t>(data.bytes(), data.bytes() + data.size()),
                       Coff::isAbs(header)});
    }
    return found;
  }

  // The device's configuration byte that holds setting `name`, by a fresh
  // look at the table's defaults.
  static const config_byte* byte_holding(const char* name) {
    std::uint32_t count = 0;
    const config_byte* bytes = get_config_bytes(DEFAULT_DEVICE, &count);
    for (std::uint32_t i = 0; bytes != nullptr && i < count; ++i)
      for (const config_setting* s = bytes[i].settings; s->description != nullptr; ++s)
        if (std::string(s->name) == name) return &bytes[i];
    return nullptr;
  }
};

TEST_F(CompileObject, ConfigurationPragmasBecomeOneAbsoluteSectionPerTouchedByte) {
  const config_byte* watchdog = byte_holding("WDT");
  ASSERT_NE(watchdog, nullptr);
  // Two pragmas on the watchdog's byte, one section for it; the value keeps
  // the default bits that no pragma set.
  zvtest::RunResult r = compile(
      "#pragma config WDT = OFF\n"
      "#pragma config WDTPS = 32768\n"
      "void main(void) {}\n");
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<ConfigSection> sections = config_sections(path("prog.o"));
  ASSERT_EQ(sections.size(), 1u);
  char expected[64];
  std::snprintf(expected, sizeof expected, ".config_%x_prog.o", watchdog->address);
  EXPECT_EQ(sections[0].name, expected);
  EXPECT_EQ(sections[0].address, watchdog->address);
  EXPECT_TRUE(sections[0].absolute);
  ASSERT_EQ(sections[0].bytes.size(), 1u);
  EXPECT_EQ(sections[0].bytes[0] & 0x1F, 0x1E);

  // No pragma, no configuration data.
  r = compile("void main(void) {}\n");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(config_sections(path("prog.o")).empty());
}

TEST_F(CompileObject, ConfigurationSectionNamesTheObjectFileWithoutItsDirectory) {
  std::filesystem::create_directories(path("out"));
  const zvtest::RunResult r = compile("#pragma config WDT = ON\nvoid main(void) {}\n", {"-fo=out/x.obj"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<ConfigSection> sections = config_sections(path("out/x.obj"));
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0].name.substr(sections[0].name.rfind('_')), "_x.obj");
}

TEST_F(CompileObject, OldStyleConfigurationDeclarationAndPragmaAreRefusedAtTheDeclaration) {
  const zvtest::RunResult r = compile(
      "void main(void) {}\n"
      "rom char _configuration;\n"
      "#pragma config WDT = OFF\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("prog.c:2:Error [1226] cannot specify both #pragma config and _CONFIG_DECL macro"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(zvtest::exists(path("prog.o")));
}

TEST_F(CompileObject, VariablesPlacedInOneSectionShareOneBankSelection) {
  const std::string uses =
      "extern unsigned char x, y;\n"
      "void main(void) { x = 1; y = 2; }\n";
  auto bank_selections = [](const std::string& listing) {
    int n = 0;
    for (std::size_t at = listing.find("movlb"); at != std::string::npos; at = listing.find("movlb", at + 1)) ++n;
    return n;
  };
  zvtest::RunResult r = compile(uses, {"-s"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(bank_selections(r.out), 2) << r.out;

  r = compile("#pragma varlocate \"shared\" x, y\n" + uses, {"-s"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(bank_selections(r.out), 1) << r.out;

  r = compile("#pragma varlocate 1 x, y\n" + uses, {"-s"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(bank_selections(r.out), 1) << r.out;

  // A name that is not declared is a warning and changes nothing.
  r = compile("#pragma varlocate 2 nowhere\n" + uses, {"-s"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Warning: symbol 'nowhere' unknown in varlocate"), std::string::npos) << r.out;
  EXPECT_EQ(bank_selections(r.out), 2) << r.out;
}

}  // namespace
