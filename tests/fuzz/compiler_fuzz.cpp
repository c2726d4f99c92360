// zv_compiler_fuzz: a mutation fuzzer for the two compiler programs.
//
//   zv_compiler_fuzz [-n ITERATIONS] [-s SEED] [-i FIRST] [-j JOBS] [-t SECONDS]
//                    [-m MUTATIONS] [-o FAILURE_DIR] [-d SEED_DIR]... [-b BIN_DIR] [-g] [-v]
//
// Each iteration takes one of the C programs of the test fixtures and the
// examples (and of each SEED_DIR), mutates its tokens and lines, and
// compiles it with one compiler program (extended or not, directly or
// through the shell `zorvan`), one storage class, the optimizer on or off
// and a few further switches, all drawn from the iteration's own random
// stream: `-s SEED -i I -n 1` repeats iteration I exactly. With -g each
// iteration compiles a generated program in place of a mutated one: one
// statement of deeply nested conditionals, parentheses, casts, subscripts,
// calls, unary operators or assignments, of nested statements, or a long
// chain of one binary operator over operands of one type, at depths around
// and past the compilers' limits (such a program either compiles or is
// refused with a message naming the limit).
//
// The programs are meant to be the sanitized ones of the test tree. A
// compile fails the run when it
//   - hangs (no end within the time limit),
//   - dies by a signal, or prints a sanitizer report or an abort,
//   - prints an internal error ("-internal-", among them "unable to reduce
//     tree", or "Internal compiler error"), or "yacc stack overflow", a
//     limit without its name,
//   - ends with errors but leaves an object file, or ends without errors
//     and without one.
// A rejected program with an ordinary error message is a good outcome.
// Every failure is kept (source, command line, output) in the failure
// directory; the exit status is 0 when none occurred, 1 otherwise, 2 for a
// bad command line.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "mutate.h"
#include "optimizer_settings.h"
#include "testsupport.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDevice = "ZNDQ09X";  // has the extended instruction set

struct Options {
  std::uint64_t iterations = 100;
  std::uint64_t seed = 1;
  std::uint64_t first = 0;
  int jobs = 1;
  double timeout = 60;  // seconds per compile
  int max_mutations = 4;
  std::string fail_dir;
  std::vector<std::string> seed_dirs;
  std::string bin_dir = ZV_BIN_DIR;
  bool verbose = false;
  bool generated = false;  // -g: deeply nested generated programs
};

// Further switches, each added now and then: optimizer passes off, integer
// promotion, memory model, stack, plain char.
const char* const kSwitches[] = {"-Oi+", "-On-", "-Ou-", "-Os-", "-Ot-", "-Ob-", "-Od-", "-Opa-", "-pa=1",
                                 "-Op-", "-Or-", "-Ow-", "-On0", "-On1", "-ml",  "-ls",  "-k",   "-Om-"};
const char* const kStorageClasses[] = {"", "-sca", "-scs", "-sco"};

// Set by SIGINT or SIGTERM: the round stops, ends its compiles and removes
// its work directory.
volatile std::sig_atomic_t g_stop = 0;
extern "C" void request_stop(int) { g_stop = 1; }

std::uint64_t splitmix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

struct Source {
  std::string name;  // file name, for the report
  std::string text;
};

// One compile: what it ran and how it ended.
struct Case {
  std::uint64_t iteration = 0;
  std::string base;  // the source it was mutated from
  std::vector<std::string> mutations;
  std::string text;
  std::string program;  // path
  std::vector<std::string> args;
  bool via_shell = false;
  std::string dir;
  pid_t pid = -1;
  std::chrono::steady_clock::time_point started;
  bool timed_out = false;
  int wait_status = 0;
};

void usage() {
  std::fprintf(stderr,
               "usage: zv_compiler_fuzz [-n ITERATIONS] [-s SEED] [-i FIRST] [-j JOBS] [-t SECONDS]\n"
               "                        [-m MUTATIONS] [-o FAILURE_DIR] [-d SEED_DIR]... [-b BIN_DIR] [-g] [-v]\n");
}

