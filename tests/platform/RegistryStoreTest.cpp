/*
 * Tests a store that keeps registry keys as folders under a root and each value as one file named
 * after the value, with '/', '%', "." and ".." escaped. createKey builds the whole folder chain,
 * the root included. openKey, readValue, writeValue and deleteValue need an existing key and
 * create nothing. Paths and names that cannot be stored give kInvalid. Writes go through files
 * whose names start with "%tmp.", so concurrent readers and a writer killed mid-way see only whole
 * old or new bytes. defaultRoot comes from XDG_STATE_HOME or HOME.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "platform/registry/RegistryStore.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace zid {
namespace {

// Backslash-separated; keyFolder() is the same path with slashes under the root.
const char kKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\KESTRAVO\\ZID";

std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  closedir(dir);
  return names;
}

// 0 unless |path| exists.
mode_t modeOf(const std::string& path) {
  struct stat st;
  // 07777 keeps the permission, setuid, setgid and sticky bits.
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

mode_t currentUmask() {
  // umask can only be read by setting it, so the old mask is put back at once.
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// An empty string counts only when size is 0.
bool isAll(const std::string& data, char c, size_t size) {
  return data.size() == size && data.find_first_not_of(c) == std::string::npos;
}

// Each test gets a fresh folder; the store's root inside it does not exist yet.
class RegistryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty path means the temporary folder could not be made.
    ASSERT_FALSE(dir_.path().empty());
    temp_ = dir_.path();
    root_ = temp_ + "/registry";
  }

  std::string keyFolder() const { return root_ + "/HKEY_LOCAL_MACHINE/SOFTWARE/KESTRAVO/ZID"; }

  test::TempDir dir_;
  std::string temp_;
  std::string root_;
};

TEST_F(RegistryStoreTest, RoundTripIsByteExactUnderTheStoredFileName) {
  struct Case {
    std::string name;
    std::string data;
    std::string file;  // the on-disk name: other versions of the program read it too
  };
  // '/' becomes %2F and '%' becomes %25, so "a%2Fb" stays distinct from "a/b". "." and ".." are
  // encoded because as file names they would name folders. "%tmp.1.2" becomes %25tmp.1.2, so no
  // value file ever starts with the "%tmp." temp prefix.
  const Case cases[] = {
      {"InstallPath", "/home/u/Games/潮汐收获/", "InstallPath"},
      {"潮汐收获", "中文", "潮汐收获"},
      {"Binary", std::string("\0\x01\xff\r\n\0", 6), "Binary"},
      {"Empty", "", "Empty"},
      {"a/b", "slash", "a%2Fb"},
      {"a%2Fb", "literal escape", "a%252Fb"},
      {"100%", "percent", "100%25"},
      {".", "dot", "%2E"},
      {"..", "dotdot", "%2E%2E"},
      {"...", "three dots are an ordinary name", "..."},
      {"%tmp.1.2", "looks like a temp", "%25tmp.1.2"},
  };
  RegistryStore store(root_);
  ASSERT_EQ(RegResult::kOk, store.createKey(kKey));
  for (const Case& c : cases) {
    ASSERT_EQ(RegResult::kOk, store.writeValue(kKey, c.name, c.data)) << c.name;
  }
  // For example, umask 022 gives 0644 and umask 077 gives 0600.
  const mode_t fileMode = 0644 & ~currentUmask();
  std::set<std::string> expectedFiles;
  for (const Case& c : cases) {
    // Starting from "stale" shows that the read replaces the whole string, down to empty for
    // "Empty".
    std::string read = "stale";
    EXPECT_EQ(RegResult::kOk, store.readValue(kKey, c.name, &read)) << c.name;
    EXPECT_EQ(c.data, read) << c.name;
    struct stat st;
    ASSERT_EQ(0, stat((keyFolder() + "/" + c.file).c_str(), &st)) << c.file;
    // The file holds exactly the value's bytes, with no terminator added.
    EXPECT_EQ(c.data.size(), static_cast<size_t>(st.st_size)) << "no terminator: " << c.name;
    EXPECT_EQ(fileMode, st.st_mode & 07777) << c.name;
    expectedFiles.insert(c.file);
  }
  // Only the value files remain; every temp file was renamed away.
  EXPECT_EQ(expectedFiles, namesIn(keyFolder())) << "no temp files left behind";
}

TEST_F(RegistryStoreTest, OverwriteWithAShorterValueLeavesNoTail) {
  RegistryStore store(root_);
  ASSERT_EQ(RegResult::kOk, store.createKey(kKey));
  ASSERT_EQ(RegResult::kOk, store.writeValue(kKey, "DisplayName", "a much longer old value"));
  ASSERT_EQ(RegResult::kOk, store.writeValue(kKey, "DisplayName", "new"));
  std::string read;
  ASSERT_EQ(RegResult::kOk, store.readValue(kKey, "DisplayName", &read));
  EXPECT_EQ("new", read);
  // A shorter overwrite replaces the file as a whole, so no bytes of the old value survive.
  EXPECT_EQ(std::set<std::string>{"DisplayName"}, namesIn(keyFolder()));
}

TEST_F(RegistryStoreTest, OpenKeyFindsOnlyWhatCreateKeyMade) {
  RegistryStore store(root_);
  EXPECT_EQ(RegResult::kNotFound, store.openKey(kKey));
  // A mode of 0 means the root folder was never created.
  EXPECT_EQ(0u, modeOf(root_)) << "opening must not create anything";

  ASSERT_EQ(RegResult::kOk, store.createKey(kKey));
  EXPECT_EQ(RegResult::kOk, store.createKey(kKey)) << "an existing key is success";
  // The key folder and the root made on the way are both 0755 minus the umask.
  EXPECT_EQ(0755 & ~currentUmask(), modeOf(keyFolder()));
  EXPECT_EQ(0755 & ~currentUmask(), modeOf(root_));
  // Both separators name the same key, and every parent is a key of its own.
  EXPECT_EQ(RegResult::kOk, store.openKey(kKey));
  EXPECT_EQ(RegResult::kOk, store.openKey("HKEY_LOCAL_MACHINE/SOFTWARE/KESTRAVO/ZID"));
  EXPECT_EQ(RegResult::kOk, store.openKey("HKEY_LOCAL_MACHINE\\SOFTWARE"));
  EXPECT_EQ(RegResult::kNotFound, store.openKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\Other"));
}

TEST_F(RegistryStoreTest, MissingKeysAndValuesAreNotFound) {
  RegistryStore store(root_);
  std::string read = "unchanged";
  EXPECT_EQ(RegResult::kNotFound, store.readValue(kKey, "InstallPath", &read));
  EXPECT_EQ(RegResult::kNotFound, store.writeValue(kKey, "InstallPath", "x"))
      << "writing needs an existing key";
  EXPECT_EQ(0u, modeOf(root_));

  // Creating Sub also creates kKey as its parent.
  ASSERT_EQ(RegResult::kOk, store.createKey(std::string(kKey) + "\\Sub"));
  ASSERT_EQ(RegResult::kOk, store.writeValue(kKey, "File", "bytes"));
  EXPECT_EQ(RegResult::kNotFound, store.readValue(kKey, "InstallPath", &read));
  // The folder for Sub exists, yet it is not readable as a value.
  EXPECT_EQ(RegResult::kNotFound, store.readValue(kKey, "Sub", &read)) << "a subkey is no value";
  // A value file is no key, neither for opening nor as the parent of a value.
  const std::string throughValue = std::string(kKey) + "\\File";
  // File exists on disk as a file, which must not be treated as a key folder.
  EXPECT_EQ(RegResult::kNotFound, store.openKey(throughValue));
  EXPECT_EQ(RegResult::kNotFound, store.readValue(throughValue, "x", &read));
  EXPECT_EQ(RegResult::kNotFound, store.writeValue(throughValue, "x", "y"));
  EXPECT_EQ("unchanged", read);
}

TEST_F(RegistryStoreTest, DeletingAValueLeavesTheKeyAndItsOtherValues) {
  RegistryStore store(root_);
  EXPECT_EQ(RegResult::kNotFound, store.deleteValue(kKey, "InstallPath")) << "no key yet";
  ASSERT_EQ(RegResult::kOk, store.createKey(kKey));
  ASSERT_EQ(RegResult::kOk, store.writeValue(kKey, "InstallPath", "/games/"));
  ASSERT_EQ(RegResult::kOk, store.writeValue(kKey, "a/b", "kept"));
  EXPECT_EQ(RegResult::kOk, store.deleteValue(kKey, "InstallPath"));
  EXPECT_EQ(RegResult::kNotFound, store.deleteValue(kKey, "InstallPath"));
  std::string read;
  EXPECT_EQ(RegResult::kNotFound, store.readValue(kKey, "InstallPath", &read));
  EXPECT_EQ(RegResult::kOk, store.readValue(kKey, "a/b", &read));
  EXPECT_EQ("kept", read);
  EXPECT_EQ(RegResult::kOk, store.openKey(kKey));
}

TEST_F(RegistryStoreTest, UnstorableKeyPathsAndValueNamesAreInvalid) {
  RegistryStore store(root_);
  ASSERT_EQ(RegResult::kOk, store.createKey("A\\B"));
  // Rejected: empty components, doubled separators of either kind, "." and ".." anywhere, an
  // embedded NUL, and one 300-byte component, which is longer than common Linux filesystems allow
  // for a name.
  const std::string badKeys[] = {
      "",
      "\\",
      "A\\",
      "\\A",
      "A\\\\B",
      "A//B",
      ".",
      "..",
      "A\\.",
      "A\\..\\A\\B",
      "A/./B",
      std::string("A\0B", 3),
      "A\\" + std::string(300, 'k'),
  };
  std::string read = "unchanged";
  for (const std::string& key : badKeys) {
    EXPECT_EQ(RegResult::kInvalid, store.openKey(key)) << key;
    EXPECT_EQ(RegResult::kInvalid, store.createKey(key)) << key;
    EXPECT_EQ(RegResult::kInvalid, store.readValue(key, "v", &read)) << key;
    EXPECT_EQ(RegResult::kInvalid, store.writeValue(key, "v", "x")) << key;
  }
  // 200 slashes escape to 200 × 3 = 600 bytes, too long for one file name.
  const std::string badNames[] = {"", std::string("a\0b", 3), std::string(200, '/')};
  for (const std::string& name : badNames) {
    EXPECT_EQ(RegResult::kInvalid, store.readValue("A\\B", name, &read)) << name;
    EXPECT_EQ(RegResult::kInvalid, store.writeValue("A\\B", name, "x")) << name;
  }
  EXPECT_EQ("unchanged", read);
  // None of the refused calls created anything beyond the A\B key.
  EXPECT_EQ(std::set<std::string>{"A"}, namesIn(root_));
  EXPECT_EQ(std::set<std::string>{"B"}, namesIn(root_ + "/A"));
  EXPECT_TRUE(namesIn(root_ + "/A/B").empty());
}

TEST_F(RegistryStoreTest, DefaultRootFollowsXdgStateHome) {
  struct Case {
    const char* state;  // null: unset
    const char* home;
    const char* expected;
  };
  // A trailing slash is dropped. An empty or relative XDG_STATE_HOME falls back to
  // HOME/.local/state, as the XDG rules say for relative paths. No usable HOME gives "".
  const Case cases[] = {
      {"/srv/state", "/home/u", "/srv/state/zid/registry"},
      {"/srv/state/", "/home/u", "/srv/state/zid/registry"},
      {nullptr, "/home/u", "/home/u/.local/state/zid/registry"},
      {"", "/home/u", "/home/u/.local/state/zid/registry"},
      {"relative/state", "/home/u", "/home/u/.local/state/zid/registry"},
      {nullptr, nullptr, ""},
      {nullptr, "", ""},
  };
  // Both variables start unset, and each is restored when its ScopedEnv goes out of scope.
  test::ScopedEnv state("XDG_STATE_HOME", nullptr);
  test::ScopedEnv home("HOME", nullptr);
  for (const Case& c : cases) {
    state.set(c.state);
    home.set(c.home);
    EXPECT_EQ(c.expected, RegistryStore::defaultRoot())
        << (c.state ? c.state : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
}

TEST_F(RegistryStoreTest, ConcurrentWritersNeverShowAMix) {
  // With 256 KiB values, each write takes long enough that the reads overlap it.
  const size_t kSize = 256 * 1024;
  const int kWrites = 20;
  RegistryStore store(root_);
  ASSERT_EQ(RegResult::kOk, store.createKey(kKey));
  ASSERT_EQ(RegResult::kOk, store.writeValue(kKey, "V", std::string(kSize, 'A')));
  auto writer = [&](char c) {
    for (int i = 0; i < kWrites; ++i)
      EXPECT_EQ(RegResult::kOk, store.writeValue(kKey, "V", std::string(kSize, c)));
  };
  std::thread a(writer, 'A');
  std::thread b(writer, 'B');
  // EXPECT, not ASSERT: the writers must be joined whatever we read.
  int mixed = 0;
  for (int i = 0; i < 2 * kWrites; ++i) {
    std::string read;
    if (store.readValue(kKey, "V", &read) != RegResult::kOk ||
        !(isAll(read, 'A', kSize) || isAll(read, 'B', kSize))) {
      ++mixed;
    }
  }
  EXPECT_EQ(0, mixed) << "reads that failed or saw a mix";
  a.join();
  b.join();
  // After both writers finish, only V is left, with no temp file.
  EXPECT_EQ(std::set<std::string>{"V"}, namesIn(keyFolder()));
}

// A child rewrites one value over and over, telling us through a pipe after each write; we
// kill it at different moments. Whatever moment it dies, the value holds one whole write.
TEST_F(RegistryStoreTest, KillWhileWritingLeavesOldOrNewBytes) {
  // 10000 writes of 1 MiB take far longer than the test waits, so the kill always lands before the
  // child finishes.
  const size_t kSize = 1 << 20;
  const int kChildWrites = 10000;
  RegistryStore store(root_);
  ASSERT_EQ(RegResult::kOk, store.createKey(kKey));
  ASSERT_EQ(RegResult::kOk, store.writeValue(kKey, "V", std::string(kSize, 'A')));

  // After |writes| notices, wait up to |extraMs| more (poll: it also ends on the next
  // notice), so the kill lands at different points of a write.
  struct Moment {
    int writes;
    int extraMs;
  };
  // Each pair is a number of completed writes plus up to that many extra milliseconds, spreading
  // the kill over different points of a write.
  const Moment moments[] = {{1, 0}, {2, 1}, {3, 2}, {1, 3}, {2, 5}, {4, 0}, {3, 8}};
  for (const Moment& moment : moments) {
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    test::ChildProcess child;
    ASSERT_TRUE(child.startCall([&] {
      close(fds[0]);
      const std::string values[] = {std::string(kSize, 'B'), std::string(kSize, 'A')};
      for (int i = 0; i < kChildWrites; ++i) {
        if (store.writeValue(kKey, "V", values[i % 2]) != RegResult::kOk) return 1;
        if (write(fds[1], "w", 1) != 1) return 2;
      }
      return 0;
    }));
    // With the parent's write end closed, read returns 0 once the child exits, instead of blocking
    // forever.
    close(fds[1]);
    bool childWrote = true;
    for (int i = 0; i < moment.writes && childWrote; ++i) {
      char c;
      // Anything but one byte means the child stopped writing before this moment.
      childWrote = read(fds[0], &c, 1) == 1;
    }
    pollfd pfd = {fds[0], POLLIN, 0};
    // A bounded sleep that also ends early on the child's next notice.
    poll(&pfd, 1, moment.extraMs);
    child.signal(SIGKILL);
    child.waitForExit(60000);
    ASSERT_FALSE(child.running());
    close(fds[0]);
    ASSERT_TRUE(childWrote) << "child ended early with status " << child.exitStatus();

    std::string read;
    ASSERT_EQ(RegResult::kOk, store.readValue(kKey, "V", &read));
    EXPECT_TRUE(isAll(read, 'A', kSize) || isAll(read, 'B', kSize))
        << "size " << read.size() << " after " << moment.writes << "+" << moment.extraMs;
    // A temp the child left behind is never taken for a value.
    for (const std::string& name : namesIn(keyFolder())) {
      if (name == "V") continue;
      // rfind with position 0 tests for the "%tmp." prefix.
      EXPECT_EQ(0u, name.rfind("%tmp.", 0)) << name;
      // Any stored name beginning with "%tmp" is escaped to "%25tmp", so a leftover temp file
      // never maps back to a value name.
      EXPECT_EQ(RegResult::kNotFound, store.readValue(kKey, name, &read)) << name;
    }
  }
}

}  // namespace
}  // namespace zid
