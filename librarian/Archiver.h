#pragma once
// The librarian's commands over one library file: create it from object
// files, list its members, delete members, add or replace members, and
// extract members back into object files. A library that a command changes
// is read whole, changed in memory and written again whole, so a command
// that fails leaves the old library as it was.
//
// A library holds no directory part in a member name: a member added from
// "dir/x.o" is the member "x.o", and a member named on the command line is
// looked up by the name after its last directory separator.

#include <iosfwd>
#include <list>
#include <string>

#include "librarian/ArParser.h"

class Archive;

class Archiver : public ArParserClient {
 public:
  Archiver() = default;

  // Stores the command of the run; false when one is already stored.
  bool AddCommand(Command command, std::string library, std::list<std::string> members,
                  std::string& error) override;
  // Carries out the stored command; false when there is none or it failed.
  bool run();

  bool cmdCreate();
  bool cmdList();
  bool cmdDelete();
  bool cmdReplace();
  bool cmdExtract();

  // Debug dump.
  void print(std::ostream& os) const;

 private:
  // Writes the members at `positions` of `archive` into the current
  // directory under their names, announcing each unless quiet.
  bool extractMembers(Archive& archive, const std::list<size_t>& positions);

  Command cCmd = CREATE;
  std::string cArchive;
  std::list<std::string> cMembers;
  bool cHasCmd = false;
};
