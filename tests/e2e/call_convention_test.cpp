// C and assembly calling each other as docs/writing-c.md ("C and assembly
// in one program") says, with signatures drawn from a seed: assembly
// routines that C calls read every argument byte where the document puts
// it and return their results (8 to 32 bits, floats, structures of 1 to 7
// bytes) where it says, after changing the registers it lets them change;
// assembly routines call C functions the same way, removing the arguments
// and finding FSR1 as it was. Both compiler programs, on the simulator.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "c_program.h"
#include "testsupport.h"

namespace {

using zvtest::CProgram;
using Target = CProgram::Target;

// A type of a parameter or a result.
struct Type {
  const char* c;     // its C name ("struct s5" for a structure)
  int bytes;
  bool is_float;
};

const Type kScalars[] = {
    {"unsigned char", 1, false}, {"signed char", 1, false},     {"unsigned int", 2, false},
    {"int", 2, false},           {"unsigned short long", 3, false}, {"unsigned long", 4, false},
    {"long", 4, false},          {"float", 4, true},
};

// A value of a type: its bytes, least significant first, and a C constant.
struct Value {
  std::vector<std::uint8_t> bytes;
  std::string literal;
};

Value draw_value(const Type& t, std::mt19937& rng) {
  Value v;
  if (t.is_float) {
    // Quarters are exact in single precision, so the constant's bytes are
    // the host's.
    const int quarters = static_cast<int>(rng() % 8001) - 4000;
    const float f = static_cast<float>(quarters) / 4.0f;
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    for (int i = 0; i < 4; ++i) v.bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(f));
    v.literal = text;
    return v;
  }
  std::uint32_t value = 0;
  for (int i = 0; i < t.bytes; ++i) {
    v.bytes.push_back(static_cast<std::uint8_t>(rng()));
    value |= std::uint32_t{v.bytes.back()} << (8 * i);
  }
  char text[48];
  std::snprintf(text, sizeof text, "(%s)0x%XUL", t.c, value);
  v.literal = text;
  return v;
}

std::string hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

// Where a result of `bytes` bytes comes back, for the assembly: the names
// of its bytes, least significant first (empty for W, PROD and FSR0).
std::vector<std::string> result_bytes(Target target, int bytes) {
  if (bytes == 3 || bytes == 4) {
    if (target == Target::Extended) {
      std::vector<std::string> names;
      for (int i = 0; i < bytes; ++i) names.push_back(i == 0 ? "__RETVAL0" : "__RETVAL0+" + std::to_string(i));
      return names;
    }
    if (bytes == 3) return {"AARGB2", "AARGB1", "AARGB0"};
    return {"AARGB3", "AARGB2", "AARGB1", "AARGB0"};
  }
  return {};
}

bool is_struct(const Type& t) { return std::strncmp(t.c, "struct", 6) == 0; }

struct Signature {
  std::vector<Type> params;
  std::vector<Value> args;
  bool has_result = false;
  Type result{};
  Value returned;  // the result's value
  int arg_bytes() const {
    int n = 0;
    for (const Type& t : params) n += t.bytes;
    return n;
  }
};

Signature draw_signature(std::mt19937& rng) {
  Signature s;
  const int count = static_cast<int>(rng() % 5);
  for (int i = 0; i < count; ++i) {
    s.params.push_back(kScalars[rng() % std::size(kScalars)]);
    s.args.push_back(draw_value(s.params.back(), rng));
  }
  const unsigned kind = rng() % 12;
  if (kind == 0) return s;  // void
  s.has_result = true;
  if (kind < 9) {
    s.result = kScalars[rng() % std::size(kScalars)];
  } else {
    static const char* const structs[] = {"", "struct s1", "struct s2", "struct s3", "struct s4",
                                          "struct s5", "struct s6", "struct s7"};
    const int size = 1 + static_cast<int>(rng() % 7);
    s.result = {structs[size], size, false};
  }
  if (is_struct(s.result)) {
    for (int i = 0; i < s.result.bytes; ++i) s.returned.bytes.push_back(static_cast<std::uint8_t>(rng()));
  } else {
    s.returned = draw_value(s.result, rng);
  }
  return s;
}


std::string prototype(const std::string& name, const Signature& s) {
  std::string text = std::string(s.has_result ? s.result.c : "void") + " " + name + "(";
  if (s.params.empty()) text += "void";
  for (std::size_t i = 0; i < s.params.size(); ++i)
    text += (i ? ", " : "") + std::string(s.params[i].c) + " a" + std::to_string(i);
  return text + ")";
}

