// Statements that read and write volatile objects through pointers, the
// same in several functions: procedural abstraction moves them, whole, into
// one shared procedure (the default setting), and each access is still
// made once, in order, in every build of both compiler programs.

#include <string>
#include <vector>

#include "c_program.h"
#include "testsupport.h"
#include "volatile_accesses.h"

namespace zvtest::volatile_shared_sequence_test {
namespace {

constexpr int kFunctions = 4;

std::string program() {
  std::string s = kSelfCheckPreamble;
  s += R"(
volatile unsigned char zv_mark;
unsigned int zv_where;
volatile unsigned int target;
volatile unsigned char flag;
volatile unsigned int *vp;
volatile unsigned char *fp;
unsigned int sink, other;
)";
  for (int k = 1; k <= kFunctions; ++k) {
    const std::string K = std::to_string(k);
    s += "void f" + K + "(void)\n{\n  zv_where = (unsigned int)&target;\n  zv_mark = " + K +
         ";\n  sink = *vp + 3;\n  *vp = sink ^ 0x55AA;\n  *fp += 1;\n  other = "
         "*vp;\n  zv_mark = 0;\n}\n";
  }
  s += "void main(void)\n{\n  unsigned int expect = 0x1234;\n  vp = &target;\n "
       " fp = &flag;\n  target = 0x1234;\n";
  for (int k = 1; k <= kFunctions; ++k) {
    const std::string K = std::to_string(k);
    s += "  f" + K + "();\n  expect = (expect + 3) ^ 0x55AA;\n  check(" + K +
         ", target == expect && other == expect && flag == " + K + ");\n";
  }
  return s + "}\n";
}

class VolatileSharedSequenceTest : public TempDirTest {};

TEST_F(VolatileSharedSequenceTest, SharedStatementsMakeEachAccessOnce) {
  const std::string source = program();
  VolatileBuilds how;
  how.builds = in_both_programs({"", "-Opa-"});
  how.non_extended_options = {"-sca"};
  ASSERT_NO_FATAL_FAILURE(for_each_build(dir(), source, how, [&](VolatileRun& run) {
    expect_checks_pass(run.prog, kFunctions);
    const auto got = accesses_by_case(run.log, run.prog.address("zv_mark"), run.prog.address("zv_where"),
                                      std::vector<int>(kFunctions, 2), case_by_value(kFunctions));
    for (int k = 0; k < kFunctions; ++k)
      EXPECT_TRUE(bytes_agree(got[static_cast<std::size_t>(k)], "RWR"))
          << "call " << k + 1 << ":" << shown(got[static_cast<std::size_t>(k)]);
  }));
  // At the default setting the statements are shared.
  for (const char* program : {"zorvan-extended", "zorvan-traditional"}) {
    write_file(path("shared.c"), source);
    const RunResult r = run_tool(program, {"-p", CProgram::kDevice, "-s", "shared.c"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> code = listing_function_code(r.out, "__pa_0");
    bool reads_through_fsr0 = false;
    for (const std::string& line : code)
      reads_through_fsr0 = reads_through_fsr0 || line.find("POSTINC0") != std::string::npos;
    EXPECT_TRUE(reads_through_fsr0) << program << "\n" << r.out;
  }
}

}  // namespace
}  // namespace zvtest::volatile_shared_sequence_test
