#pragma once
// The relocatable object writer: sections, symbol entries, relocations and
// line numbers of an object-file assembly, joined into one object file at
// the end of the run. Pass 1 creates the sections and the symbol entries;
// pass 2 visits the sections again in the same order and produces their
// raw data, relocations and line numbers.

#include <cstdint>
#include <string>

namespace harnex {

// Section flags (s_flags) of the object format.
enum SectionFlag : uint32_t {
  kScnCode = 0x20,
  kScnIdata = 0x40,
  kScnUdata = 0x80,
  kScnRomdata = 0x100,
  kScnAbsolute = 0x1000,
  kScnShared = 0x2000,
  kScnOverlay = 0x4000,
  kScnAccess = 0x8000,
};

// Relocation types of the object format (r_type).
enum RelocationType : uint16_t {
  kRelCall = 1, kRelGoto = 2, kRelHigh = 3, kRelLow = 4, kRelP = 5, kRelBanksel = 6, kRelPagesel = 7,
  kRelAll = 8, kRelIbanksel = 9, kRelF = 10, kRelTris = 11, kRelMovlr = 12, kRelMovlb = 13, kRelCall2 = 14,
  kRelFF1 = 15, kRelFF2 = 16, kRelLfsr1 = 17, kRelLfsr2 = 18, kRelBra = 19, kRelCondBra = 20, kRelUpper = 21,
  kRelAccess = 22, kRelPageselWreg = 23, kRelPageselBits = 24, kRelScnSzLow = 25, kRelScnSzHigh = 26,
  kRelScnSzUpper = 27, kRelScnEndLow = 28, kRelScnEndHigh = 29, kRelScnEndUpper = 30, kRelScnEndLfsr1 = 31,
  kRelScnEndLfsr2 = 32, kRelTris4Bit = 33,
};

// Set-up: remembers the name and checks that the object file can be made
// (error 105 and the open-failure box when not).
bool OpenObjectFile(const std::string& name);
const std::string& GetObjectFileName();

// Opens (or, for an overlay section of equal flags, reopens) a section at
// `address` in its own units; the caller closes the current one first.
void BeginSection(const std::string& name, int32_t address, uint32_t flags, bool packed);
// Records the current section's size from the location counter.
void CloseSection();
bool HasCurrentSection();
std::string CurrentSectionName();
bool CurrentSectionPacked();
int32_t CurrentSectionNumber();
void ResetSectionPass();  // no current section, as at the start of a pass
// After a configuration section: no section is current until the next
// section directive.
void DetachSection();

// Symbol entries (pass 1); the result is the entry's index.
int32_t AddSymbolEntry(const std::string& name, uint8_t kind, int32_t value);
void MarkSymbolGlobal(int32_t index);
void AddFileSymbol(const std::string& name);
void AddEofSymbol();
void AddListSymbol();
void AddNolistSymbol();

// Pass 2: section bytes, line numbers and relocations.
void AddSectionByte(uint8_t value);
void AddLineNumber();
bool AddRelocation(int32_t symbolIndex, int16_t offset);

// The selected processor as the optional header and the flags carry it.
void SetObjectProcessor(uint16_t procType, int32_t romWidth, int32_t ramWidth, bool generic);

// Output phase: the whole object file is built and, when `keep`, put in
// place of any older one; otherwise nothing is written and an older file
// of the name is removed, so no stale object outlives a failed run.
// A file that cannot be written ends the run (IoFailure); one refused
// because it is an input of the run is reported as an output that cannot
// be opened.
void WriteObjectFile(bool keep);

// Seconds since 1970-01-01 00:00 UTC.
uint32_t GetTimeStamp();

void InitObjectWriter();

}  // namespace harnex
