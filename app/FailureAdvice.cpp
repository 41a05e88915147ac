/*
 * Turns failures into the sentence the player reads under the error box's first line. Each
 * FailureCause kind gives either a fixed sentence or a formatted one with sizes in MB, a folder
 * path or an HTTP status. Configuration results are matched first against HttpClient's codes and
 * then read as HTTP statuses. Small helpers turn an errno into a short reason, bytes into MB text
 * and a status into a sentence naming the server, and boxText joins the first line with the
 * sentence.
 */
#include "app/FailureAdvice.h"

#include <errno.h>

#include "net/HttpClient.h"
#include "platform/fs/FreeSpace.h"
#include "platform/text/FixedText.h"

namespace zid {
namespace {

// What the system said, in the player's words; empty where the errno says nothing useful.
const char* reasonOf(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "没有写入权限";
    case EROFS:
      return "只读的文件系统";
    case ENOTDIR:
    case EEXIST:
    case EISDIR:
      return "路径上有同名的文件";
    case ENAMETOOLONG:
      return "路径过长";
    case EDQUOT:
      return "磁盘配额已用完";
    case EIO:
      return "磁盘读写出错";
    default:
      return "";
  }
}

// |bytes| in MB as the player reads them: tenths below 10 MB, whole ones above; rounded up
// for what is needed and down for what is free, so that the two never read alike.
std::string megabytes(uint64_t bytes, bool up) {
  FixedText<32> text;
  // From 10 MiB on, whole MiB are shown: the free space is cut with >> 20 and the needed size is
  // rounded up by FreeSpace::mebibytesUp.
  if (bytes >= (uint64_t{10} << 20)) {
    text.format("%llu",
                static_cast<unsigned long long>(up ? FreeSpace::mebibytesUp(bytes) : bytes >> 20));
  } else {
    // Tenths of a MiB, adding just under one MiB before the shift when rounding up. For 1,600,000
    // bytes, rounding up gives (16,000,000 + 1,048,575) >> 20 = 16, so "1.6", and rounding down
    // gives 16,000,000 >> 20 = 15, so "1.5".
    const uint64_t tenths = (bytes * 10 + (up ? (1u << 20) - 1 : 0)) >> 20;
    text.format("%llu.%llu", static_cast<unsigned long long>(tenths / 10),
                static_cast<unsigned long long>(tenths % 10));
  }
  return text.str();
}

std::string statusSentence(int status, const char* server) {
  FixedText<256> text;
  // 404 and 410 mean the package is not there, and 500 or above is a server error. Every other
  // status, including ones below 400, gets the "refused" sentence.
  if (status == 404 || status == 410) {
    text.format("%s上找不到安装包（%d），请稍后重试或联系游戏客服。", server, status);
  } else if (status >= 500) {
    text.format("%s出错（%d），请稍后重试。", server, status);
  } else {
    text.format("%s拒绝了请求（%d），请联系游戏客服。", server, status);
  }
  return text.str();
}

}  // namespace

std::string FailureAdvice::sentence(const FailureCause& cause, Step step) {
  using Kind = FailureCause::Kind;
  FixedText<512> text;
  switch (cause.kind) {
    case Kind::kNoSpace:
      // A zero needed size gives the plain sentence, with no figures.
      if (cause.bytesNeeded == 0) return "磁盘空间不足。请清理磁盘或选择其他目录。";
      text.format("磁盘空间不足：需要 %s MB，可用 %s MB。请清理磁盘或选择其他目录。",
                  megabytes(cause.bytesNeeded, true).c_str(),
                  megabytes(cause.bytesFree, false).c_str());
      return text.str();
    case Kind::kNotWritable: {
      // A folder that cannot be written because the disk is full reads as a full disk, in the same
      // words as kNoSpace without figures.
      if (cause.errorNumber == ENOSPC) return "磁盘空间不足。请清理磁盘或选择其他目录。";
      const char* reason = reasonOf(cause.errorNumber);
      // reasonOf gives an empty text for an errno it does not name, and then the sentence leaves
      // out the parenthesised reason.
      if (*reason) {
        text.format("无法写入安装目录 %s（%s），请选择其他目录。", cause.path.c_str(), reason);
      } else {
        text.format("无法写入安装目录 %s，请选择其他目录。", cause.path.c_str());
      }
      return text.str();
    }
    case Kind::kResolve:
      return "找不到下载服务器（域名无法解析），请检查网络后重试。";
    case Kind::kConnect:
      return "无法连接到下载服务器，请检查网络后重试。";
    case Kind::kTimeout:
      return "下载服务器长时间没有响应，请检查网络后重试。";
    case Kind::kBroken:
      return "网络连接多次中断，请检查网络后重试。";
    case Kind::kHttpStatus:
      return statusSentence(cause.httpStatus, "下载服务器");
    case Kind::kBadReply:
      return "下载服务器的回复无法使用，请稍后重试或联系游戏客服。";
    case Kind::kTls:
      return "无法验证下载服务器的安全证书，请检查系统时间和网络环境后重试。";
    case Kind::kSizeMismatch:
      return "安装包的大小与服务说明的不符，已删除，请稍后重试。";
    case Kind::kDigestMismatch:
      return "安装包的内容与服务说明的不符（校验失败），已删除，请稍后重试。";
    case Kind::kDamagedArchive:
      return "安装包已损坏，已删除，请重新启动下载器再次下载。";
    case Kind::kUnknown:
      break;
  }
  // kUnknown ends up here. An extraction still gets a general sentence, while a download gets an
  // empty one, so boxText keeps only the first line.
  return step == Step::kExtraction ? "解压时出错，请重新启动下载器再试一次。" : std::string();
}

std::string FailureAdvice::configurationSentence(int result) {
  switch (result) {
    case HttpClient::kConnectFailed:
      return "无法连接到配置服务，请检查网络后重试。";
    case HttpClient::kWaitFailed:
      return "配置服务长时间没有响应，请检查网络后重试。";
    case HttpClient::kReceiveFailed:
      return "与配置服务的连接中断，请检查网络后重试。";
    case HttpClient::kTlsFailed:
      return "无法验证配置服务的安全证书，请检查系统时间和网络环境后重试。";
    // Both size limits of the reply read as an unusable reply, the same as a reply that was
    // fetched but could not be used.
    case HttpClient::kReplyTooLarge:
    case HttpClient::kBufferOutgrown:
      return configurationReplySentence();
    case HttpClient::kBadArguments:
      return "配置服务的地址有误，请联系游戏客服。";
    default:
      break;
  }
  // A result none of the codes above matched is taken as an HTTP status when it is between 100 and
  // 599. For example, 403 gives the "refused" sentence and 502 the "server error" one. Anything
  // else gives an empty sentence.
  if (result >= 100 && result < 600) {
    FixedText<256> text;
    if (result >= 500) {
      text.format("配置服务出错（%d），请稍后重试。", result);
    } else {
      text.format("配置服务拒绝了请求（%d），请联系游戏客服。", result);
    }
    return text.str();
  }
  return std::string();
}

std::string FailureAdvice::configurationReplySentence() {
  return "配置服务的回复有误，请稍后重试或联系游戏客服。";
}

std::string FailureAdvice::boxText(const std::string& first, const std::string& sentence) {
  return sentence.empty() ? first : first + "\n" + sentence;
}

}  // namespace zid
