// What the player no longer has to mend: a connection that breaks off heals on its own, and a
// disk without room is told before the download or the extraction begins, in numbers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/app/InstallHarness.h"

namespace zid {
namespace {

using namespace test;

const char kMainZip[] = "tidal-main_tdhpcgw_v1.0.3.zip";

int countOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class InstallRecovery : public testing::Test {
 protected:
  // Starts the service on |root| (one package) and brands the automatic downloader at it.
  void serve(const std::string& root, const std::vector<std::string>& options = {}) {
    std::vector<std::string> all = {"--no-extra"};
    all.insert(all.end(), options.begin(), options.end());
    ASSERT_TRUE(service_.start(root, home_.dir() / "service.log", all));
    ASSERT_TRUE(brandDownloader(program(), service_, true, "pcQihoo"));
  }
  std::string program() const { return home_.bin() + "/zid-downloader"; }
  std::string folder() const { return home_.bin() + "/tidalharvests/"; }
  std::vector<std::string> arguments() const { return {"pid=7", "qid=u123", "sig=abc"}; }

  IsolatedHome home_;
  DemoService service_;
};

// The connection breaks off once after 100 bytes: the worker waits a second, resumes with a
// range, and the installation ends as if nothing happened; only the retry line tells.
TEST_F(InstallRecovery, AConnectionDroppedOnceHealsWithoutThePlayer) {
  ASSERT_TRUE(makeDemoPackages(home_.packages()));
  serve(home_.packages(), {"--drop", "tidal-main.zip,100,1"});
  const RunResult run = runDownloader(program(), arguments(), home_.environment());
  EXPECT_EQ(0, run.exitStatus) << run.err;
  EXPECT_EQ(std::vector<std::string>{}, linesStartingWith(run.err, "错误: ")) << run.err;
  EXPECT_EQ((std::vector<int>{0, 1, 2, 5, 8}), eventsRaised(run.err)) << run.err;
  EXPECT_EQ(std::vector<std::string>{"1/3 in 1000 ms"},
            linesStartingWith(run.out, "zid-downloader: download retry "))
      << run.out;
  const std::string log = service_.log();
  EXPECT_NE(std::string::npos, log.find("\ndropped tidal-main.zip after 100\n")) << log;
  EXPECT_NE(std::string::npos, log.find("\npackage tidal-main.zip 206 range=100\n")) << log;
  EXPECT_EQ(2, countOf(log, "\npackage tidal-main.zip 200 range=-\n")) << log;
  EXPECT_EQ(0, access((folder() + "tidal.exe").c_str(), X_OK));
}

// |bytes| as the box writes what is needed: MB in tenths, rounded up.
std::string neededMb(uint64_t bytes) {
  const uint64_t tenths = (bytes * 10 + (1u << 20) - 1) >> 20;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

uint64_t sizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// The install folder is a tmpfs of 1 MiB in a mount namespace of the run's own.
struct FullDiskCase {
  const char* name;
  // A shell script making tidal-main.zip in the folder $1 from the demo's packages in $2.
  const char* makePackage;
  const char* message;
  std::vector<int> events;
  bool packageKept;  // the downloaded package stays for a later run
};

void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

const FullDiskCase kFullDiskCases[] = {
    // 2 MiB of random data, stored: the package itself does not fit.
    {"PackageTooLarge",
     "bash \"$3\" \"$1\" --main-size-mib 2",
     "下载失败[-3]",
     {0, 1, 3, 4},
     false},
    // A few kilobytes that unpack to 4 MiB: the download fits, the extraction would not.
    {"ContentTooLarge",
     "cd \"$1\" && mkdir stage && cd stage && unzip -q \"$2/tidal-main.zip\" && "
     "head -c 4194304 /dev/zero > zeros.bin && zip -qr ../tidal-main.zip . && cd .. && "
     "rm -r stage",
     "解压失败[1024]",
     {0, 1, 2, 5, 6},
     true},
};

class FullDiskInstall : public InstallRecovery, public testing::WithParamInterface<FullDiskCase> {};

TEST_P(FullDiskInstall, IsRefusedBeforeAByteIsWrittenWithTheNumbers) {
  const FullDiskCase& c = GetParam();
  mkdir(folder().c_str(), 0755);
  // Mounting needs the privilege; without it there is nothing to run here.
  if (runProgram({"unshare", "-m", "mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", folder()})
          .exitStatus != 0) {
    GTEST_SKIP() << "no private mount namespace with a tmpfs here";
  }
  ASSERT_TRUE(makeDemoPackages(home_.packages()));
  const std::string served = home_.dir() / "served";
  mkdir(served.c_str(), 0755);
  ASSERT_EQ(0, runProgram({"bash", "-c", c.makePackage, "make", served, home_.packages(),
                           kSourceDir + "/tools/make_demo_game.sh"})
                   .exitStatus);
  serve(served);

  // The folder's listing after the run, taken inside the namespace, is what the run left.
  const std::string script =
      "dir=$1 list=$2; shift 2; mount -t tmpfs -o size=1m tmpfs \"$dir\" || exit 99; "
      "\"$@\"; status=$?; ls -A \"$dir\" > \"$list\"; exit $status";
  const std::string listing = home_.dir() / "listing";
  std::vector<std::string> argv = {"unshare", "-m",      "sh", "-c", script, "sh",     folder(),
                                   listing,   "timeout", "-k", "5",  "90",   program()};
  for (const std::string& a : arguments()) argv.push_back(a);
  const RunResult run = runProgram(argv, home_.environment());
  EXPECT_EQ(0, run.exitStatus) << run.err;
  EXPECT_EQ(std::vector<std::string>{c.message}, linesStartingWith(run.err, "错误: ")) << run.err;
  EXPECT_EQ(c.events, eventsRaised(run.err)) << run.err;

  uint64_t needed = sizeOf(served + "/tidal-main.zip");
  if (c.packageKept) needed = 4u << 20;  // at least the zeros
  const std::string advice = "\n磁盘空间不足：需要 ";
  const size_t at = run.err.find("错误: " + std::string(c.message) + advice);
  ASSERT_NE(std::string::npos, at) << run.err;
  const std::string line = run.err.substr(at, run.err.find('\n', at + advice.size()) - at);
  if (!c.packageKept) {
    EXPECT_NE(std::string::npos, line.find("需要 " + neededMb(needed) + " MB，可用 1.0 MB。"))
        << line;
  } else {
    // The zeros and a block of each item; less than the 1 MiB the tmpfs has is free.
    EXPECT_NE(std::string::npos, line.find("需要 4.1 MB，可用 0.")) << line;
  }
  EXPECT_NE(std::string::npos, line.find("请清理磁盘或选择其他目录。")) << line;

  const std::string log = service_.log();
  // Asked once for the server's length, never for the rest.
  EXPECT_EQ(1, countOf(log, "\npackage tidal-main.zip 200 range=-\n")) << log;
  EXPECT_EQ(std::string::npos, log.find(" 206 ")) << log;
  // Nothing of the package was written when it did not fit; when it did, it is kept (it is
  // sound) and nothing of it was extracted.
  const std::string left = readFile(listing);
  if (c.packageKept) {
    EXPECT_NE(std::string::npos, left.find(std::string(kMainZip) + "\n")) << left;
    EXPECT_EQ(std::string::npos, left.find("tidal.exe")) << left;
    EXPECT_EQ(std::string::npos, left.find("zeros.bin")) << left;
  } else {
    EXPECT_EQ("", left);
  }
}

INSTANTIATE_TEST_SUITE_P(Automatic, FullDiskInstall, testing::ValuesIn(kFullDiskCases),
                         [](const testing::TestParamInfo<FullDiskCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace zid
