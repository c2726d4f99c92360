#pragma once
// The two optimizer settings that tests of compiled C programs run at, as a
// GoogleTest parameter: the default (optimizer on) and -O-.

#include <ostream>
#include <string>
#include <vector>

namespace zvtest {

struct OptimizerSetting {
  const char* name;    // "On" or "Off", for test names
  const char* option;  // the compiler option; empty for the default
};

inline constexpr OptimizerSetting kOptimizerSettings[] = {{"On", ""}, {"Off", "-O-"}};

inline void PrintTo(const OptimizerSetting& s, std::ostream* out) { *out << "optimizer " << s.name; }

// `options` with the setting's option added.
inline std::vector<std::string> with_setting(std::vector<std::string> options, const OptimizerSetting& s) {
  if (*s.option != '\0') options.push_back(s.option);
  return options;
}

}  // namespace zvtest
