#include "net/TlsStream.h"

#include <arpa/inet.h>
#include <errno.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <stdint.h>
#include <sys/socket.h>

namespace zid {
namespace {

SSL_CTX* contextOf(void* p) { return static_cast<SSL_CTX*>(p); }
SSL* sessionOf(void* p) { return static_cast<SSL*>(p); }

int socketOf(BIO* bio) { return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio))); }

bool retryable(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// OpenSSL's own socket BIO writes with write(), which raises SIGPIPE when the peer has gone;
// this one sends with MSG_NOSIGNAL, so a vanished peer fails the write instead of ending the
// process.
int socketWrite(BIO* bio, const char* data, int size) {
  BIO_clear_retry_flags(bio);
  const ssize_t sent = send(socketOf(bio), data, static_cast<size_t>(size), MSG_NOSIGNAL);
  if (sent < 0 && retryable(errno)) BIO_set_retry_write(bio);
  return static_cast<int>(sent);
}

int socketRead(BIO* bio, char* data, int size) {
  BIO_clear_retry_flags(bio);
  const ssize_t got = recv(socketOf(bio), data, static_cast<size_t>(size), 0);
  if (got < 0 && retryable(errno)) BIO_set_retry_read(bio);
  return static_cast<int>(got);
}

long socketControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

// Made once and kept for the life of the process, like OpenSSL's built-in methods.
BIO_METHOD* socketMethod() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "zid socket");
    if (m) {
      BIO_meth_set_write(m, socketWrite);
      BIO_meth_set_read(m, socketRead);
      BIO_meth_set_ctrl(m, socketControl);
    }
    return m;
  }();
  return method;
}

bool isAddress(const char* host) {
  unsigned char address[sizeof(in6_addr)];
  return inet_pton(AF_INET, host, address) == 1 || inet_pton(AF_INET6, host, address) == 1;
}

// Tells |session| whom it must be talking to. A name goes out as the server name too; an
// address must not (the server name extension carries DNS names only).
bool expectPeer(SSL* session, const char* host) {
  if (isAddress(host)) return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(session), host) == 1;
  SSL_set_hostflags(session, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return SSL_set_tlsext_host_name(session, host) == 1 && SSL_set1_host(session, host) == 1;
}

}  // namespace

TlsStream::~TlsStream() {
  SSL_free(sessionOf(session_));
  SSL_CTX_free(contextOf(context_));
}

bool TlsStream::start(int fd, const char* host) {
  if (context_ || !host || !*host || !socketMethod()) return false;
  ERR_clear_error();
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  context_ = context;
  if (!context || SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_default_verify_paths(context) != 1) {
    return false;
  }
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  SSL* session = SSL_new(context);
  if (!session) return false;
  BIO* bio = BIO_new(socketMethod());
  if (!bio) {
    SSL_free(session);
    return false;
  }
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
  BIO_set_init(bio, 1);
  SSL_set_bio(session, bio, bio);
  if (!expectPeer(session, host)) {
    SSL_free(session);
    return false;
  }
  SSL_set_connect_state(session);
  session_ = session;
  return true;
}

int TlsStream::handshake() {
  if (!session_) return kFailed;
  ERR_clear_error();
  const int rc = SSL_do_handshake(sessionOf(session_));
  if (rc == 1) {
    // SSL_VERIFY_PEER already fails the handshake on a bad chain or name; this is the
    // library's own verdict read back, so that no path lets an unverified peer through.
    return SSL_get_verify_result(sessionOf(session_)) == X509_V_OK ? kDone : kFailed;
  }
  const int step = outcome(rc);
  return step == kClosed ? kFailed : step;
}

int TlsStream::write(const char* data, int size) {
  if (!session_) return kFailed;
  ERR_clear_error();
  const int rc = SSL_write(sessionOf(session_), data, size);
  if (rc > 0) return rc;
  const int step = outcome(rc);
  return step == kClosed ? kFailed : step;
}

int TlsStream::read(char* data, int size) {
  if (!session_) return kFailed;
  ERR_clear_error();
  const int rc = SSL_read(sessionOf(session_), data, size);
  return rc > 0 ? rc : outcome(rc);
}

bool TlsStream::pending() const { return session_ && SSL_pending(sessionOf(session_)) > 0; }

int TlsStream::outcome(int rc) const {
  switch (SSL_get_error(sessionOf(session_), rc)) {
    case SSL_ERROR_WANT_READ:
      return kWantRead;
    case SSL_ERROR_WANT_WRITE:
      return kWantWrite;
    case SSL_ERROR_ZERO_RETURN:
      return kClosed;
    default:
      return kFailed;
  }
}

}  // namespace zid
