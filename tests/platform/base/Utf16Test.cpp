/*
 * Checks the conversions between UTF-8 and UTF-16, first both ways on well-formed text, then on
 * malformed input, which must give U+FFFD.
 */
#include "platform/base/Utf16.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* utf8;
  std::u16string utf16;
};

TEST(Utf16, ConvertsBothWaysIncludingSurrogatePairs) {
  const Case cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {"\xE3\x81\x82\xE3\x81\x84", u"\u3042\u3044"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xC3\xA9", u"\u00E9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ZdUtf8ToUtf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(ZdUtf16ToUtf8(c.utf16), c.utf8);
  }
}

TEST(Utf16, MalformedInputBecomesReplacementAndNeverOverruns) {
  // The two bytes of a cut-off sequence give two replacements, while the two-byte overlong form
  // below gives one.
  EXPECT_EQ(ZdUtf8ToUtf16("\xE3\x81"), u"\uFFFD\uFFFD");   // truncated sequence
  EXPECT_EQ(ZdUtf8ToUtf16("\xC0\x80"), u"\uFFFD");         // overlong NUL
  EXPECT_EQ(ZdUtf8ToUtf16("\xFF" "a"), u"\uFFFDa");
  EXPECT_EQ(ZdUtf16ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");  // lone surrogate
}

}  // namespace
