// zv_csmith_adapt: rewrites a generated test program (csmith) so that it
// means the same in this compiler's dialect as in standard C with 16-bit
// int, which the differential test's other compiler follows.
//
//   zv_csmith_adapt [--static-locals] INPUT.c OUTPUT.c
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
//
// --static-locals writes the program for the non-extended program's static
// and overlay locals (-scs, -sco) as well: there a local or parameter
// declared without a storage class is static or overlay, set once or on
// every call, which the generated functions do not expect of their locals
// (a local's initialiser is then run once, or refused when it is not
// constant). Every local of every function is declared auto, so that only
// the generated functions' parameters take the option's class; and each
// function definition opens a data section of its own ("#pragma udata
// zvfsN", which the oracle ignores), where its static data goes, as the
// other generators' programs do: the linker puts a section within one
// bank, and a program's whole static data may not fit one.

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

// The words that begin a declaration of a local in the generated code (its
// types and qualifiers), and the storage classes, which keep theirs.
bool begins_declaration(const std::string& word) {
  static const char* const kWords[] = {"const",   "volatile", "int8_t", "uint8_t", "int16_t", "uint16_t",
                                       "int32_t", "uint32_t", "int",    "unsigned", "signed", "char",
                                       "short",   "long",     "struct", "union",   "float",   "double"};
  for (const char* w : kWords)
    if (word == w) return true;
  return false;
}

// Where the --static-locals rewriting stands in the token stream: the
// braces open (a block of a function, or another brace: a structure's
// members, an initialiser), the parentheses open, and whether the next
// token begins a statement or a declaration of a block.
class StorageRewriter {
 public:
  // What goes out before token `t`, given the last significant token
  // before it (empty at the start); `out` gets the extra tokens.
  void before(const zvfuzz::Token& t, const std::string& previous, std::vector<zvfuzz::Token>& out) {
    if (braces_.empty() && parens_ == 0 && file_statement_start_) {
      file_start_ = out.size();
      file_statement_start_ = false;
    }
    if (statement_start_ && in_block() && parens_ == 0 && begins_declaration(t.text))
      out.push_back(zvfuzz::Token{"auto", " "});
    statement_start_ = false;
    if (t.text == "{") {
      bool block = false;
      if (braces_.empty()) {
        block = previous == ")";
        if (block) {
          // A function's body: its definition opens a section first.
          out.insert(out.begin() + static_cast<std::ptrdiff_t>(file_start_),
                     zvfuzz::Token{"#pragma udata zvfs" + std::to_string(sections_++), "\n"});
        }
      } else {
        block = braces_.back() && previous != "=";
      }
      braces_.push_back(block);
      statement_start_ = block;
    } else if (t.text == "}") {
      const bool block = !braces_.empty() && braces_.back();
      if (!braces_.empty()) braces_.pop_back();
      statement_start_ = block && in_block();
      if (braces_.empty()) file_statement_start_ = true;
    } else if (t.text == "(") {
      ++parens_;
    } else if (t.text == ")") {
      if (parens_ > 0) --parens_;
    } else if (t.text == ";" && parens_ == 0) {
      statement_start_ = in_block();
      if (braces_.empty()) file_statement_start_ = true;
    } else if (!t.text.empty() && t.text[0] == '#' && braces_.empty()) {
      file_statement_start_ = true;
    }
  }

 private:
  bool in_block() const { return !braces_.empty() && braces_.back(); }

  std::vector<bool> braces_;  // true: a block of a function
  int parens_ = 0;
  bool statement_start_ = false;
  bool file_statement_start_ = true;  // the next token begins a declaration at file scope
  std::size_t file_start_ = 0;        // where the current one began in the output
  int sections_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  bool static_locals = argc == 4 && std::strcmp(argv[1], "--static-locals") == 0;
  if (argc != 3 && !static_locals) {
    std::fprintf(stderr, "usage: zv_csmith_adapt [--static-locals] INPUT.c OUTPUT.c\n");
    return 2;
  }
  const char* input = argv[argc - 2];
  const char* output = argv[argc - 1];
  std::vector<zvfuzz::Token> tokens = zvfuzz::tokenize(zvtest::read_file(input));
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
  if (static_locals) {
    std::vector<zvfuzz::Token> rewritten;
    StorageRewriter storage;
    std::string previous;
    for (const zvfuzz::Token& t : zvfuzz::tokenize(result)) {
      storage.before(t, previous, rewritten);
      rewritten.push_back(t);
      previous = t.text;
    }
    result = zvfuzz::join(rewritten);
  }
  zvtest::write_file(output, result);
  return 0;
}
