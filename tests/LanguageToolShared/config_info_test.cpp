// The configuration-bit tables as built: which devices have one, the rules
// every table keeps and the make-up of the whole family, the watchdog byte,
// the merge of a chosen value into its byte, and the assembler's CONFIG
// table made from the same records.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "LanguageToolShared/config_info.h"
#include "LanguageToolShared/mgproc.h"
#include "asm_config_table.h"

namespace {

// The expected set, written out apart from the tables under test: 129 ids from 186 to 314 less
// two, so 127 devices. The totals further down add up to the same number.
bool has_table(int id) {
  return id >= 186 && id <= 314 && id != 229 && id != 259;
}

// Digits may stand anywhere, even first, because value names such as "32768" are plain numbers.
// Value names may hold an underscore, setting names may not; the empty name is refused.
bool upper_name(const std::string& text, bool underscore) {
  if (text.empty()) return false;
  for (char c : text)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (underscore && c == '_'))) return false;
  return true;
}

// Stops only where name and description are both null. An entry with just one of them missing is
// therefore still collected, and the rules test reports it instead of taking it for the end of the
// list.
std::vector<const config_setting*> settings_of(const config_byte& byte) {
  std::vector<const config_setting*> out;
  for (const config_setting* s = byte.settings; s->name != nullptr || s->description != nullptr; ++s) out.push_back(s);
  return out;
}

// Unlike the settings, a value list ends at the first null name, whatever the description says.
std::vector<const config_value*> values_of(const config_setting& setting) {
  std::vector<const config_value*> out;
  for (const config_value* v = setting.values; v->name != nullptr; ++v) out.push_back(v);
  return out;
}

// Gives null both for a device without a table and for an address the table lacks. The result
// points into the shared table, not to a copy, which the merge test relies on to change the byte.
const config_byte* byte_at(int device, std::uint32_t address) {
  std::uint32_t count = 0;
  const config_byte* bytes = get_config_bytes(device, &count);
  for (std::uint32_t i = 0; bytes != nullptr && i < count; ++i)
    if (bytes[i].address == address) return &bytes[i];
  return nullptr;
}

// The ids run from -1 to DEVICE_COUNT + 1, so the lookup also has to turn down numbers outside the
// device table at both ends.
TEST(ConfigTables, ExactlyTheZundaDevices186To314Without229And259HaveOne) {
  for (int id = -1; id <= DEVICE_COUNT + 1; ++id) {
    // An arbitrary start value that no table has as its count; finding it unchanged shows that the
    // lookup did not write.
    std::uint32_t count = 777;
    config_byte* bytes = get_config_bytes(id, &count);
    if (has_table(id)) {
      ASSERT_NE(bytes, nullptr) << id;
      EXPECT_EQ(getInstSet(id), _Zunda) << id;
      EXPECT_GE(count, 4u) << id;
    } else {
      EXPECT_EQ(bytes, nullptr) << id;
      EXPECT_EQ(count, 777u) << "a device without a table leaves the count alone: " << id;
    }
  }
}