bool parse_number(const char* text, std::uint64_t* value) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0') return false;
  *value = v;
  return true;
}

bool parse_options(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-v" || a == "-g") {
      (a == "-v" ? o->verbose : o->generated) = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    const char* v = argv[++i];
    std::uint64_t n = 0;
    if (a == "-n" && parse_number(v, &n)) o->iterations = n;
    else if (a == "-s" && parse_number(v, &n)) o->seed = n;
    else if (a == "-i" && parse_number(v, &n)) o->first = n;
    else if (a == "-j" && parse_number(v, &n) && n >= 1 && n <= 64) o->jobs = static_cast<int>(n);
    else if (a == "-t" && parse_number(v, &n) && n >= 1) o->timeout = static_cast<double>(n);
    else if (a == "-m" && parse_number(v, &n) && n >= 1 && n <= 100) o->max_mutations = static_cast<int>(n);
    else if (a == "-o") o->fail_dir = v;
    else if (a == "-d") o->seed_dirs.push_back(v);
    else if (a == "-b") o->bin_dir = v;
    else return false;
  }
  return true;
}

void add_sources(const std::string& dir, std::vector<Source>* sources) {
  std::error_code ec;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.is_regular_file() && entry.path().extension() == ".c") files.push_back(entry.path());
  // Directory order differs between machines; the seed must not.
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) sources->push_back(Source{f.string(), zvtest::read_file(f.string())});
}

// Draws the iteration's compile from its own random stream.
Case make_case(const Options& o, std::uint64_t iteration, const std::vector<Source>& sources,
               const std::vector<std::string>& donors) {
  Case c;
  c.iteration = iteration;
  zvfuzz::Mutator m(splitmix(o.seed * 0x100000001B3ull ^ splitmix(iteration)), &donors);
  if (o.generated) {
    std::string shape;
    c.base = "generated";
    c.text = zvfuzz::deep_source(m.rng(), &shape);
    c.mutations.push_back(shape);
  } else {
    const Source& base = sources[m.pick(sources.size())];
    c.base = base.name;
    c.text = m.mutate(base.text, o.max_mutations, &c.mutations);
  }

  const bool extended = m.pick(2) == 0;
  c.via_shell = m.pick(4) == 0;
  std::vector<std::string> options = {"-p", kDevice};
  const char* storage_class = kStorageClasses[m.pick(std::size(kStorageClasses))];
  if (*storage_class != '\0') options.push_back(storage_class);
  options = zvtest::with_setting(options, zvtest::kOptimizerSettings[m.pick(std::size(zvtest::kOptimizerSettings))]);
  for (const char* s : kSwitches)
    if (m.pick(8) == 0) options.push_back(s);
  options.push_back("-I" + zvtest::fixture("corpus"));
  options.push_back("prog.c");
  if (c.via_shell) {
    c.program = o.bin_dir + "/zorvan";
    c.args.push_back(extended ? "--extended" : "--no-extended");
  } else {
    c.program = o.bin_dir + (extended ? "/zorvan-extended" : "/zorvan-traditional");
  }
  c.args.insert(c.args.end(), options.begin(), options.end());
  return c;
}

// Starts the compile in its own process group, so that a hang is ended
// with the preprocessor it may have started.
pid_t start(const Case& c) {
  std::vector<std::string> store{c.program};
  store.insert(store.end(), c.args.begin(), c.args.end());
  std::vector<char*> argv;
  for (std::string& s : store) argv.push_back(s.data());
  argv.push_back(nullptr);
  const std::string out = c.dir + "/stdout.txt";
  const std::string err = c.dir + "/stderr.txt";
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::setpgid(0, 0);
  // A fuzzer that is killed (a test's time limit) takes its compile along.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const int in = ::open("/dev/null", O_RDONLY);
  const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in < 0 || o < 0 || e < 0 || ::chdir(c.dir.c_str()) != 0) ::_exit(126);
  ::dup2(in, 0);
  ::dup2(o, 1);
  ::dup2(e, 2);
  for (int fd = 3; fd < 1024; ++fd) ::close(fd);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

