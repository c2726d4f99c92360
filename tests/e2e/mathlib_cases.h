#pragma once
// Tables of cases for the math-library fixtures, with the results computed
// on the host, and the source of the assembly program that runs them on the
// simulator (the driver macros of tests/fixtures/zunda/mathlib/check.inc).

#include <cstdint>
#include <string>
#include <vector>

namespace mathlib {

// Where a routine leaves its result (the driver's ON_STACK, IN_W, IN_PROD).
enum class ResultIn { Stack = 0, W = 1, Prod = 2 };

struct Routine {
  std::string name;
  int operand_bytes = 0;  // bytes pushed, right operand first (for IN_PROD the byte put in W)
  int result_bytes = 0;
  ResultIn result_in = ResultIn::Stack;
  // Per case: the operand bytes in push order, then the expected result.
  std::vector<std::vector<uint8_t>> cases;
};

// The sixteen division and remainder routines of 8 to 32 bits.
std::vector<Routine> division_routines();
// __mul16, __mul24, __mul32 and __pow2x16.
std::vector<Routine> multiplication_routines();
// __addFP, __subFP, __mulFP, __divFP.
std::vector<Routine> float_arithmetic_routines();
// __ltFP, __gtFP, __eqFP.
std::vector<Routine> float_comparison_routines();
// The twelve conversions between floats and integers.
std::vector<Routine> float_conversion_routines();

// What the float routines compute, for tests of compiled C: an operand as
// they read it (a denormal is the zero of its sign), the float they make
// of an exact result (nearest even; below the normal range the zero of
// its sign; infinity above it; every NaN 0x7FC00000), the result of
// a op b for op '+', '-', '*' or '/', a float converted to an n-byte
// integer, and the float edge values of the tables.
double model_operand(uint32_t bits);
uint32_t model_float(double exact);
uint32_t model_arithmetic(char op, uint32_t a, uint32_t b);
uint32_t model_integer(uint32_t bits, int bytes);
const std::vector<uint32_t>& float_edge_values();

// The record that the driver keeps per routine.
struct Record {
  unsigned passed = 0;
  unsigned first_failure = 0xFFFF;  // case index, 0xFFFF when none
  unsigned what = 0;                // bit 0 a kept register, bit 1 FSR1, bit 2 the result
  uint32_t result = 0;              // what the first failing case gave
};
constexpr int kRecordBytes = 9;

// The assembly source of a program whose `main` runs every routine over its
// cases and leaves routine i's record at the symbol record_name(i).
std::string driver_source(const std::vector<Routine>& routines);
std::string record_name(size_t index);
// The records' data section and the tables' code section of a driver.
std::string records_and_tables_source(const std::vector<Routine>& routines);

// A failing case in words: its operand and expected bytes.
std::string describe_case(const Routine& routine, size_t index);

}  // namespace mathlib
