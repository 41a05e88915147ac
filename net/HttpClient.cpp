#include "net/HttpClient.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <strings.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/TlsStream.h"
#include "platform/clock/Clock.h"

namespace zid {
namespace {

constexpr char kRequestFormat[] =
    "%s %s HTTP/1.1\r\nHost: %s\r\nContent-Length: %d\r\n"
    "Content-Type: application/x-www-form-urlencoded\r\n%s\r\n%s";
constexpr size_t kRequestSize = 2048;
// One byte stays free so the received text is always NUL-terminated.
constexpr int kReceiveSize = 40960;
constexpr int kReceiveLimit = kReceiveSize - 1;
constexpr int kWaitSliceMs = 100;
constexpr char kWhiteSpace[] = " \t\n\v\f\r";
constexpr char kHeaderEnd[] = "\r\n\r\n";
constexpr char kContentLength[] = "Content-Length:";
// A chunked JSON reply is complete when it ends with "}" CR LF "0" CR LF CR LF.
constexpr long kJsonTailLength = 8;

// Reads a port the way "%d" does (white space, a sign, digits). Without digits |port| keeps
// its value; a value outside 1..65535 becomes 0, which the caller refuses.
void scanPort(const char* text, int* port) {
  text += std::strspn(text, kWhiteSpace);
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  if (!std::isdigit(static_cast<unsigned char>(*text))) return;
  long value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
    if (value <= 65535) value = value * 10 + (*text - '0');
  }
  *port = negative || value > 65535 ? 0 : static_cast<int>(value);
}

// The decimal number at |text| (leading blanks skipped), held to the int range rather than
// overflowing on a hostile value.
int scanContentLength(const char* text) {
  const long long value = std::strtoll(text, nullptr, 10);
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

long long monotonicMs() { return static_cast<long long>(Clock::system().monotonicMs()); }

// Writes the request text for |parts| into |request|. False when it would not fit: a request
// cut to the field would announce more body than it carries, so it is refused unsent.
bool buildRequest(const HttpClient::UrlParts& parts, const char* verb, const char* headers,
                  const char* body, FixedText<kRequestSize>* request) {
  const char* method = verb && *verb ? verb : "GET";
  const char* target = parts.path.empty() ? "/" : parts.path.c_str();
  const char* extra = headers ? headers : "";
  const char* content = body ? body : "";
  const size_t contentSize = std::strlen(content);
  if (contentSize >= kRequestSize) return false;
  const int bodyLength = static_cast<int>(contentSize);
  const int needed = std::snprintf(nullptr, 0, kRequestFormat, method, target,
                                   parts.hostAndPort.c_str(), bodyLength, extra, content);
  if (needed < 0 || static_cast<size_t>(needed) >= kRequestSize) return false;
  request->format(kRequestFormat, method, target, parts.hostAndPort.c_str(), bodyLength, extra,
                  content);
  return true;
}

// The status of a status line: the number after its first word. Only plain digits count:
// a sign or a value past the int range is no readable status (0), never a negative number
// that callers would take for one of our own result codes.
int scanStatus(const char* text) {
  const size_t word = std::strcspn(text, kWhiteSpace);
  if (word == 0) return 0;
  text += word;
  text += std::strspn(text, kWhiteSpace);
  long long value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
    value = value * 10 + (*text - '0');
    if (value > INT_MAX) return 0;
  }
  return static_cast<int>(value);
}

// The first IPv4 address of |host|.
bool resolve(const char* host, in_addr* address) {
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0) return false;
  *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

}  // namespace

HttpClient::~HttpClient() {
  int fd = socket_.load();
  while (fd >= 0 && !socket_.compare_exchange_weak(fd, kBusy)) {
  }
  if (fd >= 0) {
    // close() would not wake a poll() on this socket in the request thread; shutdown() does,
    // and leaves the number to Request, which closes it.
    shutdown(fd, SHUT_RDWR);
    socket_.store(kShutDown);
  }
  const timespec pause = {0, 10 * 1000 * 1000};
  while (socket_.load() != kNoSocket) nanosleep(&pause, nullptr);
}

bool HttpClient::splitUrl(const char* url, UrlParts* parts) {
  *parts = UrlParts();
  const char* rest = url;
  if (strncasecmp(rest, "http://", 7) == 0) {
    rest += 7;
  } else if (strncasecmp(rest, "https://", 8) == 0) {
    rest += 8;
    parts->secure = true;
    parts->port = 443;
  }
  // Read as "%[^/]%s" would: an empty host-and-port ends the scan with nothing read.
  const size_t hostAndPortLength = std::strcspn(rest, "/");
  if (hostAndPortLength == 0) return true;
  const char* path = rest + hostAndPortLength;
  const size_t pathLength = std::strcspn(path, kWhiteSpace);
  // A part cut to fit would address another host or resource.
  if (hostAndPortLength >= parts->hostAndPort.capacity() || pathLength >= parts->path.capacity()) {
    return false;
  }
  parts->hostAndPort.assign(rest, hostAndPortLength);
  parts->path.assign(path, pathLength);

  // Then "%[^:]:%d" on the host-and-port.
  const char* hostAndPort = parts->hostAndPort.c_str();
  const size_t hostLength = std::strcspn(hostAndPort, ":");
  if (hostLength == 0) return true;
  parts->host.assign(hostAndPort, hostLength);
  if (hostAndPort[hostLength] == ':') scanPort(hostAndPort + hostLength + 1, &parts->port);
  return parts->port >= 1 && parts->port <= 65535;
}

