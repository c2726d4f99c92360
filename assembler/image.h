#pragma once
// The program-memory image of an absolute assembly, kept in the blocks of
// the COD file, and the COD writer that completes that file.

#include <cstdint>
#include <string>
#include <vector>

namespace harnex {

// Memory maps: code bytes stored, registers that exist, bad program ranges.
void MarkWordUsed(uint32_t address);
void CheckRamAddress(int32_t r);
void CheckRomAddress(int32_t k);
void SetAllRamValid();
void MarkRamInvalid(int32_t r);
// Marks registers first..last (0 <= first <= last < 4096) invalid: whole
// bytes of the map at once, so that a range costs the same few steps
// however long, in every round of a loop.
void MarkRamRangeInvalid(int32_t first, int32_t last);
void AddBadRomRange(int32_t first, int32_t last);
void FreeBadRomRanges();

// The last address the output formats hold (32-bit addresses in the
// HEX, COD and object files), in bytes for stored words and in the
// location counter's units for labels and reserved ranges.
constexpr uint64_t kLastAddress = 0xFFFFFFFF;
// The location counter in its core's address units (words on the
// word-addressed cores, else bytes), and whether it has passed the last
// address: a label or a reserved range there is refused (error 117).
uint64_t LocationUnits();
bool LocationPastAddressSpace();
// Counts units the current line could not place past the last address:
// the line reports them once, as error 117.
void RefuseUnitsPastAddressSpace(int64_t units);

void StoreCodeWord(uint16_t word);
// Reports, once each and with their count, the addresses the current line
// stored outside program memory (warning 220), in a range refused by
// __MAXROM or __BADROM (warning 228), or could not store for the hex format
// (error 133). Called when a line has been assembled.
void ReportLineRanges();
void StoreImageByte(uint8_t value);

bool CreateCodeFile(const std::string& name);
void SetCodSourceName(const std::string& path);
void SetCodProcessor(const std::string& name);
void OpenLineRefFile();
void AddLineRef();
void AddDebugMessage(uint8_t type, const std::string& text);

// Output phase.
void CompleteCodImage();             // flush, memory maps, directories
// The COD file's tables, made after the symbol tables: the debug messages
// and the source names, then (once the listing is complete) the line
// references and the directories. Every error the file may raise comes
// before the listing's totals: ReserveCodLineTable reports a full file for
// the line references the listing holds and `moreRefs` more.
void WriteCodTables();
void ReserveCodLineTable(size_t moreRefs);
void FinishCodFile();
// The line references recorded so far, and dropping those past `count`
// (the listing's closing lines, counted before they are written).
size_t LineRefCount();
void DropLineRefsFrom(size_t count);
void CommitCodeFile();               // write the COD file into place (IoFailure when it cannot be)
void DeleteCodeFile();

// Reading the image back (listing map, hex writer).
struct PageView {
  uint16_t highAddr;
  const uint16_t* index;   // 128 block numbers
  const uint8_t* used;     // 8192 bytes of used bits
};
std::vector<PageView> ImagePages();  // ascending page order
const uint8_t* CodeBlock(uint16_t block);
bool IsUsed(const PageView& page, uint32_t offset);
struct CodDirectoryText {
  std::string source, date, version;
  uint16_t time;
};
CodDirectoryText CodTexts();

void AppendSymbolBlock(const uint8_t* block);
void AppendLongSymbolBlock(const uint8_t* block);
void BeginSymbolTable();
void BeginLongSymbolTable();

void InitImage();

}  // namespace harnex
