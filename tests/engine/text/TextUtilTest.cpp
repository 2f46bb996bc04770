/*
 * Pins the text helpers: searching and decoding text with embedded 0x01 codes, replacing, number
 * texts, Base64, URL encoding and display widths. Most tests run a table of inputs and expected
 * results. A code's length byte counts itself but not the 0x01, so a code takes 1 + L bytes.
 */
#include <gtest/gtest.h>

#include "engine/text/TextUtil.h"

namespace {

// In the first case 01 02 x is one code, so the x at 2 is skipped and the one at 3 is found. A
// match is tried before a code is skipped, which is why 0x01 itself can be found. A negative start
// searches from the beginning.
TEST(TextUtilTest, FindSkippingCodes) {
  struct Case {
    std::string text;
    std::string pattern;
    int start;
    int expected;
  };
  const Case cases[] = {
      {std::string("\x01\x02xx"), "x", 0, 3},
      {std::string("ab\x01\x03wxyzwxyz"), "wxyz", 0, 4},    // long patterns find codes' insides
      {std::string("ab\x01\x02" "c"), std::string("\x01"), 0, 2},
      {"abc", "", 0, -1},
      {"abcabc", "bc", 2, 4},
      {"abc", "x", 0, -1},
      // Broken length bytes: 0, negative, past the end. No endless loop, no read past.
      {std::string("\x01\x00" "x", 3), "x", 0, 2},
      {std::string("\x01\xFFx"), "x", 0, 2},
      {std::string("y\x01\x7Fx"), "x", 0, -1},
      {std::string("\x01"), "x", 0, -1},
      {"abc", "c", -5, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindTextSkippingCodes(c.text, c.pattern, c.start), c.expected);
  }
}

// Code 1 becomes a backslash. Code 9 keeps its text up to a comma and drops the rest through "]";
// 0x17 and 0x22 drop everything through "]", or to the end without one.
TEST(TextUtilTest, DecodeEscapes) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {std::string("a\x01\x02\x01" "b"), "a\\b"},
      {std::string("\x01\x02\x09" "name,extra]rest"), "namerest"},
      {std::string("\x01\x02\x09" "name only"), "name only"},
      {std::string("x\x01\x02\x17" "drop]y"), "xy"},
      {std::string("x\x01\x02\x22" "drop"), "x"},
      {std::string("x\x01\x03\x05\x07y"), "xy"},
      {std::string("x\x01"), "x"},
      {std::string("x\x01\x00", 3), std::string("x\0", 2)},  // L = 0: only the 0x01 is dropped
      {std::string("x\x01\x20\x05"), "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeEscapeBytes(c.text), c.expected);
}

TEST(TextUtilTest, ReplaceAndIntegers) {
  // Replacements are not searched again, or this would never end.
  EXPECT_EQ(ReplaceAllText("aa", "a", "aa"), "aaaa");
  EXPECT_EQ(ReplaceAllText("a-b-c", "-", ""), "abc");
  EXPECT_EQ(ReplaceAllText("abc", "", "x"), "abc");
  EXPECT_EQ(ReplaceAllTextW(u"\u65E5x\u65E5", u"\u65E5", u"y"), u"yxy");
  EXPECT_STREQ(IntToTextRing(-5), "-5");
  const char* first = IntToTextRing(1);
  // Nine more calls fill the ring of ten; the eleventh value then lands in the slot of the first.
  for (int i = 2; i <= 10; ++i) IntToTextRing(i);
  EXPECT_STREQ(first, "1");
  IntToTextRing(11);
  EXPECT_STREQ(first, "11");
  EXPECT_STREQ(IntToTextRing(INT32_MIN), "-2147483648");
}

TEST(TextUtilTest, Base64AndUrl) {
  struct Case {
    std::string in;
    std::string base64;
  };
  // The size is passed on, so the zero byte in the last case is encoded too.
  const Case cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
                        {"foobar", "Zm9vYmFy"}, {std::string("\xFF\xFE\x00", 3), "//4A"}};
  for (const Case& c : cases) EXPECT_EQ(Base64Encode(c.in.data(), c.in.size()), c.base64);
  EXPECT_EQ(UrlEncode("a b/~\xC3\xA9&x=1*-._"), "a+b%2F%7E%C3%A9&x=1*-._");
}

// Widths are in columns: control characters take none, U+FF71 one, kana and emoji two.
TEST(TextUtilTest, DisplayWidths) {
  struct WidthCase {
    std::string text;
    int width;
  };
  const WidthCase widths[] = {
      {"A\xEF\xBD\xB1", 2},   {"\tA", 1},          {"\xE3\x81\x82", 2}, {"\xC3\xA9", 2},
      {"\xF0\x9F\x98\x80", 2}, {"\xEF\xBD\xA1", 2}, {"\xEF\xBF\x9F", 1}, {"\xE3\x81", 2},
      {"\xEF\xBD", 2},        {"", 0},
  };
  for (const WidthCase& c : widths) EXPECT_EQ(Utf8DisplayWidth(c.text), c.width);

  struct TruncateCase {
    std::string text;
    unsigned maximum;
    bool dots;
    std::string expected;
  };
  // The dots come on top of the maximum: three kana cut at 4 give two kana and "..", six columns
  // in all. U+FF61 counts one column here, so two fit into 2, but two columns in Utf8DisplayWidth.
  const TruncateCase cases[] = {
      {"\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86", 4, true, "\xE3\x81\x82\xE3\x81\x84.."},
      {"\xE3\x81\x82\xE3\x81\x84", 3, true, "\xE3\x81\x82"},
      {"abc", 0, true, ".."},
      {"", 0, true, ""},
      {"ab\ncd", 4, false, "ab\ncd"},
      {"\xEF\xBD\xA1\xEF\xBD\xA1x", 2, true, "\xEF\xBD\xA1\xEF\xBD\xA1.."},
      {"a\xE3\x81", 5, true, "a\xE3\x81"},  // a cut character is copied up to the end only
  };
  for (const TruncateCase& c : cases) {
    EXPECT_EQ(TruncateToDisplayWidth(c.text, c.maximum, c.dots), c.expected);
  }
}

}  // namespace
