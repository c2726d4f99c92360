// The file rule of a run: inputs are never replaced or removed, only the
// run's own outputs are removed, and device or FIFO outputs are written
// through. Temporary files go when the program is stopped by a signal.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>
#include <thread>

#include "platform/atomic_file.h"
#include "platform/path.h"
#include "platform/private_dir.h"
#include "platform/run_files.h"
#include "platform/temp_cleanup.h"
#include "testsupport.h"

namespace {

class RunFiles : public zvtest::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    platform::forget_run_files();
  }
  void TearDown() override {
    platform::forget_run_files();
    TempDirTest::TearDown();
  }
};

mode_t mode_of(const std::string& name) {
  struct stat st {};
  EXPECT_EQ(::stat(name.c_str(), &st), 0) << name;
  return st.st_mode & 07777;
}

ino_t inode(const std::string& name) {
  struct stat st {};
  EXPECT_EQ(::stat(name.c_str(), &st), 0) << name;
  return st.st_ino;
}

TEST_F(RunFiles, AnInputIsRefusedUnderEverySpelling) {
  zvtest::write_file(path("in.c"), "source");
  ASSERT_EQ(::link(path("in.c").c_str(), path("hard.c").c_str()), 0);
  ASSERT_EQ(::symlink("in.c", path("soft.c").c_str()), 0);
  platform::note_input_file(path("in.c"));
  platform::note_input_file(path("missing.c"));  // nothing to protect

  using platform::OutputTarget;
  EXPECT_EQ(platform::claim_output_file(path("in.c")), OutputTarget::input);
  EXPECT_EQ(platform::claim_output_file(dir() + "//./in.c"), OutputTarget::input);
  EXPECT_EQ(platform::claim_output_file(path("hard.c")), OutputTarget::input);
  EXPECT_EQ(platform::claim_output_file(path("soft.c")), OutputTarget::input);
  EXPECT_EQ(platform::claim_output_file(path("missing.c")), OutputTarget::file);
  EXPECT_EQ(platform::claim_output_file(path("new.o")), OutputTarget::file);

  // Nor can it be removed, even once claimed in an earlier state of the run.
  EXPECT_FALSE(platform::remove_output_file(path("in.c")));
  EXPECT_EQ(zvtest::read_file(path("in.c")), "source");

  // A library rewritten in place stops being an input.
  platform::release_input_file(path("hard.c"));
  EXPECT_EQ(platform::claim_output_file(path("in.c")), OutputTarget::file);
}

