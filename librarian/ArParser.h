#pragma once
// The librarian's command line: one command, one library name and any number
// of member names, handed to a client that carries the command out.

#include <list>
#include <string>

class ArParserClient {
 public:
  enum Command { CREATE = 0, LIST = 1, DELETE = 2, REPLACE = 3, EXTRACT = 4 };

  // Takes the command of the run; false when it is refused, with a message
  // in `error` or none.
  virtual bool AddCommand(Command command, std::string library, std::list<std::string> members,
                          std::string& error) = 0;

 protected:
  ~ArParserClient() = default;
};

class ArParser {
 public:
  // Reads the arguments after the program name and hands the command over.
  // Returns only when it did so, or when the line holds no command and quiet
  // mode is on; every error ends the process.
  void parse(int argc, char** argv, ArParserClient& client);

  // Reports `message` (the usage line when empty) and ends with status 1.
  [[noreturn]] static void usage(const std::string& message);
  // Prints the help screen, also in quiet mode, and ends with status 1.
  [[noreturn]] static void showHelp();

  // The file name (after the last directory separator) is longer than 4
  // characters and ends in ".lib", letter case ignored.
  static bool isArchiveFile(const std::string& name);
  // The file name is longer than 2 characters and ends in ".o", letter case ignored.
  static bool isObjectFile(const std::string& name);
  // The name has a file-name part.
  static bool isFile(const std::string& name);
  // Not empty and all decimal digits.
  static bool isNum(const std::string& text);
};
