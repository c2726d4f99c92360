// Actions of the compare, test, bit-mask and conditional-expression rules
// (grammar/compare*.brg, grammar/bitmask.brg): the reader of the instruction
// sequences that the rule lines give, the calls of the code generator's
// compare templates, the bit-test branches, and the hand-down of a
// conditional value's location.

#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/selector/actions.h"
#include "compiler/selector/compare_support.h"
#include "compiler/selector/selector.h"

namespace genzu {

namespace {

constexpr const char* kGrammarFile = "compare.brg";

[[noreturn]] void bad_sequence(const char* what) { rule_assert(what, kGrammarFile); }

// Which frame stands for each side, and the join order of the lists.
struct Sides {
  int left = -1;      // frame of L
  int right = -1;     // frame of R
  int constant = -1;  // frame of K
  int order[2] = {-1, -1};
  int count = 0;
};

Sides read_sides(std::string_view text) {
  Sides s;
  std::vector<char> names;
  for (char c : text) {
    if (c == ',' || c == ' ') continue;
    if (c != 'L' && c != 'R' && c != 'K') bad_sequence("side list");
    names.push_back(c);
  }
  if (names.empty() || names.size() > 2) bad_sequence("side list");
  if (names.size() == 1) {
    if (names[0] == 'L') s.left = 0;
    else if (names[0] == 'R') s.right = 0;
    else s.constant = 0;
    s.order[0] = 0;
    s.count = 1;
    return s;
  }
  const bool left_named = names[0] == 'L' || names[1] == 'L';
  const bool right_named = names[0] == 'R' || names[1] == 'R';
  const bool constant_named = names[0] == 'K' || names[1] == 'K';
  if (left_named && right_named) {
    s.left = 0;
    s.right = 1;
  } else if (left_named && constant_named) {
    s.left = 0;
    s.constant = 1;
  } else if (right_named && constant_named) {
    s.constant = 0;
    s.right = 1;
  } else {
    bad_sequence("side list");
  }
  auto frame_of = [&](char c) { return c == 'L' ? s.left : c == 'R' ? s.right : s.constant; };
  s.order[0] = frame_of(names[0]);
  s.order[1] = frame_of(names[1]);
  s.count = 2;
  return s;
}

// The operands' lists in the join order; the right operand before the left
// one keeps the left value where its code leaves it, but down a long chain
// (join_right_first).
void join_in_order(Code& c, const Sides& s) {
  if (s.count == 2 && s.order[0] == s.right && s.order[1] == s.left && s.left == 0 && s.right == 1) {
    join_right_first(c);
    return;
  }
  for (int i = 0; i < s.count; ++i) c.add(kid(s.order[i]).ilist);
}

std::string_view trim(std::string_view t) {
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  return t;
}

std::vector<std::string_view> split(std::string_view t, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = t.find(separator, start);
    parts.push_back(trim(t.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start)));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

// A signed number: decimal, or hexadecimal after 0x; a leading '+' is
// allowed (branch displacements).
int32_t number(std::string_view t) {
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  int base = 10;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.remove_prefix(2);
  }
  if (t.empty() || t.size() > 8) bad_sequence("number");
  uint32_t value = 0;
  for (char c : t) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else bad_sequence("number");
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
  }
  return static_cast<int32_t>(negative ? 0u - value : value);
}

struct Register {
  const char* name;
  symbol_t** sym;
};

const Register kRegisters[] = {
    {"STATUS", &STATUSsym},     {"WREG", &WREGsym},         {"INDF0", &INDF0sym},     {"POSTINC0", &POSTINC0sym},
    {"POSTDEC0", &POSTDEC0sym}, {"PREINC0", &PREINC0sym},   {"PLUSW0", &PLUSW0sym},   {"INDF1", &INDF1sym},
    {"POSTINC1", &POSTINC1sym}, {"POSTDEC1", &POSTDEC1sym}, {"PREINC1", &PREINC1sym}, {"PLUSW1", &PLUSW1sym},
    {"TABLAT", &TABLATsym},     {"PRODL", &PRODLsym},       {"PRODH", &PRODHsym},     {"FSR0L", &FSR0Lsym},
    {"INDF2", &INDF2sym},       {"PLUSW2", &PLUSW2sym},     {"POSTINC2", &POSTINC2sym}, {"POSTDEC2", &POSTDEC2sym},
};

// A file-register operand of the sequence notation taken apart: its name
// and byte offset, `slot` where brackets make it a stack slot ("[R+1]").
// False for an opening bracket without its closing one.
bool split_file_operand(std::string_view t, bool& slot, std::string_view& name, int32_t& plus) {
  slot = !t.empty() && t.front() == '[';
  if (slot) {
    if (t.size() < 2 || t.back() != ']') return false;
    t = t.substr(1, t.size() - 2);
  }
  plus = 0;
  const std::size_t at = t.find('+');
  if (at != std::string_view::npos) {
    plus = number(t.substr(at + 1));
    t = trim(t.substr(0, at));
  }
  name = t;
  return true;
}

// A file-register operand: a located byte, a stack slot or a register.
struct FileOperand {
  bool slot = false;
  symbol_t* sym = nullptr;
  int32_t off = 0;  // byte offset, or the slot k
};

class Sequence {
 public:
  Sequence(pcodell_t* p, const Sides& sides) : p_(p), sides_(sides), code_(p) {}

  // The operands' lists in the join order.
  void join() { join_in_order(code_, sides_); }

