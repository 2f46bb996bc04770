/*
 * Pins the text conversions between UTF-16, UTF-8 and code pages named by locale strings. The
 * pointer-returning functions hand out slots of a ring that belongs to one function and one
 * thread, so a result lasts only until its slot comes round again. Names without a usable number
 * fall back to the ANSI code page, which follows the locale name set through ZdNlsSetLocaleName.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/text/TextConvert.h"
#include "platform/nls/Nls.h"

namespace {

class TextConvertTest : public ::testing::Test {
 protected:
  void TearDown() override { ZdNlsSetLocaleName(""); }
};

// Results are compared only after all eleven calls, because a slot's reuse shows only through
// pointers kept from earlier.
TEST_F(TextConvertTest, RingKeepsTenResults) {
  std::vector<const char16_t*> results;
  for (int i = 0; i < 11; ++i) results.push_back(Utf8ToWide(std::to_string(i).c_str()));
  EXPECT_EQ(std::u16string(results[0]), u"10");  // the eleventh call reused the first slot
  for (int i = 1; i < 10; ++i) EXPECT_EQ(std::u16string(results[static_cast<std::size_t>(i)]), std::u16string(1, static_cast<char16_t>(u'0' + i)));
  // Another function's calls never overwrite these.
  for (int i = 0; i < 20; ++i) WideToUtf8(u"x");
  EXPECT_EQ(std::u16string(results[5]), u"5");
}

// Ten worker calls would go once round a shared ring of ten and overwrite "main".
TEST_F(TextConvertTest, WorkerThreadHasItsOwnRing) {
  const char* mine = WideToUtf8(u"main");
  const char* workerResult = nullptr;
  std::thread worker([&] {
    for (int i = 0; i < 10; ++i) WideToUtf8(u"worker");
    workerResult = WideToUtf8(u"result");
  });
  worker.join();
  EXPECT_STREQ(mine, "main");
  EXPECT_STREQ(workerResult, "result");  // still readable after the worker ended
}

TEST_F(TextConvertTest, ConversionsBetweenCodes) {
  EXPECT_STREQ(WideToUtf8(u"\u65E5\u672C"), "\xE6\x97\xA5\xE6\x9C\xAC");
  EXPECT_EQ(std::u16string(Utf8ToWide("a\xF0\x9F\x98\x80")), u"a\U0001F600");
  EXPECT_STREQ(WideToCodePage(u"\u3042", "jpn_jpn.932"), "\x82\xA0");
  EXPECT_STREQ(WideToCodePage(u"\uFEFF", "utf.65001"), "\xEF\xBB\xBF");  // the mark alone stays
  EXPECT_STREQ(WideToCodePage(u"\uFEFFA", "jpn_jpn.932"), "A");
  EXPECT_STREQ(Utf8ToCodePage("\xEA\xB0\x80", "KOR_KOR.949"), "\xB0\xA1");
  EXPECT_STREQ(Utf8ToCodePage("\xE2\x82\xAC", "ENU_USA.1252"), "\x80");
  // Starts at -1 so that the call is seen to write it. The length counts UTF-8 bytes of the
  // result: two Big5 bytes become one character of three.
  int length = -1;
  EXPECT_EQ(CodePageToUtf8("\xA4\xE9", &length, "cht_hkg.950"), "\xE6\x97\xA5");
  EXPECT_EQ(length, 3);
  EXPECT_EQ(CodePageToUtf8("", &length, "jpn_jpn.932"), "");
  EXPECT_EQ(length, 0);
  // Unknown code pages give the empty string.
  EXPECT_STREQ(Utf8ToCodePage("abc", "x.12345"), "");
  EXPECT_EQ(CodePageToUtf8("abc", nullptr, "x.12345"), "");
}

TEST_F(TextConvertTest, LocaleNamesWithoutNumberUseAnsiCodePage) {
  // The fallback depends on this: under a Japanese locale 82 A0 reads as U+3042.
  ZdNlsSetLocaleName("ja_JP.UTF-8");
  for (const char* name : {"", "ENU_USA", "jpn.x"}) {
    EXPECT_EQ(CodePageFromLocaleName(name), 0u) << name;
    EXPECT_EQ(CodePageToUtf8("\x82\xA0", nullptr, name), "\xE3\x81\x82") << name;
  }
  EXPECT_EQ(CodePageFromLocaleName("a.b. 932x"), 0u);
  // A space before the number is skipped, and a name without a dot may be the number itself.
  EXPECT_EQ(CodePageFromLocaleName("x. 949"), 949u);
  EXPECT_EQ(CodePageFromLocaleName("936"), 936u);
}

// A code is 0x01, a length byte and its data, and the length counts itself: 01 02 05 is one whole
// code. Codes pass through byte for byte while the text around them is converted.
TEST_F(TextConvertTest, CodedTextKeepsCodes) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {std::string("A\x01\x02\x01" "B"), std::string("A\x01\x02\x01" "B")},
      {std::string("\x82\xA0\x01\x02\x05\x82\xA2"), std::string("\xE3\x81\x82\x01\x02\x05\xE3\x81\x84")},
      // A length byte of 16 or more: the whole text converts as plain bytes.
      {std::string("\x82\xA0\x01\x10\x41"), std::string("\xE3\x81\x82\x01\x10" "A")},
      // A code reaching past the end is copied only up to the end.
      {std::string("a\x01\x0F\x02"), std::string("a\x01\x0F\x02")},
      {std::string("a\x01"), std::string("a\x01")},
      {std::string(""), std::string("")},
  };
  for (const Case& c : cases) EXPECT_EQ(CodedTextToUtf8(c.text, "jpn_jpn.932"), c.expected);
}

// Only the lead byte and its continuation bytes are checked, not the value: the overlong C0 80 and
// F4 90 80 80, above U+10FFFF, both pass.
TEST_F(TextConvertTest, Utf8Validity) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {nullptr, false},         {"", true},                         {"\xC0\x80", true},
      {"\xF8\x80\x80\x80\x80", false}, {"\x80", false},              {"\xE3\x81", false},
      {"\xE3\x81\x82", true},   {"\xF4\x90\x80\x80", true},          {"\xC3" "A", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << (c.text ? c.text : "null");
}

}  // namespace
