// The state file beside a package fetched over several connections, as the disk gives it back
// (a crash, a full disk or another program may have cut or changed it): a state is either
// refused whole or read as ranges that lie inside its size, in order and apart, and what is
// read writes back to a file that reads the same.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "net/PartState.h"
#include "platform/fs/FileIo.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using zid::fuzz::fail;
  const std::string path = zid::fuzz::scratch() / "pkg.zip.parts";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || !zid::FileIo::writeAll(fd, data, size)) fail("cannot write the input");
  close(fd);

  zid::PartState state;
  if (!state.read(path)) {
    if (!state.stamp.empty() || state.size != 0 || !state.done.ranges().empty()) {
      fail("a refused state changed what it holds");
    }
    return 0;
  }
  uint64_t last = 0;
  bool first = true;
  for (const auto& r : state.done.ranges()) {
    if (r.begin >= r.end || r.end > state.size) fail("a range outside the file or empty");
    if (!first && r.begin <= last) fail("ranges out of order or touching");
    last = r.end;
    first = false;
  }
  if (state.stamp.find('\n') != std::string::npos) fail("a stamp holding a line break");

  const std::string copy = zid::fuzz::scratch() / "copy.parts";
  if (!state.write(copy)) fail("a state read does not write");
  zid::PartState back;
  if (!back.read(copy) || back.stamp != state.stamp || back.size != state.size ||
      back.done.ranges() != state.done.ranges()) {
    fail("a state written does not read back the same");
  }
  zid::PartState::remove(copy);
  return 0;
}
