#pragma once

#include <atomic>
#include <functional>

#include "net/IHttpResponse.h"
#include "platform/text/FixedText.h"

namespace zid {

class TlsStream;

// One blocking HTTP/1.1 request at a time over TCP (IPv4): plain for an "http://" address (or
// one without a scheme), TLS with a verified peer for "https://" (see TlsStream: the trust
// store honours SSL_CERT_FILE and SSL_CERT_DIR). The reply body reaches the caller through a
// buffer, through an IHttpResponse callback, or both.
//
// Threads: Request blocks its caller. The destructor may run on another thread while a
// request is in flight: it shuts the connection down, the request ends with -100 (or
// normally, if it was just finishing), and the destructor returns once Request has closed
// the socket. Nothing else may be called concurrently.
class HttpClient {
 public:
  HttpClient() = default;
  virtual ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends |verb| (GET when null or empty) for |url| with the extra header text |headers|
  // (inserted verbatim, so it ends with CR LF; may be null) and |body| (may be null), then
  // reads the reply. The URL is "[http://|https://]host[:port][/path]"; the connection goes to
  // the port named, else 80, or 443 for https. An https request is sent only once the TLS
  // handshake has verified the peer; one that cannot be is never retried in clear text.
  //
  // A 200 reply with Content-Length: each piece of the body goes to |callback| (the first
  // call carries the body bytes that came with the headers, possibly none) and the first
  // |bufferSize| bytes of the body are copied to |buffer|; the rest is dropped from the
  // buffer only. A 200 reply without Content-Length is taken as a chunked JSON reply and
  // handed over whole, status line and chunk-size lines included, in one callback call once
  // it ends with "}" and the zero-size chunk; with no callback, that text goes to |buffer|
  // instead (truncated to |bufferSize|) so that it is not lost.
  //
  // Results:
  //    0    content length reached, chunked reply complete, peer closed the connection
  //         (also before the content length), or a status line with no readable number;
  //   >0    the status of a reply other than 200 (nothing is delivered);
  //   -93   bad arguments: no URL; neither a buffer (with bufferSize > 0) nor a callback;
  //         a host-and-port or path longer than 255 bytes; a port outside 1..65535; or a
  //         request text longer than 2047 bytes (never sent cut short, as the
  //         Content-Length would then lie);
  //   -94   the host does not resolve, or the connection failed or timed out;
  //   -95   no socket could be created;
  //   -96   receive error (over TLS also a send error, or the connection cut without TLS's
  //         closing message);
  //   -97   no callback, and the body outgrew the buffer: more than |bufferSize| bytes
  //         arrived, or exactly that many with more announced (however TCP split them);
  //   -99   no end of headers, or a chunked reply still unfinished, within the first
  //         40,959 bytes;
  //   -100  waiting for the TLS handshake or the reply failed or ran past the time limit, or
  //         the destructor ended the request;
  //   -101  https only: the TLS handshake failed: the peer speaks no TLS, its certificate does
  //         not chain up to a trusted authority, does not name the host, or is out of date,
  //         or the two sides share no protocol version or cipher.
  // Every way out closes the socket. The negative results have names below.
  static constexpr int kBadArguments = -93;
  static constexpr int kConnectFailed = -94;
  static constexpr int kSocketFailed = -95;
  static constexpr int kReceiveFailed = -96;
  static constexpr int kBufferOutgrown = -97;
  static constexpr int kReplyTooLarge = -99;
  static constexpr int kWaitFailed = -100;
  static constexpr int kTlsFailed = -101;
  int Request(const char* url, char* buffer, int bufferSize, IHttpResponse* callback,
              const char* verb, const char* headers, const char* body);

  // Bounds each later Request to about |milliseconds| from its start (0, the default: no
  // bound). A connection not made in time ends with -94, a TLS handshake or a reply not
  // complete in time with -100. For callers on the user-interface thread, where a silent
  // peer must not freeze the window.
  void SetTimeLimit(int milliseconds) { timeLimitMs_ = milliseconds > 0 ? milliseconds : 0; }

