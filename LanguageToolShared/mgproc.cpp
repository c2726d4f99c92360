/*
 * Answers questions about a device by joining two constant tables: its own row, found by
 * identifier, and the geometry shared by its core, found through that row's instruction-set code.
 * Identifier lookups pass through row(), whose range check ends the program on a bad identifier.
 * Names and processor-type codes are resolved by linear search, the first match winning, and yield
 * the identifier the other lookups take.
 */
#include "LanguageToolShared/mgproc.h"

#include "LanguageToolShared/device_rows.h"
#include "LanguageToolShared/mg_assert.h"

namespace {

// Facts that are the same for every device of a core.
struct CoreGeometry {
  unsigned rom_width;           // bits per program location
  uint32_t locations_per_page;  // program locations
  uint32_t locations_per_bank;  // data bytes
  unsigned bank_shift;          // log2 of locations_per_bank
  uint32_t max_rom_address;
  uint32_t max_ram_address;
};

// Indexed by InstSet code, so the order must follow that enumeration; entry 0 is filler.
// bank_shift and locations_per_bank must agree, as in 1 << 7 = 0x80.
const CoreGeometry kCoreGeometry[5] = {
    {0, 0, 0, 0, 0, 0},
    {14, 0x800, 0x80, 7, 0x1FFF, 0x1FF},          // _Morva
    {16, 0x2000, 0x100, 8, 0xFFFF, 0xFFF},        // _Pelka
    {12, 0x200, 0x20, 5, 0x7FF, 0x7F},            // _Kesta
    {8, 0x200000, 0x100, 8, 0x1FFFFF, 0xFFF},     // _Zunda
};

// Identifiers start at 1 and rows at 0, so identifier 1 is device_rows[0].
const DeviceRow& row(device_id id) {
  MG_REQUIRE(id >= 1 && id <= DEVICE_COUNT);
  return device_rows[id - 1];
}

const CoreGeometry& geometry(device_id id) { return kCoreGeometry[row(id).inst_set]; }

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (fold(*a) != fold(*b)) return false;
  return *a == *b;
}

}  // namespace

int getInstSet(device_id id) { return row(id).inst_set; }
const char* getDvsProcName(device_id id) { return row(id).name; }
proc_type getDvsProcType(device_id id) { return row(id).proc_type; }
int supports_extended_mode(device_id id) { return row(id).extended; }

int convertDvsProcName(const char* name, device_id* id) {
  if (name == nullptr) return 0;
  for (int i = 0; i < DEVICE_COUNT; ++i) {
    if (same_name(name, device_rows[i].name)) {
      *id = i + 1;
      return 1;
    }
  }
  return 0;
}

int isDvsProcTypeSupported(uint32_t code) {
  uint16_t wanted = static_cast<uint16_t>(code & 0xFFFFu);
  for (const DeviceRow& device : device_rows)
    if (device.proc_type == wanted) return 1;
  return 0;
}

device_id convertDvsProcType(uint32_t code) {
  uint16_t wanted = static_cast<uint16_t>(code & 0xFFFFu);
  for (int i = 0; i < DEVICE_COUNT; ++i)
    if (device_rows[i].proc_type == wanted) return i + 1;
  // Does not return, so no value is needed here.
  mg_internal_error("isDvsProcTypeSupported(code)", __FILE__, __LINE__);
}

unsigned getRomWidth(device_id id) { return geometry(id).rom_width; }
unsigned getRamWidth(device_id id) {
  // Called only for its range check; the width is the same for every device.
  row(id);
  return 8;
}
uint32_t getProgramLocations(device_id id) { return row(id).program_locations; }
uint32_t getLocationsPerPage(device_id id) { return geometry(id).locations_per_page; }
uint32_t getNumberOfPages(device_id id) { return row(id).pages; }
uint32_t getDataLocations(device_id id) { return row(id).data_locations; }
uint32_t getLocationsPerBank(device_id id) { return geometry(id).locations_per_bank; }
uint32_t getNumberOfBanks(device_id id) { return row(id).banks; }
uint32_t getMaxROMAddr(device_id id) { return geometry(id).max_rom_address; }
uint32_t getMaxRAMAddr(device_id id) { return geometry(id).max_ram_address; }

uint16_t getDataBankNumber(device_id id, uint32_t address) {
  // On _Morva, 0x1A5 >> 7 is bank 3, and getDataBankOffset gives 0x1A5 & 0x7F = 0x25.
  return static_cast<uint16_t>((address >> geometry(id).bank_shift) & 0xFFFFu);
}

uint8_t getDataBankOffset(device_id id, uint32_t address) {
  // The mask works because bank sizes are powers of two; the largest, 0x100, still leaves an
  // offset that fits in 8 bits.
  return static_cast<uint8_t>(address & (geometry(id).locations_per_bank - 1u));
}

int isGpr(device_id id, uint32_t address) {
  const DeviceRow& device = row(id);
  if (device.inst_set == _Zunda) return 1;
  // Compares the offset, not the whole address, so the same limit applies in every bank.
  return getDataBankOffset(id, address) >= device.first_gpr ? 1 : 0;
}
