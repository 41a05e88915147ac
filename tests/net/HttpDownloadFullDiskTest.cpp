#include <errno.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

#include "net/HttpDownload.h"
#include "tests/support/FixtureServer.h"

namespace zid {
namespace {

class QuietDownload : public HttpDownload {
 public:
  int fetch(const std::string& host, const std::string& folder) {
    if (Connect(host.c_str(), "", "", 0) != 1) return -100;
    return Download("/f.bin", "f.bin", folder.c_str(), 1);
  }
  // Called once, when the first body bytes have arrived.
  std::function<void()> onFirstBytes;

 protected:
  void OnTransfer(int, int status, uint32_t, uint64_t, uint64_t, uint64_t, int) override {
    if (status != 1 || !onFirstBytes) return;
    onFirstBytes();
    onFirstBytes = nullptr;
  }
};

// Runs |body| on a thread with a mount namespace of its own, in which a tmpfs of |bytes| covers
// |folder|. The mount exists only in that namespace, so it ends with the thread (or the
// process, however it ends): no run can leave it behind. False, with |body| not run, where
// namespaces or mounts are not allowed.
bool onSmallFileSystem(const std::string& folder, size_t bytes, const std::function<void()>& body) {
  bool mounted = false;
  std::thread worker([&] {
    // Private first, so that the tmpfs cannot propagate to the namespace everyone else uses.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
        mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str())) {
      return;
    }
    mounted = true;
    body();
    umount2(folder.c_str(), MNT_DETACH);
  });
  worker.join();
  return mounted;
}

// A file system that another program fills while the download runs: a file error (ENOSPC),
// never a short file passed for whole; what reached the disk is kept under the server's stamp.
// A later run that finds too little room for the rest is refused before it asks for it, and
// continues once there is room; the folder's other files are left as they were.
TEST(HttpDownloadFullDisk, FailsKeepsWhatFitAndResumesOnceThereIsRoom) {
  test::FixtureServer peer;
  ASSERT_TRUE(peer.start());
  const std::string body = test::patternBytes(768 * 1024);
  peer.serve("f.bin", body);
  test::TempDir out;
  const std::string target = out / "f.bin", other = out / "other.bin";
  const std::string otherBytes = test::patternBytes(512 * 1024, 2);

  const bool ran = onSmallFileSystem(out.path(), 1024 * 1024, [&] {
    QuietDownload download;
    download.onFirstBytes = [&] { test::writeFile(other, otherBytes); };
    ASSERT_EQ(-3, download.fetch(peer.host(), out.path()));
    EXPECT_EQ(FailureCause::Kind::kNotWritable, download.failure().kind);
    EXPECT_EQ(ENOSPC, download.failure().errorNumber);
    const std::string kept = test::readFile(target);
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LT(kept.size(), body.size());
    EXPECT_EQ(body.substr(0, kept.size()), kept);
    EXPECT_EQ(test::kServerStamp, test::mtimeOf(target));

    // Still full: the second run is refused before it asks for the rest.
    EXPECT_EQ(-3, download.fetch(peer.host(), out.path()));
    EXPECT_EQ(FailureCause::Kind::kNoSpace, download.failure().kind);
    EXPECT_EQ(body.size() - kept.size(), download.failure().bytesNeeded);
    EXPECT_LT(download.failure().bytesFree, download.failure().bytesNeeded);
    EXPECT_EQ(std::string::npos, peer.requests().back().find("range:"));
    EXPECT_EQ(kept, test::readFile(target));
    EXPECT_EQ(test::kServerStamp, test::mtimeOf(target));
    EXPECT_EQ(otherBytes, test::readFile(other));

    ASSERT_EQ(0, unlink(other.c_str()));
    EXPECT_EQ(0, download.fetch(peer.host(), out.path()));
    EXPECT_EQ(body, test::readFile(target));
    EXPECT_TRUE(
        test::hasLine(peer.requests().back(), "range:bytes=" + std::to_string(kept.size()) + "-"));
  });
  if (!ran) GTEST_SKIP() << "no private mount namespace with a tmpfs here";
}

}  // namespace
}  // namespace zid
