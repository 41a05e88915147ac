// The nginx configuration the README gives publishers, taken from the README itself and run:
// the downloader's POST for its configuration is answered from a static file, and the
// packages are served with Last-Modified and Range, so that a half-fetched package goes on
// where it stopped.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/app/InstallHarness.h"
#include "tests/support/NginxServer.h"

namespace zid {
namespace {

using namespace test;

// The first ```nginx block of the README's section for publishers; "" when there is none.
std::string publisherConfig() {
  const std::string readme = readFile(kSourceDir + "/README.md");
  const size_t section = readme.find("\n## For publishers");
  const std::string fence = "```nginx\n";
  const size_t start = section == std::string::npos ? section : readme.find(fence, section);
  if (start == std::string::npos) return "";
  const size_t end = readme.find("```", start + fence.size());
  return end == std::string::npos ? ""
                                  : readme.substr(start + fence.size(), end - start - fence.size());
}

// |text| with every |from| replaced by |to|; false in |found| when there was none.
std::string replaced(std::string text, const std::string& from, const std::string& to,
                     bool* found) {
  *found = false;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
    *found = true;
  }
  return text;
}

class PublisherNginx : public testing::Test {
 protected:
  void SetUp() override {
    const std::string config = publisherConfig();
    ASSERT_NE("", config) << "no nginx configuration in the README's section for publishers";
    mkdir((site_.path() + "/zid").c_str(), 0755);
    mkdir(packages().c_str(), 0755);
    mkdir((site_.path() + "/zid/config").c_str(), 0755);
    ASSERT_TRUE(makeDemoPackages(packages()));
    bool listen = false, root = false;
    ASSERT_TRUE(nginx_.startServer([&](int port) {
      return replaced(
          replaced(config, "listen 80;", "listen 127.0.0.1:" + std::to_string(port) + ";", &listen),
          "/srv/zid", site_.path(), &root);
    }));
    ASSERT_TRUE(listen && root) << "the configuration listens on 80 and serves /srv/zid";
  }

  std::string packages() const { return site_.path() + "/zid/packages"; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(nginx_.port()) + path;
  }
  std::string program() const { return home_.bin() + "/zid-downloader"; }
  std::string folder() const { return home_.bin() + "/tidalharvests/"; }

  TempDir site_;
  IsolatedHome home_;
  NginxServer nginx_;
};

TEST_F(PublisherNginx, ServesTheConfigurationFromAFileAndResumesAPackage) {
  // The reply as the publisher makes it, with sizes and digests, saved as a static file.
  const RunResult described =
      runProgram({kBuildDir + "/zid-describe", "--version", "v2.0", packages() + "/tidal-main.zip",
                  url("/zid/packages/tidal-main.zip"), packages() + "/tidal-extra.zip",
                  url("/zid/packages/tidal-extra.zip")});
  ASSERT_EQ(0, described.exitStatus) << described.err;
  writeFile(site_.path() + "/zid/config/tidal.json", described.out);

  const RunResult branded =
      runProgram({kBuildDir + "/zid-brand", "--in", kBuildDir + "/zid-downloader", "--out",
                  program(), "--auto-mode", "1", "--channel-name", "none", "--config-url",
                  url("/zid/config/tidal.json?channel=tdhpcgw&platform=1")});
  ASSERT_EQ(0, branded.exitStatus) << branded.err;

  // Half of the main package from an interrupted run, stamped with the file's time as a
  // download leaves it.
  const std::string main = readFile(packages() + "/tidal-main.zip");
  ASSERT_GT(main.size(), 1000u);
  mkdir(folder().c_str(), 0755);
  const std::string partial = folder() + "temp_tidal-main_tdhpcgw_v2.0.zip";
  writeFile(partial, main.substr(0, main.size() / 2));
  struct stat source;
  ASSERT_EQ(0, stat((packages() + "/tidal-main.zip").c_str(), &source));
  const struct timespec times[2] = {source.st_mtim, source.st_mtim};
  ASSERT_EQ(0, utimensat(AT_FDCWD, partial.c_str(), times, 0));

  const RunResult run = runDownloader(program(), {"first"}, home_.environment());
  EXPECT_EQ(0, run.exitStatus) << run.err;
  EXPECT_NE(std::string::npos, run.out.find("game started")) << run.out << run.err;
  EXPECT_TRUE(fileExists(folder() + "tidal.exe"));

  const std::string log = nginx_.accessLogWith("tidal-main.zip");
  // nginx logs the method the request ended with: the GET error_page turned the POST into.
  EXPECT_NE(std::string::npos,
            log.find(" /zid/config/tidal.json?channel=tdhpcgw&platform=1 200 \"-\"\n"))
      << log;
  EXPECT_NE(std::string::npos, log.find("GET /zid/packages/tidal-extra.zip 200 \"-\"\n")) << log;
  EXPECT_NE(std::string::npos, log.find("GET /zid/packages/tidal-main.zip 206 \"bytes=" +
                                        std::to_string(main.size() / 2) + "-\"\n"))
      << log;
}

}  // namespace
}  // namespace zid
