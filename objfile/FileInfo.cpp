/*
 * Splits a file name at its last separator, then splits what follows at its last dot, and builds
 * the existence tests and the printout on those parts. Dots in the directory part never count, so
 * "a.b/c" has no extension.
 */
#include "objfile/FileInfo.h"

#include <ostream>

#include "objfile/DirInfo.h"
#include "objfile/host_name.h"
#include "platform/path.h"

FileInfo::FileInfo(const std::string& name) {
  size_t sep = name.find_last_of("/\\");
  std::string file;
  if (sep == std::string::npos) {
    file = name;
  } else {
    // A name that starts with its only separator lies in the root directory:
    // keep that separator as the directory part so the name stays absolute.
    cPath = (sep == 0) ? name.substr(0, 1) : name.substr(0, sep);
    file = name.substr(sep + 1);
  }
  size_t dot = file.find_last_of('.');
  if (dot == std::string::npos) {
    cBaseName = file;
  } else {
    cBaseName = file.substr(0, dot);
    // "a.tar.gz" gives "a.tar" and ".gz"; ".cfg" gives an empty base name, so hasName() and with
    // it fileExists() are false.
    cExt = file.substr(dot);
  }
}

bool FileInfo::pathExists() const { return hasPath() && DirInfo(cPath).dirExists(); }

bool FileInfo::fileExists() const {
  if (!hasName()) return false;
  // fullName() puts a '/' even after an empty path, which would turn "a.o" into "/a.o".
  return platform::file_exists(host_name(hasPath() ? fullName() : name()));
}

void FileInfo::print(std::ostream& os) const {
  os << "path()='" << path() << "' " << '\n';
  os << "name()='" << name() << "' " << '\n';
  os << "ext()='" << ext() << "' " << '\n';
  os << "fullName()='" << fullName() << "' " << '\n';
  os << "hasName()=" << (hasName() ? 1 : 0) << '\n';
  os << "hasPath()=" << (hasPath() ? 1 : 0) << '\n';
  os << "pathExists()=" << (pathExists() ? 1 : 0) << '\n';
  os << "fileExists()=" << (fileExists() ? 1 : 0) << '\n';
}
