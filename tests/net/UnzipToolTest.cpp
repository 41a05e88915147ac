#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "net/unzip/UnzipToFolder.h"
#include "tests/net/UnzipFixture.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

namespace zid {
namespace {

const char kTool[] = ZID_BUILD_DIR "/zid-unzip";

TEST(UnzipTool, PrintsEachItemAndTheResult) {
  test::TempDir dir;
  const std::string src = dir / "src", archive = dir / "a.zip", dest = dir / "dest";
  ASSERT_EQ(0, mkdir(src.c_str(), 0755));
  ASSERT_EQ(0, mkdir((src + "/d").c_str(), 0755));
  test::writeFile(src + "/d/f", "f");
  test::writeFile(src + "/secret", "s");
  test::RunResult zipped = test::runIn(src, {"zip", "-q", archive, "d/", "d/f"});
  ASSERT_EQ(0, zipped.exitStatus) << zipped.err;

  test::RunResult run = test::runProgram({kTool, archive, dest});
  EXPECT_EQ("item 0 2 0 d/\nitem 0 2 1 d/f\nresult 0\n", run.out);
  EXPECT_EQ(0, run.exitStatus);
  EXPECT_EQ("f", test::readFile(dest + "/d/f"));

  // A failed last item: its code in decimal, and exit status 1.
  zipped = test::runIn(src, {"zip", "-q", "-P", "pw", archive, "secret"});
  ASSERT_EQ(0, zipped.exitStatus) << zipped.err;
  run = test::runProgram({kTool, archive, dest});
  EXPECT_EQ("item 0 3 0 d/\nitem 0 3 1 d/f\nitem 4096 3 2 secret\nresult 4096\n", run.out);
  EXPECT_EQ(1, run.exitStatus);

  run = test::runProgram({kTool, dir / "missing.zip", dest});
  EXPECT_EQ("result 512\n", run.out);
  EXPECT_EQ(1, run.exitStatus);

  // A file that is no archive: no item, the code of its own.
  test::writeFile(dir / "page.zip", "<html>not found</html>\n");
  run = test::runProgram({kTool, dir / "page.zip", dest});
  EXPECT_EQ("result " + std::to_string(kUnzipNotAnArchive) + "\n", run.out);
  EXPECT_EQ(1, run.exitStatus);

  run = test::runProgram({kTool, archive});
  EXPECT_EQ("", run.out);
  EXPECT_EQ(2, run.exitStatus);
}

// Runs the tool on |archive| into |dest| on |workers| workers, with the shell's |limit| set
// first ("-n 64": 64 descriptors; "-f 1024": no file past 1 MiB).
test::RunResult runLimited(const std::string& limit, const std::string& workers,
                           const std::string& archive, const std::string& dest) {
  return test::runProgram(
      {"/bin/sh", "-c", "ulimit " + limit + " && exec \"$0\" \"$1\" \"$2\"", kTool, archive, dest},
      {"ZID_UNZIP_WORKERS=" + workers});
}

TEST(UnzipTool, FewDescriptorsGiveWhatOneWorkerGives) {
  // Items spread over folders, so that each worker keeps folders open.
  test::TempDir dir;
  const std::string archive = dir / "a.zip";
  test::RawZip raw;
  for (int i = 0; i < 2000; ++i) {
    raw.add("d" + std::to_string(i % 40) + "/s" + std::to_string(i % 7) + "/f" + std::to_string(i),
            std::to_string(i));
  }
  test::writeFile(archive, raw.finish());

  std::string expected;
  for (const std::string workers : {"1", "16"}) {
    SCOPED_TRACE(workers);
    const std::string dest = dir / ("dest" + workers);
    const test::RunResult run = runLimited("-n 64", workers, archive, dest);
    EXPECT_EQ(0, run.exitStatus) << run.out.substr(0, 2000);
    EXPECT_EQ(std::string::npos, run.out.find("item 512")) << run.out.substr(0, 2000);
    if (expected.empty()) expected = run.out;
    EXPECT_EQ(expected, run.out);
    EXPECT_EQ("1999", test::readFile(dest + "/d39/s4/f1999"));
  }
}

TEST(UnzipTool, ManyLongNamesCostTwoWorkersLittleMoreMemoryThanOne) {
  // 20,000 items of about 1,000-byte names in 200 folders: 19 MiB of names. What two workers
  // need beyond one (their buffers, the plan) must not grow with them.
  test::TempDir dir;
  const std::string archive = dir / "a.zip";
  test::RawZip raw;
  for (int i = 0; i < 20000; ++i) {
    const std::string folder = "f" + std::to_string(i % 200) + "/" + std::string(240, 'x') + "/" +
                               std::string(240, 'y') + "/" + std::string(240, 'z');
    raw.add(folder + "/" + std::to_string(i) + std::string(240, 'w'), "");
  }
  test::writeFile(archive, raw.finish());

  long peakKiB[2] = {};
  for (int workers = 1; workers <= 2; ++workers) {
    // In a sanitizer build, the sanitizer holds freed blocks back for a while (its
    // quarantine): without it, the peak is what the code keeps.
    const test::RunResult run =
        test::runProgram({"/usr/bin/time", "-f", "%M", kTool, archive, dir / "dest"},
                         {"ZID_UNZIP_WORKERS=" + std::to_string(workers),
                          "ASAN_OPTIONS=quarantine_size_mb=0:thread_local_quarantine_size_kb=0"});
    ASSERT_EQ(0, run.exitStatus) << run.err;
    peakKiB[workers - 1] = std::atol(run.err.c_str());
    test::runProgram({"rm", "-rf", dir / "dest"});
  }
  EXPECT_GT(peakKiB[0], 0);
  EXPECT_LT(peakKiB[1] - peakKiB[0], 12 << 10) << peakKiB[0] << " KiB on one worker";
}

TEST(UnzipTool, AnExtractionKilledMidItemLeavesNothingUnderItsName) {
  // The file size limit kills the tool (SIGXFSZ) as it writes past 1 MiB of the large
  // stored item: on one worker in its first 8 MiB range, on two in whichever range reaches
  // past 1 MiB first, the second one's first write among them.
  test::TempDir dir;
  const std::string src = dir / "src", archive = dir / "a.zip";
  ASSERT_EQ(0, mkdir(src.c_str(), 0755));
  test::writeFile(src + "/small", "small");
  test::writeFile(src + "/large", test::patternBytes(20 << 20, 7));
  test::RunResult zipped = test::runIn(src, {"zip", "-q", "-0", archive, "small", "large"});
  ASSERT_EQ(0, zipped.exitStatus) << zipped.err;

  for (const std::string workers : {"1", "2"}) {
    SCOPED_TRACE(workers);
    const std::string dest = dir / ("dest" + workers);
    const test::RunResult run = runLimited("-f 1024", workers, archive, dest);
    EXPECT_NE(0, run.exitStatus);
    EXPECT_EQ(std::string::npos, run.out.find("result")) << run.out;
    EXPECT_FALSE(test::fileExists(dest + "/large"));
  }
}

}  // namespace
}  // namespace zid
