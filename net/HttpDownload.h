#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>

#include "net/ByteRanges.h"
#include "net/ExpectedFile.h"
#include "net/FailureCause.h"
#include "platform/fs/ScopedFd.h"
#include "platform/inet/InetSession.h"

namespace zid {

class ArrivingFile;
class Sha256;

// Downloads one file over HTTP into a local folder and resumes a partial file left by an
// earlier run. A partial file is recognised by its modification time: before any body byte is
// written the file is stamped with the server's Last-Modified time, and the stamp is put back
// after every block written and on every way out, so a later run (even after the process was
// killed) can tell whether the bytes on disk belong to the same server version.
//
// The stamp cannot tell two versions of the same second apart; a SHA-256 the caller expects
// (SetExpected) can: the file's digest is computed as its blocks are written, and over the
// part already on disk when a download resumes or finds the file complete.
//
// Connect and Download run on one thread and block it; Cancel may be called from any thread.
// Progress goes to OnTransfer, on the downloading thread.
class HttpDownload {
 public:
  // Results of Download.
  static constexpr int kComplete = 0;        // the file is whole (or the server's size is 0)
  static constexpr int kNothingToDo = 1;     // the file on disk is already complete
  static constexpr int kRequestFailed = -1;  // no usable reply: the first request (no range)
                                             // answered other than 200, or without a valid
                                             // Last-Modified or Content-Length
  static constexpr int kReadFailed = -2;     // the body broke off or stalled for 5 s
  static constexpr int kFileFailed = -3;     // the local file could not be opened or written
  static constexpr int kCancelled = -4;      // Cancel was called
  static constexpr int kTlsFailed = -5;      // https: no request got through TLS (no TLS peer,
                                             // a certificate that does not verify or does not
                                             // name the host); nothing is sent in clear text
  // The server's length is not the expected size (SetExpected): no body byte was fetched and
  // the local file is deleted.
  static constexpr int kSizeMismatch = -6;
  // The whole file's SHA-256 is not the expected one (SetExpected): the local file is deleted.
  static constexpr int kDigestMismatch = -7;

  // Reads land in a block of kBlockSize bytes, each asking for what the block still lacks (so
  // at most kReadSize bytes per read and per OnTransfer); a full block is written, in writes
  // of kWriteSize bytes, on a thread of its own while the next block fills.
  static constexpr size_t kBlockSize = 1024 * 1024;
  static constexpr size_t kReadSize = kBlockSize;
  // From 256 KiB on, the page cache takes large folios, whose cost per byte varied from run
  // to run by up to seven times here; 128 KiB writes cost the least and the same every time.
  static constexpr size_t kWriteSize = 128 * 1024;
  // Blocks in hand for the writing and the digest's threads when a digest is expected.
  static constexpr size_t kDigestDepth = 3;
  static constexpr int kTimeoutMs = 5000;  // connect and receive time-outs
  // Connections a download may use at once, by default; servers that cap each connection's
  // rate give that many times the speed (SegmentedTransfer).
  static constexpr int kConnections = 4;
  static constexpr int kMostConnections = 8;
  // Less than this left to fetch goes over the one connection the first reply came on: more
  // would cost their set-up and save little.
  static constexpr uint64_t kSplitFrom = 8u << 20;
  // What is fetched first for a reader of the file as it arrives (SetArrivals).
  static constexpr uint64_t kTailBytes = 128u << 10;

  HttpDownload();
  virtual ~HttpDownload();
  HttpDownload(const HttpDownload&) = delete;
  HttpDownload& operator=(const HttpDownload&) = delete;

  // Opens the session to |host| ("name", "name:port" or "http://name:port", no path; port 80
  // unless given; or "https://name[:port]", port 443 unless given, for TLS with the peer's
  // certificate and host name verified against the trust store, which honours SSL_CERT_FILE
  // and SSL_CERT_DIR) and checks that it accepts TCP connections within 5 s. The scheme is
  // read without regard to case. Redirects from an https host are followed to https only: one
  // to http fails the request. |user| and |password| (null or empty: none) are sent to the
  // server. Clears the cancel flag and the counters and keeps |tag| for OnTransfer. Returns 1
  // on success, 0 on failure.
  int Connect(const char* host, const char* user, const char* password, int tag);