  void emit(std::string_view text) {
    for (std::string_view item : split(text, ';')) {
      if (item.empty()) bad_sequence("empty instruction");
      instruction(item);
    }
  }

  // The general constant's frame, checked once for its kind.
  const attrib_frame& constant() {
    if (sides_.constant < 0) bad_sequence("no constant side");
    const attrib_frame& k = kid(sides_.constant);
    if (k.GCNST.type == FLOAT_CONST) rule_assert("GCNST.type != FLOAT_CONST", kGrammarFile);
    return k;
  }

  ocode* list() const { return code_.list(); }

 private:
  const attrib_frame& side(char name) {
    int frame = name == 'L' ? sides_.left : name == 'R' ? sides_.right : -1;
    if (frame < 0) bad_sequence("side not in the side list");
    return kid(frame);
  }

  // L, R+1, [L], [R+1], INDF0, PRODL+1 ...
  FileOperand file_operand(std::string_view operand) {
    FileOperand f;
    std::string_view t;
    int32_t plus = 0;
    if (!split_file_operand(operand, f.slot, t, plus)) bad_sequence("stack slot");
    if (t == "L" || t == "R") {
      const attrib_frame& k = side(t.front());
      if (f.slot) {
        f.off = slot(k.loc_offset + plus);
      } else {
        f.sym = k.loc_sym;
        f.off = k.loc_offset + plus;
      }
      return f;
    }
    if (f.slot) bad_sequence("stack slot of a register");
    for (const Register& r : kRegisters) {
      if (t == r.name) {
        f.sym = *r.sym;
        f.off = plus;
        return f;
      }
    }
    bad_sequence("unknown operand");
  }

  // The constant node matched inside the pattern: a kid of the compare, or
  // of the operator under a test.
  const pcodell_t* bare_constant() const {
    auto is_constant = [](const pcodell_t* n) {
      return n != nullptr && n->opcode >= I_CNST8 && n->opcode <= I_CNST32;
    };
    for (const pcodell_t* n : {p_->left, p_->right})
      if (is_constant(n)) return n;
    if (p_->left != nullptr)
      for (const pcodell_t* n : {p_->left->left, p_->left->right})
        if (is_constant(n)) return n;
    bad_sequence("no constant node");
  }

  int destination(std::string_view t) {
    if (t == "W") return 0;
    if (t == "F") return 1;
    bad_sequence("destination");
  }

  // K.i: byte i of the general constant into W with the literal loaders.
  bool constant_byte(std::string_view t, int& index) {
    if (t == "K") {
      index = 0;
      return true;
    }
    if (t.size() == 3 && t[0] == 'K' && t[1] == '.' && t[2] >= '0' && t[2] <= '3') {
      index = t[2] - '0';
      return true;
    }
    return false;
  }

  void literal(int opcode, std::string_view t) {
    int index = 0;
    if (!t.empty() && t.front() == '#') {
      // #L+i: the frame offset of side L's stack slot plus i, as MOVLW
      // loads it for PLUSW2.
      t.remove_prefix(1);
      int32_t plus = 0;
      std::size_t at = t.find('+');
      if (at != std::string_view::npos) {
        plus = number(t.substr(at + 1));
        t = trim(t.substr(0, at));
      }
      if (t != "L" && t != "R") bad_sequence("slot offset");
      const int32_t k = slot(side(t.front()).loc_offset + plus);
      code_ << (opcode == MOVLW ? izu_MOVLW(k) : izu_opLW(opcode, k));
      return;
    }
    if (t.size() == 3 && t[0] == 'C' && t[1] == '.' && t[2] >= '0' && t[2] <= '3') {
      const uint32_t byte = (k_word(bare_constant()) >> (8 * (t[2] - '0'))) & 0xffu;
      code_ << (opcode == MOVLW ? izu_MOVLW(static_cast<int32_t>(byte)) : izu_opLW(opcode, static_cast<int32_t>(byte)));
      return;
    }
    if (t.size() == 3 && t[0] == 'I' && t[1] == '.' && t[2] >= '0' && t[2] <= '3') {
      // Byte i of an integer constant's value word.
      if (sides_.constant < 0) bad_sequence("no constant side");
      const uint32_t value = static_cast<uint32_t>(kid(sides_.constant).ICNST);
      const int32_t byte = static_cast<int32_t>((value >> (8 * (t[2] - '0'))) & 0xffu);
      code_ << (opcode == MOVLW ? izu_MOVLW(byte) : izu_opLW(opcode, byte));
      return;
    }
    if (!constant_byte(t, index)) {
      code_ << (opcode == MOVLW ? izu_MOVLW(number(t)) : izu_opLW(opcode, number(t)));
      return;
    }
    const attrib_frame& k = constant();
    const auto& g = k.GCNST;
    const long line = code_.line();
    const char* file = code_.file();
    if (opcode == MOVLW) {
      switch (index) {
        case 0: code_.add(ozuLoadLiteralW(g.type, g.value, g.sym, g.offset, line, file)); break;
        case 1: code_.add(ozuLoadLiteralHighW(g.type, g.value, g.sym, g.offset, line, file)); break;
        case 2: code_.add(ozuLoadLiteralUpperW(g.type, g.value, g.sym, g.offset, line, file)); break;
        default:
          // An address has three bytes: its fourth byte is 0.
          if (g.type == RELOC_CONST)
            code_ << izu_MOVLW(0);
          else
            code_.add(ozuLoadLiteralVeryUpperW(g.type, g.value, g.sym, g.offset, line, file));
          break;
      }
      return;
    }
    if (index != 0) bad_sequence("only byte 0 of a constant combines with W");
    switch (opcode) {
      case SUBLW: code_.add(ozuSubLiteralW(g.type, g.value, g.sym, g.offset, line, file)); break;
      case ANDLW: code_.add(ozuAndLiteralW(g.type, g.value, g.sym, g.offset, line, file)); break;
      case IORLW: code_.add(ozuORLiteralW(g.type, g.value, g.sym, g.offset, line, file)); break;
      case XORLW: code_.add(ozuXORLiteralW(g.type, g.value, g.sym, g.offset, line, file)); break;
      case ADDLW: code_.add(ozuAddLiteralW(g.type, g.value, g.sym, g.offset, line, file)); break;
      default: bad_sequence("literal instruction");
    }
  }

