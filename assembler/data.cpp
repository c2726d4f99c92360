// The data and storage directives: DB, DW (DATA), DA, DE and DT through
// one data list that reads strings and values and pairs bytes into
// program words, FILL, and RES.

#include <algorithm>

#include "assembler/expr.h"
#include "assembler/handlers.h"
#include "assembler/image.h"
#include "assembler/objwriter.h"
#include "assembler/reader.h"
#include "assembler/report.h"
#include "assembler/state.h"
#include "assembler/symbols.h"
#include "assembler/tables.h"
#include "assembler/util.h"

namespace harnex {

namespace {

// Places data, fill patterns and reserved space at the current location. The data handlers differ
// in the mode, offset and packing they give a DataList, whose Run splits the operand into strings
// and values; these go through PutByte, which may pair bytes into a word, or straight to PutUnit,
// which emits. DirFill and DirRes emit on their own and share a running word count through
// CountTooLarge, which ResetDataPass has to clear for a new pass. The mode decides whether items
// are treated as bytes, as words, or as one word for each byte.
enum DataMode { kBytes = 0, kWords = 1, kWordPerByte = 2 };

// The most program words one FILL or RES may place: the whole address
// space of the core. A larger count is refused instead of looping for
// billions of words.
int64_t MaxWordsPerDirective() { return st.CoreType == kCore18 ? 0x100000 : 0x10000; }

// FILL and RES inside loops and macros multiply: the words they may place
// in one pass together are bounded too, at four times the address space,
// so that no source keeps the assembler busy for hours.
int64_t MaxWordsPerPass() { return 4 * MaxWordsPerDirective(); }
int64_t wordsPlacedThisPass = 0;

// A half-filled word is carried from one item to the next in first_ and pending_, so the two items
// of DB 1,2 share one word.
class DataList {
 public:
  DataList(DataMode mode, int32_t wordOffset, bool pack7) : mode_(mode), offset_(wordOffset), pack7_(pack7) {
    // In these object sections, as on kCoreEeprom8, bytes are emitted one by one and not joined
    // into words.
    bool objectDataSection = opt.ObjectMode && ((st.CurrentSectionFlags & kScnIdata) != 0 ||
                                                ((st.CurrentSectionFlags & kScnCode) != 0 && CurrentSectionPacked()));
    pairingOff_ = st.CoreType == kCoreEeprom8 || objectDataSection;
    upper_ = (mode == kWords && st.CoreType != kCoreEeprom8) ? 0xFFFF : 0xFF;
    // Signed and unsigned readings are both accepted: an upper bound of 0xFFFF gives -32768 to
    // 65535, and 0xFF gives -128 to 255.
    lower_ = -((upper_ + 1) / 2);
  }

  void Run(const std::string& operand) {
    if (mode_ == kBytes && opt.ObjectMode && (st.CurrentSectionFlags & kScnCode) != 0) {
      st.DataRelocationPending = true;
      st.DataByteAddress = st.LocationCounter;
    }
    FormatLocation();
    size_t pos = 0;
    while (true) {
      while (pos < operand.size() && operand[pos] == ' ') ++pos;
      if (pos >= operand.size()) break;
      st.OperandRelocType = mode_ == kBytes ? kRelLow : kRelAll;
      if (operand[pos] == '"') {
        pos = String(operand, pos);
      } else {
        size_t start = pos;
        while (pos < operand.size() && operand[pos] != ',') {
          // A comma inside quotes belongs to the item, so a quoted comma used as a value does not
          // split the list.
          if (operand[pos] == '"' || operand[pos] == '\'') {
            size_t close = SkipQuoted(operand, pos);
            pos = close >= operand.size() ? operand.size() : close + 1;
          } else {
            ++pos;
          }
        }
        Value(TrimBlanks(operand.substr(start, pos - start)));
      }
      while (pos < operand.size() && operand[pos] == ' ') ++pos;
      // Taking the comma is what moves the loop on after an empty item, which has reached Value as
      // empty text.
      if (pos < operand.size() && operand[pos] == ',') ++pos;
    }
    // An odd last byte is completed with zero. DB 1,2,3 makes the words 0x0201 and 0x0003 on
    // kCore18, and 0x0102 and 0x0300 on other cores that pair bytes.
    if (mode_ == kBytes && !pairingOff_ && pending_) PutByte(0, false);
    if (!operand.empty() && operand.back() == ',') ReportWarning(210);
    st.DataRelocationPending = false;
    st.DataByteRelocatable = false;
  }

