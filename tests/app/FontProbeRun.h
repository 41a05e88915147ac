#pragma once

// Runs zid-font-probe (tests/app/probe/FontProbe.cpp) under a font configuration of the
// test's own: fontconfig then sees only the folders the test names, as on a desktop with those
// fonts alone.
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

namespace zid {
namespace test {

// The probe packed like the downloader (its pack carries the fallback font), and bare (no
// pack: the program as it was before it carried one).
const std::string kFontProbe = ZID_BUILD_DIR "/zid-font-probe";
const std::string kBareFontProbe = ZID_BUILD_DIR "/bare/zid-font-probe";

constexpr char kLatinFonts[] = "/usr/share/fonts/truetype/dejavu";

// What the probe printed: the families of the text's runs and the characters no font drew.
struct FontProbeRun {
  int exitStatus = -1;
  std::string families;
  int unknown = -1;
  std::string err;
};

// A fontconfig configuration file listing only |folders|, with a cache folder of its own.
inline std::string writeFontConfig(const TempDir& dir, const std::string& name,
                                   const std::vector<std::string>& folders) {
  std::string xml =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
      "<fontconfig>\n";
  for (const std::string& folder : folders) xml += "  <dir>" + folder + "</dir>\n";
  xml += "  <cachedir>" + dir / "fontcache" + "</cachedir>\n</fontconfig>\n";
  const std::string path = dir / (name + ".conf");
  writeFile(path, xml);
  return path;
}

// Runs |program| with the configuration |fontConfig|; the box's drawing goes to |png|.
inline FontProbeRun runFontProbe(const std::string& program, const std::string& fontConfig,
                                 const std::string& caption, const std::string& text,
                                 const std::string& png) {
  RunResult r = runProgram({program, caption, text, png}, {"FONTCONFIG_FILE=" + fontConfig});
  FontProbeRun run;
  run.exitStatus = r.exitStatus;
  run.err = r.err;
  const size_t families = r.out.find("families ");
  const size_t unknown = r.out.find("unknown ");
  if (families != std::string::npos) {
    run.families = r.out.substr(families + 9, r.out.find('\n', families) - families - 9);
  }
  if (unknown != std::string::npos) run.unknown = std::atoi(r.out.c_str() + unknown + 8);
  return run;
}

}  // namespace test
}  // namespace zid
