// Multiplication, division, modulus and floating point through the math
// library: the code the rules emit for typical trees, what the labeller
// chooses and at what cost, and the emitted code run on the model core with
// the library routines played by the test, compared with C arithmetic.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cg_sim.h"
#include "compiler/codegen/genzu.h"
#include "compiler/front/cmdline.h"
#include "compiler/selector/engine.h"
#include "generated/genzu_grammar.h"
#include "sel_support.h"

namespace {

using namespace seltest;
using Lines = std::vector<std::string>;

// --- variables and tree builders --------------------------------------------------

// Operands in access RAM (a), in banked RAM (x, y, z), a stack variable at
// frame offset 4, and two pointer variables: one read through FSR0, one
// through TBLPTR.
symbol_t* a() { static symbol_t* s = variable("a", true); return s; }
// Each variable is created at its first use and kept, so trees, expected texts and the machine's
// memory all refer to the same symbol.
symbol_t* x() { static symbol_t* s = variable("x", false); return s; }
symbol_t* y() { static symbol_t* s = variable("y", false); return s; }
symbol_t* z() { static symbol_t* s = variable("z", false); return s; }
// Offset 4 is repeated in address_at, which finds this slot at kFrame + 4. The two have to change
// together.
symbol_t* s4() { static symbol_t* s = stack_variable("s4", 4); return s; }
symbol_t* p0() { static symbol_t* s = variable("p0", false); return s; }
symbol_t* pt() { static symbol_t* s = variable("pt", false); return s; }

// Maps 8, 16 and 24 to 0, 1 and 2, and every other value to 3, so a wrong width silently counts as
// 32. The functions below add this index to the 8-bit node kind, which relies on the four widths
// of a kind being numbered consecutively.
int width_index(int w) { return w == 8 ? 0 : w == 16 ? 1 : w == 24 ? 2 : 3; }
int ind_ram8(int w) { return I_IND8RAM8 + width_index(w); }
int ind_ram16(int w) { return I_IND8RAM16 + width_index(w); }
int ind_rom16(int w) { return I_IND8ROM16 + width_index(w); }
int mov(int w) { return I_MOV8 + width_index(w); }

// A w-bit object (a float counts as 32 bits) at each kind of place.
enum Place { ACCESS, BANKED, STACK, FSR0, TBLPTR };
// Indexed by Place, so the order of the names must follow the enumerators.
const char* const kPlaceName[] = {"access RAM", "banked RAM", "stack slot", "through FSR0", "through TBLPTR"};

// Reads the pointer variable itself, a 16-bit object in banked RAM; the indirection that object
// puts on top of it reads what it points at.
pcodell_t* pointer_value(symbol_t* pointer) { return node(I_IND16RAM16, id(I_IDRAM16, pointer)); }

// Chooses the indirection by memory and the address by place. A stack slot and a byte behind FSR0
// both use the banked-RAM indirection and differ in the node below it. For the two pointer places
// v is not looked at, so callers may pass a null pointer.
pcodell_t* object(int w, Place place, symbol_t* v) {
  switch (place) {
    case ACCESS: return node(ind_ram8(w), id(I_IDRAM8, v));
    case BANKED: return node(ind_ram16(w), id(I_IDRAM16, v));
    case STACK: return node(ind_ram16(w), id(I_IDSTK, v));
    case FSR0: return node(ind_ram16(w), pointer_value(p0()));
    case TBLPTR: return node(ind_rom16(w), pointer_value(pt()));
  }
  return nullptr;
}
// The variable an object of that place is held in; the pointer places name
// theirs through p0 and pt.
symbol_t* holder(Place place) {
  switch (place) {
    case ACCESS: return a();
    case BANKED: return x();
    case STACK: return s4();
    default: return nullptr;
  }
}
// An operand at the place's own variable. Two calls with the same place give the same object, so a
// second operand has to come from another place or from banked with y or z.
pcodell_t* var(int w, Place place) { return object(w, place, holder(place)); }
pcodell_t* banked(int w, symbol_t* v) { return object(w, BANKED, v); }
pcodell_t* assign(int w, pcodell_t* dest, pcodell_t* value) { return node(mov(w), dest, value); }

pcodell_t* c8(uint32_t v) { return constant(I_CNST8, v, CT_UNSIGNED_CHAR); }
pcodell_t* c16(uint32_t v) { return constant(I_CNST16, v, CT_UNSIGNED_INT); }
pcodell_t* c24(uint32_t v) { return constant(I_CNST24, v, CT_UNSIGNED_SHORT_LONG); }
pcodell_t* c32(uint32_t v) { return constant(I_CNST32, v, CT_UNSIGNED_LONG); }
pcodell_t* cf(float f) {
  pcodell_t* p = node(I_CNSTF);
  p->data.expr.cnst.value.type = CT_FLOAT;
  p->data.expr.cnst.value.value.int32 = std::bit_cast<uint32_t>(f);
  return p;
}

// A bit field of `width` bits at bit `bit` of a structure byte.
pcodell_t* field(Place place, int bit, int width, bool is_signed) {
  pcodell_t* member = nullptr;
  int indirection = I_IND8RAM16;
  switch (place) {
    // The bit-field node and the indirection above it must belong to the same memory. Access RAM
    // and program memory each set their own indirection, while the banked and FSR0 forms keep the
    // one set at the start.
    case ACCESS:
      member = node(I_BITFRAM8, object(8, ACCESS, a()));
      indirection = I_IND8RAM8;
      break;
    case BANKED: member = node(I_BITFRAM16, object(8, BANKED, x())); break;
    case FSR0: member = node(I_BITFRAM16, object(8, FSR0, nullptr)); break;
    case TBLPTR:
      member = node(I_BITFROM16, object(8, TBLPTR, nullptr));
      indirection = I_IND8ROM16;
      break;
    // No field is built for a stack slot, so loops over fields have to leave this place out.
    case STACK: return nullptr;
  }
  member->data.expr.member.bit_offset = bit;
  member->data.expr.member.bit_size = width;
  member->data.expr.member.is_signed = is_signed ? 1 : 0;
  return node(indirection, member);
}

// --- emitted code -----------------------------------------------------------------

struct Case {
  // The description serves as the printed form of the row, the function builds a fresh tree for
  // each run, and the lines are the complete listing expected from its reduction.
  const char* what;
  std::function<pcodell_t*()> tree;
  Lines code;
};

// GoogleTest uses this to print a parameter; without it a failure would show the bytes of the
// structure.
void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class Emits : public ::testing::TestWithParam<Case> {};

TEST_P(Emits, StatementCode) {
  pcodell_t* tree = GetParam().tree();
  EXPECT_EQ(text(reduce(tree)), GetParam().code);
  pcodellFreeTree(tree);
}

const Lines kPop16IntoZ = {"movf POSTDEC1, 1, 0", "movff POSTDEC1 -> z + 1", "movff INDF1 -> z"};

// FSR1 points at the first free byte of an upward-growing stack, so a write to POSTINC1 pushes.
// The right operand is pushed first and the left one ends on top; each goes low byte first. A
// result that is not used is dropped by SUBFSR with its own width, 1 to 4. Popping 16 bits starts
// with a dummy read of POSTDEC1, which steps from the free byte onto the high byte; the next read
// steps to the low byte, and INDF1 leaves FSR1 on the freed byte.
const Case kArguments[] = {
    {"an 8-bit quotient of two banked variables: right operand first, dropped when unused",
     [] { return node(I_DIV8S, banked(8, x()), banked(8, y())); },
     {"movff y -> POSTINC1", "movff x -> POSTINC1", "call __div08s, 0 -> __div08s", "subfsr 1, 1"}},
    {"a library result that feeds the next routine stays where it is",
     [] { return node(I_MOD8S, node(I_DIV8S, banked(8, x()), banked(8, y())), banked(8, z())); },
     {"movff z -> POSTINC1", "movff y -> POSTINC1", "movff x -> POSTINC1", "call __div08s, 0 -> __div08s",
      "call __mod08s, 0 -> __mod08s", "subfsr 1, 1"}},
    {"an 8-bit quotient stored goes through W",
     [] { return assign(8, banked(8, z()), node(I_DIV8U, banked(8, x()), var(8, STACK))); },
     {"movsf 4 -> POSTINC1", "movff x -> POSTINC1", "call __div08u, 0 -> __div08u", "subfsr 1, 1",
      "movf INDF1, 0, 0", "movlb high( z )", "movwf z, 1"}},
    {"8-bit pushes of a byte behind FSR0 and of a program-memory byte do not step the pointer",
     [] { return node(I_MOD8U, var(8, FSR0), var(8, TBLPTR)); },
     {"movff pt -> TBLPTRL", "movff pt + 1 -> TBLPTRL + 1", "tblrd",
      "movff TABLAT -> POSTINC1", "movff p0 -> FSR0L", "movff p0 + 1 -> FSR0L + 1", "movff INDF0 -> POSTINC1",
      "call __mod08u, 0 -> __mod08u", "subfsr 1, 1"}},
    {"8-bit constants: zero, all ones and any other byte",
     [] { return node(I_DIV8S, c8(0), node(I_DIV8S, c8(0xff), node(I_DIV8S, c8(7), banked(8, y())))); },
     {"movff y -> POSTINC1", "movlw 7", "movwf POSTINC1, 0", "call __div08s, 0 -> __div08s", "setf POSTINC1, 0",
      "call __div08s, 0 -> __div08s", "clrf POSTINC1, 0", "call __div08s, 0 -> __div08s", "subfsr 1, 1"}},
    {"16-bit constants pushed byte by byte, each byte tested on its own",
     [] { return node(I_DIV16S, node(I_DIV16S, c16(0x1234), c16(0xff00)), c16(0x12ff)); },
     {"setf POSTINC1, 0", "movlw 18", "movwf POSTINC1, 0", "clrf POSTINC1, 0", "setf POSTINC1, 0", "movlw 52",
      "movwf POSTINC1, 0", "movlw 18", "movwf POSTINC1, 0", "call __div16s, 0 -> __div16s",
      "call __div16s, 0 -> __div16s", "subfsr 1, 2"}},
    {"a 16-bit constant of 0x00FF that W cannot carry: SETF for the low byte",
     [] { return node(I_DIV16S, node(I_C32TO16, c32(0x000000ff)), banked(16, x())); },
     {"movff x -> POSTINC1", "movff x + 1 -> POSTINC1", "setf POSTINC1, 0", "clrf POSTINC1, 0",
      "call __div16s, 0 -> __div16s", "subfsr 1, 2"}},
    {"an unsigned byte widened in W is pushed with a zero high byte",
     [] { return node(I_DIV16U, node(I_C8TO16U, banked(8, x())), banked(16, y())); },
     {"movff y -> POSTINC1", "movff y + 1 -> POSTINC1", "movlb high( x )", "movf x, 0, 1", "movwf POSTINC1, 0",
      "clrf POSTINC1, 0", "call __div16u, 0 -> __div16u", "subfsr 1, 2"}},
    {"the 16-bit constant -2",
     [] { return node(I_DIV16S, c16(0xfffe), banked(16, x())); },
     {"movff x -> POSTINC1", "movff x + 1 -> POSTINC1", "movlw 254", "movwf POSTINC1, 0", "setf POSTINC1, 0",
      "call __div16s, 0 -> __div16s", "subfsr 1, 2"}},
    {"the address of a variable pushed at 16 bits, always the full form",
     [] { return node(I_DIV16U, id(I_IDRAM16, y()), banked(16, x())); },
     {"movff x -> POSTINC1", "movff x + 1 -> POSTINC1", "movlw y", "movwf POSTINC1, 0", "movlw high( y )",
      "movwf POSTINC1, 0", "call __div16u, 0 -> __div16u", "subfsr 1, 2"}},
    {"the address of stack slot 0 is the frame pointer itself",
     [] {
       // A slot of its own at offset 0, where the addition of the offset falls away and both bytes
       // of FSR2 can be copied directly. The slot s4 in the next case needs W for its ADDLW 4.
       static symbol_t* s0 = stack_variable("s0", 0);
       return node(I_DIV16U, id(I_IDSTK, s0), banked(16, x()));
     },
     {"movff x -> POSTINC1", "movff x + 1 -> POSTINC1", "movff FSR2L -> POSTINC1", "movff FSR2L + 1 -> POSTINC1",
      "call __div16u, 0 -> __div16u", "subfsr 1, 2"}},
    {"the address of a stack slot copies the frame pointer's high byte",
     [] { return node(I_DIV16U, id(I_IDSTK, s4()), banked(16, x())); },
     {"movff x -> POSTINC1", "movff x + 1 -> POSTINC1", "movf FSR2L, 0, 0", "addlw 4", "movwf POSTINC1, 0",
      "movff FSR2L + 1 -> POSTINC1", "call __div16u, 0 -> __div16u", "subfsr 1, 2"}},
    {"16-bit pushes through FSR0 and TBLPTR step past the value",
     [] { return node(I_MOD16S, var(16, FSR0), var(16, TBLPTR)); },
     {"movff pt -> TBLPTRL", "movff pt + 1 -> TBLPTRL + 1", "tblrdpostinc",
      "movff TABLAT -> POSTINC1", "tblrdpostinc", "movff TABLAT -> POSTINC1", "movff p0 -> FSR0L",
      "movff p0 + 1 -> FSR0L + 1", "movff POSTINC0 -> POSTINC1", "movff POSTINC0 -> POSTINC1",
      "call __mod16s, 0 -> __mod16s", "subfsr 1, 2"}},
    {"a 16-bit quotient popped into a variable, high byte first",
     [] { return assign(16, banked(16, z()), node(I_DIV16S, var(16, ACCESS), var(16, STACK))); },
     {"movsf 4 -> POSTINC1", "movsf 5 -> POSTINC1", "movff a -> POSTINC1", "movff a + 1 -> POSTINC1",
      "call __div16s, 0 -> __div16s", "movf POSTDEC1, 1, 0", "movff POSTDEC1 -> z + 1", "movff INDF1 -> z"}},
    {"a 16-bit remainder popped into a stack slot through W",
     [] { return assign(16, var(16, STACK), node(I_MOD16U, banked(16, x()), banked(16, y()))); },
     {"movff y -> POSTINC1", "movff y + 1 -> POSTINC1", "movff x -> POSTINC1", "movff x + 1 -> POSTINC1",
      "call __mod16u, 0 -> __mod16u", "movf POSTDEC1, 1, 0", "movf POSTDEC1, 0, 0", "movwf 5, 0",
      "movf INDF1, 0, 0", "movwf 4, 0"}},
    {"a 24-bit constant divisor is pushed like any operand",
     [] { return node(I_DIV24U, banked(24, x()), c24(4)); },
     {"movlw 4", "movwf POSTINC1, 0", "clrf POSTINC1, 0", "clrf POSTINC1, 0", "movff x -> POSTINC1",
      "movff x + 1 -> POSTINC1", "movff x + 2 -> POSTINC1", "call __div24u, 0 -> __div24u", "subfsr 1, 3"}},
    {"24-bit constants and addresses",
     [] { return node(I_MUL24S, c24(0xff0034), id(I_IDRAM16, y())); },
     {"movlw y", "movwf POSTINC1, 0", "movlw high( y )", "movwf POSTINC1, 0", "movlw upper( y )",
      "movwf POSTINC1, 0", "movlw 52", "movwf POSTINC1, 0", "clrf POSTINC1, 0", "setf POSTINC1, 0",
      "call __mul24, 0 -> __mul24", "subfsr 1, 3"}},
    {"narrower library values widened on the stack with zero bytes",
     [] {
       // A library result already lies on top of the stack with its low byte first, so widening an
       // unsigned value means pushing zeros above it. The 16-bit quotient takes one CLRF and the
       // 8-bit quotient takes two to reach 3 bytes. The right operand is finished completely
       // before the left one starts.
       return node(I_MUL24U, node(I_C8TO24U, node(I_DIV8U, banked(8, x()), banked(8, y()))),
                   node(I_C16TO24U, node(I_DIV16U, banked(16, x()), banked(16, y()))));
     },
     {"movff y -> POSTINC1", "movff y + 1 -> POSTINC1", "movff x -> POSTINC1", "movff x + 1 -> POSTINC1",
      "call __div16u, 0 -> __div16u", "clrf POSTINC1, 0", "movff y -> POSTINC1", "movff x -> POSTINC1",
      "call __div08u, 0 -> __div08u", "clrf POSTINC1, 0", "clrf POSTINC1, 0", "call __mul24, 0 -> __mul24",
      "subfsr 1, 3"}},
    {"a 24-bit product popped into a variable",
     [] { return assign(24, banked(24, z()), node(I_MUL24U, banked(24, x()), banked(24, y()))); },
     {"movff y -> POSTINC1", "movff y + 1 -> POSTINC1", "movff y + 2 -> POSTINC1", "movff x -> POSTINC1",
      "movff x + 1 -> POSTINC1", "movff x + 2 -> POSTINC1", "call __mul24, 0 -> __mul24", "movf POSTDEC1, 1, 0",
      "movff POSTDEC1 -> z + 2", "movff POSTDEC1 -> z + 1", "movff INDF1 -> z"}},
    {"32-bit constants, an address with a cleared top byte, and a float",
     [] { return node(I_MOD32S, node(I_MOD32S, c32(0x12ff0034), id(I_IDRAM16, y())), cf(1.0f)); },
     {"clrf POSTINC1, 0", "clrf POSTINC1, 0", "movlw 128", "movwf POSTINC1, 0", "movlw 63", "movwf POSTINC1, 0",
      "movlw y", "movwf POSTINC1, 0", "movlw high( y )", "movwf POSTINC1, 0", "movlw upper( y )",
      "movwf POSTINC1, 0", "clrf POSTINC1, 0", "movlw 52", "movwf POSTINC1, 0", "clrf POSTINC1, 0",
      "setf POSTINC1, 0", "movlw 18", "movwf POSTINC1, 0", "call __mod32s, 0 -> __mod32s",
      "call __mod32s, 0 -> __mod32s", "subfsr 1, 4"}},
    {"32-bit operands from a stack slot and through FSR0, popped into a stack-free variable",
     [] { return assign(32, banked(32, z()), node(I_DIV32S, var(32, STACK), var(32, FSR0))); },
     {"movff p0 -> FSR0L", "movff p0 + 1 -> FSR0L + 1", "movff POSTINC0 -> POSTINC1",
      "movff POSTINC0 -> POSTINC1", "movff POSTINC0 -> POSTINC1", "movff POSTINC0 -> POSTINC1",
      "movsf 4 -> POSTINC1", "movsf 5 -> POSTINC1", "movsf 6 -> POSTINC1", "movsf 7 -> POSTINC1",
      "call __div32s, 0 -> __div32s", "movf POSTDEC1, 1, 0", "movff POSTDEC1 -> z + 3", "movff POSTDEC1 -> z + 2",
      "movff POSTDEC1 -> z + 1", "movff INDF1 -> z"}},
    {"narrower library values widened to 32 bits",
     [] {
       // Here one zero byte widens 24 to 32 bits, and three widen 8 to 32. As the last result is
       // unused, 4 bytes are dropped at the end.
       return node(I_MUL32U, node(I_C24TO32U, node(I_MOD24U, banked(24, x()), banked(24, y()))),
                   node(I_C8TO32U, node(I_MOD8U, banked(8, x()), banked(8, y()))));
     },
     {"movff y -> POSTINC1", "movff x -> POSTINC1", "call __mod08u, 0 -> __mod08u", "clrf POSTINC1, 0",
      "clrf POSTINC1, 0", "clrf POSTINC1, 0", "movff y -> POSTINC1", "movff y + 1 -> POSTINC1",
      "movff y + 2 -> POSTINC1", "movff x -> POSTINC1", "movff x + 1 -> POSTINC1", "movff x + 2 -> POSTINC1",
      "call __mod24u, 0 -> __mod24u", "clrf POSTINC1, 0", "call __mul32, 0 -> __mul32", "subfsr 1, 4"}},
};
INSTANTIATE_TEST_SUITE_P(Arguments, Emits, ::testing::ValuesIn(kArguments));

// The right operand is pushed before the destination is read, since evaluating it may need FSR0 or
// TBLPTR. Reading n bytes through a pointer steps it n - 1 times, so it ends on the highest byte;
// writing back from there steps down n - 1 times and ends on byte 0. For 24 bits in program memory
// that is two TBLRD*+ and one TBLRD*, then two TBLWT*- and one TBLWT*. Stack slots are written
// through W, with the high byte first.
const Case kCompound[] = {
    {"x /= y on a byte in access RAM",
     [] { return node(I_DIV8AS, var(8, ACCESS), banked(8, y())); },
     {"movff y -> POSTINC1", "movff a -> POSTINC1", "call __div08s, 0 -> __div08s", "subfsr 1, 1",
      "movff INDF1 -> a"}},
    {"x %= y on a byte in a stack slot",
     [] { return node(I_MOD8AS, var(8, STACK), banked(8, y())); },
     {"movff y -> POSTINC1", "movsf 4 -> POSTINC1", "call __mod08s, 0 -> __mod08s", "subfsr 1, 1",
      "movf INDF1, 0, 0", "movwf 4, 0"}},
    {"a compound division through FSR0 evaluates the divisor before loading FSR0",
     [] { return node(I_DIV8AU, var(8, FSR0), banked(8, y())); },
     {"movff y -> POSTINC1", "movff p0 -> FSR0L", "movff p0 + 1 -> FSR0L + 1", "movff INDF0 -> POSTINC1",
      "call __div08u, 0 -> __div08u", "subfsr 1, 1", "movff INDF1 -> INDF0"}},
    {"x %= y on a program-memory byte",
     [] { return node(I_MOD8AU, var(8, TBLPTR), banked(8, y())); },
     {"movff y -> POSTINC1", "movff pt -> TBLPTRL", "movff pt + 1 -> TBLPTRL + 1",
      "tblrd", "movff TABLAT -> POSTINC1", "call __mod08u, 0 -> __mod08u", "subfsr 1, 1",
      "movff INDF1 -> TABLAT", "tblwt"}},
    {"the worked 16-bit compound remainder of a banked variable by a stack value",
     [] { return node(I_MOD16AS, var(16, BANKED), var(16, STACK)); },
     {"movsf 4 -> POSTINC1", "movsf 5 -> POSTINC1", "movff x -> POSTINC1", "movff x + 1 -> POSTINC1",
      "call __mod16s, 0 -> __mod16s", "movf POSTDEC1, 1, 0", "movff POSTDEC1 -> x + 1", "movff INDF1 -> x"}},
    {"a 16-bit compound division of a stack slot pops back through W",
     [] { return node(I_DIV16AS, var(16, STACK), banked(16, y())); },
     {"movff y -> POSTINC1", "movff y + 1 -> POSTINC1", "movsf 4 -> POSTINC1", "movsf 5 -> POSTINC1",
      "call __div16s, 0 -> __div16s", "movf POSTDEC1, 1, 0", "movf POSTDEC1, 0, 0", "movwf 5, 0",
      "movf INDF1, 0, 0", "movwf 4, 0"}},
    {"a 16-bit compound product through FSR0 ends with FSR0 on byte 0",
     [] { return node(I_MUL16AU, var(16, FSR0), banked(16, y())); },
     {"movff y -> POSTINC1", "movff y + 1 -> POSTINC1", "movff p0 -> FSR0L", "movff p0 + 1 -> FSR0L + 1",
      "movff POSTINC0 -> POSTINC1", "movff INDF0 -> POSTINC1", "call __mul16, 0 -> __mul16",
      "movf POSTDEC1, 1, 0", "movff POSTDEC1 -> POSTDEC0", "movff INDF1 -> INDF0"}},
    {"a 16-bit compound remainder in program memory ends with TBLPTR on byte 0",
     [] { return node(I_MOD16AU, var(16, TBLPTR), banked(16, y())); },
     {"movff y -> POSTINC1", "movff y + 1 -> POSTINC1", "movff pt -> TBLPTRL", "movff pt + 1 -> TBLPTRL + 1",
      "tblrdpostinc", "movff TABLAT -> POSTINC1", "tblrd", "movff TABLAT -> POSTINC1",
      "call __mod16u, 0 -> __mod16u", "movf POSTDEC1, 1, 0", "movff POSTDEC1 -> TABLAT", "tblwtpostdec",
      "movff INDF1 -> TABLAT", "tblwt"}},
    {"the worked 24-bit compound division",
     [] { return node(I_DIV24AS, var(24, BANKED), var(24, STACK)); },
     {"movsf 4 -> POSTINC1", "movsf 5 -> POSTINC1", "movsf 6 -> POSTINC1", "movff x -> POSTINC1",
      "movff x + 1 -> POSTINC1", "movff x + 2 -> POSTINC1", "call __div24s, 0 -> __div24s",
      "movf POSTDEC1, 1, 0", "movff POSTDEC1 -> x + 2", "movff POSTDEC1 -> x + 1", "movff INDF1 -> x"}},
    {"a 24-bit compound division in program memory",
     [] { return node(I_DIV24AU, var(24, TBLPTR), banked(24, y())); },
     {"movff y -> POSTINC1", "movff y + 1 -> POSTINC1", "movff y + 2 -> POSTINC1", "movff pt -> TBLPTRL",
      "movff pt + 1 -> TBLPTRL + 1", "tblrdpostinc", "movff TABLAT -> POSTINC1", "tblrdpostinc",
      "movff TABLAT -> POSTINC1", "tblrd", "movff TABLAT -> POSTINC1", "call __div24u, 0 -> __div24u",
      "movf POSTDEC1, 1, 0", "movff POSTDEC1 -> TABLAT", "tblwtpostdec", "movff POSTDEC1 -> TABLAT", "tblwtpostdec",
      "movff INDF1 -> TABLAT", "tblwt"}},
    {"a 32-bit compound remainder of a stack slot pops four bytes through W",
     [] { return node(I_MOD32AU, var(32, STACK), banked(32, y())); },
     {"movff y -> POSTINC1", "movff y + 1 -> POSTINC1", "movff y + 2 -> POSTINC1", "movff y + 3 -> POSTINC1",
      "movsf 4 -> POSTINC1", "movsf 5 -> POSTINC1", "movsf 6 -> POSTINC1", "movsf 7 -> POSTINC1",
      "call __mod32u, 0 -> __mod32u", "movf POSTDEC1, 1, 0", "movf POSTDEC1, 0, 0", "movwf 7, 0",
      "movf POSTDEC1, 0, 0", "movwf 6, 0", "movf POSTDEC1, 0, 0", "movwf 5, 0", "movf INDF1, 0, 0", "movwf 4, 0"}},
    {"a signed 3-bit field at bits 2 to 4 is sign-extended, divided and merged back",
     [] { return node(I_DIV8AS, field(ACCESS, 2, 3, true), banked(8, y())); },
     {"movff y -> POSTINC1", "movf a, 0, 0", "andlw 28", "rrncf WREG, 0, 0", "rrncf WREG, 0, 0",
      "BTFBC WREG+0,2 2", "iorlw -8", "movwf POSTINC1, 0", "call __div08s, 0 -> __div08s", "subfsr 1, 1",
      "rlncf INDF1, 1, 0", "rlncf INDF1, 1, 0", "movlw 28", "andwf INDF1, 1, 0", "movlw 227", "andwf a, 1, 0",
      "movf INDF1, 0, 0", "iorwf a, 1, 0"}},
    {"an unsigned field at bit 0 in banked memory: one bank selection, no rotation, no sign",
     [] { return node(I_MOD8AU, field(BANKED, 0, 4, false), banked(8, y())); },
     {"movff y -> POSTINC1", "movlb high( x )", "movf x, 0, 1", "andlw 15", "movwf POSTINC1, 0",
      "call __mod08u, 0 -> __mod08u", "subfsr 1, 1", "movlw 15", "andwf INDF1, 1, 0", "movlw 240",
      "andwf x, 1, 1", "movf INDF1, 0, 0", "iorwf x, 1, 1"}},
    {"a field in program memory is read once with TBLRD* and written back with TBLWT*",
     [] { return node(I_DIV8AU, field(TBLPTR, 5, 3, false), banked(8, y())); },
     {"movff y -> POSTINC1", "movff pt -> TBLPTRL", "movff pt + 1 -> TBLPTRL + 1",
      "tblrd", "movf TABLAT, 0, 0", "andlw 224", "rrncf WREG, 0, 0", "rrncf WREG, 0, 0", "rrncf WREG, 0, 0",
      "rrncf WREG, 0, 0", "rrncf WREG, 0, 0", "movwf POSTINC1, 0", "call __div08u, 0 -> __div08u",
      "subfsr 1, 1", "rlncf INDF1, 1, 0", "rlncf INDF1, 1, 0", "rlncf INDF1, 1, 0", "rlncf INDF1, 1, 0",
      "rlncf INDF1, 1, 0", "movlw 224", "andwf INDF1, 1, 0", "movlw 31", "andwf TABLAT, 1, 0",
      "movf INDF1, 0, 0", "iorwf TABLAT, 1, 0", "tblwt"}},
};
// The field cases rotate by the field's lowest bit number, right after the read and left before
// the write. Masks follow from place and width: 28 and 227 for three bits at bit 2, 15 and 240 for
// four at bit 0, 224 and 31 for three at bit 5. The sign is extended with IORLW -8, which sets
// bits 3 to 7 when bit 2 of the rotated value is set. The write first clears the field in the byte
// and then merges the new bits.
INSTANTIATE_TEST_SUITE_P(Compound, Emits, ::testing::ValuesIn(kCompound));

// Increments and decrements are an addition or subtraction of 1.0f, pushed as 0, 0, 128 and 63.
// The constant is the right operand and so goes first, with the object on top of it. The routine
// leaves 4 bytes, which are popped into the object from the high byte down.
const Case kFloat[] = {
    {"float subtraction pushes the right operand first and calls once",
     [] { return assign(32, banked(32, z()), node(I_SUBF, banked(32, x()), banked(32, y()))); },
     {"movff y -> POSTINC1", "movff y + 1 -> POSTINC1", "movff y + 2 -> POSTINC1", "movff y + 3 -> POSTINC1",
      "movff x -> POSTINC1", "movff x + 1 -> POSTINC1", "movff x + 2 -> POSTINC1", "movff x + 3 -> POSTINC1",
      "call __subFP, 0 -> __subFP", "movf POSTDEC1, 1, 0", "movff POSTDEC1 -> z + 3", "movff POSTDEC1 -> z + 2",
      "movff POSTDEC1 -> z + 1", "movff INDF1 -> z"}},
    {"a float tested as a condition: zero pushed above it, compared, W flipped",
     [] {
       // The zero is pushed above the value, and __eqFP returns 1 in W when the two are equal.
       // XORLW 1 turns this into 0 for a zero float and sets the Z flag to match, so BNZ is taken
       // for a nonzero one.
       pcodell_t* test = node(I_IF, node(I_TSTF, banked(32, x())));
       test->data.jmp.label = label("nonzero");
       return test;
     },
     {"movff x -> POSTINC1", "movff x + 1 -> POSTINC1", "movff x + 2 -> POSTINC1", "movff x + 3 -> POSTINC1",
      "movlw 0", "movwf POSTINC1, 0", "movlw 0", "movwf POSTINC1, 0", "movlw 0", "movwf POSTINC1, 0", "movlw 0",
      "movwf POSTINC1, 0", "call __eqFP, 0 -> __eqFP", "xorlw 1", "BNZ ->nonzero"}},
    {"a float to signed and unsigned bytes both call __castFP08",
     [] {
       // Each conversion replaces 4 bytes on the stack by one. The right one is converted first
       // and stays there while the left operand is pushed above it, so both bytes lie in the order
       // that __div08u expects.
       return assign(8, banked(8, z()),
                     node(I_DIV8U, node(I_CFTO8, banked(32, x())), node(I_CFTO8, banked(32, y()))));
     },
     {"movff y -> POSTINC1", "movff y + 1 -> POSTINC1", "movff y + 2 -> POSTINC1", "movff y + 3 -> POSTINC1",
      "call __castFP08, 0 -> __castFP08", "movff x -> POSTINC1", "movff x + 1 -> POSTINC1",
      "movff x + 2 -> POSTINC1", "movff x + 3 -> POSTINC1", "call __castFP08, 0 -> __castFP08",
      "call __div08u, 0 -> __div08u", "subfsr 1, 1", "movf INDF1, 0, 0", "movlb high( z )", "movwf z, 1"}},
    {"x -= y on a float in a stack slot",
     [] { return node(I_SUBFA, object(32, STACK, s4()), banked(32, y())); },
     {"movff y -> POSTINC1", "movff y + 1 -> POSTINC1", "movff y + 2 -> POSTINC1", "movff y + 3 -> POSTINC1",
      "movsf 4 -> POSTINC1", "movsf 5 -> POSTINC1", "movsf 6 -> POSTINC1", "movsf 7 -> POSTINC1",
      "call __subFP, 0 -> __subFP", "movf POSTDEC1, 1, 0", "movf POSTDEC1, 0, 0", "movwf 7, 0",
      "movf POSTDEC1, 0, 0", "movwf 6, 0", "movf POSTDEC1, 0, 0", "movwf 5, 0", "movf INDF1, 0, 0", "movwf 4, 0"}},
    {"the worked pre-increment of a float in access RAM",
     [] { return node(I_PREINCFRAM, node(I_IND32RAM8, id(I_IDRAM8, a()))); },
     {"movlw 0", "movwf POSTINC1, 0", "movlw 0", "movwf POSTINC1, 0", "movlw 128", "movwf POSTINC1, 0",
      "movlw 63", "movwf POSTINC1, 0", "movff a -> POSTINC1", "movff a + 1 -> POSTINC1", "movff a + 2 -> POSTINC1",
      "movff a + 3 -> POSTINC1", "call __addFP, 0 -> __addFP", "movf POSTDEC1, 1, 0", "movff POSTDEC1 -> a + 3",
      "movff POSTDEC1 -> a + 2", "movff POSTDEC1 -> a + 1", "movff INDF1 -> a"}},
    {"the worked post-decrement of a float in a stack slot keeps the old value",
     [] {
       // Each byte of the old value is loaded into W once and stored twice, on the stack for the
       // subtraction and in z as the value of the expression. The bank of z is selected once at
       // the start; the stack accesses in between do not depend on the bank.
       return assign(32, banked(32, z()), node(I_PSTDECFRAM, node(I_IND32RAM8, id(I_IDSTK, s4()))));
     },
     {"movlb high( z )", "movlw 0", "movwf POSTINC1, 0", "movlw 0", "movwf POSTINC1, 0", "movlw 128",
      "movwf POSTINC1, 0", "movlw 63", "movwf POSTINC1, 0", "movf 4, 0, 0", "movwf POSTINC1, 0", "movwf z, 1",
      "movf 5, 0, 0", "movwf POSTINC1, 0", "movwf z + 1, 1", "movf 6, 0, 0", "movwf POSTINC1, 0",
      "movwf z + 2, 1", "movf 7, 0, 0", "movwf POSTINC1, 0", "movwf z + 3, 1", "call __subFP, 0 -> __subFP",
      "movf POSTDEC1, 1, 0", "movf POSTDEC1, 0, 0", "movwf 7, 0", "movf POSTDEC1, 0, 0", "movwf 6, 0",
      "movf POSTDEC1, 0, 0", "movwf 5, 0", "movf INDF1, 0, 0", "movwf 4, 0"}},
    {"a post-increment as a statement is the pre-increment's code",
     [] { return node(I_PSTINCFRAM, node(I_IND32RAM8, id(I_IDRAM8, a()))); },
     {"movlw 0", "movwf POSTINC1, 0", "movlw 0", "movwf POSTINC1, 0", "movlw 128", "movwf POSTINC1, 0",
      "movlw 63", "movwf POSTINC1, 0", "movff a -> POSTINC1", "movff a + 1 -> POSTINC1", "movff a + 2 -> POSTINC1",
      "movff a + 3 -> POSTINC1", "call __addFP, 0 -> __addFP", "movf POSTDEC1, 1, 0", "movff POSTDEC1 -> a + 3",
      "movff POSTDEC1 -> a + 2", "movff POSTDEC1 -> a + 1", "movff INDF1 -> a"}},
    {"the kept value of a banked float is copied with MOVFF and no bank selection",
     [] {
       // The object is banked but stands under I_IND32RAM8, the form these operators take for a
       // directly addressed object. MOVFF carries full addresses, so neither x nor z needs a bank
       // selection. The copy to z comes first, before x is changed.
       return assign(32, banked(32, z()), node(I_PSTINCFRAM, node(I_IND32RAM8, id(I_IDRAM16, x()))));
     },
     {"movff x -> z", "movff x + 1 -> z + 1", "movff x + 2 -> z + 2", "movff x + 3 -> z + 3", "movlw 0",
      "movwf POSTINC1, 0", "movlw 0", "movwf POSTINC1, 0", "movlw 128", "movwf POSTINC1, 0", "movlw 63",
      "movwf POSTINC1, 0", "movff x -> POSTINC1", "movff x + 1 -> POSTINC1", "movff x + 2 -> POSTINC1",
      "movff x + 3 -> POSTINC1", "call __addFP, 0 -> __addFP", "movf POSTDEC1, 1, 0", "movff POSTDEC1 -> x + 3",
      "movff POSTDEC1 -> x + 2", "movff POSTDEC1 -> x + 1", "movff INDF1 -> x"}},
    {"a float pre-decrement in program memory writes back four bytes and nothing else",
     [] { return node(I_PREDECFROM, object(32, TBLPTR, nullptr)); },
     {"movff pt -> TBLPTRL", "movff pt + 1 -> TBLPTRL + 1", "movlw 0", "movwf POSTINC1, 0",
      "movlw 0", "movwf POSTINC1, 0", "movlw 128", "movwf POSTINC1, 0", "movlw 63", "movwf POSTINC1, 0",
      "tblrdpostinc", "movff TABLAT -> POSTINC1", "tblrdpostinc", "movff TABLAT -> POSTINC1", "tblrdpostinc",
      "movff TABLAT -> POSTINC1", "tblrd", "movff TABLAT -> POSTINC1", "call __subFP, 0 -> __subFP",
      "movf POSTDEC1, 1, 0", "movff POSTDEC1 -> TABLAT", "tblwtpostdec", "movff POSTDEC1 -> TABLAT", "tblwtpostdec",
      "movff POSTDEC1 -> TABLAT", "tblwtpostdec", "movff INDF1 -> TABLAT", "tblwt"}},
};
INSTANTIATE_TEST_SUITE_P(Float, Emits, ::testing::ValuesIn(kFloat));

// --- what the labeller chooses -------------------------------------------------------

// A node's derivation: the rule recorded for a nonterminal and its cost, the
// cost expected from the kids' own costs plus the rule's constant.
struct Choice {
  const char* what;
  std::function<pcodell_t*()> tree;
  int nonterminal;
  int rule;
  // A function and not a number, because many expected costs build on the costs the labeller
  // stored in the kids. It is called after labelling, when these are known.
  std::function<int(const pcodell_t*)> cost;
};

void PrintTo(const Choice& c, std::ostream* out) { *out << c.what; }

class Chooses : public ::testing::TestWithParam<Choice> {};

TEST_P(Chooses, RuleAndCost) {
  pcodell_t* tree = GetParam().tree();
  // Labelling alone is enough here: the tree is not reduced, so a row checks the choice of rule
  // apart from the code it would emit.
  genzu::_label(tree);
  EXPECT_EQ(rule(tree, GetParam().nonterminal), GetParam().rule);
  EXPECT_EQ(cost(tree, GetParam().nonterminal), GetParam().cost(tree));
  pcodellFreeTree(tree);
}

using namespace genzu;
// The kids' costs are read for the nonterminal the rule asks of that kid. Naming another
// nonterminal would compare with an unrelated number.
int left_cost(const pcodell_t* p, int nt) { return cost(p->left, nt); }
int right_cost(const pcodell_t* p, int nt) { return cost(p->right, nt); }

// The constants agree with the instruction words of the code: MOVFF and CALL take two, the others
// here one. An 8-bit compound quotient in access RAM adds 2 for pushing the object, 2 for the
// call, 1 for SUBFSR and 2 for the store, which makes 7. A 32-bit one in program memory adds 12
// for reading, 2 for the call and 13 for writing back, which makes 27. A 24-bit constant counts as
// 6 whatever its value, although zero bytes are pushed with a single CLRF.
const Choice kChoices[] = {
    {"a 16-bit quotient of banked variables: two pushes of 4 and the call's 2",
     [] { return node(I_DIV16S, banked(16, x()), banked(16, y())); }, marg16_NT, 4174,
     [](const pcodell_t*) { return 4 + 4 + 2; }},
    {"a 16-bit remainder is always a library call",
     [] { return node(I_MOD16U, var(16, STACK), banked(16, y())); }, marg16_NT, 4177,
     [](const pcodell_t*) { return 4 + 4 + 2; }},
    {"a 24-bit quotient by a constant pushes the constant at its longest",
     [] { return node(I_DIV24U, banked(24, x()), c24(4)); }, marg24_NT, 4221,
     [](const pcodell_t*) { return 6 + 6 + 2; }},
    {"a 32-bit unsigned product of variables", [] { return node(I_MUL32U, banked(32, x()), banked(32, y())); },
     marg32_NT, 4266, [](const pcodell_t*) { return 8 + 8 + 2; }},
    {"an 8-bit compound quotient in access RAM",
     [] { return node(I_DIV8AU, var(8, ACCESS), banked(8, y())); }, v8ram8_NT, 4133,
     [](const pcodell_t*) { return 2 + 7; }},
    {"an 8-bit compound remainder in program memory costs 9 over its kids",
     [] { return node(I_MOD8AS, var(8, TBLPTR), banked(8, y())); }, rv8tblptr_NT, 4146,
     [](const pcodell_t* p) { return left_cost(p, rv8tblptr_NT) + right_cost(p, marg8_NT) + 9; }},
    {"a signed field's compound quotient counts six rotations",
     [] { return node(I_DIV8AS, field(BANKED, 0, 3, true), banked(8, y())); }, vbitfram16_NT, 4130,
     [](const pcodell_t* p) { return cost(p->left->left, bitfram16_NT) + right_cost(p, marg8_NT) + 21; }},
    {"an unsigned field's compound remainder through FSR0",
     [] { return node(I_MOD8AU, field(FSR0, 1, 2, false), banked(8, y())); }, rvbitffsr0_NT, 4158,
     [](const pcodell_t* p) { return left_cost(p, rvbitffsr0_NT) + right_cost(p, marg8_NT) + 18; }},
    {"a 16-bit compound product of a stack slot",
     [] { return node(I_MUL16AU, var(16, STACK), banked(16, y())); }, v16stk_i_NT, 4185,
     [](const pcodell_t*) { return 4 + 11; }},
    {"a 24-bit compound remainder through FSR0",
     [] { return node(I_MOD24AS, var(24, FSR0), banked(24, y())); }, rv24fsr0_NT, 4247,
     [](const pcodell_t* p) { return left_cost(p, rv24fsr0_NT) + 6 + 15; }},
    {"a 32-bit compound quotient in program memory costs 27 over its kids",
     [] { return node(I_DIV32AS, var(32, TBLPTR), banked(32, y())); }, rv32tblptr_NT, 4285,
     [](const pcodell_t* p) { return left_cost(p, rv32tblptr_NT) + 8 + 27; }},
    {"a library quotient popped into a 16-bit place costs 5 more",
     [] { return node(I_DIV16U, banked(16, x()), banked(16, y())); }, rv16ram16_NT, 4170,
     [](const pcodell_t*) { return 10 + 5; }},
    {"a float comparison as an int", [] { return node(I_LTF, banked(32, x()), banked(32, y())); }, wregZE_NT,
     4317, [](const pcodell_t*) { return 8 + 8 + 2; }},
    {"the same comparison as a byte, at the same cost", [] { return node(I_LTF, banked(32, x()), banked(32, y())); },
     wreg_NT, 4320, [](const pcodell_t*) { return 8 + 8 + 2; }},
    {"a float truth test", [] { return node(I_TSTF, banked(32, x())); }, bnzero_NT, 4323,
     [](const pcodell_t*) { return 8 + 11; }},
    {"a conversion of a float to a 32-bit integer keeps marg32",
     [] { return node(I_CFTO32, banked(32, x())); }, marg32_NT, 4312, [](const pcodell_t*) { return 8 + 2; }},
    {"a float compound assignment in program memory costs 8 more than in data memory",
     [] { return node(I_MULFA, var(32, TBLPTR), banked(32, y())); }, rv32tblptr_NT, 4338,
     [](const pcodell_t* p) { return left_cost(p, rv32tblptr_NT) + 8 + 27; }},
    {"a float post-increment as a statement is cheaper than its value form",
     [] { return node(I_PSTINCFRAM, node(I_IND32RAM8, id(I_IDRAM8, a()))); }, stmt_NT, 4359,
     [](const pcodell_t*) { return 27; }},
    {"a float post-increment's value in access RAM",
     [] { return node(I_PSTINCFRAM, node(I_IND32RAM8, id(I_IDRAM8, a()))); }, rv32ram16_NT, 4354,
     [](const pcodell_t*) { return 32; }},
    {"a float post-decrement's value in banked RAM",
     [] { return node(I_PSTDECFRAM, node(I_IND32RAM8, id(I_IDRAM16, x()))); }, rv32ram16_NT, 4365,
     [](const pcodell_t*) { return 35; }},
    {"a float increment over I_IND32RAM16 is reached only through FSR0",
     [] { return node(I_PSTINCFRAM, node(I_IND32RAM16, id(I_IDRAM16, x()))); }, stmt_NT, 4362,
     [](const pcodell_t* p) { return left_cost(p, rv32fsr0_NT) + 27; }},
};
INSTANTIATE_TEST_SUITE_P(Labelling, Chooses, ::testing::ValuesIn(kChoices));

// Inline rules for particular constants compete with the library rules of
// their operator; the library rule takes every other constant, and a place
// the inline rule has no form for.
pcodell_t* c16s(uint32_t v) { return constant(I_CNST16, v, CT_INT, true); }
// Values are given as bit patterns of the node's width, so 0xff here and 0xffffffff in c32s stand
// for -1. The last argument marks the constant as signed.
pcodell_t* c8s(uint32_t v) { return constant(I_CNST8, v, CT_CHAR, true); }
pcodell_t* c32s(uint32_t v) { return constant(I_CNST32, v, CT_LONG, true); }

// Each inline row has a neighbour that differs in one respect, such as the constant, the sign or
// the place, and falls back to the library. The library cost is the push of the constant plus 11
// at 16 bits: 4 to push the object, 2 for the call and 5 to pop the result. Rule 2657 serves all
// powers of two tried here with a cost that depends on the constant: 0 for 1, 2 for 2, and 3 for
// 16 and 128. The divisor 6 does not match it.
const Choice kCompetition[] = {
    {"x *= 2 on a signed banked int shifts", [] { return node(I_MUL16AS, var(16, BANKED), c16s(2)); },
     v16ram16_NT, 2746, [](const pcodell_t*) { return 4; }},
    {"x *= 4 on a signed banked int shifts twice", [] { return node(I_MUL16AS, var(16, BANKED), c16s(4)); },
     v16ram16_NT, 2747, [](const pcodell_t*) { return 7; }},
    {"x *= 3 on a signed banked int calls the library",
     [] { return node(I_MUL16AS, var(16, BANKED), c16s(3)); }, v16ram16_NT, 4179,
     [](const pcodell_t* p) { return right_cost(p, marg16_NT) + 11; }},
    {"x *= 2 on an unsigned banked int calls the library",
     [] { return node(I_MUL16AU, var(16, BANKED), c16(2)); }, v16ram16_NT, 4184,
     [](const pcodell_t* p) { return right_cost(p, marg16_NT) + 11; }},
    {"x /= 256 on an unsigned banked int moves bytes", [] { return node(I_DIV16AU, var(16, BANKED), c16(256)); },
     v16ram16_NT, 2748, [](const pcodell_t*) { return 4; }},
    {"x /= 256 in access RAM has no inline form", [] { return node(I_DIV16AU, var(16, ACCESS), c16(256)); },
     v16ram8_NT, 4193, [](const pcodell_t* p) { return right_cost(p, marg16_NT) + 11; }},
    {"x /= 1 on an access byte costs nothing", [] { return node(I_DIV8AU, var(8, ACCESS), c8(1)); }, v8ram8_NT,
     2657, [](const pcodell_t*) { return 0; }},
    {"x /= 2 on an access byte", [] { return node(I_DIV8AU, var(8, ACCESS), c8(2)); }, v8ram8_NT, 2657,
     [](const pcodell_t*) { return 2; }},
    {"x /= 16 on an access byte", [] { return node(I_DIV8AU, var(8, ACCESS), c8(16)); }, v8ram8_NT, 2657,
     [](const pcodell_t*) { return 3; }},
    {"x /= 128 on an access byte", [] { return node(I_DIV8AU, var(8, ACCESS), c8(128)); }, v8ram8_NT, 2657,
     [](const pcodell_t*) { return 3; }},
    {"x /= 6 on an access byte calls the library", [] { return node(I_DIV8AU, var(8, ACCESS), c8(6)); },
     v8ram8_NT, 4133, [](const pcodell_t* p) { return right_cost(p, marg8_NT) + 7; }},
    {"x %= -1 on a signed byte is the constant 0", [] { return node(I_MOD8AS, var(8, BANKED), c8s(0xff)); },
     icnst_NT, 2663, [](const pcodell_t*) { return 2; }},
    {"x %= 3 on a signed byte in a stack slot calls the library",
     [] { return node(I_MOD8AS, var(8, STACK), c8s(3)); }, v8stk_i_NT, 4144,
     [](const pcodell_t* p) { return right_cost(p, marg8_NT) + 7; }},
    {"x *= -1 on a signed banked long negates", [] { return node(I_MUL32AS, var(32, BANKED), c32s(0xffffffff)); },
     v32ram16_NT, 2871, [](const pcodell_t*) { return 9; }},
    {"x *= -1 in access RAM calls the library",
     [] { return node(I_MUL32AS, var(32, ACCESS), c32s(0xffffffff)); }, v32ram8_NT, 4271,
     [](const pcodell_t* p) { return right_cost(p, marg32_NT) + 19; }},
};
INSTANTIATE_TEST_SUITE_P(Competition, Chooses, ::testing::ValuesIn(kCompetition));

TEST(MulDiv, AFloatConstantIsNoNarrowLibraryArgument) {
  // Only a 32-bit argument can hold a float; a narrower push of one is a
  // broken invariant of the compiler.
  pcodell_t* tree = node(I_DIV16S, node(I_C32TO16, cf(2.0f)), banked(16, x()));
  // The reduction runs in a child process that dies, so the tree in this process is untouched and
  // is freed normally.
  EXPECT_DEATH(reduce(tree), "Internal compiler error");
  pcodellFreeTree(tree);
}

TEST(MulDiv, LargeStackCarriesIntoTheAddressHighByte) {
  // The flag is global; it is put back right after the listing is taken, before the comparison, so
  // that later tests see the usual value 0.
  stack_multi_bank_flag = 1;
  pcodell_t* tree = node(I_DIV16U, id(I_IDSTK, s4()), banked(16, x()));
  const Lines code = text(reduce(tree));
  stack_multi_bank_flag = 0;
  // ADDLW leaves a carry that MOVWF and MOVLW do not touch, so ADDWFC can add it to the high byte.
  // With FSR2 at 0x02FE, offset 4 gives 0x02 with a carry, and the high byte becomes 3. Without
  // the flag the high byte is copied unchanged by MOVFF.
  EXPECT_EQ(code, (Lines{"movff x -> POSTINC1", "movff x + 1 -> POSTINC1", "movf FSR2L, 0, 0", "addlw 4",
                         "movwf POSTINC1, 0", "movlw 0", "addwfc FSR2L + 1, 0, 0", "movwf POSTINC1, 0",
                         "call __div16u, 0 -> __div16u", "subfsr 1, 2"}));
  pcodellFreeTree(tree);
}


// --- the code run on the model core --------------------------------------------------

constexpr uint16_t kStack = 0x300;      // FSR1 when a run starts
// The frame starts 0x100 bytes below the software stack, so slot 4 and the pushes of a run do not
// overlap.
constexpr uint16_t kFrame = 0x200;      // FSR2
constexpr uint32_t kRomObject = 0x1200; // the program-memory object

// The object that FSR0 reaches (p0 points at it).
symbol_t* q() { static symbol_t* s = variable("q", false); return s; }

// Four bytes are handled apart because shifting a 32-bit one by 32 is undefined. For two bytes the
// result is 0xFFFF.
uint32_t mask(int bytes) { return bytes >= 4 ? 0xffffffffu : (1u << (8 * bytes)) - 1u; }
// Takes 1 to 4 bytes. Higher bits of v are dropped first, then the range above the sign bit is
// moved down by 2 to the power 8 * bytes: 0x9C as one byte is 156, and 156 - 256 = -100. The
// calculation is done in 64 bits, so four bytes work too.
int64_t sign_extend(uint32_t v, int bytes) {
  const uint32_t top = 1u << (8 * bytes - 1);
  v &= mask(bytes);
  return static_cast<int64_t>(v & top ? static_cast<int64_t>(v) - (int64_t{1} << (8 * bytes)) : v);
}
float as_float(uint32_t bits) { return std::bit_cast<float>(bits); }
uint32_t bits_of(float f) { return std::bit_cast<uint32_t>(f); }

// The machine with the frame pointer, the stack pointer and both pointer
// variables set.
cgtest::Machine fresh_machine() {
  cgtest::Machine m;
  m.set_fsr(1, kStack);
  m.set_fsr(2, kFrame);
  // Makes the FSR0 place resolve to q and, below, the TBLPTR place to kRomObject. Trees load their
  // pointer registers from these two variables, so a run without them would reach some other
  // address.
  m.set(p0(), 0, 2, m.address_of(q()));
  m.set(pt(), 0, 2, kRomObject);
  return m;
}

// The value of a w-bit object at a place of the machine.
uint32_t address_at(cgtest::Machine& m, Place place) {
  switch (place) {
    case ACCESS: return m.address_of(a());
    case BANKED: return m.address_of(x());
    // The slot is found from the frame pointer, with the offset that s4 was created with.
    case STACK: return kFrame + 4;
    case FSR0: return m.address_of(q());
    case TBLPTR: return kRomObject;
  }
  return 0;
}
// Stores the low bytes of value with the lowest first; bits above the given width are ignored.
// Program memory has its own setter, while the other four places are all bytes of data memory.
void put(cgtest::Machine& m, int bytes, Place place, uint32_t value) {
  const uint32_t at = address_at(m, place);
  if (place == TBLPTR) {
    m.rom_set(at, bytes, value);
    return;
  }
  for (int i = 0; i < bytes; ++i) m.ram(at + i) = static_cast<uint8_t>(value >> (8 * i));
}
// Reads back what put wrote, with the same byte order and the same split between the two memories.
// Bytes that are not read stay zero in the result.
uint32_t get(cgtest::Machine& m, int bytes, Place place) {
  const uint32_t at = address_at(m, place);
  if (place == TBLPTR) return m.rom_get(at, bytes);
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(m.ram(at + i)) << (8 * i);
  return v;
}

// The address is that of the lowest byte. With FSR1 at top, the operand on top of the stack
// therefore starts at top - n.
uint32_t stack_bytes(cgtest::Machine& m, uint32_t at, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v |= static_cast<uint32_t>(m.ram(at + i)) << (8 * i);
  return v;
}
void set_stack_bytes(cgtest::Machine& m, uint32_t at, int n, uint32_t v) {
  for (int i = 0; i < n; ++i) m.ram(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

// Integer arithmetic of the target, on values of `bytes` bytes.
enum Arith { MUL, DIV, MOD };
// Operands are widened to 64 bits according to their sign, so a 32-bit quotient of the most
// negative number by -1 cannot overflow. The product is formed unsigned because two large unsigned
// 32-bit factors exceed the signed range. Quotients truncate toward zero: -100 / 7 is -14 and the
// remainder -2. The right operand must not be zero for a quotient or remainder; play_routine
// checks that before it calls this.
uint32_t arithmetic(Arith op, int bytes, bool is_signed, uint32_t l, uint32_t r) {
  int64_t a = is_signed ? sign_extend(l, bytes) : static_cast<int64_t>(l & mask(bytes));
  int64_t b = is_signed ? sign_extend(r, bytes) : static_cast<int64_t>(r & mask(bytes));
  int64_t v = op == MUL ? static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b))
              : op == DIV ? a / b
                          : a % b;
  return static_cast<uint32_t>(v) & mask(bytes);
}

// Plays one library routine on the machine as its contract says: the left
// operand on top, the right one below it, both removed, the result where
// the right operand lay. W, STATUS and PROD come back changed and the
// freed bytes above the result are overwritten, so that code relying on any
// of them goes wrong.
void play_routine(cgtest::Machine& m, const symbol_t* routine) {
  // The symbol's name alone decides what is played, so the order of the tests below matters where
  // one prefix contains another.
  const std::string name = routine->name;
  const uint32_t top = m.fsr(1);
  // Takes the lowest address of the operands, the result and the end of the freed area. A 16-bit
  // division with FSR1 at 0x304 has its right operand at 0x300 and its left one at 0x302. The
  // result goes to 0x300, the two bytes at 0x302 are overwritten, and FSR1 becomes 0x302. W is
  // left to the callers, because the comparisons return their answer there.
  auto finish = [&](uint32_t base, int result_bytes, uint32_t result, uint32_t freed_end) {
    set_stack_bytes(m, base, result_bytes, result);
    for (uint32_t at = base + result_bytes; at < freed_end; ++at) m.ram(at) = 0xA5;
    m.set_fsr(1, static_cast<uint16_t>(base + result_bytes));
    m.set(PRODLsym, 0, 2, 0xBEEF);
    m.set_zero(false);
    m.set_carry(true);
  };
  // Reads the two decimal digits at the given position: in __div08s they start at 5, and 08 gives
  // one byte.
  auto width = [&](size_t at) { return std::stoi(name.substr(at, 2)) / 8; };
  // Names such as __mulFP begin like the integer routines but have no digits, so they must be kept
  // away from the width parsing.
  const bool floating = name.find("FP") != std::string::npos;
  if (!floating && (name.rfind("__mul", 0) == 0 || name.rfind("__div", 0) == 0 || name.rfind("__mod", 0) == 0)) {
    const int n = width(5);
    const Arith op = name[2] == 'm' && name[3] == 'u' ? MUL : name[2] == 'd' ? DIV : MOD;
    // The 16-, 24- and 32-bit products have names of seven characters with no sign letter and are
    // computed unsigned. That serves signed operands too, since the low n bytes of a product are
    // the same either way.
    const bool is_signed = name.size() > 7 && name[7] == 's';
    // The left operand was pushed last and takes the top n bytes; the right one lies directly
    // below it.
    const uint32_t left = stack_bytes(m, top - n, n);
    const uint32_t right = stack_bytes(m, top - 2 * n, n);
    ASSERT_NE(right & mask(n), op == MUL ? 0xffffffffu : 0u) << name << ": the test divides by zero";
    finish(top - 2 * n, n, arithmetic(op, n, is_signed, left, right), top);
    m.w = 0x5A;
    return;
  }
  if (name == "__addFP" || name == "__subFP" || name == "__mulFP" || name == "__divFP") {
    const float left = as_float(stack_bytes(m, top - 4, 4));
    const float right = as_float(stack_bytes(m, top - 8, 4));
    const float v = name == "__addFP" ? left + right : name == "__subFP" ? left - right
                  : name == "__mulFP" ? left * right : left / right;
    finish(top - 8, 4, bits_of(v), top);
    m.w = 0x5A;
    return;
  }
  if (name == "__ltFP" || name == "__gtFP" || name == "__eqFP") {
    const float left = as_float(stack_bytes(m, top - 4, 4));
    const float right = as_float(stack_bytes(m, top - 8, 4));
    const bool holds = name == "__ltFP" ? left < right : name == "__gtFP" ? left > right : left == right;
    // A comparison leaves nothing on the stack, so all eight operand bytes are freed and
    // overwritten. The Z flag is set to false whatever the outcome, which means that the emitted
    // code has to test W itself.
    finish(top - 8, 0, 0, top);
    m.w = holds ? 1 : 0;
    return;
  }
  if (name.rfind("__castFP", 0) == 0) {  // float to an integer of 1 to 4 bytes
    // The digits stand two places further on than in the integer-to-float names, because FP comes
    // before them here.
    const int n = width(8);
    const float f = as_float(stack_bytes(m, top - 4, 4));
    // Truncates toward zero by way of 64 bits, since a negative float cannot be converted to an
    // unsigned type directly. For -12.75 that gives -12, which is 0xF4 in one byte.
    finish(top - 4, n, static_cast<uint32_t>(static_cast<int64_t>(f)) & mask(n), top);
    m.w = 0x5A;
    return;
  }
  // Has to follow the test for __castFP, whose names begin with the same letters.
  if (name.rfind("__cast", 0) == 0) {  // an integer of 1 to 4 bytes to float
    const int n = width(6);
    const uint32_t v = stack_bytes(m, top - n, n);
    const float f = name[8] == 's' ? static_cast<float>(sign_extend(v, n)) : static_cast<float>(v);
    // The result may be longer than the operand. From one byte the stack then grows by three,
    // nothing is freed, and the filling loop in finish does not run.
    finish(top - n, 4, bits_of(f), top);
    m.w = 0x5A;
    return;
  }
  FAIL() << "no such routine: " << name;
}

// Runs the code of a statement, stopping at every library call to play the
// routine. Returns what the last part's run returned (false when it left
// through a branch to a label outside the list).
bool run_with_library(cgtest::Machine& m, ocode* list) {
  ocode* start = list;
  for (ocode* n = list; n != nullptr; n = n->next) {
    // Nodes that are no instructions, such as labels, and instructions other than CALL stay in the
    // current part.
    if (n->type != OC_INST || n->data.inst.ins->opcode != CALL) continue;
    // A call takes two nodes in the list, the instruction and its second word. Both belong to the
    // part that ends here.
    ocode* second = n->next;
    ocode* rest = second->next;
    // Cuts the list so that the machine stops with the call, then joins it again at once, before
    // the result is looked at. The list is thus whole on every way out of the function.
    second->next = nullptr;
    const bool through = m.run(start);
    second->next = rest;
    // The code branched away before it got to the call, so the routine must not be played and the
    // rest must not run.
    if (!through) return false;
    const symbol_t* routine = n->data.inst.ins->operand[0].data.symbol.sym;
    // Checks that the callee is marked as a math library symbol and not just named like one.
    EXPECT_EQ(s_is_math_symbol(routine), 1) << routine->name;
    play_routine(m, routine);
    start = rest;
    // The loop's own step then goes to the first node after the call, which is also where the next
    // part starts.
    n = second;
  }
  // A call at the very end leaves no part to run; this counts as running through.
  return start == nullptr ? true : m.run(start);
}

// Reduces the tree and runs its code; the software stack must be balanced.
bool run_tree(cgtest::Machine& m, pcodell_t* tree) {
  ocode* code = reduce(tree);
  const bool through = run_with_library(m, code);
  // Whatever a statement pushes it must pop or drop, including an unused result. The tests that
  // run two trees on one machine depend on this.
  EXPECT_EQ(m.fsr(1), kStack) << "the software stack is not balanced";
  pcodellFreeTree(tree);
  return through;
}

// Computes the node kind from its position: each width has a block of seven operators that starts
// with the subtraction, followed by the six kinds numbered below. Width 16 and kind 2 give I_SUB8
// + 10, the signed 16-bit quotient. Reordering the operators would make the tests build other
// trees.
int plain_operator(int w, int kind) { return I_SUB8 + 7 * width_index(w) + 1 + kind; }
int compound_operator(int w, int kind) { return I_SUB8A + 7 * width_index(w) + 1 + kind; }
// kind: 0 signed and 1 unsigned product, 2 and 3 quotient, 4 and 5 remainder.
Arith arith_of(int kind) { return kind < 2 ? MUL : kind < 4 ? DIV : MOD; }
// Even kinds are signed and odd ones unsigned, in step with the numbering above.
bool signed_kind(int kind) { return kind % 2 == 0; }

// Each pair is used at every width by cutting it down to its low bytes, so the low byte of each
// right operand must differ from zero. The middle rows are 100 by -7, -100 by 7 and -100 by -7,
// which cover the sign combinations; read as unsigned, the same bits give large operands.
const uint32_t kOperands[][2] = {
    {0x89ABCDEFu, 0x00001234u}, {0x00000064u, 0xFFFFFFF9u}, {0xFFFFFF9Cu, 0x00000007u},
    {0xFFFFFF9Cu, 0xFFFFFFF9u}, {0x7FFFFFFFu, 0x00000003u}, {0x00000000u, 0x00000005u},
    {0x00001234u, 0x00000001u},
};

TEST(MulDivOnTheCore, PlainOperationsMatchTargetArithmetic) {
  // Destination, left and right operand places: every push and pop form.
  const Place kForms[][3] = {{BANKED, BANKED, BANKED}, {STACK, ACCESS, FSR0}, {BANKED, STACK, TBLPTR}};
  for (int w : {8, 16, 24, 32}) {
    const int n = w / 8;
    // Kinds 0 and 1 are skipped at 8 bits: the products run here are the 16-, 24- and 32-bit ones.
    for (int kind = w == 8 ? 2 : 0; kind < 6; ++kind) {
      for (const auto& form : kForms) {
        for (const auto& pair : kOperands) {
          SCOPED_TRACE(::testing::Message() << w << "-bit operator " << plain_operator(w, kind) << " into "
                                            << kPlaceName[form[0]] << " of " << kPlaceName[form[1]] << " and "
                                            << kPlaceName[form[2]] << ": " << pair[0] << ", " << pair[1]);
          cgtest::Machine m = fresh_machine();
          // A banked right operand is y, so that it does not share x with the left one.
          put(m, n, form[1], pair[0]);
          if (form[2] == BANKED)
            m.set(y(), 0, n, pair[1]);
          else
            put(m, n, form[2], pair[1]);
          // A banked destination is z, so that it differs from x on the left and y on the right.
          // The result can then not be mistaken for an operand that was left in place.
          pcodell_t* dest = form[0] == BANKED ? banked(w, z()) : var(w, form[0]);
          pcodell_t* right = form[2] == BANKED ? banked(w, y()) : var(w, form[2]);
          run_tree(m, assign(w, dest, node(plain_operator(w, kind), var(w, form[1]), right)));
          // The expected value comes from the same function that the played routine uses. What is
          // tested is therefore the emitted code around the call: operand order, widths, the
          // routine chosen and the place of the result.
          const uint32_t expected = arithmetic(arith_of(kind), n, signed_kind(kind), pair[0], pair[1]);
          const uint32_t result = form[0] == BANKED ? m.get(z(), 0, n) : get(m, n, form[0]);
          EXPECT_EQ(result, expected);
        }
      }
    }
  }
}

TEST(MulDivOnTheCore, CompoundAssignmentsUpdateEveryKindOfDestination) {
  for (int w : {8, 16, 24, 32}) {
    const int n = w / 8;
    for (int kind = w == 8 ? 2 : 0; kind < 6; ++kind) {
      for (Place place : {ACCESS, BANKED, STACK, FSR0, TBLPTR}) {
        for (const auto& pair : kOperands) {
          SCOPED_TRACE(::testing::Message() << w << "-bit operator " << compound_operator(w, kind) << " on "
                                            << kPlaceName[place] << ": " << pair[0] << ", " << pair[1]);
          cgtest::Machine m = fresh_machine();
          // The left operand lies in the destination itself, so the same place is written before
          // the run and read after it. The divisor is kept apart in y.
          put(m, n, place, pair[0]);
          m.set(y(), 0, n, pair[1]);
          run_tree(m, node(compound_operator(w, kind), var(w, place), banked(w, y())));
          EXPECT_EQ(get(m, n, place), arithmetic(arith_of(kind), n, signed_kind(kind), pair[0], pair[1]));
          // After the write-back the pointer has to be on byte 0 again, so that the object can be
          // read through it as the value of the assignment. The same holds for TBLPTR below.
          if (place == FSR0) {
            EXPECT_EQ(m.fsr(0), m.address_of(q()));
          }
          if (place == TBLPTR) {
            EXPECT_EQ(m.tblptr(), kRomObject);
          }
        }
      }
    }
  }
}

TEST(MulDivOnTheCore, LibraryResultsChainAndWidenOnTheStack) {
  // z = (x / y) % 7 at 16 bits, and z = (x8 % y8) widened to 32 bits times x.
  cgtest::Machine m = fresh_machine();
  m.set(x(), 0, 2, 1000);
  m.set(y(), 0, 2, 7);
  // The first division gives 1000 / 7 = 142. The second operand is 0x0107, which is 263, so the
  // remainder is 142 as well. The quotient is not moved between the two calls.
  run_tree(m, assign(16, banked(16, z()),
                     node(I_MOD16U, node(I_DIV16U, banked(16, x()), banked(16, y())), c16(0x0107))));
  EXPECT_EQ(m.get(z(), 0, 2), (1000u / 7u) % 0x107u);

  m = fresh_machine();
  m.set(x(), 0, 4, 0x01020304);
  m.set(y(), 0, 1, 0xC8);
  m.set(q(), 0, 1, 0x0B);
  // The remainder is 200 % 11 = 2, widened by zero bytes on the stack, and 2 * 0x01020304 is
  // 0x02040608. The right operand of the remainder is read through p0, which points at q.
  run_tree(m, assign(32, banked(32, z()),
                     node(I_MUL32U, node(I_C8TO32U, node(I_MOD8U, banked(8, y()), var(8, FSR0))),
                          banked(32, x()))));
  EXPECT_EQ(m.get(z(), 0, 4), (0xC8u % 0x0Bu) * 0x01020304u);
}

TEST(MulDivOnTheCore, AQuotientUsedAsAnAddressIsPoppedIntoFsr0) {
  // *(char*)(x / y) = 0x5C with the address computed by the library.
  cgtest::Machine m = fresh_machine();
  m.set(x(), 0, 2, 0x0480);
  m.set(y(), 0, 2, 2);
  // The quotient 0x0480 / 2 = 0x0240 is an address in data memory. The division has to be done and
  // popped into FSR0 before the byte is stored through it.
  run_tree(m, assign(8, node(I_IND8RAM16, node(I_DIV16U, banked(16, x()), banked(16, y()))), c8(0x5C)));
  EXPECT_EQ(m.ram(0x0240), 0x5C);
}

TEST(MulDivOnTheCore, BitFieldCompoundAssignmentsChangeOnlyTheField) {
  // A 3-bit field at bits 2 to 4 of a byte whose other bits must survive.
  const uint8_t kBytes[] = {0xD5, 0x4B, 0x03};
  // The byte 0xFE is -2 for the signed operators and 254 for the unsigned ones, where it exceeds
  // every value a 3-bit field can have.
  const uint8_t kDivisors[] = {2, 0xFE, 3};
  const int kOperators[] = {I_DIV8AS, I_DIV8AU, I_MOD8AS, I_MOD8AU};
  // Stack slots are absent because field has no form for them.
  for (Place place : {ACCESS, BANKED, FSR0, TBLPTR}) {
    for (int op : kOperators) {
      const bool is_signed = op == I_DIV8AS || op == I_MOD8AS;
      for (uint8_t byte : kBytes) {
        for (uint8_t divisor : kDivisors) {
          SCOPED_TRACE(::testing::Message() << "operator " << op << " on a field " << kPlaceName[place]
                                            << ", byte " << int(byte) << ", divisor " << int(divisor));
          cgtest::Machine m = fresh_machine();
          put(m, 1, place, byte);
          m.set(y(), 0, 1, divisor);
          run_tree(m, node(op, field(place, 2, 3, is_signed), banked(8, y())));
          // Works the field out by hand. For 0xD5 bits 2 to 4 are 101, that is 5, and as a signed
          // field 0xFD or -3. Divided by 2 this gives -1, whose low three bits go back as 0x1C.
          // The other bits of the byte are 0xC1, so the signed case ends with 0xDD.
          uint32_t value = (byte >> 2) & 7u;
          if (is_signed && (value & 4u)) value |= 0xF8u;
          const uint32_t result =
              arithmetic(op == I_DIV8AS || op == I_DIV8AU ? DIV : MOD, 1, is_signed, value, divisor);
          // The mask 0xE3 keeps the bits outside the field and 0x1C cuts the result to its three
          // bits, so a change to any neighbouring bit fails too.
          EXPECT_EQ(get(m, 1, place), (byte & 0xE3u) | ((result << 2) & 0x1Cu));
        }
      }
    }
  }
}

TEST(FloatOnTheCore, ArithmeticCompoundAssignmentAndComparisons) {
  // The equal pair makes all three relations take both outcomes over the table: 3.0 is neither
  // below nor above itself.
  const float kPairs[][2] = {{7.5f, -2.25f}, {-0.5f, 4.0f}, {3.0f, 3.0f}};
  const int kArith[] = {I_ADDF, I_SUBF, I_MULF, I_DIVF};
  const int kCompound[] = {I_ADDFA, I_SUBFA, I_MULFA, I_DIVFA};
  for (const auto& pair : kPairs) {
    const float l = pair[0], r = pair[1];
    // The routines are played with the same float operations, so exact comparison of the results
    // is justified even where a quotient is rounded.
    const float results[] = {l + r, l - r, l * r, l / r};
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(::testing::Message() << "operator " << kArith[i] << " on " << l << ", " << r);
      cgtest::Machine m = fresh_machine();
      m.set(x(), 0, 4, bits_of(l));
      m.set(y(), 0, 4, bits_of(r));
      run_tree(m, assign(32, banked(32, z()), node(kArith[i], banked(32, x()), banked(32, y()))));
      EXPECT_EQ(as_float(m.get(z(), 0, 4)), results[i]);
      for (Place place : {ACCESS, BANKED, STACK, FSR0, TBLPTR}) {
        SCOPED_TRACE(kPlaceName[place]);
        // Each place gets a machine of its own, because the compound assignment overwrites its
        // left operand.
        cgtest::Machine c = fresh_machine();
        put(c, 4, place, bits_of(l));
        c.set(y(), 0, 4, bits_of(r));
        run_tree(c, node(kCompound[i], var(32, place), banked(32, y())));
        EXPECT_EQ(as_float(get(c, 4, place)), results[i]);
      }
    }
    const int kRelations[] = {I_LTF, I_GTF, I_EQF};
    const bool holds[] = {l < r, l > r, l == r};
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(::testing::Message() << "relation " << kRelations[i] << " on " << l << ", " << r);
      cgtest::Machine m = fresh_machine();
      m.set(x(), 0, 4, bits_of(l));
      m.set(y(), 0, 4, bits_of(r));
      // All bits are set beforehand, so a comparison that stores just the low byte of its 16-bit
      // result is noticed.
      m.set(z(), 0, 2, 0xFFFF);
      run_tree(m, assign(16, banked(16, z()), node(kRelations[i], banked(32, x()), banked(32, y()))));
      EXPECT_EQ(m.get(z(), 0, 2), holds[i] ? 1u : 0u);
      // Runs on the same machine with the operands exchanged and the result taken as a byte. The
      // comparison does not change x and y, and the first run has left the stack balanced.
      run_tree(m, assign(8, banked(8, z()), node(kRelations[i], banked(32, y()), banked(32, x()))));
      const bool reversed[] = {r < l, r > l, r == l};
      EXPECT_EQ(m.get(z(), 0, 1), reversed[i] ? 1u : 0u);
    }
  }
}

