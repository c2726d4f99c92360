// With an interrupt changing volatile objects while main loops, the value
// that a switch on an 8-bit `op=` tests, and the value of `+=` or `-=` of a
// volatile pointer that an expression uses, are values the program
// computed, not the object read again after the interrupt changed it: in
// both compiler programs on the simulator.
//
// - switch (v op= k) of 8-bit volatile objects (a global, a signed char,
//   an element, a member, a near object, an 8-bit field, an auto that the
//   interrupt reaches through a pointer): the interrupt flips the top bit
//   of each, which none of the values computed here depends on, so a
//   switch that reads the object again takes the default.
// - *(vp += k), (vp -= k) assigned, passed, indexed: the interrupt sets the
//   pointer to another place in the table, so a pointer read again points
//   where no step of the program led.

#include <cstdint>

#include "c_program.h"
#include "testsupport.h"
#include "volatile_accesses.h"

namespace zvtest::volatile_used_value_interrupt_test {
namespace {

class VolatileUsedValueInterruptTest : public TempDirTest {};

const char* const kSource = R"(
extern volatile near unsigned char INTCON, T0CON, TMR0L;
struct M { unsigned char a; unsigned char c; };
struct F { unsigned char f : 3; unsigned char g : 5; };
volatile unsigned char vx, va[3];
volatile signed char vs;
volatile struct M vm;
volatile struct F vf;
#pragma udata access zvnear
near volatile unsigned char vn;
#pragma udata zvtab = 0x300
unsigned char tab[32];
#pragma udata
unsigned char * volatile vp;
volatile unsigned char *vauto;
volatile unsigned int ticks;
unsigned char n, *np;
unsigned int hits[16], bad[16];

#pragma interrupt isr
void isr(void)
{
  INTCON &= 0xFB;
  ticks++;
  vx ^= 0x80;
  vs ^= 0x80;
  va[1] ^= 0x80;
  vm.c ^= 0x80;
  vn ^= 0x80;
  vf.g ^= 0x10;
  if (vauto) *vauto ^= 0x80;
  vp = tab + 20;
  TMR0L = 0x80 + ((unsigned char)ticks & 0x3F);
}

#pragma code high_vector=0x08
void vector(void)
{
  _asm GOTO isr _endasm
}
#pragma code

void count(unsigned char which, unsigned char good)
{
  if (good) hits[which]++;
  else bad[which]++;
}

void take(unsigned char *p) { np = p; }

/* The low bits keep their value whatever the interrupt does to the top
   bit: each switch has one case for the value computed. */
void switches(void)
{
  volatile unsigned char au;
  unsigned char i;
  vauto = &au;
  for (i = 0; i < 100; i++) {
    vx = 3;
    switch (vx <<= 1) { case 6: count(0, 1); break; default: count(0, 0); }
    vx = 12;
    switch (vx >>= 1) { case 6: case 0x46: count(1, 1); break; default: count(1, 0); }
    vx = 5;
    switch (vx %= 0x80) { case 5: count(2, 1); break; default: count(2, 0); }
    vx = 8;
    switch (vx /= 2) { case 4: case 0x44: count(2, 1); break; default: count(2, 0); }
    vs = 3;
    switch (vs <<= 1) { case 6: count(3, 1); break; default: count(3, 0); }
    va[1] = 3;
    switch (va[1] <<= 1) { case 6: count(4, 1); break; default: count(4, 0); }
    vm.c = 3;
    switch (vm.c <<= 1) { case 6: count(5, 1); break; default: count(5, 0); }
    vn = 12;
    switch (vn >>= 1) { case 6: case 0x46: count(6, 1); break; default: count(6, 0); }
    vf.g = 3;
    switch (vf.g <<= 1) { case 6: count(7, 1); break; default: count(7, 0); }
    au = 3;
    switch (au <<= 1) { case 6: count(8, 1); break; default: count(8, 0); }
    au = 7;
    switch (au &= 0x7F) { case 7: count(8, 1); break; default: count(8, 0); }
  }
  vauto = 0;
}

/* The interrupt puts the pointer at tab + 20; tab[k] holds k. */
void pointers(void)
{
  unsigned char i;
  for (i = 0; i < 100; i++) {
    vp = tab + 4;
    np = (vp += 1);
    count(9, np == tab + 5 || np == tab + 21);
    vp = tab + 4;
    n = *(vp += 2);
    count(10, n == 6 || n == 22);
    vp = tab + 4;
    take(vp -= 1);
    count(11, np == tab + 3 || np == tab + 19);
    vp = tab + 4;
    n = (vp -= 2)[1];
    count(12, n == 3 || n == 19);
  }
}

void main(void)
{
  unsigned char k;
  for (k = 0; k < 32; k++) tab[k] = k;
  T0CON = 0xC8;
  INTCON = 0xA0;
  switches();
  pointers();
  INTCON = 0;
}
)";

TEST_F(VolatileUsedValueInterruptTest, SwitchAndPointerStepsActOnTheValuesComputed) {
  VolatileBuilds how(ZV_MATHLIB_LIB);
  how.budget = 20'000'000;
  how.log = false;
  ASSERT_NO_FATAL_FAILURE(for_each_build(dir(), kSource, how, [](VolatileRun& run) {
    CProgram& prog = run.prog;
    // The interrupt came often enough to meet each statement.
    EXPECT_GT(prog.value("ticks", 2), 200u);
    const long hits = prog.address("hits"), bad = prog.address("bad");
    const unsigned loops[] = {100, 100, 200, 100, 100, 100, 100, 100, 200, 100, 100, 100, 100};
    for (int k = 0; k < 13; ++k) {
      EXPECT_EQ(prog.sim().data_value(static_cast<std::uint32_t>(bad + 2 * k), 2), 0u) << "check " << k;
      EXPECT_EQ(prog.sim().data_value(static_cast<std::uint32_t>(hits + 2 * k), 2), loops[k]) << "check " << k;
    }
  }));
}

}  // namespace
}  // namespace zvtest::volatile_used_value_interrupt_test
