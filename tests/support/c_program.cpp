#include "c_program.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cctype>
#include <filesystem>
#include <sstream>

#include "objfile/Coff.h"
#include "platform/atomic_file.h"

#include "testsupport.h"

namespace zvtest {

namespace fs = std::filesystem;

namespace {

// The objects every program is linked with, assembled at build time from
// the shipped examples: the start-up, the register definitions and the
// return-value bytes; for the non-extended program the math library's
// registers and routines (examples/traditional) in place of the return-value
// bytes.
const std::vector<std::string> kFixtureObjects = {"start.O", "registers.O", "retval.O"};
const std::vector<std::string> kNonExtendedFixtureObjects = {"trad/start.O", "trad/registers.O", "trad/mathdata.O",
                                                             "trad/mathlib.O", "trad/mathfloat.O"};
constexpr const char* kCommandFile = "zunda/program.lkr";
constexpr const char* kNonExtendedCommandFile = "zunda/trad-program.lkr";

// harnexgui names its object after the source, with the extension ".O".
std::string object_of(const std::string& source) { return fs::path(source).stem().string() + ".O"; }

// The compile cache of one ctest run: a source that several tests build
// with the same options is compiled once (under the sanitizers each
// compilation starts three programs, the most expensive step of a build
// here). ctest names the directory in ZV_COMPILE_CACHE and empties it
// before the first test of the run, so an entry never outlives the
// compilers and headers it was made with; a test run on its own (no
// ZV_COMPILE_CACHE) always compiles. An entry is one file named after the
// hash of its key: the key itself (compiler, options, source, the other
// files of the directory), the compiler's messages and the object, written
// whole (rename) so that tests running in parallel read either nothing or a
// complete entry. A shared object names the source file in the directory
// of the test that compiled it, which only a listing shows.
const char* compile_cache_dir() {
  const char* dir = std::getenv("ZV_COMPILE_CACHE");
  return dir != nullptr && *dir != '\0' ? dir : nullptr;
}

std::string cache_entry_path(const char* dir, const std::string& key) {
  std::uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a, 64 bits
  for (const unsigned char c : key) hash = (hash ^ c) * 0x100000001b3u;
  char name[32];
  std::snprintf(name, sizeof name, "/%016llx.cc", static_cast<unsigned long long>(hash));
  return dir + std::string(name);
}

// The entry's messages and object when its key is `key`.
bool read_cache_entry(const std::string& path, const std::string& key, std::string& messages, std::string& object) {
  const std::string entry = read_file(path);
  std::istringstream in(entry);
  std::size_t key_size = 0, messages_size = 0;
  if (!(in >> key_size >> messages_size) || in.get() != '\n') return false;
  const std::size_t at = static_cast<std::size_t>(in.tellg());
  if (key_size + messages_size > entry.size() - at || entry.compare(at, key_size, key) != 0) return false;
  messages = entry.substr(at + key_size, messages_size);
  object = entry.substr(at + key_size + messages_size);
  return !object.empty();
}

void write_cache_entry(const std::string& path, const std::string& key, const std::string& messages,
                       const std::string& object) {
  const std::string entry =
      std::to_string(key.size()) + " " + std::to_string(messages.size()) + "\n" + key + messages + object;
  // A failed write leaves no entry: the next test compiles.
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  platform::write_file_atomically(path, entry.data(), entry.size());
}

// With ZV_TEST_OBJECT_DUMP naming a directory, each compiled object is also
// copied there under the name of the test (and a count within the test),
// for comparing the objects of one program across options
// (scripts/compare_test_objects.sh).
void dump_object(const std::string& object) {
  const char* dir = std::getenv("ZV_TEST_OBJECT_DUMP");
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (dir == nullptr || *dir == '\0' || test == nullptr) return;
  static std::string last_test;
  static int count = 0;
  std::string name = std::string(test->test_suite_name()) + "." + test->name();
  count = name == last_test ? count + 1 : 1;
  last_test = name;
  std::replace(name.begin(), name.end(), '/', '~');
  write_file(std::string(dir) + "/" + name + "~" + std::to_string(count) + ".o", read_file(object));
}

}  // namespace

CProgram::CProgram(std::string dir, Target target) : dir_(std::move(dir)), target_(target) {
  std::error_code ec;
  fs::create_directories(dir_, ec);
  for (const std::string& object : target_ == Target::Extended ? kFixtureObjects : kNonExtendedFixtureObjects)
    fixtures_.push_back(take(std::string(ZV_ZUNDA_OBJECTS_DIR) + "/" + object));
}

std::string CProgram::take(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  std::error_code ec;
  fs::copy_file(path, dir_ + "/" + name, fs::copy_options::overwrite_existing, ec);
  if (ec) ADD_FAILURE() << "cannot copy " << path << ": " << ec.message();
  return name;
}

void CProgram::add_asm(const std::string& path) { sources_.push_back(take(path)); }

void CProgram::add_object(const std::string& path) { inputs_.push_back(take(path)); }

void CProgram::use_command_file(const std::string& path) { command_file_ = take(path); }

bool CProgram::step(const std::string& program, const std::vector<std::string>& args) {
  std::string line = "$ " + program;
  for (const std::string& a : args) line += " " + a;
  const RunResult r = zvtest::run(tool(program), args, dir_);
  log_ += line + "\n" + r.out + r.err;
  if (r.status == 0) return true;
  log_ += "(exit status " + std::to_string(r.status) + ")\n";
  return false;
}

bool CProgram::compile_source(const std::string& source, const std::vector<std::string>& args) {
  const char* cache = compile_cache_dir();
  std::string key, entry;
  if (cache != nullptr) {
    key = "zorvan";
    for (const std::string& a : args) key += '\0' + a;
    key += '\0' + source;
    // The other files of the directory (a header the test wrote beside the
    // source, the inputs of the link) are part of the key too.
    std::vector<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_, ec))
      if (e.is_regular_file(ec) && e.path().stem() != "prog") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) key += '\0' + name + '\0' + read_file(dir_ + "/" + name);
    entry = cache_entry_path(cache, key);
    std::string messages, object;
    if (read_cache_entry(entry, key, messages, object)) {
      std::string line = "$ zorvan";
      for (const std::string& a : args) line += " " + a;
      log_ += line + " (compiled earlier in this run)\n" + messages;
      write_file(dir_ + "/prog.o", object);
      return exists(dir_ + "/prog.o");
    }
  }
  const std::size_t log_size = log_.size();
  if (!step("zorvan", args) || !exists(dir_ + "/prog.o")) return false;
  if (cache != nullptr) {
    const std::string messages = log_.substr(log_.find('\n', log_size) + 1);
    write_cache_entry(entry, key, messages, read_file(dir_ + "/prog.o"));
  }
  return true;
}

