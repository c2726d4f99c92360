/*
 * Decodes, edits and prints program words by looking them up in the row tables of the cores. A
 * word is matched against the rows in order, and the first hit supplies its type, operand fields
 * and access bit; questions about a type skip that search and go through the table's own index.
 * Encoding therefore has an order: setInstType puts the opcode bits in place first, because the
 * operand setters decode the word to learn where a field lies. The only state that changes here is
 * the line buffers behind disasm.
 */
#include "LanguageToolShared/mginst.h"

#include <algorithm>
#include <cstdio>

#include "LanguageToolShared/inst_rows.h"
#include "LanguageToolShared/mg_assert.h"

namespace {

// The check guards the subscript, so the empty entry 0 of core_tables is never handed out.
const CoreTable& core(int inst_set) {
  MG_REQUIRE(inst_set >= _Morva && inst_set <= _Zunda);
  return core_tables[inst_set];
}

// Linear search in which the first matching row wins, so row order is part of the decoding. Bits
// outside a mask play no part: with mask 0xFF00 and value 0x3000, the word 0x3012 matches.
const InstRow* find_row(uint16_t word, const CoreTable& table) {
  for (int i = 0; i < table.count; ++i)
    if ((word & table.rows[i].mask) == table.rows[i].value) return &table.rows[i];
  return nullptr;
}

// For callers that must have an instruction; isOpcodeValid and getAccessOperand use find_row
// instead, so that an unknown word gives 0.
const InstRow& decode(uint16_t word, int inst_set) {
  const InstRow* found = find_row(word, core(inst_set));
  MG_REQUIRE(found != nullptr);
  return *found;
}

const InstRow& row_of_type(int type, int inst_set) {
  const CoreTable& table = core(inst_set);
  // Must precede the subscript below. A type in range can still have index -1, when this core
  // lacks it, which the second check catches.
  MG_REQUIRE(type >= 1 && type <= INST_TYPE_COUNT);
  int index = table.row_of_type[type];
  MG_REQUIRE(index >= 0);
  return table.rows[index];
}

int checked_index(int index) {
  MG_REQUIRE(index >= 0 && index <= 2);
  return index;
}

// Both bounds are inclusive: lo 0 and hi 7 give (1 << 8) - 1 = 0xFF. The bounds matter for
// OPERAND_BITS alone, so both users test the kind first.
uint32_t field_mask(const OperandField& field) { return (1u << (field.hi - field.lo + 1)) - 1u; }

uint16_t read_field(uint16_t word, const OperandField& field) {
  // An operand held in the second word reads as 0 here, just like a missing one; hasOperand tells
  // the two apart.
  if (field.kind != OPERAND_BITS) return 0;
  return static_cast<uint16_t>((word >> field.lo) & field_mask(field));
}

// Finds the field through the word's present opcode bits, so these must be set before any operand
// is written.
void write_operand(uint16_t* word, uint32_t value, int inst_set, int index) {
  const OperandField& field = decode(*word, inst_set).operand[index];
  if (field.kind != OPERAND_BITS) return;
  // Surplus value bits are cut off, not reported: for lo 7 and hi 9 the mask is 0x380, and value 9
  // is stored as 1.
  uint32_t mask = field_mask(field) << field.lo;
  *word = static_cast<uint16_t>((*word & ~mask) | ((value << field.lo) & mask));
}

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Folds the caller's text but not the table's mnemonic, which must therefore be in upper case to
// match.
bool same_mnemonic(const char* text, const char* mnemonic) {
  for (; *text != '\0' && *mnemonic != '\0'; ++text, ++mnemonic)
    if (fold(*text) != *mnemonic) return false;
  // At least one string has ended here; they are equal only if both have, so a mere prefix is
  // refused.
  return *text == *mnemonic;
}

// --- disassembly ---------------------------------------------------------

// Line buffers, one per core: a line stays valid until the next call for the
// same core. The longest line is 23 characters.
constexpr size_t kLineSize = 80;
char line_buffers[5][kLineSize];

class Line {
 public:
  explicit Line(char* buffer) : buffer_(buffer) { buffer_[0] = '\0'; }

  template <typename... Args>
  void add(const char* format, Args... args) {
    if (used_ + 1 >= kLineSize) return;
    // snprintf returns the length it wanted, not what it wrote, so the position is capped at 79,
    // where the terminator sits; later calls then return early.
    int n = std::snprintf(buffer_ + used_, kLineSize - used_, format, args...);
    if (n > 0) used_ = std::min(kLineSize - 1, used_ + static_cast<size_t>(n));
  }