TEST(FloatOnTheCore, ConversionsAndTruthTests) {
  struct Conversion {
    int op;
    int from_bytes, to_bytes;
    uint32_t in, out;
  };
  // The same bits are converted as signed and as unsigned where the two differ: 0x9C is -100 or
  // 156, and 0xFED4 is -300 or 65236. Conversions to integers truncate, so 1234.5 gives 1234, and
  // -70000 in three bytes is 0xFEEE90.
  const Conversion kConversions[] = {
      {I_C8STOF, 1, 4, 0x9C, bits_of(-100.0f)},       {I_C8UTOF, 1, 4, 0x9C, bits_of(156.0f)},
      {I_C16STOF, 2, 4, 0xFED4, bits_of(-300.0f)},    {I_C16UTOF, 2, 4, 0xFED4, bits_of(65236.0f)},
      {I_C24STOF, 3, 4, 0xFFFFFF, bits_of(-1.0f)},    {I_C24UTOF, 3, 4, 0x000400, bits_of(1024.0f)},
      {I_C32STOF, 4, 4, 0xFFFFFFF6, bits_of(-10.0f)}, {I_C32UTOF, 4, 4, 0x00010000, bits_of(65536.0f)},
      {I_CFTO8, 4, 1, bits_of(-12.75f), 0xF4},        {I_CFTO16, 4, 2, bits_of(1234.5f), 1234},
      {I_CFTO24, 4, 3, bits_of(-70000.0f), 0xFEEE90}, {I_CFTO32, 4, 4, bits_of(100000.0f), 100000},
  };
  for (const Conversion& k : kConversions) {
    SCOPED_TRACE(::testing::Message() << "conversion " << k.op);
    cgtest::Machine m = fresh_machine();
    m.set(x(), 0, k.from_bytes, k.in);
    // Source and destination widths differ, and a float counts as an object of 32 bits. The stack
    // has to be balanced although the routine changes the length of its operand.
    run_tree(m, assign(k.to_bytes * 8, banked(k.to_bytes * 8, z()), node(k.op, banked(k.from_bytes * 8, x()))));
    EXPECT_EQ(m.get(z(), 0, k.to_bytes), k.out);
  }
  // Negative zero has a nonzero bit pattern but compares equal to zero, so it must fall through
  // like 0.0f. A test of the bytes would get this wrong.
  for (float f : {0.0f, -0.0f, 0.5f, -3.0f}) {
    SCOPED_TRACE(f);
    cgtest::Machine m = fresh_machine();
    m.set(x(), 0, 4, bits_of(f));
    pcodell_t* test = node(I_IF, node(I_TSTF, banked(32, x())));
    symbol_t* target = label("taken");
    test->data.jmp.label = target;
    // True means that the code ran to its end; a taken branch leaves through the label, which the
    // machine records as its exit symbol.
    const bool fell_through = run_tree(m, test);
    EXPECT_EQ(fell_through, f == 0.0f);
    if (!fell_through) {
      EXPECT_EQ(m.exit_symbol, target);
    }
  }
}

