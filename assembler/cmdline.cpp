// The command line: switches into AsmOptions, the output names derived
// from the source name, and the files opened before the first pass.

#include <climits>
#include <utility>
#include <vector>

#include "assembler/defines.h"
#include "assembler/driver.h"
#include "assembler/hexout.h"
#include "assembler/image.h"
#include "assembler/objwriter.h"
#include "assembler/report.h"
#include "assembler/state.h"
#include "assembler/symbols.h"
#include "assembler/tables.h"
#include "assembler/util.h"
#include "platform/path.h"
#include "platform/run_files.h"

namespace harnex {

namespace {

// The code file of the run: made in every mode, beside the source.
std::string codeFileName;

void BadParameter(const std::string& shown) {
  ShowErrorBox("Error in parameter \"" + shown + "\".");
  st.AbortRequested = true;
}

// "", "+" and "-" of a switch value; false for anything else.
bool SwitchValue(const std::string& value, bool& on) {
  if (value.empty() || value == "+") on = true;
  else if (value == "-") on = false;
  else return false;
  return true;
}

// A file value: on/off, and a file name when one is given.
void FileValue(const std::string& value, bool& wanted, std::string& name) {
  if (value.empty() || value == "+") {
    wanted = true;
    return;
  }
  if (value == "-") {
    wanted = false;
    return;
  }
  std::string v = value;
  if (!v.empty() && v[0] == '=') v.erase(0, 1);
  if (!v.empty() && v[0] == '"') v.erase(0, 1);
  if (!v.empty() && v.back() == '"') v.pop_back();
  wanted = true;
  name = v;
}

std::string OptionalEquals(const std::string& value) {
  std::string v = value;
  if (!v.empty() && v[0] == '=') v.erase(0, 1);
  return TrimBlanks(v);
}

// Reads a decimal number from the start of the text; trailing characters
// are ignored and a text without digits reads as 0.
long LeadingDecimal(const std::string& text) {
  size_t p = 0;
  bool negative = false;
  if (p < text.size() && (text[p] == '-' || text[p] == '+')) negative = text[p++] == '-';
  long v = 0;
  while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
    if (v < INT_MAX / 10) v = v * 10 + (text[p] - '0');
    ++p;
  }
  return negative ? -v : v;
}

void ParseOption(const std::string& word) {
  if (word.size() < 2) {
    BadParameter(word);
    return;
  }
  char letter = UpperChar(word[1]);
  std::string value = word.substr(2);
  bool on = false;
  switch (letter) {
    case 'A': {
      std::string name = UpperCaseText(OptionalEquals(value));
      if (!SelectHexFormat(name)) {
        BadParameter(OptionalEquals(value));
        return;
      }
      opt.HexTypeFromCommandLine = true;
      opt.HexFileName.clear();
      break;
    }
    case 'C':
      if (!SwitchValue(value, on)) return BadParameter(word);
      opt.SymbolsCaseSensitive = on;
      break;
    case 'D': {
      if (opt.CommandLineSymbols.size() >= 5) {
        ShowErrorBox("Error in parameter \"" + word + "\": at most 5 symbols may be defined.");
        st.AbortRequested = true;
        return;
      }
      std::string text = opt.SymbolsCaseSensitive ? value : UpperCaseOutsideQuotes(value, value.size());
      size_t eq = text.find('=');
      std::string name = TrimBlanks(text.substr(0, eq));
      if (!IsValidSymbolName(name, false)) return BadParameter(word);
      std::string definition;
      if (eq != std::string::npos) {
        definition = CutTo(text.substr(eq + 1), kLineMax);
        if (definition.empty()) return BadParameter(word);
      }
      name = CutTo(name, kNameMax);
      opt.CommandLineSymbols.push_back(CommandLineSymbol{name, definition});
      DefineTextMacro(name, "", definition);
      break;
    }
    case 'E':
      FileValue(value, opt.ErrorFileWanted, opt.ErrorFileName);
      break;
    case 'L':
      FileValue(value, opt.ListFileWanted, opt.ListFileName);
      break;
    case 'M':
      if (!SwitchValue(value, on)) return BadParameter(word);
      opt.MacroExpansionOn = on;
      opt.MacroExpansionFromCommandLine = true;
      break;
    case 'O':
      FileValue(value, opt.ObjectMode, opt.ObjectFileName);
      break;
    case 'P': {
      std::string name = OptionalEquals(value);
      std::string selected = name;
      if (SelectProcessor(selected) != 1) return BadParameter(name);
      opt.ProcessorFromCommandLine = true;
      opt.CommandLineProcessor = CutTo(selected, kNameMax);
      break;
    }
    case 'Q':
      if (!SwitchValue(value, on)) return BadParameter(word);
      opt.Quiet = on;
      break;
    case 'R': {
      std::string name = TrimBlanks(value);
      uint8_t saved = st.CurrentRadix;
      if (!SelectRadix(name)) return BadParameter(name);
      opt.CommandLineRadix = st.CurrentRadix;
      opt.RadixFromCommandLine = true;
      st.CurrentRadix = saved;
      break;
    }
    case 'T': {
      std::string v = OptionalEquals(value);
      long n = LeadingDecimal(v);
      if (n <= 0) return BadParameter(v);
      opt.ListTabSize = static_cast<int32_t>(n);
      break;
    }
    case 'W': {
      std::string v = OptionalEquals(value);
      if (v != "0" && v != "1" && v != "2") return BadParameter(v);
      opt.CommandLineWarningLevel = static_cast<uint8_t>(v[0] - '0');
      opt.WarningLevelFromCommandLine = true;
      break;
    }
    case 'X':
      FileValue(value, opt.XrefFileWanted, opt.XrefFileName);
      break;
    case 'Y': {
      if (!SwitchValue(value, on)) return BadParameter(word);
      uint8_t setting = on ? 1 : 2;
      if (opt.ExtendedModeSetting != 0 && opt.ExtendedModeSetting != setting) opt.ExtendedModeChanged = true;
      opt.ExtendedModeSetting = setting;
      break;
    }
    default:
      BadParameter(word);
      break;
  }
}

void ParseCommandLine(const std::vector<std::string>& args, const std::string& sourceName) {
  opt.SourceFileName = sourceName;
  for (const std::string& word : args) {
    if (word.empty()) continue;
    if (UpperCaseText(word.substr(0, 4)) == "ENV:") continue;
    if (word[0] == '/') {
      // An absolute path also starts with '/': a word with a further '/'
      // that names an existing file is a file name, any other is a switch.
      const auto isFile = [](const std::string& name) {
        return platform::file_exists(name) && !platform::is_directory(name);
      };
      if (platform::names_existing_file(word, isFile)) {
        if (opt.SourceFileName.empty()) opt.SourceFileName = word;
        continue;
      }
      ParseOption(word);
      continue;
    }
    if (opt.SourceFileName.empty()) opt.SourceFileName = word;
  }
  std::string& s = opt.SourceFileName;
  if (!s.empty() && s.front() == '"') s.erase(0, 1);
  if (!s.empty() && s.back() == '"') s.pop_back();
  if (opt.ExtendedModeChanged) {
    ShowWarningBox(opt.ExtendedModeSetting == 1
                       ? "Warning: extended mode is in effect -- previous setting overriden"
                       : "Warning: extended mode is not in effect -- previous setting overriden");
  }
  if (opt.ExtendedModeSetting == 1 && st.CoreType != kCoreNone && !st.ExtendedAvailable) {
    ShowErrorBox("Error: extended mode not available for this device");
    st.AbortRequested = true;
    opt.ExtendedModeSetting = 0;
  }
}

void MakeOutputNames() {
  std::string dir, base, ext;
  SplitPath(opt.SourceFileName, dir, base, ext);
  if (!ext.empty()) opt.SourceExtension = ext;
  static const char* const kOutputExtensions[] = {".ERR", ".XRF", ".LST", ".HEX", ".O", ".HXH", ".HXL", ".COD"};
  std::string upExt = UpperCaseText(ext);
  for (const char* e : kOutputExtensions) {
    if (upExt == e) {
      ShowErrorBox("Illegal source file name \"" + opt.SourceFileName + "\".");
      st.AbortRequested = true;
      return;
    }
  }
  if (opt.ErrorFileWanted && opt.ErrorFileName.empty()) opt.ErrorFileName = dir + base + ".ERR";
  if (opt.XrefFileWanted && opt.XrefFileName.empty()) opt.XrefFileName = dir + base + ".XRF";
  if (opt.ListFileWanted && opt.ListFileName.empty()) opt.ListFileName = dir + base + ".LST";
  opt.HexFileName = dir + base;
  if (opt.ObjectMode && opt.ObjectFileName.empty()) opt.ObjectFileName = dir + base + ".O";
}

}  // namespace