TEST_F(RunFiles, OnlyAClaimedRegularOutputIsRemoved) {
  zvtest::write_file(path("old.o"), "stale");
  zvtest::write_file(path("other.o"), "keep");
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(path("dir.o").c_str(), 0700), 0);

  EXPECT_FALSE(platform::remove_output_file(path("old.o")));  // not claimed yet
  EXPECT_EQ(platform::claim_output_file(path("old.o")), platform::OutputTarget::file);
  EXPECT_TRUE(platform::remove_output_file(path("old.o")));
  EXPECT_FALSE(zvtest::exists(path("old.o")));

  EXPECT_FALSE(platform::remove_output_file(path("other.o")));
  EXPECT_EQ(platform::claim_output_file(path("pipe")), platform::OutputTarget::special);
  EXPECT_FALSE(platform::remove_output_file(path("pipe")));
  EXPECT_EQ(platform::claim_output_file(path("dir.o")), platform::OutputTarget::file);
  EXPECT_FALSE(platform::remove_output_file(path("dir.o")));

  struct stat st {};
  ASSERT_EQ(::stat(path("pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_TRUE(platform::is_directory(path("dir.o")));
  EXPECT_EQ(zvtest::read_file(path("other.o")), "keep");

  // A new run has claimed nothing.
  platform::forget_run_files();
  zvtest::write_file(path("old.o"), "stale");
  EXPECT_FALSE(platform::remove_output_file(path("old.o")));
}

TEST_F(RunFiles, AtomicFileRefusesAnInputAtOpenAndAtCommit) {
  zvtest::write_file(path("src.asm"), "source");
  zvtest::write_file(path("inc.lst"), "include");
  const ino_t src = inode(path("src.asm"));
  const ino_t inc = inode(path("inc.lst"));
  platform::note_input_file(path("src.asm"));

  platform::AtomicFile refused;
  EXPECT_FALSE(refused.open(path("src.asm")));
  EXPECT_TRUE(refused.refused());

  // An include read after the output was opened is found at commit.
  platform::AtomicFile late;
  ASSERT_TRUE(late.open(path("inc.lst")));
  std::fputs("listing", late.stream());
  platform::note_input_file(path("inc.lst"));
  EXPECT_FALSE(late.commit());
  EXPECT_TRUE(late.refused());

  EXPECT_EQ(zvtest::read_file(path("src.asm")), "source");
  EXPECT_EQ(zvtest::read_file(path("inc.lst")), "include");
  EXPECT_EQ(inode(path("src.asm")), src);
  EXPECT_EQ(inode(path("inc.lst")), inc);
  EXPECT_EQ(platform::list_directory(dir()), (std::vector<std::string>{"inc.lst", "src.asm"}));
}

TEST_F(RunFiles, AtomicFileWritesThroughAFifoAndADevice) {
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = zvtest::read_file(path("pipe")); });
  platform::AtomicFile pipe;
  ASSERT_TRUE(pipe.open(path("pipe")));
  std::fputs("through", pipe.stream());
  EXPECT_TRUE(pipe.commit());
  reader.join();
  EXPECT_EQ(received, "through");

  // A device node of our own with the numbers of the null device: written,
  // then thrown away, it stays the device node it was.
  const std::string node = path("null");
  if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "no device nodes here";
  for (bool keep : {true, false}) {
    platform::AtomicFile dev;
    ASSERT_TRUE(dev.open(node));
    std::fputs("discarded", dev.stream());
    if (keep) {
      EXPECT_TRUE(dev.commit());
    }
  }
  struct stat st {};
  ASSERT_EQ(::stat(node.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(st.st_rdev, makedev(1, 3));
  EXPECT_EQ(platform::list_directory(dir()), (std::vector<std::string>{"null", "pipe"}));
}

// A child opens outputs and is stopped by each catchable signal; none of its
// temporary files may stay. An ignored signal stays ignored.
TEST_F(RunFiles, TemporaryFilesGoWhenTheProgramIsStoppedBySignal) {
  struct rlimit no_core {0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // More files under way than any fixed table would hold.
      std::vector<std::unique_ptr<platform::AtomicFile>> files;
      for (int i = 0; i < 100; ++i) {
        files.push_back(std::make_unique<platform::AtomicFile>());
        if (!files.back()->open(path("o" + std::to_string(i) + ".out"))) ::_exit(2);
      }
      std::fputs("unfinished", files[0]->stream());
      ::raise(sig);
      ::_exit(3);  // not reached: the signal ends the child
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << sig << " status " << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_TRUE(platform::list_directory(dir()).empty()) << sig;
  }

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGHUP, SIG_IGN);
    platform::AtomicFile a;
    if (!a.open(path("a.out"))) ::_exit(2);
    ::raise(SIGHUP);
    ::_exit(a.commit() ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(platform::list_directory(dir()), (std::vector<std::string>{"a.out"}));
}

// A batch of outputs over older files (and links to older files) stopped
// by SIGTERM at moments spread over its run, the commit included: every
// output is then all older or all new, and no temporary or second name of
// an older file is left.
TEST_F(RunFiles, ABatchStoppedPartWayLeavesAllOlderOrAllNew) {
  const int n = 60;
  ASSERT_EQ(::mkdir(path("held").c_str(), 0755), 0);
  auto name = [&](int i) { return path("o" + std::to_string(i)); };
  auto reset = [&] {
    for (int i = 0; i < n; ++i) {
      ::unlink(name(i).c_str());
      if (i % 4 == 3) {
        zvtest::write_file(path("held/o" + std::to_string(i)), "older\n");
        ASSERT_EQ(::symlink(("held/o" + std::to_string(i)).c_str(), name(i).c_str()), 0);
      } else if (i % 4 != 2) {
        zvtest::write_file(name(i), "older\n");
      }
    }
  };
  // The child writes the batch after `delay` microseconds of a timer that
  // raises SIGTERM; the timer is drawn over the time a whole run takes.
  auto run_child = [&](long delay_us) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    platform::forget_run_files();
    timer_t timer;
    struct sigevent ev {};
    ev.sigev_notify = SIGEV_SIGNAL;
    ev.sigev_signo = SIGTERM;
    if (delay_us > 0) {
      if (::timer_create(CLOCK_MONOTONIC, &ev, &timer) != 0) ::_exit(5);
      struct itimerspec at {};
      at.it_value.tv_sec = delay_us / 1000000;
      at.it_value.tv_nsec = (delay_us % 1000000) * 1000;
      ::timer_settime(timer, 0, &at, nullptr);
    }
    platform::OutputBatch batch;
    std::vector<std::unique_ptr<platform::AtomicFile>> files;
    for (int i = 0; i < n; ++i) {
      files.push_back(std::make_unique<platform::AtomicFile>());
      if (!files.back()->open(name(i))) ::_exit(2);
      std::fputs("new\n", files.back()->stream());
      if (!files.back()->commit()) ::_exit(3);
    }
    ::_exit(batch.commit() ? 0 : 4);
  };
  reset();
  const auto began = std::chrono::steady_clock::now();
  pid_t child = run_child(0);
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const long length_us = static_cast<long>(
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - began).count());
  int stopped = 0;
  for (int k = 1; k <= 12; ++k) {
    const long delay = std::max(1L, length_us * k / 10);
    SCOPED_TRACE(testing::Message() << "stop at " << delay << " of " << length_us << " us");
    reset();
    child = run_child(delay);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), SIGTERM);
      ++stopped;
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    int older = 0, newer = 0, absent = 0;
    for (int i = 0; i < n; ++i) {
      struct stat st {};
      const bool there = ::lstat(name(i).c_str(), &st) == 0;
      if (i % 4 == 3) {
        EXPECT_TRUE(there && S_ISLNK(st.st_mode)) << i;
      }
      if (!there) {
        EXPECT_EQ(i % 4, 2) << i;
        ++absent;
        continue;
      }
      const std::string text = zvtest::read_file(name(i));
      if (i % 4 == 2) {
        EXPECT_EQ(text, "new\n") << i;
        ++newer;
      } else if (text == "older\n") {
        ++older;
      } else {
        EXPECT_EQ(text, "new\n") << i;
        ++newer;
      }
    }
    EXPECT_TRUE(older == 0 || newer == 0) << older << " older, " << newer << " new, " << absent << " absent";
    for (const char* d : {".", "held"})
      for (const std::string& f : platform::list_directory(path(d)))
        EXPECT_TRUE(f.find(".tmp") == std::string::npos && f.find(".old") == std::string::npos) << f;
  }
  EXPECT_GT(stopped, 0);
}