  // Downloads |path| on the connected host into |folder|/|fileName| (folder pieces split at
  // "/", empty pieces dropped, a leading "/" kept; missing folders are created). With
  // |resumeAllowed| exactly 1 a partial file with the server's stamp is continued with a range
  // request. Returns one of the results above; a null |fileName| gives kComplete at once.
  //
  // Beyond the plain algorithm: a range request answered with the whole body (200) rewrites
  // the file from its start; a 206 whose Content-Range does not continue at the file's size,
  // or whose Last-Modified is missing or differs from the first reply's, is dropped and the
  // file fetched again without a range, as is a range request refused with an error status
  // (never reported as complete). A request without a range takes only a 200; anything else
  // (a 206 included) gives kRequestFailed before the local file is opened, so a file already
  // there stays as it was and none is created. Success means the file on disk is the server's
  // file. A Content-Length that is negative, not a number, beyond 63 bits or given twice with
  // different values fails the request. A Cancel that ends a request gives kCancelled. Paths
  // longer than PATH_MAX - 1 bytes give kFileFailed (never truncated).
  int Download(const char* path, const char* fileName, const char* folder, int resumeAllowed);

  // What the following Downloads check the file against, until changed; by default nothing
  // is expected and nothing checked. Never called while a Download runs.
  // Size: compared with the first reply's Content-Length before any body byte is read.
  // Digest: over the whole file once it is complete, or already was (kNothingToDo); a
  // resumed file's part on disk is read back once, before the range request. kCancelled,
  // kReadFailed and kFileFailed keep the partial file and its stamp as without a digest, so
  // the next run resumes; a digest that cannot be computed (the part on disk unreadable, the
  // library failing) gives kFileFailed and keeps the file.
  void SetExpected(const ExpectedFile& expected) { expected_ = expected; }

  // How many connections a Download may use at once (1 to kMostConnections), until changed.
  // With more than one, a file of kSplitFrom bytes or more still to fetch, from a server whose
  // first reply says it takes byte ranges (Accept-Ranges: bytes), is fetched over several
  // connections, and what is on disk is kept in a state file beside it
  // ("<file>.parts", PartState) until the file is whole, so that the next Download, after a
  // failure or a killed process, fetches only what is missing. The file's stamp is set only
  // once it is whole: a file with holes never passes for a partial file of one connection.
  // A state file of another version (stamp or length) is dropped with the bytes it describes;
  // a state that cannot be read leaves the file to the one-connection rules. Never called
  // while a Download runs.
  void SetConnections(int connections);

  // Tells |arrivals| (not owned; null: none) what of the file is on disk as it arrives, so
  // that it can be read while it downloads: the server's length once known, each range once
  // written, a cut before the file is cut or rewritten. Readers that wait ask for their bytes
  // first: with a server that takes ranges, a file of kSplitFrom bytes or more still to fetch
  // is then fetched over SegmentedTransfer even with one connection, its last 128 KiB (where
  // an archive keeps its directory) first. The caller ends it (ArrivingFile::end) once no
  // Download follows. Never called while a Download runs.
  void SetArrivals(ArrivingFile* arrivals) { arrivals_ = arrivals; }

  // Why the last Connect or Download failed (the socket's trouble, the server's status, the
  // file's errno, the room the disk lacks, the package check); kUnknown after a success.
  const FailureCause& failure() const { return failure_; }

  // Asks the running Download to stop; a read waiting for data gives up within about 100 ms.
  void Cancel() { cancel_.store(1); }

  // Closes the request, the connection and the session, in that order, and clears the tag.
  void Close();

 protected:
  // Called on the downloading thread with the open file (-1 when there is none), a status
  // (1: bytes arrived or the transfer began, 0: nothing is transferred), the milliseconds
  // spent waiting in reads since Connect, the bytes received since Connect, the server's
  // size, the position in the file after this step, and the tag. Keep it quick: it follows
  // every read (up to kReadSize bytes).
  virtual void OnTransfer(int file, int status, uint32_t elapsedMs, uint64_t received,
                          uint64_t total, uint64_t position, int tag) = 0;

 private:
  // Broken-down UTC time as the server's Last-Modified gives it (month 0 when unknown).
  struct ServerTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool operator==(const ServerTime& o) const;
  };
  enum class RangeReply { kContinue, kWhole, kFailed };
  // Header values are taken into buffers of this size; longer ones count as missing.
  static constexpr size_t kHeaderText = 32;
  // The server's version of the file, as the first reply announces it.
  struct Version {
    ServerTime time;
    char stamp[kHeaderText] = {};  // the Last-Modified text, compared as it stands
    uint64_t total = 0;
  };
  // The local file, open for reading and writing, and what it held when opened.
  struct Target {
    ScopedFd file;
    std::string path;
    bool existed = false;
    uint64_t size = 0;
    int64_t modified = 0;
  };

