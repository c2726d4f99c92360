#pragma once
// The two optimizer settings that tests of compiled C programs run at, as a
// GoogleTest parameter: the default (optimizer on) and -O-.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace zvtest {

struct OptimizerSetting {
  const char* name;    // "On" or "Off", for test names
  const char* option;  // the compiler option; empty for the default
};

inline constexpr OptimizerSetting kOptimizerSettings[] = {{"On", ""}, {"Off", "-O-"}};

inline void PrintTo(const OptimizerSetting& s, std::ostream* out) { *out << "optimizer " << s.name; }

// Whether ZV_ALL_SETTINGS=1 in the environment asks the tables of volatile
// accesses for every setting and their whole extent.
inline bool all_settings() {
  const char* all = std::getenv("ZV_ALL_SETTINGS");
  return all != nullptr && std::string(all) == "1";
}

// The settings the tables of volatile accesses run at: the default and
// -Oi+ (the selector's code as the optimizer leaves it, without and with
// integer promotion); with ZV_ALL_SETTINGS=1 also -O- and -Opa-. The
// rounds of scripts/volatile-diff.sh take all four.
inline std::vector<const char*> volatile_table_settings() {
  if (all_settings()) return {"-O-", "", "-Oi+", "-Opa-"};
  return {"", "-Oi+"};
}

// `options` with the setting's option added.
inline std::vector<std::string> with_setting(std::vector<std::string> options, const OptimizerSetting& s) {
  if (*s.option != '\0') options.push_back(s.option);
  return options;
}

// A storage-class option (-sca, -scs, -sco) with an optimizer setting, as
// the parameter of the tests that run one program under each; the values
// (all three classes by default: a suite whose programs compile to the same
// object under two classes runs one of them) and the test name
// ("sca_OptOn").
using ClassAndSetting = std::tuple<const char*, OptimizerSetting>;
inline auto classes_and_settings(std::vector<const char*> classes = {"-sca", "-scs", "-sco"}) {
  return ::testing::Combine(::testing::ValuesIn(classes), ::testing::ValuesIn(kOptimizerSettings));
}
inline std::string class_and_setting_name(const ::testing::TestParamInfo<ClassAndSetting>& info) {
  return std::string(std::get<0>(info.param) + 1) + "_Opt" + std::get<1>(info.param).name;
}

}  // namespace zvtest
