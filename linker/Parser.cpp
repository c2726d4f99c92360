/*
 * Turns the program's arguments and linker command files into calls on a ParserClient. The
 * argument walk hands object and library names straight to the client, while a command file is
 * found, opened and read line by line, with a keyword choosing the handler for what follows it.
 * Memory, section, stack and heap directives go through one attribute reader, which checks the
 * words before a descriptor is built. INCLUDE re-enters the file reader, so nested files share the
 * search directories, the list of files already read and the depth counter. Order matters: a
 * search directory helps only command files looked up after it was added.
 */
#include "linker/Parser.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include "objfile/UtError.h"
#include "objfile/UtMisc.h"
#include "objfile/host_name.h"
#include "platform/path.h"
#include "platform/run_files.h"

namespace linker_files {

std::string fileNamePart(const std::string& name) {
  // The last separator of either kind counts, so `sub\dir/a.o` gives `a.o`. A name ending in a
  // separator gives an empty text, which fileExists and isFile take as having no file part.
  size_t pos = name.find_last_of("/\\");
  return pos == std::string::npos ? name : name.substr(pos + 1);
}

// An absolute name names one file wherever a search would start; a name
// with a backslash is taken as placed already. A relative name whose
// directory part uses '/' is searched for like a plain name, relative to
// each search directory in turn.
bool usedAsGiven(const std::string& name) {
  return (!name.empty() && name[0] == '/') || name.find('\\') != std::string::npos;
}

std::string joinSearchDir(const std::string& dir, const std::string& name) {
  // An empty directory must not gain a '/', or a relative name would turn into an absolute one.
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Names may use either separator; the host is asked with '/'.
bool fileExists(const std::string& name) {
  // The file part is tested first, so a name such as `lib/` is refused without asking the host.
  return !fileNamePart(name).empty() && platform::file_exists(host_name(name));
}

}  // namespace linker_files

namespace {

using linker_files::fileNamePart;

// Only the name's letters are folded, so lowerExt must be given in lower case, dot included.
// minLength is the length of the bare extension: `.o` has 2 characters and fails, `a.o` has 3 and
// passes.
bool hasExtension(const std::string& name, size_t minLength, const std::string& lowerExt) {
  std::string file = fileNamePart(name);
  if (file.size() <= minLength) return false;
  // The last dot decides, so `a.o.lkr` is a command file and not an object file.
  size_t dot = file.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = file.substr(dot);
  if (ext.size() != lowerExt.size()) return false;
  // The cast keeps characters above 127 from reaching tolower as negative values, for which its
  // behaviour is undefined.
  for (size_t i = 0; i < ext.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(ext[i])) != lowerExt[i]) return false;
  return true;
}

// Reads up to the next line feed (not stored). False at the end of input
// with nothing read. A line longer than `limit` characters is read no
// further than one character past it: it is refused whatever its length.
bool readLine(std::istream& in, std::string& line, size_t limit) {
  line.clear();
  char c;
  bool any = false;
  while (in.get(c)) {
    any = true;
    // A blank line returns true with an empty text, which keeps the caller's line count right. A
    // last line without a line feed is still delivered by the return after the loop.
    if (c == '\n') return true;
    line.push_back(c);
    // With a limit of 1023 this returns after the 1024th character, so a size above the limit
    // tells the caller the line is too long. The rest of the line stays in the stream, so the
    // caller must not read on as if a new line began.
    if (line.size() > limit) return true;
  }
  return any;
}

// Splits a key=value attribute word at its first '='; false when the word
// has no '=' or nothing after it.
bool splitAttribute(const std::string& word, std::string& key, std::string& value) {
  size_t eq = word.find('=');
  // `NAME=` is refused, so a stored value is never empty. `NAME=a=b` gives the key `NAME` and the
  // value `a=b`; `=x` gives an empty key, which readAttributes then refuses as unknown.
  if (eq == std::string::npos || eq + 1 >= word.size()) return false;
  key = word.substr(0, eq);
  value = word.substr(eq + 1);
  return true;
}

// Pads a hexadecimal FILL text to whole 16-bit words: "0xFF" becomes "0x00FF".
std::string padFill(std::string fill) {
  // Each pass puts one zero after the prefix until the digit count is a multiple of four: `0xF`
  // grows through `0x0F` and `0x00F` to `0x000F`. Text without an x in second place, or with
  // nothing after it, is returned unchanged.
  if (fill.size() > 2 && (fill[1] == 'x' || fill[1] == 'X')) {
    while ((fill.size() - 2) % 4 != 0) fill = "0x0" + fill.substr(2);
  }
  return fill;
}

}  // namespace

