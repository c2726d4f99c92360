#pragma once
// Named debug switches in one process-wide table. A dump runs when
//   if (Debug("Archive::makeSymbols")) { ... }
// yields true; Debug(name, 1) turns a switch on, Debug(name, 0) off.

#include <cstdint>
#include <map>
#include <string>

class Debug {
 public:
  // Registers `name` with value 0 when it is not in the table.
  explicit Debug(const std::string& name);
  // Sets the switch `name` to `value`.
  Debug(const std::string& name, int32_t value);

  // Whether the switch is on (registering it with 0 when unknown).
  explicit operator bool() const;

  // Empties the table.
  static void cleanup();

 private:
  static std::map<std::string, int32_t>& table();
  std::string cName;
};
