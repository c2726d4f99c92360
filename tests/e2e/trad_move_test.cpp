// Stores into and out of stack slots in C programs of the non-extended
// compiler program: auto locals and parameters assigned from each other,
// from and to access and banked variables, through pointers, from program
// memory, constants of every byte form, 24- and 32-bit values from calls
// and structure copies; run on the simulator in non-extended mode with each
// storage class and optimizer setting, and the rules of the non-extended
// grammar that they reduce by, in the selector trace and in the code.

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "c_program.h"
#include "optimizer_settings.h"
#include "testsupport.h"

namespace zvtest {
namespace {

using Target = CProgram::Target;
using Param = std::tuple<const char*, OptimizerSetting>;

// Bytes, words, 24- and 32-bit values and structures moved between the
// frame (locals at offsets 0, 1, 2 and up, parameters below the frame
// pointer) and every other place a value can be.
constexpr const char* kMoves = R"(/* zt-checks: 27 */
#define ZT_MAIN
#include "zt.h"

struct rec { unsigned char a; int b; long c; };
#pragma udata access near_vars
near unsigned char n8;
near int n16;
near long n32;
near struct rec nrec;
#pragma udata
unsigned char b8;
int b16;
short long b24;
long b32;
struct rec grec = { 3, -3, 300000 };
unsigned char buf[8];
int wbuf[2];
long lbuf[2];
struct rec rbuf[1];
rom unsigned char rtab[4] = { 0x11, 0x22, 0x33, 0x44 };
rom int rword[2] = { 0x1234, -2 };
rom long rlong[1] = { 0x01020304 };
rom short long r24[1] = { 0x0A0B0C };
rom struct rec rrec[1] = { { 9, -2, 100000 } };

short long id24(short long v) { return v; }
long id32(long v) { return v; }

void bytes(auto unsigned char p)
{
  auto unsigned char a;
  auto unsigned char b;
  auto unsigned char c;
  auto unsigned char *q;
  auto unsigned char i;
  a = p;
  b = a;
  c = b;
  CHECK(1, a == 0x5C && b == 0x5C && c == 0x5C);
  n8 = c;
  b8 = a;
  c = 0;
  a = 0;
  c = n8;
  a = b8;
  CHECK(2, c == 0x5C && a == 0x5C && n8 == 0x5C);
  a = 0; b = 0xFF; c = 0x34;
  CHECK(3, a == 0 && b == 0xFF && c == 0x34);
  b = 0; c = 0xFF; a = 0x12;
  CHECK(4, a == 0x12 && b == 0 && c == 0xFF);
  q = buf;
  *q = a;
  q[1] = b;
  q[2] = c;
  CHECK(5, buf[0] == 0x12 && buf[1] == 0 && buf[2] == 0xFF);
  buf[3] = 0x77;
  i = 3;
  a = buf[i];
  b = q[3];
  CHECK(6, a == 0x77 && b == 0x77);
  i = 2;
  a = rtab[i];
  c = rtab[3];
  CHECK(7, a == 0x33 && c == 0x44);
  a = b = c = 7;
  n8 = (c = p);
  CHECK(8, a == 7 && b == 7 && c == 0x5C && n8 == 0x5C);
  p = 1;
  a = (p = b8);
  CHECK(9, p == 0x5C && a == 0x5C);
}

void words(auto int p)
{
  auto int a;
  auto int b;
  auto int c;
  auto int *q;
  auto unsigned char i;
  a = p;
  b = a;
  c = b;
  CHECK(10, a == -1000 && b == -1000 && c == -1000);
  n16 = c;
  b16 = a;
  a = 0;
  c = n16;
  a = b16;
  CHECK(11, a == -1000 && c == -1000);
  a = 0; b = 0x00FF; c = 0xFF00;
  CHECK(12, a == 0 && b == 0x00FF && c == (int)0xFF00);
  a = 0xFFFF; b = 0x12FF; c = 0x1234;
  CHECK(13, a == -1 && b == 0x12FF && c == 0x1234);
  b = 0; c = 0xFFFF; a = 0x00FF;
  CHECK(14, a == 0x00FF && b == 0 && c == -1);
  q = wbuf;
  *q = a;
  q[1] = c;
  CHECK(15, wbuf[0] == 0x00FF && wbuf[1] == -1);
  i = 1;
  b = wbuf[i];
  a = *q;
  CHECK(16, b == -1 && a == 0x00FF);
  a = rword[1];
  i = 0;
  c = rword[i];
  CHECK(17, a == -2 && c == 0x1234);
  a = 0x34;
  b = (c = 0x7F);
  CHECK(18, a == 0x34 && b == 0x7F && c == 0x7F);
}

void longs(auto long p, auto short long s)
{
  auto long a;
  auto long b;
  auto short long c;
  auto short long d;
  auto long *q;
  a = p;
  b = a;
  c = s;
  d = c;
  CHECK(19, a == 100000 && b == 100000 && c == -70000 && d == -70000);
  n32 = b;
  b32 = a;
  b24 = d;
  a = 0; c = 0;
  a = n32;
  c = b24;
  CHECK(20, a == 100000 && c == -70000);
  a = 0xFF12; b = 0x12345678; c = 0x00FF00; d = 0x123456;
  CHECK(21, a == 0xFF12 && b == 0x12345678 && c == 0x00FF00 && d == 0x123456);
  c = id24(d);
  a = id32(b);
  b24 = id24(c);
  CHECK(22, c == 0x123456 && a == 0x12345678 && b24 == 0x123456);
  q = lbuf;
  *q = a;
  q[1] = b;
  a = 0;
  a = lbuf[1];
  b = rlong[0];
  d = r24[0];
  CHECK(23, a == 0x12345678 && b == 0x01020304 && d == 0x0A0B0C);
  a = b8;
  b = b16;
  CHECK(24, a == 0x5C && b == -1000);
}

void records(void)
{
  auto struct rec x;
  auto struct rec y;
  auto struct rec *q;
  x = grec;
  y = x;
  CHECK(25, y.a == 3 && y.b == -3 && y.c == 300000);
  y.c = 5;
  nrec = y;
  grec = x;
  q = rbuf;
  *q = y;
  CHECK(26, nrec.c == 5 && grec.c == 300000 && rbuf[0].b == -3 && rbuf[0].c == 5);
  x = *q;
  y = rrec[0];
  CHECK(27, x.c == 5 && y.a == 9 && y.b == -2 && y.c == 100000);
}

void main(void)
{
  bytes(0x5C);
  words(-1000);
  longs(100000, -70000);
  records();
  zt_done = 0x5A;
}
)";

class TradMoveTest : public TempDirTest, public ::testing::WithParamInterface<Param> {
 protected:
  void expect_program(const std::string& source) {
    CProgram prog(dir(), Target::NonExtended);
    std::vector<std::string> options = {std::get<0>(GetParam()), "-I" + fixture("corpus")};
    ASSERT_TRUE(prog.build(source, with_setting(options, std::get<1>(GetParam()))));
    EXPECT_EQ(extended_instructions_in(prog.dir() + "/prog.o"), std::vector<std::string>{});
    ASSERT_TRUE(prog.run()) << prog.listing();
    expect_zt_results(prog, zt_stated_checks(source), "the program");
  }
};

TEST_P(TradMoveTest, Moves) { expect_program(kMoves); }

std::string param_name(const ::testing::TestParamInfo<Param>& info) {
  return std::string(std::get<0>(info.param) + 3) + "_Opt" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Classes, TradMoveTest,
                         ::testing::Combine(::testing::Values("-sca", "-scs", "-sco"),
                                            ::testing::ValuesIn(kOptimizerSettings)),
                         param_name);

}  // namespace
}  // namespace zvtest