// One program of `n` routines each way.
struct Round {
  std::vector<Signature> to_asm;  // C calls the assembly routine fa_I
  std::vector<Signature> to_c;    // the assembly routine cb_I calls the C function cf_I
  std::string c_source, asm_source;
};

// Instructions that change registers a routine may change, some of them.
std::string spoil(Target target, std::mt19937& rng) {
  std::string text;
  const char* const registers[] = {"FSR0L", "FSR0H", "TBLPTRL", "TBLPTRH", "TABLAT",
                                   "PCLATH", "PCLATU", "PRODL", "PRODH"};
  for (const char* r : registers)
    if (rng() % 2) text += "        SETF    " + std::string(r) + ", 0\n";
  if (rng() % 2) {
    if (target == Target::Extended) {
      text += "        BANKSEL __RETVAL0\n";
      for (int i = 0; i < 4; ++i) text += "        SETF    __RETVAL0+" + std::to_string(i) + ", 1\n";
    } else {
      for (const char* r : {"AARGB3", "AARGB2", "AARGB1", "AARGB0", "BARGB3", "BARGB0"})
        text += "        SETF    " + std::string(r) + ", 0\n";
    }
  }
  text += "        MOVLB   " + hex(rng() % 16) + "\n";
  if (rng() % 2) text += "        SETF    STATUS, 0\n";
  return text;
}