// The first line of `text` that holds `what`, shortened.
std::string line_with(const std::string& text, const std::string& what) {
  const std::size_t at = text.find(what);
  if (at == std::string::npos) return "";
  const std::size_t begin = text.rfind('\n', at);
  const std::size_t from = begin == std::string::npos ? 0 : begin + 1;
  const std::size_t end = text.find('\n', at);
  return text.substr(from, std::min<std::size_t>(end == std::string::npos ? text.size() - from : end - from, 240));
}

// Names in quotes vary from input to input; the signature of a failure
// keeps only the shape of its message.
std::string shape(std::string text) {
  std::string out;
  bool quoted = false;
  for (char ch : text) {
    if (ch == '\'') {
      quoted = !quoted;
      out += ch;
      if (quoted) out += "...";
      continue;
    }
    if (!quoted) out += ch;
  }
  // Drop the "file:line:" in front of a compiler diagnostic.
  const std::size_t level = out.find(":Fatal ");
  if (level != std::string::npos) out = out.substr(level + 1);
  return out;
}

// The first frame of a sanitizer report that lies in the project's code.
std::string first_project_frame(const std::string& err) {
  std::size_t at = 0;
  while ((at = err.find("    #", at)) != std::string::npos) {
    const std::size_t end = err.find('\n', at);
    const std::string frame = err.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? err.size() : end;
    if (frame.find("/usr/") != std::string::npos || frame.find("libsanitizer") != std::string::npos) continue;
    const std::size_t in = frame.find(" in ");
    if (in != std::string::npos) return frame.substr(in + 4);
  }
  return "";
}

struct Verdict {
  std::string kind;       // empty: the compile behaved
  std::string signature;  // the kind with the message that tells one fault from another
};

Verdict judge(const Case& c) {
  const std::string out = zvtest::read_file(c.dir + "/stdout.txt");
  const std::string err = zvtest::read_file(c.dir + "/stderr.txt");
  const std::string errfile = zvtest::read_file(c.dir + "/prog.err");
  const std::string all = out + err + errfile;
  const bool object = fs::exists(c.dir + "/prog.o");
  Verdict v;
  if (c.timed_out) {
    v.kind = "hang";
    v.signature = "hang";
    return v;
  }
  if (err.find("AddressSanitizer") != std::string::npos || err.find("LeakSanitizer") != std::string::npos) {
    v.kind = "sanitizer";
    v.signature = line_with(err, "ERROR: ");
    const std::size_t pid_end = v.signature.find("ERROR: ");
    if (pid_end != std::string::npos) v.signature = v.signature.substr(pid_end);
    const std::size_t addr = v.signature.find(" on address");
    if (addr != std::string::npos) v.signature.erase(addr);
    v.signature += " in " + first_project_frame(err);
    return v;
  }
  if (err.find("runtime error:") != std::string::npos) {
    v.kind = "sanitizer";
    v.signature = line_with(err, "runtime error:");
    return v;
  }
  if (WIFSIGNALED(c.wait_status)) {
    v.kind = "signal";
    v.signature = std::string("signal ") + strsignal(WTERMSIG(c.wait_status));
    return v;
  }
  if (err.find("terminate called") != std::string::npos) {
    v.kind = "abort";
    v.signature = line_with(err, "terminate called");
    return v;
  }
  if (all.find("-internal-") != std::string::npos) {
    v.kind = "internal-error";
    v.signature = shape(line_with(all, "-internal-"));
    return v;
  }
  if (all.find("Internal compiler error") != std::string::npos) {
    v.kind = "internal-error";
    v.signature = "Internal compiler error";
    return v;
  }
  // A full parser stack is refused with the nesting limit it stands for.
  if (all.find("yacc stack overflow") != std::string::npos) {
    v.kind = "unnamed-limit";
    v.signature = "yacc stack overflow";
    return v;
  }
  const int status = WIFEXITED(c.wait_status) ? WEXITSTATUS(c.wait_status) : -1;
  if (status == 127 || status == 126) {
    v.kind = "not-started";
    v.signature = "the program could not be started";
    return v;
  }
  if (status != 0 && object) {
    v.kind = "object-after-errors";
    v.signature = "status " + std::to_string(status) + " with prog.o written";
    return v;
  }
  if (status == 0 && !object) {
    v.kind = "no-object";
    v.signature = "status 0 without prog.o";
    return v;
  }
  // The shell ends with 0 or, when the compiler program failed, 3.
  if (c.via_shell && status != 0 && status != 3) {
    v.kind = "shell-status";
    v.signature = "zorvan ended with " + std::to_string(status);
  }
  return v;
}

