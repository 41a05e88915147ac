#include <gtest/gtest.h>

#include "ui/TextLayout.h"

namespace zid {
namespace {

// The font caches live for the whole process; freeing them after the last test keeps the
// sanitizer build's leak report about our own allocations.
class FontCaches : public ::testing::Environment {
 public:
  void TearDown() override { TextLayout::ReleaseFontCaches(); }
};

const ::testing::Environment* const kFontCaches =
    ::testing::AddGlobalTestEnvironment(new FontCaches);

}  // namespace
}  // namespace zid