// One pass over all tables checks each rule on the spot and gathers totals, which are compared
// after the loop. An ASSERT that fails ends the test before that comparison. A deliberate change
// to the device records has to be carried into the totals here, in the assembler test and in the
// generator's count.
TEST(ConfigTables, EveryTableKeepsTheRulesAndTheFamilyItsMakeUp) {
  std::map<std::uint32_t, int> bytes_per_device;
  std::set<size_t> settings_per_byte, values_per_setting;
  std::set<std::string> setting_names, value_names;
  int settings = 0, values = 0, two_values = 0, config_space = 0, end_short = 0, end_long = 0;

  for (int id = 186; id <= 314; ++id) {
    if (!has_table(id)) continue;
    const std::string device = getDvsProcName(id);
    std::uint32_t count = 0;
    const config_byte* bytes = get_config_bytes(id, &count);
    ASSERT_NE(bytes, nullptr);
    ++bytes_per_device[count];

    // Layout: the configuration space, or the last eight locations of
    // program memory, never beyond it.
    const std::uint32_t rom = getProgramLocations(id);
    // Start of the last eight locations: a memory of 0xFFF8 locations gives 0xFFF0. The offsets
    // collected below count from here.
    const std::uint32_t base = rom - 8;
    std::set<std::uint32_t> offsets;
    bool in_space = true;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t a = bytes[i].address;
      if (i > 0) {
        EXPECT_GT(a, bytes[i - 1].address) << device << ": addresses ascend";
      }
      // The subtraction is unsigned, so an address below the first one wraps to a huge number and
      // fails too.
      EXPECT_LT(a - bytes[0].address, 16u) << device;
      // One address outside the range, or at the hole 0x300007, makes this false for the whole
      // table; a mix of both layouts does not pass as configuration space.
      in_space = in_space && a >= 0x300000 && a <= 0x30000D && a != 0x300007;
      // Only of use for tables at the end of program memory. An address below `base` wraps to a
      // large offset, which matches neither set below.
      offsets.insert(a - base);
    }
    // Has to be asked first, or configuration-space addresses would be measured against the
    // program memory size. It also covers an empty table, where `in_space` is still true, so
    // `count - 1` is not reached with a count of 0.
    if (in_space) {
      ++config_space;
    } else if (bytes[count - 1].address >= rom) {
      ADD_FAILURE() << device << ": byte " << std::hex << bytes[count - 1].address
                    << " lies beyond program memory of " << rom << " locations";
    } else if (offsets == std::set<std::uint32_t>{0, 1, 2, 3, 5}) {
      // Five bytes with a gap at offset 4: with a base of 0xFFF0 they lie at 0xFFF0 to 0xFFF3 and
      // at 0xFFF5.
      ++end_short;
    } else if (offsets == std::set<std::uint32_t>{0, 1, 2, 3, 4, 5}) {
      ++end_long;
    } else {
      ADD_FAILURE() << device << ": bytes neither in the configuration space nor at the end of program memory";
    }

    // Lives across all bytes of the device, because a setting name must be unique in the whole
    // device, not just in its byte.
    std::set<std::string> names_of_device;
    bool extension = false;
    for (std::uint32_t i = 0; i < count; ++i) {
      const config_byte& byte = bytes[i];
      // Holds only while no value has been merged in this process, which is why the merge test
      // puts its byte back.
      EXPECT_EQ(byte.specified_mask, 0) << device;
      const std::vector<const config_setting*> list = settings_of(byte);
      settings_per_byte.insert(list.size());
      // The entry just past the collected ones is the end entry itself, so reading it stays within
      // the array.
      const config_setting* end = byte.settings + list.size();
      EXPECT_EQ(end->name, nullptr);
      EXPECT_EQ(end->description, nullptr) << device << ": the end entry has neither name nor description";
      // Collects the masks seen so far in this byte. In the watchdog byte 0x01 comes first, then
      // 0x1E, which shares no bit with it, and `taken` ends as 0x1F.
      std::uint32_t taken = 0;
      for (const config_setting* s : list) {
        ++settings;
        ASSERT_NE(s->name, nullptr) << device;
        ASSERT_NE(s->description, nullptr) << device << " " << s->name;
        const std::string name = s->name;
        setting_names.insert(name);
        EXPECT_TRUE(name.size() >= 2 && name.size() <= 8 && upper_name(name, false)) << device << " " << name;
        EXPECT_TRUE(names_of_device.insert(name).second) << device << ": " << name << " twice";
        EXPECT_LE(std::string(s->description).size(), 45u) << device << " " << name;
        EXPECT_NE(s->mask, 0u) << device << " " << name;
        EXPECT_EQ(s->mask & ~0xFFu, 0u) << device << " " << name;
        EXPECT_EQ(s->mask & taken, 0u) << device << " " << name << ": masks of a byte are disjoint";
        taken |= s->mask;
        if (name == "XINST" || name == "ENHCPU") extension = true;

        const std::vector<const config_value*> vlist = values_of(*s);
        values_per_setting.insert(vlist.size());
        if (vlist.size() == 2) ++two_values;
        std::set<std::string> names_of_setting;
        bool default_named = false;
        for (const config_value* v : vlist) {
          ++values;
          const std::string vname = v->name;
          value_names.insert(vname);
          EXPECT_TRUE(vname.size() <= 11 && upper_name(vname, true)) << device << " " << name << "=" << vname;
          EXPECT_TRUE(names_of_setting.insert(vname).second) << device << " " << name << "=" << vname;
          ASSERT_NE(v->description, nullptr);
          EXPECT_LE(std::string(v->description).size(), 88u) << device << " " << name << "=" << vname;
          EXPECT_EQ(v->bits & ~s->mask, 0u) << device << " " << name << "=" << vname << ": bits inside the mask";
          // The default byte cut down to the mask must equal the bits of some value: default 0x1F
          // under mask 0x1E gives 0x1E, the bits of the value 32768. Otherwise a setting left
          // alone would have a state without a name.
          default_named = default_named || (byte.value & s->mask) == v->bits;
        }
        EXPECT_TRUE(default_named) << device << " " << name << ": the default is one of its values";
      }
    }
    // Checked in both directions and only after the last byte, as the extension setting may sit in
    // any of them: a device with the extended instruction set needs it, and one without must not
    // have it.
    EXPECT_EQ(extension, supports_extended_mode(id) == 1) << device;
  }

  // Maps a table's byte count to the number of devices that have it, so 53 devices have 11 bytes.
  // The device numbers add up to 127.
  EXPECT_EQ(bytes_per_device, (std::map<std::uint32_t, int>{
                                  {4, 2}, {5, 18}, {6, 13}, {7, 6}, {8, 2}, {10, 8}, {11, 53}, {12, 25}}));
  EXPECT_EQ(settings_per_byte, (std::set<size_t>{1, 2, 3, 4, 5, 6, 8}));
  EXPECT_EQ(values_per_setting, (std::set<size_t>{2, 3, 4, 8, 10, 11, 12, 16}));
  // Doubling the count asks for more than half without a division that would round.
  EXPECT_GT(two_values * 2, settings) << "most settings have two values";
  // The three layouts account for every table: 102 + 16 + 9 = 127.
  EXPECT_EQ(config_space, 102);
  EXPECT_EQ(end_short, 16);
  EXPECT_EQ(end_long, 9);
  EXPECT_EQ(setting_names.size(), 89u);
  EXPECT_EQ(value_names.size(), 125u);
  EXPECT_EQ(settings, 3241);
  EXPECT_EQ(values, 9346);
}

