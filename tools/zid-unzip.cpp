// zid-unzip ARCHIVE FOLDER
// Extracts ARCHIVE into FOLDER through UnzipToFolder, as the installer does. Prints one line
// "item <code> <count> <index> <name>" per item and "result <code>" at the end (codes in
// decimal). Exit status 0 when the result is 0, else 1 (2 for a usage error). Scripts outside
// the repository read these lines: keep their format.
// ZID_UNZIP_WORKERS=N (1 to 1024) extracts on N threads; by default, or for anything else,
// on one per core. 1: in order, on the main thread.
#include <cstdio>
#include <cstdlib>

#include "net/unzip/UnzipToFolder.h"

namespace {

void printItem(int code, int count, int index, const char* name, void*) {
  std::printf("item %d %d %d %s\n", code, count, index, name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zid-unzip ARCHIVE FOLDER\n");
    return 2;
  }
  zid::UnzipOptions options;
  if (const char* workers = std::getenv("ZID_UNZIP_WORKERS")) {
    const long count = std::strtol(workers, nullptr, 10);
    options.workers = count > 0 && count <= 1024 ? static_cast<int>(count) : 0;
  }
  int result = zid::UnzipToFolder(argv[1], argv[2], nullptr, printItem, options);
  std::printf("result %d\n", result);
  return result == 0 ? 0 : 1;
}