namespace {

// The outputs of the run with their descriptions, the code file first.
std::vector<std::pair<std::string, std::string>> RunOutputs() {
  std::vector<std::pair<std::string, std::string>> outputs = {{codeFileName, "code file"}};
  if (!opt.ErrorFileName.empty()) outputs.emplace_back(opt.ErrorFileName, "error file");
  if (!opt.XrefFileName.empty()) outputs.emplace_back(opt.XrefFileName, "cross reference file");
  if (!opt.ListFileName.empty()) outputs.emplace_back(opt.ListFileName, "list file");
  if (opt.ObjectMode && !opt.ObjectFileName.empty()) outputs.emplace_back(opt.ObjectFileName, "object file");
  if (!opt.ObjectMode)
    for (const std::string& name : HexFileNames()) outputs.emplace_back(name, "hex file");
  return outputs;
}

}  // namespace

bool ErrorFileSharesAnOutput() {
  const std::string& error = opt.ErrorFileName;
  for (const auto& [name, description] : RunOutputs()) {
    if (name.empty() || name == error || IsConsoleName(name)) continue;
    if (platform::same_output_file(HostName(error), HostName(name))) return true;
  }
  return false;
}

bool OutputIsAnInput() {
  const std::vector<std::pair<std::string, std::string>> outputs = RunOutputs();
  for (const auto& [name, description] : outputs) {
    if (platform::claim_output_file(name) == platform::OutputTarget::input) {
      ReportOpenFailure(name, description);
      return true;
    }
  }
  // Two outputs under one name would write over each other. The code file
  // of object mode is only a working image and is never kept; a console
  // name is no file.
  for (size_t i = 0; i < outputs.size(); ++i) {
    const auto& [name, description] = outputs[i];
    if (IsConsoleName(name) || (opt.ObjectMode && i == 0)) continue;
    for (size_t j = i + 1; j < outputs.size(); ++j) {
      if (IsConsoleName(outputs[j].first) || !platform::same_output_file(HostName(name), HostName(outputs[j].first)))
        continue;
      st.AbortRequested = true;
      ShowErrorBox("Couldn't open " + outputs[j].second + " \"" + outputs[j].first + "\": it is also the " +
                   description + ".");
      return true;
    }
  }
  return false;
}

