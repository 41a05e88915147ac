// Which backend WindowSystem::open picks from the environment.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "platform/window/WindowSystem.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/XvfbServer.h"

namespace zid {
namespace {

using test::ScopedEnv;

// Each field given as null leaves its variable unset; expected is checked only when opens is true,
// so the failing rows carry a placeholder backend.
struct Choice {
  const char* name;
  const char* backend;  // ZID_BACKEND, null = unset
  const char* display;  // DISPLAY, null = unset, "xvfb" = the test's server
  bool opens;
  WindowBackend expected;
};

class WindowBackendChoice : public ::testing::TestWithParam<Choice> {};

TEST_P(WindowBackendChoice, FollowsTheEnvironment) {
  const Choice& c = GetParam();
  test::XvfbServer xvfb;
  // The "xvfb" marker is swapped for the display name of the server started here. The XvfbServer
  // object lives to the end of the test, so that display stays reachable while open() runs.
  std::string display = c.display ? c.display : "";
  if (display == "xvfb") {
    ASSERT_TRUE(xvfb.start());
    display = xvfb.display();
  }
  // Both variables are set only after the display name is known. A null display passes nullptr,
  // which leaves DISPLAY unset rather than empty.
  ScopedEnv backend("ZID_BACKEND", c.backend);
  ScopedEnv env("DISPLAY", c.display ? display.c_str() : nullptr);
  std::string error;
  std::unique_ptr<WindowSystem> system = WindowSystem::open(&error);
  // The error text is printed only when the open/failed outcome differs from the row's
  // expectation.
  ASSERT_EQ(system != nullptr, c.opens) << error;
  if (system) {
    EXPECT_EQ(system->backend(), c.expected);
  } else {
    EXPECT_FALSE(error.empty());
  }
}

// Each row's name becomes the test name, so a failure names its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowBackendChoice,
    ::testing::Values(Choice{"NoDisplay", nullptr, nullptr, true, WindowBackend::kHeadless},
                      Choice{"Display", nullptr, "xvfb", true, WindowBackend::kX11},
                      Choice{"ForcedHeadless", "headless", "xvfb", true, WindowBackend::kHeadless},
                      Choice{"ForcedX11", "x11", "xvfb", true, WindowBackend::kX11},
                      // A display that cannot be opened: fall back unless X11 was asked for.
                      Choice{"BrokenDisplay", nullptr, ":4095", true, WindowBackend::kHeadless},
                      Choice{"ForcedX11BrokenDisplay", "x11", ":4095", false, WindowBackend::kX11},
                      Choice{"UnknownBackend", "wayland", nullptr, false,
                             WindowBackend::kHeadless}),
    [](const ::testing::TestParamInfo<Choice>& info) { return info.param.name; });

}  // namespace
}  // namespace zid
