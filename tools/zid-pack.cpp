// zid-pack --in PROGRAM --res DIR [--images PICTURES] --out NEW
// Build step: appends the default resource pack made from DIR (DIR/CONFIG/<id> texts and
// DIR/IMAGE/<id>.png pictures) to a freshly linked program. With --images, every
// PICTURES/<id>.png is added as well, replacing a picture of DIR with the same id (the skin
// drawn at build time). A pack already on the input is replaced.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/resources/ExecutableFile.h"
#include "platform/resources/PackWriter.h"
#include "platform/resources/ResourceFolder.h"

namespace {

int fail(const std::string& why) {
  std::fprintf(stderr, "zid-pack: %s\n", why.c_str());
  return 2;
}

bool isFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
  std::string in, res, images, out;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    if (i + 1 >= argc) return fail("missing value for " + option);
    std::string value = argv[++i];
    if (option == "--in") {
      in = value;
    } else if (option == "--res") {
      res = value;
    } else if (option == "--images") {
      images = value;
    } else if (option == "--out") {
      out = value;
    } else {
      return fail("unknown option " + option);
    }
  }
  if (in.empty() || res.empty() || out.empty()) {
    return fail("usage: zid-pack --in PROGRAM --res DIR [--images PICTURES] --out NEW");
  }
  std::string error;
  zid::ExecutableFile program;
  if (!program.load(in, &error)) return fail(error);
  zid::ResourcePack::Entries entries;
  if (!zid::ResourceFolder::readConfigs(res + "/CONFIG", &entries, &error)) return fail(error);
  if (isFolder(res + "/IMAGE") &&
      !zid::ResourceFolder::readImages(res + "/IMAGE", &entries, &error)) {
    return fail(error);
  }
  if (!images.empty() && !zid::ResourceFolder::readImages(images, &entries, &error)) {
    return fail(error);
  }
  if (!zid::PackWriter::write(program, entries, out, &error)) return fail(error);
  return 0;
}
