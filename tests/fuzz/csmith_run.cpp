// zv_csmith_run: builds one test program of the differential test with this
// tool chain and runs it on the simulator.
//
//   zv_csmith_run -d DIR [-c ext|sca|scs|sco] [-B BUDGET] PROGRAM.c [compiler options...]
//
// In DIR (made when missing) the program is compiled by `zorvan --extended`
// (ext) or `zorvan --no-extended` with a storage class (sca, scs, sco),
// with -Oi+ and the options given, linked with the test start-up and the
// math library, converted to HEX and run from reset for at most BUDGET
// instructions. The program's csmith.h leaves its checksum in zv_checksum
// and 0x5A in zv_done when main ends.
//
// Prints "checksum=XXXXXXXX" and ends with 0; a program that does not
// build ends with 2, one that does not finish with 3 (each after printing
// what went wrong); a bad command line ends with 4.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "c_program.h"
#include "testsupport.h"

namespace {

void usage() {
  std::fprintf(stderr, "usage: zv_csmith_run -d DIR [-c ext|sca|scs|sco] [-B BUDGET] PROGRAM.c [options...]\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir, build = "ext", source;
  std::uint64_t budget = 200'000'000;
  // csmith.h comes from the harness's own directory.
  std::vector<std::string> options = {"-Oi+", "-I" ZV_CSMITH_INCLUDE};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (!source.empty()) {
      options.push_back(a);
    } else if ((a == "-d" || a == "-c" || a == "-B") && i + 1 < argc) {
      const std::string v = argv[++i];
      if (a == "-d") dir = v;
      else if (a == "-c") build = v;
      else budget = std::strtoull(v.c_str(), nullptr, 0);
    } else if (!a.empty() && a[0] != '-') {
      source = a;
    } else {
      usage();
      return 4;
    }
  }
  if (dir.empty() || source.empty() || budget == 0 ||
      (build != "ext" && build != "sca" && build != "scs" && build != "sco")) {
    usage();
    return 4;
  }
  const bool extended = build == "ext";
  zvtest::CProgram prog(dir, extended ? zvtest::CProgram::Target::Extended : zvtest::CProgram::Target::NonExtended);
  // The extended build links the math library's archive; the non-extended
  // build comes with its own access-RAM library.
  if (extended) prog.add_object(ZV_MATHLIB_LIB);
  if (!extended) options.push_back("-" + build);
  const ::testing::AssertionResult built = prog.build(zvtest::read_file(source), options);
  if (!built) {
    std::printf("build failed (%s)\n%s\n", build.c_str(), built.message());
    return 2;
  }
  const ::testing::AssertionResult ran = prog.run(budget);
  if (!ran) {
    std::printf("run failed (%s): %s\n", build.c_str(), ran.message());
    return 3;
  }
  const long checksum = prog.sim().symbol("zv_checksum");
  const long done = prog.sim().symbol("zv_done");
  if (checksum < 0 || done < 0) {
    std::printf("run failed (%s): the program has no zv_checksum or zv_done\n", build.c_str());
    return 3;
  }
  if (prog.sim().data_value(static_cast<std::uint32_t>(done), 1) != 0x5A) {
    std::printf("run failed (%s): main did not reach its end\n", build.c_str());
    return 3;
  }
  std::printf("checksum=%08X\n",
              static_cast<unsigned>(prog.sim().data_value(static_cast<std::uint32_t>(checksum), 4)));
  return 0;
}
