// With an interrupt changing volatile objects while main loops, the value
// an expression hands on is the value it wrote, and a discarded operand of
// a comma is read: in both compiler programs on the simulator.
//
// - A discarded comma reads every operand (`vc, vu;`, `vu, vl, vc;`,
//   `(void)(vc, vl);`, a for step `k++, vu`): each byte read as often as
//   the source reads it, counted on the simulator's log.
// - The value of = of a volatile structure or float is the value stored,
//   not the source read again after the interrupt changed it.
// - The value of a float op=, ++ or -- is the value written, not the object
//   read back after the interrupt set it to 2.0 (its top byte to 0x40).
// - The value of a store into a one-bit field is the bit stored, not the
//   byte read back after the interrupt flipped the bit.

#include <cstdint>
#include <string>
#include <vector>

#include "c_program.h"
#include "testsupport.h"
#include "volatile_accesses.h"

namespace zvtest::volatile_context_interrupt_test {
namespace {

class VolatileContextInterruptTest : public TempDirTest {};

const char* const kSource = R"(
extern volatile near unsigned char INTCON, T0CON, TMR0L;
struct S3 { unsigned char a, b, c; };
struct S5 { unsigned char a, b, c, d, e; };
struct B { unsigned char x : 7; unsigned char g : 1; };
volatile struct S3 v3a, v3b = { 1, 2, 3 };
volatile struct S5 v5a, v5b = { 1, 2, 3, 4, 5 };
volatile float vf = 1.0f, vg, vh, vk;
volatile struct B vbw;
volatile unsigned char va, vc;
volatile unsigned int vu;
volatile unsigned long vl;
volatile unsigned int ticks;
struct S3 n3;
struct S5 n5;
float nf;
unsigned char n, k;
unsigned int hits[12], bad[12];

#pragma interrupt isr
void isr(void)
{
  INTCON &= 0xFB;
  ticks++;
  v3b.a ^= 0x40;
  v5b.e ^= 0x40;
  /* 1.0 and 0.5 (and 0.0 and 2.0) differ in one byte: a read the
     interrupt splits still gives one of the two. */
  ((volatile unsigned char *)&vf)[2] ^= 0x80;
  ((volatile unsigned char *)&vk)[3] = 0x40;
  vbw.g ^= 1;
  TMR0L = 0x80 + ((unsigned char)ticks & 0x3F);
}

#pragma code high_vector=0x08
void vector(void)
{
  _asm GOTO isr _endasm
}
#pragma code

struct S3 take3(struct S3 s) { return s; }

void count(unsigned char which, unsigned char good)
{
  if (good) hits[which]++;
  else bad[which]++;
}

void main(void)
{
  unsigned int i;
  T0CON = 0xC8;
  INTCON = 0xA0;
  for (i = 0; i < 150; i++) {
    vc, vu;
    vu, vl, vc;
    (void)(vc, vl);
    for (k = 0; k < 1; k++, vu)
      ;
  }
  for (i = 0; i < 150; i++) {
    n3 = (v3a = v3b);
    count(4, n3.a == v3a.a && n3.b == v3a.b && n3.c == v3a.c);
    n3 = take3(v3a = v3b);
    count(4, n3.a == v3a.a && n3.b == v3a.b && n3.c == v3a.c);
    n5 = (v5a = v5b);
    count(5, n5.a == v5a.a && n5.e == v5a.e);
    nf = (vg = vf);
    count(6, nf == vg);
    vh = vg = vf;
    count(6, vh == vg);
  }
  for (i = 0; i < 100; i++) {
    vk = 0.0f;
    nf = (vk += 1.0f);
    count(7, nf == 1.0f || nf == 3.0f);
    vk = 0.0f;
    nf = --vk;
    count(8, nf == -1.0f || nf == 1.0f);
    vk = 0.0f;
    nf = vk++;
    count(9, nf == 0.0f || nf == 2.0f);
    vk = 0.0f;
    nf = (vk *= 2.0f);
    count(10, nf == 0.0f || nf == 4.0f);
  }
  for (i = 0; i < 300; i++) {
    va = (unsigned char)i;
    n = (vbw.g = va);
    count(11, n == (va & 1));
    if (vbw.g = va) count(11, (va & 1) != 0);
    else count(11, (va & 1) == 0);
  }
  INTCON = 0;
}
)";

TEST_F(VolatileContextInterruptTest, ValuesHandedOnAreThoseWrittenAndCommaOperandsAreRead) {
  for (const VolatileBuild& b : in_both_programs()) {
    const std::string setting = *b.setting != '\0' ? b.setting : "default";
    const std::string build = std::string(CProgram::name(b.target)) + " " + setting;
    SCOPED_TRACE(build);
    CProgram prog(path(std::string(CProgram::name(b.target)) + "-" + setting), b.target);
    if (b.target == CProgram::Target::Extended) prog.add_object(ZV_MATHLIB_LIB);
    std::vector<std::string> options;
    if (*b.setting != '\0') options.push_back(b.setting);
    ASSERT_TRUE(prog.build(kSource, options));
    std::vector<ZundaSim::Access> log;
    prog.sim().log_accesses(&log);
    ASSERT_TRUE(prog.run(20'000'000)) << prog.listing();
    prog.sim().log_accesses(nullptr);
    // The reads of each byte of the comma's operands, which nothing else
    // reads: 150 times 3 for vc and vu, 2 for vl.
    const struct {
      const char* name;
      int bytes;
      unsigned reads;
    } operands[] = {{"vc", 1, 450}, {"vu", 2, 450}, {"vl", 4, 300}};
    for (const auto& o : operands) {
      const long at = prog.address(o.name);
      for (int i = 0; i < o.bytes; ++i) {
        unsigned reads = 0;
        for (const ZundaSim::Access& a : log)
          if (!a.write && a.address == static_cast<std::uint32_t>(at + i)) ++reads;
        EXPECT_EQ(reads, o.reads) << o.name << " byte " << i;
      }
    }
    // The interrupt came often enough to meet each statement.
    EXPECT_GT(prog.value("ticks", 2), 300u);
    const long hits = prog.address("hits"), bad = prog.address("bad");
    const unsigned loops[] = {0, 0, 0, 0, 300, 150, 300, 100, 100, 100, 100, 600};
    for (int k = 4; k < 12; ++k) {
      EXPECT_EQ(prog.sim().data_value(static_cast<std::uint32_t>(bad + 2 * k), 2), 0u) << "check " << k;
      EXPECT_EQ(prog.sim().data_value(static_cast<std::uint32_t>(hits + 2 * k), 2), loops[k]) << "check " << k;
    }
  }
}

}  // namespace
}  // namespace zvtest::volatile_context_interrupt_test
