// How an automatic run ends when something goes wrong on the way: the message the user gets,
// the events the channel reports, and that nothing is started or left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "net/unzip/UnzipToFolder.h"
#include "tests/app/InstallHarness.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/TestAuthority.h"

namespace zid {
namespace {

using namespace test;

// What the service serves from.
enum class Packages {
  kDemo,           // both demo packages
  kExtraOnly,      // the main package is missing
  kRandomMain,     // the main package is noise, no archive at all
  kTruncatedMain,  // the main package is the first half of the real one
};

struct FailureCase {
  const char* name;
  bool service;  // false: the configuration address is a port nobody listens on
  Packages packages;
  std::vector<std::string> options;
  const char* configBody;  // null: the service's own configuration
  bool folderIsAFile;      // "<bin>/tidalharvests" is a regular file
  std::vector<std::string> messages;
  std::vector<int> events;
  const char* logged;  // a line the service must have logged; null: none asked for
  // What the line under the first message must say (the advice); null: none asked for.
  const char* advice;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// |text| with |mark| replaced by |value| where it occurs.
std::string replaced(std::string text, const std::string& mark, const std::string& value) {
  for (size_t at = text.find(mark); at != std::string::npos;
       at = text.find(mark, at + value.size())) {
    text.replace(at, mark.size(), value);
  }
  return text;
}

const std::string kNotAnArchive = "解压失败[" + std::to_string(kUnzipNotAnArchive) + "]";

// A row a case.
// clang-format off
const FailureCase kCases[] = {
    {"NoService", false, Packages::kDemo, {}, nullptr, false,
     {"获取下载地址失败[-94]"}, {}, nullptr, "无法连接到配置服务，请检查网络后重试。"},
    {"ErrorStatus", true, Packages::kDemo, {"--config-status", "500"}, nullptr, false,
     {"获取下载地址失败[500]"}, {}, nullptr, "配置服务出错（500），请稍后重试。"},
    {"NotJson", true, Packages::kDemo, {}, "<html>busy</html>", false,
     {"没有找到 JSON 起始符", "下载地址错误1"}, {}, nullptr,
     "配置服务的回复有误，请稍后重试或联系游戏客服。"},
    {"NoZipbin", true, Packages::kDemo, {}, "{\"code\":0,\"zipext\":{\"where\":\"x\"}}", false,
     {"获取下载地址失败!", "下载地址错误1"}, {}, nullptr,
     "配置服务的回复有误，请稍后重试或联系游戏客服。"},
    // A version that would lead the package's file out of the install folder.
    {"VersionClimbingOut", true, Packages::kDemo, {},
     "{\"zipbin\":{\"where\":\"http://127.0.0.1:1/packages/tidal-main.zip\","
     "\"version\":\"x/../../../backup\"}}", false,
     {"获取下载地址失败!", "下载地址错误1"}, {}, nullptr,
     "配置服务的回复有误，请稍后重试或联系游戏客服。"},
    {"AddressWithoutHost", true, Packages::kDemo, {}, "{\"zipbin\":{\"where\":\"nohost\"}}",
     false, {"下载地址错误1"}, {}, nullptr,
     "配置服务的回复有误，请稍后重试或联系游戏客服。"},
    {"AddressWithoutPath", true, Packages::kDemo, {}, "{\"zipbin\":{\"where\":\"http://host\"}}",
     false, {"下载地址错误2"}, {}, nullptr,
     "配置服务的回复有误，请稍后重试或联系游戏客服。"},
    {"MissingPackage", true, Packages::kExtraOnly, {}, nullptr, false,
     {"下载失败[-1]"}, {0, 1, 3, 4}, "package tidal-main.zip 404 range=-",
     "下载服务器上找不到安装包（404），请稍后重试或联系游戏客服。"},
    {"NotAnArchive", true, Packages::kRandomMain, {"--no-extra"}, nullptr, false,
     {kNotAnArchive}, {0, 1, 2, 5, 6}, "package tidal-main.zip 200 range=-",
     "安装包已损坏，已删除，请重新启动下载器再次下载。"},
    {"TruncatedArchive", true, Packages::kTruncatedMain, {"--no-extra"}, nullptr, false,
     {kNotAnArchive}, {0, 1, 2, 5, 6}, "package tidal-main.zip 200 range=-",
     "安装包已损坏，已删除，请重新启动下载器再次下载。"},
    // A file where the install folder goes: the download cannot write its file, which ends
    // the run before the folder would be made.
    {"InstallFolderIsAFile", true, Packages::kDemo, {}, nullptr, true,
     {"下载资源包失败[-3]"}, {0, 1, 4}, "package tidal-extra.zip 200 range=-",
     "无法写入安装目录 BIN/tidalharvests/（路径上有同名的文件），请选择其他目录。"},
    {"InstallFolderIsAFileOnePackage", true, Packages::kDemo, {"--no-extra"}, nullptr, true,
     {"下载失败[-3]"}, {0, 1, 3, 4}, "package tidal-main.zip 200 range=-",
     "无法写入安装目录 BIN/tidalharvests/（路径上有同名的文件），请选择其他目录。"},
    // Waits out the 30 s the configuration request is given.
    {"SilentService", true, Packages::kDemo, {"--config-silent"}, nullptr, false,
     {"获取下载地址失败[-100]"}, {}, "config channel=tdhpcgw&platform=1 silent",
     "配置服务长时间没有响应，请检查网络后重试。"},
    // The package's server refuses every connection (REFUSED: a port nobody listens on):
    // tried once and three times more, then the usual failure.
    {"PackageServerRefuses", true, Packages::kDemo, {},
     "{\"zipbin\":{\"where\":\"http://127.0.0.1:REFUSED/packages/tidal-main.zip\"}}", false,
     {"下载失败[-1]"}, {0, 1, 3, 4}, nullptr, "无法连接到下载服务器，请检查网络后重试。"},
    // A network that breaks off every time: 1 + 3 attempts, each resuming, then the failure.
    {"ConnectionAlwaysDrops", true, Packages::kDemo,
     {"--no-extra", "--drop", "tidal-main.zip,100,0"}, nullptr, false, {"下载失败[-2]"}, {0, 1, 3, 4}, "package tidal-main.zip 206 range=300",
     "网络连接多次中断，请检查网络后重试。"},
    // The package's https server shows a certificate no authority of the system signed
    // (UNTRUSTED: its port): not retried, and no request reaches it.
    {"PackageServerUntrusted", true, Packages::kDemo, {},
     "{\"zipbin\":{\"where\":\"https://127.0.0.1:UNTRUSTED/packages/tidal-main.zip\"}}", false,
     {"下载失败[-5]"}, {0, 1, 3, 4}, nullptr,
     "无法验证下载服务器的安全证书，请检查系统时间和网络环境后重试。"},
};
// clang-format on

// The event names of the 360 reports in a service log, in order.
std::vector<std::string> reportedEvents(const std::string& log) {
  std::vector<std::string> names;
  for (const std::string& report : linesStartingWith(log, "report360 ")) {
    const size_t at = report.find("\"event_key\":\"");
    if (at == std::string::npos) continue;
    names.push_back(report.substr(at + 13, report.find('"', at + 13) - at - 13));
  }
  return names;
}

class InstallFailure : public testing::TestWithParam<FailureCase> {
 protected:
  // The folder the service serves for |packages|.
  std::string packageRoot(Packages packages) {
    const std::string demo = home_.packages();
    const std::string root = home_.dir() / "served";
    mkdir(root.c_str(), 0755);
    const std::string main = readFile(demo + "/tidal-main.zip");
    switch (packages) {
      case Packages::kDemo:
        return demo;
      case Packages::kExtraOnly:
        writeFile(root + "/tidal-extra.zip", readFile(demo + "/tidal-extra.zip"));
        break;
      case Packages::kRandomMain:
        writeFile(root + "/tidal-main.zip", patternBytes(main.size()));
        break;
      case Packages::kTruncatedMain:
        writeFile(root + "/tidal-main.zip", main.substr(0, main.size() / 2));
        break;
    }
    return root;
  }

