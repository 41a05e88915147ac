#pragma once

#include <stddef.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zid {

// A pull-model HTTP session on libcurl, the way the download engine uses an internet API:
// open the session, connect to a host, send a GET request, look at the reply's status and
// headers, then pull the body with read() calls. The three stages can be closed one by one
// (request, connection, session); opening a stage again closes what it replaces.
//
// Requests use HTTP/1.0 with "Connection: keep-alive", follow up to 10 redirects (http and
// https only; from an https host to https only, never down to clear text), verify https peers
// (TrustStore), honour http_proxy / https_proxy / no_proxy, never ask for or decode content
// encodings, and reuse the connection of an earlier request on the same session when it was
// read to its end. Waiting stops when the peer sends nothing for the receive time-out.
//
// A read that finds nothing buffered has libcurl's write callback fill its buffer directly and
// pauses the transfer once that is full; what a piece brings beyond it, and body data that
// arrives while no read waits, is kept in a ring buffer (the transfer pauses when that is
// full), so a slow reader holds a bounded amount of memory.
//
// One thread uses a session at a time. Only the interrupt flag may be set from elsewhere.
class InetSession {
 public:
  // Why the last connect, sendRequest or read failed, as far as the transfer can tell.
  enum class Trouble { kNone, kResolve, kConnect, kTimeout, kTls, kBroken };

  InetSession();
  ~InetSession();
  InetSession(const InetSession&) = delete;
  InetSession& operator=(const InetSession&) = delete;

  // Sets up the transfer machinery (the "root" stage). False if libcurl cannot. libcurl
  // receives in pieces of up to |receiveBytes| (at most 256 KiB, the default), and body data
  // that no read waits for is kept in twice that: a session among several, each on a
  // connection whose rate the server caps, needs less than one alone on a fast link.
  bool open(size_t receiveBytes = kReceiveBytes);
  static constexpr size_t kReceiveBytes = 256 * 1024;
  bool isOpen() const { return multi_ != nullptr; }

  // Time-outs: |connectMs| for opening a connection, |receiveMs| for a peer that stays silent
  // while a request waits for its reply or a read waits for data.
  void setTimeouts(int connectMs, int receiveMs);

  // While *|flag| is non-zero, waits end within about 100 ms as if the peer timed out. The
  // flag must outlive the session; null turns this off.
  void setInterrupt(const std::atomic<int>* flag) { interrupt_ = flag; }

  // Checks that |host|:|port| accepts a TCP connection within the connect time-out and keeps
  // both, with the credentials (empty: none), for the requests, which go over TLS when
  // |secure| is set (the handshake comes with the first request; see tlsFailed). With a proxy
  // for the scheme named in the environment (all_proxy, or http_proxy for http, https_proxy
  // or HTTPS_PROXY for https) the check is left to the first request, which goes through it.
  // Needs an open session. Closes any previous connection first. The trusted authorities are
  // read from the environment here.
  bool connect(const std::string& host, int port, const std::string& user,
               const std::string& password, bool secure = false);
  bool isConnected() const { return connected_; }

  // Sends "GET |path|" to the connected host with the extra header lines of |headerText|
  // (lines separated by CR LF, the last one may lack it; null or empty for none). Closes any
  // previous request first. True once the final reply's status line and headers have arrived,
  // whatever the status; false when no reply came (refused, timed out, interrupted, too many
  // redirects).
  bool sendRequest(const char* path, const char* headerText);
  bool hasRequest() const { return requestOpen_; }
  // True when the last sendRequest failed in TLS: no TLS peer, a certificate that does not
  // verify or does not name the host, no common protocol or cipher, or an unusable trust store.
  bool tlsFailed() const { return tlsFailed_; }
  // Set by each connect, sendRequest and read that fails (kNone after one that did not).
  Trouble trouble() const { return trouble_; }

  // Status code of the final reply (after redirects); 0 without one.
  int status() const { return status_; }
  // How many header lines named |name| (without regard to case) the final reply carries.
  int headerCount(const char* name) const;
  // Copies the value of the |index|th header line named |name| into |buffer| of |size| bytes,
  // NUL-terminated. False when there is no such line or the value does not fit.
  bool queryHeader(const char* name, int index, char* buffer, size_t size) const;

  // Reads up to |size| bytes of the reply body into |buffer|. Returns the count (> 0), 0 at
  // the end of a complete body, or -1 when the transfer failed, the body ended short, the
  // peer was silent for the receive time-out, or the interrupt flag was set.
  long read(char* buffer, size_t size);

  // Each closes its stage and those below it; closing what is not open does nothing.
  void closeRequest();
  void closeConnection();
  void close();

 private:
  static size_t onHeader(char* data, size_t size, size_t count, void* self);
  static size_t onBody(char* data, size_t size, size_t count, void* self);
  size_t takeHeaderLine(const char* line, size_t length);
  size_t takeBody(const char* data, size_t length);
  // Lets libcurl work, waiting up to the time left before the receive time-out (counted from
  // |sinceMs| or the last data, whichever is later; monotonic ms). False when time ran out or
  // on interrupt.
  bool drive(uint64_t sinceMs);
  // One round of libcurl's work without waiting; notes a finished transfer.
  void perform();
  void resume();
  // Waits until body data arrives, letting libcurl write it into |buffer| (up to |size| bytes,
  // counted in directFilled_) and only what does not fit into the ring. False when time ran
  // out or on interrupt.
  bool receiveInto(char* buffer, size_t size);
  // Appends to the ring; pauses the transfer when a non-empty ring lacks the room.
  size_t keep(const char* data, size_t length);
  void copyOut(char* buffer, size_t count);
  bool interrupted() const { return interrupt_ && interrupt_->load() != 0; }

  void* multi_ = nullptr;       // CURLM*
  void* easy_ = nullptr;        // CURL*, reused from request to request
  void* headerList_ = nullptr;  // curl_slist* of the current request
  int connectMs_ = 5000;
  int receiveMs_ = 5000;
  const std::atomic<int>* interrupt_ = nullptr;

  bool connected_ = false;
  std::string origin_;  // "http://host:port" or "https://host:port"
  std::string user_, password_;

  bool requestOpen_ = false;
  bool tlsFailed_ = false;
  Trouble trouble_ = Trouble::kNone;
  bool headersDone_ = false;
  bool done_ = false;
  int doneCode_ = 0;  // CURLcode of a finished transfer
  int status_ = 0;
  bool hasLocation_ = false;
  std::vector<std::pair<std::string, std::string>> headers_;
  uint64_t lastActivityMs_ = 0;    // monotonic
  unsigned long long events_ = 0;  // header lines, body data and completions seen so far

  // Ring buffer between the write callback and read().
  std::vector<char> ring_;
  size_t head_ = 0;  // next byte to read
  size_t used_ = 0;
  bool paused_ = false;
  // The buffer of a read waiting for data: libcurl's writes land there without a stop in the
  // ring, one copy fewer.
  char* direct_ = nullptr;
  size_t directRoom_ = 0;
  size_t directFilled_ = 0;
};

}  // namespace zid
