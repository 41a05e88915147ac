// The main package extracted while it downloads (automatic design, headless): a package whose
// small files come first and whose large stored file comes last, from a server that sends
// slowly, so that the small files are out before the large one has arrived.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "net/Sha256.h"
#include "net/unzip/UnzipToFolder.h"
#include "tests/app/InstallHarness.h"

namespace zid {
namespace {

using namespace test;

// The stored file appended last, large enough for several connections.
constexpr size_t kLargeFile = 24 << 20;
const char kLargeName[] = "data/world.pak";

std::string digestOf(const std::string& path) {
  Sha256::Digest digest{};
  EXPECT_TRUE(Sha256::ofFile(path, &digest)) << path;
  return Sha256::toHex(digest);
}

// Every regular file below |root|, relative to it.
void filesBelow(const std::string& root, const std::string& prefix, std::vector<std::string>* out) {
  DIR* dir = opendir((root + "/" + prefix).c_str());
  if (dir == nullptr) return;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (lstat((root + "/" + prefix + name).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      filesBelow(root, prefix + name + "/", out);
    } else {
      out->push_back(prefix + name);
    }
  }
  closedir(dir);
}

class StreamingInstall : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(makeDemoPackages(home_.packages()));
    const std::string stage = home_.dir() / "stage";
    ASSERT_EQ(0, runProgram({"mkdir", "-p", stage + "/data"}).exitStatus);
    writeFile(stage + "/" + kLargeName, std::string(kLargeFile, 'w') + "end");
    ASSERT_EQ(0,
              runProgram({"zip", "-q", "-0", "-g", package(), kLargeName}, {}, stage).exitStatus);
    // What a whole extraction gives, to compare with.
    ASSERT_EQ(kUnzipOk, UnzipToFolder(package().c_str(), reference().c_str(), nullptr, nullptr));
    ASSERT_EQ(kUnzipOk, UnzipToFolder((home_.packages() + "/tidal-extra.zip").c_str(),
                                      extra().c_str(), nullptr, nullptr));
    items_ = UnzipItemCount(package().c_str());
  }
  std::string package() const { return home_.packages() + "/tidal-main.zip"; }
  std::string reference() const { return home_.dir() / "reference"; }
  std::string extra() const { return home_.dir() / "extra"; }
  std::string folder() const { return home_.bin() + "/tidalharvests/"; }
  // Serves the packages slowly (with |options|) and a reply naming them with the main one's
  // |digest|; runs a build asking for it.
  RunResult install(const std::string& digest, const std::vector<std::string>& options) {
    std::vector<std::string> served = {"--hall-port", "-1"};
    served.insert(served.end(), options.begin(), options.end());
    EXPECT_TRUE(packages_.start(home_.packages(), home_.dir() / "packages.log", served));
    struct stat st {};
    stat(package().c_str(), &st);
    const std::string reply = "{\"zipbin\":{\"where\":\"" +
                              packages_.url("/packages/tidal-main.zip") +
                              "\",\"version\":\"v1.0.3\",\"size\":" + std::to_string(st.st_size) +
                              ",\"sha256\":\"" + digest + "\"},\"zipext\":{\"where\":\"" +
                              packages_.url("/packages/tidal-extra.zip") + "\"}}";
    writeFile(home_.dir() / "reply.json", reply);
    EXPECT_TRUE(service_.start(home_.packages(), home_.dir() / "service.log",
                               {"--hall-port", "-1", "--config-body", home_.dir() / "reply.json"}));
    EXPECT_TRUE(brandDownloader(program_, service_, true, "none"));
    return runDownloader(program_, {}, home_.environment());
  }
  // The number just before |tail| in the run's log (-1 without one).
  static int itemsSaid(const RunResult& r, const std::string& tail) {
    const size_t at = r.err.find(tail);
    if (at == std::string::npos) return -1;
    size_t digits = at;
    while (digits > 0 && r.err[digits - 1] >= '0' && r.err[digits - 1] <= '9') --digits;
    return digits == at ? -1 : std::atoi(r.err.c_str() + digits);
  }

  IsolatedHome home_;
  DemoService packages_;
  DemoService service_;
  const std::string program_ = home_.bin() + "/zid-downloader";
  int items_ = 0;
};

TEST_F(StreamingInstall, SmallFilesAreOutBeforeTheLargeOneHasArrived) {
  const RunResult r = install(digestOf(package()), {"--pace", "262144,40"});
  EXPECT_EQ(0, r.exitStatus) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("zid-downloader: installed in " + folder())) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("game started")) << r.out;
  // Every file but the large one was extracted by the end of the download.
  EXPECT_GE(itemsSaid(r, " items extracted while the package downloaded"), items_ - 1) << r.err;
  std::vector<std::string> expected, got;
  filesBelow(reference(), "", &expected);
  for (const std::string& name : expected) {
    EXPECT_TRUE(readFile(reference() + "/" + name) == readFile(folder() + name)) << name;
  }
  filesBelow(folder(), "", &got);
  for (const std::string& name : got) {
    EXPECT_TRUE(fileExists(reference() + "/" + name) || fileExists(extra() + "/" + name) ||
                name == "tidal-started.log" || name.find('/') == std::string::npos)
        << name << " is no file of the packages";
  }
}

// A package whose digest is not the reply's: what was extracted of it while it came is
// removed, and nothing is started.
TEST_F(StreamingInstall, APackageThatFailsItsCheckLeavesNothingExtracted) {
  const RunResult r = install(std::string(64, '0'), {"--pace", "262144,40"});
  EXPECT_NE(std::string::npos, r.err.find("校验失败")) << r.err;
  EXPECT_EQ(std::string::npos, r.out.find("game started")) << r.out;
  EXPECT_GE(itemsSaid(r, " items extracted of a package that failed its check"), items_ - 1)
      << r.err;
  std::vector<std::string> expected;
  filesBelow(reference(), "", &expected);
  for (const std::string& name : expected) EXPECT_FALSE(fileExists(folder() + name)) << name;
  EXPECT_FALSE(fileExists(folder() + "data")) << "emptied folders go too";
}

// A slow download whose every reply breaks off after 1 MiB, until the retries give up with
// the large file half-way: what was extracted is whole, and of the large file nothing is
// there.
TEST_F(StreamingInstall, ADownloadThatFailsLeavesNoHalfWrittenFile) {
  const RunResult r =
      install(digestOf(package()), {"--pace", "262144,40", "--drop", "tidal-main.zip,1048576,0"});
  EXPECT_EQ(std::string::npos, r.out.find("installed in")) << r.out;
  EXPECT_NE(std::string::npos, r.err.find("下载失败")) << r.err;
  EXPECT_FALSE(fileExists(folder() + kLargeName));
  std::vector<std::string> expected;
  filesBelow(reference(), "", &expected);
  int whole = 0;
  for (const std::string& name : expected) {
    if (!fileExists(folder() + name)) continue;
    EXPECT_TRUE(readFile(reference() + "/" + name) == readFile(folder() + name)) << name;
    ++whole;
  }
  EXPECT_GE(whole, 1) << "the small files came first and were extracted\n" << r.err;
}

}  // namespace
}  // namespace zid
