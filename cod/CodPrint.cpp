// Debug dumps of the COD records and of the whole model.

#include <iomanip>
#include <ostream>

#include "cod/Cod.h"
#include "objfile/Data.h"
#include "objfile/UtMisc.h"

namespace cod {

namespace {

// ", <name>" for a symbol-type code, ", <bad type>" past the last code.
std::string typeText(unsigned code) {
  // The null check has to come before the text is joined, because building a std::string from a
  // null pointer is undefined.
  const char* name = symbolTypeName(code);
  return name != nullptr ? std::string(", <") + name + ">" : std::string(", <bad type>");
}

// N is deduced from the argument, so one function serves the directory's text fields whatever
// their capacity. The length is passed beside the array because the count is a directory field of
// its own.
template <std::size_t N>
void printText(std::ostream& os, const char* label, unsigned len, const std::array<char, N>& chars) {
  os << "   " << label << "=" << countedText(len, chars) << "\n";
}

// Taking a long widens the field before it is streamed: a one-byte field sent to the stream
// directly would come out as a character, not as a number.
void printNumber(std::ostream& os, const char* label, long value) {
  os << "   " << label << "=" << value << "\n";
}

}  // namespace

// Prints the fields as they are stored, without following block numbers or checking ranges, so a
// directory with odd values can still be dumped. Apart from the index slots, zero fields are
// printed too.
void Directory::print(std::ostream& os) const {
  os << "Directory: \n";
  // Slots holding 0 are left out; the number in brackets is the slot's position, so gaps in the
  // printed sequence are unused slots.
  for (int i = 0; i < INDEX_ENTRIES; ++i)
    if (Index[i] != 0) os << "   Index[" << i << "]=" << Index[i] << "\n";
  printNumber(os, "SourceLen", SourceLen);
  printText(os, "Source", SourceLen, Source);
  printNumber(os, "DateLen", DateLen);
  printText(os, "Date", DateLen, Date);
  printNumber(os, "Time", Time);
  printNumber(os, "VersionLen", VersionLen);
  printText(os, "Version", VersionLen, Version);
  printNumber(os, "CompilerLen", CompilerLen);
  printText(os, "Compiler", CompilerLen, Compiler);
  printNumber(os, "NoticeLen", NoticeLen);
  printText(os, "Notice", NoticeLen, Notice);
  printNumber(os, "SymTab", SymTab);
  printNumber(os, "SymEnd", SymEnd);
  printNumber(os, "NamTab", NamTab);
  printNumber(os, "NamEnd", NamEnd);
  printNumber(os, "LineTab", LineTab);
  printNumber(os, "LineEnd", LineEnd);
  printNumber(os, "AddrSize", AddrSize);
  printNumber(os, "HighAddr", HighAddr);
  printNumber(os, "NextDir", NextDir);
  printNumber(os, "MemMapOfs", MemMapOfs);
  printNumber(os, "MemMapEnd", MemMapEnd);
  printNumber(os, "LocalVars", LocalVars);
  printNumber(os, "LocalEnd", LocalEnd);
  printNumber(os, "CodType", CodType);
  printNumber(os, "ProcessorLen", ProcessorLen);
  printText(os, "Processor", ProcessorLen, Processor);
  printNumber(os, "LSymTab", LSymTab);
  printNumber(os, "LSymEnd", LSymEnd);
  printNumber(os, "MessTab", MessTab);
  printNumber(os, "MessEnd", MessEnd);
  printNumber(os, "IsExtended", IsExtended);
  os << "   Spare=";
  // Without the cast each uint8_t would be written as a raw character.
  for (uint8_t b : Spare) os << static_cast<unsigned>(b) << " ";
  os << "\n";
}

// Hands the bytes to a temporary Data object, which does the formatting of the dump.
void Block::print(std::ostream& os) const {
  os << "Block: " << "--sizeof(Block)=" << BLOCK_SIZE << "\n";
  Data(static_cast<uint32_t>(bytes.size()), bytes.data()).print(os);
  os << "\n";
}

// The width set by std::setw holds for the next output only, so it is set again before each padded
// column. NameLen and SymbolType are cast so that they print as numbers.
void Symbol::print(std::ostream& os) const {
  os << "Symbol: " << "   NameLen=" << std::setw(3) << static_cast<int>(NameLen)
     << ",  Name=" << std::setw(13) << name() << ",  SymbolType=" << std::setw(3)
     << static_cast<unsigned>(SymbolType) << ",  SymbolValue=" << std::setw(4) << SymbolValue
     << typeText(SymbolType) << "\n\n";
}

void SourceName::print(std::ostream& os) const {
  os << "SourceName: " << "   FileNameLen=" << std::setw(3) << static_cast<unsigned>(FileNameLen)
     << ",  FileName=" << name() << "\n";
}

// CodeAddress is cast to unsigned before formatting because the record keeps the low 16 bits of an
// address as a signed number. Address 0x9000 is held as -28672, and the cast turns it back into
// 0x9000 instead of letting the sign spread into higher digits.
void LineInfo::print(std::ostream& os) const {
  os << "LineInfo: " << "   FileNum=" << std::setw(3) << static_cast<int>(FileNum)
     << ",  Flags=" << std::setw(4) << hexPrint(Flags, 1) << ",  Line=" << std::setw(5) << Line
     << ",  CodeAddress=" << std::setw(5) << hexPrint(static_cast<uint16_t>(CodeAddress), 2)
     << "\n";
}

// Both ends are made unsigned 16-bit values first, for the same reason as the code address of a
// line record.
void MemoryMap::print(std::ostream& os) const {
  os << "MemoryMap: " << "   Start=" << std::setw(5) << hexPrint(static_cast<uint16_t>(Start), 2)
     << ",  Last=" << std::setw(5) << hexPrint(static_cast<uint16_t>(Last), 2) << "\n";
}

// Type is printed as a signed number but looked up as an unsigned 16-bit one, so a Type of -1
// shows as -1 and is looked up as 65535.
void LongSymbol::print(std::ostream& os) const {
  os << "LongSymbol: " << "   NameLen=" << std::setw(3) << static_cast<int>(NameLen)
     << ",  Type=" << std::setw(3) << Type << ",  Value=" << std::setw(10)
     << hexPrint(static_cast<uint32_t>(Value), 4) << ",  Name= " << Name
     << typeText(static_cast<uint16_t>(Type)) << "\n\n";
}

void LocalGroup::print(std::ostream& os) const {
  os << "LocalGroup----{\n";
  os << "   StartAddr=" << std::setw(10) << hexPrint(static_cast<uint32_t>(StartAddr), 4)
     << ",  EndAddr=" << std::setw(10) << hexPrint(static_cast<uint32_t>(EndAddr), 4) << "\n";
  // The group's symbols print through Symbol::print, so the braces around them are what tells them
  // from the global symbols in a full dump.
  for (const Symbol& s : Symbols) s.print(os);
  os << "}----LocalGroup\n\n";
}

void DebugMsg::print(std::ostream& os) const {
  os << "DebugMsg: " << "   Address=" << std::setw(10) << hexPrint(static_cast<uint32_t>(Address), 4)
     << ",  Type=" << std::setw(3) << Type << ",  MsgLen=" << std::setw(3)
     << static_cast<int>(MsgLen) << ",  Msg= " << Msg << "\n";
}

// Dumps the model in a fixed order. The line, memory map and raw data tables are held per
// directory, and their index k is the position of the directory they belong to, as Cod::make fills
// them.
void Cod::print(std::ostream& os) const {
  for (std::size_t k = 0; k < cDirectory.size(); ++k) {
    os << "Directory[" << k << "]=\n";
    cDirectory[k].print(os);
  }
  for (const Symbol& s : cSymbol) s.print(os);
  for (const SourceName& s : cSourceName) s.print(os);
  for (std::size_t k = 0; k < cLineInfoTable.size(); ++k) {
    os << "LineInfoTable[" << k << "]=\n";
    for (const LineInfo& l : cLineInfoTable[k]) l.print(os);
  }
  for (std::size_t k = 0; k < cMemoryMapList.size(); ++k) {
    os << "MemoryMapList[" << k << "]=\n";
    for (const MemoryMap& m : cMemoryMapList[k]) m.print(os);
  }
  for (const LongSymbol& s : cLongSymbol) s.print(os);
  for (const LocalGroup& g : cLocalGroup) g.print(os);
  for (const DebugMsg& m : cDebugMsg) m.print(os);
  for (std::size_t k = 0; k < cRawDataMap.size(); ++k) {
    os << "RawDataMap[" << k << "]=\n";
    for (const auto& [i, block] : cRawDataMap[k]) {
      // This is the slot in the directory's Index, not the number of the block within the file.
      os << "Code Index=" << i << "\n";
      block.print(os);
    }
  }
}

}  // namespace cod