// Pins one byte to literal numbers, down to the order of its settings and values. The merge test
// below picks settings and values by index and depends on that order.
TEST(ConfigTables, TheWatchdogByteOfTheCompilersDefaultDevice) {
  const config_byte* byte = byte_at(DEFAULT_DEVICE, 0x300003);
  ASSERT_NE(byte, nullptr);
  // 0x1F is 0x01 and 0x1E together, so by default the watchdog is ON with a postscaler of 32768.
  EXPECT_EQ(byte->value, 0x1F);
  const std::vector<const config_setting*> list = settings_of(*byte);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_STREQ(list[0]->name, "WDT");
  EXPECT_STREQ(list[0]->description, "Watchdog Timer");
  EXPECT_EQ(list[0]->mask, 0x01u);
  const std::vector<const config_value*> wdt = values_of(*list[0]);
  ASSERT_EQ(wdt.size(), 2u);
  EXPECT_STREQ(wdt[0]->name, "OFF");
  EXPECT_EQ(wdt[0]->bits, 0x00u);
  EXPECT_STREQ(wdt[1]->name, "ON");
  EXPECT_EQ(wdt[1]->bits, 0x01u);
  EXPECT_STREQ(list[1]->name, "WDTPS");
  EXPECT_STREQ(list[1]->description, "Watchdog Postscaler");
  EXPECT_EQ(list[1]->mask, 0x1Eu);
  const std::vector<const config_value*> ps = values_of(*list[1]);
  ASSERT_EQ(ps.size(), 16u);
  for (unsigned k = 0; k < 16; ++k) {
    EXPECT_EQ(ps[k]->name, std::to_string(1u << k));
    // The mask 0x1E begins at bit 1, so value number k is stored shifted left by one: k = 3 is
    // named "8" and has the bits 0x06.
    EXPECT_EQ(ps[k]->bits, 2 * k) << ps[k]->name;
  }
}

