#pragma once
// A file name split into directory part, base name and extension. Both '/'
// and '\\' separate directories.

#include <iosfwd>
#include <string>

class FileInfo {
 public:
  explicit FileInfo(const std::string& name);

  const std::string& path() const { return cPath; }          // before the last separator
  const std::string& basename() const { return cBaseName; }  // without the extension
  const std::string& ext() const { return cExt; }            // with its dot, or empty
  std::string name() const { return cBaseName + cExt; }
  std::string fullName() const { return cPath + "/" + name(); }
  bool hasPath() const { return !cPath.empty(); }
  bool hasName() const { return !cBaseName.empty(); }
  bool pathExists() const;
  bool fileExists() const;
  void print(std::ostream& os) const;

 private:
  std::string cPath;
  std::string cBaseName;
  std::string cExt;
};
