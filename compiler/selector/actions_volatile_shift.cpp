// Shift assignments of volatile objects wider than a byte. The in-place
// shifts of the other actions read and write every byte once per place
// shifted (a loop of RLCF/RRCF passes); a volatile object must see one read
// and one write of each byte. So its bytes are copied once into a
// temporary, the usual in-place code shifts the temporary, and the result
// is copied back once.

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

}  // namespace genzu