  void instruction(std::string_view item) {
    std::size_t blank = item.find(' ');
    std::string_view name = item.substr(0, blank);
    std::vector<std::string_view> ops;
    if (blank != std::string_view::npos) ops = split(item.substr(blank + 1), ',');
    auto need = [&](std::size_t n) {
      if (ops.size() != n) bad_sequence("operand count");
    };
    const long line = code_.line();
    const char* file = code_.file();

    struct Named {
      const char* name;
      int opcode;
    };
    static const Named kByteOps[] = {
        {"MOVF", MOVF},     {"SUBWF", SUBWF}, {"SUBWFB", SUBWFB}, {"SUBFWB", SUBFWB}, {"XORWF", XORWF},
        {"IORWF", IORWF},   {"ANDWF", ANDWF}, {"ADDWF", ADDWF},   {"ADDWFC", ADDWFC}, {"RLCF", RLCF},
        {"RRCF", RRCF},     {"RLNCF", RLNCF}, {"RRNCF", RRNCF},   {"DECF", DECF},     {"INCF", INCF},
        {"COMF", COMF},     {"SWAPF", SWAPF},
    };
    for (const Named& n : kByteOps) {
      if (name != n.name) continue;
      need(2);
      FileOperand f = file_operand(ops[0]);
      const int d = destination(ops[1]);
      code_ << (f.slot ? izu_opWF_idx(n.opcode, f.off, d) : izu_opWF(n.opcode, f.sym, f.off, d));
      return;
    }
    if (name == "MOVWF" || name == "CLRF" || name == "SETF" || name == "NEGF" || name == "TSTFSZ" ||
        name == "CPFSEQ") {
      need(1);
      FileOperand f = file_operand(ops[0]);
      if (name == "MOVWF") code_ << (f.slot ? izu_MOVWF_idx(f.off) : izu_MOVWF(f.sym, f.off));
      else if (name == "CLRF") code_ << (f.slot ? izu_CLRF_idx(f.off) : izu_CLRF(f.sym, f.off));
      else if (name == "SETF") code_ << (f.slot ? izu_SETF_idx(f.off) : izu_SETF(f.sym, f.off));
      else if (name == "NEGF") code_ << (f.slot ? izu_NEGF_idx(f.off) : izu_NEGF(f.sym, f.off));
      else if (name == "TSTFSZ") code_ << (f.slot ? izu_TSTFSZ_idx(f.off) : izu_TSTFSZ(f.sym, f.off));
      else code_ << (f.slot ? izu_CPFSEQ_idx(f.off) : izu_CPFSEQ(f.sym, f.off));
      return;
    }
    if (name == "BSF" || name == "BCF" || name == "BTG") {
      need(2);
      FileOperand f = file_operand(ops[0]);
      const int bit = number(ops[1]);
      if (name == "BSF") code_ << (f.slot ? izu_BSF_idx(f.off, bit) : izu_BSF(f.sym, f.off, bit));
      else if (name == "BCF") code_ << (f.slot ? izu_BCF_idx(f.off, bit) : izu_BCF(f.sym, f.off, bit));
      else code_ << (f.slot ? izu_BTG_idx(f.off, bit) : izu_BTG(f.sym, f.off, bit));
      return;
    }
    static const Named kLiteralOps[] = {
        {"MOVLW", MOVLW}, {"SUBLW", SUBLW}, {"IORLW", IORLW}, {"XORLW", XORLW}, {"ANDLW", ANDLW}, {"ADDLW", ADDLW},
    };
    for (const Named& n : kLiteralOps) {
      if (name != n.name) continue;
      need(1);
      literal(n.opcode, ops[0]);
      return;
    }
    if (name == "SUBFSR" || name == "ADDFSR") {
      need(2);
      const int fsr = number(ops[0]);
      const int32_t k = number(ops[1]);
      code_ << (name == "SUBFSR" ? izu_SUBFSR(fsr, k) : izu_ADDFSR(fsr, k));
      return;
    }
    if (name == "TBLRD" || name == "TBLRD*") {
      need(0);
      code_ << izu_TBLRD();
      return;
    }
    if (name == "TBLRDPOSTINC" || name == "TBLRD*+") {
      need(0);
      code_ << izu_TBLRDPOSTINC();
      return;
    }
    if (name == "TBLRDPOSTDEC" || name == "TBLRD*-") {
      need(0);
      code_ << izu_TBLRDPOSTDEC();
      return;
    }
    if (name == "TBLRDPREINC" || name == "TBLRD+*") {
      need(0);
      code_ << izu_TBLRDPREINC();
      return;
    }
    if (name == "BANKSEL") {
      need(1);
      FileOperand f = file_operand(ops[0]);
      if (f.slot) bad_sequence("bank selection of a stack slot");
      code_.add(ozuBanksel(f.sym, f.off, line, file));
      return;
    }
    if (name == "MOVFF") {
      need(2);
      FileOperand from = file_operand(ops[0]);
      FileOperand to = file_operand(ops[1]);
      if (to.slot) bad_sequence("MOVFF into a stack slot");
      if (from.slot) code_.add(ozuMovSF(from.off, to.sym, to.off, line, file));
      else code_.add(ozuMovFFX(1, from.sym, from.off, to.sym, to.off, line, file));
      return;
    }
    struct Branch {
      const char* name;
      literal_branch make;
    };
    static const Branch kBranches[] = {
        {"BRA", objBranchLiteral}, {"BZ", objBZLiteral}, {"BNZ", objBNZLiteral}, {"BC", objBCLiteral},
        {"BNC", objBNCLiteral},    {"BN", objBNLiteral}, {"BNN", objBNNLiteral}, {"BOV", objBVLiteral},
        {"BNOV", objBNVLiteral},
    };
    for (const Branch& b : kBranches) {
      if (name != b.name) continue;
      need(1);
      code_.add(b.make(number(ops[0]), line, file));
      return;
    }
    if (name == "BTFBC" || name == "BTFBS") {
      // A fourth operand gives the access bit of a located byte; without it
      // the bit follows the symbol.
      if (ops.size() != 3 && ops.size() != 4) bad_sequence("operand count");
      FileOperand f = file_operand(ops[0]);
      const int bit = number(ops[1]);
      const int32_t n = number(ops[2]);
      const bool set = name == "BTFBS";
      if (f.slot) {
        code_.add(set ? objBTFBSLiteral_idx(f.off, bit, n, line, file) : objBTFBCLiteral_idx(f.off, bit, n, line, file));
      } else {
        const int access = ops.size() == 4 ? number(ops[3]) : inst_access_bit(f.sym);
        code_.add(set ? objBTFBSLiteral(f.sym, f.off, access, bit, n, line, file)
                      : objBTFBCLiteral(f.sym, f.off, access, bit, n, line, file));
      }
      return;
    }
    bad_sequence("unknown instruction");
  }

