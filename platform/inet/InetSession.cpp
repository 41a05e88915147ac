#include "platform/inet/InetSession.h"

#include <curl/curl.h>
#include <stdlib.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/clock/Clock.h"
#include "platform/inet/TrustStore.h"

namespace zid {

namespace {

// libcurl receives up to this much per socket read: 256 KiB took a loopback gigabyte in
// 5 to 10 % less time than 64 KiB (fewer receive calls and callbacks); 512 KiB and 1 MiB were
// slower again. The ring holds two such reads; it takes only what a waiting read's buffer
// cannot (the rest of a piece that straddles its end) and body bytes that arrive while no
// read waits, such as those that come with the headers; when it is full, the transfer pauses.
// Longest single wait, so that the interrupt flag is seen promptly.
constexpr int kWaitSliceMs = 100;

CURLM* multiOf(void* p) { return static_cast<CURLM*>(p); }
CURL* easyOf(void* p) { return static_cast<CURL*>(p); }

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Whether libcurl will go through a proxy for the scheme: it reads http_proxy for http, and
// https_proxy or HTTPS_PROXY for https.
bool proxyInEnvironment(bool secure) {
  const char* const names[] = {"all_proxy", "ALL_PROXY", secure ? "https_proxy" : "http_proxy",
                               secure ? "HTTPS_PROXY" : nullptr};
  for (const char* name : names) {
    const char* value = name ? getenv(name) : nullptr;
    if (value && *value) return true;
  }
  return false;
}

// The results libcurl gives when TLS itself failed, as opposed to the connection or HTTP.
bool isTlsFailure(int code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return true;
    default:
      return false;
  }
}

// What a failed transfer's libcurl result says about the cause.
InetSession::Trouble troubleOf(int code) {
  if (isTlsFailure(code)) return InetSession::Trouble::kTls;
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return InetSession::Trouble::kResolve;
    case CURLE_COULDNT_CONNECT:
      return InetSession::Trouble::kConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return InetSession::Trouble::kTimeout;
    default:
      return InetSession::Trouble::kBroken;
  }
}

int abortProbe(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* interrupt = static_cast<const std::atomic<int>*>(flag);
  return interrupt && interrupt->load() != 0 ? 1 : 0;
}

}  // namespace

InetSession::InetSession() = default;

InetSession::~InetSession() { close(); }

bool InetSession::open(size_t receiveBytes) {
  close();
  initCurlOnce();
  multi_ = curl_multi_init();
  easy_ = curl_easy_init();
  if (!multi_ || !easy_) {
    close();
    return false;
  }
  CURL* e = easyOf(easy_);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  // The engine stores exactly the bytes the server has: no transparent decoding.
  curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  receiveBytes = std::min(std::max<size_t>(receiveBytes, 16 * 1024), kReceiveBytes);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, static_cast<long>(receiveBytes));
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &InetSession::onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &InetSession::onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  setTimeouts(connectMs_, receiveMs_);
  ring_.assign(2 * receiveBytes, 0);
  return true;
}

void InetSession::setTimeouts(int connectMs, int receiveMs) {
  connectMs_ = connectMs;
  receiveMs_ = receiveMs;
  if (easy_) curl_easy_setopt(easyOf(easy_), CURLOPT_CONNECTTIMEOUT_MS, long{connectMs});
}