 private:
  // A quoted string at `open`; returns the position after it.
  size_t String(const std::string& text, size_t open) {
    size_t close = text.size();
    for (size_t i = open + 1; i < text.size(); ++i) {
      if (text[i] != '"') continue;
      // One backslash before the quote keeps the string open, while two let the quote end it. The
      // bound on i keeps the second look back inside the string body.
      bool escaped = text[i - 1] == '\\' && !(i >= open + 3 && text[i - 2] == '\\');
      if (i - 1 == open) escaped = false;
      if (!escaped) {
        close = i;
        break;
      }
    }
    if (close >= text.size()) ReportWarning(209);
    std::string body = text.substr(open + 1, (close >= text.size() ? text.size() : close) - open - 1);
    // Drops the zero that an earlier string of even length may have left waiting.
    if (mode_ == kWords) pending_ = false;
    for (size_t i = 0; i < body.size(); ++i) {
      int32_t v = CharacterAt(body, i);
      if (!InRangeOrMask(v, 0, 255)) ReportWarning(202);
      // A character needs no relocation, and the flag may still be set from an earlier value in
      // the list.
      st.RelocatableOperand = false;
      if (mode_ == kWordPerByte) PutUnit(Add32(offset_, v));
      else PutByte(v, false);
    }
    // Completes a string of odd length when bytes are paired: ABC gives AB, then C with zero.
    // After an even length the zero waits in first_ and is not written, because Run flushes a
    // waiting byte in byte mode alone.
    if (mode_ == kWords) PutByte(0, false);
    return close >= text.size() ? text.size() : close + 1;
  }

  // The value of the character at `i` of a string body, escapes read;
  // `i` moves to the last character used.
  static int32_t CharacterAt(const std::string& s, size_t& i) {
    if (s[i] != '\\') return static_cast<unsigned char>(s[i]);
    if (i + 1 >= s.size()) {
      ReportError(107, "\\");
      return 0;
    }
    char c = s[++i];
    if ((c == 'x' || c == 'X')) {
      // Up to two characters are taken and i is left on the last of them, so the caller's
      // increment steps past the escape: \x41 is 65.
      std::string digits = s.substr(i + 1, 2);
      i += digits.size();
      return HexValue(digits);
    }
    if (c >= '0' && c <= '7') {
      // Starts at the digit already read and takes up to three characters: \101 is 65. A value
      // such as \777, which is 511, is left to the caller's range check.
      std::string digits = s.substr(i, 3);
      i += digits.size() - 1;
      return OctalValue(digits);
    }
    switch (c) {
      case 'a': case 'A': return 7;
      case 'b': case 'B': return 8;
      case 'f': case 'F': return 12;
      case 'n': case 'N': return 10;
      case 'r': case 'R': return 13;
      case 't': case 'T': return 9;
      case 'v': case 'V': return 11;
      case '"': case '\'': case '?': case '\\': return static_cast<unsigned char>(c);
      default:
        ReportError(107, std::string(1, c));
        return 0;
    }
  }

  void Value(const std::string& item) {
    int32_t v = EvalExpression(item, true);
    // Read directly after the evaluation that sets it. A relocatable value skips the range test,
    // since its final value is not settled yet.
    bool relocatable = st.RelocatableOperand;
    if (!relocatable && !InRangeOrMask(v, lower_, upper_)) ReportWarning(202);
    switch (mode_) {
      case kBytes: PutByte(v, relocatable); break;
      case kWords: PutUnit(Add32(offset_, v)); break;
      // Cut to a byte so that a negative value cannot disturb the upper bits of the offset: -1
      // adds 0xFF.
      case kWordPerByte: PutUnit(Add32(offset_, v & 0xFF)); break;
    }
  }

  void PutByte(int32_t v, bool relocatable) {
    if (pairingOff_) {
      PutUnit(v & 0xFF);
    } else if (!pending_) {
      first_ = static_cast<uint32_t>(v) & 0xFF;
      pending_ = true;
      st.DataByteRelocatable = relocatable;
    } else {
      uint32_t second = static_cast<uint32_t>(v) & 0xFF;
      uint32_t word;
      // The bytes 0x41 and 0x42 give 0x20C2 when packed in seven bits, 0x4241 on kCore18 and
      // 0x4142 otherwise.
      if (pack7_) word = first_ * 128 + (second & 0x7F);
      else if (st.CoreType == kCore18) word = second * 256 + first_;
      else word = first_ * 256 + second;
      PutUnit(static_cast<int32_t>(word));
      pending_ = false;
      st.DataByteRelocatable = false;
    }
    ++st.DataByteAddress;
  }

