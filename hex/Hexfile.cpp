#include "hex/Hexfile.h"

#include <algorithm>
#include <cerrno>
#include <ostream>

#include "objfile/UtError.h"
#include "objfile/UtMisc.h"
#include "platform/atomic_file.h"
#include "platform/path.h"
#include "platform/run_files.h"

namespace {

constexpr uint32_t RECORD_BYTES = 16;  // data bytes (or words, INHX8S) of a full record
const char* const END_OF_FILE = ":00000001FF\r\n";

// One record: colon, byte count, address, type, data, checksum, CR LF. The
// checksum makes the 8-bit sum of every byte of the record zero.
class Record {
 public:
  Record(uint32_t count, uint32_t address, uint8_t type) {
    text_ = ":";
    byte(count);
    byte(address >> 8);
    byte(address);
    byte(type);
  }
  void byte(uint32_t value) {
    static const char digits[] = "0123456789ABCDEF";
    uint8_t b = static_cast<uint8_t>(value & 0xFFu);
    text_ += digits[b >> 4];
    text_ += digits[b & 0x0F];
    sum_ = static_cast<uint8_t>(sum_ + b);
  }
  // The finished line.
  std::string line() {
    byte(static_cast<uint8_t>(0x100u - sum_));
    return text_ + "\r\n";
  }

 private:
  std::string text_;
  uint8_t sum_ = 0;
};

bool put(const platform::AtomicFile& file, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), file.stream()) == text.size();
}

void reportOpenFailure(const std::string& name, int error) {
  Error::report(Error::error, "Hex::write()", withReason("Could not open hex file '" + name + "' for writing.", error),
                false);
}

// Opens the temporary file that becomes `name`. A directory of that name
// cannot be replaced by a file, so it is an output that cannot be opened.
bool openOutput(platform::AtomicFile& file, const std::string& name) {
  if (!claimOutputFile("Hex::write()", name)) return false;
  if (platform::is_directory(name)) {
    reportOpenFailure(name, EISDIR);
    return false;
  }
  if (!file.open(name)) {
    reportOpenFailure(name, file.error());
    return false;
  }
  return true;
}

// After a failed write or commit of `file`: the reason is that of its first
// failed write, else of the commit's own step.
void reportWriteFailure(const platform::AtomicFile& file, const std::string& name) {
  const int reason = file.write_error() != 0 ? file.write_error() : file.error();
  const std::string failure = "Could not write hex file '" + name + "'.";
  Error::report(Error::error, "Hex::write()", file.refused() ? failure : withReason(failure, reason), false);
}

}  // namespace

void HexRange::print(std::ostream& os) const {
  os << "HexRange: cStart=" << hexPrint(cStart, 2) << ", cData=" << '\n';
  cData.print(os);
  os << '\n';
}

bool hexrange_less(const HexRange& a, const HexRange& b) { return a.cStart < b.cStart; }

void Hex::sortRanges() { std::sort(cRanges.begin(), cRanges.end(), hexrange_less); }

bool Hex::make(const std::string& /*name*/, HexFormat /*format*/) { return false; }

void Hex::print(std::ostream& os) const {
  os << "Hex: cFileBaseName=" << cFileBaseName << ", cRanges:" << '\n';
  for (const HexRange& range : cRanges) range.print(os);
}

bool Hex::doLinearAddressRecord(std::string& out, uint32_t address, HexFormat format, bool force) {
  if (force) prevAddr = address;
  if (format == INHX8M || format == INHX8S) return (address >> 16) == 0;
  if (force || (address >> 16) != (prevAddr >> 16)) {
    prevAddr = address;
    Record record(2, 0, 0x04);
    record.byte(address >> 24);
    record.byte(address >> 16);
    out += record.line();
  }
  return true;
}

bool Hex::write(HexFormat format) {
  Outcome outcome;
  switch (format) {
    case INHX8M:
    case INHX32:
      outcome = writeOneFile(format);
      break;
    case INHX8S:
      outcome = writeSplitFiles();
      break;
    default:
      return false;
  }
  // The unfinished files are gone by now, so ending the process leaves nothing behind.
  if (outcome == Outcome::beyondReach) {
    Error::report(Error::error, "Hex::doLinearAddressRecord()",
                  "Selected hex format does not support byte addresses above 64kb; use INHX32 format!", true);
  }
  return outcome == Outcome::written;
}

