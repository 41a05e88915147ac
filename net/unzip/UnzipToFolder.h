#pragma once

#include <cstdint>

namespace zid {

class ArrivingFile;

// Item codes, also the results of UnzipToFolder.
const int kUnzipOk = 0;
// The archive does not exist, or an item could not be created (a refused name, a link entry,
// a link or a non-folder in the way, no permission).
const int kUnzipCannotCreate = 0x200;
const int kUnzipWriteFailed = 0x400;
const int kUnzipPasswordProtected = 0x1000;
// The item's central record could not be read (the directory ends before the number of
// items it declared).
const int kUnzipBadIndex = 0x10000;
// Read or inflate error, CRC mismatch, or a compression method other than stored/deflated.
const int kUnzipDataError = 0x5000000;
// The item's data ended before its declared size or its end mark.
const int kUnzipDataEndedEarly = 0x6000000;
// Not a readable archive: the file cannot be opened, is no regular file (a FIFO, a device, a
// folder: refused at once, never waited on), or holds no zip directory that can be read
// (empty, an error page, a download cut short, a directory cut in half, entries without a
// directory). Only a result, never an item code.
const int kUnzipNotAnArchive = 0x7000000;
// The item's data overlaps another item's: several records pointing at the same bytes, the
// way a small archive is made to unpack to gigabytes. Never extracted.
const int kUnzipOverlappingData = 0x8000000;

// Called once per item, in archive order: the item's code, the number of items, the item's
// index, its cleaned name and the caller's |user| value.
using UnzipItemCallback = void (*)(int code, int count, int index, const char* name, void* user);

// Extracts every item of the zip |archive| into |folder| (created with every missing level;
// null = the current folder) and reports each to |callback| (may be null). Returns, without
// any call: 0x200 when |archive| does not exist, kUnzipNotAnArchive when it is no readable
// zip (neither makes |folder|), 0 when it is a zip without items. Otherwise the code of the
// last item reported exactly.
//
// The number of items is the one the archive declares (capped at INT_MAX). When a record
// cannot be read (the directory holds fewer than declared), that item is reported once with
// 0x10000 and extraction ends there: a few bytes that declare billions of items cost no more
// than the records they hold.
//
// Each item whose data overlaps another item's is refused with kUnzipOverlappingData, all of
// them, whatever their order; the others are extracted as usual.
//
// Names are taken as UTF-8 when general-purpose flag bit 11 says so or when they are
// well-formed UTF-8 (Linux archivers set no flag); any other name is read as GBK, what
// Windows archivers of Chinese systems write, and converted to UTF-8 (bytes that are not GBK
// become U+FFFD).
//
// Nothing is written outside |folder|: names are cleaned ("\" read as "/", drive prefixes,
// leading "/" and "../", and everything up to a "/../" dropped) and a name that is empty
// afterwards, still has a ".." level or holds a NUL is refused with 0x200. Link entries are
// refused with 0x200 (never created), and an existing link inside |folder| is never written
// through: the item that would use it gets 0x200. A file already there is replaced, not
// written into. An item that fails leaves no file behind (a password-protected or
// unsupported item creates none). Files get the entry's modification and access times, and
// its rwx bits when it was made on a Unix host (read-only entries get no write bits, others
// 0644; setuid, setgid and sticky never), less the process's umask; folders are made 0755
// less the umask. The umask is applied by the kernel as each file is created, as for any
// file a program makes; it is never read or changed here (changing it to read it would, for
// that moment, change it for every thread of the process).
//
// Items are extracted on one worker per core (UnzipOptions). Every callback call is made on
// the caller's thread, in archive order, an item being reported once it and every item
// before it are done; the codes, the result and the files are those of extraction in order.
// Archives whose result depends on the order (two items of one path, a file item whose path
// is a folder level of another item) are extracted in order, on the caller's thread.
//
// Memory: about 1.3 MiB per worker (its archive handle's read windows, its buffers, zlib's
// state), plus, with more than one worker, about 60 bytes per item of the archive (the plan:
// position, size, folder, code, place in the order; no names), less than the item's record in
// the archive's directory, and while the plan is made, each distinct folder's name once.
int UnzipToFolder(const char* archive, const char* folder, void* user, UnzipItemCallback callback);

struct UnzipOptions {
  // How many threads extract items: 0 = one per core (std::thread::hardware_concurrency),
  // 1 = every item in order on the caller's thread. Fewer when the descriptors the process
  // may still open (RLIMIT_NOFILE) do not suffice: six per worker, sixteen kept spare.
  int workers = 0;
  // With more than one worker, stored items longer than this are copied in ranges of this
  // size, several workers at once (0: 8 MiB).
  uint64_t rangeBytes = 0;
  // The archive is still being downloaded (null: it is whole on disk): every read waits for
  // its bytes, asking for them first, and items are taken in archive order, the order their
  // bytes come in. What overlapping data is, is judged from the directory alone (where each
  // entry's local header is, its name's length and its compressed size), so that no entry
  // waits on the others' headers. Bytes that will not come (the download failed, or what was
  // on disk went stale) read short: those items fail as data that ended early, leaving no file.
  ArrivingFile* arriving = nullptr;
};

// The same, with |options|.
int UnzipToFolder(const char* archive, const char* folder, void* user, UnzipItemCallback callback,
                  const UnzipOptions& options);

// The number of items the zip |archive| declares, or -1 when it is no readable zip (missing,
// not a zip, cut short before its directory).
int UnzipItemCount(const char* archive);

// The room the items of the zip |archive| take once extracted, by its directory: each item's
// uncompressed size in whole 4 KiB blocks plus one block (a file's last part fills a block
// of its own, a folder takes one). False when it is no readable zip or its directory ends
// early.
bool UnzipExtractedSize(const char* archive, uint64_t* bytes, ArrivingFile* arriving = nullptr);

}  // namespace zid
