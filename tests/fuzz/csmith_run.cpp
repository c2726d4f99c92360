// zv_csmith_run: builds one test program of the differential test with this
// tool chain and runs it on the simulator.
//
//   zv_csmith_run -d DIR [-c ext|sca|scs|sco] [-B BUDGET] [-J] [-V NAME:BYTES[:COUNT]]... PROGRAM.c [compiler options...]
//
// In DIR (made when missing) the program is compiled by `zorvan --extended`
// (ext) or `zorvan --no-extended` with a storage class (sca, scs, sco),
// with -Oi+ and the options given, linked with the test start-up and the
// math library, converted to HEX and run from reset for at most BUDGET
// instructions. The program's csmith.h leaves its checksum in zv_checksum
// and 0x5A in zv_done when main ends.
//
// -J links with the test command file's banks 1 and 2, 3 and 4, 5 and 6,
// and 7 and 8 joined into four regions of 512 bytes, zvbig0 to zvbig3,
// each PROTECTED and taking the section of its own name: the place of
// objects larger than a bank (mixed_gen.py --big-data), which lie there
// across a bank boundary. Nothing else goes there, so no variable that the
// compiler takes to lie within one bank straddles one.
//
// -V prints, once the program has finished, the global NAME as COUNT
// (default 1) little-endian values of BYTES bytes (1 to 4) each, one line
// "NAME[i]=XXXXXXXX" a value: what a generated program that checks its own
// results keeps besides its checksum.
//
// Prints "checksum=XXXXXXXX" and ends with 0; a program that does not
// build ends with 2, one that does not finish with 3 (each after printing
// what went wrong); a bad command line ends with 4. A program whose
// software stack (FSR1) grows past the end of the linker's stack section
// (or reaches it where it ends a bank, or wraps within its bank) ends with 5: what it computes after that is
// not its own (the frames past the section's bank are addressed as if in
// it, and the bytes there belong to no stack), so its checksum says nothing
// about the compiler.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "c_program.h"
#include "testsupport.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: zv_csmith_run -d DIR [-c ext|sca|scs|sco] [-B BUDGET] [-J] [-V NAME:BYTES[:COUNT]]... PROGRAM.c "
               "[options...]\n");
}

// A global to print after the run (-V NAME:BYTES[:COUNT]).
struct Shown {
  std::string name;
  int bytes = 0;
  long count = 1;
};

bool parse_shown(const std::string& text, Shown* shown) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  shown->name = text.substr(0, colon);
  char* end = nullptr;
  const std::string rest = text.substr(colon + 1);
  shown->bytes = static_cast<int>(std::strtol(rest.c_str(), &end, 10));
  if (*end == ':') shown->count = std::strtol(end + 1, &end, 10);
  return *end == '\0' && shown->bytes >= 1 && shown->bytes <= 4 && shown->count >= 1 && shown->count <= 4096;
}

// The command file text with banks 1-2, 3-4, 5-6 and 7-8 joined (see -J).
std::string joined_banks(const std::string& commands) {
  std::istringstream lines(commands);
  std::string out;
  for (std::string line; std::getline(lines, line);) {
    bool joined = false;
    for (int bank = 1; bank <= 8; ++bank)
      joined = joined || line.find("NAME=gpr" + std::to_string(bank) + " ") != std::string::npos;
    if (!joined) out += line + "\n";
  }
  for (int region = 0; region < 4; ++region) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "DATABANK   NAME=zvbig%d   START=0x%X   END=0x%X   PROTECTED\n"
                  "SECTION    NAME=zvbig%d   RAM=zvbig%d\n",
                  region, 0x100 + region * 0x200, 0x2FF + region * 0x200, region, region);
    out += text;
  }
  return out;
}

