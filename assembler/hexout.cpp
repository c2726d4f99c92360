// The hex output writer: the program image, page by page in ascending
// order, cut into records of consecutive used bytes within aligned chunks.

#include "assembler/hexout.h"

#include <cerrno>

#include "assembler/image.h"
#include "assembler/report.h"
#include "assembler/state.h"
#include "assembler/util.h"
#include "platform/atomic_file.h"

namespace harnex {

namespace {

// Turns the assembled program image into text lines and writes them to one output file, or to two
// for split low and high bytes. SetHexFileName stores the base name here and has to run before
// HexFileNames or WriteHexFile, which both get their names and types from HexFiles. WriteHexFile
// passes each pair to WriteOneFile, which opens the file, has HexLines build the whole text in
// memory, then writes and commits it. HexLines walks pages, blocks and chunks, and the record
// helpers add counts and checksums.
std::string hexFileName;

// The last byte makes all bytes of the record sum to 0 modulo 256. Count 2, address 0, type 4 and
// two zero data bytes sum to 6, giving FA. The outer mask turns 256 into 00 when the sum is
// already a multiple of 256. The count comes from the caller because INHX16 passes words, not
// bytes.
std::string IntelRecord(uint8_t count, uint16_t address, uint8_t type, const std::vector<uint8_t>& data) {
  uint32_t sum = count + (address >> 8) + (address & 0xFF) + type;
  std::string r = ":" + Hex2Text(count) + Hex4Text(address) + Hex2Text(type);
  for (uint8_t b : data) {
    r += Hex2Text(b);
    sum += b;
  }
  return r + Hex2Text((256 - (sum & 0xFF)) & 0xFF);
}

// The count covers the two address bytes and the checksum as well as the data, hence the 3: 16
// data bytes give 13 hex. The checksum is the ones' complement of the sum, so a count of 3 with
// address 0 and no data gives FC.
std::string SRecord(const char* kind, uint16_t address, const std::vector<uint8_t>& data) {
  uint32_t count = static_cast<uint32_t>(data.size()) + 3;
  uint32_t sum = count + (address >> 8) + (address & 0xFF);
  std::string r = std::string(kind) + Hex2Text(count) + Hex4Text(address);
  for (uint8_t b : data) {
    r += Hex2Text(b);
    sum += b;
  }
  return r + Hex2Text(255 - (sum & 0xFF));
}

std::string ExtendedAddressRecord(uint16_t high) {
  return IntelRecord(2, 0, 4, {static_cast<uint8_t>(high >> 8), static_cast<uint8_t>(high & 0xFF)});
}

// The time is packed in decimal as hours * 100 + minutes: 905 gives "9:05 a.m." and 1345 gives
// "1:45 p.m."
std::string AsciiTime(uint16_t t) {
  int hours = t / 100, minutes = t % 100;
  const char* half = " a.m.";
  if (hours > 12) {
    hours %= 12;
    half = " p.m.";
  }
  return std::to_string(hours) + ":" + PadLeft(std::to_string(minutes), 2, '0') + half;
}

// Collects the output lines of one file of the current hex type.
std::vector<std::string> HexLines(uint8_t type) {
  std::vector<std::string> lines;
  const CodDirectoryText texts = CodTexts();
  // The split formats put only every second byte in a file, so a 32-byte chunk still yields at
  // most 16 data bytes per record.
  const size_t chunk = (type == kHexInhx8sLow || type == kHexInhx8sHigh || type == kHexAscii) ? 32 : 16;
  int pageNumber = 1;
  int pageLines = 0;
  auto asciiHeader = [&]() {
    std::string date = texts.date;
    // Seven characters are cut 2-3-2, so "05Mar24" becomes "05-Mar-24". A shorter text is shown
    // unchanged, since substr throws when its start lies past the end.
    std::string shownDate = date.size() >= 7 ? date.substr(0, 2) + "-" + date.substr(2, 3) + "-" + date.substr(5, 2)
                                             : date;
    lines.push_back("");
    lines.push_back("Source File : " + texts.source);
    lines.push_back("Date        : " + shownDate);
    lines.push_back("Time        : " + AsciiTime(texts.time));
    lines.push_back("Version     : " + texts.version);
    lines.push_back("Notice      : ");
    lines.push_back("Page Number : " + std::to_string(pageNumber));
    lines.push_back("");
    pageLines = 7;
  };
  auto addLine = [&](const std::string& line) {
    // The header sets pageLines to 7, so 49 lines fit before the count reaches 56 and the next
    // line starts a new page. pageNumber must go up before asciiHeader prints it.
    if (type == kHexAscii && pageLines > 55) {
      lines.push_back("\f");
      ++pageNumber;
      asciiHeader();
    }
    lines.push_back(line);
    ++pageLines;
  };
  if (type == kHexS1) {
    std::vector<uint8_t> name(texts.source.begin(), texts.source.end());
    lines.push_back(SRecord("S0", 0, name));
  }
  if (type == kHexAscii) asciiHeader();
  bool firstPage = true;
  for (const PageView& page : ImagePages()) {
    // Data records carry only 16 address bits, so the upper half has to precede the records of its
    // page.
    if (type == kHexInhx32) {
      if (firstPage) lines.push_back(ExtendedAddressRecord(page.highAddr));
      else addLine(ExtendedAddressRecord(page.highAddr));
    }
    firstPage = false;
    for (uint32_t blockIndex = 0; blockIndex < 128; ++blockIndex) {
      uint16_t blockNo = page.index[blockIndex];
      // Index 0 marks a 512-byte block with no storage, so nothing in it is output.
      if (blockNo == 0) continue;
      const uint8_t* data = CodeBlock(blockNo);
      for (uint32_t c = 0; c < 512; c += static_cast<uint32_t>(chunk)) {
        uint32_t chunkAddress = blockIndex * 512 + c;
        if (type == kHexAscii) {
          bool any = false;
          // One used byte is enough to print the whole chunk, including the unused bytes as the
          // block holds them.
          for (uint32_t i = 0; i < chunk; ++i) any = any || IsUsed(page, chunkAddress + i);
          if (!any) continue;
          std::string line = Hex4Text(page.highAddr) + " " + Hex4Text(chunkAddress) + "  ";
          std::string chars;
          for (uint32_t i = 0; i < chunk; ++i) {
            uint8_t b = data[c + i];
            line += Hex2Text(b) + " ";
            if (i == 15) line += " ";
            // Bit 7 is dropped before the character is chosen: C1 shows as "A", while 8A becomes
            // 0A, a control code, and shows as a space.
            uint8_t ch = b & 0x7F;
            chars.push_back(ch < 0x20 ? ' ' : static_cast<char>(ch));
          }
          addLine(line + "  " + chars);
          continue;
        }
        // Each pass takes one run of used bytes, first to last inclusive, and never crosses the
        // chunk end. With bytes 2 to 5 and 9 used, the records are four bytes at 2 and one byte at
        // 9.
        uint32_t first = 0;
        while (first < chunk) {
          if (!IsUsed(page, chunkAddress + first)) {
            ++first;
            continue;
          }
          uint32_t last = first;
          while (last + 1 < chunk && IsUsed(page, chunkAddress + last + 1)) ++last;
          uint32_t n = last - first + 1;
          uint16_t a = static_cast<uint16_t>(chunkAddress + first);
          std::vector<uint8_t> bytes;
          switch (type) {
            case kHexInhx32:
            case kHexInhx8m:
              bytes.assign(data + c + first, data + c + last + 1);
              addLine(IntelRecord(static_cast<uint8_t>(n), a, 0, bytes));
              break;
            case kHexS1:
              bytes.assign(data + c + first, data + c + last + 1);
              addLine(SRecord("S1", a, bytes));
              break;
            case kHexInhx8sLow:
            case kHexInhx8sHigh:
            case kHexInhx16: {
              // These formats address 16-bit words, so a 64K-byte page spans 8000 hex words: byte
              // address 10 in page 1 becomes word address 8008.
              uint16_t w = static_cast<uint16_t>(a / 2 + page.highAddr * 0x8000u);
              // Pairs are counted from the start of the run, so they match the image's words only
              // if the run starts on an even address and has even length.
              for (uint32_t o = first; o + 1 <= last; o += 2) {
                if (type == kHexInhx8sLow) bytes.push_back(data[c + o]);
                else if (type == kHexInhx8sHigh) bytes.push_back(data[c + o + 1]);
                else {
                  // The image holds the low byte first, while INHX16 prints the high byte first.
                  bytes.push_back(data[c + o + 1]);
                  bytes.push_back(data[c + o]);
                }
              }
              // n / 2 is the number of words. A 16-byte run gives a count of 8 in each format,
              // with 8 data bytes in a split file but 16 in INHX16.
              addLine(IntelRecord(static_cast<uint8_t>(n / 2), w, 0, bytes));
              break;
            }
            default:
              break;
          }
          first = last + 1;
        }
      }
    }
  }
  if (type == kHexS1) addLine("S9030000FC");
  else if (type == kHexAscii) addLine("");
  else addLine(":00000001FF");
  return lines;
}

bool WriteOneFile(const std::string& name, uint8_t type) {
  platform::AtomicFile file;
  if (!OpenOutputFile(file, name)) {
    // errno is saved first because the reporting calls may change it.
    const int why = errno;
    ReportError(105, "hex dump file \"" + name + "\"");
    ReportOpenFailure(name, "hex file", why);
    return false;
  }
  for (const std::string& line : HexLines(type)) {
    // Line ends are added only here, so HexLines must return its lines without them.
    std::string out = line + "\r\n";
    std::fwrite(out.data(), 1, out.size(), file.stream());
  }
  if (!file.commit()) {
    ReportCommitFailure(file, "hex file");
    return false;
  }
  return true;
}

}  // namespace

void SetHexFileName(const std::string& name) { hexFileName = name; }

namespace {

// The files the hex output of the current format goes to, with the type of
// each: INHX8S writes its low bytes and then its high bytes.
std::vector<std::pair<std::string, uint8_t>> HexFiles() {
  // Works on a copy, so the stored name keeps its form and repeated calls start from the same
  // text.
  std::string name = hexFileName;
  uint8_t type = opt.HexOutputType;
  if (HasNoExtension(name)) {
    switch (type) {
      case kHexInhx8sLow: name += ".HXL"; break;
      case kHexInhx8sHigh: name += ".HXH"; break;
      case kHexAscii: name += ".ASC"; break;
      default: name += ".HEX"; break;
    }
  }
  std::vector<std::pair<std::string, uint8_t>> files{{name, type}};
  // The high-byte name is made by replacing the last letter, so "prog" gives prog.HXL and
  // prog.HXH. A low-byte name with another extension gets no second file.
  if (type == kHexInhx8sLow && name.size() >= 3 && UpperCaseText(name.substr(name.size() - 3)) == "HXL") {
    name.back() = 'H';
    files.emplace_back(name, kHexInhx8sHigh);
  }
  return files;
}

}  // namespace

std::vector<std::string> HexFileNames() {
  std::vector<std::string> names;
  for (const auto& file : HexFiles()) names.push_back(file.first);
  return names;
}

// The file list is built once before the loop, so changing the option inside it does not alter the
// list. The option keeps the last type written, so the names of an INHX8S pair must be fetched
// with HexFileNames before this call.
bool WriteHexFile() {
  bool ok = true;
  for (const auto& [name, type] : HexFiles()) {
    opt.HexOutputType = type;
    // The write stands left of && so that a failed first file does not keep the second from being
    // tried.
    ok = WriteOneFile(name, type) && ok;
  }
  return ok;
}

}  // namespace harnex
