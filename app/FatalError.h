#pragma once

#include <string>

namespace zid {

class WindowSystem;

// The end of every failure the user must hear about: the error box (caption "错误"), then the
// process ends at once with status 0, leaving workers, files and the registry as they are.
class FatalError {
 public:
  [[noreturn]] static void show(WindowSystem* system, const std::string& text);
  // Ends the process now with status 0, after flushing standard output and error.
  [[noreturn]] static void endProcess();
};

}  // namespace zid
