// Build-time generator: turns symbol_types.txt (code and name per line) into
// the C++ table of symbol-type names. Checks that the codes run from 0
// without gaps and that every name is a plain identifier.

#include <cctype>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: gen_symbol_types <symbol_types.txt> <output.cpp>\n";
    return 1;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "gen_symbol_types: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::vector<std::string> names;
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    long code = -1;
    std::string name, extra;
    fields >> code >> name;
    bool plain = !name.empty();
    for (char c : name) plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    if (!fields || (fields >> extra) || code != static_cast<long>(names.size()) || !plain) {
      std::cerr << argv[1] << ":" << lineNo << ": expected code " << names.size()
                << " and a name\n";
      return 1;
    }
    names.push_back(name);
  }
  std::ofstream out(argv[2]);
  out << "// Generated from symbol_types.txt by gen_symbol_types; do not edit.\n"
      << "#include \"cod/CodRecords.h\"\n\n"
      << "namespace cod {\n\n"
      << "namespace {\n"
      << "const char* const SymbolNames[] = {\n";
  for (const std::string& n : names) out << "    \"" << n << "\",\n";
  out << "};\n"
      << "}  // namespace\n\n"
      << "static_assert(sizeof SymbolNames / sizeof SymbolNames[0] == SYMBOL_TYPE_MAX + 1,\n"
      << "              \"symbol_types.txt and SYMBOL_TYPE_MAX disagree\");\n\n"
      << "const char* symbolTypeName(unsigned code) {\n"
      << "  return code <= static_cast<unsigned>(SYMBOL_TYPE_MAX) ? SymbolNames[code] : nullptr;\n"
      << "}\n\n"
      << "}  // namespace cod\n";
  out.close();
  if (!out) {
    std::cerr << "gen_symbol_types: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
