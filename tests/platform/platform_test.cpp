#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "platform/atomic_file.h"
#include "platform/large_stack.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/temp_cleanup.h"
#include "testsupport.h"

namespace {

using zvtest::TempDirTest;

TEST(PlatformPath, SplitAndMakeAcceptBothSeparators) {
  struct Case {
    const char* name;
    const char* dir;
    const char* base;
    const char* ext;
  };
  const Case cases[] = {
      {"prog.c", "", "prog", ".c"},
      {"src/prog.c", "src/", "prog", ".c"},
      {"src\\sub\\prog.o", "src\\sub\\", "prog", ".o"},
      {"/abs/dir.x/noext", "/abs/dir.x/", "noext", ""},
      {"a.b.c", "", "a.b", ".c"},
      {"dir/", "dir/", "", ""},
  };
  for (const Case& c : cases) {
    platform::PathParts p = platform::split_path(c.name);
    EXPECT_EQ(p.dir, c.dir) << c.name;
    EXPECT_EQ(p.base, c.base) << c.name;
    EXPECT_EQ(p.ext, c.ext) << c.name;
  }
  EXPECT_EQ(platform::make_path("out", "prog", "o"), "out/prog.o");
  EXPECT_EQ(platform::make_path("out/", "prog", ".o"), "out/prog.o");
  EXPECT_EQ(platform::make_path("", "prog", ""), "prog");
  EXPECT_EQ(platform::base_name("a\\b/c.lib"), "c.lib");
  EXPECT_EQ(platform::join_path("lib", "/abs.o"), "/abs.o");
}

TEST(PlatformPath, FullPathFoldsDotsAndNeedsNoFile) {
  EXPECT_EQ(platform::full_path("/a/b/../c/./d.x"), "/a/c/d.x");
  EXPECT_EQ(platform::full_path("/a\\b\\c"), "/a/b/c");
  EXPECT_EQ(platform::full_path("/../.."), "/");
  std::string rel = platform::full_path("no/such/file.c");
  EXPECT_EQ(rel, platform::current_dir() + "/no/such/file.c");
}

TEST(PlatformPath, ExecutableDirIsWhereTheTestRuns) {
  std::string dir = platform::executable_dir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir[0], '/');
  EXPECT_TRUE(platform::is_directory(dir));
}

class PlatformFiles : public TempDirTest {};