bool HttpClient::isWebAddress(const char* url) {
  // The request line ends the address at white space: what follows would not be asked.
  for (const char* at = url; *at; ++at) {
    if (static_cast<unsigned char>(*at) <= ' ' || *at == '\x7F') return false;
  }
  UrlParts parts;
  const bool schemed = strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0;
  return schemed && splitUrl(url, &parts) && !parts.host.empty();
}

int HttpClient::Request(const char* url, char* buffer, int bufferSize, IHttpResponse* callback,
                        const char* verb, const char* headers, const char* body) {
  if (!url || ((!buffer || bufferSize <= 0) && !callback)) return kBadArguments;
  UrlParts parts;
  if (!splitUrl(url, &parts)) return kBadArguments;
  FixedText<kRequestSize> request;
  if (!buildRequest(parts, verb, headers, body, &request)) return kBadArguments;

  // Nothing of this object is touched before the socket exists: the test that runs out of
  // descriptors has the sanitizers' type checks fail on any member access.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return kSocketFailed;
  socket_.store(fd);
  const long long deadline = timeLimitMs_ > 0 ? monotonicMs() + timeLimitMs_ : 0;
  const int connected = connectWithin(fd, parts, deadline);
  if (connected != 0) return finish(fd, connected);
  TlsStream stream;
  TlsStream* tls = parts.secure ? &stream : nullptr;
  int result = tls ? handshake(fd, parts, deadline, tls) : 0;
  if (result == 0) {
    result = sendRequest(fd, tls, request.c_str(), static_cast<int>(request.size()), deadline);
  }
  if (result == 0) {
    Reply reply{buffer, bufferSize, callback};
    result = readReply(fd, tls, deadline, &reply);
  }
  return finish(fd, result);
}

int HttpClient::handshake(int fd, const UrlParts& parts, long long deadline, TlsStream* tls) {
  // The stream waits in poll() rather than in the socket, so that a stop and the time limit
  // are seen during the handshake and in every later read or write.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  if (!tls->start(fd, parts.host.c_str())) return kTlsFailed;
  const int step = untilSettled(fd, deadline, 0, [tls] { return tls->handshake(); });
  if (step == TlsStream::kDone) return 0;
  return step == kWaitFailed || stopRequested(fd) ? kWaitFailed : kTlsFailed;
}

int HttpClient::sendRequest(int fd, TlsStream* tls, const char* text, int size,
                            long long deadline) {
  if (!tls) {
    (void)send(fd, text, static_cast<size_t>(size), MSG_NOSIGNAL);
    return 0;
  }
  for (int sent = 0; sent < size;) {
    const int step =
        untilSettled(fd, deadline, 0, [&] { return tls->write(text + sent, size - sent); });
    if (step == kWaitFailed) return step;
    if (step <= 0) return stopRequested(fd) ? kWaitFailed : kReceiveFailed;
    sent += step;
  }
  return 0;
}

int HttpClient::receiveSome(int fd, TlsStream* tls, long long deadline, char* data, int size) {
  if (tls) {
    // Bytes the stream has already decrypted need no wait on the socket.
    const short events = tls->pending() ? 0 : POLLIN;
    const int step = untilSettled(fd, deadline, events, [&] { return tls->read(data, size); });
    return step == TlsStream::kFailed ? kReceiveFailed : step;
  }
  for (;;) {
    const int waited = await(fd, POLLIN, deadline);
    if (waited != 0) return waited;
    const ssize_t got = recv(fd, data, static_cast<size_t>(size), 0);
    if (got < 0 && errno == EINTR) continue;
    return got < 0 ? kReceiveFailed : static_cast<int>(got);
  }
}

int HttpClient::await(int fd, short events, long long deadline) const {
  for (;;) {
    if (stopRequested(fd)) return kWaitFailed;
    if (deadline && monotonicMs() >= deadline) return kWaitFailed;
    // poll() rather than select(): a descriptor numbered past FD_SETSIZE would overflow an
    // fd_set. The wait comes in slices so that a stop is seen even without a wake-up.
    pollfd wait = {fd, events, 0};
    const int ready = poll(&wait, 1, kWaitSliceMs);
    if (ready > 0) return 0;
    if (ready < 0 && errno != EINTR) return kWaitFailed;
  }
}

int HttpClient::untilSettled(int fd, long long deadline, short events,
                             const std::function<int()>& step) {
  for (;;) {
    if (events != 0) {
      const int waited = await(fd, events, deadline);
      if (waited != 0) return waited;
    }
    const int outcome = step();
    if (outcome == TlsStream::kWantRead) {
      events = POLLIN;
    } else if (outcome == TlsStream::kWantWrite) {
      events = POLLOUT;
    } else {
      return outcome;
    }
  }
}

