#pragma once
// What the generator tests share: a copy of the real devices.txt as lines,
// a run of one generator on an edited copy, and a table of edits that the
// generator must refuse, each with the words its message must hold.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testsupport.h"

namespace gentest {

using Lines = std::vector<std::string>;

// An edit of the description and the words the refusal must hold.
struct RefusalCase {
  const char* what;
  std::function<void(Lines&)> edit;
  std::string message;
};

class GeneratorTest : public zvtest::TempDirTest {
 protected:
  // `generator` is the program; `outputs` the files it is asked to write,
  // named in the test directory after devices.txt on its command line.
  GeneratorTest(std::string generator, std::vector<std::string> outputs)
      : generator_(std::move(generator)), outputs_(std::move(outputs)) {}

  Lines original() {
    std::istringstream in(zvtest::read_file(MG_DEVICES_TXT));
    Lines lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }

  zvtest::RunResult generate(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    zvtest::write_file(path("devices.txt"), text);
    std::vector<std::string> args{path("devices.txt")};
    for (const std::string& output : outputs_) args.push_back(path(output));
    return zvtest::run(generator_, args, dir());
  }

  // Each case, applied alone to the original, fails with status 1 and an
  // error naming its rule, and none of `unwritten` is left behind.
  void expectRefused(const std::vector<RefusalCase>& cases, const std::vector<std::string>& unwritten) {
    for (const RefusalCase& c : cases) {
      SCOPED_TRACE(c.what);
      Lines lines = original();
      c.edit(lines);
      zvtest::RunResult result = generate(lines);
      EXPECT_EQ(result.status, 1);
      EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
      EXPECT_NE(result.err.find("error: "), std::string::npos) << result.err;
      for (const std::string& output : unwritten) EXPECT_FALSE(zvtest::exists(path(output)));
    }
  }

 private:
  std::string generator_;
  std::vector<std::string> outputs_;
};

}  // namespace gentest