// The caller's own bits decide, as `rm` judges a write-protected file: the
// owner's for the owner (root included), else the group's or the others'.
TEST_F(RunFiles, WriteProtectionFollowsTheBitsThatApplyToTheCaller) {
  struct Case {
    mode_t mode;
    bool foreign;  // owned by another user and group (needs root to make)
    bool is_protected;
  };
  const Case cases[] = {
      {0644, false, false}, {0444, false, true}, {0200, false, false}, {0464, false, true},
      {0646, true, false},  {0664, true, true},
  };
  for (const Case& c : cases) {
    const std::string name = path("f" + std::to_string(c.mode) + (c.foreign ? "x" : ""));
    zvtest::write_file(name, "old");
    if (c.foreign && (::geteuid() != 0 || ::chown(name.c_str(), 54321, 54321) != 0)) continue;
    ASSERT_EQ(::chmod(name.c_str(), c.mode), 0);
    EXPECT_EQ(platform::is_write_protected(name), c.is_protected) << std::oct << c.mode << " " << c.foreign;
  }
  EXPECT_FALSE(platform::is_write_protected(path("missing")));
}

TEST_F(RunFiles, AReplacedFileKeepsItsModeAndAProtectedOneIsKept) {
  zvtest::write_file(path("shared.o"), "old");
  ASSERT_EQ(::chmod(path("shared.o").c_str(), 0640), 0);
  ASSERT_TRUE(platform::write_file_atomically(path("shared.o"), "new", 3));
  EXPECT_EQ(zvtest::read_file(path("shared.o")), "new");
  EXPECT_EQ(mode_of(path("shared.o")), 0640u);

  // Write-protected: neither replaced nor removed, whoever runs us.
  zvtest::write_file(path("kept.o"), "old");
  ASSERT_EQ(::chmod(path("kept.o").c_str(), 0444), 0);
  platform::AtomicFile out;
  errno = 0;
  EXPECT_FALSE(out.open(path("kept.o")));
  EXPECT_EQ(errno, EACCES);
  EXPECT_FALSE(out.refused());
  EXPECT_FALSE(platform::remove_output_file(path("kept.o")));
  EXPECT_EQ(zvtest::read_file(path("kept.o")), "old");
  EXPECT_EQ(mode_of(path("kept.o")), 0444u);
  EXPECT_EQ(platform::list_directory(dir()), (std::vector<std::string>{"kept.o", "shared.o"}));

  // Replacing another user's file (as root) keeps its owners as well.
  if (::geteuid() != 0) return;
  zvtest::write_file(path("theirs.o"), "old");
  ASSERT_EQ(::chown(path("theirs.o").c_str(), 54321, 54322), 0);
  ASSERT_EQ(::chmod(path("theirs.o").c_str(), 0646), 0);  // the others' bits let root write
  ASSERT_TRUE(platform::write_file_atomically(path("theirs.o"), "new", 3));
  struct stat st {};
  ASSERT_EQ(::stat(path("theirs.o").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 54321u);
  EXPECT_EQ(st.st_gid, 54322u);
  EXPECT_EQ(st.st_mode & 07777, 0646u);
}

TEST_F(RunFiles, SameFileUnderAnySpelling) {
  zvtest::write_file(path("a.o"), "");
  ASSERT_EQ(::link(path("a.o").c_str(), path("hard.o").c_str()), 0);
  ASSERT_EQ(::symlink("a.o", path("soft.o").c_str()), 0);
  EXPECT_TRUE(platform::same_output_file(path("a.o"), dir() + "/./sub/../a.o"));
  EXPECT_TRUE(platform::same_output_file(path("a.o"), path("hard.o")));
  EXPECT_TRUE(platform::same_output_file(path("soft.o"), path("a.o")));
  EXPECT_TRUE(platform::same_output_file(path("new.o"), path("new.o")));  // neither exists yet
  EXPECT_FALSE(platform::same_output_file(path("a.o"), path("new.o")));
  EXPECT_FALSE(platform::same_output_file(path("x.o"), path("y.o")));
}

// A child with a private directory and an error file it has only opened is
// stopped by a signal (SIGABRT stands for an internal error): the directory
// goes with its contents, the empty error file goes, an error file that says
// something stays.
TEST_F(RunFiles, AStoppedRunTakesItsPrivateDirectoryAndAnEmptyErrorFile) {
  ::mkdir(path("tmp").c_str(), 0700);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGABRT}) {
    for (bool said : {false, true}) {
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::setenv("TMPDIR", path("tmp").c_str(), 1);
        platform::PrivateDir scratch;
        if (!scratch.create()) ::_exit(2);
        zvtest::write_file(scratch.file("p.i"), "int a;\n");
        zvtest::write_file(path("p.err"), said ? "Error [1100] something\n" : "");
        platform::register_empty_output(path("p.err").c_str());
        ::raise(sig);
        ::_exit(3);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status)) << sig << " status " << status;
      EXPECT_EQ(WTERMSIG(status), sig);
      EXPECT_TRUE(platform::list_directory(path("tmp")).empty()) << sig;
      EXPECT_EQ(zvtest::exists(path("p.err")), said) << sig;
      ::unlink(path("p.err").c_str());
    }
  }
}

}  // namespace
