// The directive table, its dispatcher, and the handlers of the control,
// symbol, listing and message directives, ORG and the memory-map
// directives.

#include <cstring>

#include "assembler/defines.h"
#include "assembler/expr.h"
#include "assembler/handlers.h"
#include "assembler/image.h"
#include "assembler/macros.h"
#include "assembler/objwriter.h"
#include "assembler/reader.h"
#include "assembler/report.h"
#include "assembler/state.h"
#include "assembler/symbols.h"
#include "assembler/tables.h"
#include "assembler/util.h"
#include "platform/path.h"

namespace harnex {

namespace {

using Args = const std::string&;

std::string StripQuotePair(const std::string& s) {
  // A pair needs two characters of the same kind, so a lone quote or a string with different ends
  // comes back unchanged.
  if (s.size() >= 2 && (s[0] == '"' || s[0] == '\'') && s.back() == s[0]) return s.substr(1, s.size() - 2);
  return s;
}

// Evaluates with the radix set to decimal, as LIST options and ERRORLEVEL
// items are read.
int32_t EvalDecimal(const std::string& text) {
  uint8_t saved = st.CurrentRadix;
  st.CurrentRadix = 0;
  int32_t v = EvalExpression(text, false);
  st.CurrentRadix = saved;
  return v;
}

// ---------------------------------------------------------------- control

void DirIf(Args, Args operand) {
  // The nesting limit is tested before anything is opened, so IfTopRef cannot pass kMaxIfs through
  // this handler.
  if (IfTopRef() >= kMaxIfs) {
    ReportError(142);
    return;
  }
  // In a skipped region the operand is not evaluated, so its undefined symbols cause no errors. A
  // false level is still opened, because the matching ENDIF has to find one to close.
  int32_t v = IsAssembling() ? EvalExpression(operand, false) : 0;
  OpenIfLevel(v != 0);
}

void IfDefined(Args operand, bool wantDefined) {
  std::string name = TrimBlanks(operand);
  if (!IsValidSymbolName(name, false)) {
    ReportError(121, operand);
    return;
  }
  if (IfTopRef() >= kMaxIfs) {
    ReportError(142);
    return;
  }
  bool condition = false;
  // The symbol is looked up only while assembling; in a skipped region both IFDEF and IFNDEF open
  // a false level. The name is cut to kNameMax for the lookup.
  if (IsAssembling()) condition = IsSymbolDefined(CutTo(name, kNameMax)) == wantDefined;
  OpenIfLevel(condition);
}

void DirIfdef(Args, Args operand) { IfDefined(operand, true); }
void DirIfndef(Args, Args operand) { IfDefined(operand, false); }

void DirElse(Args, Args) {
  if (!ElseLevel()) ReportError(125);
}

void DirEndif(Args, Args) {
  if (IfTopRef() == 0) {
    ReportError(125, "ENDIF");
    return;
  }
  // Another block is still open inside this IF. The mismatch is reported and the inner blocks are
  // unwound down to the IF, so that the CloseIfLevel and PopBlock below act on the same level.
  if (TopBlock() != kBlockIf) {
    ReportError(143, "ENDIF");
    UnwindBlockStack(kBlockIf);
  }
  CloseIfLevel();
  PopBlock();
}

void DirWhile(Args, Args operand) {
  if (WhileTopRef() >= kMaxWhiles) {
    ReportError(141);
    return;
  }
  StartWhile(operand);
}

void DirEndw(Args, Args) {
  if (WhileTopRef() == 0) {
    ReportError(125, "ENDW");
    return;
  }
  EndWhile();
}

void DirInclude(Args, Args operand) {
  if (IncludeTop() >= kMaxIncludes) {
    ReportError(138);
    return;
  }
  // An INCLUDE in a loop or an expansion searches and opens a file every
  // round, found or not.
  if (ReplayingLines()) {
    CountReplayedInclusion();
    // The inclusion is counted before the limit is tested, and the return comes ahead of the
    // search, so a runaway loop stops touching the file system.
    if (ReplayLimitReached()) return;
  }
  std::string name = TrimBlanks(operand);
  // Either a matching pair of double quotes or a pair of angle brackets is removed; single quotes
  // stay part of the name.
  if (name.size() >= 2 && ((name.front() == '"' && name.back() == '"') || (name.front() == '<' && name.back() == '>')))
    name = name.substr(1, name.size() - 2);
  const bool extensionAdded = HasNoExtension(name);
  if (extensionAdded) name += ".ASM";
  // Where letter case matters, the name as made above may not be the
  // file's: in each directory the name itself comes first, then, when
  // ".ASM" was added, the name with ".asm", then the file whose name
  // differs only in letter case.
  auto findIn = [extensionAdded](const std::string& written) {
    std::string path = written;
    for (char& c : path)
      if (c == '\\') c = '/';
    if (platform::is_regular_file(path)) return written;
    if (extensionAdded) {
      // Cutting four characters is possible because ".ASM" was appended above. For "defs" the
      // names tried are "defs.ASM", then "defs.asm", then the search that ignores case.
      const std::string lower = path.substr(0, path.size() - 4) + ".asm";
      if (platform::is_regular_file(lower)) return lower;
    }
    return platform::find_regular_file_any_case(path);
  };
  std::string found;
  // A name with a slash, backslash or colon already says where the file is, so it is tried as
  // written and the directories below are not searched.
  if (name.find_first_of("/\\:") != std::string::npos) {
    found = findIn(name);
  } else {
    std::string dir, base, ext;
    SplitPath(opt.SourceFileName, dir, base, ext);
    // The order decides which of two files with the same name wins: current directory first, then
    // the directory of the main source file, then that of the executable.
    const std::string candidates[] = {CurrentDirectoryPath() + name, dir + name,
                                      platform::join_path(platform::executable_dir(), name)};
    for (const std::string& c : candidates) {
      found = findIn(c);
      if (!found.empty()) break;
    }
  }
  if (found.empty()) {
    // The message shows the name after quotes were removed and ".ASM" was added, not the operand
    // as typed.
    ReportError(105, "Include File \"" + name + "\" not found");
    return;
  }
  OpenIncludeFile(found, name);
}

void DirEnd(Args, Args) {
  st.EndSeen = true;
  // An open WHILE at the end is an error, while an open IF gets just a warning. EndSeen is set in
  // both cases.
  if (WhileTopRef() > 0) ReportError(129, "ENDW");
  if (IfTopRef() > 0) ReportWarning(212, "ENDIF");
}

// ---------------------------------------------------------------- symbols

void DirEqu(Args label, Args operand) {
  // The name being defined comes from the label field, so a line without a label has nothing to
  // define.
  if (label.empty()) {
    ReportError(111);
    return;
  }
  int32_t v = EvalExpression(operand, false);
  st.ObjectCodeText = "  " + Hex8Text(static_cast<uint32_t>(v));
  // EQU enters a constant and SET below enters a variable. The two handlers differ in nothing
  // else; what a second definition of the name does is left to DefineSymbol.
  DefineSymbol(label, kSymConstant, v);
}

void DirSet(Args label, Args operand) {
  if (label.empty()) {
    ReportError(111);
    return;
  }
  int32_t v = EvalExpression(operand, false);
  st.ObjectCodeText = "  " + Hex8Text(static_cast<uint32_t>(v));
  DefineSymbol(label, kSymVariable, v);
}

}  // namespace

// Reads a comma-separated list of names, each with an optional =value, and defines them with the
// given kind. For "A=1,B=2" the first round stops at the equals sign, evaluates 1 and leaves pos
// on B. A faulty item is reported and skipped, and the rest of the list is still processed.
void SymbolListDirective(const std::string& operand, uint8_t kind) {
  size_t pos = 0;
  bool first = true;
  while (pos < operand.size()) {
    size_t end = operand.find_first_of(",=", pos);
    if (end == std::string::npos) end = operand.size();
    std::string name = CutTo(TrimBlanks(operand.substr(pos, end - pos)), kNameMax);
    // The expansion number in front keeps a local name apart between expansions: loop in expansion
    // 12 becomes _12loop. The prefix is added before the second cut, so it uses up part of the
    // kNameMax characters.
    if (kind == kSymLocal) name = CutTo("_" + std::to_string(CurrentExpansionNumber()) + name, kNameMax);
    bool hasValue = end < operand.size() && operand[end] == '=';
    pos = end < operand.size() ? end + 1 : end;
    int32_t value = 0;
    if (hasValue) {
      size_t exprEnd = operand.find(',', pos);
      if (exprEnd == std::string::npos) exprEnd = operand.size();
      std::string expr = TrimBlanks(operand.substr(pos, exprEnd - pos));
      // pos moves past the value before the checks below, so their continue statements go on with
      // the next item and cannot loop on this one.
      pos = exprEnd < operand.size() ? exprEnd + 1 : exprEnd;
      if (kind == kSymExternal || kind == kSymGlobal) {
        ReportError(127, "external \"" + name + "\"");
        continue;
      }
      if (expr.empty()) {
        ReportError(128);
        continue;
      }
      value = EvalExpression(expr, false);
    } else if (kind == kSymConstant) {
      ReportError(128, "value for \"" + name + "\"");
      continue;
    }
    DefineSymbol(name, kind, value);
    // The listing has room for one value here, so the first symbol successfully read from the list
    // supplies it.
    if (first) {
      st.ObjectCodeText = "  " + Hex4Text(static_cast<uint32_t>(value));
      first = false;
    }
  }
  // After a final comma pos equals the length and the loop ends without seeing an empty item, so
  // the missing item is reported here.
  if (operand.size() > 1 && operand.back() == ',') ReportError(128);
}

namespace {

void DirConstant(Args, Args operand) { SymbolListDirective(operand, kSymConstant); }
void DirVariable(Args, Args operand) { SymbolListDirective(operand, kSymVariable); }
void DirLocal(Args, Args operand) { SymbolListDirective(operand, kSymLocal); }

void DirCblock(Args, Args operand) {
  // Without an operand the counter goes on where the previous block stopped. Only when no CBLOCK
  // has run yet is it set to 0, with a message.
  if (!operand.empty()) {
    st.CblockCounter = EvalExpression(operand, false);
  } else if (st.CblockFirst) {
    st.CblockCounter = 0;
    ReportMessage(313);
  }
  st.InsideCblock = true;
  st.CblockFirst = false;
}

void DirEndc(Args, Args operand) {
  if (!operand.empty()) ReportError(127, operand);
  if (!st.InsideCblock) ReportError(144);
  // CblockCounter is left as it is, since a later CBLOCK without an operand continues from it.
  st.InsideCblock = false;
}

// ---------------------------------------------------------------- listing

void DirRadix(Args, Args operand) {
  // A radix given on the command line wins: the directive gets a warning and changes nothing.
  if (opt.RadixFromCommandLine) {
    ReportWarning(216);
    return;
  }
  if (!SelectRadix(TrimBlanks(operand))) {
    ReportWarning(218);
    st.CurrentRadix = 1;
  }
}

void DirProcessor(Args, Args operand) {
  std::string name = TrimBlanks(operand);
  if (opt.ProcessorFromCommandLine) {
    std::string up = UpperCaseText(name);
    if (up.size() > 5 && up.compare(0, 5, "TALVO") == 0) up = up.substr(5);
    // With a processor fixed on the command line the directive selects nothing; it is just
    // compared. The name is put in upper case, a known five-letter prefix is dropped, and the
    // remainder has to occur somewhere in the command-line text, so a shortened name also passes.
    if (opt.CommandLineProcessor.find(up) == std::string::npos) ReportWarning(215);
    return;
  }
  int r = SelectProcessor(name);
  if (r == 0) ReportError(132, operand);
  else if (r == -1) ReportError(130);
}

// ListOption calls these handlers, which are defined further down.
void DirErrorlevel(Args, Args operand);
void DirExpand(Args, Args);
void DirNoexpand(Args, Args);
void DirMaxrom(Args, Args operand);

void ExtendedModeCheckAfterProcessor() {
  const ProcessorEntry* p = SelectedProcessor();
  if (p == nullptr || st.CoreType == kCoreNone) return;
  // ExtendedRefused remembers the refusal after the setting has been reset to 0. Choosing another
  // processor without extended mode therefore reports the error again, although the setting itself
  // no longer asks for the mode.
  if ((opt.ExtendedModeSetting == 1 || st.ExtendedRefused) && !p->extendedAvailable) {
    st.ExtendedRefused = true;
    ReportError(165);
    opt.ExtendedModeSetting = 0;
  }
}

// Handles one LIST option. DirList has already removed its blanks and set the radix to decimal.
// Whole-word options are dealt with first; what remains is chosen by its first letter in the
// switch.
void ListOption(const std::string& option) {
  std::string up = UpperCaseText(option);
  size_t eq = up.find('=');
  std::string name = eq == std::string::npos ? up : up.substr(0, eq);
  std::string value = eq == std::string::npos ? std::string() : up.substr(eq + 1);
  if (name == "WRAP" || name == "NOWRAP") {
    if (eq != std::string::npos) ReportError(127);
    else st.ListWrap = name == "WRAP";
    return;
  }
  if (name == "FIXED" || name == "FREE") {
    st.FixedFormat = name == "FIXED";
    return;
  }
  if (name == "XREF") return;
  if (name == "MM") {
    SetMemoryMapOn(ParseOnOff(value));
    return;
  }
  if (name == "ST") {
    SetSymbolTableOn(ParseOnOff(value));
    return;
  }
  // PE selects a processor like P, then also tries to turn extended mode on. The processor has to
  // be selected first, because its table entry says whether the mode is available.
  if (name == "PE") {
    DirProcessor("", value);
    const ProcessorEntry* p = SelectedProcessor();
    if (p != nullptr && st.CoreType != kCoreNone) {
      if (!p->extendedAvailable) {
        ReportError(165);
        opt.ExtendedModeSetting = 0;
      } else if (opt.ExtendedModeSetting == 2 || st.ExtendedWarningGiven) {
        ReportWarning(229);
        st.ExtendedWarningGiven = true;
      } else {
        opt.ExtendedModeSetting = 1;
      }
    }
    return;
  }
  // Only three long names may reach the switch, where one letter decides: COLUMNS is handled as C,
  // LINES as L and TRUNC as T. Without this test a misspelt word would run the option of its first
  // letter.
  if ((name.size() > 1 && name != "COLUMNS" && name != "LINES" && name != "TRUNC") || name.empty()) {
    ReportError(124, up);
    return;
  }
  if (value.empty()) {
    ReportError(128);
    return;
  }
  switch (name[0]) {
    case 'A':
      ParseOnOff(value);
      break;
    case 'B': {
      int32_t v = EvalExpression(value, false);
      if (v < 1 || v > 20) ReportError(126, value);
      else opt.ListTabSize = v;
      break;
    }
    case 'C': {
      int32_t v = EvalExpression(value, false);
      if (v < 28 || v > 255) ReportError(126, value);
      else st.ColumnsPerLine = v;
      break;
    }
    case 'D':
    case 'E':
      break;
    case 'F':
      if (opt.HexTypeFromCommandLine) ReportWarning(217);
      else if (!SelectHexFormat(value)) ReportError(134, value);
      break;
    case 'L':
    case 'N': {
      int32_t v = EvalExpression(value, false);
      // Accepts 0 or at least 6 lines, so 1 to 5 and negative numbers are refused. The page length
      // is stored in eight bits.
      if (v == 0 || v >= 6) st.LinesPerPage = static_cast<uint8_t>(static_cast<uint32_t>(v) & 0xFF);
      else ReportError(126, value);
      break;
    }
    case 'M':
      DirMaxrom("", value);
      break;
    case 'P':
      DirProcessor("", value);
      ExtendedModeCheckAfterProcessor();
      break;
    case 'R':
      DirRadix("", value);
      break;
    case 'T':
      // Truncating and wrapping are opposites, so T=ON switches wrapping off.
      st.ListWrap = !ParseOnOff(value);
      break;
    case 'W':
      DirErrorlevel("", value);
      break;
    case 'X':
      if (ParseOnOff(value)) DirExpand("", "");
      else DirNoexpand("", "");
      break;
    default:
      ReportError(124, up);
      break;
  }
}

void DirList(Args, Args operand) {
  if (operand.empty()) {
    // Without options LIST turns the listing back on, but only if a list file is wanted at all.
    if (opt.ListFileWanted) st.ListingOn = true;
    // The symbol is added in pass one alone, so that later passes do not add it a second time.
    if (opt.ObjectMode && st.InPassOne) AddListSymbol();
    return;
  }
  size_t pos = 0;
  while (pos < operand.size()) {
    size_t end = operand.find(',', pos);
    if (end == std::string::npos) end = operand.size();
    std::string option;
    for (size_t i = pos; i < end; ++i)
      if (operand[i] != ' ' && operand[i] != '\t') option.push_back(operand[i]);
    pos = end + 1;
    uint8_t saved = st.CurrentRadix;
    // Numbers in options are read as decimal whatever radix the source uses. With radix hex, C=80
    // means 80 columns, not 128. The old radix returns after each option, except after an R option
    // that was allowed to choose a new one.
    st.CurrentRadix = 0;
    ListOption(option);
    bool radixOption = !option.empty() && UpperChar(option[0]) == 'R' && !opt.RadixFromCommandLine;
    if (!radixOption) st.CurrentRadix = saved;
  }
}

void DirNolist(Args, Args) {
  st.ListingOn = false;
  if (opt.ObjectMode && st.InPassOne) AddNolistSymbol();
}

void DirErrorlevel(Args, Args operand) {
  size_t pos = 0;
  while (pos < operand.size()) {
    size_t end = operand.find(',', pos);
    if (end == std::string::npos) end = operand.size();
    std::string item = TrimBlanks(operand.substr(pos, end - pos));
    pos = end + 1;
    // A signed item switches a single message off or on and works even when the command line fixed
    // the warning level. An unsigned item is the level itself.
    if (!item.empty() && item[0] == '-') {
      DisableMessageNumber(EvalDecimal(item.substr(1)));
    } else if (!item.empty() && item[0] == '+') {
      EnableMessageNumber(EvalDecimal(item.substr(1)));
    } else if (opt.WarningLevelFromCommandLine) {
      ReportMessage(308, std::to_string(st.CurrentWarningLevel));
    } else {
      int32_t v = EvalDecimal(item);
      // The unsigned comparison also catches negative results: 0-1 becomes 4294967295, which is
      // above 2.
      if (static_cast<uint32_t>(v) > 2) {
        st.CurrentWarningLevel = 0;
        ReportError(124, "expected 0, 1, 2, or +|-<message number>");
      } else {
        st.CurrentWarningLevel = v;
      }
    }
  }
  if (!operand.empty() && operand.back() == ',') ReportWarning(210);
}

void DirMessg(Args, Args operand) { ReportMessage(301, operand); }
void DirError(Args, Args operand) { ReportError(101, StripQuotePair(operand)); }
void DirTitle(Args, Args operand) { st.ListTitle = StripQuotePair(operand); }
void DirSubtitle(Args, Args operand) { st.ListSubtitle = StripQuotePair(operand); }

void DirSpace(Args, Args operand) {
  int32_t v = EvalExpression(operand, false);
  if (v < 0) {
    ReportError(126, std::to_string(v));
    return;
  }
  st.ObjectCodeText.clear();
  if (!st.ListingOn) return;
  int left = LinesLeftOnPage();
  if (left < 0) return;
  // Blank lines stop at the foot of the page, so SPACE 50 with 10 lines left prints 10.
  for (int32_t i = 0; i < v && i < left; ++i) ListBlankLine();
}

void DirPage(Args, Args) {
  if (st.ListingOn) ListPageHeader(0);
}

void DirExpand(Args, Args) {
  if (opt.MacroExpansionFromCommandLine) ReportMessage(309);
  else opt.MacroExpansionOn = true;
}

void DirNoexpand(Args, Args) {
  if (opt.MacroExpansionFromCommandLine) ReportMessage(309);
  else opt.MacroExpansionOn = false;
}

void DirEndm(Args, Args operand) {
  if (!operand.empty()) ReportError(127, operand);
  // CaptureEndedByEndm must have been set while the macro body was captured; an ENDM without it
  // has no definition to close. Both flags are cleared in either case.
  if (!st.CaptureEndedByEndm) ReportError(145);
  st.CapturingMacro = false;
  st.CaptureEndedByEndm = false;
}

void DirExitm(Args, Args operand) {
  if (!operand.empty()) ReportError(127, operand);
  if (st.MacroTop == 0) {
    ReportError(146);
    return;
  }
  // Blocks opened inside the macro, such as an IF around the EXITM, are unwound before the
  // expansion is ended; otherwise they would stay open in the calling source.
  UnwindBlockStack(kBlockMacro);
  EndMacroExpansion();
  st.ExitmSeen = true;
}

void DirMacro(Args label, Args operand) {
  if (label.empty()) {
    ReportError(135);
    return;
  }
  BeginMacroDefinition(label, operand);
}

void DirDefine(Args, Args operand) {
  // The name ends at the first blank or parenthesis, so a parameter list must touch it. "ADD(a,b)
  // a+b" gives the parameters a,b and the text a+b, while "ADD (a)" defines ADD as the plain text
  // (a).
  size_t end = operand.find_first_of(" (");
  if (end == std::string::npos) end = operand.size();
  std::string name = CutTo(operand.substr(0, end), kNameMax);
  std::string params;
  size_t pos = end;
  if (pos < operand.size() && operand[pos] == '(') {
    size_t close = operand.find(')', pos);
    if (close == std::string::npos) {
      ReportError(109);
      return;
    }
    params = operand.substr(pos + 1, close - pos - 1);
    pos = close + 1;
  }
  while (pos < operand.size() && (operand[pos] == ' ' || operand[pos] == '\t')) ++pos;
  std::string text = CutTo(pos < operand.size() ? operand.substr(pos) : std::string(), kLineMax);
  // Parameters without a text are an error, but a bare name is accepted and stands for empty text.
  if (!params.empty() && text.empty()) {
    ReportError(128);
    return;
  }
  DefineTextMacro(name, params, text);
}

void DirUndefine(Args, Args operand) {
  std::string name = TrimBlanks(operand);
  size_t end = name.find_first_of(" \t");
  // Anything after the first word is ignored.
  if (end != std::string::npos) name.resize(end);
  UndefineText(name);
}

void DirBcdirect(Args, Args operand) {
  size_t comma = operand.find(',');
  std::string first = operand.substr(0, comma);
  if (first.empty()) {
    ReportError(129, "single character");
    return;
  }
  // The part before the comma is not trimmed, so a blank next to the character already makes it
  // too long.
  if (first.size() >= 2) {
    ReportError(129, "single character rather than " + first);
    return;
  }
  // Only the first comma separates, so the string may contain further commas.
  std::string rest = comma == std::string::npos ? std::string() : operand.substr(comma + 1);
  size_t p = rest.find_first_not_of(' ');
  rest = p == std::string::npos ? std::string() : rest.substr(p);
  if (rest.empty()) {
    ReportError(129, "string");
    return;
  }
  AddDebugMessage(static_cast<uint8_t>(first[0]), StripQuotePair(rest));
}

// ---------------------------------------------------------------- placement




// ---------------------------------------------------------------- memory maps

struct AddressItem {
  // False when the item was empty; the two addresses then mean nothing.
  bool ok;
  int32_t first, last;
};

// One item of a __BADRAM or __BADROM list: an address or a range a-b.
AddressItem ReadAddressItem(const std::string& item) {
  std::string t = TrimBlanks(item);
  if (t.empty()) {
    ReportError(128);
    return {false, 0, 0};
  }
  // The search starts at the second character so that a leading minus sign belongs to the number.
  // In "0x20-0x2F" the dash is found at index 4.
  size_t dash = t.find('-', 1);
  int32_t first = EvalExpression(TrimBlanks(t.substr(0, dash)), false);
  int32_t last = first;
  if (dash != std::string::npos) {
    std::string end = TrimBlanks(t.substr(dash + 1));
    // A range without an end is reported and then treated as the single address first.
    if (end.empty()) ReportError(128);
    else last = EvalExpression(end, false);
  }
  return {true, first, last};
}

void BadList(const std::string& operand, bool ram) {
  // The limit is -1 until a maximum has been set. It is fetched once, since nothing in the list
  // itself changes it.
  int32_t limit = ram ? st.MaxRam : st.MaxRom;
  size_t pos = 0;
  while (pos < operand.size()) {
    size_t end = operand.find(',', pos);
    if (end == std::string::npos) end = operand.size();
    AddressItem it = ReadAddressItem(operand.substr(pos, end - pos));
    pos = end + 1;
    if (!it.ok) continue;
    if (limit == -1) {
      ReportError(126, ram ? "__MAXRAM must be used first" : "__MAXROM must be used first");
    } else if (static_cast<uint32_t>(it.first) > static_cast<uint32_t>(limit) ||
               static_cast<uint32_t>(it.last) > static_cast<uint32_t>(limit)) {
      // Addresses are unsigned: a negative one lies above every maximum
      // (and would otherwise start a range billions of addresses long).
      ReportError(126, ram ? "greater than maximum RAM" : "greater than maximum ROM");
    } else if (it.last < it.first) {
      ReportError(126, "first address greater than last");
    } else if (ram) {
      MarkRamRangeInvalid(it.first, it.last);
    } else {
      AddBadRomRange(it.first, it.last);
    }
  }
  if (!operand.empty() && operand.back() == ',') ReportError(128);
}

void DirMaxram(Args, Args operand) {
  int32_t v = EvalExpression(operand, false);
  // The new maximum may not lie below the registers of the processor, and it must stay under 4096.
  if (v < st.RegisterLimit) {
    ReportError(126, "must be greater than or equal to " + std::to_string(st.RegisterLimit));
    return;
  }
  if (v >= 4096) {
    ReportError(126, "must be less than 4096");
    return;
  }
  if (st.MaxRam != -1) ReportMessage(310);
  st.MaxRam = v;
  // A new maximum starts with all RAM valid, which is why __BADRAM lines have to follow __MAXRAM.
  SetAllRamValid();
  st.ObjectCodeText = "  " + Hex8Text(static_cast<uint32_t>(v));
}

void DirBadram(Args, Args operand) { BadList(operand, true); }

void DirMaxrom(Args, Args operand) {
  int32_t v = EvalExpression(operand, false);
  if (v < st.DeviceLastProgramAddress) {
    ReportError(126, "must be greater than or equal to " + std::to_string(st.DeviceLastProgramAddress));
    return;
  }
  // 0x200000 is the 2097152 named in the message, so the highest accepted address is 0x1FFFFF.
  if (v >= 0x200000) {
    ReportError(126, "must be less than 2097152");
    return;
  }
  if (st.MaxRom != -1) ReportMessage(318);
  st.MaxRom = v;
  st.LastProgramAddress = v;
  // Bad ranges were checked against the old maximum, so they are dropped and must be given again
  // after this directive.
  FreeBadRomRanges();
  st.ObjectCodeText = "  " + Hex8Text(static_cast<uint32_t>(v));
}

void DirBadrom(Args, Args operand) { BadList(operand, false); }

// ExecuteDirective acts on kReq alone. It does not reject an operand for kNone; handlers such as
// DirEndc and DirEndm test for that themselves.
enum : uint8_t { kReq = 0, kNone = 1, kOpt = 2 };

// Sorted by the bytes of the names: the lookup is a binary search.
const DirectiveEntry kDirectives[] = {
    {"#DEFINE", kReq, 0, DirDefine, 0},
    {"#ELSE", kNone, 0, DirElse, 0},
    {"#ENDIF", kNone, 0, DirEndif, 0},
    {"#IF", kReq, 0, DirIf, 0},
    {"#IFDEF", kReq, 0, DirIfdef, 0},
    {"#IFNDEF", kReq, 0, DirIfndef, 0},
    {"#INCLUDE", kReq, 0, DirInclude, 0},
    {"#UNDEFINE", kReq, 0, DirUndefine, 0},
    {".ELSE", kNone, 0, DirElse, 0},
    {".ENDIF", kNone, 0, DirEndif, 0},
    {".ENDW", kNone, 0, DirEndw, 0},
    {".FI", kNone, 0, DirEndif, 0},
    {".IF", kReq, 0, DirIf, 0},
    {".LOCAL", kReq, 0, DirLocal, 0},
    {".SET", kReq, 1, DirSet, 0},
    {".WHILE", kReq, 0, DirWhile, 0},
    {"ACCESS_OVR", kOpt, 1, DirAccessOvr, 1},
    {"BANKISEL", kReq, 0, DirBankisel, 1},
    {"BANKSEL", kReq, 0, DirBanksel, 1},
    {"BCDIRECT", kReq, 0, DirBcdirect, 1},
    {"CBLOCK", kOpt, 0, DirCblock, 0},
    {"CODE", kOpt, 1, DirCode, 1},
    {"CODE_PACK", kOpt, 1, DirCodePack, 1},
    {"CONFIG", kReq, 0, DirConfig, 1},
    {"CONSTANT", kReq, 0, DirConstant, 0},
    {"DA", kReq, 1, DirDa, 1},
    {"DATA", kReq, 1, DirDw, 1},
    {"DB", kReq, 1, DirDb, 1},
    {"DE", kReq, 1, DirDe, 1},
    {"DT", kReq, 1, DirDt, 1},
    {"DW", kReq, 1, DirDw, 1},
    {"ELSE", kNone, 0, DirElse, 0},
    {"END", kNone, 0, DirEnd, 0},
    {"ENDC", kNone, 0, DirEndc, 0},
    {"ENDIF", kNone, 0, DirEndif, 0},
    {"ENDM", kNone, 0, DirEndm, 0},
    {"ENDW", kNone, 0, DirEndw, 0},
    {"EQU", kReq, 1, DirEqu, 0},
    {"ERROR", kReq, 0, DirError, 0},
    {"ERRORLEVEL", kReq, 0, DirErrorlevel, 0},
    {"EXITM", kNone, 0, DirExitm, 0},
    {"EXPAND", kNone, 0, DirExpand, 0},
    {"EXTERN", kReq, 0, DirExtern, 0},
    {"FILL", kReq, 1, DirFill, 1},
    {"GLOBAL", kReq, 0, DirGlobal, 0},
    {"IDATA", kOpt, 1, DirIdata, 1},
    {"IDATA_ACS", kOpt, 1, DirIdataAcs, 1},
    {"IF", kReq, 0, DirIf, 0},
    {"IFDEF", kReq, 0, DirIfdef, 0},
    {"IFNDEF", kReq, 0, DirIfndef, 0},
    {"INCLUDE", kReq, 0, DirInclude, 0},
    {"LIST", kOpt, 0, DirList, 0},
    {"LOCAL", kReq, 0, DirLocal, 0},
    {"MACRO", kOpt, 1, DirMacro, 0},
    {"MESSG", kReq, 0, DirMessg, 0},
    {"NOEXPAND", kNone, 0, DirNoexpand, 0},
    {"NOLIST", kNone, 0, DirNolist, 0},
    {"ORG", kOpt, 1, DirOrg, 1},
    {"PAGE", kNone, 0, DirPage, 0},
    {"PAGESEL", kReq, 0, DirPagesel, 1},
    {"PAGESELW", kReq, 0, DirPageselw, 1},
    {"PROCESSOR", kReq, 0, DirProcessor, 0},
    {"RADIX", kReq, 0, DirRadix, 0},
    {"RES", kReq, 1, DirRes, 1},
    {"SET", kReq, 1, DirSet, 0},
    {"SPAC", kOpt, 0, DirSpace, 0},
    {"SPACE", kOpt, 0, DirSpace, 0},
    {"STITLE", kReq, 0, DirSubtitle, 0},
    {"SUBTITL", kReq, 0, DirSubtitle, 0},
    {"SUBTITLE", kReq, 0, DirSubtitle, 0},
    {"TITLE", kReq, 0, DirTitle, 0},
    {"UDATA", kOpt, 1, DirUdata, 1},
    {"UDATA_ACS", kOpt, 1, DirUdataAcs, 1},
    {"UDATA_OVR", kOpt, 1, DirUdataOvr, 1},
    {"UDATA_SHR", kOpt, 1, DirUdataShr, 1},
    {"VARIABLE", kReq, 0, DirVariable, 0},
    {"WHILE", kReq, 0, DirWhile, 0},
    {"__BADRAM", kReq, 0, DirBadram, 0},
    {"__BADROM", kReq, 0, DirBadrom, 0},
    {"__CONFIG", kReq, 0, DirConfigWord, 1},
    {"__FUSES", kReq, 0, DirConfigWord, 1},
    {"__IDLOCS", kReq, 0, DirIdlocs, 1},
    {"__MAXRAM", kReq, 0, DirMaxram, 0},
    {"__MAXROM", kReq, 0, DirMaxrom, 0},
};

constexpr int kDirectiveCount = static_cast<int>(sizeof kDirectives / sizeof kDirectives[0]);
// Adding or removing a row means changing this number. The check covers the count, not the order
// that the binary search depends on.
static_assert(kDirectiveCount == 84, "the directive table has 84 rows");


}  // namespace

int DirectiveCount() { return kDirectiveCount; }
// Row numbers start at 1, hence the subtraction. The row is not checked here or in
// ExecuteDirective, so callers must pass one from 1 to DirectiveCount(); DirectiveEmits accepts
// others and answers false.
const DirectiveEntry& DirectiveRow(int row) { return kDirectives[row - 1]; }

int FindDirective(const std::string& name) {
  return FindUpperName(kDirectives, kDirectiveCount, std::string_view(name).substr(0, kNameMax),
                       [](const DirectiveEntry& d) { return d.name; });
}

bool DirectiveEmits(int row) { return row >= 1 && row <= kDirectiveCount && kDirectives[row - 1].emits != 0; }

void ExecuteDirective(const std::string& rawLabel, int row, const std::string& rawOperand) {
  const DirectiveEntry& d = kDirectives[row - 1];
  // These buffers belong to the cut label and operand and have to live until the handler returns.
  std::string cutLabel, cutOperand;
  const std::string& label = CutToAtMost(rawLabel, kNameMax, cutLabel);
  const std::string& operand = CutToAtMost(rawOperand, kLineMax, cutOperand);
  // An unwanted label is reported but the directive still runs, whereas a missing required operand
  // stops it before the handler is called.
  if (d.labelRule == 0 && !label.empty()) ReportError(121, label);
  if (d.operandRule == kReq && operand.empty()) {
    ReportError(128);
    return;
  }
  d.handler(label, operand);
}

// The line handler while a CBLOCK is open.
void CblockLine(const std::string& code) {
  st.ObjectCodeText.clear();
  size_t p = code.find_first_not_of(' ');
  if (p == std::string::npos) return;
  std::string upper = UpperCaseText(code.substr(p));
  // ENDC must be a whole word, so a constant called ENDCAP is still defined as a name.
  if (upper.compare(0, 4, "ENDC") == 0 && (upper.size() == 4 || upper[4] == ' ' || upper[4] == '\t')) {
    // In fixed format column one is meant for labels, so ENDC there draws a warning but still
    // closes the block.
    if (p == 0 && st.FixedFormat) ReportWarning(205, "ENDC");
    DirEndc("", TrimBlanks(code.substr(p + 4)));
    return;
  }
  size_t pos = 0;
  bool first = true;
  while (pos < code.size()) {
    size_t end = code.find(',', pos);
    if (end == std::string::npos) end = code.size();
    std::string item = TrimBlanks(code.substr(pos, end - pos));
    pos = end + 1;
    if (item.empty()) {
      ReportError(128);
      continue;
    }
    size_t colon = item.find(':');
    std::string name = TrimBlanks(item.substr(0, colon));
    int32_t size = 1;
    // The size after the colon is how far the counter moves, not the value of the name. Starting
    // at 0x20, "A, B:2, C" gives A 0x20, B 0x21 and C 0x23.
    if (colon != std::string::npos) size = EvalExpression(TrimBlanks(item.substr(colon + 1)), false);
    int32_t value = st.CblockCounter;
    DefineSymbol(name, kSymConstant, value);
    if (first) {
      st.ObjectCodeText = "  " + Hex8Text(static_cast<uint32_t>(value));
      first = false;
    }
    st.CblockCounter = Add32(st.CblockCounter, size);
  }
  // code cannot be empty here, because a blank line returned above, so back() has a character to
  // read.
  if (code.back() == ',') ReportWarning(210);
}

}  // namespace harnex
