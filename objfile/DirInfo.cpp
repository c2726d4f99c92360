/*
 * Reports whether a named directory exists and is readable, asking the platform anew on each call,
 * print() included.
 */
#include "objfile/DirInfo.h"

#include <ostream>

#include "objfile/host_name.h"
#include "platform/path.h"

bool DirInfo::dirExists() const {
  std::string host = host_name(cName);
  return platform::is_directory(host) && platform::is_readable(host);
}

void DirInfo::print(std::ostream& os) const {
  os << "name()='" << cName << "' " << '\n';
  os << "dirExists()=" << (dirExists() ? 1 : 0) << '\n';
}
