#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/lock/InstanceLock.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedEnv.h"

namespace zid {
namespace {

using test::ScopedEnv;

// The pid keeps test runs apart from each other and from a real downloader's lock.
std::string uniqueName(const char* what) {
  return std::string("zid-test-") + what + "-" + std::to_string(getpid());
}

// Tries the lock from a fresh process, which reports the result as its exit status.
InstanceLock::Result acquireInOtherProcess(const std::string& name) {
  test::ChildProcess child;
  const bool started = child.startCall([&] {
    InstanceLock lock;
    return static_cast<int>(lock.acquire(name));
  });
  const int status = started ? child.waitForExit(60000) : -1;
  if (status < 0) {
    ADD_FAILURE() << "the other process did not run";
    return InstanceLock::Result::kUnavailable;
  }
  return static_cast<InstanceLock::Result>(status);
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
  test::ChildProcess sleeper;
  ASSERT_TRUE(sleeper.start({"sleep", "30"}));
  lock.reset();
  // start() returns once the child's exec has closed its descriptors, but the kernel may let
  // go of the lock a moment after the pipe that told us so: try for up to 5 s. A child that
  // had inherited the lock would hold it for its whole 30 s.
  InstanceLock::Result result = InstanceLock::Result::kAlreadyRunning;
  for (int i = 0; i < 100 && result == InstanceLock::Result::kAlreadyRunning; ++i) {
    if (i > 0) usleep(50 * 1000);
    result = acquireInOtherProcess(name);
  }
  EXPECT_EQ(InstanceLock::Result::kAcquired, result);
  sleeper.signal(SIGKILL);
  sleeper.waitForExit(60000);
  EXPECT_FALSE(sleeper.running());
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

// The folder every copy of this user falls back to, whatever its environment.
std::string userFolder() {
  const std::string uid = std::to_string(geteuid());
  struct stat st;
  const std::string run = "/run/user/" + uid;
  if (lstat(run.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
      (st.st_mode & 0777) == 0700) {
    return run;
  }
  return "/tmp/zid-" + uid;
}

// A user id that is not ours, for files "another user" made (only root can make them).
const uid_t kOtherUser = 54321;

// Runtime-folder candidates of every kind, made in a private temporary folder.
class RuntimeDirs {
 public:
  RuntimeDirs() {
    mkdir(private_.c_str(), 0700);
    close(open(file_.c_str(), O_WRONLY | O_CREAT, 0600));
    mkdir(readOnly_.c_str(), 0500);
    mkdir(open_.c_str(), 0700);
    chmod(open_.c_str(), 0755);
    symlink(private_.c_str(), link_.c_str());
    mkdir(foreign_.c_str(), 0700);
    if (geteuid() == 0) foreignMade_ = chown(foreign_.c_str(), kOtherUser, kOtherUser) == 0;
  }
  ~RuntimeDirs() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  static std::string madeRoot() {
    char dir[] = "/tmp/zid-runtime-XXXXXX";
    return mkdtemp(dir) ? dir : "";
  }

  const std::string root_ = madeRoot();
  const std::string private_ = root_ + "/private";
  const std::string file_ = root_ + "/plain-file";
  const std::string readOnly_ = root_ + "/read-only";
  const std::string open_ = root_ + "/open-to-all";
  const std::string link_ = root_ + "/link-to-private";
  const std::string foreign_ = root_ + "/another-users";
  bool foreignMade_ = false;
};

TEST(InstanceLock, RuntimeDirIsUsedOnlyWhenItIsAPrivateFolder) {
  RuntimeDirs dirs;
  ASSERT_FALSE(dirs.root_.empty());
  const std::string name = uniqueName("path");
  const std::string fallback = userFolder() + "/" + name + ".lock";
  struct Case {
    const char* runtimeDir;  // null: unset
    std::string expected;
  };
  std::vector<Case> cases = {
      {dirs.private_.c_str(), dirs.private_ + "/" + name + ".lock"},
      {nullptr, fallback},
      {"", fallback},
      {"relative/run", fallback},
      {dirs.file_.c_str(), fallback},
      {"/nonexistent/zid-runtime", fallback},
      {dirs.readOnly_.c_str(), fallback},
      {dirs.open_.c_str(), fallback},
      {dirs.link_.c_str(), fallback},
  };
  if (dirs.foreignMade_) cases.push_back({dirs.foreign_.c_str(), fallback});
  for (const Case& c : cases) {
    ScopedEnv env("XDG_RUNTIME_DIR", c.runtimeDir);
    EXPECT_EQ(c.expected, InstanceLock::pathFor(name)) << (c.runtimeDir ? c.runtimeDir : "unset");
    InstanceLock lock;
    EXPECT_EQ(InstanceLock::Result::kAcquired, lock.acquire(name));
    EXPECT_EQ(0, access(c.expected.c_str(), F_OK)) << "the lock lives where pathFor says";
  }
  unlink(fallback.c_str());
}

TEST(InstanceLock, CopiesWithDifferentRuntimeDirsStillExcludeEachOther) {
  RuntimeDirs dirs;
  ASSERT_FALSE(dirs.root_.empty());
  const std::string name = uniqueName("apart");
  ScopedEnv env("XDG_RUNTIME_DIR", nullptr);
  InstanceLock first;
  ASSERT_EQ(InstanceLock::Result::kAcquired, first.acquire(name));
  const std::string user = userFolder();
  // Unset, unusable, or the user's own folder: all meet at the same lock.
  std::vector<const char*> values = {nullptr, "", "relative/run", "/nonexistent/zid-runtime",
                                     user.c_str()};
  for (const std::string* dir : {&dirs.file_, &dirs.open_, &dirs.link_, &dirs.readOnly_}) {
    values.push_back(dir->c_str());
  }
  if (dirs.foreignMade_) values.push_back(dirs.foreign_.c_str());
  for (const char* value : values) {
    env.set(value);
    EXPECT_EQ(InstanceLock::Result::kAlreadyRunning, acquireInOtherProcess(name))
        << (value ? value : "unset");
  }
  env.set(nullptr);
  unlink(InstanceLock::pathFor(name).c_str());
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
  const std::string fifoName = uniqueName("fifo");
  ASSERT_EQ(0, mkfifo(InstanceLock::pathFor(fifoName).c_str(), 0600));
  std::vector<std::string> names = {folderName, linkName, fifoName};
  // Another user's lock file, which they could hold for ever.
  const std::string foreignName = uniqueName("foreign");
  const std::string foreignFile = InstanceLock::pathFor(foreignName);
  close(open(foreignFile.c_str(), O_RDWR | O_CREAT, 0666));
  if (geteuid() == 0 && chown(foreignFile.c_str(), kOtherUser, kOtherUser) == 0) {
    names.push_back(foreignName);
  }

  for (const std::string& name : names) {
    InstanceLock lock;
    std::string why;
    EXPECT_EQ(InstanceLock::Result::kUnavailable, lock.acquire(name, &why)) << name;
    EXPECT_NE(std::string::npos, why.find(InstanceLock::pathFor(name))) << why;
  }
  EXPECT_NE(0, access(target.c_str(), F_OK)) << "a planted symlink is never followed";
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

TEST(InstanceLock, AFolderThatIsNotPrivatelyOursIsNotTrusted) {
  RuntimeDirs dirs;
  ASSERT_FALSE(dirs.root_.empty());
  const std::string name = uniqueName("trust");
  struct Case {
    std::string folder;
    const char* why;
  };
  std::vector<Case> cases = {
      {dirs.open_, "mode"},
      {dirs.readOnly_, "mode"},
      {dirs.link_, dirs.link_.c_str()},
      {dirs.file_, dirs.file_.c_str()},
  };
  if (dirs.foreignMade_) cases.push_back({dirs.foreign_, "another user"});  // root only
  for (const Case& c : cases) {
    InstanceLock lock;
    std::string why;
    EXPECT_EQ(InstanceLock::Result::kUnavailable, lock.acquireIn(c.folder, name, &why)) << c.folder;
    EXPECT_NE(std::string::npos, why.find(c.why)) << why;
    EXPECT_NE(0, access((c.folder + "/" + name + ".lock").c_str(), F_OK)) << c.folder;
  }
}

TEST(InstanceLock, AMissingFolderIsMadePrivateWhateverTheUmask) {
  RuntimeDirs dirs;
  ASSERT_FALSE(dirs.root_.empty());
  const std::string folder = dirs.root_ + "/made";
  const mode_t old = umask(0277);
  InstanceLock lock;
  EXPECT_EQ(InstanceLock::Result::kAcquired, lock.acquireIn(folder, uniqueName("made")));
  umask(old);
  struct stat st;
  ASSERT_EQ(0, lstat(folder.c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(0700u, st.st_mode & 0777);
}

// The holder leaves a note in its lock file (which window to raise); a copy kept out reads it,
// and a note that would not fit or spans lines is refused whole.
TEST(InstanceLock, TheHolderLeavesANoteTheOthersRead) {
  const std::string name = uniqueName("note");
  const std::string folder =
      InstanceLock::pathFor(name).substr(0, InstanceLock::pathFor(name).rfind('/'));
  InstanceLock unheld;
  EXPECT_FALSE(unheld.publish("x11 1 :0"));
  {
    InstanceLock lock;
    ASSERT_EQ(InstanceLock::Result::kAcquired, lock.acquire(name));
    EXPECT_EQ("", InstanceLock::noteOf(name));
    ASSERT_TRUE(lock.publish("x11 4194305 :12"));
    ASSERT_TRUE(lock.publish("x11 7 :3"));  // shorter: nothing of the old one stays
    EXPECT_EQ("x11 7 :3", InstanceLock::noteOf(name));
    EXPECT_EQ("x11 7 :3", InstanceLock::noteIn(folder, name));
    EXPECT_FALSE(lock.publish(std::string(InstanceLock::kNoteBytes + 1, 'x')));
    EXPECT_FALSE(lock.publish("x11 7 :3\nmore"));
    EXPECT_EQ("x11 7 :3", InstanceLock::noteOf(name));
    // The note does not cost the lock.
    EXPECT_EQ(InstanceLock::Result::kAlreadyRunning, acquireInOtherProcess(name));
  }
  unlink(InstanceLock::pathFor(name).c_str());
  EXPECT_EQ("", InstanceLock::noteOf(name));
}

}  // namespace
}  // namespace zid
