#pragma once

#include <string>

#include "app/AppSettings.h"

namespace zid {

// Derives where a package comes from and what it is called on disk from its address.
class PackageUrl {
 public:
  // Results of split: which part of the address is missing (or too long for its field).
  enum Result {
    kOk = 0,
    kNoHost = 1,      // "下载地址错误1"
    kNoPath = 2,      // "下载地址错误2"
    kNoFileName = 3,  // "下载地址错误3"
  };

  // Splits |address| at every "/" (empty pieces skipped): the first piece is the scheme
  // ("https:", in any case, marks the location secure), the second the host (with its port),
  // the rest the path (no leading "/"). The last piece's
  // text before its first "." is the stem of the file names "temp_<stem>_<channelId>_
  // <version>.zip" and "<stem>_<channelId>_<version>.zip". |location| is cleared first.
  // A part that would not fit its field whole counts as missing: a cut address would fetch
  // something else.
  static Result split(const char* address, const AppSettings& settings, PackageLocation* location);

  // The stem of the address's file name: its last piece between "/"s that is not empty, up to
  // its first ".".
  static std::string fileStem(const std::string& address);
  // True when |address| holds no control character (a request line would carry it) and its
  // file stem is one plain name (FileName::isPlainPiece): the names built from it stay in the
  // install folder.
  static bool isPlainAddress(const std::string& address);
  // The host text a download connects to: "https://" and the host for a secure location (so
  // that it goes over TLS), the host alone otherwise.
  static FixedText<268> connectHost(const PackageLocation& location);

  // The message of a result other than kOk.
  static const char* message(Result result);
};

}  // namespace zid