  pcodell_t* p_;
  Sides sides_;
  Code code_;
};

// True when the sequence text names the general constant.
bool names_constant(const char* text) {
  for (const char* c = text; *c != '\0'; ++c)
    if (*c == 'K' && (c[1] == '\0' || c[1] == '.' || c[1] == ';' || c[1] == ' ' || c[1] == ',') &&
        (c == text || c[-1] == ' ' || c[-1] == ','))
      return true;
  return false;
}

// The tree node of leaf `frame` of the running reduction (see
// s_action_leaf_nodes) is a read of a volatile object; false for no leaf.
bool leaf_is_volatile_access(int frame) {
  if (frame < 0) return false;
  const auto* node = static_cast<const pcodell_t*>(s_action_leaf_nodes[frame]);
  return node != nullptr && is_volatile_access(node);
}

// An operand through FSR1: the software stack's top, where a sequence's
// scratch bytes cannot go.
bool reaches_stack_top(std::string_view op) {
  for (std::string_view r : {"INDF1", "PLUSW1", "POSTINC1", "POSTDEC1", "PREINC1"})
    if (op.find(r) != std::string_view::npos) return true;
  return false;
}

// The side (L or R) and byte of a sequence operand ("L", "[R+1]", "L+2"),
// or false for a register, a constant or a literal.
bool side_byte(std::string_view t, char& name, int& byte, bool& slot_form) {
  std::string_view base;
  int32_t plus = 0;
  if (!split_file_operand(t, slot_form, base, plus) || (base != "L" && base != "R")) return false;
  name = base.front();
  byte = plus;
  return true;
}

// Instructions that only read their first operand (the others of the
// sequence notation that name a side write it, or name no file register).
bool reads_first_operand(std::string_view name, const std::vector<std::string_view>& ops) {
  static const char* const kWithDestination[] = {"MOVF",  "SUBWF", "SUBWFB", "SUBFWB", "XORWF", "IORWF",
                                                 "ANDWF", "ADDWF", "ADDWFC", "RLCF",   "RRCF",  "RLNCF",
                                                 "RRNCF", "DECF",  "INCF",   "COMF",   "SWAPF"};
  for (const char* n : kWithDestination)
    if (name == n) return ops.size() == 2 && ops[1] == "W";
  return name == "TSTFSZ" || name == "CPFSEQ" || name == "BTFBC" || name == "BTFBS" || name == "MOVFF";
}