bool InetSession::connect(const std::string& host, int port, const std::string& user,
                          const std::string& password, bool secure) {
  closeConnection();
  trouble_ = Trouble::kConnect;
  if (!multi_ || host.empty() || port <= 0 || port > 65535) return false;
  const std::string place = host + ":" + std::to_string(port);
  if (!proxyInEnvironment(secure)) {
    CURL* probe = curl_easy_init();
    if (!probe) return false;
    // TCP only, whatever the scheme: a TLS failure is told by the first request instead, as
    // a failure of its own kind.
    curl_easy_setopt(probe, CURLOPT_URL, ("http://" + place + "/").c_str());
    curl_easy_setopt(probe, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(probe, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(probe, CURLOPT_PROXY, "");
    curl_easy_setopt(probe, CURLOPT_CONNECTTIMEOUT_MS, long{connectMs_});
    curl_easy_setopt(probe, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(probe, CURLOPT_XFERINFOFUNCTION, &abortProbe);
    curl_easy_setopt(probe, CURLOPT_XFERINFODATA, interrupt_);
    CURLcode rc = curl_easy_perform(probe);
    curl_easy_cleanup(probe);
    if (rc != CURLE_OK) {
      trouble_ = troubleOf(rc);
      return false;
    }
  }
  trouble_ = Trouble::kNone;
  CURL* e = easyOf(easy_);
  TrustStore::applyTo(e);
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  origin_ = (secure ? "https://" : "http://") + place;
  user_ = user;
  password_ = password;
  connected_ = true;
  return true;
}

bool InetSession::sendRequest(const char* path, const char* headerText) {
  closeRequest();
  tlsFailed_ = false;
  trouble_ = Trouble::kBroken;
  if (!connected_ || !path) return false;
  CURL* e = easyOf(easy_);
  std::string url = origin_ + (path[0] == '/' ? "" : "/") + path;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_USERNAME, user_.empty() ? nullptr : user_.c_str());
  curl_easy_setopt(e, CURLOPT_PASSWORD, user_.empty() ? nullptr : password_.c_str());

  curl_slist* list = curl_slist_append(nullptr, "Connection: keep-alive");
  for (const char* line = headerText; line && *line;) {
    const char* end = strstr(line, "\r\n");
    size_t length = end ? static_cast<size_t>(end - line) : strlen(line);
    if (length > 0) list = curl_slist_append(list, std::string(line, length).c_str());
    line += length + (end ? 2 : 0);
  }
  headerList_ = list;
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);

  if (curl_multi_add_handle(multiOf(multi_), e) != CURLM_OK) {
    closeRequest();
    return false;
  }
  requestOpen_ = true;
  lastActivityMs_ = Clock::system().monotonicMs();
  const uint64_t since = lastActivityMs_;
  while (!headersDone_ && !done_) {
    if (!drive(since)) {
      trouble_ = Trouble::kTimeout;
      closeRequest();
      return false;
    }
  }
  // A finished transfer without a final header block: a reply that ended after its headers
  // (kept) or no usable reply at all.
  if (!headersDone_ && (doneCode_ != CURLE_OK || status_ == 0)) {
    tlsFailed_ = isTlsFailure(doneCode_);
    trouble_ = troubleOf(doneCode_);
    closeRequest();
    return false;
  }
  trouble_ = Trouble::kNone;
  return true;
}

int InetSession::headerCount(const char* name) const {
  int count = 0;
  for (const auto& h : headers_) count += strcasecmp(h.first.c_str(), name) == 0 ? 1 : 0;
  return count;
}

bool InetSession::queryHeader(const char* name, int index, char* buffer, size_t size) const {
  for (const auto& h : headers_) {
    if (strcasecmp(h.first.c_str(), name) != 0 || index-- > 0) continue;
    if (h.second.size() + 1 > size) return false;
    memcpy(buffer, h.second.c_str(), h.second.size() + 1);
    return true;
  }
  return false;
}

long InetSession::read(char* buffer, size_t size) {
  trouble_ = Trouble::kBroken;
  if (!requestOpen_ || size == 0) return -1;
  if (used_ == 0 && !receiveInto(buffer, size)) {
    trouble_ = Trouble::kTimeout;
    return -1;
  }
  trouble_ = Trouble::kNone;
  if (directFilled_ > 0) {
    const size_t count = directFilled_;
    directFilled_ = 0;
    return static_cast<long>(count);
  }
  if (used_ == 0) {
    if (doneCode_ == CURLE_OK) return 0;
    trouble_ = troubleOf(doneCode_);
    return -1;
  }
  const size_t count = std::min(size, used_);
  copyOut(buffer, count);
  return static_cast<long>(count);
}

bool InetSession::receiveInto(char* buffer, size_t size) {
  const uint64_t since = Clock::system().monotonicMs();
  direct_ = buffer;
  directRoom_ = size;
  directFilled_ = 0;
  bool waiting = true;
  while (waiting && directFilled_ == 0 && used_ == 0 && !done_) {
    if (paused_) {
      resume();
    } else {
      waiting = drive(since);
    }
  }
  direct_ = nullptr;
  directRoom_ = 0;
  return waiting;
}

void InetSession::closeRequest() {
  if (requestOpen_) curl_multi_remove_handle(multiOf(multi_), easyOf(easy_));
  requestOpen_ = false;
  if (headerList_) curl_slist_free_all(static_cast<curl_slist*>(headerList_));
  headerList_ = nullptr;
  headersDone_ = done_ = paused_ = hasLocation_ = false;
  doneCode_ = status_ = 0;
  headers_.clear();
  head_ = used_ = directFilled_ = 0;
}

void InetSession::closeConnection() {
  closeRequest();
  connected_ = false;
  tlsFailed_ = false;
  origin_.clear();
  user_.clear();
  password_.clear();
}

void InetSession::close() {
  closeConnection();
  if (easy_) curl_easy_cleanup(easyOf(easy_));
  if (multi_) curl_multi_cleanup(multiOf(multi_));
  easy_ = multi_ = nullptr;
}

size_t InetSession::onHeader(char* data, size_t size, size_t count, void* self) {
  return static_cast<InetSession*>(self)->takeHeaderLine(data, size * count);
}

size_t InetSession::onBody(char* data, size_t size, size_t count, void* self) {
  return static_cast<InetSession*>(self)->takeBody(data, size * count);
}

size_t InetSession::takeHeaderLine(const char* line, size_t length) {
  lastActivityMs_ = Clock::system().monotonicMs();
  ++events_;
  std::string text(line, length);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.compare(0, 5, "HTTP/") == 0) {
    // Each reply of a redirect chain starts over; only the last one counts.
    headers_.clear();
    hasLocation_ = headersDone_ = false;
    size_t space = text.find(' ');
    status_ = space == std::string::npos ? 0 : atoi(text.c_str() + space + 1);
  } else if (text.empty()) {
    // Interim replies (1xx) and redirects that libcurl follows are not the final reply.
    bool followed = status_ / 100 == 3 && hasLocation_;
    if (status_ >= 200 && !followed) headersDone_ = true;
  } else if (text[0] != ' ' && text[0] != '\t') {
    size_t colon = text.find(':');
    if (colon != std::string::npos) {
      size_t first = text.find_first_not_of(" \t", colon + 1);
      size_t last = text.find_last_not_of(" \t");
      std::string value = first == std::string::npos ? "" : text.substr(first, last + 1 - first);
      headers_.emplace_back(text.substr(0, colon), value);
      if (strcasecmp(headers_.back().first.c_str(), "Location") == 0) hasLocation_ = true;
    }
  }
  return length;
}