// The stack section's first address and size from the linker's map, or
// false when the map names none.
bool stack_section(const std::string& map, std::uint32_t* start, std::uint32_t* size) {
  std::istringstream lines(map);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string name, kind, address, memory, length;
    if (!(words >> name >> kind >> address >> memory >> length) || name != ".stack") continue;
    *start = static_cast<std::uint32_t>(std::strtoul(address.c_str(), nullptr, 16));
    *size = static_cast<std::uint32_t>(std::strtoul(length.c_str(), nullptr, 16));
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir, build = "ext", source;
  bool joined = false;
  std::vector<Shown> shown;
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
    } else if (a == "-J") {
      joined = true;
    } else if (a == "-V" && i + 1 < argc) {
      Shown one;
      if (!parse_shown(argv[++i], &one)) {
        usage();
        return 4;
      }
      shown.push_back(one);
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
  if (joined) {
    // Beside the build directory's files, which the build copies its
    // command file among.
    const std::string commands = dir + "/commands/joined.lkr";
    std::error_code ec;
    std::filesystem::create_directories(dir + "/commands", ec);
    const std::string fixture = zvtest::fixture(extended ? "zunda/program.lkr" : "zunda/trad-program.lkr");
    zvtest::write_file(commands, joined_banks(zvtest::read_file(fixture)));
    prog.set_command_file(commands);
  }
  if (!extended) options.push_back("-" + build);
  const ::testing::AssertionResult built = prog.build(zvtest::read_file(source), options);
  if (!built) {
    std::printf("build failed (%s)\n%s\n", build.c_str(), built.message());
    return 2;
  }
  std::uint32_t stack_start = 0, stack_size = 0;
  if (!stack_section(zvtest::read_file(dir + "/prog.map"), &stack_start, &stack_size)) {
    std::printf("run failed (%s): the map names no stack section\n", build.c_str());
    return 3;
  }
  // One instruction at a time, so that no push past the stack's end goes
  // unseen. The pointer may rest at the end, one past the last byte, unless
  // that end is a bank's: the push that got it there carried into FSR1's
  // high byte, and the frame arithmetic, which works on the low byte alone,
  // then addresses the next bank.
  zvtest::ZundaSim& sim = prog.sim();
  const std::uint32_t stack_end = stack_start + stack_size;
  std::uint32_t stack_top = 0;
  zvtest::ZundaSim::Result step;
  std::uint64_t executed = 0;
  sim.reset();
  std::uint32_t pointer = sim.fsr(1);
  for (; executed < budget; ++executed) {
    step = sim.resume(1);
    const std::uint32_t before = pointer;
    pointer = sim.fsr(1);
    stack_top = std::max(stack_top, pointer);
    // A frame is given back whole (at most a few dozen bytes); a drop of
    // more than half a bank in one instruction with the high byte kept is
    // a frame allocation whose low-byte add carried out of the bank, as the
    // small-stack code computes it.
    const bool wrapped = (before >> 8) == (pointer >> 8) && before > pointer + 128;
    const bool full = stack_top == stack_end && (stack_end & 0xFF) == 0;
    if (stack_top > stack_end || full || wrapped) {
      std::printf("stack overflow (%s): the software stack %s 0x%X, the end of its %u bytes%s, at PC 0x%X\n",
                  build.c_str(), full ? "reached" : "passed", static_cast<unsigned>(stack_end), static_cast<unsigned>(stack_size),
                  wrapped ? " (wrapping within its bank)" : "", static_cast<unsigned>(sim.pc()));
      return 5;
    }
    if (step.stop != zvtest::ZundaSim::Stop::Budget) break;
  }
  if (step.stop != zvtest::ZundaSim::Stop::Sleep) {
    std::printf("run failed (%s): the program stopped by %s after %llu instructions at PC 0x%X%s%s\n", build.c_str(),
                zvtest::to_string(step.stop), static_cast<unsigned long long>(executed), static_cast<unsigned>(sim.pc()),
                step.fault.empty() ? "" : ": ", step.fault.c_str());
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
  for (const Shown& one : shown) {
    const long at = prog.sim().symbol(one.name);
    if (at < 0) {
      std::printf("run failed (%s): the program has no %s\n", build.c_str(), one.name.c_str());
      return 3;
    }
    for (long i = 0; i < one.count; ++i)
      std::printf("%s[%ld]=%08X\n", one.name.c_str(), i,
                  static_cast<unsigned>(prog.sim().data_value(static_cast<std::uint32_t>(at + i * one.bytes), one.bytes)));
  }
  std::printf("checksum=%08X\n",
              static_cast<unsigned>(prog.sim().data_value(static_cast<std::uint32_t>(checksum), 4)));
  return 0;
}