// A volatile operand is read once: where the sequence reads a byte of a
// volatile side more than once (the sign byte tested, then subtracted), or
// reads the side only behind a branch that may pass over every read, the
// byte is first copied, by MOVFF, which leaves W and the flags alone, into
// a scratch register that the sequence does not use, and the sequence reads
// the copy. The scratch registers are the free byte at the top of the
// software stack (INDF1) and the product registers; a sequence that uses
// them all, or that writes a volatile side, keeps its code. Without a
// volatile side the sequence is returned as it is.
std::string read_volatile_once(const Sides& sides, const char* sequence) {
  bool volatile_side[2] = {false, false};  // L, R
  bool any = false;
  for (int side = 0; side < 2; ++side) {
    volatile_side[side] = leaf_is_volatile_access(side == 0 ? sides.left : sides.right);
    any = any || volatile_side[side];
  }
  if (!any) return sequence;

  struct Item {
    std::string_view name;
    std::vector<std::string_view> ops;
  };
  std::vector<Item> items;
  for (std::string_view item : split(sequence, ';')) {
    const std::size_t blank = item.find(' ');
    Item it{item.substr(0, blank), {}};
    if (blank != std::string_view::npos) it.ops = split(item.substr(blank + 1), ',');
    items.push_back(std::move(it));
  }
  // Reads of each byte of each volatile side, and the registers in use.
  struct Byte {
    char name;
    int byte;
    std::string operand;  // as the sequence writes it
    int reads = 0;
    std::string copy;
    // The side's first read, behind a branch that may pass over it (a
    // zero-extended byte against a constant whose high byte decides).
    bool skippable = false;
  };
  std::vector<Byte> bytes;
  bool uses_stack_top = false, uses_prodl = false, uses_prodh = false;
  bool branched = false;
  bool side_read[2] = {false, false};
  for (const Item& it : items) {
    if (it.name == "SUBFSR" || it.name == "ADDFSR") uses_stack_top = true;
    for (std::size_t i = 0; i < it.ops.size(); ++i) {
      const std::string_view op = it.ops[i];
      if (reaches_stack_top(op)) uses_stack_top = true;
      if (op.find("PRODL") != std::string_view::npos) uses_prodl = true;
      if (op.find("PRODH") != std::string_view::npos) uses_prodh = true;
      char name;
      int byte;
      bool slot_form;
      if (!side_byte(op, name, byte, slot_form)) continue;
      if (!volatile_side[name == 'L' ? 0 : 1]) continue;
      const bool read = (i == 0 && reads_first_operand(it.name, it.ops)) || it.name == "BANKSEL";
      if (!read) return sequence;  // the sequence writes the volatile side
      if (it.name == "BANKSEL") continue;
      Byte* b = nullptr;
      for (Byte& x : bytes)
        if (x.name == name && x.byte == byte) b = &x;
      if (b == nullptr) {
        bytes.push_back({name, byte, std::string(op), 0, {}});
        b = &bytes.back();
      }
      ++b->reads;
      bool& read_before = side_read[name == 'L' ? 0 : 1];
      if (!read_before && branched) b->skippable = true;
      read_before = true;
    }
    branched = branched || it.name == "BNZ" || it.name == "BZ" || it.name == "BC" || it.name == "BNC" ||
               it.name == "BN" || it.name == "BNN" || it.name == "BOV" || it.name == "BNOV" || it.name == "BRA" ||
               it.name == "BTFBC" || it.name == "BTFBS";
  }
  // A located side's or a register's value in a product register is a kid's
  // value: those stay out of the pool.
  for (int i = 0; i < sides.count; ++i) {
    const symbol_t* sym = kid(sides.order[i]).loc_sym;
    if (sym == PRODLsym) uses_prodl = true;
    if (sym == PRODHsym) uses_prodh = true;
  }
  std::vector<const char*> pool;
  if (!uses_stack_top) pool.push_back("INDF1");
  if (!uses_prodh) pool.push_back("PRODH");
  if (!uses_prodl) pool.push_back("PRODL");
  std::size_t used = 0;
  std::string out;
  for (Byte& b : bytes) {
    // A byte read twice is read once, into the copy; so is one that a
    // branch could pass over, so that the object is read every time.
    if (b.reads < 2 && !b.skippable) continue;
    if (used == pool.size()) return sequence;
    b.copy = pool[used++];
    out += "MOVFF " + b.operand + "," + b.copy + "; ";
  }
  if (used == 0) return sequence;
  bool first = true;
  for (const Item& it : items) {
    if (!first) out += "; ";
    first = false;
    out += it.name;
    // The copy that the first operand reads in place of a volatile byte.
    const Byte* copied = nullptr;
    char name;
    int byte;
    bool slot_form;
    if (!it.ops.empty() && it.name != "BANKSEL" && side_byte(it.ops[0], name, byte, slot_form))
      for (const Byte& b : bytes)
        if (b.name == name && b.byte == byte && !b.copy.empty()) copied = &b;
    for (std::size_t i = 0; i < it.ops.size(); ++i) {
      // The access bit of a located byte does not hold for the copy, which
      // is reached by its register's own.
      if (i == 3 && copied != nullptr && (it.name == "BTFBC" || it.name == "BTFBS")) break;
      out += i == 0 ? " " : ",";
      if (i == 0 && copied != nullptr)
        out += copied->copy;
      else
        out += it.ops[i];
    }
  }
  return out;
}

