// Every UTF-8 reader of the program takes the same characters and refuses the same bytes: the
// library's one-character read and its converter, the stand-ins' UTF-16 conversion and
// MultiByteToWideChar. Expected values are worked out by hand from the UTF-8 bit layout;
// which byte sequences are characters is also asked of glibc iconv.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ZeDodSource/ZdChar/ZdChar.h"
#include "platform/base/Utf16.h"
#include "platform/base/Utf8Rule.h"
#include "platform/nls/Nls.h"
#include "tests/ZeDodSource/ZdChar/IconvReference.h"
#include "tests/ZeDodSource/ZdChar/ZdCharTestUtil.h"

using namespace ZeDod;

namespace {

constexpr char32_t kNoCharacter = 0xFFFFFFFF;

struct RuleCase {
  const char* name;
  std::string bytes;  // one whole sequence as its lead byte claims it
  char32_t value;     // kNoCharacter: refused
};

const RuleCase kRuleCases[] = {
    // The edges of every length.
    {"last one-byte", "\x7F", 0x7F},
    {"first two-byte", "\xC2\x80", 0x80},
    {"last two-byte", "\xDF\xBF", 0x7FF},
    {"first three-byte", "\xE0\xA0\x80", 0x800},
    {"last before the surrogates", "\xED\x9F\xBF", 0xD7FF},
    {"first after the surrogates", "\xEE\x80\x80", 0xE000},
    {"last three-byte", "\xEF\xBF\xBF", 0xFFFF},
    {"first four-byte", "\xF0\x90\x80\x80", 0x10000},
    {"last scalar value", "\xF4\x8F\xBF\xBF", 0x10FFFF},
    {"hiragana a", "\xE3\x81\x82", 0x3042},
    // Longer forms than the value needs: "." and "/" among them.
    {"two-byte dot", "\xC0\xAE", kNoCharacter},
    {"two-byte slash", "\xC0\xAF", kNoCharacter},
    {"two-byte NUL", "\xC0\x80", kNoCharacter},
    {"two-byte 7F", "\xC1\xBF", kNoCharacter},
    {"three-byte dot", "\xE0\x80\xAE", kNoCharacter},
    {"three-byte 7FF", "\xE0\x9F\xBF", kNoCharacter},
    {"four-byte slash", "\xF0\x80\x80\xAF", kNoCharacter},
    {"four-byte FFFF", "\xF0\x8F\xBF\xBF", kNoCharacter},
    {"five-byte dot", "\xF8\x80\x80\x80\xAE", kNoCharacter},
    {"six-byte slash", "\xFC\x80\x80\x80\x80\xAF", kNoCharacter},
    // Surrogates and values beyond U+10FFFF.
    {"first surrogate", "\xED\xA0\x80", kNoCharacter},
    {"last surrogate", "\xED\xBF\xBF", kNoCharacter},
    {"U+110000", "\xF4\x90\x80\x80", kNoCharacter},
    {"U+1FFFFF", "\xF7\xBF\xBF\xBF", kNoCharacter},
    {"six-byte 7FFFFFFF", "\xFD\xBF\xBF\xBF\xBF\xBF", kNoCharacter},
    // A byte that does not continue the character.
    {"dot after a lead byte", "\xC3\x2E", kNoCharacter},
    {"slash inside three bytes", "\xE3\x2F\x82", kNoCharacter},
};

std::u16string WideOf(char32_t value) {
  if (value < 0x10000) return std::u16string(1, static_cast<char16_t>(value));
  const char32_t v = value - 0x10000;
  return {static_cast<char16_t>(0xD800 + (v >> 10)), static_cast<char16_t>(0xDC00 + (v & 0x3FF))};
}

std::size_t SeparatorCount(const std::u16string& text) {
  std::size_t n = 0;
  for (char16_t c : text) n += c == u'.' || c == u'/' ? 1 : 0;
  return n;
}

std::u16string ConvertedToUtf16(const std::string& utf8) {
  const auto source = zdchar_test::Terminated(utf8, 1);
  std::u16string out(utf8.size() + 4, u'\0');
  const int written = ConvertStringCharCode(source.data(), -1, CHARCODE_UTF8, out.data(),
                                            static_cast<std::uint32_t>(out.size() * 2), CHARCODE_UTF16LE);
  out.resize(written >= 2 ? static_cast<std::size_t>(written) / 2 - 1 : 0);
  return out;
}

TEST(Utf8RuleTest, EveryReaderTakesTheSameCharactersAndNeverReadsAForgedOne) {
  zdchar_test::IconvConverter iconv("UTF-16LE", "UTF-8");
  ASSERT_TRUE(iconv.ok());
  for (const RuleCase& c : kRuleCases) {
    SCOPED_TRACE(c.name);
    const bool accepted = c.value != kNoCharacter;
    const char32_t read = accepted ? c.value : kZdUtf8Replacement;
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
    const int length = static_cast<int>(c.bytes.size());

    // The reference library draws the same line.
    EXPECT_EQ(iconv.Convert(c.bytes).has_value(), accepted);

    // The rule itself.
    char32_t value = 0;
    EXPECT_EQ(ZdUtf8LeadLength(bytes[0]), length);
    EXPECT_EQ(ZdUtf8Decode(bytes, length, &value), accepted);
    if (accepted) {
      EXPECT_EQ(value, c.value);
    }
    EXPECT_EQ(ZdIsValidUtf8(c.bytes), accepted);

    // The library: one character over the bytes the lead byte claims, U+FFFD when refused.
    const auto terminated = zdchar_test::Terminated(c.bytes, 1);
    int size = 0;
    int units = 0;
    EXPECT_EQ(ReadCharCodePoint(terminated.data(), CHARCODE_UTF8, &size, &units), read);
    EXPECT_EQ(size, length);
    EXPECT_EQ(ConvertedToUtf16("a" + c.bytes + "b"), u"a" + WideOf(read) + u"b");

    // The stand-ins: U+FFFD (one or more) in place of refused bytes; the strict form refuses.
    const std::u16string wide = ZdUtf8ToUtf16(c.bytes);
    if (accepted) {
      EXPECT_EQ(wide, WideOf(c.value));
    } else {
      EXPECT_NE(wide.find(u'\uFFFD'), std::u16string::npos);
    }
    WCHAR buffer[16] = {};
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.bytes.data(), length, buffer, 16) > 0, accepted);
    if (!accepted) {
      // A "." or "/" may come out only where the bytes hold one of their own.
      const int n = MultiByteToWideChar(CP_UTF8, 0, c.bytes.data(), length, buffer, 16);
      ASSERT_GT(n, 0);
      const std::u16string lenient(buffer, static_cast<std::size_t>(n));
      EXPECT_EQ(SeparatorCount(lenient), SeparatorCount(std::u16string(c.bytes.begin(), c.bytes.end())));
      EXPECT_EQ(SeparatorCount(wide), SeparatorCount(std::u16string(c.bytes.begin(), c.bytes.end())));
    }
  }
}

