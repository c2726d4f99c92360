#pragma once
// SECTION directive of a linker command file: which memory regions a section
// must be placed in, and the name lookup shared by descriptions and regions.

#include <ostream>
#include <string>

class SectionDesc {
 public:
  SectionDesc() = default;
  SectionDesc(const std::string& name, const std::string& loadMemory, const std::string& runMemory)
      : cName(name), cLoadMemory(loadMemory), cRunMemory(runMemory) {}

  std::string getName() const { return cName; }
  // The CODEPAGE region of the ROM attribute; empty when none was given.
  std::string getLoadMemory() const { return cLoadMemory; }
  // The data-memory region of the RAM attribute; empty when none was given.
  std::string getRunMemory() const { return cRunMemory; }

  // Descriptions are the same when they describe the same section; the
  // memories take no part, so a second directive for a name is caught.
  bool operator==(const SectionDesc& other) const { return cName == other.cName; }

  void print(std::ostream& out) const;

 private:
  std::string cName;
  std::string cLoadMemory;
  std::string cRunMemory;
};

// Finds the first element of `list` whose getName() equals `name` exactly.
// On success `it` is left on that element; otherwise at the end of the list.
template <class List, class Iterator>
bool hasName(List& list, Iterator& it, const std::string& name) {
  for (it = list.begin(); it != list.end(); ++it) {
    if (it->getName() == name) return true;
  }
  return false;
}
