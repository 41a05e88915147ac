#pragma once

namespace zid {

// The client side of TLS over a connected socket that the caller owns, opens and closes. The
// peer is verified: its certificate must chain up to an authority of the trust store (the
// system's, or the file and folders that SSL_CERT_FILE and SSL_CERT_DIR name, as OpenSSL
// reads them) and name the host asked for. There is no way to turn the checks off.
//
// Nothing here waits: every call does what it can on the non-blocking socket and says what
// it needs (kWantRead, kWantWrite) before it can go on; the caller waits for that with poll()
// and calls again. The socket never raises SIGPIPE through this stream. One thread at a time.
class TlsStream {
 public:
  TlsStream() = default;
  // Frees the session; the socket stays open (no closing message is sent).
  ~TlsStream();
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  // Step results besides a byte count (> 0) or kDone.
  static constexpr int kDone = 1;        // handshake: the peer is verified, data may flow
  static constexpr int kClosed = 0;      // read: the peer ended the stream with TLS's closing
                                         // message
  static constexpr int kWantRead = -1;   // call again once the socket is readable
  static constexpr int kWantWrite = -2;  // call again once the socket is writable
  static constexpr int kFailed = -3;     // the stream is broken: no TLS peer, a certificate or
                                         // host name that does not verify, a protocol error,
                                         // a socket error, or the connection cut without TLS's
                                         // closing message (a cut cannot be told from an end)

  // Sets up a session on |fd|, which must be non-blocking, for |host|: a DNS name (sent as
  // the server name and matched against the certificate's names) or an IPv4 or IPv6 address
  // (matched against its addresses). False when the library cannot set one up or |host| is
  // empty; the other calls then give kFailed.
  bool start(int fd, const char* host);

  // One step of the handshake: kDone, kWantRead, kWantWrite or kFailed.
  int handshake();
  // Sends up to |size| (> 0) bytes: the count taken, kWantRead, kWantWrite or kFailed.
  int write(const char* data, int size);
  // Receives up to |size| (> 0) bytes: the count, kClosed, kWantRead, kWantWrite or kFailed.
  int read(char* data, int size);
  // True when received data is decrypted and waiting: read gives it without the socket
  // becoming readable.
  bool pending() const;

 private:
  // What an OpenSSL call that returned |rc| means for the caller.
  int outcome(int rc) const;

  void* context_ = nullptr;  // SSL_CTX*
  void* session_ = nullptr;  // SSL*
};

}  // namespace zid
