/*
 * Turns a description file into word records, helps a generator parse their words, and writes its
 * finished text. Failed reads and writes end the process through fail(). The parsing helpers
 * instead return false and leave the message to the caller, who knows the line.
 */
#include "description.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

namespace mggen {

void fail(const std::string& file, int line, const std::string& why) {
  if (line > 0)
    std::cerr << file << ":" << line << ": error: " << why << "\n";
  else
    std::cerr << file << ": error: " << why << "\n";
  std::exit(1);
}

std::vector<Record> read_records(const std::string& path) {
  std::ifstream in(path);
  if (!in) fail(path, 0, "cannot open the file");
  std::vector<Record> records;
  std::string text;
  int line = 0;
  while (std::getline(in, text)) {
    ++line;
    std::string::size_type hash = text.find('#');
    // Cuts at the first '#' even inside a word, so no record holds that character.
    if (hash != std::string::npos) text.erase(hash);
    std::istringstream words(text);
    Record record;
    record.line = line;
    std::string word;
    while (words >> word) record.words.push_back(word);
    if (!record.words.empty()) records.push_back(std::move(record));
  }
  // getline also stops at end of file; bad() singles out a real read error.
  if (in.bad()) fail(path, line, "read error");
  return records;
}

bool parse_number(const std::string& text, uint32_t& value) {
  if (text.empty()) return false;
  uint64_t result = 0;
  std::string::size_type i = 0;
  unsigned base = 10;
  // A bare "0x" stays decimal and is refused at its 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    i = 2;
  }
  for (; i < text.size(); ++i) {
    char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
    result = result * base + digit;
    // Tested after each digit, so the 64-bit result cannot wrap; 4294967296 is refused at its last
    // digit.
    if (result > 0xFFFFFFFFu) return false;
  }
  value = static_cast<uint32_t>(result);
  return true;
}

bool split_attribute(const std::string& word, std::string& key, std::string& value) {
  std::string::size_type eq = word.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  key = word.substr(0, eq);
  // Only the first '=' splits: "a=b=c" gives "a" and "b=c".
  value = word.substr(eq + 1);
  return true;
}

std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}

void write_output(const std::string& path, const std::string& text) {
  std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffered text, so the test below also catches errors that appear only
    // then.
    out.close();
    if (!out) {
      std::remove(temp.c_str());
      fail(path, 0, "cannot write the file");
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    fail(path, 0, "cannot write the file");
  }
}

}  // namespace mggen