namespace {

void OpenOutputFiles() {
  std::string dir, base, ext;
  SplitPath(opt.SourceFileName, dir, base, ext);
  opt.SourceExtension = ext.empty() ? ".ASM" : ext;
  if (dir.empty() && base.empty()) {
    st.AbortRequested = true;
    return;
  }
  if (dir.empty()) dir = CurrentDirectoryPath();
  // The file name keeps every part the user gave; only a missing
  // extension is supplied.
  size_t cut = opt.SourceFileName.find_last_of("/\\:");
  std::string file = cut == std::string::npos ? opt.SourceFileName : opt.SourceFileName.substr(cut + 1);
  opt.SourceFileName = dir + (ext.empty() ? file + opt.SourceExtension : file);
  // No output may replace the source, not even the error file that a
  // refused run writes: every output is checked before the first is opened.
  platform::note_input_file(HostName(opt.SourceFileName));
  // Nothing else is created for a run that is already refused.
  if (st.AbortRequested) return;
  SetHexFileName(opt.HexFileName);
  AddSourceFile(0, opt.SourceFileName);
  codeFileName = dir + base + ".COD";
  if (OutputIsAnInput()) return;
  // The error file first: it is the one to tell why another output could
  // not be opened.
  if (!opt.ErrorFileName.empty()) OpenErrorFile(opt.ErrorFileName);
  if (st.AbortRequested) return;
  if (!CreateCodeFile(codeFileName)) return;
  if (!opt.XrefFileName.empty()) SetXrefFileName(opt.XrefFileName);
  if (!opt.ListFileName.empty()) OpenListFile(opt.ListFileName);
  else st.ListingOn = false;
  if (st.AbortRequested) return;
  if (opt.ObjectMode && !opt.ObjectFileName.empty() && OpenObjectFile(opt.ObjectFileName))
    AddFileSymbol(opt.SourceFileName);
}

}  // namespace

void SetupAssembly(const std::vector<std::string>& args, const std::string& sourceName) {
  // Each run of the options window is a run of its own.
  platform::forget_run_files();
  ParseCommandLine(args, sourceName);
  if (!opt.SourceFileName.empty()) MakeOutputNames();
  else ShowErrorBox("Parameter Error.  No source file specified.");
  OpenOutputFiles();
  if (!st.AbortRequested) SetCodSourceName(opt.SourceFileName);
}

}  // namespace harnex
