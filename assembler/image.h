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
void FinishCodFile();                // symbol tables, names, line refs, first directory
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
