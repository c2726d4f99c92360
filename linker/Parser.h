#pragma once
// The linker's command-line walker and linker-command-file reader. Both hand
// every item, in reading order, to a ParserClient, which checks and keeps it
// or refuses it; every refusal and every syntax fault ends the program with
// exit status 1 before anything is linked.

#include <cstdint>
#include <istream>
#include <list>
#include <string>

#include "linker/MemTarg.h"
#include "linker/SecDesc.h"
#include "linker/StkDesc.h"

// Receiver of the items of the command line and the command files. Each
// operation stores the item and returns true, or stores nothing, puts the
// reason into `err` and returns false.
class ParserClient {
 public:
  virtual bool AddMinHeapSize(uint32_t size, std::string& err) = 0;
  virtual bool AddMapFile(const std::string& file, std::string& err) = 0;
  virtual bool AddOutputFile(const std::string& file, std::string& err) = 0;
  virtual bool AddObjectFile(const std::string& file, std::string& err) = 0;
  virtual bool AddLibraryFile(const std::string& file, std::string& err) = 0;
  virtual bool AddCodePage(const Memory& memory, std::string& err) = 0;
  virtual bool AddDataBank(const Memory& memory, std::string& err) = 0;
  virtual bool AddShareBank(const Memory& memory, std::string& err) = 0;
  virtual bool AddAccessBank(const Memory& memory, std::string& err) = 0;
  virtual bool AddSectionDesc(const SectionDesc& desc, std::string& err) = 0;
  virtual bool AddStackDesc(const StackDesc& desc, std::string& err) = 0;
  virtual bool AddLibPath(const std::string& dir, std::string& err) = 0;
  virtual bool AddStrip(bool strip, std::string& err) = 0;

 protected:
  // Never destroyed through the interface.
  ~ParserClient() = default;
};

class Parser {
 public:
  // Walks the arguments after the program name; returns only when every
  // argument was accepted.
  void parse(int argc, char** argv, ParserClient& client);

  // Reads one command file, and the files it includes, into the client.
  void parseCmdFile(const std::string& name, ParserClient& client);

  // Reports `message` as an error and ends the program with status 1.
  [[noreturn]] static void usage(const std::string& message);
  // Writes the help screen and ends the program with status 1.
  [[noreturn]] static void showHelp();

  static bool isDir(const std::string& name);
  static bool isFile(const std::string& name);
  static bool isNum(const std::string& text);
  static bool isObjectFile(const std::string& name);
  static bool isLibraryFile(const std::string& name);
  static bool isCmdFile(const std::string& name);

  static void eatComments(std::string& line);

  Memory parseMemory(std::istream& in, const std::string& keyword, const std::string& file,
                     int line, MemType type);
  SectionDesc parseSection(std::istream& in, const std::string& file, int line);
  StackDesc parseStack(std::istream& in, const std::string& file, int line);
  uint32_t parseHeap(std::istream& in, const std::string& file, int line);

  std::list<std::string> cCmdFiles;  // command files read, under the name they were opened by
  std::list<std::string> cLkrPaths;  // directories searched for command files

  // Longest line of a command file, in characters before its line feed.
  static constexpr size_t kMaxLineLength = 1023;
  // Deepest chain of INCLUDE directives accepted.
  static constexpr int kMaxIncludeDepth = 100;

 private:
  int cIncludeDepth = 0;
};

// Helpers shared with the link steps that look for input files.
namespace linker_files {
// The text after the last directory separator ('/' or '\\'), or the whole name.
std::string fileNamePart(const std::string& name);
// Whether the name is used as given instead of being searched for: an
// absolute name, or one with a backslash in it. Any other name, also a
// relative one with a '/' directory part such as sub/a.o, is searched for.
bool usedAsGiven(const std::string& name);
// D + name when D is empty or ends in '/', else D + "/" + name.
std::string joinSearchDir(const std::string& dir, const std::string& name);
// The name has a file-name part and names something that exists.
bool fileExists(const std::string& name);
}  // namespace linker_files
