#pragma once

#include "net/FailureCause.h"
#include "platform/inet/InetSession.h"

namespace zid {

// The cause of a connect, request or read of |session| that failed, as far as the transfer
// can tell (a transfer that broke off when nothing more is known).
inline FailureCause sessionFailure(const InetSession& session) {
  using Kind = FailureCause::Kind;
  switch (session.trouble()) {
    case InetSession::Trouble::kResolve:
      return FailureCause::of(Kind::kResolve);
    case InetSession::Trouble::kConnect:
      return FailureCause::of(Kind::kConnect);
    case InetSession::Trouble::kTimeout:
      return FailureCause::of(Kind::kTimeout);
    case InetSession::Trouble::kTls:
      return FailureCause::of(Kind::kTls);
    case InetSession::Trouble::kNone:
    case InetSession::Trouble::kBroken:
      break;
  }
  return FailureCause::of(Kind::kBroken);
}

}  // namespace zid
