// The device table walked row by row against its invariants, and the
// lookups' edge cases.

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "LanguageToolShared/mg_assert.h"
#include "LanguageToolShared/mgproc.h"

namespace {

// Compares the device lookups with facts written out here for the four cores. kCores holds the
// facts and core_of_id derives from them the core an identifier must have. The row walk checks
// identifiers 1 to DEVICE_COUNT one at a time while it gathers counts, codes and spans, which are
// compared as totals after the loop. The other tests cover what the walk cannot: unknown names and
// codes, addresses at bank boundaries, and identifiers outside the table, which end the process
// and so run as death tests.
struct CoreFacts {
  int rows;
  std::vector<std::pair<int, int>> ids;  // inclusive identifier ranges
  unsigned rom_width;
  uint32_t per_page, per_bank, max_rom, max_ram;
  uint16_t lowest_code, highest_code;
};

// The identifier ranges do not overlap and together cover 1 to 321. The sizes of a core's ranges
// add up to its row count: 12+2+4+7+7+10+5+1+2 = 50 for _Kesta.
const std::map<int, CoreFacts> kCores = {
    {_Morva,
     {129,
      {{1, 1}, {14, 15}, {18, 19}, {24, 30}, {38, 40}, {48, 101}, {112, 119}, {125, 173}, {319, 321}},
      14, 0x800, 0x80, 0x1FFF, 0x1FF, 0x2629, 0xF946}},
    {_Pelka, {11, {{175, 185}}, 16, 0x2000, 0x100, 0xFFFF, 0xFFF, 0x742A, 0xEC43}},
    {_Kesta,
     {50,
      {{2, 13}, {16, 17}, {20, 23}, {31, 37}, {41, 47}, {102, 111}, {120, 124}, {174, 174}, {317, 318}},
      12, 0x200, 0x20, 0x7FF, 0x7F, 0x2505, 0xF510}},
    {_Zunda, {131, {{186, 316}}, 8, 0x200000, 0x100, 0x1FFFFF, 0xFFF, 0x0500, 0xF625}},
};

int core_of_id(device_id id) {
  for (const auto& [core, facts] : kCores)
    for (const auto& range : facts.ids)
      if (id >= range.first && id <= range.second) return core;
  return 0;
}

// Rounds up, so a partly filled last page or bank counts as a whole one: 0x50 locations in banks
// of 0x20 give (0x50 + 0x1F) / 0x20 = 3, while 0 locations give 0.
uint32_t divide_up(uint32_t n, uint32_t d) { return (n + d - 1) / d; }

std::string lower(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

std::string flip_case(std::string name) {
  for (char& c : name)
    c = std::isupper(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
                                                     : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

TEST(MgprocTable, EveryRowKeepsTheInvariants) {
  std::map<int, int> rows_per_core;
  std::map<int, std::pair<uint16_t, uint16_t>> code_span;
  std::set<std::string> folded_names;
  std::set<uint16_t> codes;
  int extended = 0;
  int partial_banks = 0;
  for (device_id id = 1; id <= DEVICE_COUNT; ++id) {
    SCOPED_TRACE("device " + std::to_string(id));
    int core = getInstSet(id);
    // Fatal, because kCores.at would throw for a core that is not in the map. A failure here ends
    // the test before the totals are compared.
    ASSERT_EQ(core, core_of_id(id));
    const CoreFacts& facts = kCores.at(core);
    ++rows_per_core[core];

    // Identity and its round trips.
    std::string name = getDvsProcName(id);
    EXPECT_GE(name.size(), 5u);
    EXPECT_LE(name.size(), 8u);
    for (char c : name) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
    EXPECT_TRUE(folded_names.insert(lower(name)).second) << name << " twice, ignoring case";
    device_id found = -1;
    EXPECT_EQ(convertDvsProcName(name.c_str(), &found), 1);
    EXPECT_EQ(found, id);
    // Reset, or the second lookup could pass on the identifier the first one stored.
    found = -1;
    EXPECT_EQ(convertDvsProcName(flip_case(name).c_str(), &found), 1);
    EXPECT_EQ(found, id);

    uint16_t code = getDvsProcType(id);
    EXPECT_NE(code, 0);
    EXPECT_TRUE(codes.insert(code).second);
    EXPECT_EQ(convertDvsProcType(code), id);
    EXPECT_EQ(isDvsProcTypeSupported(code), 1);
    // The high half of the argument must not matter: 0x8242 and 0xABCD8242 get the same answer.
    EXPECT_EQ(isDvsProcTypeSupported(code | 0xABCD0000u), 1);
    // The first row of a core starts its span with both ends at that row's code, since a default
    // start of 0 would pin the lowest code to 0. Later rows get the stored span back and widen it.
    auto& span = code_span.try_emplace(core, code, code).first->second;
    span.first = std::min(span.first, code);
    span.second = std::max(span.second, code);

    if (supports_extended_mode(id)) {
      EXPECT_EQ(core, _Zunda);
      ++extended;
    }

    // Geometry.
    EXPECT_EQ(getRomWidth(id), facts.rom_width);
    EXPECT_EQ(getRamWidth(id), 8u);
    EXPECT_EQ(getLocationsPerPage(id), facts.per_page);
    EXPECT_EQ(getLocationsPerBank(id), facts.per_bank);
    EXPECT_EQ(getMaxROMAddr(id), facts.max_rom);
    EXPECT_EQ(getMaxRAMAddr(id), facts.max_ram);
    EXPECT_EQ(getNumberOfPages(id), divide_up(getProgramLocations(id), facts.per_page));
    EXPECT_EQ(getNumberOfBanks(id), divide_up(getDataLocations(id), facts.per_bank));
    if (getDataLocations(id) != getNumberOfBanks(id) * facts.per_bank) ++partial_banks;
    EXPECT_GT(getDataLocations(id), 0u);
    // The first general-purpose offset lies inside the bank: the last offset
    // of every bank is general purpose.
    EXPECT_EQ(isGpr(id, facts.per_bank - 1), 1);
    if (core == _Zunda) {
      EXPECT_EQ(isGpr(id, 0), 1);
      EXPECT_EQ(isGpr(id, 0xF80), 1);
      EXPECT_EQ(isGpr(id, 0xFFF), 1);
    } else {
      EXPECT_EQ(isGpr(id, 0), 0);  // offset 0 is a special-function register on these cores
    }
  }
  EXPECT_EQ(codes.size(), static_cast<size_t>(DEVICE_COUNT));
  for (const auto& [core, facts] : kCores) {
    // For a core without rows, operator[] yields a count of 0 and a span of 0 and 0, so the core
    // fails here instead of being passed over.
    EXPECT_EQ(rows_per_core[core], facts.rows) << "core " << core;
    EXPECT_EQ(code_span[core].first, facts.lowest_code) << "core " << core;
    EXPECT_EQ(code_span[core].second, facts.highest_code) << "core " << core;
  }
  EXPECT_EQ(extended, 85);
  EXPECT_EQ(partial_banks, 42);  // one Kesta row of 3 banks in 0x50 bytes, 41 Zunda rows
}

TEST(MgprocTable, FixedDevices) {
  EXPECT_EQ(getInstSet(DEFAULT_DEVICE), _Zunda);
  EXPECT_EQ(supports_extended_mode(DEFAULT_DEVICE), 1);
  // These belong to identifiers 186 to 189 and are checked in both directions. The table generator
  // also refuses a different code for 187.
  const uint16_t early[] = {0x8242, 0x8252, 0x8442, 0x8452};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(getDvsProcType(186 + i), early[i]);
    EXPECT_EQ(convertDvsProcType(early[i]), 186 + i);
  }
  int no_program_memory = 0;
  for (device_id id = 186; id <= 316; ++id) {
    if (getProgramLocations(id) == 0) {
      ++no_program_memory;
      EXPECT_EQ(getNumberOfPages(id), 0u);
    }
  }
  EXPECT_EQ(no_program_memory, 2);
}

TEST(MgprocNames, LookupsThatFindNothingLeaveTheIdentifier) {
  std::string name = getDvsProcName(100);
  const std::vector<std::string> misses = {
      "Zunda", "zunda", "ZUNDA", "", " " + name, name + " ", "x" + name, name.substr(0, name.size() - 1), name + "0",
  };
  // Core names, added spaces and one character more or less must not match. The near misses hold
  // for device 100 as long as no other device bears its shortened or lengthened name.
  for (const std::string& miss : misses) {
    device_id id = 77;
    EXPECT_EQ(convertDvsProcName(miss.c_str(), &id), 0) << "'" << miss << "'";
    EXPECT_EQ(id, 77);
  }
  device_id id = 0;
  ASSERT_EQ(convertDvsProcName(flip_case(name).c_str(), &id), 1);
  EXPECT_STREQ(getDvsProcName(id), name.c_str());  // the table's own spelling comes back
}

TEST(MgprocCodes, OnlyTheTablesCodesAreSupported) {
  std::set<uint32_t> codes;
  for (device_id id = 1; id <= DEVICE_COUNT; ++id) codes.insert(getDvsProcType(id));
  int supported = 0;
  for (uint32_t code = 0; code <= 0xFFFF; ++code) {
    int answer = isDvsProcTypeSupported(code);
    EXPECT_EQ(answer, codes.count(code) ? 1 : 0) << code;
    supported += answer;
  }
  EXPECT_EQ(supported, DEVICE_COUNT);
  EXPECT_EQ(isDvsProcTypeSupported(0), 0);
}

TEST(MgprocGeometry, BankArithmeticAtTheBoundaries) {
  struct Case {
    int core;
    uint32_t address;
    uint16_t bank;
    uint8_t offset;
  };
  // The bank is the address divided by the bank size, the offset is the remainder: on _Morva 0x1FF
  // / 0x80 gives bank 3, offset 0x7F. For 0xFFFFFFFF on _Zunda the quotient 0xFFFFFF is cut to
  // 0xFFFF.
  const Case cases[] = {
      {_Morva, 0, 0, 0},       {_Morva, 0x7F, 0, 0x7F},  {_Morva, 0x80, 1, 0},    {_Morva, 0x1FF, 3, 0x7F},
      {_Kesta, 0x1F, 0, 0x1F}, {_Kesta, 0x20, 1, 0},     {_Kesta, 0x7F, 3, 0x1F}, {_Pelka, 0xFF, 0, 0xFF},
      {_Pelka, 0x100, 1, 0},   {_Zunda, 0xFF, 0, 0xFF},  {_Zunda, 0x100, 1, 0},   {_Zunda, 0xF80, 0x0F, 0x80},
      {_Zunda, 0xFFFFFFFFu, 0xFFFF, 0xFF},  // only the low 16 bits of the bank number are kept
  };
  for (const Case& c : cases) {
    // Any device of the core will do, as the bank size is the same within a core. If a core had no
    // row, getInstSet would end the program one past the table.
    device_id id = 1;
    while (getInstSet(id) != c.core) ++id;
    EXPECT_EQ(getDataBankNumber(id, c.address), c.bank) << c.core << " " << c.address;
    EXPECT_EQ(getDataBankOffset(id, c.address), c.offset) << c.core << " " << c.address;
  }
}

// The answer depends on the offset within the bank: on _Kesta, with banks of 0x20, address 0x26 is
// offset 6 of bank 1 and special, while 0x27 is offset 7 and general purpose.
TEST(MgprocGeometry, GeneralPurposeRegistersStartAtTheSameOffsetInEveryBank) {
  struct Case {
    int core;
    uint32_t first_gpr;
    std::vector<std::pair<uint32_t, int>> answers;
  };
  const Case cases[] = {
      {_Kesta, 0x07, {{0x06, 0}, {0x07, 1}, {0x26, 0}, {0x27, 1}}},
      {_Morva, 0x20, {{0x1F, 0}, {0x20, 1}, {0x9F, 0}, {0xA0, 1}}},
      {_Pelka, 0x20, {{0x11F, 0}, {0x120, 1}}},
  };
  for (const Case& c : cases) {
    // Find a device of the core with that first offset: the offset below it is
    // special, the offset itself general purpose.
    device_id id = 0;
    for (device_id d = 1; d <= DEVICE_COUNT && id == 0; ++d)
      if (getInstSet(d) == c.core && isGpr(d, c.first_gpr) && (c.first_gpr == 0 || !isGpr(d, c.first_gpr - 1)))
        id = d;
    // Fatal, because isGpr ends the program when it is given identifier 0.
    ASSERT_NE(id, 0) << "no device of core " << c.core << " with first offset " << c.first_gpr;
    for (const auto& [address, answer] : c.answers) EXPECT_EQ(isGpr(id, address), answer) << address;
  }
}

// A broken identifier is an internal error: no value comes back.
TEST(MgprocDeathTest, IdentifierOutsideTheTableEndsTheProgram) {
  EXPECT_DEATH(getDvsProcName(0), "Assertion `id >= 1 && id <= DEVICE_COUNT' failed");
  EXPECT_DEATH(getInstSet(DEVICE_COUNT + 1), "Assertion");
  EXPECT_DEATH(getNumberOfBanks(-5), "Assertion");
  EXPECT_DEATH(isGpr(1000, 0), "Assertion");
  // isDvsProcTypeSupported answers 0 for an unknown code, but this conversion ends the program, so
  // a caller holding an unchecked code has to ask the former first.
  EXPECT_DEATH(convertDvsProcType(0), "Assertion");
}

void compiler_style_handler(const char*, const char*, unsigned) {
  std::fprintf(stderr, "Internal compiler error\n");
  std::abort();
}

TEST(MgprocDeathTest, AnInstalledHandlerReportsInItsOwnWords) {
  // The handler is installed inside the statement, which runs in a child process, so the later
  // tests in this process keep the handler they had. 322 is the first identifier past the table.
  EXPECT_DEATH(
      {
        mg_set_assert_handler(compiler_style_handler);
        getDvsProcType(322);
      },
      "Internal compiler error");
}

}  // namespace