// ------------------------------------------------------------ name tests

bool Parser::isDir(const std::string& name) { return !name.empty(); }

bool Parser::isFile(const std::string& name) { return !fileNamePart(name).empty(); }

bool Parser::isNum(const std::string& text) {
  // The loop below would accept an empty text, so it is refused here. Signs and spaces are not
  // digits, so `-5` fails as well.
  if (text.empty()) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool Parser::isObjectFile(const std::string& name) { return hasExtension(name, 2, ".o"); }

bool Parser::isLibraryFile(const std::string& name) { return hasExtension(name, 4, ".lib"); }

bool Parser::isCmdFile(const std::string& name) { return hasExtension(name, 4, ".lkr"); }

// ------------------------------------------------------------ exits

void Parser::usage(const std::string& message) {
  // Callers do not return or branch after calling usage(). They rely on it not coming back, and
  // the code after a check assumes that the check held.
  Error::report(Error::error, "Parser::usage()", message, false);
  Error::terminate(1);
}

void Parser::showHelp() {
  static const char* const lines[] = {
      "Syntax:   zorbind { cmdfile | [objfile] | [libfile] | [option] } ...  ",
      "  'cmdfile' is the name of a linker command file.              ",
      "       All linker command files must have the extension '.lkr' ",
      "  'objfile' is the name of an assembler or compiler generated object file. ",
      "       All object files must have the extension '.o'.          ",
      "  'libfile' is the name of a librarian created library file.   ",
      "       All library files must have the extension '.lib'.       ",
      "  'option'  is a linker command line option described below.   ",
      "",
      "Linker command line options:                                   ",
      "   /o <filename>   : specify output file 'filename', default is 'a.out'  ",
      "   /m <filename>   : create map file 'filename'                          ",
      "   /l <pathlist>   : list of directories to search for library/object files",
      "   /k <pathlist>   : list of directories to search for linker command files",
      "   /n <length>     : number of lines per listing page (0 = no pagination)",
      "   /h, /?          : show this help screen                   ",
      "   /a <hexformat>  : specify format of hex programming file  ",
      "                     valid formats are INHX8M, INHX8S, INHX32",
      "   /d              : do not create listing file              ",
      "   /w              : do not invoke Tessary (no .COD or .LST file)",
      "   /x              : do not invoke Plimbo (no .HEX, .HXL, or .HXH file)",
      "   /q              : quiet mode operation (display no warnings or errors)",
      "   /v              : verbose mode operation (display all warnings and errors)",
  };
  for (const char* line : lines) std::cout << line << '\n';
  std::cout.flush();
  std::exit(1);
}

// ------------------------------------------------------------ command line

void Parser::parse(int argc, char** argv, ParserClient& client) {
  bool argumentSeen = false;
  bool cmdFileSeen = false;
  bool aSeen = false, nSeen = false, wSeen = false, xSeen = false;
  std::string err;

  // The index also moves inside value(), which steps over an argument used up as the value of an
  // option.
  for (int i = 1; i < argc; ++i) {
    argumentSeen = true;
    std::string arg = argv[i];

    // An absolute path also starts with '/': it is a switch unless it has a
    // further '/' and such a file exists. A lone dash or slash is a switch
    // without a letter.
    const bool isSwitch = arg == "-" || arg == "/" || platform::is_switch_word(arg);
    if (!isSwitch) {
      if (isObjectFile(arg)) {
        if (!client.AddObjectFile(arg, err)) usage(err);
      } else if (isLibraryFile(arg)) {
        if (!client.AddLibraryFile(arg, err)) usage(err);
      } else if (isCmdFile(arg)) {
        // The file is read at once, before later arguments are looked at. `/k dir a.lkr` searches
        // dir for the file, while `a.lkr /k dir` does not.
        parseCmdFile(arg, client);
        cmdFileSeen = true;
      } else {
        usage("unrecognized input: " + arg);
      }
      continue;
    }

    // A lone dash or slash ends the program here, so the next line can rely on a second character
    // being present.
    if (arg.size() < 2) usage("unknown switch: " + arg);
    // Only the letter is folded, so `/O` equals `/o` while a value attached to it, as in
    // `/OOut.cof`, keeps its case.
    arg[1] = static_cast<char>(std::tolower(static_cast<unsigned char>(arg[1])));
    // The value of an option: the rest of the argument, else the next
    // argument whatever it looks like, else empty.
    auto value = [&]() -> std::string {
      // `/oa.out` gives `a.out`. With a bare `/o` the next argument is taken and the loop index
      // advanced, so that the value is not handled a second time as an input.
      if (arg.size() > 2) return arg.substr(2);
      if (i + 1 < argc) return argv[++i];
      return "";
    };

    switch (arg[1]) {
      case 'o': {
        std::string file = value();
        if (file.empty() || !isFile(file)) usage("-o switch requires <filename>");
        if (!client.AddOutputFile(file, err)) usage(err);
        break;
      }
      case 'm': {
        std::string file = value();
        if (file.empty() || !isFile(file)) usage("-m switch requires <filename>");
        if (!client.AddMapFile(file, err)) usage(err);
        break;
      }
      case 'l': {
        auto dirs = split(value(), ';');
        if (dirs.empty()) usage("-l switch requires <pathlist>");
        for (const auto& dir : dirs) {
          if (!isDir(dir)) usage("-l switch requires <pathlist>");
          if (!client.AddLibPath(dir, err)) usage(err);
        }
        break;
      }
      case 'k': {
        auto dirs = split(value(), ';');
        if (dirs.empty()) usage("-k switch requires <pathlist>");
        for (const auto& dir : dirs) {
          if (!isDir(dir)) usage("-k switch requires <pathlist>");
          // Directories are added at the end, so they are searched in the order given, after the
          // current directory.
          cLkrPaths.push_back(dir);
        }
        break;
      }
      case 'n':
        // Calling value() also steps over the number, which would otherwise be met as an
        // unrecognized input. The number is only checked here; nSeen serves the warning after the
        // loop.
        if (!isNum(value())) usage("-n switch requires <length>");
        nSeen = true;
        break;
      case 'a': {
        std::string format = value();
        // The comparison is exact, so `inhx8m` in lower case is refused.
        if (format != "INHX8M" && format != "INHX8S" && format != "INHX32")
          usage("-a switch requires <hexformat>");
        aSeen = true;
        break;
      }
      case 'd':
        break;
      case 'w':
        wSeen = true;
        break;
      case 'x':
        xSeen = true;
        break;
      case 'q':
        Error::quiet(true);
        break;
      case 'v':
        Error::verbose(true);
        break;
      case 's':
        if (!client.AddStrip(true, err)) usage(err);
        break;
      case 'h':
      case '?':
        // No break is needed, because showHelp() does not return and control cannot fall into the
        // default case.
        showHelp();
      default:
        usage("unknown switch: " + arg);
    }
  }

  if (!argumentSeen) showHelp();
  // This waits until the loop is done because a command file may stand anywhere among the
  // arguments. Object files alone are not enough.
  if (!cmdFileSeen) usage("linker command file required.");
  // Both switches may come in either order, so the conflict can be judged only after the last
  // argument.
  if (aSeen && xSeen)
    Error::report(Error::warning, "main()", "'/a' command line option ignored with '/x'", false);
  if (nSeen && wSeen)
    Error::report(Error::warning, "main()", "'/n' command line option ignored with '/w'", false);
}

// ------------------------------------------------------------ command files

void Parser::eatComments(std::string& line) {
  // The first `//` cuts the line wherever it stands, also inside a word: `LIBPATH a//b` is read as
  // `LIBPATH a`.
  size_t pos = line.find("//");
  if (pos != std::string::npos) line.erase(pos);
}

void Parser::parseCmdFile(const std::string& name, ParserClient& client) {
  std::string fileName;
  if (linker_files::usedAsGiven(name)) {
    if (linker_files::fileExists(name)) fileName = name;
  } else {
    // The current directory comes first, then the added directories in order, and the first match
    // wins. The winning candidate, such as `./a.lkr`, becomes the name used in messages and in the
    // list of files read.
    std::list<std::string> dirs{"."};
    dirs.insert(dirs.end(), cLkrPaths.begin(), cLkrPaths.end());
    for (const auto& dir : dirs) {
      std::string candidate = linker_files::joinSearchDir(dir, name);
      if (linker_files::fileExists(candidate)) {
        fileName = candidate;
        break;
      }
    }
  }
  if (fileName.empty()) usage("Could not find linker command file '" + name + "'.");

  // A directory opens as a stream on this host but yields no lines, and a
  // device or a pipe could feed the run without end: only a regular file
  // is read.
  const std::string host = host_name(fileName);
  std::ifstream in;
  int why = platform::is_directory(host) ? EISDIR : 0;
  if (platform::is_regular_file(host)) {
    // errno is cleared so that a failed open cannot report an older error. EIO stands in when the
    // open fails without setting it, and a name that is neither directory nor regular file leaves
    // `why` at 0, which selects the plain text below.
    errno = 0;
    in.open(host, std::ios::binary);
    why = errno != 0 ? errno : EIO;
  }
  if (!in.is_open())
    usage("Could not open '" + fileName + "': " + (why != 0 ? std::strerror(why) : "not a regular file"));
  // No output of the link may replace a command file.
  platform::note_input_file(host);
  // Names are compared as opened. Entries stay in the list after a file is finished, so a second
  // inclusion is refused even when it is not nested.
  for (const auto& done : cCmdFiles)
    if (done == fileName) usage("Multliple inclusion of linker command file '" + fileName + "' ");
  // The name must be recorded before the lines are read, or a file that includes itself would not
  // be noticed.
  cCmdFiles.push_back(fileName);

  int lineNumber = 0;
  std::string err;
  std::string line;
  while (readLine(in, line, kMaxLineLength)) {
    ++lineNumber;
    const std::string location = fileName + ":" + std::to_string(lineNumber);
    if (line.size() > kMaxLineLength)
      usage("Line longer than " + std::to_string(kMaxLineLength) + " characters in '" + location +
            "'");
    // Text from a NUL character on is dropped. The length test came earlier, so dropped text and
    // comments count towards the limit.
    size_t nul = line.find('\0');
    if (nul != std::string::npos) line.erase(nul);
    eatComments(line);

    // A directive cannot run on to the next line, as each line gets its own stream. The stream
    // treats a carriage return left by the binary read as white space.
    std::istringstream words(line);
    std::string keyword;
    // LIBPATH and LKRPATH take one token, so another keyword may follow on the same line. The
    // attribute directives read to the end of the line, where a second keyword would count as a
    // faulty attribute.
    while (words >> keyword) {
      if (keyword == "LIBPATH" || keyword == "LKRPATH") {
        const bool lib = keyword == "LIBPATH";
        const std::string fault = lib ? "Illegal <libpath> for LIBPATH in '" + location + "'"
                                      : "Illegal <lkrpath> for LKRPATH in '" + location + "'";
        std::string token;
        if (!extractToken(words, token)) usage(fault);
        for (const auto& dir : split(token, ';')) {
          if (dir.empty()) usage(fault);
          if (lib) {
            if (!client.AddLibPath(dir, err)) usage(err);
          } else {
            // The list belongs to the parser and not to this file, so the directory also serves
            // later lookups from the including file and from command files named later.
            cLkrPaths.push_back(dir);
          }
        }
      } else if (keyword == "FILES") {
        const std::string fault = "Illegal <filename> for FILES in '" + location + "'";
        std::string token;
        bool any = false;
        while (extractToken(words, token)) {
          any = true;
          if (isObjectFile(token)) {
            if (!client.AddObjectFile(token, err)) usage(err);
          } else if (isLibraryFile(token)) {
            if (!client.AddLibraryFile(token, err)) usage(err);
          } else {
            usage(fault);
          }
        }
        if (!any) usage(fault);
      } else if (keyword == "INCLUDE") {
        const std::string fault = "Illegal <filename> for INCLUDE in '" + location + "'";
        std::string token;
        bool any = false;
        while (extractToken(words, token)) {
          any = true;
          if (!isCmdFile(token)) usage(fault);
          // The file named on the command line runs at depth 0, so a chain of 100 INCLUDEs is
          // accepted and the 101st is refused.
          if (cIncludeDepth >= kMaxIncludeDepth)
            usage("INCLUDE nested more than " + std::to_string(kMaxIncludeDepth) +
                  " deep in '" + location + "'");
          ++cIncludeDepth;
          // The included file is read to its end before the next token of this line, so its items
          // reach the client first.
          parseCmdFile(token, client);
          --cIncludeDepth;
        }
        if (!any) usage(fault);
      } else if (keyword == "CODEPAGE") {
        // parseMemory ends the program on bad syntax, so the client is offered only a region with
        // its required attributes, and `err` carries only the client's own reason.
        if (!client.AddCodePage(parseMemory(words, keyword, fileName, lineNumber, rom), err))
          usage(err);
      } else if (keyword == "DATABANK") {
        if (!client.AddDataBank(parseMemory(words, keyword, fileName, lineNumber, ram), err))
          usage(err);
      } else if (keyword == "SHAREBANK") {
        if (!client.AddShareBank(parseMemory(words, keyword, fileName, lineNumber, ram), err))
          usage(err);
      } else if (keyword == "ACCESSBANK") {
        if (!client.AddAccessBank(parseMemory(words, keyword, fileName, lineNumber, ram), err))
          usage(err);
      } else if (keyword == "SECTION") {
        if (!client.AddSectionDesc(parseSection(words, fileName, lineNumber), err)) usage(err);
      } else if (keyword == "STACK") {
        if (!client.AddStackDesc(parseStack(words, fileName, lineNumber), err)) usage(err);
      } else if (keyword == "HEAP") {
        if (!client.AddMinHeapSize(parseHeap(words, fileName, lineNumber), err)) usage(err);
      } else {
        usage("Unrecognized input in '" + location + "': " + keyword);
      }
    }
  }
}

namespace {

// Reads the attribute words of one directive: PROTECTED (when allowed) and
// key=value words with keys from `keys`, each at most once. Any fault ends
// the program with `fault`.
struct Attributes {
  std::map<std::string, std::string> values;
  bool isProtected = false;
};

Attributes readAttributes(std::istream& in, const std::set<std::string>& keys,
                          bool allowProtected, const std::string& fault) {
  Attributes attrs;
  std::string word;
  while (in >> word) {
    // Where PROTECTED is not allowed, the word falls through to splitAttribute and is refused for
    // having no '='.
    if (allowProtected && word == "PROTECTED") {
      if (attrs.isProtected) Parser::usage(fault);
      attrs.isProtected = true;
      continue;
    }
    std::string key, value;
    if (!splitAttribute(word, key, value)) Parser::usage(fault);
    // Keys are matched exactly, so `name=x` is a fault, and so is the second word of `NAME=a
    // NAME=b`.
    if (keys.count(key) == 0 || attrs.values.count(key) != 0) Parser::usage(fault);
    attrs.values[key] = value;
  }
  return attrs;
}

std::string faultText(const std::string& keyword, const std::string& file, int line) {
  return "Invalid attributes for " + keyword + " in '" + file + ":" + std::to_string(line) + "'";
}

}  // namespace

Memory Parser::parseMemory(std::istream& in, const std::string& keyword, const std::string& file,
                           int line, MemType type) {
  const std::string fault = faultText(keyword, file, line);
  std::set<std::string> keys{"NAME", "START", "END"};
  // FILL is known only for CODEPAGE; on the three RAM directives it is a fault like any unknown
  // key.
  if (keyword == "CODEPAGE") keys.insert("FILL");
  Attributes attrs = readAttributes(in, keys, true, fault);
  auto& v = attrs.values;
  // Presence must be tested before the [] lookups below, because [] inserts an empty entry for a
  // missing key and count() would then find it.
  if (!v.count("NAME") || !v.count("START") || !v.count("END")) usage(fault);
  uint32_t start = str2ul(v["START"]);
  uint32_t end = str2ul(v["END"]);
  // A region whose START equals its END passes this test.
  if (start > end)
    Error::report(Error::error, "Parser::parseMemory()",
                  "region '" + v["NAME"] + "' starting location > ending location", true);
  bool hasFill = v.count("FILL") != 0;
  return Memory(v["NAME"], start, end, type, attrs.isProtected, hasFill,
                hasFill ? padFill(v["FILL"]) : std::string());
}

SectionDesc Parser::parseSection(std::istream& in, const std::string& file, int line) {
  const std::string fault = faultText("SECTION", file, line);
  Attributes attrs = readAttributes(in, {"NAME", "ROM", "RAM"}, false, fault);
  auto& v = attrs.values;
  // NAME is required together with ROM, RAM or both.
  if (!v.count("NAME") || (!v.count("ROM") && !v.count("RAM"))) usage(fault);
  // A missing ROM or RAM is passed on as an empty string. It cannot be confused with a given one,
  // since empty values are refused while reading.
  return SectionDesc(v["NAME"], v["ROM"], v["RAM"]);
}

StackDesc Parser::parseStack(std::istream& in, const std::string& file, int line) {
  const std::string fault = faultText("STACK", file, line);
  Attributes attrs = readAttributes(in, {"SIZE", "RAM"}, false, fault);
  auto& v = attrs.values;
  // Only SIZE is required; without RAM the descriptor gets an empty string for it.
  if (!v.count("SIZE")) usage(fault);
  return StackDesc(str2ul(v["SIZE"]), v["RAM"]);
}

uint32_t Parser::parseHeap(std::istream& in, const std::string& file, int line) {
  const std::string fault = faultText("HEAP", file, line);
  Attributes attrs = readAttributes(in, {"MINSIZE"}, false, fault);
  if (!attrs.values.count("MINSIZE")) usage(fault);
  return str2ul(attrs.values["MINSIZE"]);
}