TEST_F(PlatformFiles, ExistsAndList) {
  zvtest::write_file(path("b.txt"), "x");
  zvtest::write_file(path("a.txt"), "y");
  EXPECT_TRUE(platform::file_exists(path("a.txt")));
  EXPECT_FALSE(platform::file_exists(path("c.txt")));
  EXPECT_EQ(platform::list_directory(dir()), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(PlatformFiles, SlashWordIsASwitchUnlessSuchAFileExists) {
  zvtest::write_file(path("in.o"), "x");
  EXPECT_FALSE(platform::is_switch_word(path("in.o")));
  EXPECT_TRUE(platform::is_switch_word(path("missing.o")));
  EXPECT_TRUE(platform::is_switch_word("/q"));
  EXPECT_TRUE(platform::is_switch_word("-q"));
  EXPECT_FALSE(platform::is_switch_word("in.o"));
  EXPECT_FALSE(platform::is_switch_word("-"));
}

// Files named like switch letters in the root directory leave the letters
// switches: only a word with a further '/' can name a file. The root here is
// a scratch directory given through the existence check, never the real one.
TEST_F(PlatformFiles, SwitchLettersStaySwitchesWhateverTheRootHolds) {
  ASSERT_EQ(0, ::mkdir(path("sub").c_str(), 0777));
  for (const char* name : {"m", "l", "o", "sub/in.o"}) zvtest::write_file(path(name), "x");
  std::vector<std::string> asked;
  const auto inScratchRoot = [&](const std::string& word) {
    asked.push_back(word);
    return platform::file_exists(dir() + word);
  };
  struct Case {
    const char* word;
    bool isSwitch;
  };
  const Case cases[] = {
      {"/m", true}, {"/l", true}, {"/o", true}, {"/m=map", true},
      {"/sub/in.o", false},  // an absolute path of an existing file
      {"/sub/none.o", true}, {"/sub", true}, {"-o", true}, {"/", false}, {"in.o", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(platform::is_switch_word(c.word, inScratchRoot), c.isSwitch);
    EXPECT_EQ(platform::names_existing_file(c.word, inScratchRoot), std::string(c.word) == "/sub/in.o");
  }
  // Only words with a further '/' are looked up at all.
  for (const std::string& word : asked) EXPECT_NE(word.find('/', 1), std::string::npos) << word;
}

// The same on the real root, for whichever of those files this machine
// happens to have there; nothing is created at the root.
TEST(PlatformSwitches, SwitchLettersAtTheRealRoot) {
  bool any = false;
  for (const char* word : {"/m", "/l", "/o"}) {
    if (!platform::file_exists(word)) continue;
    any = true;
    EXPECT_TRUE(platform::is_switch_word(word)) << word;
  }
  if (!any) GTEST_SKIP() << "no file /m, /l or /o at the root of this machine";
}

TEST_F(PlatformFiles, AtomicFileReplacesOnlyOnCommit) {
  std::string target = path("out.bin");
  zvtest::write_file(target, "old");
  {
    platform::AtomicFile f;
    ASSERT_TRUE(f.open(target));
    std::fputs("half", f.stream());
    // Leaving without commit must keep the old file and no temporary.
  }
  EXPECT_EQ(zvtest::read_file(target), "old");
  EXPECT_EQ(platform::list_directory(dir()).size(), 1u);

  ASSERT_TRUE(platform::write_file_atomically(target, "new", 3));
  EXPECT_EQ(zvtest::read_file(target), "new");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0044, 0u) << "finished output must not stay private";

  platform::AtomicFile bad;
  EXPECT_FALSE(bad.open(path("no/such/dir/out.bin")));
}

// A batch holds the commits made while it exists: nothing is in place until
// its own commit, everything goes when it is discarded or left, an inner
// batch hands its files to the outer one, and a rename that fails names its
// target and throws the files after it away.
TEST_F(PlatformFiles, AnOutputBatchPutsItsFilesInPlaceTogether) {
  auto write = [&](const std::string& name, const std::string& text) {
    platform::AtomicFile f;
    if (!f.open(path(name))) return false;
    std::fputs(text.c_str(), f.stream());
    return f.commit();
  };
  auto files = [&] { return platform::list_directory(dir()).size(); };
  zvtest::write_file(path("a"), "old a");
  zvtest::write_file(path("b"), "old b");
  {
    platform::OutputBatch batch;
    ASSERT_TRUE(write("a", "new a"));
    ASSERT_TRUE(write("b", "new b"));
    EXPECT_EQ(zvtest::read_file(path("a")), "old a");
    EXPECT_EQ(files(), 4u);  // two finished temporary files wait
  }
  EXPECT_EQ(zvtest::read_file(path("a")), "old a");
  EXPECT_EQ(zvtest::read_file(path("b")), "old b");
  EXPECT_EQ(files(), 2u);

  {
    platform::OutputBatch outer;
    ASSERT_TRUE(write("a", "new a"));
    {
      platform::OutputBatch inner;
      ASSERT_TRUE(write("b", "new b"));
      EXPECT_TRUE(inner.commit());
    }
    EXPECT_EQ(zvtest::read_file(path("b")), "old b");
    EXPECT_TRUE(outer.commit());
    EXPECT_FALSE(outer.active());
  }
  EXPECT_EQ(zvtest::read_file(path("a")), "new a");
  EXPECT_EQ(zvtest::read_file(path("b")), "new b");
  EXPECT_EQ(files(), 2u);

  // After the batch, a commit renames at once again.
  ASSERT_TRUE(write("a", "newer a"));
  EXPECT_EQ(zvtest::read_file(path("a")), "newer a");

  // "c" becomes a directory before the batch is put in place: "a" is
  // renamed and then put back as it was, "c" and "d" after it are not
  // renamed, and no second name of the older "a" is left.
  {
    platform::OutputBatch batch;
    ASSERT_TRUE(write("a", "third a"));
    ASSERT_TRUE(write("c", "new c"));
    ASSERT_TRUE(write("d", "new d"));
    ASSERT_EQ(::mkdir(path("c").c_str(), 0755), 0);
    EXPECT_FALSE(batch.commit());
    EXPECT_EQ(batch.failed_target(), path("c"));
    EXPECT_NE(batch.error(), 0);
    EXPECT_FALSE(batch.failed_refused());
  }
  EXPECT_EQ(zvtest::read_file(path("a")), "newer a");
  EXPECT_FALSE(zvtest::exists(path("d")));
  EXPECT_EQ(files(), 3u);  // a, b and the directory c
}

// finish() makes the file whole without putting it in place; a write that
// failed is found there, with its reason, and the older file stays.
TEST_F(PlatformFiles, FinishFindsAFailedWriteBeforeAnythingIsInPlace) {
  zvtest::write_file(path("a"), "old a");
  platform::AtomicFile a;
  ASSERT_TRUE(a.open(path("a")));
  std::fputs("new a", a.stream());
  ASSERT_TRUE(a.finish());
  EXPECT_EQ(zvtest::read_file(path("a")), "old a");
  EXPECT_TRUE(a.commit());
  EXPECT_EQ(zvtest::read_file(path("a")), "new a");

  struct stat full {};
  if (::stat("/dev/full", &full) != 0 || !S_ISCHR(full.st_mode)) GTEST_SKIP() << "no /dev/full here";
  platform::AtomicFile f;
  ASSERT_TRUE(f.open("/dev/full"));
  std::fputs("text", f.stream());
  EXPECT_FALSE(f.finish());
  EXPECT_EQ(f.error(), ENOSPC);
  EXPECT_EQ(platform::with_reason("Could not write file 'x'.", f.error()),
            "Could not write file 'x': No space left on device.");
  EXPECT_EQ(platform::with_reason("Could not write file 'x'. ", 0), "Could not write file 'x': Input/output error.");
}

TEST_F(PlatformFiles, SpawnPassesArgumentsUnchangedAndGivesStatus) {
  std::string script = path("child.sh");
  zvtest::write_file(script, "#!/bin/sh\nprintf '%s|' \"$@\" > \"$1\"\nexit 7\n");
  ::chmod(script.c_str(), 0755);
  std::string record = path("args.txt");
  int status = platform::spawn_wait(script, {script, record, "a b", "\"q\"", "-x;y"});
  EXPECT_EQ(status, 7);
  EXPECT_EQ(zvtest::read_file(record), record + "|a b|\"q\"|-x;y|");
}

TEST_F(PlatformFiles, FailedStartGivesMinusOneAndCode) {
  errno = 0;
  EXPECT_EQ(platform::spawn_wait(path("missing"), {"missing"}), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(platform::spawn_error_text(ENOENT), "File or path is not found\n");
  EXPECT_EQ(platform::spawn_error_text(9999), "Unknown error [errno = 9999]\n");

  zvtest::write_file(path("plain.txt"), "not a program");
  errno = 0;
  EXPECT_EQ(platform::spawn_wait(path("plain.txt"), {"plain.txt"}), -1);
  EXPECT_EQ(errno, ENOEXEC);
}

// A program waiting for its child passes SIGINT, SIGTERM, SIGHUP and
// SIGXCPU on to it. When the child ends through the signal, so does the waiting program;
// a child that handles the signal and exits gives its status as usual.
TEST_F(PlatformFiles, SpawnPassesAStopSignalOnAndEndsAsTheChildDid) {
  const std::string plain = path("plain.sh");
  zvtest::write_file(plain, "#!/bin/sh\necho $$ > \"$1\"\nexec sleep 30\n");
  const std::string trapping = path("trap.sh");
  zvtest::write_file(trapping,
                     "#!/bin/sh\ntrap 'exit 5' INT TERM HUP XCPU\necho $$ > \"$1\"\n"
                     "while :; do sleep 0.05; done\n");
  ::chmod(plain.c_str(), 0755);
  ::chmod(trapping.c_str(), 0755);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGXCPU}) {
    for (const std::string& script : {plain, trapping}) {
      const std::string pid_file = path("pid" + std::to_string(sig));
      ::unlink(pid_file.c_str());
      const pid_t waiter = ::fork();
      ASSERT_GE(waiter, 0);
      if (waiter == 0) ::_exit(platform::spawn_wait(script, {script, pid_file}));
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (zvtest::read_file(pid_file).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_FALSE(zvtest::read_file(pid_file).empty());
      const auto sent = std::chrono::steady_clock::now();
      ::kill(waiter, sig);
      int status = 0;
      ASSERT_EQ(::waitpid(waiter, &status, 0), waiter);
      EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(10)) << "the child kept running";
      if (script == plain) {
        ASSERT_TRUE(WIFSIGNALED(status)) << sig << " status " << status;
        EXPECT_EQ(WTERMSIG(status), sig);
      } else {
        ASSERT_TRUE(WIFEXITED(status)) << sig << " status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 5);
      }
    }
  }
}

// The signals a process blocks, from the SigBlk line of its thread `tid`.
unsigned long long blocked_signals(pid_t pid, pid_t tid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
  return 0;
}

// Work on a large stack (the compile's) that puts outputs in place over and
// over, stopped by each stop signal at drawn instants: whichever thread the
// signal reaches, the outputs put in place together ("a" and "b", in a
// batch) are of one generation, every output is whole, and no temporary or
// second name is left. The thread that waits for the work holds the stop
// signals back, so the work thread takes them between its steps; with a
// second thread of work as well, the handler waits for the other thread's
// step and lets no other begin.
TEST_F(PlatformFiles, AStopWhileThreadsPutOutputsInPlaceLeavesEveryOutputWhole) {
  auto put = [&](const std::vector<std::string>& names, unsigned generation) {
    platform::OutputBatch batch;
    for (const std::string& name : names) {
      platform::AtomicFile f;
      if (!f.open(path(name))) return false;
      std::fprintf(f.stream(), "generation %u\n", generation);
      if (!f.commit()) return false;
    }
    return batch.commit();
  };
  std::mt19937 draw(81);
  int stopped = 0;
  for (bool second_thread : {false, true}) {
    for (int round = 0; round < 15; ++round) {
      const int sig = platform::kStopSignals[round % 5];  // SIGPIPE aside
      for (const char* name : {"a", "b", "c"}) zvtest::write_file(path(name), "generation 0\n");
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        struct rlimit no_core {0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        std::thread other;
        bool started = platform::run_on_large_stack(std::size_t{64} << 20, [&] {
          // The second thread is started from the work, with its mask. It
          // takes the registry's steps itself (a batch belongs to one
          // thread): a temporary file made and registered, then renamed.
          if (second_thread)
            other = std::thread([&] {
              const std::string temp = path("c.tmp"), place = path("c");
              for (;;) {
                platform::CleanupHandle handle;
                int fd;
                {
                  platform::CleanupSignalsHeld step;
                  fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                  if (fd < 0) ::_exit(3);
                  handle = platform::register_temp_file_at(AT_FDCWD, temp.c_str());
                }
                if (::write(fd, "generation c\n", 13) != 13) ::_exit(3);
                ::close(fd);
                platform::CleanupSignalsHeld step;
                if (::rename(temp.c_str(), place.c_str()) != 0) ::_exit(3);
                platform::unregister_cleanup(handle);
              }
            });
          for (unsigned g = 1;; ++g)
            if (!put({"a", "b"}, g)) ::_exit(2);
        });
        ::_exit(started ? 4 : 5);
      }
      // Once the work has started, a drawn instant of it.
      const std::string tasks = "/proc/" + std::to_string(child) + "/task";
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (platform::list_directory(tasks).size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      std::this_thread::sleep_for(std::chrono::microseconds(draw() % 30000));
      // The waiting thread (the process's first) holds every stop signal back.
      const unsigned long long blocked = blocked_signals(child, child);
      for (int stop : platform::kStopSignals) EXPECT_NE(blocked & (1ULL << (stop - 1)), 0u) << stop;
      ::kill(child, sig);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
      EXPECT_EQ(WTERMSIG(status), sig);
      stopped += WIFSIGNALED(status) ? 1 : 0;
      const std::vector<std::string> files = platform::list_directory(dir());
      EXPECT_EQ(files, (std::vector<std::string>{"a", "b", "c"})) << "signal " << sig << " round " << round;
      const std::string a = zvtest::read_file(path("a"));
      EXPECT_EQ(a, zvtest::read_file(path("b"))) << "signal " << sig << " round " << round;
      EXPECT_EQ(a.rfind("generation ", 0), 0u) << a;
      EXPECT_EQ(a.back(), '\n') << a;
      for (const std::string& f : platform::list_directory(dir())) ::unlink(path(f).c_str());
    }
  }
  EXPECT_EQ(stopped, 30);
}

}  // namespace
