#pragma once
// Token- and line-level mutations of C source, for the compiler fuzzer.
//
// A source is cut into tokens by a small C scanner that keeps everything
// between tokens (blanks, comments, line ends) with the token before it, so
// the tokens joined give the source back byte for byte. A mutation works on
// that list or on the source's lines, and always gives text: it never
// checks whether the result is C.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace zvfuzz {

struct Token {
  std::string text;   // the token itself
  std::string space;  // what follows it up to the next token
};

// The tokens of `source`; a preprocessor directive is one token up to its
// line end (continuation lines included), a string or character literal one
// token even when unterminated.
std::vector<Token> tokenize(const std::string& source);
std::string join(const std::vector<Token>& tokens);

class Mutator {
 public:
  // `donors` are the other sources that splicing takes lines and tokens
  // from (they may include the one being mutated).
  explicit Mutator(std::uint64_t seed, const std::vector<std::string>* donors) : rng_(seed), donors_(donors) {}

  // `source` after 1 to `max_mutations` mutations; `applied` gets one short
  // name per mutation (for the failure report).
  std::string mutate(const std::string& source, int max_mutations, std::vector<std::string>* applied);

  std::mt19937_64& rng() { return rng_; }
  // A uniform integer in [0, n); 0 when n is 0.
  std::size_t pick(std::size_t n);

 private:
  std::string mutate_once(const std::string& source, std::string* name);
  std::string token_mutation(std::vector<Token> tokens, std::string* name, bool gentle);
  std::string line_mutation(const std::string& source, std::string* name);
  std::string dictionary_token();
  std::string interesting_number();
  const std::string& donor();

  std::mt19937_64 rng_;
  const std::vector<std::string>* donors_;
};

// A generated program whose one statement nests deeply or chains one
// operator over many operands: conditionals, parentheses, casts, subscripts,
// calls, unary operators and assignments nested, or a chain of any binary
// operator over operands of one type, at depths drawn around and past the
// compilers' limits. `name` gets the shape, type and depth.
std::string deep_source(std::mt19937_64& rng, std::string* name);

}  // namespace zvfuzz