// The value behind FSR0 is read once where it is volatile: a sequence
// that reads a byte through FSR0 more than once (the sign byte tested,
// then subtracted) first copies the value's one or two bytes, by MOVFF
// from INDF0, or POSTINC0 and POSTDEC0 (FSR0 ends where it started), into
// scratch registers the sequence does not use, and reads the copies in
// place of every access through FSR0. The FSR0 side is the side the
// sequence does not name. A sequence that writes through FSR0, reaches a
// byte through PLUSW0 with an unknown W, or other bytes, keeps its code.
std::string read_fsr0_once(const Sides& sides, const std::string& sequence) {
  auto is_fsr0 = [](std::string_view op) {
    return op == "INDF0" || op == "POSTINC0" || op == "POSTDEC0" || op == "PREINC0" || op == "PLUSW0";
  };
  struct Item {
    std::string_view name;
    std::vector<std::string_view> ops;
  };
  std::vector<Item> items;
  bool named[2] = {false, false};
  bool any_fsr0 = false, uses_stack_top = false, uses_prodl = false, uses_prodh = false;
  for (std::string_view item : split(sequence, ';')) {
    item = trim(item);
    const std::size_t blank = item.find(' ');
    Item it{item.substr(0, blank), {}};
    if (blank != std::string_view::npos) it.ops = split(item.substr(blank + 1), ',');
    for (std::string_view& op : it.ops) {
      op = trim(op);
      char name;
      int byte;
      bool slot_form;
      if (side_byte(op, name, byte, slot_form)) named[name == 'L' ? 0 : 1] = true;
      if (is_fsr0(op)) any_fsr0 = true;
      if (reaches_stack_top(op)) uses_stack_top = true;
      if (op.find("PRODL") != std::string_view::npos) uses_prodl = true;
      if (op.find("PRODH") != std::string_view::npos) uses_prodh = true;
    }
    if ((it.name == "SUBFSR" || it.name == "ADDFSR") && !it.ops.empty() && it.ops[0] != "0") uses_stack_top = true;
    items.push_back(std::move(it));
  }
  if (!any_fsr0) return sequence;
  int frame = -1;
  if (sides.left >= 0 && !named[0]) frame = sides.left;
  else if (sides.right >= 0 && !named[1]) frame = sides.right;
  if (frame < 0) return sequence;
  const auto* node = static_cast<const pcodell_t*>(s_action_leaf_nodes[frame]);
  if (node == nullptr || !is_volatile_access(node)) return sequence;
  for (int i = 0; i < sides.count; ++i) {
    const symbol_t* sym = kid(sides.order[i]).loc_sym;
    if (sym == PRODLsym) uses_prodl = true;
    if (sym == PRODHsym) uses_prodh = true;
  }

  // The byte each access through FSR0 reads, FSR0 starting at byte 0.
  std::vector<int> byte_of_item(items.size(), -1);
  int reads[2] = {0, 0};
  int pos = 0, w = -1;
  for (std::size_t n = 0; n < items.size(); ++n) {
    const Item& it = items[n];
    if ((it.name == "SUBFSR" || it.name == "ADDFSR") && it.ops.size() == 2 && it.ops[0] == "0") {
      pos += (it.name == "SUBFSR" ? -1 : 1) * number(it.ops[1]);
      continue;
    }
    for (std::size_t i = 1; i < it.ops.size(); ++i)
      if (is_fsr0(it.ops[i])) return sequence;
    if (!it.ops.empty() && is_fsr0(it.ops[0])) {
      if (!reads_first_operand(it.name, it.ops) || it.name == "MOVFF") return sequence;
      const std::string_view r = it.ops[0];
      int at = pos;
      if (r == "PREINC0") at = ++pos;
      else if (r == "PLUSW0") {
        if (w < 0) return sequence;
        at = pos + w;
      }
      if (r == "POSTINC0") ++pos;
      if (r == "POSTDEC0") --pos;
      if (at < 0 || at > 1) return sequence;
      byte_of_item[n] = at;
      ++reads[at];
    }
    if (it.name == "MOVLW" && !it.ops.empty() && !it.ops[0].empty() && std::isdigit(static_cast<unsigned char>(it.ops[0][0])))
      w = number(it.ops[0]);
    else if (it.name != "BN" && it.name != "BNN" && it.name != "BC" && it.name != "BNC" && it.name != "BZ" &&
             it.name != "BNZ" && it.name != "BRA" && it.name != "BSF" && it.name != "BCF" && it.name != "BTFBC" &&
             it.name != "BTFBS")
      w = -1;
  }
  if (reads[0] < 2 && reads[1] < 2) return sequence;

  std::vector<const char*> pool;
  if (!uses_stack_top) pool.push_back("INDF1");
  if (!uses_prodh) pool.push_back("PRODH");
  if (!uses_prodl) pool.push_back("PRODL");
  const int bytes = reads[1] > 0 ? 2 : 1;
  if (static_cast<int>(pool.size()) < bytes) return sequence;
  std::string out = bytes == 1 ? std::string("MOVFF INDF0,") + pool[0] + "; "
                               : std::string("MOVFF POSTINC0,") + pool[0] + "; MOVFF POSTDEC0," + pool[1] + "; ";
  for (std::size_t n = 0; n < items.size(); ++n) {
    const Item& it = items[n];
    if (n != 0) out += "; ";
    out += it.name;
    for (std::size_t i = 0; i < it.ops.size(); ++i) {
      out += i == 0 ? " " : ",";
      out += i == 0 && byte_of_item[n] >= 0 ? std::string(pool[byte_of_item[n]]) : std::string(it.ops[i]);
    }
  }
  return out;
}

void run(pcodell_t* p, const Sides& sides, const char* sequence) {
  const std::string text = read_fsr0_once(sides, read_volatile_once(sides, sequence));
  Sequence s(p, sides);
  if (names_constant(text.c_str())) s.constant();
  s.join();
  s.emit(text);
  own().ilist = s.list();
}

}  // namespace

void compare_code(pcodell_t* p, const char* sides, const char* sequence) { run(p, read_sides(sides), sequence); }

void checked_compare_code(pcodell_t* p, bool condition, const char* sides, const char* sequence) {
  if (!condition) rule_assert("rule condition", kGrammarFile);
  compare_code(p, sides, sequence);
}

