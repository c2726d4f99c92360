// The assembler's tables keep the order their binary searches need.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "LanguageToolShared/mgproc.h"
#include "assembler/state.h"
#include "assembler/tables.h"

namespace harnex {
namespace {

TEST(AssemblerTables, EveryDirectiveRowIsFoundByItsNameInAnyCase) {
  ASSERT_EQ(DirectiveCount(), 84);
  for (int row = 1; row <= DirectiveCount(); ++row) {
    std::string name = DirectiveRow(row).name;
    EXPECT_EQ(FindDirective(name), row) << name;
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(FindDirective(lower), row) << lower;
  }
  EXPECT_EQ(FindDirective("NOSUCH"), 0);
}

TEST(AssemblerTables, EveryMnemonicOfEveryCoreIsFound) {
  InitProgramState();
  struct Core {
    uint8_t core;
    int table;
    int rows;
  } cores[] = {{kCore12, 1, 33}, {kCore14, 2, 37}, {kCore16Small, 3, 56}, {kCore16, 4, 59}, {kCore18, 7, 85}};
  opt.ExtendedModeSetting = 1;
  for (const Core& c : cores) {
    SelectInstructionSet(c.core);
    OpcodeTableRef t = OpcodeTableFor(c.table);
    ASSERT_EQ(t.count, c.rows);
    for (int i = 0; i < t.count; ++i) EXPECT_EQ(FindOpcode(t.rows[i].mnemonic), i + 1) << t.rows[i].mnemonic;
  }
  for (int table : {1, 2}) {
    SelectInstructionSet(static_cast<uint8_t>(table));
    SpecialTableRef s = SpecialTableFor(table);
    ASSERT_EQ(s.count, 30);
    for (int i = 0; i < s.count; ++i) EXPECT_EQ(FindSpecialMnemonic(s.rows[i].mnemonic), i + 1);
  }
  // Extended-only mnemonics vanish without extended mode.
  opt.ExtendedModeSetting = 0;
  SelectInstructionSet(kCore18);
  EXPECT_EQ(FindOpcode("PUSHL"), 0);
  EXPECT_NE(FindOpcode("PUSH"), 0);
}

// The assembler's processor table and the device database come from one
// description file: every device they share has one name, code and
// extended-mode flag, and the assembler adds only its own rows.
TEST(AssemblerTables, ProcessorTableAgreesWithTheDeviceDatabase) {
  ASSERT_EQ(ProcessorCount(), 337);
  int shared = 0, generic = 0;
  for (int row = 1; row <= ProcessorCount(); ++row) {
    const ProcessorEntry& p = ProcessorRow(row);
    generic += p.generic;
    device_id id = 0;
    if (!convertDvsProcName(p.name, &id) || id == 0) continue;
    ++shared;
    EXPECT_EQ(p.processorCode, getDvsProcType(id)) << p.name;
    EXPECT_EQ(p.extendedAvailable != 0, supports_extended_mode(id) != 0) << p.name;
    const int cores[] = {0, kCore14, kCore16, kCore12, kCore18};
    int instSet = getInstSet(id);
    if (p.coreType != kCore16Small) {
      EXPECT_EQ(p.coreType, cores[instSet]) << p.name;
    }
  }
  EXPECT_EQ(shared, 321);
  EXPECT_EQ(generic, 4);
}

// The columns that depend on the core keep to their core's values: a
// device's data banks as BANKSEL counts them, its register limit, the
// access-bank split and the configuration forms.
TEST(AssemblerTables, ProcessorColumnsKeepTheirCoresValues) {
  struct Core {
    uint8_t core;
    std::set<uint32_t> banks, reglimits, splits;
  };
  const Core cores[] = {
      {kCore12, {1, 2, 4, 8}, {31}, {0}},
      {kCore14, {2, 4}, {47, 79, 111, 127}, {0}},
      {kCore16Small, {4, 8, 9}, {255}, {0}},
      {kCore16, {4, 8, 9}, {255}, {0}},
      {kCore18, {16}, {255}, {95, 127}},
  };
  std::map<uint8_t, std::set<uint32_t>> banks_seen;
  for (int row = 1; row <= ProcessorCount(); ++row) {
    const ProcessorEntry& p = ProcessorRow(row);
    const Core* core = nullptr;
    for (const Core& c : cores)
      if (c.core == p.coreType) core = &c;
    if (core == nullptr) {  // the memory pseudo devices
      EXPECT_EQ(p.ramBankCount, 0) << p.name;
      EXPECT_EQ(p.registerLimit, 0u) << p.name;
      continue;
    }
    banks_seen[p.coreType].insert(p.ramBankCount);
    EXPECT_EQ(core->banks.count(p.ramBankCount), 1u) << p.name << " banks " << int{p.ramBankCount};
    EXPECT_EQ(core->reglimits.count(p.registerLimit), 1u) << p.name << " register limit " << p.registerLimit;
    EXPECT_EQ(core->splits.count(p.accessSplit), 1u) << p.name;
    if (p.coreType == kCore18) {
      EXPECT_EQ(p.configTakesAddress, 1) << p.name;
    } else {
      EXPECT_TRUE(p.configTakesAddress == 0 || p.coreType == kCore14) << p.name;
      EXPECT_EQ(p.configDirectiveOnly, 0) << p.name;
      EXPECT_EQ(p.extendedAvailable, 0) << p.name;
    }
  }
  for (const Core& c : cores) {
    if (c.core != kCore16Small && c.core != kCore16) {
      EXPECT_EQ(banks_seen[c.core], c.banks) << int{c.core};
    }
  }
}

}  // namespace
}  // namespace harnex
