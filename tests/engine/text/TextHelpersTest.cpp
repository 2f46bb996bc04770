#include "engine/text/TextHelpers.h"

#include <gtest/gtest.h>

#include "engine/text/Language.h"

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

// A quoted text: whole up to 4096 bytes and the room of its mark; longer, its first whole
// characters within 4096 bytes and its length in bytes, in the UI language. A quoted text is
// never cut again.
TEST(TextHelpersTest, LongTextsAreQuotedWithTheirLength) {
  UiLanguage = 1;
  const std::string two = "\xC3\xA9";  // U+00E9 in two bytes
  struct Case {
    std::string text;
    std::string quoted;
  };
  const Case cases[] = {
      {"", ""},
      {std::string(4160, 'a'), std::string(4160, 'a')},
      {std::string(4161, 'a'), std::string(4096, 'a') + "... (4161 bytes in all)"},
      // A two-byte character across the 4096th byte stays out whole.
      {std::string(4095, 'a') + two + std::string(100, 'b'), std::string(4095, 'a') + "... (4197 bytes in all)"},
      {std::string(4094, 'a') + two + std::string(100, 'b'), std::string(4094, 'a') + two + "... (4196 bytes in all)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    EXPECT_EQ(QuotedText(c.text), c.quoted);
    EXPECT_EQ(QuotedText(QuotedText(c.text)), c.quoted);
    EXPECT_EQ(QuotedText(ToWide(c.text)), ToWide(c.quoted));
  }
  // UTF-16 measured in the bytes it would take: 2000 characters of three bytes are cut at
  // 1365 of them; a surrogate pair (four bytes) is never split.
  const std::u16string kana(2000, u'\u3042');
  EXPECT_EQ(QuotedText(kana), std::u16string(1365, u'\u3042') + u"... (6000 bytes in all)");
  std::u16string pairs;
  for (int i = 0; i < 1100; ++i) pairs += u"\U0001F600";
  EXPECT_EQ(QuotedText(pairs).substr(0, 2048), pairs.substr(0, 2048));
  EXPECT_EQ(QuotedText(pairs).substr(2048), u"... (4400 bytes in all)");
  UiLanguage = 0;
  EXPECT_EQ(QuotedText(std::string(5000, 'j')), std::string(4096, 'j') + "…(全5000バイト)");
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