Round draw_round(Target target, unsigned seed, int n) {
  std::mt19937 rng(seed * 2 + (target == Target::Extended ? 1 : 0));
  Round r;
  for (int i = 0; i < n; ++i) r.to_asm.push_back(draw_signature(rng));
  for (int i = 0; i < n; ++i) r.to_c.push_back(draw_signature(rng));

  std::ostringstream c;
  c << (target == Target::Extended ? "#pragma config XINST = ON\n" : "#pragma config XINST = OFF\n");
  for (int size = 1; size <= 7; ++size) c << "struct s" << size << " { unsigned char b[" << size << "]; };\n";
  std::ostringstream a;
  // Decimal: the offsets, counts and byte numbers below are written so.
  a << "        LIST    P=" << CProgram::kDevice << ", R=DEC\n";
  a << "        EXTERN  PLUSW1, POSTINC1, POSTDEC1, POSTINC0, FSR1L, FSR1H, WREG, STATUS\n"
       "        EXTERN  FSR0L, FSR0H, TBLPTRL, TBLPTRH, TABLAT, PCLATH, PCLATU, PRODL, PRODH\n";
  a << (target == Target::Extended ? "        EXTERN  __RETVAL0\n"
                                   : "        EXTERN  AARGB3, AARGB2, AARGB1, AARGB0, BARGB3, BARGB0\n");
  std::ostringstream data, code;
  data << "CALLS_DATA UDATA\n";
  code << "CALLS   CODE\n";

  // C calls assembly: the routine copies its argument bytes into seen_I
  // (arguments in order, each least significant byte first) and returns
  // its constant.
  for (int i = 0; i < n; ++i) {
    const Signature& s = r.to_asm[i];
    const std::string name = "fa_" + std::to_string(i);
    c << prototype(name, s) << ";\n";
    if (s.has_result) c << s.result.c << " res_" << i << ";\n";
    a << "        GLOBAL  " << name << ", seen_" << i << "\n";
    data << "seen_" << i << " RES " << std::max(1, s.arg_bytes()) << "\n";
    if (s.has_result && s.result.bytes >= 5) data << "big_" << i << " RES " << s.result.bytes << "\n";
    code << name << ":\n" << spoil(target, rng);
    int prefix = 0;
    for (const Type& t : s.params) {
      for (int b = 0; b < t.bytes; ++b) {
        const int offset = prefix + t.bytes - b;  // below FSR1
        code << "        MOVLW   LOW -" << offset << "\n        MOVFF   PLUSW1, seen_" << i << "+" << prefix + b << "\n";
      }
      prefix += t.bytes;
    }
    if (s.has_result) {
      const std::vector<std::uint8_t>& bytes = s.returned.bytes;
      const std::vector<std::string> names = result_bytes(target, s.result.bytes);
      if (s.result.bytes == 1) {
        code << "        MOVLW   " << hex(bytes[0]) << "\n";
      } else if (s.result.bytes == 2) {
        code << "        MOVLW   " << hex(bytes[0]) << "\n        MOVWF   PRODL, 0\n";
        code << "        MOVLW   " << hex(bytes[1]) << "\n        MOVWF   PRODH, 0\n";
      } else if (!names.empty()) {
        for (std::size_t b = 0; b < names.size(); ++b)
          code << "        MOVLW   " << hex(bytes[b]) << "\n        MOVFF   WREG, " << names[b] << "\n";
      } else {
        for (std::size_t b = 0; b < bytes.size(); ++b)
          code << "        MOVLW   " << hex(bytes[b]) << "\n        MOVFF   WREG, big_" << i << "+" << b << "\n";
        code << "        LFSR    0, big_" << i << "\n";
      }
    }
    code << "        RETURN  0\n";
  }

  // Assembly calls C: the C function keeps its arguments in cp_I_K and
  // returns its constant, which the routine keeps in cres_I; fsrb_I and
  // fsra_I hold FSR1 before the call's block and after its removal.
  for (int i = 0; i < n; ++i) {
    const Signature& s = r.to_c[i];
    const std::string name = "cf_" + std::to_string(i);
    for (std::size_t k = 0; k < s.params.size(); ++k) c << s.params[k].c << " cp_" << i << "_" << k << ";\n";
    c << prototype(name, s) << "\n{\n";
    if (s.has_result && is_struct(s.result)) c << "  " << s.result.c << " v;\n";
    for (std::size_t k = 0; k < s.params.size(); ++k) c << "  cp_" << i << "_" << k << " = a" << k << ";\n";
    if (s.has_result && is_struct(s.result)) {
      for (int b = 0; b < s.result.bytes; ++b) c << "  v.b[" << b << "] = " << hex(s.returned.bytes[b]) << ";\n";
      c << "  return v;\n";
    } else if (s.has_result) {
      c << "  return " << s.returned.literal << ";\n";
    }
    c << "}\n";
    c << "void cb_" << i << "(void);\n";
    a << "        GLOBAL  cb_" << i << ", cres_" << i << ", fsrb_" << i << ", fsra_" << i << "\n";
    a << "        EXTERN  " << name << "\n";
    data << "cres_" << i << " RES " << std::max(1, s.has_result ? s.result.bytes : 1) << "\n";
    data << "fsrb_" << i << " RES 2\nfsra_" << i << " RES 2\n";
    code << "cb_" << i << ":\n        MOVFF   FSR1L, fsrb_" << i << "\n        MOVFF   FSR1H, fsrb_" << i << "+1\n";
    const int size = s.has_result ? s.result.bytes : 0;
    const int args = s.arg_bytes();
    const bool big = size >= 5;
    if (big && size > args) {
      if (target == Target::Extended) {
        code << "        ADDFSR  1, " << size - args << "\n";
      } else {
        for (int k = 0; k < size - args; ++k) code << "        MOVF    POSTINC1, F, 0\n";
      }
    }
    for (std::size_t k = s.params.size(); k-- > 0;)
      for (std::uint8_t byte : s.args[k].bytes) code << "        MOVLW   " << hex(byte) << "\n        MOVWF   POSTINC1, 0\n";
    code << "        CALL    " << name << ", 0\n";
    if (big)
      for (int b = 0; b < size; ++b) code << "        MOVFF   POSTINC0, cres_" << i << "+" << b << "\n";
    const int block = big ? std::max(size, args) : args;
    if (block > 0) {
      if (target == Target::Extended) {
        code << "        SUBFSR  1, " << block << "\n";
      } else {
        for (int k = 0; k < block; ++k) code << "        MOVF    POSTDEC1, F, 0\n";
      }
    }
    if (size == 1) code << "        MOVFF   WREG, cres_" << i << "\n";
    if (size == 2) code << "        MOVFF   PRODL, cres_" << i << "\n        MOVFF   PRODH, cres_" << i << "+1\n";
    const std::vector<std::string> names = result_bytes(target, size);
    for (std::size_t b = 0; b < names.size(); ++b)
      code << "        MOVFF   " << names[b] << ", cres_" << i << "+" << b << "\n";
    code << "        MOVFF   FSR1L, fsra_" << i << "\n        MOVFF   FSR1H, fsra_" << i << "+1\n        RETURN  0\n";
  }

  // main: a frame of its own whose bytes must survive every call.
  c << "unsigned char guard_out[3];\nvoid main(void)\n{\n  volatile unsigned char guard[3];\n"
       "  guard[0] = 0xA5;\n  guard[1] = 0x5A;\n  guard[2] = 0xC3;\n";
  for (int i = 0; i < n; ++i) {
    const Signature& s = r.to_asm[i];
    std::string call = "fa_" + std::to_string(i) + "(";
    for (std::size_t k = 0; k < s.args.size(); ++k) call += (k ? ", " : "") + s.args[k].literal;
    call += ")";
    c << "  " << (s.has_result ? "res_" + std::to_string(i) + " = " : std::string()) << call << ";\n";
    c << "  cb_" << i << "();\n";
  }
  c << "  guard_out[0] = guard[0];\n  guard_out[1] = guard[1];\n  guard_out[2] = guard[2];\n}\n";
  r.c_source = c.str();
  r.asm_source = a.str() + data.str() + code.str() + "        END\n";
  return r;
}