// The first value given for a setting wins. A later one for the same setting is refused and
// changes neither the byte nor the specified mask.
TEST(ConfigTables, AValueMergesIntoItsByteOnceAndStaysForTheProcess) {
  std::uint32_t count = 0;
  config_byte* bytes = get_config_bytes(DEFAULT_DEVICE, &count);
  // byte_at returns a const pointer, but get_config_bytes hands out the table as writable, so
  // casting the const away is allowed here.
  config_byte* byte = const_cast<config_byte*>(byte_at(DEFAULT_DEVICE, 0x300003));
  ASSERT_NE(byte, nullptr);
  // Copied before the first change and written back at the end, since other tests expect the
  // defaults. The checks in between are EXPECTs, so a failing one does not skip the restore.
  const config_byte saved = *byte;
  const config_setting* wdt = &byte->settings[0];
  const config_setting* wdtps = &byte->settings[1];

  struct Step {
    const config_setting* setting;
    int value;  // index into the setting's values
    // The expected return value: 1 when the value was merged, 0 when the setting had been
    // specified before.
    int applied;
    std::uint8_t value_after, specified_after;
  };
  // The steps build on each other. OFF clears bit 0x01, turning 0x1F into 0x1E. The value 32768
  // has the bits the byte already holds, so the byte stays the same, yet its mask 0x1E is added to
  // the specified bits, 0x01 becoming 0x1F, and the next postscaler value is refused.
  const Step steps[] = {
      {wdt, 0, 1, 0x1E, 0x01},     // WDT = OFF
      {wdt, 1, 0, 0x1E, 0x01},     // WDT = ON: specified before, the byte keeps OFF
      {wdtps, 15, 1, 0x1E, 0x1F},  // WDTPS = 32768
      {wdtps, 0, 0, 0x1E, 0x1F},   // WDTPS = 1: refused as well
  };
  for (const Step& s : steps) {
    EXPECT_EQ(apply_config_value(byte, s.setting, &s.setting->values[s.value]), s.applied)
        << s.setting->name << "=" << s.setting->values[s.value].name;
    EXPECT_EQ(byte->value, s.value_after) << s.setting->name << "=" << s.setting->values[s.value].name;
    EXPECT_EQ(byte->specified_mask, s.specified_after) << s.setting->name << "=" << s.setting->values[s.value].name;
  }

  // A second lookup gives the same bytes, changes and all.
  std::uint32_t again_count = 0;
  EXPECT_EQ(get_config_bytes(DEFAULT_DEVICE, &again_count), bytes);
  EXPECT_EQ(again_count, count);
  EXPECT_EQ(byte_at(DEFAULT_DEVICE, 0x300003)->value, 0x1E);
  *byte = saved;
}

