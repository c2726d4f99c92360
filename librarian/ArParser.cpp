/*
 * Turns the argument words into one command, a library name and a member list, and passes them to
 * the client in a single call. Quiet switches are skipped until a command word turns up, and that
 * word claims the rest of the line, so a "/q" after it is taken for a file name and refused.
 * Errors go to usage() or showHelp(), neither of which returns.
 */
#include "librarian/ArParser.h"

#include <cctype>
#include <cstdlib>
#include <iostream>

#include "objfile/FileInfo.h"
#include "objfile/UtError.h"

namespace {

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts matter: std::tolower() is undefined for a negative char, which a character outside
    // ASCII can be.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

void ArParser::parse(int argc, char** argv, ArParserClient& client) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.size() >= 2 && (arg[0] == '-' || arg[0] == '/'))
      arg[1] = static_cast<char>(std::tolower(static_cast<unsigned char>(arg[1])));

    // Needs no first value: the branches that set none either continue or call showHelp(), which
    // does not return.
    ArParserClient::Command command;
    if (arg == "-c" || arg == "/c") {
      command = ArParserClient::CREATE;
    } else if (arg == "-t" || arg == "/t") {
      command = ArParserClient::LIST;
    } else if (arg == "-d" || arg == "/d") {
      command = ArParserClient::DELETE;
    } else if (arg == "-r" || arg == "/r") {
      command = ArParserClient::REPLACE;
    } else if (arg == "-x" || arg == "/x") {
      command = ArParserClient::EXTRACT;
    } else if (arg == "-h" || arg == "/h" || arg == "/?") {
      showHelp();
    } else if (arg == "-q" || arg == "/q") {
      Error::quiet(true);
      continue;
    } else {
      showHelp();
    }

    // The command takes the rest of the line: the library, then members.
    if (i + 1 >= argc || !isArchiveFile(argv[i + 1])) usage("library filename is required");
    std::string library = argv[i + 1];
    std::list<std::string> members;
    // For "/r x.lib a.o b.o" i is 1, the library is argv[2] and the members start at argv[3]. An
    // empty member list is passed on, and the client decides what it means.
    for (int m = i + 2; m < argc; ++m) {
      if (!isObjectFile(argv[m])) usage("invalid object filename");
      members.emplace_back(argv[m]);
    }
    std::string error;
    if (!client.AddCommand(command, library, members, error)) usage(error);
    return;
  }
  // Reached with no words at all or only quiet switches. In quiet mode the client is left without
  // a command.
  if (!Error::isQuiet()) showHelp();
}

void ArParser::usage(const std::string& message) {
  Error::report(Error::error, "ArParser::usage()",
                message.empty() ? "Usage:  zorarc [/q] /{ctdrx} LIBRARY [MEMBER...] " : message, false);
  Error::terminate(1);
}

void ArParser::showHelp() {
  std::cout << "Syntax:   zorarc [/q] /{ctdrxh} LIBRARY [MEMBER...]  \n"
               "  /q      : quiet mode                       \n"
               "  /c      : create library LIBRARY           \n"
               "  /t      : list library LIBRARY             \n"
               "  /d      : delete MEMBER from LIBRARY       \n"
               "  /r      : add or replace MEMBER in LIBRARY \n"
               "  /x      : extract MEMBER from LIBRARY      \n"
               "  /h, /?  : show this help screen            \n"
               "\n";
  std::cout.flush();
  std::exit(1);
}

bool ArParser::isArchiveFile(const std::string& name) {
  FileInfo info(name);
  // The name must be longer than the extension itself, so ".lib" is refused and "a.lib" passes.
  return info.name().size() > 4 && equalsIgnoringCase(info.ext(), ".lib");
}

bool ArParser::isObjectFile(const std::string& name) {
  FileInfo info(name);
  return info.name().size() > 2 && equalsIgnoringCase(info.ext(), ".o");
}

bool ArParser::isFile(const std::string& name) { return !FileInfo(name).name().empty(); }

bool ArParser::isNum(const std::string& text) {
  // Tested apart, because the loop would accept a text without characters.
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}
