// Volatile objects wider than a byte that the usual code would work on in
// place go through a temporary. Each byte of a volatile object is read once
// and written once; code that works in its place reads and writes the
// bytes again and again (a loop of RLCF/RRCF passes, a complement or a sum
// made in the destination after a copy of its left operand there). So the
// work is done in a temporary of the compiler's, and the object sees one
// copy out, after one copy in where the work starts from its value (a
// shift assignment).

#include "compiler/codegen/genzutmp.h"
#include "compiler/selector/actions_shift.h"
#include "compiler/selector/selector.h"

namespace genzu {

Loc volatile_work_on_copy(Code& c, int n, Loc x, bool fsr0, const std::function<void(Loc tmp)>& work) {
  const Loc tmp{tmp_get_sym(), static_cast<int32_t>(tmp_alloc(static_cast<uint32_t>(n)))};
  const long line = c.line();
  const char* file = c.file();
  // In: byte by byte, lowest first. Behind FSR0 the pointer walks up to the
  // top byte, so that the copy back can walk down and leave FSR0 at byte 0
  // as the in-place code does.
  for (int i = 0; i < n; ++i) {
    if (fsr0)
      c.add(ozuMovFFX(1, i + 1 < n ? POSTINC0sym : INDF0sym, 0, tmp.sym, tmp.off + i, line, file));
    else
      c.add(ozuMovFFX(1, x.sym, x.off + i, tmp.sym, tmp.off + i, line, file));
  }
  work(tmp);
  for (int i = n - 1; i >= 0; --i) {
    if (fsr0)
      c.add(ozuMovFFX(1, tmp.sym, tmp.off + i, i > 0 ? POSTDEC0sym : INDF0sym, 0, line, file));
    else
      c.add(ozuMovFFX(1, tmp.sym, tmp.off + i, x.sym, x.off + i, line, file));
  }
  return tmp;
}

void read_overwritten_volatile_byte(Code& c, const pcodell_t* p, Loc x, bool banked) {
  if (!volatile_target(p)) return;
  if (banked) c.add(ozuBanksel(x.sym, x.off, c.line(), c.file()));
  c << izu_opWF(MOVF, x.sym, x.off, 0);
}

namespace {

// Operators whose code works on its result in the place the consumer
// names: a loop of RLCF/RRCF passes or a division through shifts writes
// every byte more than once there, and a complement, an add, a subtract or
// a logical operator copies its left operand there first and then reads
// and writes each byte again (COMF, ADDWF, ANDWF ... to F).
bool works_in_place_repeatedly(int opcode) {
  switch (opcode) {
    case I_COM16: case I_COM24: case I_COM32:
    case I_cop16: case I_cop24: case I_cop32:
    case I_SUB16: case I_SUB24: case I_SUB32:
    case I_SHL16: case I_SHL24: case I_SHL32:
    case I_SHR16: case I_SHR24: case I_SHR32:
    case I_MUL16S: case I_MUL16U: case I_MUL24S: case I_MUL24U: case I_MUL32S: case I_MUL32U:
    case I_DIV16S: case I_DIV16U: case I_DIV24S: case I_DIV24U: case I_DIV32S: case I_DIV32U:
    case I_MOD16S: case I_MOD16U: case I_MOD24S: case I_MOD24U: case I_MOD32S: case I_MOD32U:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The store of such a value into a volatile object would then write each
// byte of the object several times and read back what it wrote: the
// assignment's rule is priced out, so that the value is made in a
// temporary of its own and copied into the object once.
bool value_works_in_volatile_destination(const pcodell_t* p) {
  if (p == nullptr || p->right == nullptr || !volatile_target(p)) return false;
  const pcodell_t* value = p->right;
  // A conversion passes the destination on to the value it converts.
  auto integer_conversion = [](int opcode) {
    return (opcode >= I_C8TO16S && opcode <= I_C24TO32U) || (opcode >= I_C16TO8 && opcode <= I_C32TO24);
  };
  while (value != nullptr && value->left != nullptr && integer_conversion(value->opcode)) value = value->left;
  return value != nullptr && works_in_place_repeatedly(value->opcode);
}

}  // namespace genzu
