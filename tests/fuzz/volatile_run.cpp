// zv_volatile_run: builds one program of the volatile-access check
// (scripts/volatile_gen.py) with this tool chain, runs it on the simulator
// and prints every read and write of a data byte that its instructions make.
//
//   zv_volatile_run -d DIR [-c ext|sca|scs|sco] [-B BUDGET] [-y NAME,...] PROGRAM.c [compiler options...]
//
// In DIR (made when missing) the program is compiled by `zorvan --extended`
// (ext) or `zorvan --no-extended` with a storage class (sca, scs, sco), with
// the options given and nothing else (the optimizer's settings are the
// caller's), linked with the test start-up (and, for the extended program,
// the math library), converted to HEX and run from reset for at most BUDGET
// instructions (default 2 million).
//
// Prints, one to a line:
//   sym NAME ADDRESS       for each name of -y (hexadecimal; -1 when missing)
//   r ADDRESS VALUE        a read of a data byte (both hexadecimal)
//   w ADDRESS VALUE        a write
//   end INSTRUCTIONS       when main returned to the start-up
//   val NAME BYTES...      after the run, the first 4 bytes of each -y name
// The accesses are those of general-purpose memory, of timer 1's registers
// (T1CON, TMR1L, TMR1H), where a program may lay a structure over a counter
// that moves on its own, and of the special-function registers that -y names
// (PCL, TABLAT, ...: a program's reads of them); the other special-function
// registers (W, STATUS, the FSRs, ...) are the machine's, not the program's
// objects.
//
// Ends with 0 when main returned; 2 when the program does not build, 3 when
// it does not finish (each after printing what went wrong), 4 for a bad
// command line.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "c_program.h"
#include "testsupport.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: zv_volatile_run -d DIR [-c ext|sca|scs|sco] [-B BUDGET] [-y NAME,...] PROGRAM.c [options...]\n");
}

std::vector<std::string> split_names(const std::string& list) {
  std::vector<std::string> names;
  std::istringstream in(list);
  for (std::string name; std::getline(in, name, ',');)
    if (!name.empty()) names.push_back(name);
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir, build = "ext", source;
  std::uint64_t budget = 2'000'000;
  std::vector<std::string> names, options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (!source.empty()) {
      options.push_back(a);
    } else if ((a == "-d" || a == "-c" || a == "-B" || a == "-y") && i + 1 < argc) {
      const std::string v = argv[++i];
      if (a == "-d") dir = v;
      else if (a == "-c") build = v;
      else if (a == "-y") names = split_names(v);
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
  if (extended) prog.add_object(ZV_MATHLIB_LIB);
  if (!extended) options.push_back("-" + build);
  const ::testing::AssertionResult built = prog.build(zvtest::read_file(source), options);
  if (!built) {
    std::printf("build failed (%s)\n%s\n", build.c_str(), built.message());
    return 2;
  }
  zvtest::ZundaSim& sim = prog.sim();
  std::vector<long> addresses;
  for (const std::string& name : names) {
    addresses.push_back(sim.symbol(name));
    std::printf("sym %s %lx\n", name.c_str(), addresses.back());
  }
  std::vector<zvtest::ZundaSim::Access> log;
  log.reserve(1 << 16);
  sim.log_accesses(&log);
  const zvtest::ZundaSim::Result result = sim.run(budget);
  sim.log_accesses(nullptr);
  std::string out;
  char line[48];
  auto named = [&](std::uint32_t address) {
    for (long at : addresses)
      if (at >= 0 && static_cast<std::uint32_t>(at) == address) return true;
    return false;
  };
  for (const zvtest::ZundaSim::Access& a : log) {
    // The test device's data memory reaches 0xF7F, its registers start at
    // 0xF80: every byte a linker may place data in is logged (the registers
    // only for timer 1 and those named).
    if (a.address >= 0xF80 && (a.address < zvtest::zsfr::T1CON || a.address > zvtest::zsfr::TMR1H) &&
        !named(a.address))
      continue;
    std::snprintf(line, sizeof line, "%c %x %x\n", a.write ? 'w' : 'r', static_cast<unsigned>(a.address),
                  static_cast<unsigned>(a.value));
    out += line;
  }
  std::fputs(out.c_str(), stdout);
  if (result.stop != zvtest::ZundaSim::Stop::Sleep) {
    std::printf("run failed (%s): the program stopped by %s after %llu instructions at PC 0x%X%s%s\n", build.c_str(),
                zvtest::to_string(result.stop), static_cast<unsigned long long>(result.instructions),
                static_cast<unsigned>(sim.pc()), result.fault.empty() ? "" : ": ", result.fault.c_str());
    return 3;
  }
  std::printf("end %llu\n", static_cast<unsigned long long>(result.instructions));
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (addresses[i] < 0) continue;
    std::printf("val %s", names[i].c_str());
    for (std::uint32_t b = 0; b < 4; ++b) std::printf(" %x", sim.data(static_cast<std::uint32_t>(addresses[i]) + b));
    std::printf("\n");
  }
  return 0;
}