::testing::AssertionResult CProgram::build(const std::string& source, const std::vector<std::string>& options) {
  write_file(dir_ + "/prog.c", source);
  const bool extended = target_ == Target::Extended;
  std::vector<std::string> compile = {extended ? "--extended" : "--no-extended", "-p", kDevice};
  compile.insert(compile.end(), options.begin(), options.end());
  compile.push_back("prog.c");
  if (!compile_source(source, compile)) {
    if (exists(dir_ + "/prog.err")) log_ += read_file(dir_ + "/prog.err");
    return ::testing::AssertionFailure() << "compiling failed:\n" << log_;
  }
  dump_object(dir_ + "/prog.o");

  // Not quiet: a refused link says why in the log.
  std::vector<std::string> link = {
      !command_file_.empty() ? command_file_ : take(fixture(extended ? kCommandFile : kNonExtendedCommandFile))};
  link.insert(link.end(), fixtures_.begin(), fixtures_.end());
  for (const std::string& asm_source : sources_) {
    // Extended mode (the bracketed index operands and the indexed window)
    // for the extended program; the linker mixes no modes.
    if (!step("harnexgui", {asm_source, "/o", "/q", extended ? "/y" : "/y-"})) {
      const std::string errors = dir_ + "/" + fs::path(asm_source).stem().string() + ".ERR";
      if (exists(errors)) log_ += read_file(errors);
      return ::testing::AssertionFailure() << "assembling " << asm_source << " failed:\n" << log_;
    }
    link.push_back(object_of(asm_source));
  }
  link.push_back("prog.o");
  link.insert(link.end(), inputs_.begin(), inputs_.end());
  link.insert(link.end(), {"/l", ".", "/o", "prog.cof", "/m", "prog.map"});
  if (!step("zorbind", link)) return ::testing::AssertionFailure() << "linking failed:\n" << log_;
  if (!step("plimbo", {"/q", "prog.cof"})) return ::testing::AssertionFailure() << "converting failed:\n" << log_;

  // Program memory comes from the HEX image, the symbols from the executable.
  sim_ = std::make_unique<ZundaSim>(kDevice, extended);
  if (!sim_->load_hex(dir_ + "/prog.hex") || !sim_->load_symbols(dir_ + "/prog.cof"))
    return ::testing::AssertionFailure() << "loading failed: " << sim_->error() << "\n" << log_;
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult CProgram::run(std::uint64_t budget) {
  if (!sim_) return ::testing::AssertionFailure() << "nothing built";
  result_ = sim_->run(budget);
  if (result_.stop == ZundaSim::Stop::Sleep) return ::testing::AssertionSuccess();
  std::ostringstream text;
  text << "the program stopped by " << to_string(result_.stop) << " after " << result_.instructions
       << " instructions at PC 0x" << std::hex << sim_->pc();
  if (!result_.fault.empty()) text << ": " << result_.fault;
  return ::testing::AssertionFailure() << text.str();
}

long CProgram::address(const std::string& name) const {
  const long a = sim_ ? sim_->symbol(name) : -1;
  if (a < 0) ADD_FAILURE() << "the program has no symbol '" << name << "'";
  return a;
}

std::uint32_t CProgram::value(const std::string& name, int bytes) const {
  const long a = address(name);
  return a < 0 ? 0 : sim_->data_value(static_cast<std::uint32_t>(a), bytes);
}

std::string CProgram::listing() {
  if (!step("tessary", {"/q", "prog.cof"})) return log_;
  return read_file(dir_ + "/prog.lst");
}

// The first words of those instructions are 0xE800 to 0xEBFF and 0x0014; no
// other instruction word, first or second, lies there.
std::vector<std::string> extended_instructions_in(const std::string& object) {
  std::vector<std::string> found;
  std::unique_ptr<Coff> coff = Coff::make(object);
  if (coff == nullptr) {
    found.push_back("cannot read " + object);
    return found;
  }
  for (const auto& [name, header] : coff->cScnHdr) {
    if (Coff::getScnType(header) != Coff::code) continue;
    auto raw = coff->cRawData.find(name);
    if (raw == coff->cRawData.end()) continue;
    const Data& bytes = raw->second;
    for (uint32_t at = 0; at + 1 < bytes.size(); at += 2) {
      const unsigned word = bytes.bytes()[at] | (bytes.bytes()[at + 1] << 8);
      if ((word & 0xFC00u) == 0xE800u || word == 0x0014u) {
        char text[64];
        std::snprintf(text, sizeof text, "%04X at %s+0x%X", word, name.c_str(), at);
        found.push_back(text);
      }
    }
  }
  return found;
}

std::string traditional_output(const std::string& dir, const std::string& source,
                               const std::vector<std::string>& options) {
  write_file(dir + "/t.c", source);
  std::vector<std::string> args = {"-p", CProgram::kDevice, "-sca"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("t.c");
  const RunResult r = run(tool("zorvan-traditional"), args, dir);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  return r.out;
}

std::vector<std::string> listing_function_code(const std::string& listing, const std::string& function) {
  std::vector<std::string> code;
  bool inside = false;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t colon = line.find("): ");
    if (colon == std::string::npos) continue;
    line = line.substr(colon + 3);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (line == "OC_BFUNCT: " + function) inside = true;
    if (!inside) continue;
    if (line.rfind("word2 ", 0) == 0) {
      if (!code.empty() && code.back().rfind("movff ", 0) == 0) code.back() += " -> " + line.substr(6);
    } else {
      code.push_back(line);
    }
    if (line == "OC_EFUNCT: " + function) break;
  }
  return code;
}

bool contains_run(const std::vector<std::string>& code, const std::vector<std::string>& part) {
  return std::search(code.begin(), code.end(), part.begin(), part.end()) != code.end();
}

// A trace line reads "  <step>: <  <rule>> <rule text>".
std::set<int> traced_rules(const std::string& text) {
  std::set<int> rules;
  std::istringstream lines(text);
  for (std::string l; std::getline(lines, l);) {
    std::size_t at = l.find_first_not_of(' ');
    if (at == std::string::npos || !std::isdigit(static_cast<unsigned char>(l[at]))) continue;
    at = l.find_first_not_of("0123456789", at);
    if (l.compare(at, 3, ": <") != 0) continue;
    const std::size_t digits = l.find_first_not_of(' ', at + 3);
    const std::size_t end = l.find_first_not_of("0123456789", digits);
    if (digits == std::string::npos || end == digits || end == std::string::npos || l[end] != '>') continue;
    rules.insert(std::stoi(l.substr(digits, end - digits)));
  }
  return rules;
}

long zt_stated_checks(const std::string& source) {
  const std::size_t at = source.find("zt-checks:");
  if (at == std::string::npos) return -1;
  std::size_t digits = source.find_first_not_of(" \t", at + 10);
  if (digits == std::string::npos || !std::isdigit(static_cast<unsigned char>(source[digits]))) return -1;
  return std::stol(source.substr(digits));
}

void expect_zt_results(CProgram& prog, long checks, const std::string& what) {
  const std::uint32_t failed = prog.value("zt_fail", 2);
  EXPECT_EQ(failed, 0u) << what << ": check " << failed << " failed first";
  EXPECT_EQ(prog.value("zt_pass", 2), static_cast<std::uint32_t>(checks)) << what;
  EXPECT_EQ(prog.value("zt_done", 1), 0x5Au) << what << ": main did not finish";
  EXPECT_EQ(prog.sim().stack_depth(), 0) << what;
}

}  // namespace zvtest
