// Code sections too large for one section of an object file. A section of
// the object format counts its relocations and its line numbers in 16 bits,
// while a device's program memory holds far more code than that: a code
// section whose code passes either count is cut into pieces, each of which
// the object writer puts into a section of its own (placed anywhere by the
// linker), and control passes from one piece to the next through a GOTO,
// which reaches all of program memory.
//
// The cuts are made once the branches are resolved, so that a section that
// fits stays exactly as it was, and only where no relative branch, call or
// skip reaches across: what the short forms reach is counted in words
// within one piece.

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "compiler/codegen/inst.h"
#include "compiler/codegen/ocode.h"
#include "compiler/front/section.h"
#include "compiler/front/symtbl.h"
#include "compiler/optimize/optzu-internal.h"
#include "compiler/optimize/optzu.h"

namespace {

// The object format's largest count of relocations or line numbers in one
// section (a word has at most one line number).
constexpr long kFormatCount = 0xFFFF;
// Where a piece starts looking for a point to end at, in words and in
// relocations: far enough below the format's counts that the piece finds
// one within them, with its closing GOTO.
constexpr long kPieceLook = 60000;

long s_relocations(const ocode* oc) {
  long n = 0;
  for (const inst_operand& op : oc->data.inst.ins->operand)
    if (op.type == SYMBOL_OP && op.reloc_type != RELOCT_NONE) ++n;
  return n;
}

// Whether the instruction reaches a word by a displacement counted from it:
// the short branches and the relative call.
bool s_is_relative(const ocode* oc) {
  const int op = ocode_opcode(oc);
  return op == BRA || op == RCALL || is_conditional_branch(oc);
}

void s_link_before(ocode* at, ocode* oc) {
  oc->prev = at->prev;
  oc->next = at;
  if (at->prev != nullptr) at->prev->next = oc;
  at->prev = oc;
}

// Whether control may go on from the instruction `last` (the last of a
// piece; the second word of a two-word instruction stands for its first)
// to the word after it.
bool s_falls_through(const ocode* last) {
  if (ocode_opcode(last) == WORD2) last = last->prev;
  return last == nullptr || (!is_return(last) && !is_unconditional_branch(last));
}

// Starts a piece before the instruction `x`: in front of the labels and the
// function start that belong to it, after a GOTO to the piece's start where
// the instruction before may fall through.
void s_cut_before(ocode* x, const ocode* last) {
  ocode* at = x;
  while (at->prev != nullptr && (at->prev->type == OC_LABEL || at->prev->type == OC_BFUNCT || at->prev->type == OC_NOP))
    at = at->prev;
  ocode* piece = ocodePiece(x->line, x->file);
  s_link_before(at, piece);
  if (!s_falls_through(last)) return;
  symbol_t* sym = sym_temp_label(x->line, x->file);
  ocode* label = ocodeLabel(sym, x->line, x->file);
  label->label_used_in_relocation = 1;
  s_link_before(at, label);
  s_link_before(piece, ocodeInst(izu_GOTO(sym, 0), last->line, last->file));
  s_link_before(piece, ocodeInst(izu_GOTO2(sym, 0), last->line, last->file));
}

}  // namespace

ocode* optimize_cut_into_pieces(const section_t* scn, ocode* first) {
  // An absolute section is one piece at its address: past the format's
  // counts it stays the object writer's error.
  if (scn == nullptr || (scn->attributes & SCN_ATTR_ADDRESS) != 0) return first;
  // The instructions, one word each once the branches are resolved, and the
  // word each function and label starts at.
  std::vector<ocode*> words;
  std::unordered_map<const ocode*, long> start;
  long relocations = 0;
  for (ocode* oc = first; oc != nullptr; oc = oc->next) {
    if (oc->type == OC_BFUNCT || oc->type == OC_LABEL) start.emplace(oc, static_cast<long>(words.size()));
    if (oc->type != OC_INST) continue;
    words.push_back(oc);
    relocations += s_relocations(oc);
  }
  if (static_cast<long>(words.size()) <= kFormatCount && relocations <= kFormatCount) return first;

  // crossed[c]: how many relative reaches a cut before word c would break
  // (a reach from a to b breaks at min(a, b) < c <= max(a, b)), as running
  // sums of their starts and ends.
  const long n = static_cast<long>(words.size());
  std::vector<int32_t> crossed(static_cast<size_t>(n) + 2, 0);
  auto reach = [&](long a, long b) {
    const long low = std::max(0L, std::min(a, b) + 1);
    const long high = std::min(n, std::max(a, b));
    if (low > high) return;
    ++crossed[static_cast<size_t>(low)];
    --crossed[static_cast<size_t>(high) + 1];
  };
  for (long p = 0; p < n; ++p) {
    const ocode* oc = words[static_cast<size_t>(p)];
    if (!s_is_relative(oc)) continue;
    const inst_operand& op = oc->data.inst.ins->operand[0];
    if (op.type == LITERAL_OP) {
      reach(p, p + 1 + op.data.literal);
    } else if (op.type == SYMBOL_OP) {
      // A relative call or branch to a symbol reaches a function or a label
      // of this list; one found nowhere keeps the section whole.
      const ocode* target = sym_function_ocode(op.data.symbol.sym);
      if (target == nullptr) target = sym_label_ocode(op.data.symbol.sym);
      auto at = start.find(target);
      if (at == start.end()) return first;
      reach(p, at->second);
    }
  }
  for (long c = 1; c <= n; ++c) crossed[static_cast<size_t>(c)] += crossed[static_cast<size_t>(c) - 1];

  const symbol_t* function = nullptr;
  bool function_started = false;  // a function starts between the last instruction and this one
  const ocode* last = nullptr;
  long piece_words = 0;
  long piece_relocations = 0;
  long p = 0;
  for (ocode* oc = first; oc != nullptr; oc = oc->next) {
    if (oc->type == OC_BFUNCT) {
      function = oc->data.func.sym;
      function_started = true;
    } else if (oc->type == OC_EFUNCT) {
      function = nullptr;
    }
    if (oc->type != OC_INST) continue;
    const bool full = piece_words >= kPieceLook || piece_relocations >= kPieceLook;
    // Never where a relative reach crosses, between a skip and what it
    // skips, between the words of one instruction, or inside a function
    // with in-line assembly (whose code may count words of its own).
    if (full && last != nullptr && crossed[static_cast<size_t>(p)] == 0 && !is_skip_conditional(last) &&
        ocode_opcode(oc) != WORD2 && (function_started || function == nullptr || !function->data.var.has_inline_asm)) {
      s_cut_before(oc, last);
      piece_words = piece_relocations = 0;
    }
    ++piece_words;
    piece_relocations += s_relocations(oc);
    last = oc;
    function_started = false;
    ++p;
  }
  return first;
}