  // The next operand: a comma before every operand but the first.
  void operand(const char* format, unsigned long value) {
    if (operands_++ > 0) add(",");
    add(format, value);
  }
  void operand(unsigned long value) { operand("0x%lx", value); }
  void unknown_operand() {
    if (operands_++ > 0) add(",");
    add("???");
  }

  const char* str() const { return buffer_; }

 private:
  char* buffer_;
  size_t used_ = 0;
  int operands_ = 0;
};

// Branch target: the address of the next word plus twice the signed offset,
// in 32-bit arithmetic, so targets below 0 wrap.
uint32_t branch_target(uint32_t address, uint32_t offset, unsigned bits) {
  // With 8 bits, offset 0xFE becomes 0x7E after the XOR and -2 after the subtraction, so a branch
  // at 0x100 goes to 0x100 + 2 - 4 = 0xFE.
  uint32_t sign = 1u << (bits - 1);
  uint32_t extended = (offset ^ sign) - sign;  // sign-extended to 32 bits
  return address + 2u + 2u * extended;
}

const char* disasm_zunda(uint32_t address, uint16_t word, uint16_t next, uint8_t* words_used, int extended,
                         Line& line) {
  const InstRow& row = decode(word, _Zunda);
  uint16_t op1 = read_field(word, row.operand[0]);
  uint16_t op2 = read_field(word, row.operand[1]);
  uint16_t op3 = read_field(word, row.operand[2]);
  // Validity is asked first because getInstType ends the program on a word that matches no row.
  bool has_word2 = isOpcodeValid(next, _Zunda, extended) && getInstType(next, _Zunda) == WORD2;
  uint32_t word2 = next & 0xFFFu;
  uint8_t count = 1;

  switch (row.type) {
    case BC: case BN: case BNC: case BNN: case BNOV: case BNZ: case BOV: case BZ:
      line.operand(branch_target(address, op1, 8));
      break;
    case BRA: case RCALL:
      line.operand(branch_target(address, op1, 11));
      break;
    case GOTO: case CALL:
      if (has_word2) {
        // The second word holds the upper 12 bits of a word address, doubled to give bytes: word2
        // 0x012 and op1 0x34 make 0x1234, printed as 0x2468.
        line.operand(2ul * ((word2 << 8) | op1));
        count = 2;
      } else {
        line.unknown_operand();
      }
      if (row.type == CALL) line.operand(op2);
      break;
    case LFSR:
      line.operand(op1);
      if (has_word2) {
        // The first word holds the bits above the low byte: op2 0x3 with a next word ending in
        // 0x45 gives 0x345.
        line.operand((static_cast<uint32_t>(op2) << 8) | (next & 0xFFu));
        count = 2;
      } else {
        line.unknown_operand();
      }
      break;
    case MOVFF: case MOVSF: case MOVSS:
      if (row.type == MOVFF)
        line.operand(op1);
      else
        line.operand("[0x%lx]", op1);
      if (!has_word2) {
        line.unknown_operand();
      } else {
        if (row.type == MOVSS)
          line.operand("[0x%lx]", next & 0x7Fu);
        else
          line.operand(word2);
        count = 2;
      }
      break;
    default: {
      const uint16_t ops[3] = {op1, op2, op3};
      // access counts operands from 1 and ops from 0, hence the - 1; the nonzero test must come
      // first or the subscript would be -1.
      if (extended && row.access != 0 && ops[row.access - 1] == 0 && op1 <= 0x5F) {
        // The indexed form of extended mode: the register field is an offset.
        line.operand("[0x%lx]", op1);
        // The access bit is left out, since the brackets already imply that it is 0.
        for (int i = 1; i < 3; ++i)
          if (i != row.access - 1 && row.operand[i].kind == OPERAND_BITS) line.operand(ops[i]);
      } else {
        for (int i = 0; i < 3; ++i)
          if (row.operand[i].kind == OPERAND_BITS) line.operand(ops[i]);
      }
      break;
    }
  }
  if (words_used != nullptr) *words_used = count;
  return line.str();
}

}  // namespace

