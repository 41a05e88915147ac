#pragma once

#include <cstdint>

#include "platform/text/FixedText.h"

namespace zid {

// Why a step failed, told where it happened (the socket, the reply, the file system) and
// carried beside the result code to the message box, which turns it into advice for the
// player. The result codes stay what they are; this only adds what they cannot say.
struct FailureCause {
  enum class Kind {
    kUnknown,         // nothing more is known than the result code
    kResolve,         // the server's name could not be resolved
    kConnect,         // the server refused the connection or could not be reached
    kTimeout,         // the server stayed silent
    kBroken,          // the transfer broke off
    kHttpStatus,      // the server answered with an error status (httpStatus)
    kBadReply,        // the reply could not be used (headers missing, not what was asked)
    kTls,             // the secure connection could not be set up or verified
    kSizeMismatch,    // the package is not the size the configuration names
    kDigestMismatch,  // the package is not the content the configuration names
    kNoSpace,         // bytesNeeded do not fit in bytesFree at path
    kNotWritable,     // path could not be made or written (errorNumber)
    kDamagedArchive,  // the package is no sound archive
  };

  Kind kind = Kind::kUnknown;
  int errorNumber = 0;  // errno where the system said why
  int httpStatus = 0;
  uint64_t bytesNeeded = 0;
  uint64_t bytesFree = 0;
  FixedText<260> path;

  static FailureCause of(Kind kind) {
    FailureCause cause;
    cause.kind = kind;
    return cause;
  }
  static FailureCause status(int code) {
    FailureCause cause = of(Kind::kHttpStatus);
    cause.httpStatus = code;
    return cause;
  }
  static FailureCause noSpace(uint64_t needed, uint64_t available, const char* where) {
    FailureCause cause = of(Kind::kNoSpace);
    cause.bytesNeeded = needed;
    cause.bytesFree = available;
    cause.path.assign(where ? where : "");
    return cause;
  }
  static FailureCause notWritable(int error, const char* where) {
    FailureCause cause = of(Kind::kNotWritable);
    cause.errorNumber = error;
    cause.path.assign(where ? where : "");
    return cause;
  }
};

}  // namespace zid
