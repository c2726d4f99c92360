#pragma once
// A directory name with an existence test.

#include <iosfwd>
#include <string>

class DirInfo {
 public:
  explicit DirInfo(const std::string& name) : cName(name) {}
  const std::string& name() const { return cName; }
  // The name can be opened as a directory and its entries read.
  bool dirExists() const;
  void print(std::ostream& os) const;

 private:
  std::string cName;
};