// A character cut short by the end of the text is never completed from what follows it.
TEST(Utf8RuleTest, CharactersCutByTheEndAreNotRead) {
  struct CutCase {
    std::string bytes;
    std::u16string converted;  // "a" + bytes through the library's converter
  };
  const CutCase cases[] = {
      {"\xC3", u"a"}, {"\xE3\x81", u"a"}, {"\xF0\x9F\x98", u"a"}, {"\xFC\x80\x80", u"a"},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const auto terminated = zdchar_test::Terminated(c.bytes, 1);
    int size = -1;
    int units = 0;
    EXPECT_EQ(ReadCharCodePoint(terminated.data(), CHARCODE_UTF8, &size, &units), 0u);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(ConvertedToUtf16("a" + c.bytes), c.converted);
    EXPECT_FALSE(ZdIsValidUtf8(c.bytes));
    EXPECT_EQ(ZdUtf8ToUtf16(c.bytes).find_first_not_of(u'\uFFFD'), std::u16string::npos);
  }
}

// The name that once climbed two folders: every UTF-8 reader keeps it one name below the
// current folder's subfolders, with no "." left in it.
TEST(Utf8RuleTest, TheOverlongClimbIsNoClimb) {
  const std::string name = "\xC0\xAE\xC0\xAE/\xC0\xAE\xC0\xAE/victim.txt";
  EXPECT_EQ(ConvertedToUtf16(name), u"\uFFFD\uFFFD/\uFFFD\uFFFD/victim.txt");
  EXPECT_EQ(ZdUtf8ToUtf16(name).find(u".."), std::u16string::npos);
  EXPECT_FALSE(ZdIsValidUtf8(name));
}

}  // namespace
