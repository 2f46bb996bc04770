#include "engine/text/TextHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine {
namespace {

TEST(TextHelpersTest, PlaceholdersAreFilledInOrder) {
  const struct {
    const char* format;
    std::vector<std::string> values;
    const char* filled;
  } cases[] = {
      {"a %d b %s", {"1", "x"}, "a 1 b x"},
      {"%d%%", {"50"}, "50%"},
      {"%d and %d", {"1"}, "1 and %d"},  // a marker without a value stays
      {"%s", {"%d"}, "%d"},              // a value is never read as a marker
      {"none", {"1"}, "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(FillPlaceholders(c.format, c.values), c.filled);
  }
}

TEST(TextHelpersTest, ReplaceEveryWorksLeftToRightOverTheWholeText) {
  const struct {
    const char* text;
    const char* from;
    const char* to;
    const char* replaced;
  } cases[] = {
      {"aaa", "a", "b", "bbb"},
      {"aXbX", "X", "XX", "aXXbXX"},  // replacements are not searched again
      {"<T><T>", "<T>", "", ""},
      {"abc", "z", "y", "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReplaceEvery(c.text, c.from, c.to), c.replaced);
  }
}

TEST(TextHelpersTest, WideAndUtf8RoundTrip) {
  // "日本" is U+65E5 U+672C; U+1F600 needs a surrogate pair.
  EXPECT_EQ(ToWide("\xE6\x97\xA5\xE6\x9C\xAC"), std::u16string(u"\u65E5\u672C"));
  EXPECT_EQ(ToUtf8(u"\u65E5\u672C"), "\xE6\x97\xA5\xE6\x9C\xAC");
  EXPECT_EQ(ToWide("\xF0\x9F\x98\x80"), std::u16string(u"\xD83D\xDE00"));
  EXPECT_EQ(ToUtf8(u"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace engine
