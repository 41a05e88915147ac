// zid-pack --in PROGRAM --res DIR [--images PICTURES] [--font FILE] [--no-config] --out NEW
// Build step: gives a freshly linked program the default resource pack made from DIR
// (DIR/CONFIG/<id> texts and DIR/IMAGE/<id>.png pictures), in its pack section. With --images,
// every PICTURES/<id>.png is added as well, replacing a picture of DIR with the same id (the
// skin drawn at build time); with --font, FILE becomes the fallback font of the run-time text
// (the subset made at build time). A pack already on the input is replaced. DIR must hold a
// downloader's configuration (CONFIG/151, the configuration address) unless --no-config says
// the program is no downloader and carries pictures only.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/fs/FileIo.h"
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
  std::string in, res, images, font, out;
  bool noConfig = false;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "--no-config") {
      noConfig = true;
      continue;
    }
    if (i + 1 >= argc) return fail("missing value for " + option);
    std::string value = argv[++i];
    if (option == "--in") {
      in = value;
    } else if (option == "--res") {
      res = value;
    } else if (option == "--images") {
      images = value;
    } else if (option == "--font") {
      font = value;
    } else if (option == "--out") {
      out = value;
    } else {
      return fail("unknown option " + option);
    }
  }
  if (in.empty() || res.empty() || out.empty()) {
    return fail(
        "usage: zid-pack --in PROGRAM --res DIR [--images PICTURES] [--font FILE] [--no-config] "
        "--out NEW");
  }
  std::string error;
  zid::ExecutableFile program;
  if (!program.load(in, &error)) return fail(error);
  zid::ResourcePack::Entries entries;
  if (!isFolder(res + "/CONFIG")) {
    return fail(res + " holds no resource pack (no CONFIG folder): give the folder with " +
                "CONFIG/<id> texts and IMAGE/<id>.png pictures, as res/ of the source tree");
  }
  if (!zid::ResourceFolder::readConfigs(res + "/CONFIG", &entries, &error)) return fail(error);
  if (!noConfig && entries.count(zid::ResourcePack::configName(151)) == 0) {
    return fail(res + " holds no downloader configuration (no CONFIG/151, the configuration " +
                "address): give res/ of the source tree, or --no-config for a program that " +
                "carries pictures only");
  }
  if (isFolder(res + "/IMAGE") &&
      !zid::ResourceFolder::readImages(res + "/IMAGE", &entries, &error)) {
    return fail(error);
  }
  if (!images.empty() && !zid::ResourceFolder::readImages(images, &entries, &error)) {
    return fail(error);
  }
  if (!font.empty() &&
      !zid::FileIo::readWhole(font, &entries[zid::ResourcePack::kFallbackFontName])) {
    return fail("cannot read the font " + font);
  }
  if (!zid::PackWriter::write(program, entries, out, &error)) return fail(error);
  return 0;
}