Hex::Outcome Hex::writeOneFile(HexFormat format) {
  const std::string name = cFileBaseName + ".hex";
  platform::AtomicFile file;
  if (!openOutput(file, name)) return Outcome::failed;
  sortRanges();
  bool first = true;
  for (const HexRange& range : cRanges) {
    uint32_t address = range.cStart;
    uint32_t pos = 0;
    const uint32_t size = range.cData.size();
    while (pos < size) {
      std::string text;
      if (!doLinearAddressRecord(text, address, format, first)) return Outcome::beyondReach;
      first = false;
      uint32_t length = std::min(RECORD_BYTES - address % RECORD_BYTES, size - pos);
      Record record(length, address, 0x00);
      for (uint32_t i = 0; i < length; ++i) record.byte(range.cData.bytes()[pos + i]);
      text += record.line();
      if (!put(file, text)) {
        reportWriteFailure(file, name);
        return Outcome::failed;
      }
      address += length;  // wraps at 4 GB like any target address
      pos += length;
    }
  }
  if (!put(file, END_OF_FILE) || !file.commit()) {
    reportWriteFailure(file, name);
    return Outcome::failed;
  }
  return Outcome::written;
}

Hex::Outcome Hex::writeSplitFiles() {
  const std::string lowName = cFileBaseName + ".hxl";
  const std::string highName = cFileBaseName + ".hxh";
  platform::AtomicFile low;
  platform::AtomicFile high;
  if (!openOutput(low, lowName) || !openOutput(high, highName)) return Outcome::failed;
  sortRanges();
  for (const HexRange& range : cRanges) {
    uint32_t word = range.cStart >> 1;
    uint32_t pos = 0;
    const uint32_t size = range.cData.size();
    const uint8_t* bytes = range.cData.bytes();
    while (pos < size) {
      std::string lowText;
      std::string highText;
      if (!doLinearAddressRecord(lowText, word, INHX8S, false) ||
          !doLinearAddressRecord(highText, word, INHX8S, false))
        return Outcome::beyondReach;
      // A range of odd length ends in a lone low byte: its word is completed
      // with a high byte of 0x00, as a whole section of odd length would be.
      uint32_t words = (size - pos + 1) / 2;
      uint32_t length = std::min(RECORD_BYTES - word % RECORD_BYTES, words);
      Record lowRecord(length, word, 0x00);
      Record highRecord(length, word, 0x00);
      for (uint32_t i = 0; i < length; ++i) {
        uint32_t at = pos + 2 * i;
        lowRecord.byte(bytes[at]);
        highRecord.byte(at + 1 < size ? bytes[at + 1] : 0x00);
      }
      lowText += lowRecord.line();
      highText += highRecord.line();
      if (!put(low, lowText)) {
        reportWriteFailure(low, lowName);
        return Outcome::failed;
      }
      if (!put(high, highText)) {
        reportWriteFailure(high, highName);
        return Outcome::failed;
      }
      word += length;
      pos = std::min(size, pos + 2 * length);
    }
  }
  // The pair is only of use whole: neither file replaces an older one
  // before both have been written.
  if (!put(low, END_OF_FILE) || !low.finish()) {
    reportWriteFailure(low, lowName);
    return Outcome::failed;
  }
  if (!put(high, END_OF_FILE) || !high.finish()) {
    reportWriteFailure(high, highName);
    return Outcome::failed;
  }
  // Both are put in place together: when the second cannot be renamed into
  // place, the first is put back as it was.
  platform::OutputBatch pair;
  if (!low.commit()) {
    reportWriteFailure(low, lowName);
    return Outcome::failed;
  }
  if (!high.commit()) {
    reportWriteFailure(high, highName);
    return Outcome::failed;
  }
  if (!pair.commit()) {
    const std::string failed = pair.failed_target() == lowName ? lowName : highName;
    Error::report(Error::error, "Hex::write()",
                  pair.failed_refused() ? "Could not write hex file '" + failed + "'."
                                        : withReason("Could not open hex file '" + failed + "' for writing.", pair.error()),
                  false);
    return Outcome::failed;
  }
  return Outcome::written;
}
