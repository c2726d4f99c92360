#pragma once
// The device table: every device the tool chain knows, its core, name,
// processor-type code, extended-mode flag and memory geometry. Pure lookups
// over constant rows generated from devices.txt; no set-up, no state.
//
// Inside a program a device is its identifier 1..DEVICE_COUNT; files carry
// the processor-type code and command lines the name. A lookup by an
// identifier outside the table ends the program (see mg_assert.h).

#include <cstdint>

// Instruction-set codes: the core of a device.
enum InstSet : int {
  _Morva = 1,  // 14-bit core
  _Pelka = 2,  // 16-bit core, word-addressed program memory
  _Kesta = 3,  // 12-bit core
  _Zunda = 4,  // Zundar core: 16-bit instructions, byte-addressed program memory
};

using device_id = int;     // 1..DEVICE_COUNT
using proc_type = uint16_t;

inline constexpr int DEVICE_COUNT = 321;

// The compilers' device while no processor is named.
inline constexpr device_id DEFAULT_DEVICE = 257;

// Identity.
int getInstSet(device_id id);
const char* getDvsProcName(device_id id);  // the table's spelling, constant storage
proc_type getDvsProcType(device_id id);
int supports_extended_mode(device_id id);  // 1 on devices with the extended instruction set

// 1 and the identifier stored in *id when a row's name equals `name`, letter
// case ignored (nothing else is normalised); 0 and *id untouched otherwise.
// The generic processor name "Zunda" is no row: callers test for it.
int convertDvsProcName(const char* name, device_id* id);

// Processor-type codes; bits above the low 16 of `code` are ignored.
int isDvsProcTypeSupported(uint32_t code);
// The identifier of the row with `code`; a code no row has ends the program,
// so callers holding a code from a file ask isDvsProcTypeSupported first.
device_id convertDvsProcType(uint32_t code);

// Memory geometry. Program memory is counted in locations of getRomWidth
// bits (an instruction word, or a byte on _Zunda), data memory in bytes.
unsigned getRomWidth(device_id id);
unsigned getRamWidth(device_id id);
uint32_t getProgramLocations(device_id id);
uint32_t getLocationsPerPage(device_id id);
uint32_t getNumberOfPages(device_id id);
uint32_t getDataLocations(device_id id);
uint32_t getLocationsPerBank(device_id id);
uint32_t getNumberOfBanks(device_id id);
uint32_t getMaxROMAddr(device_id id);  // highest program address of the device's core
uint32_t getMaxRAMAddr(device_id id);  // highest data address of the device's core

// Bank arithmetic on a data address; the address is not checked against the
// device's data memory.
uint16_t getDataBankNumber(device_id id, uint32_t address);
uint8_t getDataBankOffset(device_id id, uint32_t address);
// 1 when the address's offset in its bank is at least the device's first
// general-purpose offset (always on _Zunda).
int isGpr(device_id id, uint32_t address);
