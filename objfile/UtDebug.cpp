/*
 * Debug objects hold just a name; each test looks its value up in one static map, created on first
 * use.
 */
#include "objfile/UtDebug.h"

std::map<std::string, int32_t>& Debug::table() {
  static std::map<std::string, int32_t> cSwitch;
  return cSwitch;
}

Debug::Debug(const std::string& name) : cName(name) { table().try_emplace(name, 0); }

Debug::Debug(const std::string& name, int32_t value) : cName(name) { table()[name] = value; }

Debug::operator bool() const { return table()[cName] != 0; }

void Debug::cleanup() { table().clear(); }
