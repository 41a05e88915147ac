#pragma once

namespace zid {

// Item codes, also the results of UnzipToFolder.
const int kUnzipOk = 0;
// The archive does not exist, or an item could not be created (a refused name, a link entry,
// a link or a non-folder in the way, no permission).
const int kUnzipCannotCreate = 0x200;
const int kUnzipWriteFailed = 0x400;
const int kUnzipPasswordProtected = 0x1000;
// The item's central record could not be reached.
const int kUnzipBadIndex = 0x10000;
// Read or inflate error, CRC mismatch, or a compression method other than stored/deflated.
const int kUnzipDataError = 0x5000000;
// The item's data ended before its declared size or its end mark.
const int kUnzipDataEndedEarly = 0x6000000;

// Called once per item, in archive order: the item's code, the number of items, the item's
// index, its cleaned name and the caller's |user| value.
using UnzipItemCallback = void (*)(int code, int count, int index, const char* name, void* user);

// Extracts every item of the zip |archive| into |folder| (created with every missing level;
// null = the current folder) and reports each to |callback| (may be null). Returns 0x200
// without any call when |archive| does not exist; 0 without any call when it has no items or
// cannot be opened as a zip; otherwise the code of the last item exactly.
//
// Nothing is written outside |folder|: names are cleaned ("\" read as "/", drive prefixes,
// leading "/" and "../", and everything up to a "/../" dropped) and a name that is empty
// afterwards, still has a ".." level or holds a NUL is refused with 0x200. Link entries are
// refused with 0x200 (never created), and an existing link inside |folder| is never written
// through: the item that would use it gets 0x200. A file already there is replaced, not
// written into. An item that fails leaves no file behind (a password-protected or
// unsupported item creates none). Files get the entry's modification and access times, and
// its rwx bits when it was made on a Unix host (read-only entries get no write bits, others
// 0644); folders are made 0755 less the umask.
//
// Runs on the caller's thread; so does every callback call.
int UnzipToFolder(const char* archive, const char* folder, void* user, UnzipItemCallback callback);

// The number of items of the zip |archive|, or -1 when it cannot be opened as a zip (missing,
// not a zip, cut short before its directory). Tells an empty archive from a broken one, which
// UnzipToFolder both answers with 0.
int UnzipItemCount(const char* archive);

}  // namespace zid