  IsolatedHome home_;
  DemoService service_;
};

TEST_P(InstallFailure, EndsWithItsMessageAndStartsNothing) {
  const FailureCase& c = GetParam();
  ASSERT_TRUE(makeDemoPackages(home_.packages()));
  std::vector<std::string> options = c.options;
  LoopbackPort refusing;
  ASSERT_NE(0, refusing.port());
  TestAuthority authority;
  FixtureServer untrusted;
  if (c.configBody && std::string(c.configBody).find("UNTRUSTED") != std::string::npos) {
    ASSERT_TRUE(authority.create() && authority.issue("local", "IP:127.0.0.1"));
    ASSERT_TRUE(untrusted.start(authority.serverOptions("local")));
  }
  if (c.configBody) {
    writeFile(home_.dir() / "config-body",
              replaced(replaced(c.configBody, "REFUSED", std::to_string(refusing.port())),
                       "UNTRUSTED", std::to_string(untrusted.port())));
    options.insert(options.end(), {"--config-body", home_.dir() / "config-body"});
  }
  if (c.service) {
    ASSERT_TRUE(service_.start(packageRoot(c.packages), home_.dir() / "service.log", options));
  }
  std::vector<std::string> brand;
  if (!c.service) {
    // Every address at a port that refuses (the service's would be port 0, which zid-brand
    // refuses as no address the client can ask).
    const std::string refused = "http://127.0.0.1:" + std::to_string(refusing.port());
    brand = {"--config-url", refused + "/ConfigServer/AppConfig?channel=tdhpcgw&platform=1",
             "--report-360-url", refused + "/t/game/common", "--report-qq-url",
             refused + "/appstartServer/appstartController/pcdownload"};
  }
  const std::string program = home_.bin() + "/zid-downloader";
  ASSERT_TRUE(brandDownloader(program, service_, true, "pcQihoo", brand));
  const std::string folder = home_.bin() + "/tidalharvests";
  if (c.folderIsAFile) writeFile(folder, "not a folder\n");

  const RunResult run =
      runDownloader(program, {"pid=7", "qid=u123", "sig=abc"}, home_.environment());
  EXPECT_EQ(0, run.exitStatus) << run.err;
  EXPECT_EQ(c.messages, linesStartingWith(run.err, "错误: ")) << run.err;
  // The message box's text: its first line as it always was, then the advice.
  const std::string advice = c.advice ? "\n" + replaced(c.advice, "BIN", home_.bin()) + "\n" : "";
  if (c.advice) {
    EXPECT_NE(std::string::npos, run.err.find("错误: " + c.messages[0] + advice)) << run.err;
  }
  EXPECT_EQ(c.events, eventsRaised(run.err)) << run.out;
  EXPECT_TRUE(untrusted.requests().empty());
  if (c.service) {
    std::vector<std::string> names;
    for (int id : c.events) names.push_back(kEventNames[id]);
    EXPECT_EQ(names, reportedEvents(service_.log()));
  }
  if (c.logged) {
    EXPECT_NE(std::string::npos, service_.log().find(c.logged + std::string("\n")))
        << service_.log();
  }

  EXPECT_EQ(std::string::npos, run.out.find("game started")) << run.out;
  EXPECT_FALSE(fileExists(folder + "/tidal-started.log"));
  EXPECT_FALSE(fileExists(home_.registry() + "/HKEY_LOCAL_MACHINE/SOFTWARE/Microsoft"))
      << "no uninstall entry";
  // A broken archive is removed, or the next run would find it "already there".
  EXPECT_FALSE(fileExists(folder + "/tidal-main_tdhpcgw_v1.0.3.zip"));
  if (c.folderIsAFile) {
    EXPECT_EQ("not a folder\n", readFile(folder));
  }
}

INSTANTIATE_TEST_SUITE_P(Automatic, InstallFailure, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace zid
