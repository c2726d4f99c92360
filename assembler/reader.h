#pragma once
// Source reading and line dispatch: the next line from the main file, an
// include file or a WHILE body; read-time substitution; classification
// into label, opcode and operand; dispatch by line kind; the emitters.

#include <cstddef>
#include <cstdint>
#include <string>

namespace harnex {

enum LineKind : uint8_t { kLineEmpty = 0, kLineDirective = 1, kLineInstruction = 2, kLineSpecial = 3,
                          kLineAssignment = 4, kLineMacroCall = 5 };

bool ReadSourceLine(std::string& full, std::string& code);
void ProcessLine(const std::string& full, const std::string& code);
std::string SubstituteLine(const std::string& text, size_t limit, bool evaluate);

void EmitWord(int32_t v);
void EmitByte(uint8_t b);
// Cuts a value to the selected core's word width (message 303 when it
// does not fit).
uint16_t TruncateToCoreWidth(int32_t v);
void EmitConfigByte(uint8_t b);

int32_t DestinationOperand(const std::string& text);
int32_t AccessOperand(const std::string& text, int32_t r, bool relocatable);
int32_t FastOperand(const std::string& text);
bool IsAccessBankAddress(int32_t r);

// Block stack and the include, IF and WHILE levels.
constexpr int kMaxIncludes = 5;
constexpr int kMaxIfs = 16;
constexpr int kMaxWhiles = 8;
constexpr int kMaxWhileLines = 100;
constexpr int kMaxWhileIterations = 256;
// The work one pass may replay. Replayed lines are the tests of loop
// conditions, loop bodies, macro expansions, the lines of files read inside
// them and the lines of a file read again; loops, macros and inclusions
// nest and multiply, so these bound what a small source can make the
// assembler do. Lines the source holds once (the distinct files it reads)
// are its own size and draw on no budget; rather, every byte of them adds a
// replayed line to the budget, so that straight-line calls of macros, each
// written out in the source, are no runaway (a megabyte of source may
// replay two million lines). A source whose loops each keep to their bound
// of rounds and that replays up to the base of lines assembles, however
// long its listing (three nested loops of 60 rounds replay under half of it).
constexpr long kMaxReplayedLines = 1000000;
// Symbols defined and cross references recorded by replayed lines: one line
// may make dozens (a LOCAL or CBLOCK list), and each is kept to the end of
// the run. A source byte adds one for every kSourceBytesPerRecord.
constexpr long kMaxReplayedRecords = 500000;
constexpr long kSourceBytesPerRecord = 8;
// Words and bytes that replayed lines place (DW, DB, DATA, RES and the
// like; a line of data may place a hundred): four times the largest
// program memory, which no program that does not overwrite itself passes.
constexpr long kMaxReplayedPlacements = 4L << 20;
// Searching for and opening a file costs the system calls of some dozens
// of lines: an inclusion in a loop or an expansion, or of a file read
// before, counts as this many replayed lines.
constexpr long kReplayedLinesPerInclusion = 40;
void CountReplayedLine();
void CountReplayedRecord();
void CountReplayedInclusion();
// Whether the pass has passed its budget of replayed lines or of records;
// the first time, error 179 says which. Loops then end at their next round,
// no macro expands and no file is read again. The number of errors,
// warnings and messages a pass reports never stops it: their text is
// bounded instead (report.h).
bool ReplayLimitReached();
// Whether the line being assembled comes from a WHILE body or a macro
// expansion, a file read inside one or a file read again: such lines may be
// listed again and again, so their listing has a bound of its own.
bool ReplayingLines();

void PushBlock(uint8_t kind);
void PopBlock();
uint8_t TopBlock();
bool BlockStackEmpty();
int IncludeTop();
int& IfTopRef();
bool IfState(int level);
void OpenIfLevel(bool condition);
void CloseIfLevel();
bool ElseLevel();         // false when no level or ELSE not allowed
int& WhileTopRef();

bool OpenIncludeFile(const std::string& path, const std::string& shown);
void StartWhile(const std::string& condition);
void EndWhile();
uint16_t& NextFileNumberRef();

void ResetReaderPass();
void RewindMainSource();
// Ends the run (IoFailure) when a source file still open changed since the
// run first read it: the outputs would not come from one version of it.
void CheckSourcesUnchanged();
void CloseAllSources();

}  // namespace harnex
