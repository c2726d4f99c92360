#pragma once
// Helpers of the assembler's language tests: assemble a source in the test's
// directory and read back the program bytes of the hex file and the lines of
// the error file.

#include <map>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"

namespace asmtest {

// The bytes an Intel HEX text places, by byte address (INHX32 records with
// extended linear addresses).
inline std::map<uint32_t, uint8_t> HexBytes(const std::string& text) {
  std::map<uint32_t, uint8_t> bytes;
  uint32_t upper = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() < 11 || line[0] != ':') continue;
    auto byteAt = [&](size_t i) { return static_cast<uint32_t>(std::stoul(line.substr(1 + 2 * i, 2), nullptr, 16)); };
    uint32_t count = byteAt(0), address = byteAt(1) << 8 | byteAt(2), type = byteAt(3);
    if (type == 4) upper = (byteAt(4) << 8 | byteAt(5)) << 16;
    if (type != 0) continue;
    for (uint32_t i = 0; i < count; ++i) bytes[upper + address + i] = static_cast<uint8_t>(byteAt(4 + i));
  }
  return bytes;
}

// Program words (little-endian byte pairs from byte address 2 × first on)
// of word-addressed cores, in address order.
inline std::vector<uint16_t> Words(const std::map<uint32_t, uint8_t>& bytes) {
  std::vector<uint16_t> words;
  for (auto it = bytes.begin(); it != bytes.end(); ++it) {
    if (it->first % 2 != 0) continue;
    auto high = bytes.find(it->first + 1);
    words.push_back(static_cast<uint16_t>(it->second | (high == bytes.end() ? 0 : high->second << 8)));
  }
  return words;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

// The numbers of the diagnostics of an error file ("Error[137]" gives 137),
// in file order.
inline std::vector<int> DiagnosticNumbers(const std::string& errorFile) {
  std::vector<int> numbers;
  for (const std::string& line : Lines(errorFile)) {
    size_t open = line.find('[');
    if (open == std::string::npos) continue;
    numbers.push_back(std::stoi(line.substr(open + 1)));
  }
  return numbers;
}

class AsmTest : public zvtest::TempDirTest {
 protected:
  zvtest::RunResult Assemble(const std::string& source, std::vector<std::string> args = {},
                             const std::string& name = "prog.asm") {
    zvtest::write_file(path(name), source);
    args.insert(args.begin(), name);
    args.push_back("/q");
    return run_tool("harnexgui", args);
  }
  std::string Read(const std::string& name) { return zvtest::read_file(path(name)); }
  bool Exists(const std::string& name) { return zvtest::exists(path(name)); }
  std::map<uint32_t, uint8_t> Program(const std::string& name = "prog.HEX") { return HexBytes(Read(name)); }
};

}  // namespace asmtest