void signed_constant_code(pcodell_t* p, const char* sides, int sign_bit, const char* non_negative,
                          const char* negative, const char* address) {
  const Sides s = read_sides(sides);
  if (s.constant < 0) bad_sequence("no constant side");
  const attrib_frame& k = kid(s.constant);
  if (k.GCNST.type == FLOAT_CONST) rule_assert("GCNST.type != FLOAT_CONST", kGrammarFile);
  if (k.GCNST.type == RELOC_CONST) run(p, s, address);
  else if (((static_cast<uint32_t>(k.GCNST.value) >> sign_bit) & 1u) != 0) run(p, s, negative);
  else run(p, s, non_negative);
}

void equal_literal_code(pcodell_t* p, const char* prefix, const char* byte0, const char* byte1) {
  // A zero byte of the constant is a test of the operand's byte alone.
  const uint32_t k = k_word(p->right);
  std::string sequence = prefix;
  auto compare_byte = [&](int i, const char* operand) {
    if (((k >> (8 * i)) & 0xffu) == 0)
      sequence += std::string("MOVF ") + operand + ",W";
    else
      sequence += std::string("MOVLW C.") + static_cast<char>('0' + i) + "; XORWF " + operand + ",W";
  };
  compare_byte(0, byte0);
  sequence += (k & 0xff00u) == 0 ? "; BNZ +2; " : "; BNZ +3; ";
  compare_byte(1, byte1);
  run(p, read_sides("L"), sequence.c_str());
}

namespace {

// A template operand: "[L]" a stack slot, "L" a located value and "^L" a
// banked one (the template selects its bank), "FSR0" the value at FSR0,
// "TBLPTR" the program-memory value at TBLPTR.
struct TemplateOperand {
  symbol_t* sym = nullptr;
  int32_t off = 0;
  int banked = 0;
};

TemplateOperand template_operand(const Sides& sides, std::string_view t) {
  TemplateOperand o;
  if (t == "FSR0") {
    o.sym = INDF0sym;
    return o;
  }
  if (t == "TBLPTR") {
    o.sym = &TBLPTRDEREFsym;
    return o;
  }
  bool slot_operand = false;
  if (!t.empty() && t.front() == '[' && t.back() == ']') {
    slot_operand = true;
    t = t.substr(1, t.size() - 2);
  } else if (!t.empty() && t.front() == '^') {
    o.banked = 1;
    t.remove_prefix(1);
  }
  int frame = t == "L" ? sides.left : t == "R" ? sides.right : -1;
  if (frame < 0) bad_sequence("template operand");
  const attrib_frame& k = kid(frame);
  if (slot_operand) {
    o.off = slot(k.loc_offset);
  } else {
    o.sym = k.loc_sym;
    o.off = k.loc_offset;
  }
  return o;
}

// The compare templates read the sign byte of an operand for the sign test
// and again in the subtraction. A volatile operand is read once: its bytes
// are copied into a temporary, by MOVFF (W and the flags stay), and the
// template compares the copy. A value in program memory is not volatile
// data and keeps its template.
void read_volatile_once(Code& c, const Sides& sides, std::string_view t, TemplateOperand& o, int bytes) {
  if (t == "TBLPTR") return;
  int frame = -1;
  if (t == "FSR0") {
    for (int i = 0; i < sides.count && frame < 0; ++i)
      if (kid(sides.order[i]).loc_sym == nullptr && leaf_is_volatile_access(sides.order[i])) frame = sides.order[i];
    if (frame < 0) return;
  } else {
    std::string_view name = t;
    if (!name.empty() && (name.front() == '[' || name.front() == '^')) name.remove_prefix(1);
    frame = name.front() == 'L' ? sides.left : sides.right;
    if (!leaf_is_volatile_access(frame)) return;
  }
  attrib_frame copy;
  sAllocTempStorage(&copy, bytes);
  for (int i = 0; i < bytes; ++i) {
    if (o.sym == INDF0sym)
      c.add(ozuMovFFX(1, i + 1 < bytes ? POSTINC0sym : INDF0sym, 0, copy.loc_sym, copy.loc_offset + i, c.line(),
                      c.file()));
    else if (o.sym == nullptr)
      c.add(ozuMovSF(slot(kid(frame).loc_offset + i), copy.loc_sym, copy.loc_offset + i, c.line(), c.file()));
    else
      c.add(ozuMovFFX(1, o.sym, o.off + i, copy.loc_sym, copy.loc_offset + i, c.line(), c.file()));
  }
  o.sym = copy.loc_sym;
  o.off = copy.loc_offset;
  o.banked = 1;
}

// The value at FSR0 is a plain object (is_plain_object_access): every
// side that FSR0 may hold is one.
bool fsr0_value_is_plain(const Sides& sides) {
  bool any = false;
  for (int i = 0; i < sides.count; ++i) {
    const int frame = sides.order[i];
    if (kid(frame).loc_sym != nullptr) continue;
    const auto* node = static_cast<const pcodell_t*>(s_action_leaf_nodes[frame]);
    if (node == nullptr || !is_plain_object_access(node)) return false;
    any = true;
  }
  return any;
}

}  // namespace

void long_compare_code(pcodell_t* p, const char* sides, int is_signed, int bytes, const char* minuend,
                       const char* subtrahend) {
  const Sides s = read_sides(sides);
  TemplateOperand a = template_operand(s, minuend);
  TemplateOperand b = template_operand(s, subtrahend);
  Code c(p);
  join_in_order(c, s);
  read_volatile_once(c, s, minuend, a, bytes);
  read_volatile_once(c, s, subtrahend, b, bytes);
  const bool fsr0_plain = (a.sym == INDF0sym || b.sym == INDF0sym) && fsr0_value_is_plain(s);
  c.add(ozuCompareLong(is_signed, bytes, a.sym, a.off, a.banked, b.sym, b.off, b.banked, fsr0_plain, c.line(),
                       c.file()));
  own().ilist = c.list();
}

