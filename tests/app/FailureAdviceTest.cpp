// The sentence under an error box's first line, for each cause the steps can tell.
#include <errno.h>
#include <gtest/gtest.h>

#include <string>

#include "app/FailureAdvice.h"
#include "net/HttpClient.h"

namespace zid {
namespace {

using Kind = FailureCause::Kind;
using Step = FailureAdvice::Step;

// Each case pairs a cause from a FailureCause factory with the step that failed, and compares the
// whole sentence, so any change of wording must be mirrored here.
TEST(FailureAdvice, NamesTheCauseAndWhatToDo) {
  // The status causes get three different pieces of advice, each showing the code in brackets.
  FailureCause status404 = FailureCause::status(404);
  FailureCause status503 = FailureCause::status(503);
  FailureCause status403 = FailureCause::status(403);
  // noSpace takes bytes needed, bytes free and the directory. 812 << 20 prints as 812 MB. Below 10
  // MB tenths are shown: (4 << 20) + 1 needed rounds up to 4.1, and (1 << 20) − 1 free rounds down
  // to 0.9. Zero for both leaves the figures out.
  struct Case {
    // notWritable turns errno into a bracketed reason for EACCES and EROFS. ENOSPC gives the
    // no-space sentence instead, and EINVAL gives the sentence without a reason.
    FailureCause cause;
    Step step;
    const char* sentence;
  } cases[] = {
      {FailureCause::noSpace(812ull << 20, 95ull << 20, "/games/"), Step::kDownload,
       "磁盘空间不足：需要 812 MB，可用 95 MB。请清理磁盘或选择其他目录。"},
      // Below 10 MB in tenths: needed rounded up, free rounded down, never alike.
      {FailureCause::noSpace((4ull << 20) + 1, (1ull << 20) - 1, "/g/"), Step::kExtraction,
       "磁盘空间不足：需要 4.1 MB，可用 0.9 MB。请清理磁盘或选择其他目录。"},
      {FailureCause::noSpace(0, 0, "/g/"), Step::kExtraction,
       "磁盘空间不足。请清理磁盘或选择其他目录。"},
      {FailureCause::notWritable(EACCES, "/opt/game/"), Step::kDownload,
       "无法写入安装目录 /opt/game/（没有写入权限），请选择其他目录。"},
      {FailureCause::notWritable(EROFS, "/media/cd/"), Step::kExtraction,
       "无法写入安装目录 /media/cd/（只读的文件系统），请选择其他目录。"},
      {FailureCause::notWritable(ENOSPC, "/g/"), Step::kDownload,
       "磁盘空间不足。请清理磁盘或选择其他目录。"},
      {FailureCause::notWritable(EINVAL, "/g/"), Step::kDownload,
       "无法写入安装目录 /g/，请选择其他目录。"},
      {FailureCause::of(Kind::kResolve), Step::kDownload,
       "找不到下载服务器（域名无法解析），请检查网络后重试。"},
      {FailureCause::of(Kind::kConnect), Step::kDownload,
       "无法连接到下载服务器，请检查网络后重试。"},
      {FailureCause::of(Kind::kTimeout), Step::kDownload,
       "下载服务器长时间没有响应，请检查网络后重试。"},
      {FailureCause::of(Kind::kBroken), Step::kDownload, "网络连接多次中断，请检查网络后重试。"},
      {status404, Step::kDownload, "下载服务器上找不到安装包（404），请稍后重试或联系游戏客服。"},
      {status403, Step::kDownload, "下载服务器拒绝了请求（403），请联系游戏客服。"},
      {status503, Step::kDownload, "下载服务器出错（503），请稍后重试。"},
      {FailureCause::of(Kind::kTls), Step::kDownload,
       "无法验证下载服务器的安全证书，请检查系统时间和网络环境后重试。"},
      {FailureCause::of(Kind::kSizeMismatch), Step::kDownload,
       "安装包的大小与服务说明的不符，已删除，请稍后重试。"},
      {FailureCause::of(Kind::kDamagedArchive), Step::kExtraction,
       "安装包已损坏，已删除，请重新启动下载器再次下载。"},
      // Nothing known: nothing to add to a download's code; an extraction still says what
      // to do.
      {FailureCause(), Step::kDownload, ""},
      {FailureCause(), Step::kExtraction, "解压时出错，请重新启动下载器再试一次。"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.sentence, FailureAdvice::sentence(c.cause, c.step));
  }
}

// configurationSentence takes either an HttpClient failure constant or an HTTP status. 502 and 404
// get different advice, and -1 gives an empty sentence.
TEST(FailureAdvice, ConfigurationResultsAndTheBoxText) {
  struct Case {
    int result;
    const char* sentence;
  } cases[] = {
      {HttpClient::kConnectFailed, "无法连接到配置服务，请检查网络后重试。"},
      {HttpClient::kWaitFailed, "配置服务长时间没有响应，请检查网络后重试。"},
      {HttpClient::kTlsFailed, "无法验证配置服务的安全证书，请检查系统时间和网络环境后重试。"},
      {HttpClient::kReplyTooLarge, "配置服务的回复有误，请稍后重试或联系游戏客服。"},
      {502, "配置服务出错（502），请稍后重试。"},
      {404, "配置服务拒绝了请求（404），请联系游戏客服。"},
      {-1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.sentence, FailureAdvice::configurationSentence(c.result)) << c.result;
  }
  // boxText puts the sentence on a second line after a newline. When the sentence is empty, it
  // returns the first line alone.
  EXPECT_EQ("下载失败[-2]\n网络连接多次中断，请检查网络后重试。",
            FailureAdvice::boxText("下载失败[-2]", "网络连接多次中断，请检查网络后重试。"));
  EXPECT_EQ("下载失败[-4]", FailureAdvice::boxText("下载失败[-4]", ""));
}

}  // namespace
}  // namespace zid
