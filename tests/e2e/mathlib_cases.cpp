#include "mathlib_cases.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>

namespace mathlib {

namespace {

// Every table draws from its own generator with a fixed seed, so a failing
// case has the same index on every run.
constexpr unsigned kSeed = 20240517;

uint32_t mask_of(int bytes) { return bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1u; }

int64_t sign_extend(uint32_t v, int bytes) {
  const int shift = 64 - 8 * bytes;
  return static_cast<int64_t>(static_cast<uint64_t>(v) << shift) >> shift;
}

void put(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// One case of a two-operand routine: right operand pushed first.
std::vector<uint8_t> binary_case(uint32_t left, uint32_t right, int bytes, uint32_t result, int result_bytes) {
  std::vector<uint8_t> c;
  put(c, right, bytes);
  put(c, left, bytes);
  put(c, result, result_bytes);
  return c;
}

std::vector<uint8_t> unary_case(uint32_t operand, int bytes, uint32_t result, int result_bytes) {
  std::vector<uint8_t> c;
  put(c, operand, bytes);
  put(c, result, result_bytes);
  return c;
}

// Edge values of an n-byte integer: small numbers, the limits of both
// signednesses and their neighbours, powers of two, alternating bits.
std::vector<uint32_t> integer_edges(int bytes) {
  const uint32_t m = mask_of(bytes);
  const uint32_t top = 1u << (8 * bytes - 1);
  std::set<uint32_t> edges = {0,       1,       2,       3,       5,           7,       10,
                              100 & m, top - 1, top,     m,       m - 1,       m - 2,   top - 2,
                              top + 1, 0x55555555u & m,  0xAAAAAAAAu & m,      1u << (4 * bytes),
                              1u << (8 * bytes - 2)};
  return {edges.begin(), edges.end()};
}

// A random n-byte value of random length, so that small and large
// quotients both turn up.
uint32_t random_integer(std::mt19937& rng, int bytes) {
  const uint32_t v = rng() & mask_of(bytes);
  return v >> (rng() % (8 * bytes));
}

// Left and right operands: every pair of edges, then random pairs.
std::vector<std::pair<uint32_t, uint32_t>> integer_pairs(int bytes, std::mt19937& rng, int random_pairs) {
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  const std::vector<uint32_t> edges = integer_edges(bytes);
  for (uint32_t a : edges)
    for (uint32_t b : edges) pairs.emplace_back(a, b);
  for (int i = 0; i < random_pairs; ++i) {
    const uint32_t a = random_integer(rng, bytes);
    pairs.emplace_back(a, random_integer(rng, bytes));
  }
  return pairs;
}

std::string width_name(int bytes) { return bytes == 1 ? "08" : std::to_string(8 * bytes); }

// --- floating point on the host ----------------------------------------------------

constexpr uint32_t kNaN = 0x7FC00000u;

float as_float(uint32_t bits) { return std::bit_cast<float>(bits); }
uint32_t bits_of(float f) { return std::bit_cast<uint32_t>(f); }

// An operand as the routines read it: denormals are zeros of their sign.
double operand(uint32_t bits) {
  if ((bits & 0x7F800000u) == 0) return (bits & 0x80000000u) ? -0.0 : 0.0;
  return as_float(bits);
}

// The float the routines make of an exact (or correctly rounded double)
// result: rounded to nearest even at 24 bits as if the exponent had no
// lower limit, then flushed to a signed zero below the normal range;
// infinity above it; every NaN the quiet 0x7FC00000.
uint32_t expected_float(double x) {
  if (std::isnan(x)) return kNaN;
  const uint32_t sign = std::signbit(x) ? 0x80000000u : 0;
  const double magnitude = std::fabs(x);
  if (magnitude >= std::ldexp(0x1.ffffffp0, 127)) return sign | 0x7F800000u;
  if (magnitude == 0) return sign;
  if (magnitude < std::ldexp(1.0, -126)) {
    const float scaled = static_cast<float>(std::ldexp(magnitude, 64));
    return scaled >= std::ldexp(1.0f, -62) ? sign | 0x00800000u : sign;
  }
  return bits_of(static_cast<float>(x));
}

// Edge values: zeros, ones, halves, limits, infinities, NaNs, neighbours of
// one and of 2^24, denormals, and values that are not exact in binary.
const std::vector<uint32_t>& float_edges() {
  static const std::vector<uint32_t> edges = {
      0x00000000, 0x80000000, 0x3F800000, 0xBF800000, 0x3F000000, 0x3FC00000, 0x40000000, 0x40400000,
      0x41200000, 0x3DCCCCCD, 0xC0200000, 0x501502F9, 0xAEDBE6FF, 0x7F7FFFFF, 0xFF7FFFFF, 0x00800000,
      0x01000000, 0x7F800000, 0xFF800000, 0x7FC00000, 0xFF800001, 0x3F800001, 0x3F7FFFFF, 0x4B800000,
      0x4B800001, 0x00000001, 0x807FFFFF, 0x34000000, 0x33800000, 0x7F000000, 0xC2F6E979};
  return edges;
}

uint32_t random_float(std::mt19937& rng, unsigned low_exponent, unsigned high_exponent) {
  const uint32_t exponent = low_exponent + rng() % (high_exponent - low_exponent + 1);
  return (rng() & 0x80000000u) | (exponent << 23) | (rng() & 0x7FFFFFu);
}

std::vector<std::pair<uint32_t, uint32_t>> float_pairs(std::mt19937& rng) {
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  for (uint32_t a : float_edges())
    for (uint32_t b : float_edges()) pairs.emplace_back(a, b);
  // Moderate magnitudes, where every bit of the rounding shows.
  for (int i = 0; i < 150; ++i) {
    const uint32_t a = random_float(rng, 100, 154);
    pairs.emplace_back(a, random_float(rng, 100, 154));
  }
  // Near neighbours of either sign: cancellation and long normalisation.
  for (int i = 0; i < 80; ++i) {
    const uint32_t a = random_float(rng, 100, 154);
    const uint32_t b = (a & ~0xFFFu) ^ (rng() & 0xFFFu) ^ (rng() & 1 ? 0x80000000u : 0);
    pairs.emplace_back(a, b);
  }
  // Any exponent: overflow to infinity and underflow to zero.
  for (int i = 0; i < 80; ++i) {
    const uint32_t a = random_float(rng, 1, 254);
    pairs.emplace_back(a, random_float(rng, 1, 254));
  }
  return pairs;
}

// Float to integer: truncated toward zero, the low bytes kept; magnitudes
// of 2^32 and more, infinities and NaN give 0.
uint32_t expected_integer(uint32_t bits, int bytes) {
  const double x = operand(bits);
  if (!std::isfinite(x) || std::fabs(x) >= 4294967296.0) return 0;
  const int64_t t = static_cast<int64_t>(std::trunc(x));
  return static_cast<uint32_t>(static_cast<uint64_t>(t)) & mask_of(bytes);
}

}  // namespace

double model_operand(uint32_t bits) { return operand(bits); }
uint32_t model_float(double exact) { return expected_float(exact); }
uint32_t model_integer(uint32_t bits, int bytes) { return expected_integer(bits, bytes); }
const std::vector<uint32_t>& float_edge_values() { return float_edges(); }

uint32_t model_arithmetic(char op, uint32_t a, uint32_t b) {
  const double x = operand(a), y = operand(b);
  double exact;
  switch (op) {
    case '+': exact = x + y; break;
    case '-': exact = x - y; break;
    case '*': exact = x * y; break;
    default:
      // Division by zero decided here, not by the host's division.
      if (y == 0)
        exact = (x == 0 || std::isnan(x)) ? NAN
                                           : std::copysign(INFINITY, (std::signbit(x) != std::signbit(y)) ? -1.0 : 1.0);
      else
        exact = x / y;
  }
  return expected_float(exact);
}

// --- tables ------------------------------------------------------------------------

std::vector<Routine> division_routines() {
  std::vector<Routine> routines;
  for (int bytes = 1; bytes <= 4; ++bytes) {
    std::mt19937 rng(kSeed + bytes);
    const auto pairs = integer_pairs(bytes, rng, 60);
    const uint32_t m = mask_of(bytes);
    for (int op = 0; op < 4; ++op) {
      const bool remainder = op >= 2, is_signed = op % 2 == 1;
      Routine r;
      r.name = std::string(remainder ? "__mod" : "__div") + width_name(bytes) + (is_signed ? "s" : "u");
      r.operand_bytes = 2 * bytes;
      r.result_bytes = bytes;
      for (auto [a, b] : pairs) {
        uint32_t q, rem;
        if (!is_signed) {
          q = b == 0 ? m : a / b;
          rem = b == 0 ? a : a % b;
        } else {
          // C semantics in 64 bits, where no quotient overflows.
          const int64_t sa = sign_extend(a, bytes), sb = sign_extend(b, bytes);
          const int64_t sq = sb == 0 ? (sa >= 0 ? -1 : 1) : sa / sb;
          const int64_t sr = sb == 0 ? sa : sa % sb;
          q = static_cast<uint32_t>(static_cast<uint64_t>(sq)) & m;
          rem = static_cast<uint32_t>(static_cast<uint64_t>(sr)) & m;
        }
        r.cases.push_back(binary_case(a, b, bytes, remainder ? rem : q, bytes));
      }
      routines.push_back(std::move(r));
    }
  }
  return routines;
}

std::vector<Routine> multiplication_routines() {
  std::vector<Routine> routines;
  for (int bytes = 2; bytes <= 4; ++bytes) {
    std::mt19937 rng(kSeed + 10 + bytes);
    Routine r;
    r.name = "__mul" + width_name(bytes);
    r.operand_bytes = 2 * bytes;
    r.result_bytes = bytes;
    for (auto [a, b] : integer_pairs(bytes, rng, 100)) {
      const uint32_t product = static_cast<uint32_t>(static_cast<uint64_t>(a) * b) & mask_of(bytes);
      r.cases.push_back(binary_case(a, b, bytes, product, bytes));
    }
    routines.push_back(std::move(r));
  }
  Routine pow2;
  pow2.name = "__pow2x16";
  pow2.operand_bytes = 1;
  pow2.result_bytes = 2;
  pow2.result_in = ResultIn::Prod;
  for (uint32_t count : {0u, 1u, 2u, 3u, 7u, 8u, 9u, 12u, 14u, 15u, 16u, 17u, 31u, 127u, 128u, 200u, 255u})
    pow2.cases.push_back(unary_case(count, 1, count < 16 ? 1u << count : 0, 2));
  routines.push_back(std::move(pow2));
  return routines;
}

std::vector<Routine> float_arithmetic_routines() {
  std::mt19937 rng(kSeed + 20);
  const auto pairs = float_pairs(rng);
  std::vector<Routine> routines;
  const char* names[] = {"__addFP", "__subFP", "__mulFP", "__divFP"};
  for (int op = 0; op < 4; ++op) {
    Routine r;
    r.name = names[op];
    r.operand_bytes = 8;
    r.result_bytes = 4;
    for (auto [a, b] : pairs) {
      r.cases.push_back(binary_case(a, b, 4, model_arithmetic("+-*/"[op], a, b), 4));
    }
    routines.push_back(std::move(r));
  }
  return routines;
}

std::vector<Routine> float_comparison_routines() {
  std::mt19937 rng(kSeed + 30);
  auto pairs = float_pairs(rng);
  // Equal operands, which random pairs rarely give.
  for (uint32_t a : float_edges()) pairs.emplace_back(a, a);
  std::vector<Routine> routines;
  const char* names[] = {"__ltFP", "__gtFP", "__eqFP"};
  for (int op = 0; op < 3; ++op) {
    Routine r;
    r.name = names[op];
    r.operand_bytes = 8;
    r.result_bytes = 1;
    r.result_in = ResultIn::W;
    for (auto [a, b] : pairs) {
      const double x = operand(a), y = operand(b);
      const bool holds = op == 0 ? x < y : op == 1 ? x > y : x == y;
      r.cases.push_back(binary_case(a, b, 4, holds ? 1 : 0, 1));
    }
    routines.push_back(std::move(r));
  }
  return routines;
}

std::vector<Routine> float_conversion_routines() {
  std::mt19937 rng(kSeed + 40);
  std::vector<Routine> routines;

  // Float to integer.
  std::vector<uint32_t> floats = float_edges();
  for (float f : {255.9f, -128.5f, 127.99f, -0.999f, 0.999f, 65535.0f, 65536.0f, -32768.0f, 32767.5f, 8388607.5f,
                  16777215.0f, -8388608.0f, 2147483648.0f, -2147483648.0f, 4294967040.0f, 4294967296.0f, 1e9f, 3e9f,
                  -3e9f, 123456.789f})
    floats.push_back(bits_of(f));
  for (int i = 0; i < 120; ++i) floats.push_back(random_float(rng, 110, 160));
  for (int bytes = 1; bytes <= 4; ++bytes) {
    Routine r;
    r.name = "__castFP" + width_name(bytes);
    r.operand_bytes = 4;
    r.result_bytes = bytes;
    for (uint32_t f : floats) r.cases.push_back(unary_case(f, 4, expected_integer(f, bytes), bytes));
    routines.push_back(std::move(r));
  }

  // Integer to float.
  for (int bytes = 1; bytes <= 4; ++bytes) {
    std::vector<uint32_t> values = integer_edges(bytes);
    for (int i = 0; i < 80; ++i) values.push_back(random_integer(rng, bytes));
    // Ties and near ties of the 24-bit rounding.
    if (bytes == 4)
      for (uint32_t v : {0x01000001u, 0x01000003u, 0x02000002u, 0x02000006u, 0x7FFFFFC0u, 0x7FFFFF40u, 0xFFFFFF80u,
                         0xFFFFFF7Fu, 0x80000040u, 0x800000C0u, 0x800000C1u})
        values.push_back(v);
    for (int is_signed = 0; is_signed < 2; ++is_signed) {
      Routine r;
      r.name = "__cast" + width_name(bytes) + (is_signed ? "s" : "u") + "FP";
      r.operand_bytes = bytes;
      r.result_bytes = 4;
      for (uint32_t v : values) {
        const double exact = is_signed ? static_cast<double>(sign_extend(v, bytes)) : static_cast<double>(v);
        r.cases.push_back(unary_case(v, bytes, expected_float(exact), 4));
      }
      routines.push_back(std::move(r));
    }
  }
  return routines;
}

// --- the driver program ----------------------------------------------------------

std::string record_name(size_t index) { return "record" + std::to_string(index); }

// Source lines stay within the assembler's 200 characters.
constexpr size_t kWordsPerLine = 28;

std::string records_and_tables_source(const std::vector<Routine>& routines) {
  std::string s = "RECORDS UDATA\n";
  for (size_t i = 0; i < routines.size(); ++i) s += record_name(i) + " RES " + std::to_string(kRecordBytes) + "\n";
  // The bytes of each table as little-endian words (DW in a packed code
  // section stores each word as two bytes, low byte first), which the
  // assembler reads faster than single bytes.
  s += "\nTABLES  CODE_PACK\n";
  for (size_t i = 0; i < routines.size(); ++i) {
    s += "table" + std::to_string(i) + "\n";
    std::vector<uint8_t> all;
    for (const auto& c : routines[i].cases) all.insert(all.end(), c.begin(), c.end());
    if (all.size() % 2) all.push_back(0);
    for (size_t at = 0; at < all.size(); at += 2 * kWordsPerLine) {
      s += "        DW      ";
      for (size_t k = at; k < all.size() && k < at + 2 * kWordsPerLine; k += 2)
        s += (k == at ? "" : ",") + std::to_string(all[k] | all[k + 1] << 8);
      s += "\n";
    }
  }
  return s;
}

std::string driver_source(const std::vector<Routine>& routines) {
  static const char* const kIn[] = {"ON_STACK", "IN_W", "IN_PROD"};
  std::string s = "        #include \"check.inc\"\n        GLOBAL  main\n";
  for (size_t i = 0; i < routines.size(); ++i) {
    s += "        GLOBAL  " + record_name(i) + "\n";
    s += "        EXTERN  " + routines[i].name + "\n";
  }
  s += "\n        CODE\nmain:\n        CHECK_START\n";
  for (size_t i = 0; i < routines.size(); ++i) {
    const Routine& r = routines[i];
    s += "        CHECK   " + r.name + ", " + std::to_string(r.operand_bytes) + ", " + std::to_string(r.result_bytes) +
         ", " + kIn[static_cast<int>(r.result_in)] + ", table" + std::to_string(i) + ", " +
         std::to_string(r.cases.size()) + ", " + record_name(i) + "\n";
  }
  s += "        CHECK_END\n\n" + records_and_tables_source(routines);
  s += "        END\n";
  return s;
}

std::string describe_case(const Routine& routine, size_t index) {
  if (index >= routine.cases.size()) return "no such case";
  const std::vector<uint8_t>& c = routine.cases[index];
  auto hex = [&](size_t from, size_t to) {
    std::string t;
    for (size_t i = to; i-- > from;) {
      char b[4];
      std::snprintf(b, sizeof b, "%02X", c[i]);
      t += b;
    }
    return t;
  };
  const size_t n = static_cast<size_t>(routine.operand_bytes);
  std::string text = "case " + std::to_string(index) + ": ";
  if (routine.result_in != ResultIn::Prod && n % 2 == 0 && n >= 2 && routine.name.find("cast") == std::string::npos)
    text += "left 0x" + hex(n / 2, n) + ", right 0x" + hex(0, n / 2);
  else
    text += "operand 0x" + hex(0, n);
  return text + ", expected 0x" + hex(n, c.size());
}

}  // namespace mathlib
