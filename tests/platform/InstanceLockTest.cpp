#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/lock/InstanceLock.h"
#include "tests/support/ScopedEnv.h"

extern char** environ;

namespace zid {
namespace {

using test::ScopedEnv;

// The pid keeps test runs apart from each other and from a real downloader's lock.
std::string uniqueName(const char* what) {
  return std::string("zid-test-") + what + "-" + std::to_string(getpid());
}

// Tries the lock from a fresh process, which reports the result as its exit status.
InstanceLock::Result acquireInOtherProcess(const std::string& name) {
  pid_t child = fork();
  if (child == 0) {
    InstanceLock lock;
    _exit(static_cast<int>(lock.acquire(name)));
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    ADD_FAILURE() << "the other process did not run";
    return InstanceLock::Result::kUnavailable;
  }
  return static_cast<InstanceLock::Result>(WEXITSTATUS(status));
}

TEST(InstanceLock, OtherProcessesAreKeptOutUntilRelease) {
  const std::string name = uniqueName("held");
  {
    InstanceLock lock;
    ASSERT_EQ(InstanceLock::Result::kAcquired, lock.acquire(name));
    EXPECT_EQ(InstanceLock::Result::kAlreadyRunning, acquireInOtherProcess(name));
    // A second lock object of our own is kept out too: the lock belongs to the open file.
    InstanceLock again;
    EXPECT_EQ(InstanceLock::Result::kAlreadyRunning, again.acquire(name));
    // Acquiring again with the same object keeps holding it.
    EXPECT_EQ(InstanceLock::Result::kAcquired, lock.acquire(name));
    EXPECT_EQ(InstanceLock::Result::kAlreadyRunning, acquireInOtherProcess(name));
  }
  EXPECT_EQ(InstanceLock::Result::kAcquired, acquireInOtherProcess(name));
  unlink(InstanceLock::pathFor(name).c_str());
}

TEST(InstanceLock, ProgramsWeStartDoNotInheritIt) {
  const std::string name = uniqueName("exec");
  auto lock = std::make_unique<InstanceLock>();
  ASSERT_EQ(InstanceLock::Result::kAcquired, lock->acquire(name));
  // glibc's posix_spawn returns once the child has exec'd, so close-on-exec has happened.
  pid_t sleeper = -1;
  char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
  ASSERT_EQ(0, posix_spawnp(&sleeper, "sleep", nullptr, nullptr, argv, environ));
  lock.reset();
  EXPECT_EQ(InstanceLock::Result::kAcquired, acquireInOtherProcess(name));
  kill(sleeper, SIGKILL);
  EXPECT_EQ(sleeper, waitpid(sleeper, nullptr, 0));
  unlink(InstanceLock::pathFor(name).c_str());
}

TEST(InstanceLock, LockFileIsPrivateToTheUser) {
  const std::string name = uniqueName("mode");
  InstanceLock lock;
  ASSERT_EQ(InstanceLock::Result::kAcquired, lock.acquire(name));
  struct stat st;
  ASSERT_EQ(0, stat(InstanceLock::pathFor(name).c_str(), &st));
  EXPECT_EQ(0u, st.st_mode & 077);
  unlink(InstanceLock::pathFor(name).c_str());
}

TEST(InstanceLock, RuntimeDirIsUsedOnlyWhenItIsAWritableFolder) {
  char dir[] = "/tmp/zid-runtime-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string runtime = dir;
  const std::string file = runtime + "/plain-file";
  close(open(file.c_str(), O_WRONLY | O_CREAT, 0600));
  const std::string readOnly = runtime + "/read-only";
  ASSERT_EQ(0, mkdir(readOnly.c_str(), 0500));

  const std::string name = uniqueName("path");
  const std::string fallback = "/tmp/" + name + "-" + std::to_string(getuid()) + ".lock";
  struct Case {
    const char* runtimeDir;  // null: unset
    std::string expected;
  };
  std::vector<Case> cases = {
      {runtime.c_str(), runtime + "/" + name + ".lock"},
      {nullptr, fallback},
      {"", fallback},
      {"relative/run", fallback},
      {file.c_str(), fallback},
      {"/nonexistent/zid-runtime", fallback},
  };
  // Root may write anywhere, so a read-only folder only shows for other users.
  if (geteuid() != 0) cases.push_back({readOnly.c_str(), fallback});
  for (const Case& c : cases) {
    ScopedEnv env("XDG_RUNTIME_DIR", c.runtimeDir);
    EXPECT_EQ(c.expected, InstanceLock::pathFor(name)) << (c.runtimeDir ? c.runtimeDir : "unset");
    InstanceLock lock;
    EXPECT_EQ(InstanceLock::Result::kAcquired, lock.acquire(name));
    EXPECT_EQ(0, access(c.expected.c_str(), F_OK)) << "the lock lives where pathFor says";
  }
  unlink(fallback.c_str());
  std::error_code ignored;
  std::filesystem::remove_all(runtime, ignored);
}

TEST(InstanceLock, UnopenableLockFileIsUnavailable) {
  char dir[] = "/tmp/zid-runtime-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  ScopedEnv env("XDG_RUNTIME_DIR", dir);
  const std::string folderName = uniqueName("folder");
  ASSERT_EQ(0, mkdir(InstanceLock::pathFor(folderName).c_str(), 0700));
  const std::string linkName = uniqueName("link");
  const std::string target = std::string(dir) + "/target";
  ASSERT_EQ(0, symlink(target.c_str(), InstanceLock::pathFor(linkName).c_str()));

  InstanceLock lock;
  EXPECT_EQ(InstanceLock::Result::kUnavailable, lock.acquire(folderName));
  EXPECT_EQ(InstanceLock::Result::kUnavailable, lock.acquire(linkName));
  EXPECT_NE(0, access(target.c_str(), F_OK)) << "a planted symlink is never followed";
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace
}  // namespace zid