// Walks the assembler's table once alone for unique names and totals, then compares it device by
// device with the compiler's table. Its lists end at an empty name, not at a null pointer.
TEST(ConfigTables, TheAssemblerTableHoldsTheSameRowsUnderTheBrandPrefix) {
  std::set<std::string> names;
  int settings = 0, values = 0;
  for (const harnex::ConfigDeviceEntry& entry : harnex::ConfigSettingTable) {
    EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
    for (std::uint32_t b = 0; b < entry.byteCount; ++b)
      for (const harnex::ConfigSettingEntry* s = entry.bytes[b].settings; s->name[0] != '\0'; ++s) {
        ++settings;
        for (const harnex::ConfigValueEntry* v = s->values; v->name[0] != '\0'; ++v) ++values;
      }
  }
  EXPECT_EQ(names.size(), 127u);
  EXPECT_EQ(settings, 3241);
  EXPECT_EQ(values, 9346);

  for (int id = 186; id <= 314; ++id) {
    if (!has_table(id)) continue;
    const std::string name = std::string("Talvo") + getDvsProcName(id);
    std::uint32_t count = 0;
    const config_byte* bytes = get_config_bytes(id, &count);
    // A start value that is no table's count, so the comparison below passes only if the lookup
    // has set it.
    std::uint32_t asm_count = 99;
    const harnex::ConfigDeviceEntry* entry = harnex::FindConfigDevice(name, asm_count);
    ASSERT_NE(entry, nullptr) << name;
    // Must stop the test on a mismatch, because the loop below indexes both tables with the same
    // count.
    ASSERT_EQ(asm_count, count) << name;
    for (std::uint32_t b = 0; b < count; ++b) {
      const harnex::ConfigByteEntry& ab = entry->bytes[b];
      EXPECT_EQ(ab.address, bytes[b].address) << name;
      // Compares with the live byte, so this too needs the merge test to have restored the
      // default.
      EXPECT_EQ(ab.defaultValue, bytes[b].value) << name;
      const std::vector<const config_setting*> list = settings_of(bytes[b]);
      // Declared outside the loop because its final value is the length of the assembler's list,
      // compared after the loop.
      size_t s = 0;
      for (; ab.settings[s].name[0] != '\0'; ++s) {
        // Catches an assembler list that is too long before list[s] is read past its end; the
        // comparison after the loop catches one that is too short. The values below are handled
        // the same way.
        ASSERT_LT(s, list.size()) << name;
        EXPECT_STREQ(ab.settings[s].name, list[s]->name) << name;
        EXPECT_EQ(ab.settings[s].mask, list[s]->mask) << name;
        const std::vector<const config_value*> vlist = values_of(*list[s]);
        size_t v = 0;
        for (; ab.settings[s].values[v].name[0] != '\0'; ++v) {
          ASSERT_LT(v, vlist.size()) << name;
          EXPECT_STREQ(ab.settings[s].values[v].name, vlist[v]->name) << name;
          EXPECT_EQ(ab.settings[s].values[v].pattern, vlist[v]->bits) << name;
        }
        EXPECT_EQ(v, vlist.size()) << name << " " << list[s]->name;
      }
      EXPECT_EQ(s, list.size()) << name;
    }
  }
}

// The names refused are near misses: no prefix, a prefix in capitals, one character too many, the
// prefix alone, device 229, which has no table, and the empty name.
TEST(ConfigTables, TheAssemblerLookupComparesNamesExactly) {
  const std::string known = std::string("Talvo") + getDvsProcName(DEFAULT_DEVICE);
  std::uint32_t count = 0;
  ASSERT_NE(harnex::FindConfigDevice(known, count), nullptr);
  EXPECT_EQ(count, 11u);
  for (const std::string& name : {std::string(getDvsProcName(DEFAULT_DEVICE)), std::string("TALVO") +
                                      getDvsProcName(DEFAULT_DEVICE), known + "1", std::string("Talvo"),
                                  std::string("Talvo") + getDvsProcName(229), std::string("")}) {
    // Set to a nonzero number each time, so the 0 below shows that a miss resets the count. The
    // compiler's get_config_bytes differs: it leaves the count alone.
    count = 5;
    EXPECT_EQ(harnex::FindConfigDevice(name, count), nullptr) << name;
    EXPECT_EQ(count, 0u) << name;
  }
}

}  // namespace
