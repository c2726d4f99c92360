// Code sections too large for one section of an object file. A section of
// the object format counts its relocations and its line numbers in 16 bits,
// while a device's program memory holds far more code than that: a code
// section whose code may pass either count is cut into pieces, each of
// which the object writer puts into a section of its own (placed anywhere
// by the linker), and control passes from one piece to the next through a
// GOTO, which reaches all of program memory.
//
// The cuts are made before branch resolution, from the largest sizes, so
// that resolution sees them: it counts a piece's start as farther than any
// short form reaches, which gives every branch and call that crosses a cut
// its long form and a relocation against its target.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "compiler/codegen/inst.h"
#include "compiler/codegen/ocode.h"
#include "compiler/front/section.h"
#include "compiler/front/symtbl.h"
#include "compiler/optimize/optzu-internal.h"
#include "compiler/optimize/optzu.h"

namespace {

// The object format's largest count of relocations or line numbers in one
// section.
constexpr long kFormatCount = 0xFFFF;
// Where a piece starts looking for its end: in words and relocations of the
// largest sizes, well inside the format's counts (a word has at most one
// line number), so that the pieces stay within them however far the search
// goes on to find a point where a cut is sound.
constexpr long kPieceWords = 30000;
constexpr long kPieceRelocations = 60000;

// The most relocations the node may give once its branch is resolved: a
// long conditional branch is a skip (naming its register) and a GOTO of
// two words, each with a relocation.
long s_relocations_bound(const ocode* oc) {
  if (is_branch_pseudo_inst(oc)) return oc->type == OC_BRANCH ? 2 : 3;
  if (oc->type != OC_INST) return 0;
  long n = 0;
  for (const inst_operand& op : oc->data.inst.ins->operand)
    if (op.type == SYMBOL_OP && op.reloc_type != RELOCT_NONE) ++n;
  return n;
}

bool s_is_real(const ocode* oc) { return oc->type == OC_INST || is_branch_pseudo_inst(oc); }

bool s_is_inline_asm(const ocode* oc) { return oc->type == OC_INST && oc->data.inst.ins->is_inline_asm != 0; }

// Whether control may go on from `last` (the last real node before a cut)
// to the node after it.
bool s_falls_through(const ocode* last) {
  const ocode* first_word = last;
  if (ocode_opcode(last) == WORD2)
    for (first_word = last->prev; first_word != nullptr && !s_is_real(first_word); first_word = first_word->prev) {
    }
  if (first_word == nullptr) return true;
  return !is_return(first_word) && !is_unconditional_branch(first_word);
}

void s_link_before(ocode* at, ocode* oc) {
  oc->prev = at->prev;
  oc->next = at;
  if (at->prev != nullptr) at->prev->next = oc;
  at->prev = oc;
}

// Starts a piece before the real node `x`: in front of the labels and the
// function start that belong to it, after a GOTO to the piece's start where
// the node before may fall through.
void s_cut_before(ocode* x, const ocode* last) {
  ocode* at = x;
  while (at->prev != nullptr && (at->prev->type == OC_LABEL || at->prev->type == OC_BFUNCT || at->prev->type == OC_NOP))
    at = at->prev;
  ocode* piece = ocodePiece(x->line, x->file);
  s_link_before(at, piece);
  if (!s_falls_through(last)) return;
  ocode* label = ocodeLabel(nullptr, x->line, x->file);
  s_link_before(at, label);
  ocode* go = ocodeBLabel(OC_BRANCH, label, last->line, last->file);
  s_link_before(piece, go);
}

}  // namespace

ocode* optimize_cut_into_pieces(const section_t* scn, ocode* first) {
  // An absolute section is one piece at its address: past the format's
  // counts it stays the object writer's error.
  if (scn == nullptr || (scn->attributes & SCN_ATTR_ADDRESS) != 0) return first;
  long words = 0;
  long relocations = 0;
  for (const ocode* oc = first; oc != nullptr; oc = oc->next) {
    words += s_max_instruction_size(oc);
    relocations += s_relocations_bound(oc);
  }
  // A section that fits whatever its branches become stays as it is.
  if (words <= kFormatCount && relocations <= kFormatCount) return first;

  // The real nodes whose start no cut may come before: those inside the
  // reach of a relative call with a literal distance, which counts words
  // as they stand.
  std::vector<const ocode*> reals;
  for (const ocode* oc = first; oc != nullptr; oc = oc->next)
    if (s_is_real(oc)) reals.push_back(oc);
  std::vector<bool> fixed(reals.size(), false);
  for (size_t r = 0; r < reals.size(); ++r) {
    const ocode* oc = reals[r];
    if (oc->type != OC_INST || !is_rcall(oc) || oc->data.inst.ins->operand[0].type != LITERAL_OP) continue;
    const long target = static_cast<long>(r) + 1 + oc->data.inst.ins->operand[0].data.literal;
    const long low = std::min<long>(static_cast<long>(r), target);
    const long high = std::max<long>(static_cast<long>(r), target);
    for (long j = std::max<long>(low + 1, 0); j <= high && j < static_cast<long>(reals.size()); ++j) fixed[static_cast<size_t>(j)] = true;
  }

  const symbol_t* function = nullptr;
  bool function_started = false;  // a function starts between the last real node and this one
  const ocode* last = nullptr;
  size_t r = 0;
  words = relocations = 0;
  for (ocode* oc = first; oc != nullptr; oc = oc->next) {
    if (oc->type == OC_BFUNCT) {
      function = oc->data.func.sym;
      function_started = true;
    } else if (oc->type == OC_EFUNCT) {
      function = nullptr;
    }
    if (!s_is_real(oc)) continue;
    const bool full = words >= kPieceWords || relocations >= kPieceRelocations;
    // Never between a skip and what it skips, between the words of one
    // instruction, inside in-line assembly or a function that has some
    // (whose code may count words), or inside a literal relative call.
    if (full && last != nullptr && !fixed[r] && !is_skip_conditional(last) && ocode_opcode(oc) != WORD2 &&
        !s_is_inline_asm(oc) && !s_is_inline_asm(last) &&
        (function_started || function == nullptr || !function->data.var.has_inline_asm)) {
      s_cut_before(oc, last);
      words = relocations = 0;
    }
    words += s_max_instruction_size(oc);
    relocations += s_relocations_bound(oc);
    last = oc;
    function_started = false;
    ++r;
  }
  return first;
}
