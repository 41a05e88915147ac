// zid-fetch: downloads one file the way the downloader does (resuming a partial file with the
// server's stamp) and prints what the worker reports.
//
//   zid-fetch [--quiet] [--size N] [--sha256 HEX] [--connections N] URL FOLDER
//
// URL is http[s]://host[:port]/path (https: verified TLS, as the downloader fetches); the local
// file is FOLDER/<last piece of the path>. --size and --sha256 give what the file should be
// (results -6 and -7 when it is not); --connections how many connections the download may use
// at once (1 to 8; ZID_CONNECTIONS, else the downloader's default, when not given). Prints
// one line "progress <elapsed ms> <received> <total> <position>" per progress report (not with
// --quiet) and ends with "result <code>". Exit status 0 for results 0 and 1, 1 for the
// others, 2 for bad arguments.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "net/DownloadThread.h"
#include "net/ExpectedFile.h"
#include "net/Sha256.h"

namespace {

class Printer : public zid::IUpdateCallback {
 public:
  explicit Printer(bool quiet) : quiet_(quiet) {}

  void OnProgress(uint32_t elapsedMs, uint64_t received, uint64_t total,
                  uint64_t position) override {
    if (quiet_) return;
    printf("progress %u %llu %llu %llu\n", elapsedMs, static_cast<unsigned long long>(received),
           static_cast<unsigned long long>(total), static_cast<unsigned long long>(position));
  }

  void OnRetry(int attempt, uint32_t waitMs) override {
    if (!quiet_) printf("retry %d %u\n", attempt, waitMs);
  }

  void OnComplete(int result) override {
    std::lock_guard<std::mutex> lock(mutex_);
    result_ = result;
    done_ = true;
    changed_.notify_all();
  }

  int wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return done_; });
    return result_;
  }

 private:
  const bool quiet_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  int result_ = 0;
};

// Splits "http[s]://host[:port]/path" into the host text the worker connects to ("host[:port]",
// or "https://host[:port]" so that it goes over TLS), "/path" (with any query) and the last
// path piece without the query.
bool splitUrl(const std::string& url, std::string* host, std::string* path, std::string* name) {
  const bool secure = strncasecmp(url.c_str(), "https://", 8) == 0;
  if (!secure && strncasecmp(url.c_str(), "http://", 7) != 0) return false;
  const size_t start = secure ? 8 : 7;
  const size_t slash = url.find('/', start);
  *host = url.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
  if (secure && !host->empty()) *host = "https://" + *host;
  *path = slash == std::string::npos ? "/" : url.substr(slash);
  const std::string plain = path->substr(0, path->find_first_of("?#"));
  *name = plain.substr(plain.rfind('/') + 1);
  // The worker's fields hold 259 bytes; a cut-off path would fetch something else.
  return host->size() > (secure ? 8u : 0u) && !name->empty() && host->size() < 268 &&
         path->size() < 260 && name->size() < 260;
}

int usage() {
  fprintf(
      stderr,
      "usage: zid-fetch [--quiet] [--size N] [--sha256 HEX] [--connections N] URL FOLDER\n"
      "  URL          http[s]://host[:port]/path; the file is saved as FOLDER/<last path piece>\n"
      "  --quiet      print only the final \"result <code>\" line, not each progress line\n"
      "  --size N     the file must be N bytes (else result -6, checked before the body)\n"
      "  --sha256 HEX the file's SHA-256 must be HEX, 64 hex digits (else result -7)\n"
      "  with -6 and -7 the local file is deleted\n"
      "  --connections N  at most N connections at once (1 to 8)\n");
  return 2;
}

// A byte count: decimal digits only, at most 63 bits.
bool parseSize(const char* text, uint64_t* size) {
  if (!*text || strspn(text, "0123456789") != strlen(text) || strlen(text) > 18) return false;
  *size = strtoull(text, nullptr, 10);
  return true;
}

// Takes the options before URL and FOLDER; false for an unknown or malformed one. |first| is
// left at the first argument that is no option.
bool parseOptions(int argc, char** argv, int* first, bool* quiet, zid::ExpectedFile* expected,
                  int* connections) {
  for (*first = 1; *first < argc && strncmp(argv[*first], "--", 2) == 0; ++*first) {
    const std::string option = argv[*first];
    if (option == "--quiet") {
      *quiet = true;
      continue;
    }
    if (*first + 1 >= argc) return false;
    const char* value = argv[++*first];
    if (option == "--size") {
      expected->hasSize = parseSize(value, &expected->size);
      if (!expected->hasSize) return false;
    } else if (option == "--connections") {
      uint64_t n = 0;
      if (!parseSize(value, &n) || n < 1 || n > zid::HttpDownload::kMostConnections) return false;
      *connections = static_cast<int>(n);
    } else if (option == "--sha256") {
      expected->hasDigest = zid::Sha256::parseHex(value, &expected->sha256);
      if (!expected->hasDigest) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool quiet = false;
  int first = 1;
  zid::ExpectedFile expected;
  int connections = 0;
  if (!parseOptions(argc, argv, &first, &quiet, &expected, &connections) || argc - first != 2) {
    return usage();
  }
  std::string host, path, name;
  if (!splitUrl(argv[first], &host, &path, &name)) return usage();
  const std::string folder = argv[first + 1];

  // Progress lines come often; into a file or pipe a large buffer keeps printing them cheap.
  static char outBuffer[1 << 16];
  if (!isatty(STDOUT_FILENO)) setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);

  Printer printer(quiet);
  int result;
  {
    zid::DownloadThread worker(&printer, folder.c_str());
    worker.Configure(host.c_str(), path.c_str(), name.c_str());
    worker.SetExpected(expected);
    if (connections > 0) worker.SetConnections(connections);
    if (!worker.Start()) {
      fprintf(stderr, "zid-fetch: cannot start the download thread\n");
      return 1;
    }
    result = printer.wait();
  }
  printf("result %d\n", result);
  fflush(stdout);
  return result == 0 || result == 1 ? 0 : 1;
}
