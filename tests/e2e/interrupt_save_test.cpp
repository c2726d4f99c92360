// What an interrupt function's context saving costs and keeps: a saved
// section of every size and place is saved and restored whole, no byte
// beside it is touched, and the copy loops stay cheap enough that a small
// handler keeps its speed. Programs of both compiler programs, run on the
// simulator.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "c_program.h"

#include "testsupport.h"

namespace zvtest::interrupt_save_test {
namespace {

using Target = CProgram::Target;

class InterruptSaveTest : public TempDirTest {};

// The fixtures' command file with a stack of three banks (0xC00-0xEFF, for
// a save of more than a bank) and one region over 0x200-0x3FF, where a
// section of more than a bank may lie across the bank boundary.
std::string wide_command_file(const std::string& fixture_text) {
  std::string out;
  std::istringstream in(fixture_text);
  for (std::string line; std::getline(in, line);) {
    if (line.find("NAME=gpr12") != std::string::npos || line.find("NAME=gpr13") != std::string::npos ||
        line.find("NAME=gpr3 ") != std::string::npos)
      continue;
    if (line.find("NAME=gpr2 ") != std::string::npos) line.replace(line.find("0x2FF"), 5, "0x3FF");
    if (line.find("NAME=stackram") != std::string::npos) line.replace(line.find("0xE00"), 5, "0xC00");
    if (line.rfind("STACK", 0) == 0) line.replace(line.find("0x100"), 5, "0x300");
    out += line + "\n";
  }
  return out;
}

std::string hex(unsigned value) {
  std::ostringstream text;
  text << "0x" << std::hex << value;
  return text.str();
}

// A section `savesec` of `size` bytes at `start`, named in an interrupt
// function's save clause: the interrupt function overwrites every byte of
// it and the guard bytes just below and just above it; main fills the
// section with a pattern first and, once the interrupt has struck, finds
// the pattern back in the section and the interrupt's values in the
// guards, and marks its end. A copy that stops short, runs past either end
// or does not stop at all shows. The C program is the same for every case
// (the assembly module gives the section and the guards).
constexpr const char* kSaveProgram = R"(
extern volatile near unsigned char INTCON;
extern unsigned char buf[];   /* the section's first byte */
extern unsigned char above;   /* the byte past its last one */
extern unsigned char below;   /* the byte before its first one */
volatile unsigned char ticks;
unsigned int bad;
unsigned char done;

#pragma interrupt isr save=section("savesec")
void isr(void)
{
  unsigned char *p;
  for (p = buf; p != &above; p++)
    *p = 0xEE;
  below = 0x11;
  above = 0x22;
  ticks++;
}

#pragma code high_vector=0x08
void vector(void)
{
  _asm GOTO isr _endasm
}
#pragma code

void main(void)
{
  unsigned char *p;
  unsigned char k = 1;
  for (p = buf; p != &above; p++) {
    *p = k;
    k += 7;
  }
  below = 0x99;
  above = 0x98;
  INTCON = 0x80;
  while (ticks == 0)
    ;
  k = 1;
  for (p = buf; p != &above; p++) {
    if (*p != k)
      bad++;
    k += 7;
  }
  if (below != 0x11)
    bad += 1000;
  if (above != 0x22)
    bad += 2000;
  done = 0x5A;
}
)";

struct SaveCase {
  unsigned size;   // bytes
  unsigned start;  // address: 0, or 0x201 to 0x3FF - size (the wide region)
};

// Builds and runs one case in `dir` with the command file `commands` (a
// wide_command_file); fails the test where the section was not saved and
// restored whole.
void expect_saved_whole(Target target, const SaveCase& c, const std::string& dir, const std::string& commands) {
  SCOPED_TRACE(std::string(CProgram::name(target)) + ", " + std::to_string(c.size) + " bytes at " + hex(c.start));
  // Absolute sections; in the non-extended program's command file the
  // lowest addresses are access RAM. The guard below a section at 0 lies
  // elsewhere.
  const std::string udata = target == Target::NonExtended && c.start < 0x80 ? "UDATA_ACS " : "UDATA ";
  std::string module = "        LIST    P=ZNDQ09X\n        GLOBAL  buf, above, below\n";
  module += "lowguard " + (c.start > 0 ? udata + hex(c.start - 1) : "UDATA 0x3FF") + "\nbelow   RES     1\n";
  module += "savesec " + udata + hex(c.start) + "\nbuf\n";
  if (c.size > 0) module += "        RES     " + hex(c.size) + "\n";
  module += "highguard " + udata + hex(c.start + c.size) + "\nabove   RES     1\n        END\n";
  write_file(dir + ".asm", module);
  CProgram prog(dir, target);
  prog.set_command_file(commands);
  prog.add_asm(dir + ".asm");
  ASSERT_TRUE(prog.build(kSaveProgram, {"-ls"}));
  prog.sim().raise_interrupt(true);
  ASSERT_TRUE(prog.run()) << prog.listing();
  EXPECT_EQ(prog.value("ticks", 1), 1u);
  EXPECT_EQ(prog.value("bad", 2), 0u) << prog.listing();
  EXPECT_EQ(prog.value("done", 1), 0x5Au) << "main did not reach its end";
  EXPECT_EQ(prog.sim().stack_depth(), 0);
}

class InterruptSaveSizes : public InterruptSaveTest, public ::testing::WithParamInterface<Target> {
 protected:
  std::string commands() {
    const std::string name = path("wide.lkr");
    if (!exists(name))
      write_file(name, wide_command_file(read_file(
                           fixture(GetParam() == Target::Extended ? "zunda/program.lkr" : "zunda/trad-program.lkr"))));
    return name;
  }
};

// Sizes of 0, 1, 27 (the math library's registers), 255, 256, 257 and 300
// bytes; starts on a bank boundary, inside a bank (so that larger sections
// cross one, and the low byte of the far address turns up once before the
// copy is done), and at address 0, the lowest there is. The copy loops are
// the same code in both programs: the extended one takes fewer cases.
TEST_P(InterruptSaveSizes, SectionsOfEverySizeAreSavedAndRestoredWhole) {
  const std::vector<SaveCase> cases =
      GetParam() == Target::Extended
          ? std::vector<SaveCase>{{0, 0x281}, {300, 0x281}, {256, 0x300}, {1, 0}}
          : std::vector<SaveCase>{{0, 0x281},   {1, 0x281},   {27, 0x281},  {255, 0x281}, {256, 0x281},
                                  {300, 0x281}, {256, 0x300}, {255, 0x300}, {0, 0},       {27, 0}};
  int n = 0;
  for (const SaveCase& c : cases) {
    expect_saved_whole(GetParam(), c, path("p" + std::to_string(n++)), commands());
    if (HasFatalFailure()) return;
  }
}

// A round of sizes and places drawn from a seed, for scripts/isr-save-round.sh:
// ZV_SAVE_ROUND="COUNT SEED" runs COUNT cases (none without it). Sizes
// from 0 to 320 bytes, half of them within two bytes of 0, 128 or 256;
// starts anywhere in the wide region that leaves room for the
// section and its guards, a quarter on a bank boundary or one off it, and
// now and then address 0 for a section of up to 64 bytes.
TEST_P(InterruptSaveSizes, SizesAndPlacesFromASeed) {
  const char* round = std::getenv("ZV_SAVE_ROUND");
  unsigned count = 0, seed = 1;
  if (round == nullptr || std::sscanf(round, "%u %u", &count, &seed) < 1 || count == 0)
    GTEST_SKIP() << "ZV_SAVE_ROUND is not set";
  std::mt19937 rng(seed * 2 + (GetParam() == Target::Extended ? 1 : 0));
  auto pick = [&rng](unsigned low, unsigned high) { return std::uniform_int_distribution<unsigned>(low, high)(rng); };
  for (unsigned k = 0; k < count; ++k) {
    SaveCase c{};
    if (pick(0, 1) == 0) {
      const int edges[] = {0, 128, 256};
      c.size = static_cast<unsigned>(std::max(0, edges[pick(0, 2)] + static_cast<int>(pick(0, 4)) - 2));
    } else {
      c.size = pick(0, 320);
    }
    const unsigned kind = pick(0, 7);
    if (kind == 0 && c.size <= 64) {
      c.start = 0;
    } else if (kind <= 2 && 0x300 + 1 + c.size + 1 <= 0x3FF) {
      c.start = 0x300 + pick(0, 2) - 1;
    } else {
      c.start = pick(0x201, 0x3FE - c.size);
    }
    std::printf("case %u: %u bytes at 0x%X\n", k, c.size, c.start);
    expect_saved_whole(GetParam(), c, path("r" + std::to_string(k)), commands());
    if (HasFatalFailure() || HasNonfatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, InterruptSaveSizes, ::testing::ValuesIn(CProgram::kBothTargets),
                         [](const ::testing::TestParamInfo<Target>& info) {
                           return info.param == Target::Extended ? std::string("Extended")
                                                                 : std::string("NonExtended");
                         });

// A handler that uses the math library's registers saves them (27 bytes)
// as a section. A hundred interrupts of it, each from the request to the
// RETFIE, take a few cycles each more than with a loop counted down in W,
// not a few cycles more for every byte.
TEST_F(InterruptSaveTest, SavingTheMathRegistersStaysCheap) {
  CProgram prog(dir(), Target::NonExtended);
  ASSERT_TRUE(prog.build(R"(
extern volatile near unsigned char INTCON;
volatile unsigned char ticks;
long acc;

#pragma interrupt hi
void hi(void) { acc = acc * 3 + ticks; ticks++; }

#pragma code high_vector=0x08
void vector(void)
{
  _asm GOTO hi _endasm
}
#pragma code

void main(void)
{
  INTCON = 0x80;
  for (;;) {
    _asm sleep _endasm
  }
}
)"));
  ZundaSim& sim = prog.sim();
  // To main's first SLEEP, without an interrupt; then one round of main's
  // loop alone, which each interrupt's run below also makes.
  ZundaSim::Result r = sim.run();
  ASSERT_EQ(r.stop, ZundaSim::Stop::Sleep) << r.fault;
  const int depth = sim.stack_depth();  // main's return address
  r = sim.resume();
  ASSERT_EQ(r.stop, ZundaSim::Stop::Sleep) << r.fault;
  const std::uint64_t loop = r.cycles;
  std::uint64_t handler = 0;
  std::uint32_t expected = 0;
  for (unsigned k = 0; k < 100; ++k) {
    sim.raise_interrupt(true);
    r = sim.resume();
    ASSERT_EQ(r.stop, ZundaSim::Stop::Sleep) << r.fault;
    handler += r.cycles - loop;
    expected = expected * 3 + k;
  }
  EXPECT_EQ(prog.value("ticks", 1), 100u);
  EXPECT_EQ(prog.value("acc", 4), expected);
  EXPECT_EQ(sim.stack_depth(), depth);
  // A loop counted down in W (which saved at most 255 bytes) took 57,600
  // cycles here, one that compared FSR0's whole address every round
  // 66,200: the bound allows some 20 cycles an interrupt above the first.
  EXPECT_LE(handler, 59600u) << prog.listing();
  std::printf("100 interrupts: %llu cycles\n", static_cast<unsigned long long>(handler));
}

}  // namespace
}  // namespace zvtest::interrupt_save_test