  // One Download; |split| allows several connections.
  int downloadOnce(const char* path, const char* fileName, const char* folder, int resumeAllowed,
                   bool split);
  // Whether the first reply says the server takes byte ranges.
  bool acceptsRanges() const;
  // What of |target| is on disk of |version| by the state file at |statePath| (or, without one,
  // by its stamp and size); false, with nothing kept, when none of it is.
  bool keptBytes(const Target& target, const Version& version, int resumeAllowed,
                 const std::string& statePath, ByteRanges* done);
  // Turns the state's file into a one-connection partial file: cut at the first byte missing,
  // stamped, the state removed. |target| is updated.
  bool foldState(Target* target, const ByteRanges& done, const std::string& statePath);
  // Fetches what |done| lacks over several connections; the reply in hand runs on from
  // |streamAt|.
  int fillSegmented(const char* path, Target* target, const Version& version,
                    const ByteRanges& done, const std::string& statePath, uint64_t streamAt);
  // transfer()'s answer when the link proved slow and several connections may do better: the
  // file is whole up to handOverAt_, the reply in hand goes on from there.
  static constexpr int kHandOver = 102;

  // The result, and failure_, of a request that brought no usable reply.
  int requestFailed();
  // The result of a transfer that stopped reading, with failure_ from the session.
  void noteSessionTrouble();
  // kFileFailed with failure_ for |path| and the errno of the moment.
  int fileFailed(const std::string& path);
  // False, with failure_ set, when the folder's file system cannot take the |total| bytes of
  // the server's |version| less what a resume of the file at |path| would keep.
  bool roomFor(const std::string& path, const char* folder, const Version& version,
               int resumeAllowed);
  // Creates the missing folders and opens |folder|/|fileName|; kComplete or kFileFailed.
  int openTarget(const char* folder, const char* fileName, Target* target);
  // Decides where the existing |target| goes on: false when Download ends here with |result|
  // (already complete, or a range that could not be had); true with the |position| to write
  // on at (0: from the start, the reply now in hand being the whole file).
  bool resumePoint(const char* path, const Target& target, const Version& version,
                   int resumeAllowed, uint64_t* position, int* result);
  // Cuts |target| to |position|, stamps it and receives the rest of the body into it.
  int fill(const Target& target, uint64_t position, uint64_t total);
  // With a digest expected, makes digest_ cover the first |length| bytes of |file|, reading
  // them back unless it already does. False when they cannot be read.
  bool digestPrefix(int file, uint64_t length);
  // With a digest expected, makes digest_ cover the first |length| bytes of |file|, going on
  // from what it covers. False when they cannot be read.
  bool digestOnTo(int file, uint64_t length);
  // |result| for the whole |target| when no digest is expected or digest_ matches it;
  // otherwise deletes the file and gives kDigestMismatch (kFileFailed: no digest to compare).
  int verdict(const Target& target, int result);

  // GET |path| with |header| (null: none); true when the reply's status is 200, or 206 to a
  // request with |header| (a range).
  bool sendRequest(const char* path, const char* header);
  bool lastModified(ServerTime* time, char* text) const;
  static bool fileTimeOf(const ServerTime& time, int64_t* seconds);
  bool contentLength(uint64_t* total) const;
  // Judges the reply to "range:bytes=|size|-" and, when it cannot be used, fetches the whole
  // file again. kContinue: write on at |size|; kWhole: the body is the whole file.
  RangeReply acceptRange(const char* path, uint64_t size, uint64_t total, const char* stamp);
  bool wholeFileReply(uint64_t total, const char* stamp) const;
  int transfer(int file, uint64_t position, uint64_t total, Sha256* digest);
  void stamp(int file) const;

  InetSession session_;
  // The connected host, for further connections.
  std::string hostName_;
  int port_ = 80;
  bool secure_ = false;
  std::string user_, password_;
  int connections_ = kConnections;
  bool mayHandOver_ = false;  // transfer() may give the rest to SegmentedTransfer
  uint64_t handOverAt_ = 0;
  uint64_t writtenTo_ = 0;  // where the last transfer's bytes on disk end
  ArrivingFile* arrivals_ = nullptr;
  std::atomic<int> cancel_{0};
  int tag_ = 0;
  uint32_t elapsedMs_ = 0;
  uint64_t received_ = 0;
  uint64_t elapsedNs_ = 0;  // precise sum behind elapsedMs_
  bool haveStamp_ = false;  // the server time converts to a file time
  int64_t stampSeconds_ = 0;
  ExpectedFile expected_;
  FailureCause failure_;
  int writeError_ = 0;              // errno of the last transfer's failed write
  std::unique_ptr<Sha256> digest_;  // of the local file's first digested_ bytes
  uint64_t digested_ = 0;
};

}  // namespace zid