const char* getInstName(int type) {
  MG_REQUIRE(type >= 1 && type <= INST_TYPE_COUNT);
  return inst_type_names[type];
}

int mnemonic2type(const char* text, int* type, int inst_set, int extended) {
  // The core is checked even when the text is null.
  const CoreTable& table = core(inst_set);
  if (text == nullptr) return 0;
  for (int i = 0; i < table.count; ++i) {
    const InstRow& row = table.rows[i];
    // Skips this row but keeps searching, so a later row with the same mnemonic can still be
    // found.
    if (row.extended && !extended) continue;
    if (same_mnemonic(text, inst_type_names[row.type])) {
      *type = row.type;
      return 1;
    }
  }
  return 0;
}

int getInstType(uint16_t word, int inst_set) { return decode(word, inst_set).type; }

void setInstType(uint16_t* word, int type, int inst_set) {
  const InstRow& row = row_of_type(type, inst_set);
  *word = static_cast<uint16_t>((*word & ~row.mask) | row.value);
}

uint16_t getOperand(uint16_t word, int inst_set, int index) {
  return read_field(word, decode(word, inst_set).operand[checked_index(index)]);
}
uint16_t getOperandOne(uint16_t word, int inst_set) { return getOperand(word, inst_set, 0); }
uint16_t getOperandTwo(uint16_t word, int inst_set) { return getOperand(word, inst_set, 1); }
uint16_t getOperandThree(uint16_t word, int inst_set) { return getOperand(word, inst_set, 2); }

void setOperandOne(uint16_t* word, uint32_t value, int inst_set) { write_operand(word, value, inst_set, 0); }
void setOperandTwo(uint16_t* word, uint32_t value, int inst_set) { write_operand(word, value, inst_set, 1); }
void setOperandThree(uint16_t* word, uint32_t value, int inst_set) { write_operand(word, value, inst_set, 2); }

int hasOperand(int type, int inst_set, int index) {
  return row_of_type(type, inst_set).operand[checked_index(index)].kind != OPERAND_NONE ? 1 : 0;
}
int hasOperandOne(int type, int inst_set) { return hasOperand(type, inst_set, 0); }
int hasOperandTwo(int type, int inst_set) { return hasOperand(type, inst_set, 1); }
int hasOperandThree(int type, int inst_set) { return hasOperand(type, inst_set, 2); }
int hasWord2(int type, int inst_set) { return row_of_type(type, inst_set).word2; }

int getOperandReloct(int type, int inst_set, int index) {
  return row_of_type(type, inst_set).reloc[checked_index(index)];
}
int getOperandOneReloct(int type, int inst_set) { return getOperandReloct(type, inst_set, 0); }
int getOperandTwoReloct(int type, int inst_set) { return getOperandReloct(type, inst_set, 1); }
int getOperandThreeReloct(int type, int inst_set) { return getOperandReloct(type, inst_set, 2); }
int getWord2Reloct(int type, int inst_set) { return row_of_type(type, inst_set).word2_reloc; }
int getWord2Arg(int type, int inst_set) { return row_of_type(type, inst_set).word2_arg; }

int getAccessOperand(uint16_t word, int inst_set) {
  const InstRow* row = find_row(word, core(inst_set));
  return row == nullptr ? 0 : row->access;
}

int isOpcodeValid(uint16_t word, int inst_set, int extended) {
  const InstRow* row = find_row(word, core(inst_set));
  if (row == nullptr) return 0;
  // The first match settles it: if that row is extended and the mode is off, later rows are not
  // tried.
  return (row->extended && !extended) ? 0 : 1;
}

const char* disasm(uint32_t address, uint32_t word, uint32_t next_word, uint8_t* words_used, int inst_set,
                   int extended) {
  uint16_t first = static_cast<uint16_t>(word & 0xFFFFu);
  uint16_t next = static_cast<uint16_t>(next_word & 0xFFFFu);
  // Also validates inst_set before it is used to index line_buffers.
  const InstRow& row = decode(first, inst_set);
  Line line(line_buffers[inst_set]);
  line.add("%-10s", inst_type_names[row.type]);
  if (inst_set == _Zunda) return disasm_zunda(address, first, next, words_used, extended, line);
  for (int i = 0; i < 3; ++i)
    if (row.operand[i].kind == OPERAND_BITS) line.operand(read_field(first, row.operand[i]));
  if (words_used != nullptr) *words_used = 1;
  return line.str();
}