  // The parts of a request URL. |hostAndPort| is the text between the scheme and the first
  // "/" (it is the Host line as written); |path| runs from that "/" to the first white space
  // and is empty when the URL has none (the request then asks for "/"). |secure| is set for
  // the scheme "https://" (in any case), which makes the default port 443.
  struct UrlParts {
    FixedText<256> hostAndPort;
    FixedText<256> host;
    FixedText<256> path;
    int port = 80;
    bool secure = false;
  };
  // Splits |url| as Request does. False when a part does not fit its field or the port is
  // outside 1..65535. A port that is not a number leaves the default, 80 or 443.
  static bool splitUrl(const char* url, UrlParts* parts);
  // True for an address the program can ask as it is: "http://" or "https://" (in any case)
  // and a host, as splitUrl reads it, and no white space or control character.
  static bool isWebAddress(const char* url);

 private:
  // The socket of the request in flight, -1 when there is none. The destructor must never
  // shut down a descriptor number that Request has already closed (the number may belong to
  // another file by then), so whichever side acts on the number first claims it with kBusy;
  // the other side waits. Only Request closes the socket: once the destructor has shut it
  // down it leaves kShutDown, and Request closes and sets -1, which the destructor waits for.
  static constexpr int kNoSocket = -1;
  static constexpr int kBusy = -2;
  static constexpr int kShutDown = -3;
  std::atomic<int> socket_{kNoSocket};
  int timeLimitMs_ = 0;

  // What reading the reply has come to after one more piece of the headers.
  enum class HeaderStep { kMore, kBody, kDone };
  // The state of one reply as it is read.
  struct Reply {
    char* buffer;
    int bufferSize;
    IHttpResponse* callback;
    bool inBody = false;
    int contentLength = 0;
    long long total = 0;
    int result = 0;
  };

  bool stopRequested(int fd) const { return socket_.load() != fd; }
  // Connects |fd| to the host and port of |parts|, watching for a stop and for |deadline|
  // (monotonic ms, 0 = none). Returns 0, or the result to end the request with.
  int connectWithin(int fd, const UrlParts& parts, long long deadline);
  // Runs the TLS handshake on |fd| through |tls| for the host of |parts|. Returns 0, or the
  // result to end the request with.
  int handshake(int fd, const UrlParts& parts, long long deadline, TlsStream* tls);
  // Sends the request text on |fd|, through |tls| when it is not null. Returns 0, or the
  // result to end the request with (plain sends are not checked: the reply, or its absence,
  // tells what happened).
  int sendRequest(int fd, TlsStream* tls, const char* text, int size, long long deadline);
  // Receives and hands out the reply on |fd| (through |tls| when it is not null); the
  // request's result.
  int readReply(int fd, TlsStream* tls, long long deadline, Reply* reply);
  // Receives up to |size| bytes into |data|: the count, 0 when the peer closed, -96 or -100.
  int receiveSome(int fd, TlsStream* tls, long long deadline, char* data, int size);
  // Waits until |fd| is ready for |events|: 0, or -100 when the request was stopped, ran
  // past |deadline| or the wait failed.
  int await(int fd, short events, long long deadline) const;
  // Repeats |step|, one call of a TlsStream, until it asks for no more waiting, waiting on
  // |fd| first for |events| (0: call at once) and then for what the step asks. Returns the
  // step's last outcome, or -100 as await does.
  int untilSettled(int fd, long long deadline, short events, const std::function<int()>& step);
  // Looks at the |fill| header bytes gathered in |receive| (NUL-terminated): still short of
  // their end, the body begins (its first bytes delivered), or the reply is over.
  HeaderStep takeHeaders(const char* receive, int fill, Reply* reply);
  // Closes |fd| and sets the handle back to -1; returns |result|.
  int finish(int fd, int result);
  // Calls |callback| with the piece and copies it to |buffer| at |total|, as far as it fits.
  void deliver(const char* data, int length, long long total, char* buffer, int bufferSize,
               IHttpResponse* callback);
};

}  // namespace zid