int HttpClient::readReply(int fd, TlsStream* tls, long long deadline, Reply* reply) {
  char receive[kReceiveSize];
  int fill = 0;  // header phase: bytes gathered so far
  for (;;) {
    const int offset = reply->inBody ? 0 : fill;
    const int n = receiveSome(fd, tls, deadline, receive + offset, kReceiveLimit - offset);
    if (n <= 0) return stopRequested(fd) ? kWaitFailed : n;
    if (reply->inBody) {
      deliver(receive, n, reply->total, reply->buffer, reply->bufferSize, reply->callback);
      reply->total += n;
    } else {
      fill += n;
      receive[fill] = '\0';
      const HeaderStep step = takeHeaders(receive, fill, reply);
      if (step == HeaderStep::kDone) return reply->result;
      if (step == HeaderStep::kMore) continue;
    }
    // Without a callback the buffer is the only taker: a body that outgrew it is cut, whether
    // its last bytes came in the same piece as the rest or in one of their own.
    if (!reply->callback && reply->total > reply->bufferSize) return kBufferOutgrown;
    if (reply->total == reply->contentLength) return 0;
    if (!reply->callback && reply->total == reply->bufferSize) return kBufferOutgrown;
  }
}

HttpClient::HeaderStep HttpClient::takeHeaders(const char* receive, int fill, Reply* reply) {
  const char* end = static_cast<const char*>(
      memmem(receive, static_cast<size_t>(fill), kHeaderEnd, sizeof kHeaderEnd - 1));
  // A reply this large can never be held whole; receiving 0 more bytes would look like the
  // peer closing.
  const HeaderStep more = fill >= kReceiveLimit ? HeaderStep::kDone : HeaderStep::kMore;
  reply->result = kReplyTooLarge;
  if (!end) return more;
  reply->result = scanStatus(receive);
  if (reply->result != 200) return HeaderStep::kDone;

  const char* bodyStart = end + sizeof kHeaderEnd - 1;
  const char* field =
      static_cast<const char*>(memmem(receive, static_cast<size_t>(bodyStart - receive),
                                      kContentLength, sizeof kContentLength - 1));
  if (!field) {
    const char* brace = static_cast<const char*>(memrchr(receive, '}', static_cast<size_t>(fill)));
    if (brace && receive + fill - brace == kJsonTailLength && brace[1] == '\r') {
      // Without a callback the whole reply goes to the buffer, so it is not lost.
      deliver(receive, fill, 0, reply->callback ? nullptr : reply->buffer, reply->bufferSize,
              reply->callback);
      reply->result = 0;
      return HeaderStep::kDone;
    }
    reply->result = kReplyTooLarge;
    return more;
  }
  reply->contentLength = scanContentLength(field + sizeof kContentLength - 1);
  const int first = static_cast<int>(receive + fill - bodyStart);
  deliver(bodyStart, first, 0, reply->buffer, reply->bufferSize, reply->callback);
  reply->total = first;
  reply->inBody = true;
  return HeaderStep::kBody;
}

void HttpClient::deliver(const char* data, int length, long long total, char* buffer,
                         int bufferSize, IHttpResponse* callback) {
  if (callback) callback->OnResponse(this, data, length);
  if (buffer && bufferSize > 0 && total < bufferSize) {
    const long long room = bufferSize - total;
    std::memcpy(buffer + total, data, static_cast<size_t>(std::min<long long>(room, length)));
  }
}

int HttpClient::connectWithin(int fd, const UrlParts& parts, long long deadline) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(parts.port));
  // An unresolved host is not tried at 0.0.0.0: on Linux that address reaches whatever
  // listens on this machine, where the request has no business.
  if (!resolve(parts.host.c_str(), &address.sin_addr)) return kConnectFailed;
  // Connect without blocking, so that a stop or the time limit is seen while the peer does
  // not answer; the socket is blocking again afterwards.
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int rc = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (rc != 0 && errno != EINPROGRESS) return stopRequested(fd) ? kWaitFailed : kConnectFailed;
  while (rc != 0) {
    if (stopRequested(fd)) return kWaitFailed;
    if (deadline && monotonicMs() >= deadline) return kConnectFailed;
    pollfd wait = {fd, POLLOUT, 0};
    const int ready = poll(&wait, 1, kWaitSliceMs);
    if (ready < 0 && errno != EINTR) return kConnectFailed;
    if (ready <= 0) continue;
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      return stopRequested(fd) ? kWaitFailed : kConnectFailed;
    }
    rc = 0;
  }
  fcntl(fd, F_SETFL, flags);
  return 0;
}

int HttpClient::finish(int fd, int result) {
  int expected = fd;
  if (!socket_.compare_exchange_strong(expected, kBusy)) {
    // The destructor is shutting the socket down; wait until it lets go of the number.
    while (socket_.load() != kShutDown) sched_yield();
  }
  close(fd);
  // Past this store the destructor may return and free this object: touch nothing after it.
  socket_.store(kNoSocket);
  return result;
}

}  // namespace zid
