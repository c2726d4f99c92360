// zv_csmith_adapt: rewrites a generated test program (csmith) so that it
// means the same in this compiler's dialect as in standard C with 16-bit
// int, which the differential test's other compiler follows.
//
//   zv_csmith_adapt INPUT.c OUTPUT.c
//
// The dialect differs from standard C where the generated code would show:
//   - A constant takes the smallest type that holds its value: "1U" is an
//     unsigned char (so "1U > i" compares signed once promoted), 0x12345 a
//     24-bit short long. Each constant whose type differs that way is cast
//     to its standard type.
//   - A void pointer does not convert to a pointer to a qualified type:
//     "(void*)0" becomes "0", the null pointer constant of every pointer type.
//   - main is "void main (void)": the generated "int main (void)" becomes
//     that, and its "return 0;" a plain "return;".
//   - There is no printf: the lines that print are dropped (they only run
//     when main is asked to print each value, which it never is here).
// Integer promotion, which the dialect leaves out by default, is asked for
// with -Oi+ by the harness, not here.

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mutate.h"
#include "testsupport.h"

namespace {

// The standard type of an integer constant (int 16 bits, long 32) when the
// dialect's type differs from it in a way that can change a result; empty
// when they agree or when promotion makes them agree.
std::string standard_cast(const std::string& token) {
  std::string digits = token;
  bool is_unsigned = false, is_long = false;
  while (!digits.empty() && std::strchr("uUlL", digits.back()) != nullptr) {
    if (digits.back() == 'u' || digits.back() == 'U') is_unsigned = true;
    else is_long = true;
    digits.pop_back();
  }
  if (digits.empty()) return "";
  const bool decimal = digits[0] != '0';
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(digits.c_str(), &end, 0);
  if (errno != 0 || end == nullptr || *end != '\0') return "";  // a float or an odd token: leave it
  if (is_long && is_unsigned) return "";  // unsigned long either way
  if (is_long) {
    // Long either way unless it does not fit: then the dialect keeps long
    // while standard C takes unsigned long (hexadecimal and octal).
    return value > 0x7FFFFFFFull && !decimal ? "unsigned long" : "";
  }
  if (is_unsigned) {
    // The dialect takes unsigned char up to 0xFF and a 24-bit type up to
    // 0xFFFFFF; standard C unsigned int up to 0xFFFF, then unsigned long.
    if (value <= 0xFF) return "unsigned int";
    if (value > 0xFFFF && value <= 0xFFFFFF) return "unsigned long";
    return "";
  }
  // No suffix: from 0x8000 (hexadecimal 0x10000) to 0xFFFFFF the dialect
  // takes a 24-bit type, standard C long.
  if (value > (decimal ? 0x7FFFull : 0xFFFFull) && value <= 0xFFFFFFull) return "long";
  // A decimal constant past long: the dialect keeps its bits as a long.
  if (decimal && value > 0x7FFFFFFFull) return "unsigned long";
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zv_csmith_adapt INPUT.c OUTPUT.c\n");
    return 2;
  }
  std::vector<zvfuzz::Token> tokens = zvfuzz::tokenize(zvtest::read_file(argv[1]));
  std::vector<zvfuzz::Token> out;
  bool in_main = false;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const zvfuzz::Token& t = tokens[i];
    // "( void * ) 0" -> "0"
    if (t.text == "(" && i + 4 < tokens.size() && tokens[i + 1].text == "void" && tokens[i + 2].text == "*" &&
        tokens[i + 3].text == ")" && tokens[i + 4].text == "0") {
      out.push_back(zvfuzz::Token{"0", tokens[i + 4].space});
      i += 4;
      continue;
    }
    // "int main (void)" -> "void main (void)", and its "return 0;" (the
    // last statement of the generated main) -> "return;": main is void here.
    if (t.text == "int" && i + 4 < tokens.size() && tokens[i + 1].text == "main" && tokens[i + 2].text == "(" &&
        tokens[i + 3].text == "void" && tokens[i + 4].text == ")") {
      out.push_back(zvfuzz::Token{"void", t.space});
      in_main = true;
      continue;
    }
    if (in_main && t.text == "return" && i + 2 < tokens.size() && tokens[i + 1].text == "0" &&
        tokens[i + 2].text == ";") {
      out.push_back(zvfuzz::Token{"return", ""});
      ++i;
      continue;
    }
    if (!t.text.empty() && std::isdigit(static_cast<unsigned char>(t.text[0]))) {
      const std::string cast = standard_cast(t.text);
      if (!cast.empty()) {
        out.push_back(zvfuzz::Token{"((" + cast + ")" + t.text + ")", t.space});
        continue;
      }
    }
    out.push_back(t);
  }
  // Lines that print go (the tokens of one line are rejoined first).
  const std::string text = zvfuzz::join(out);
  std::string result;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(begin, end - begin);
    if (line.find("printf") == std::string::npos) result += line;
    begin = end;
  }
  zvtest::write_file(argv[2], result);
  return 0;
}
