/*
 * Checks the Windows code page and locale calls against fixed Windows results and against iconv.
 * The locale name set through ZdNlsSetLocaleName is state shared by the process: it decides the
 * ANSI and OEM pages, the language name and what CP_ACP means, so tests that depend on it set it
 * first. Conversions are checked in both directions by small tables of bytes and characters, with
 * the error codes beside them. One test walks the whole 16-bit range to compare the built-in page
 * 932 with the one iconv gives.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/LastError.h"
#include "platform/nls/Nls.h"
#include "platform/nls/table/CodePageTable.h"

namespace {

class NlsTest : public ::testing::Test {
 protected:
  // The locale name outlives the test that set it, so it is set again here to keep one test's
  // choice from reaching the next.
  void TearDown() override { ZdNlsSetLocaleName(""); }
};

// A failed call comes back as a visible text, so a mismatch tells an error from a wrong language.
std::string LanguageName(LCID locale) {
  char buffer[64] = {};
  if (GetLocaleInfoA(locale, LOCALE_SENGLANGUAGE, buffer, sizeof buffer) == 0) return "<error>";
  return buffer;
}

TEST_F(NlsTest, LocaleNameSelectsCodePagesAndLanguage) {
  struct Case {
    const char* locale;
    UINT acp;
    UINT oem;
    const char* language;
  };
  // The country decides between the Chinese pages, and the encoding after the dot does not:
  // zh_CN.GB18030 still gives 936. English and German share ANSI page 1252 but differ in the OEM
  // page, 437 against 850.
  const Case cases[] = {
      {"ja_JP.UTF-8", 932, 932, "Japanese"}, {"ko_KR.UTF-8", 949, 949, "Korean"},
      {"zh_TW.UTF-8", 950, 950, "Chinese"},  {"zh_HK", 950, 950, "Chinese"},
      {"zh_CN.GB18030", 936, 936, "Chinese"}, {"en_US.UTF-8", 1252, 437, "English"},
      {"de_DE", 1252, 850, "German"},        {"C", 1252, 437, "English"},
      {"POSIX", 1252, 437, "English"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    ZdNlsSetLocaleName(c.locale);
    EXPECT_EQ(GetACP(), c.acp);
    EXPECT_EQ(GetOEMCP(), c.oem);
    EXPECT_EQ(LanguageName(LOCALE_SYSTEM_DEFAULT), c.language);
  }
}

TEST_F(NlsTest, GetLocaleInfoReportsSizeAndShortBuffer) {
  ZdNlsSetLocaleName("ja_JP");
  // With no buffer the call returns the size needed: eight letters of "Japanese" and the
  // terminator.
  EXPECT_EQ(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGLANGUAGE, nullptr, 0), 9);
  // Filled beforehand to show that a call refused for lack of room writes nothing, not even a cut
  // text.
  char small[4] = {'x', 'x', 'x', 'x'};
  SetLastError(0);
  EXPECT_EQ(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGLANGUAGE, small, 4), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(small[0], 'x');
  WCHAR wide[16];
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE, wide, 16), 4);
  EXPECT_EQ(std::u16string(wide), u"932");
  EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, 0x7777, small, 4), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
}

// Both strings are built from literals and end at the first zero byte, so a row cannot hold an
// embedded terminator.
struct ToWideCase {
  UINT codePage;
  std::string bytes;
  std::u16string expected;
};

TEST_F(NlsTest, MultiByteToWideCharMapsEachCodePage) {
  // Expected lengths are in UTF-16 units. The first 65001 row turns seven bytes into four units,
  // because the four-byte sequence becomes a surrogate pair. In the last row C0 and 80 are
  // replaced one by one, while the cut E3 81 gives a single U+FFFD.
  const ToWideCase cases[] = {
      {932, "\x81\x60", u"\uFF5E"},            // the Windows wave dash, not U+301C
      {932, "A\x82\xA0\xB1", u"A\u3042\uFF71"},
      {932, "\x87\x40", u"\u2460"},            // NEC special row
      {932, "\x80\xA0\xFD\xFF", u"\u0080\uF8F0\uF8F1\uF8F3"},  // single bytes Windows adds
      {936, "\xC8\xD5", u"\u65E5"},
      {936, "\x80", u"\u20AC"},
      {949, "\xC7\xD1", u"\uD55C"},
      {950, "\xA4\xE9", u"\u65E5"},
      {1252, "\x80\x81\xE9", u"\u20AC\u0081\u00E9"},
      {65001, "a\xC3\xA9\xF0\x9F\x98\x80", u"a\u00E9\U0001F600"},
      {65001, "\xC0\x80\xE3\x81", u"\uFFFD\uFFFD\uFFFD"},  // overlong, cut sequence
  };
  for (const ToWideCase& c : cases) {
    SCOPED_TRACE(c.bytes);
    const int size = static_cast<int>(c.bytes.size());
    // Asks for the size first, then converts into exactly that much room. Zero would mean an
    // error, and would also turn the second call into another size query.
    const int needed = MultiByteToWideChar(c.codePage, 0, c.bytes.data(), size, nullptr, 0);
    ASSERT_GT(needed, 0);
    std::vector<WCHAR> out(static_cast<std::size_t>(needed));
    ASSERT_EQ(MultiByteToWideChar(c.codePage, 0, c.bytes.data(), size, out.data(), needed), needed);
    EXPECT_EQ(std::u16string(out.begin(), out.end()), c.expected);
  }
}

TEST_F(NlsTest, MultiByteToWideCharErrors) {
  WCHAR out[8];
  // Terminator counted with length -1.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, out, 8), 3);
  EXPECT_EQ(out[2], 0);
  SetLastError(0);
  // Three letters and the terminator need four units, and two are offered.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, out, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // 0x85 is a lead byte and 0x40 a possible trail byte, but the pair has no character, which is an
  // error only because of the flag.
  EXPECT_EQ(MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, "\x85\x40", 2, out, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  EXPECT_EQ(MultiByteToWideChar(12345, 0, "a", 1, out, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A lead byte as the last byte: one default character, nothing read beyond the count.
  std::vector<char> lead = {'\x82'};
  ASSERT_EQ(MultiByteToWideChar(932, 0, lead.data(), 1, out, 8), 1);
  EXPECT_EQ(out[0], 0x30FB);
  // With length -1 the byte after the lead is the terminator, which cannot complete a pair.
  EXPECT_EQ(MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, "\x82", -1, out, 8), 0);
}

// 932 is written into the program at build time: every character converts, both ways, as the
// page read from iconv now converts it, and the lead bytes are the same.
TEST_F(NlsTest, BuiltInPageConvertsEveryCharacterAsIconv) {
  auto reference = std::make_unique<zd_nls::CodePageTable>();
  for (const zd_nls::PageInfo& page : zd_nls::kPages)
    if (page.codePage == 932) zd_nls::ReadCodePageFromIconv(page, *reference);
  ASSERT_TRUE(reference->ok);
  int differing = 0;
  std::string first;
  // Counts each difference but keeps only the first text, so a wrong table gives one readable
  // failure instead of thousands.
  const auto note = [&](const std::string& what) {
    if (differing++ == 0) first = what;
  };
  for (unsigned code = 0; code < 0x10000; ++code) {
    const unsigned lead = code >> 8;
    // A code is a single byte below 0x100, otherwise lead and trail: 0x82A0 is the bytes 82 A0.
    // Codes whose high byte is no lead byte, or whose trail is zero, are not pairs and are
    // skipped.
    if (lead != 0 && (!reference->leadByte[lead] || (code & 0xFF) == 0)) continue;
    const char bytes[2] = {static_cast<char>(lead != 0 ? lead : code), static_cast<char>(code)};
    WCHAR unit = 0;
    const int units =
        MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes, lead != 0 ? 2 : 1, &unit, 1);
    const bool mapped = reference->toUnicodeMapped[code];
    if (units != (mapped ? 1 : 0) || (mapped && unit != reference->toUnicode[code]))
      note("to unicode " + std::to_string(code));
  }
  for (unsigned b = 0; b < 256; ++b) {
    if ((IsDBCSLeadByteEx(932, static_cast<BYTE>(b)) != FALSE) != reference->leadByte[b])
      note("lead byte " + std::to_string(b));
  }
  for (unsigned u = 0; u < 0x10000; ++u) {
    const WCHAR unit = static_cast<WCHAR>(u);
    char out[4] = {};
    BOOL used = FALSE;
    // The substitute 0x01 is also what U+0001 itself converts to, so the bytes alone cannot tell
    // the two apart. The used flag must therefore be set exactly when the reference has no
    // mapping.
    const int length = WideCharToMultiByte(932, 0, &unit, 1, out, 4, "\x01", &used);
    std::string expected = "\x01";
    if (reference->fromUnicodeMapped[u]) {
      const unsigned code = reference->fromUnicode[u];
      expected = code >= 0x100 ? std::string{static_cast<char>(code >> 8), static_cast<char>(code)}
                               : std::string(1, static_cast<char>(code));
    }
    if (length < 0 || std::string(out, static_cast<std::size_t>(length)) != expected ||
        (used != FALSE) == reference->fromUnicodeMapped[u])
      note("from unicode " + std::to_string(u));
  }
  EXPECT_EQ(differing, 0) << "first: " << first;
}

TEST_F(NlsTest, WideCharToMultiByteMapsAndSubstitutes) {
  char out[16] = {};
  EXPECT_EQ(WideCharToMultiByte(932, 0, u"\u3042\uFF5E", 2, out, 16, nullptr, nullptr), 4);
  EXPECT_EQ(std::string(out, 4), "\x82\xA0\x81\x60");
  EXPECT_EQ(WideCharToMultiByte(932, 0, u"\uF8F0\u0080", 2, out, 16, nullptr, nullptr), 2);
  EXPECT_EQ(std::string(out, 2), "\xA0\x80");
  BOOL used = FALSE;
  EXPECT_EQ(WideCharToMultiByte(1252, 0, u"\u3042x", 2, out, 16, nullptr, &used), 2);
  EXPECT_EQ(std::string(out, 2), "?x");
  EXPECT_TRUE(used);
  // A surrogate pair is one character, so it gives one substitute and not two.
  EXPECT_EQ(WideCharToMultiByte(932, 0, u"\U0001F600", 2, out, 16, "*", &used), 1);
  EXPECT_EQ(out[0], '*');
  // A lone surrogate becomes U+FFFD, three bytes in UTF-8, and the x makes four.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\xD800x", 2, out, 16, nullptr, nullptr), 4);
  EXPECT_EQ(std::string(out, 4), "\xEF\xBF\xBDx");
  SetLastError(0);
  // For UTF-8 the call refuses a used-default pointer, even for a character that converts.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, out, 16, nullptr, &used), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // The character takes three bytes and length -1 adds the terminator, so three bytes of room are
  // one too few.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u65E5", -1, out, 3, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u65E5", -1, nullptr, 0, nullptr, nullptr), 4);
}

// The same two bytes are one kana in page 932 and two characters in 1252, so the unit count alone
// shows that CP_ACP follows a locale changed while the program runs.
TEST_F(NlsTest, AnsiCodePageFollowsLocale) {
  WCHAR out[4];
  ZdNlsSetLocaleName("ja_JP.UTF-8");
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "\x82\xA0", 2, out, 4), 1);
  EXPECT_EQ(out[0], 0x3042);
  EXPECT_TRUE(IsDBCSLeadByte(0x82));
  ZdNlsSetLocaleName("en_US.UTF-8");
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "\x82\xA0", 2, out, 4), 2);
  EXPECT_EQ(out[0], 0x201A);
  EXPECT_FALSE(IsDBCSLeadByte(0x82));
}

}  // namespace