size_t InetSession::takeBody(const char* data, size_t length) {
  lastActivityMs_ = Clock::system().monotonicMs();
  ++events_;
  headersDone_ = true;
  size_t taken = 0;
  if (direct_) {
    // A waiting read's buffer is filled first; once it is full the transfer pauses, so that
    // libcurl stops reading the socket until the next read brings a buffer of its own.
    taken = std::min(length, directRoom_ - directFilled_);
    if (taken == 0) {
      paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    memcpy(direct_ + directFilled_, data, taken);
    directFilled_ += taken;
    // The rest of this piece goes to the empty ring: a piece is taken whole or not at all.
  }
  return taken + keep(data + taken, length - taken);
}

size_t InetSession::keep(const char* data, size_t length) {
  if (length == 0) return 0;
  if (length > ring_.size() - used_) {
    if (used_ > 0) {
      paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    ring_.assign(length, 0);  // never expected: libcurl hands over at most one read
    head_ = 0;
  }
  size_t tail = (head_ + used_) % ring_.size();
  size_t first = std::min(length, ring_.size() - tail);
  memcpy(ring_.data() + tail, data, first);
  memcpy(ring_.data(), data + first, length - first);
  used_ += length;
  return length;
}

void InetSession::copyOut(char* buffer, size_t count) {
  size_t first = std::min(count, ring_.size() - head_);
  memcpy(buffer, ring_.data() + head_, first);
  memcpy(buffer + first, ring_.data(), count - first);
  head_ = (head_ + count) % ring_.size();
  used_ -= count;
  if (used_ == 0) head_ = 0;
}

void InetSession::resume() {
  paused_ = false;
  curl_easy_pause(easyOf(easy_), CURLPAUSE_CONT);
}

void InetSession::perform() {
  CURLM* m = multiOf(multi_);
  int running = 0;
  curl_multi_perform(m, &running);
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == easyOf(easy_)) {
      done_ = true;
      doneCode_ = msg->data.result;
      ++events_;
    }
  }
}

bool InetSession::drive(uint64_t sinceMs) {
  const unsigned long long before = events_;
  perform();
  if (events_ != before) return true;
  if (interrupted()) return false;
  const uint64_t deadline =
      std::max(sinceMs, lastActivityMs_) + static_cast<uint64_t>(std::max(receiveMs_, 0));
  const uint64_t now = Clock::system().monotonicMs();
  if (now >= deadline) return false;
  const uint64_t left = deadline - now + 1;
  curl_multi_poll(multiOf(multi_), nullptr, 0,
                  static_cast<int>(std::min<uint64_t>(left, kWaitSliceMs)), nullptr);
  perform();
  return true;
}

}  // namespace zid
