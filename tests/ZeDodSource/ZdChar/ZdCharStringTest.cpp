/*
 * Checks the string functions that take a char code, and the Text and Wide wrappers that take
 * theirs from CharCodeState. Copy, append, length and plain comparison work on units, whereas
 * counting, indexing, searching for a character and changing case step over whole characters.
 * Sizes of destinations are in bytes whatever the code. Output buffers are often filled with 0xCD
 * first, so that a write beyond the expected end shows up.
 */
#include <gtest/gtest.h>

#include "ZeDodSource/ZdChar/ZdChar.h"
#include "tests/ZeDodSource/ZdChar/ZdCharTestUtil.h"

using namespace ZeDod;
using namespace zdchar_test;

namespace {

// Compares raw bytes, including inner zeros that a C string would stop at. n must not exceed
// v.size().
std::string Str(const std::vector<std::uint8_t>& v, std::size_t n) {
  return std::string(v.begin(), v.begin() + static_cast<long>(n));
}

TEST(CharCodeStringTest, BoundedCopiesAndAppends) {
  std::vector<std::uint8_t> out(8, 0xCD);
  CharCodeStrCopyBounded(65001, out.data(), 4, "abcdef");
  EXPECT_EQ(Str(out, 5), std::string("abc\0\xCD", 5));

  out.assign(8, 0xCD);
  // With size 0 there is no room even for a terminator, so nothing is written.
  CharCodeStrCopyBounded(65001, out.data(), 0, "abcdef");
  EXPECT_EQ(out[0], 0xCD);

  out.assign(8, 0xCD);
  // Five bytes hold two whole units: one character and the terminator, 4 bytes in all.
  CharCodeStrCopyBounded(1200, out.data(), 5, u"abc");  // an odd size keeps inside
  EXPECT_EQ(Str(out, 6), std::string("a\0\0\0\xCD\xCD", 6));

  out.assign(10, 0xCD);
  // The count is in units, and as with strncpy the rest is filled with zeros: 4 units make 8
  // bytes. With a count of 2, below, the text uses it up and no terminator follows.
  CharCodeStrCopyN(1200, out.data(), u"ab", 4);
  EXPECT_EQ(Str(out, 10), std::string("a\0b\0\0\0\0\0\xCD\xCD", 10));
  out.assign(6, 0xCD);
  CharCodeStrCopyN(1200, out.data(), u"ab", 2);
  EXPECT_EQ(Str(out, 6), std::string("a\0b\0\xCD\xCD", 6));
  out.assign(6, 0xCD);
  // The byte size wins over the count of 9: 4 bytes take two units, again without a terminator.
  CharCodeStrCopyNBounded(1200, out.data(), 4, u"abc", 9);
  EXPECT_EQ(Str(out, 6), std::string("a\0b\0\xCD\xCD", 6));

  char buffer[8] = "abc";
  CharCodeStrAppendBounded(65001, buffer, 4, "de");
  EXPECT_STREQ(buffer, "abc");
  // The size covers the text already there: of 6 bytes, abc and the terminator use 4, so only d
  // and e fit.
  CharCodeStrAppendBounded(65001, buffer, 6, "def");
  EXPECT_STREQ(buffer, "abcde");
  char full[4] = {'a', 'b', 'c', 'd'};  // no terminator inside the size: nothing appended
  CharCodeStrAppendBounded(65001, full, 4, "x");
  EXPECT_EQ(std::string(full, 4), "abcd");
  char16_t wide[8] = u"ab";
  CharCodeStrAppend(1200, wide, u"cd");
  EXPECT_EQ(std::u16string(wide), u"abcd");
}

TEST(CharCodeStringTest, LengthCompareAndFind) {
  struct CompareCase {
    CharCode code;
    const void* a;
    const void* b;
    int expected;
  };
  // Results are exactly -1, 0 or 1. Bytes compare as unsigned, so E9 is above e, and an unknown
  // code makes any two texts equal.
  const CompareCase compares[] = {
      {1200, u"a", u"ab", -1},        {1200, u"\uFF21", u"A", 1}, {65001, "abc", "abc", 0},
      {65001, "\xE9", "e", 1},        {32766, U"b", U"a", 1},     {777, "a", "b", 0},
  };
  for (const CompareCase& c : compares) {
    EXPECT_EQ(CharCodeStrCompare(c.code, c.a, c.b), c.expected);
  }
  EXPECT_EQ(CharCodeStrCompareN(65001, "abcx", "abcy", 3), 0);
  EXPECT_EQ(CharCodeStrCompareN(65001, "abcx", "abcy", 4), -1);
  EXPECT_EQ(CharCodeStrCompareNarrow(1200, u"abc", "abc"), 0);
  // The whole 16-bit unit is compared; cut down to its low byte, U+0101 would be 1 and sort below
  // FF.
  EXPECT_EQ(CharCodeStrCompareNarrow(1200, u"\u0101", "\xFF"), 1);

  EXPECT_EQ(CharCodeStrLength(1200, u""), 0u);
  EXPECT_EQ(CharCodeStrLength(777, "abc"), 0u);
  EXPECT_EQ(CharCodeStrLength(32767, U"abc"), 3u);

  const char16_t* text = u"abcabc";
  // An empty pattern is found at the start of a text, but not in an empty one, where strstr would
  // return the start.
  EXPECT_EQ(CharCodeStrFind(1200, u"", u""), nullptr);
  EXPECT_EQ(CharCodeStrFind(1200, text, u""), text);
  EXPECT_EQ(CharCodeStrFind(1200, text, u"ca"), text + 2);
  EXPECT_EQ(CharCodeStrFind(1200, text, u"cax"), nullptr);
  EXPECT_EQ(WideStrFind(text, u"bc"), text + 1);
}

TEST(CharCodeStringTest, CharacterAwareFunctions) {
  const char* text = "a\xC3\xA9";
  EXPECT_EQ(CharCodeStrCharCount(65001, text), 2u);
  EXPECT_EQ(CharCodeStrCharAt(65001, text, 0), text);
  // The index equal to the character count gives the terminator, here at byte 3; anything beyond
  // gives null.
  EXPECT_EQ(CharCodeStrCharAt(65001, text, 2), text + 3);
  EXPECT_EQ(CharCodeStrCharAt(65001, text, 3), nullptr);
  // Counting stops at the invalid byte, so c and d are not included.
  EXPECT_EQ(CharCodeStrCharCount(65001, "ab\x80" "cd"), 2u);

  struct NoCaseCase {
    CharCode code;
    const void* a;
    const void* b;
    int expected;
  };
  // In 932 the bytes 61 and 41 after 82 are trail bytes, not letters, so they are not folded and
  // the texts differ.
  const NoCaseCase cases[] = {
      {65001, "abc", "ABC", 0},   {65001, "\xC3\xA9", "e", 1}, {65001, "abc", "abd", -1},
      {1200, u"Hello", u"hELLO", 0}, {1200, u"\U0001F600", u"a", 1}, {932, "\x82\x61", "\x82\x41", 1},
      {65001, "ab", "abc", -1},
  };
  for (const NoCaseCase& c : cases) {
    EXPECT_EQ(CharCodeStrCompareNoCase(c.code, c.a, c.b), c.expected);
  }

  // A trail byte that equals the value is never found.
  const char* sjis = "\x82\x61" "a";
  EXPECT_EQ(CharCodeStrFindChar(932, sjis, 'a'), sjis + 2);
  // Unlike strchr, searching for 0 does not find the terminator.
  EXPECT_EQ(CharCodeStrFindChar(932, sjis, 0), nullptr);
  const char16_t* wide = u"x\U0001F600y";
  // The value is a code point, and the result points at the first unit of its surrogate pair.
  EXPECT_EQ(CharCodeStrFindChar(1200, wide, 0x1F600), wide + 1);
  EXPECT_EQ(WideStrFindChar(wide, u'y'), wide + 3);

  char sjisText[] = "\x82\x61" "ab";
  // Only the standalone letters change; the trail byte 61 must stay or the pair would become
  // another character.
  CharCodeStrToUpper(932, sjisText);
  EXPECT_STREQ(sjisText, "\x82\x61" "AB");
  char utf8[] = "a\xE3\x81\x82z";
  CharCodeStrToUpper(65001, utf8);
  EXPECT_STREQ(utf8, "A\xE3\x81\x82Z");
  char16_t wideText[] = u"MiXed";
  CharCodeStrToLower(1200, wideText);
  EXPECT_EQ(std::u16string(wideText), u"mixed");
  EXPECT_EQ(WideStrToUpper(wideText), wideText);
  EXPECT_EQ(std::u16string(wideText), u"MIXED");
}

TEST(CharCodeStringTest, CutCharactersAreNotSteppedOver) {
  // E3 is a lead byte in all three codes.
  for (CharCode code : {932, 936, 65001}) {
    auto text = Terminated("a\xE3", 1);  // the last lead byte meets the terminator
    EXPECT_EQ(CharCodeStrCharCount(code, text.data()), 1u);
    EXPECT_EQ(CharCodeStrCharAt(code, text.data(), 2), nullptr);
    EXPECT_EQ(CharCodeStrFindChar(code, text.data(), 'z'), nullptr);
    CharCodeStrToUpper(code, text.data());
    EXPECT_EQ(text[0], 'A');
    const auto other = Terminated("a\xE3", 1);
    // One text now starts with A, yet they compare equal: case is ignored and both end at the cut
    // character.
    EXPECT_EQ(CharCodeStrCompareNoCase(code, text.data(), other.data()), 0);
  }
  const auto wide = Terminated(std::string("a\0\x3D\xD8", 4), 2);
  EXPECT_EQ(CharCodeStrCharCount(1200, wide.data()), 1u);
  EXPECT_EQ(CharCodeStrFindChar(1200, wide.data(), 'z'), nullptr);
}

TEST(CharCodeStringTest, WrappersUseStateCodes) {
  // The wrappers take no code, so the state must be set before the first call.
  UseUtf8CharCode();
  char narrow[8];
  TextStrCopy(narrow, "ab");
  TextStrAppendBounded(narrow, 4, "cdef");
  EXPECT_STREQ(narrow, "abc");
  EXPECT_EQ(TextStrLength("\xE3\x81\x82"), 3u);
  EXPECT_EQ(TextStrCompare("a", "b"), -1);
  char16_t wide[8];
  WideStrCopy(wide, u"ab");
  // 8 bytes are four wide units: ab, one more character and the terminator.
  WideStrAppendBounded(wide, 8, u"cdef");
  EXPECT_EQ(std::u16string(wide), u"abc");
  WideStrCopyBounded(wide, 6, u"wxyz");
  EXPECT_EQ(std::u16string(wide), u"wx");
  EXPECT_EQ(WideStrCompareNoCase(u"Wx", u"wX"), 0);
  // Case counts here: W is 0x57 and w is 0x77.
  EXPECT_EQ(WideStrCompare(u"Wx", u"wX"), -1);
}

}  // namespace