  void PutUnit(int32_t u) {
    if (offset_ != 0 || mode_ == kWordPerByte || st.CoreType == kCoreEeprom8) {
      EmitWord(u);
    } else if (pairingOff_) {
      EmitByte(static_cast<uint8_t>(u & 0xFF));
      // A data byte takes a single location step on this core, so one step of the advance made by
      // EmitByte is taken back; DirRes does the same.
      if (st.CoreType == kCore18) --st.LocationCounter;
      // The low byte goes out first: 0x1234 is emitted as 0x34, then 0x12.
      if (mode_ == kWords) {
        EmitByte(static_cast<uint8_t>((static_cast<uint32_t>(u) >> 8) & 0xFF));
        if (st.CoreType == kCore18) --st.LocationCounter;
      }
    } else {
      EmitWord(u);
    }
  }

  DataMode mode_;
  int32_t offset_;
  bool pack7_;
  bool pairingOff_ = false;
  int32_t upper_ = 0xFF, lower_ = -128;
  bool pending_ = false;
  uint32_t first_ = 0;
};

// The label is defined before the core is checked, so it exists even when the directive is
// refused.
bool StartDataDirective(HandlerArgs label) {
  if (!label.empty()) DefineLabel(label);
  if (st.CoreType == kCoreNone) {
    ReportError(131);
    return false;
  }
  return true;
}

// Gives 0 when no such instruction is found; DT then places the plain byte values, one per word.
int32_t RetlwOpcode() {
  int row = FindOpcode("RETLW");
  return row == 0 ? 0 : OpcodeRow(row).opcode & 0xFFFF;
}

// Also books an accepted count against the pass limit. With 0x10000 words allowed per directive,
// four full ones reach the pass limit of 0x40000 and a fifth is refused. A negative count passes
// and adds nothing, so callers have to deal with it themselves.
bool CountTooLarge(int64_t words, const std::string& text) {
  if (words <= MaxWordsPerDirective() && wordsPlacedThisPass + std::max<int64_t>(words, 0) <= MaxWordsPerPass()) {
    wordsPlacedThisPass += std::max<int64_t>(words, 0);
    return false;
  }
  ReportError(126, text);
  return true;
}

}  // namespace

void ResetDataPass() { wordsPlacedThisPass = 0; }

void DirDb(HandlerArgs label, HandlerArgs operand) {
  if (StartDataDirective(label)) DataList(kBytes, 0, false).Run(operand);
}

void DirDw(HandlerArgs label, HandlerArgs operand) {
  if (StartDataDirective(label)) DataList(st.CoreType == kCoreEeprom8 ? kBytes : kWords, 0, false).Run(operand);
}

void DirDa(HandlerArgs label, HandlerArgs operand) {
  if (!StartDataDirective(label)) return;
  // The seven-bit packing applies to kCore14 alone, where two seven-bit characters fill a 14-bit
  // word.
  if (st.CoreType == kCoreEeprom8) DataList(kBytes, 0, false).Run(operand);
  else DataList(kWords, 0, st.CoreType == kCore14).Run(operand);
}

void DirDe(HandlerArgs label, HandlerArgs operand) {
  if (!StartDataDirective(label)) return;
  if (st.CoreType == kCore18) DataList(kBytes, 0, false).Run(operand);
  else DataList(kWordPerByte, 0, false).Run(operand);
}

// Each byte is added to the RETLW opcode, so the list becomes a table of instructions that return
// its values.
void DirDt(HandlerArgs label, HandlerArgs operand) {
  if (StartDataDirective(label)) DataList(kWordPerByte, RetlwOpcode(), false).Run(operand);
}

// The value is either an expression stored n times or an instruction in parentheses assembled n
// times. On kCore18 the count is given in bytes, so 10 places five words.
void DirFill(HandlerArgs label, HandlerArgs operand) {
  if (!label.empty()) DefineLabel(label);
  if (st.CoreType == kCoreNone) {
    ReportError(131);
    return;
  }
  FormatLocation();
  // The value and the count part at the first comma outside parentheses,
  // or at the first comma when every comma is inside them.
  size_t comma = std::string::npos;
  int depth = 0;
  // "(MOVWF 5,0),3" is split at its second comma, because the first is met at depth one.
  for (size_t i = 0; i < operand.size() && comma == std::string::npos; ++i) {
    if (operand[i] == '(') ++depth;
    else if (operand[i] == ')') --depth;
    else if (operand[i] == ',' && depth <= 0) comma = i;
  }
  if (comma == std::string::npos) comma = operand.find(',');
  std::string value = TrimBlanks(operand.substr(0, comma));
  std::string count = comma == std::string::npos ? std::string() : TrimBlanks(operand.substr(comma + 1));
  if (value.empty() || count.empty()) {
    ReportError(128);
    return;
  }
  int32_t n = EvalExpression(count, false);
  if (st.CoreType == kCore18) {
    if (n & 1) ReportError(159);
    else n /= 2;
  }
  if (CountTooLarge(n, count)) return;
  if (value[0] != '(') {
    st.OperandRelocType = kRelAll;
    if (n <= 0) return;
    EmitWord(EvalExpression(value, true));
    for (int32_t i = 1; i < n; ++i) {
      st.OperandRelocType = kRelAll;
      // Evaluated again for each copy and not reused, so an expression that depends on the
      // location can differ from word to word.
      int32_t v = EvalExpression(value, true);
      if (opt.ObjectMode && (st.CurrentSectionFlags & kScnCode) == 0) break;
      StoreCodeWord(TruncateToCoreWidth(v));
    }
    return;
  }
  std::string instruction = value.substr(1);
  if (!instruction.empty() && instruction.back() == ')') instruction.pop_back();
  else ReportWarning(214);
  instruction = TrimBlanks(instruction);
  size_t blank = instruction.find(' ');
  std::string mnemonic = instruction.substr(0, blank);
  std::string instrOperand = blank == std::string::npos ? std::string() : TrimBlanks(instruction.substr(blank));
  int row = FindOpcode(mnemonic);
  if (row == 0) {
    ReportError(122, mnemonic);
    return;
  }
  const OpcodeEntry& e = OpcodeRow(row);
  // Rule 0 demands an operand and rule 1 forbids one; other rules are left to AssembleInstruction.
  if (e.operandRule == 0 && instrOperand.empty()) {
    ReportError(128);
    return;
  }
  if (e.operandRule == 1 && !instrOperand.empty()) {
    ReportError(127);
    return;
  }
  // The listing shows the location and the words of the first copy only,
  // however many words the instruction takes.
  size_t firstCopy = 0;
  for (int32_t i = 0; i < n; ++i) {
    AssembleInstruction(row, instrOperand);
    if (i == 0) firstCopy = st.ObjectCodeText.size();
    st.ObjectCodeText = CutTo(st.ObjectCodeText, firstCopy);
  }
}

namespace {

// A reserved range may end at the last address, not past it.
void RefuseRangePastAddressSpace() {
  // The location stands just behind the range, so one past the last address is still accepted.
  if (LocationUnits() > kLastAddress + 1) ReportError(117);
}

}  // namespace

// In object mode, code sections are filled with words and initialised data sections with zero
// bytes. Elsewhere nothing is emitted and the counter just moves on.
void DirRes(HandlerArgs label, HandlerArgs operand) {
  FormatLocation();
  if (!label.empty()) DefineLabel(label);
  int32_t n = EvalExpression(operand, false);
  if (n < 0) {
    ReportError(161, operand);
    return;
  }
  uint32_t count = static_cast<uint32_t>(n);
  if (opt.ObjectMode && HasCurrentSection()) {
    if ((st.CurrentSectionFlags & kScnCode) != 0) {
      // Sets all bits of a program word at the width of the core, such as 14 bits for 0x3FFF.
      int32_t fill = 0xFFFF;
      switch (st.CoreType) {
        case kCore12: fill = 0x0FFF; break;
        case kCore14: fill = 0x3FFF; break;
        case kCoreEeprom8: fill = 0xFF; break;
        default: break;
      }
      if (st.CoreType == kCore18) {
        if (count & 1) ReportError(158);
        // The operand counts bytes on this core, so RES 6 places three words.
        count /= 2;
      }
      if (CountTooLarge(count, operand)) return;
      for (uint32_t i = 0; i < count; ++i) EmitWord(fill);
    } else if ((st.CurrentSectionFlags & kScnIdata) != 0) {
      // The limit is kept in words, and two bytes make one.
      if (CountTooLarge(count / 2, operand)) return;
      for (uint32_t i = 0; i < count; ++i) {
        EmitByte(0);
        if (st.CoreType == kCore18) --st.LocationCounter;
      }
    } else {
      st.LocationCounter += st.CoreType == kCore18 ? count : 2 * count;
      RefuseRangePastAddressSpace();
    }
    return;
  }
  // Mode 1 counts two steps per word, so RES 4 moves the counter by 8.
  st.LocationCounter += st.ListAddressMode == 1 ? uint64_t{2} * count : count;
  RefuseRangePastAddressSpace();
}

}  // namespace harnex
