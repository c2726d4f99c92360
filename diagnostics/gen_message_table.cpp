// Build-time generator: reads the message description file and writes the
// C++ definition of message_table. It refuses a description that breaks the
// table's rules, so a bad edit fails the build instead of a run.
//
//   gen_message_table messages.def message_table.cpp

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Row {
  long number = 0;
  std::string text;
  bool has_help = false;
  std::string help;
  int line = 0;
};

constexpr std::size_t kRowCount = 219;
constexpr std::size_t kMaxTextLength = 101;

[[noreturn]] void fail(const std::string& file, int line, const std::string& why) {
  std::cerr << file << ":" << line << ": " << why << "\n";
  std::exit(1);
}

// Parses the quoted text of an entry line starting at `pos` (the opening quote).
bool parse_quoted(const std::string& s, std::size_t pos, std::string& out, std::size_t& end) {
  if (pos >= s.size() || s[pos] != '"') return false;
  out.clear();
  for (std::size_t i = pos + 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\\') {
      if (i + 1 >= s.size()) return false;
      char n = s[++i];
      if (n != '"' && n != '\\') return false;
      out += n;
    } else if (c == '"') {
      end = i + 1;
      return true;
    } else {
      out += c;
    }
  }
  return false;
}

// Only the conversions the reporter's callers pass are allowed.
bool conversions_ok(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    std::string rest = text.substr(i + 1, 2);
    if (rest.rfind("%", 0) == 0 || rest.rfind("s", 0) == 0 || rest.rfind("d", 0) == 0 ||
        rest.rfind("c", 0) == 0) {
      i += 1;
    } else if (rest == "ld") {
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

std::string cxx_literal(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: gen_message_table messages.def output.cpp\n";
    return 1;
  }
  const std::string in_name = argv[1];
  std::ifstream in(in_name);
  if (!in) fail(in_name, 0, "cannot open");

  std::vector<Row> rows;
  std::string line;
  int line_no = 0;
  bool want_help = false;
  while (std::getline(in, line)) {
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (want_help) {
      if (line.size() < 2 || line[0] != ' ') fail(in_name, line_no, "indented help line expected");
      std::string help = line.substr(line.find_first_not_of(' '));
      Row& row = rows.back();
      if (help == "-") {
        row.has_help = false;
      } else if (help == "\"\"") {
        row.has_help = true;
      } else {
        row.has_help = true;
        row.help = help;
      }
      want_help = false;
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    Row row;
    row.line = line_no;
    std::size_t sp = line.find(' ');
    if (sp == std::string::npos) fail(in_name, line_no, "number and quoted text expected");
    try {
      std::size_t used = 0;
      row.number = std::stol(line.substr(0, sp), &used);
      if (used != sp) throw std::invalid_argument("number");
    } catch (const std::exception&) {
      fail(in_name, line_no, "bad message number");
    }
    std::size_t end = 0;
    if (!parse_quoted(line, sp + 1, row.text, end) || end != line.size())
      fail(in_name, line_no, "quoted text expected after the number");
    if (row.text.size() > kMaxTextLength) fail(in_name, line_no, "text longer than 101 characters");
    if (!conversions_ok(row.text)) fail(in_name, line_no, "text uses a conversion other than %s %d %ld %c");
    rows.push_back(row);
    want_help = true;
  }
  if (want_help) fail(in_name, line_no, "help line missing at end of file");

  std::set<long> seen;
  for (const Row& r : rows) {
    if (r.number < 0 || r.number > 0x7fffffffL) fail(in_name, r.line, "number out of range");
    if (!seen.insert(r.number).second) fail(in_name, r.line, "duplicate message number");
  }
  if (rows.size() != kRowCount) {
    fail(in_name, line_no, "the table must have " + std::to_string(kRowCount) + " rows, found " +
                               std::to_string(rows.size()));
  }

  std::ostringstream out;
  out << "// Generated from messages.def by gen_message_table. Do not edit.\n"
      << "#include \"diagnostics/errdefs.h\"\n\n"
      << "const message_def message_table[] = {\n";
  for (const Row& r : rows) {
    out << "    {" << r.number << ", " << cxx_literal(r.text) << ", "
        << (r.has_help ? cxx_literal(r.help) : std::string("nullptr")) << "},\n";
  }
  out << "};\n\n"
      << "static_assert(sizeof(message_table) / sizeof(message_table[0]) == MESSAGE_TABLE_SZ);\n";

  std::ofstream o(argv[2], std::ios::binary | std::ios::trunc);
  o << out.str();
  o.close();
  if (!o) fail(argv[2], 0, "cannot write");
  return 0;
}