// The bytes of data memory at a symbol.
std::vector<std::uint8_t> bytes_at(CProgram& prog, const std::string& name, int count) {
  std::vector<std::uint8_t> bytes;
  const long at = prog.address(name);
  for (int i = 0; at >= 0 && i < count; ++i) bytes.push_back(prog.sim().data(static_cast<std::uint32_t>(at + i)));
  return bytes;
}

// Builds and runs one round; counts the checked calls in `calls`.
void run_round(Target target, unsigned seed, int n, const std::string& dir, int& calls) {
  SCOPED_TRACE(std::string(CProgram::name(target)) + ", seed " + std::to_string(seed));
  const Round r = draw_round(target, seed, n);
  zvtest::write_file(dir + ".asm", r.asm_source);
  CProgram prog(dir, target);
  prog.add_asm(dir + ".asm");
  ASSERT_TRUE(prog.build(r.c_source, {"-Oi+"})) << r.c_source << r.asm_source;
  ASSERT_TRUE(prog.run()) << prog.log();
  EXPECT_EQ(bytes_at(prog, "guard_out", 3), (std::vector<std::uint8_t>{0xA5, 0x5A, 0xC3})) << "main's frame";
  for (int i = 0; i < n; ++i) {
    const std::string index = std::to_string(i);
    {
      const Signature& s = r.to_asm[i];
      SCOPED_TRACE("C calls " + prototype("fa_" + index, s));
      std::vector<std::uint8_t> args;
      for (const Value& v : s.args) args.insert(args.end(), v.bytes.begin(), v.bytes.end());
      EXPECT_EQ(bytes_at(prog, "seen_" + index, static_cast<int>(args.size())), args) << "the arguments";
      if (s.has_result) {
        EXPECT_EQ(bytes_at(prog, "res_" + index, s.result.bytes), s.returned.bytes) << "the result";
      }
    }
    {
      const Signature& s = r.to_c[i];
      SCOPED_TRACE("assembly calls " + prototype("cf_" + index, s));
      for (std::size_t k = 0; k < s.args.size(); ++k)
        EXPECT_EQ(bytes_at(prog, "cp_" + index + "_" + std::to_string(k), s.params[k].bytes), s.args[k].bytes)
            << "argument " << k;
      if (s.has_result) {
        EXPECT_EQ(bytes_at(prog, "cres_" + index, s.result.bytes), s.returned.bytes) << "the result";
      }
      EXPECT_EQ(bytes_at(prog, "fsra_" + index, 2), bytes_at(prog, "fsrb_" + index, 2)) << "FSR1 after the call";
    }
    calls += 2;
  }
  if (::testing::Test::HasFailure()) ADD_FAILURE() << r.c_source << r.asm_source;
}

class CallConvention : public zvtest::TempDirTest, public ::testing::WithParamInterface<Target> {};

// A fixed round for make test: two seeds of eight routines each way.
TEST_P(CallConvention, RoutinesOfDrawnSignaturesBothWays) {
  int calls = 0;
  for (unsigned seed : {1u, 2u}) {
    run_round(GetParam(), seed, 8, path("s" + std::to_string(seed)), calls);
    if (HasFailure()) return;
  }
  EXPECT_EQ(calls, 32);
}

// A longer round for scripts/call-convention-round.sh: ZV_CALL_ROUND="PROGRAMS
// SEED" builds PROGRAMS programs of twelve routines each way from seeds
// SEED, SEED + 1, ... (none without it).
TEST_P(CallConvention, RoundFromASeed) {
  const char* round = std::getenv("ZV_CALL_ROUND");
  unsigned count = 0, seed = 1;
  if (round == nullptr || std::sscanf(round, "%u %u", &count, &seed) < 1 || count == 0)
    GTEST_SKIP() << "ZV_CALL_ROUND is not set";
  int calls = 0;
  for (unsigned k = 0; k < count; ++k) {
    run_round(GetParam(), seed + k, 12, path("r" + std::to_string(k)), calls);
    if (HasFailure()) return;
  }
  std::printf("calls checked: %d (%s)\n", calls, CProgram::name(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Targets, CallConvention, ::testing::ValuesIn(CProgram::kBothTargets),
                         [](const ::testing::TestParamInfo<Target>& info) {
                           return info.param == Target::Extended ? std::string("Extended")
                                                                 : std::string("NonExtended");
                         });

}  // namespace
