/*
 * Checks a table of flag and video driver pairs against the answer MessagesAnsweredHeadless gives
 * for each.
 */
#include <gtest/gtest.h>

#include "app/HeadlessMessages.h"

namespace {

TEST(HeadlessMessagesTest, AnsweredHeadlessWhenAskedOrWithoutVideo) {
  struct Case {
    const char* flag;
    const char* driver;
    bool headless;
  };
  // Either input alone is enough: "yes" gives true despite "x11", and "0" does not cancel
  // "offscreen". An empty flag with no driver gives false, like an unset one.
  const Case cases[] = {
      {nullptr, nullptr, false}, {"1", nullptr, true},    {"0", nullptr, false}, {"", nullptr, false},
      {"yes", "x11", true},      {nullptr, "x11", false}, {nullptr, "dummy", true},
      {"0", "offscreen", true},  {nullptr, "wayland", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessagesAnsweredHeadless(c.flag, c.driver), c.headless)
        << (c.flag ? c.flag : "(unset)") << " / " << (c.driver ? c.driver : "(unset)");
  }
}

}  // namespace