void long_equal_code(pcodell_t* p, const char* sides, int bytes, const char* first, const char* second) {
  const Sides s = read_sides(sides);
  const TemplateOperand a = template_operand(s, first);
  const TemplateOperand b = template_operand(s, second);
  Code c(p);
  join_in_order(c, s);
  c.add(ozuEqual(bytes, a.sym, a.off, a.banked, b.sym, b.off, b.banked, c.line(), c.file()));
  own().ilist = c.list();
}

void long_equal_constant_code(pcodell_t* p, const char* sides, int bytes, const char* operand) {
  const Sides s = read_sides(sides);
  if (s.constant < 0) bad_sequence("no constant side");
  const TemplateOperand x = template_operand(s, operand);
  const auto& k = kid(s.constant).GCNST;
  Code c(p);
  join_in_order(c, s);
  if (bytes == 4 && k.type == RELOC_CONST) {
    // An address has three bytes; its fourth byte is 0. The first three are
    // compared by the template, whose end label leaves Z clear when they
    // differ, and the fourth is tested alone where they are equal.
    c.add(ozuEqual_Gconst(3, x.sym, x.off, x.banked, k.type, k.value, k.sym, k.offset, c.line(), c.file()));
    Code fourth(p);
    if (x.sym == INDF0sym) {
      fourth << izu_opWF(MOVF, INDF0sym, 0, 0);
    } else if (x.sym == &TBLPTRDEREFsym) {
      fourth << izu_TBLRD() << izu_opWF(MOVF, TABLATsym, 0, 0);
    } else if (x.sym == nullptr) {
      fourth << izu_opWF_idx(MOVF, slot(x.off + 3), 0);
    } else {
      fourth << izu_opWF(MOVF, x.sym, x.off + 3, 0);
    }
    int reads = 0;
    for (const ocode* n = fourth.list(); n != nullptr; n = n->next) ++reads;
    c.add(objBNZLiteral(reads + 1, c.line(), c.file()));
    c.add(fourth.list());
    own().ilist = c.list();
    return;
  }
  c.add(ozuEqual_Gconst(bytes, x.sym, x.off, x.banked, k.type, k.value, k.sym, k.offset, c.line(), c.file()));
  own().ilist = c.list();
}

void long_compare_integer_code(pcodell_t* p, const char* sides, int is_signed, int constant_first,
                               const char* operand) {
  const Sides s = read_sides(sides);
  if (s.constant < 0) bad_sequence("no constant side");
  TemplateOperand x = template_operand(s, operand);
  const int32_t k = kid(s.constant).ICNST;
  Code c(p);
  join_in_order(c, s);
  read_volatile_once(c, s, operand, x, 4);
  c.add(constant_first ? ozuCompareLong_Iconst2(is_signed, x.sym, x.off, x.banked, k, c.line(), c.file())
                       : ozuCompareLong_Iconst1(is_signed, x.sym, x.off, x.banked, k, c.line(), c.file()));
  own().ilist = c.list();
}

void signed_integer_code(pcodell_t* p, const char* sides, int sign_bit, const char* non_negative,
                         const char* negative) {
  const Sides s = read_sides(sides);
  if (s.constant < 0) bad_sequence("no constant side");
  const uint32_t value = static_cast<uint32_t>(kid(s.constant).ICNST);
  run(p, s, ((value >> sign_bit) & 1u) != 0 ? negative : non_negative);
}

void bit_mask(pcodell_t* p) {
  if (p->data.expr.cop != B_AND) rule_assert("p->data.expr.cop == B_AND", "bitmask.brg");
  const int bit = zv_log2(right_k8(p));
  if (bit < 0) rule_assert("log2(RIGHT_CHILD(p)->data.expr.cnst.value.value.int8)>=0", "bitmask.brg");
  own().ilist = kid(0).ilist;
  own().loc_sym = kid(0).loc_sym;
  own().loc_offset = kid(0).loc_offset;
  own().bit_offset = bit;
}

void bit_branch(pcodell_t* p, bitmask_place place, int when_set) {
  const attrib_frame& k = kid(0);
  symbol_t* target = p->data.jmp.label;
  const int bit = k.bit_offset & 7;
  Code c(p);
  c.add(k.ilist);
  if (place == BITMASK_STACK) {
    const int32_t at = slot(k.loc_offset);
    c.add(when_set ? objBTFBSSymbol_idx(at, bit, target, c.line(), c.file())
                   : objBTFBCSymbol_idx(at, bit, target, c.line(), c.file()));
  } else {
    const int access = place == BITMASK_RAM16 ? 1 : 0;
    if (place == BITMASK_RAM16) c.add(ozuBanksel(k.loc_sym, k.loc_offset, c.line(), c.file()));
    c.add(when_set ? objBTFBSSymbol(k.loc_sym, k.loc_offset, access, bit, target, c.line(), c.file())
                   : objBTFBCSymbol(k.loc_sym, k.loc_offset, access, bit, target, c.line(), c.file()));
  }
  own().ilist = c.list();
}

void conditional_location(pcodell_t*, int leaf) {
  kid(leaf).loc_sym = own().loc_sym;
  kid(leaf).loc_offset = own().loc_offset;
}

}  // namespace genzu