TEST(FloatOnTheCore, IncrementsAndDecrementsOfEveryKindOfObject) {
  // The data-memory objects sit under I_IND32RAM8, whatever their bank.
  auto operand = [](Place place) -> pcodell_t* {
    switch (place) {
      case ACCESS: return node(I_IND32RAM8, id(I_IDRAM8, a()));
      case BANKED: return node(I_IND32RAM8, id(I_IDRAM16, x()));
      case STACK: return node(I_IND32RAM8, id(I_IDSTK, s4()));
      // The I_IND32RAM16 form is kept for objects behind a pointer, as the labelling table expects
      // its rules to be reached through FSR0.
      case FSR0: return node(I_IND32RAM16, pointer_value(p0()));
      case TBLPTR: return node(I_IND32ROM16, pointer_value(pt()));
    }
    return nullptr;
  };
  for (Place place : {ACCESS, BANKED, STACK, FSR0, TBLPTR}) {
    const bool rom = place == TBLPTR;
    for (bool increment : {true, false}) {
      // The values 2.5, 3.5 and 1.5 are exact in binary, so the updated object can be compared
      // without a tolerance.
      const float before = 2.5f;
      const float after = increment ? 3.5f : 1.5f;
      // Program memory has operators of its own, so the place decides between two sets and the
      // direction picks within the set.
      const int pre = increment ? (rom ? I_PREINCFROM : I_PREINCFRAM) : (rom ? I_PREDECFROM : I_PREDECFRAM);
      const int post = increment ? (rom ? I_PSTINCFROM : I_PSTINCFRAM) : (rom ? I_PSTDECFROM : I_PSTDECFRAM);
      SCOPED_TRACE(::testing::Message() << (increment ? "increment " : "decrement ") << kPlaceName[place]);
      for (int form = 0; form < 3; ++form) {  // pre as a statement, post as a statement, post with its value
        cgtest::Machine m = fresh_machine();
        put(m, 4, place, bits_of(before));
        // Cleared beforehand, so that finding 2.5 in z proves that the old value was stored there.
        m.set(z(), 0, 4, 0);
        pcodell_t* tree = node(form == 0 ? pre : post, operand(place));
        // The assignment is what asks for the value; without it the operator stands as a statement
        // and the old value is not kept.
        if (form == 2) tree = assign(32, banked(32, z()), tree);
        run_tree(m, tree);
        EXPECT_EQ(as_float(get(m, 4, place)), after) << "form " << form;
        if (form == 2) {
          EXPECT_EQ(as_float(m.get(z(), 0, 4)), before);
        }
        if (place == FSR0) {
          EXPECT_EQ(m.fsr(0), m.address_of(q()));
        }
        if (place == TBLPTR) {
          EXPECT_EQ(m.tblptr(), kRomObject);
        }
      }
      // A pre-increment's value is the updated object.
      cgtest::Machine m = fresh_machine();
      // A separate machine is needed because the earlier forms have already changed their object.
      // In contrast to the post form, z must receive the value after the update.
      put(m, 4, place, bits_of(before));
      run_tree(m, assign(32, banked(32, z()), node(pre, operand(place))));
      EXPECT_EQ(as_float(m.get(z(), 0, 4)), after);
    }
  }
}

}  // namespace
