#pragma once

namespace zid {

// The certificate checks of a libcurl transfer, in one place for every transfer of the
// program: the peer's certificate must chain up to a trusted authority and name the host, and
// there is no switch to turn that off. The authorities are libcurl's built-in ones, or the
// file and folders that SSL_CERT_FILE and SSL_CERT_DIR name (folders separated by ":", each
// holding certificates under their subject hash): the variables OpenSSL reads by itself, which
// libcurl leaves alone. A variable that is set counts, even when empty.
class TrustStore {
 public:
  // Sets the checks and the authorities, from the environment as it is now, on |easy| (a
  // CURL*). Safe to call again on a handle that was set up before: an unset variable puts
  // libcurl's built-in place back. Same thread rules as the handle itself.
  static void applyTo(void* easy);
};

}  // namespace zid