std::string command_line(const Case& c) {
  std::string line = c.program;
  for (const std::string& a : c.args) line += " " + a;
  return line;
}

// Keeps a failed case: the source, how it was compiled and what it printed.
std::string keep_failure(const Options& o, std::string* fail_dir, const Case& c, const Verdict& v) {
  std::error_code ec;
  if (fail_dir->empty()) {
    std::string templ = (fs::temp_directory_path(ec) / "zvfuzz-failures-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) return "";
    *fail_dir = templ;
  }
  const std::string dir = *fail_dir + "/" + std::to_string(o.seed) + "-" + std::to_string(c.iteration) + "-" + v.kind;
  fs::create_directories(dir, ec);
  fs::copy_file(c.dir + "/prog.c", dir + "/prog.c", fs::copy_options::overwrite_existing, ec);
  for (const char* f : {"stdout.txt", "stderr.txt", "prog.err"})
    if (fs::exists(c.dir + "/" + f)) fs::copy_file(c.dir + "/" + f, dir + "/" + f, fs::copy_options::overwrite_existing, ec);
  std::string about = "base: " + c.base + "\nmutations:";
  for (const std::string& m : c.mutations) about += " " + m;
  about += "\ncommand (in the case's directory): " + command_line(c) + "\nfailure: " + v.kind + ": " + v.signature +
           "\nrepeat: zv_compiler_fuzz -s " + std::to_string(o.seed) + " -i " + std::to_string(c.iteration) +
           " -n 1\n";
  zvtest::write_file(dir + "/case.txt", about);
  return dir;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse_options(argc, argv, &o)) {
    usage();
    return 2;
  }
  o.fail_dir = o.fail_dir.empty() ? "" : fs::absolute(o.fail_dir).string();

  std::vector<Source> sources;
  add_sources(zvtest::fixture("corpus"), &sources);
  add_sources(zvtest::fixture("compiler"), &sources);
  add_sources(ZV_EXAMPLES_DIR, &sources);
  for (const std::string& d : o.seed_dirs) add_sources(d, &sources);
  if (sources.empty()) {
    std::fprintf(stderr, "zv_compiler_fuzz: no C sources found\n");
    return 2;
  }
  std::vector<std::string> donors;
  for (const Source& s : sources) donors.push_back(s.text);

  std::error_code ec;
  std::string work = (fs::temp_directory_path(ec) / "zvfuzz-XXXXXX").string();
  if (::mkdtemp(work.data()) == nullptr) {
    std::perror("zv_compiler_fuzz: mkdtemp");
    return 2;
  }
  // Leaks are left to process exit by design; the sanitizers report the rest.
  const char* asan = std::getenv("ASAN_OPTIONS");
  ::setenv("ASAN_OPTIONS", (std::string(asan != nullptr ? asan : "") + ":detect_leaks=0").c_str(), 1);
  ::setenv("UBSAN_OPTIONS", "print_stacktrace=1", 1);

  std::printf("zv_compiler_fuzz: seed %llu, iterations %llu from %llu, %zu sources, %d jobs\n",
              static_cast<unsigned long long>(o.seed), static_cast<unsigned long long>(o.iterations),
              static_cast<unsigned long long>(o.first), sources.size(), o.jobs);
  std::fflush(stdout);

  std::map<std::string, int> by_kind;
  std::map<std::string, int> by_signature;
  std::map<std::string, std::string> example_of;  // signature -> the first kept case
  std::uint64_t compiled = 0, rejected = 0;
  std::vector<Case> running;
  std::uint64_t next = o.first;
  const std::uint64_t end = o.first + o.iterations;
  const auto started = std::chrono::steady_clock::now();

  ::signal(SIGINT, request_stop);
  ::signal(SIGTERM, request_stop);
  while (next < end || !running.empty()) {
    if (g_stop != 0) {
      for (const Case& c : running) {
        ::kill(-c.pid, SIGKILL);
        ::kill(c.pid, SIGKILL);
        ::waitpid(c.pid, nullptr, 0);
      }
      fs::remove_all(work, ec);
      std::printf("zv_compiler_fuzz: stopped after %llu compiles\n",
                  static_cast<unsigned long long>(next - o.first - running.size()));
      return 1;
    }
    while (next < end && static_cast<int>(running.size()) < o.jobs) {
      Case c = make_case(o, next, sources, donors);
      c.dir = work + "/job" + std::to_string(next);
      fs::create_directories(c.dir, ec);
      zvtest::write_file(c.dir + "/prog.c", c.text);
      c.started = std::chrono::steady_clock::now();
      c.pid = start(c);
      if (o.verbose) std::printf("iteration %llu: %s\n", static_cast<unsigned long long>(next), command_line(c).c_str());
      running.push_back(std::move(c));
      ++next;
    }
    bool progressed = false;
    for (auto it = running.begin(); it != running.end();) {
      int status = 0;
      const pid_t r = ::waitpid(it->pid, &status, WNOHANG);
      if (r == 0) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - it->started).count();
        if (seconds > o.timeout && !it->timed_out) {
          it->timed_out = true;
          ::kill(-it->pid, SIGKILL);
          ::kill(it->pid, SIGKILL);
        }
        ++it;
        continue;
      }
      progressed = true;
      Case c = std::move(*it);
      it = running.erase(it);
      c.wait_status = status;
      // Whatever the group left behind ends with it.
      ::kill(-c.pid, SIGKILL);
      const Verdict v = judge(c);
      if (v.kind.empty()) {
        (fs::exists(c.dir + "/prog.o") ? compiled : rejected)++;
      } else {
        by_kind[v.kind]++;
        const std::string kept = keep_failure(o, &o.fail_dir, c, v);
        if (by_signature[v.signature]++ == 0) example_of[v.signature] = kept;
        std::printf("FAIL iteration %llu [%s] %s\n  %s\n  kept in %s\n", static_cast<unsigned long long>(c.iteration),
                    v.kind.c_str(), v.signature.c_str(), command_line(c).c_str(), kept.c_str());
        std::fflush(stdout);
      }
      fs::remove_all(c.dir, ec);
      const std::uint64_t done = c.iteration + 1 - o.first;
      if (o.iterations >= 1000 && done % 250 == 0) {
        std::printf("... about %llu compiles done\n", static_cast<unsigned long long>(done));
        std::fflush(stdout);
      }
    }
    if (!progressed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  fs::remove_all(work, ec);

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  int failures = 0;
  for (const auto& [kind, count] : by_kind) failures += count;
  std::printf("zv_compiler_fuzz: %llu compiles in %.0f s: %llu objects, %llu rejected with messages, %d failures\n",
              static_cast<unsigned long long>(o.iterations), seconds, static_cast<unsigned long long>(compiled),
              static_cast<unsigned long long>(rejected), failures);
  for (const auto& [kind, count] : by_kind) std::printf("  %-20s %d\n", kind.c_str(), count);
  if (!by_signature.empty()) std::printf("distinct failures:\n");
  for (const auto& [signature, count] : by_signature)
    std::printf("  %5d  %s\n         e.g. %s\n", count, signature.c_str(), example_of[signature].c_str());
  return failures == 0 ? 0 : 1;
}
