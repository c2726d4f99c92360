#pragma once
// Reading of the device database's description files (devices.txt,
// instructions.txt) for the build-time generators: comments and blank lines
// dropped, every other line split into blank-separated words with its line
// number, and the small parsing helpers the generators share. A generator
// that refuses a file calls fail(), which names the file and line and ends
// the generator with status 1, so the build stops there.

#include <cstdint>
#include <string>
#include <vector>

namespace mggen {

struct Record {
  int line = 0;
  std::vector<std::string> words;
};

// The records of `path` in file order; a file that cannot be read fails.
std::vector<Record> read_records(const std::string& path);

// Prints "FILE:LINE: error: WHY" (no line part when `line` is 0) to standard
// error and exits with status 1.
[[noreturn]] void fail(const std::string& file, int line, const std::string& why);

// A decimal or 0x-hexadecimal number of at most 32 bits; false for any other text.
bool parse_number(const std::string& text, uint32_t& value);

// Splits "key=value"; false when the word has no '=' or an empty key.
bool split_attribute(const std::string& word, std::string& key, std::string& value);

// "0x%X" of a value, for messages and generated code.
std::string hex(uint32_t value);

// Writes `text` to `path` through a temporary file renamed into place, so a
// failed run leaves no half-written output behind.
void write_output(const std::string& path, const std::string& text);

}  // namespace mggen
