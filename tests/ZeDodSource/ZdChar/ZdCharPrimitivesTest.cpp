/*
 * Checks the lowest layer of the char-code library: how the default codes are chosen, and how a
 * single character is measured, read, written and mapped between codes. Most tests loop over a
 * table of cases and name the running case with SCOPED_TRACE. Source text mostly goes through
 * Terminated, whose heap block ends right after the zero bytes, so a sanitizer can see an
 * overread. The first group works on the global CharCodeState, which its fixture resets around
 * each test; the other tests pass the code explicitly.
 */
#include <gtest/gtest.h>

#include "ZeDodSource/ZdChar/ZdChar.h"
#include "platform/nls/Nls.h"
#include "tests/ZeDodSource/ZdChar/ZdCharTestUtil.h"

using namespace ZeDod;
using zdchar_test::Terminated;

namespace {

class CharCodeStateTest : public ::testing::Test {
 protected:
  // Three zeros are the unset state, the one in which detection still runs.
  void SetUp() override { CharCodeState = {0, 0, 0}; }
  // Locale and state are process-wide, so both are put back here and UTF-8 is left as the text
  // code for whichever test runs next.
  void TearDown() override {
    ZdNlsSetLocaleName("");
    CharCodeState = {0, 0, 0};
    UseUtf8CharCode();
  }
};

TEST_F(CharCodeStateTest, DefaultComesFromOemCodePage) {
  struct Case {
    const char* locale;
    int text;
    int index;
  };
  // en_US expects the same 932 and index 1 as ja_JP, not a Western code page.
  const Case cases[] = {{"en_US", 932, 1}, {"zh_CN", 936, 4}, {"ko_KR", 949, 2},
                        {"zh_TW", 950, 3}, {"ja_JP", 932, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    // Detection leaves a state alone once it is set, so without this reset the second locale would
    // still show the first one's code.
    CharCodeState = {0, 0, 0};
    ZdNlsSetLocaleName(c.locale);
    EXPECT_EQ(TextStrLength("abc"), 3u);  // the first narrow call detects the default
    EXPECT_EQ(CharCodeState.textCharCode, c.text);
    EXPECT_EQ(CharCodeState.codePageIndex, c.index);
    EXPECT_EQ(CharCodeState.wideCharCode, 1200);
  }
}

TEST_F(CharCodeStateTest, Utf8SettingWinsAndUnlistedCodesKeepIndex) {
  UseUtf8CharCode();
  EXPECT_EQ(CharCodeState.textCharCode, 65001);
  EXPECT_EQ(CharCodeState.codePageIndex, 7);
  EXPECT_EQ(CharCodeState.wideCharCode, 1200);
  ZdNlsSetLocaleName("zh_CN");
  DetectDefaultCharCode();  // already set: the OEM code page is not consulted
  EXPECT_EQ(CharCodeState.textCharCode, 65001);
  // 1200 has no index of its own, so the text code changes while the index stays at UTF-8's 7.
  SetLibraryCharCode(1200);
  EXPECT_EQ(CharCodeState.textCharCode, 1200);
  EXPECT_EQ(CharCodeState.codePageIndex, 7);

  CharCodeState = {0, 0, 0};
  // The locale is still zh_CN, whose detected index would be 4. Expecting 1 shows that an unset
  // index gets a fixed default here rather than the one of the OEM code page.
  SetLibraryCharCode(1200);
  EXPECT_EQ(CharCodeState.codePageIndex, 1);
  EXPECT_EQ(CharCodeState.wideCharCode, 1200);
}

TEST(CharPrimitivesTest, UnitSizesAndByteCounts) {
  struct Case {
    CharCode code;
    std::string first;
    int unitSize;
    int byteCount;
  };
  // The byte count follows from the first unit. In 936, 0x81 leads a pair, while 0x80 and 0xFF
  // stand alone even with a byte after them. UTF-8 accepts lead bytes for up to six bytes and
  // gives -1 for a trail byte such as 0x80 and for 0xFE. In 1200 the bytes 3D D8 form the high
  // surrogate 0xD83D, hence 4. An unknown code gives -1 for both sizes.
  const Case cases[] = {
      {932, "\x82\xA0", 1, 2}, {932, "A", 1, 1},       {932, "\xA0", 1, 1},
      {932, "\xE0\x40", 1, 2}, {936, "\xA0\x41", 1, 2}, {949, "\x80\x41", 1, 1},
      {936, "\x80\x41", 1, 1}, {950, "\x80\x41", 1, 1}, {936, "\xFF\x41", 1, 1},
      {949, "\xFF\x41", 1, 1}, {950, "\xFF\x41", 1, 1}, {936, "\x81\x40", 1, 2},
      {949, "\xFE\xA1", 1, 2}, {950, "\xFE\x40", 1, 2},
      {950, "\x7F", 1, 1},     {1252, "\xE9", 1, 1},    {32764, "\xA4", 1, 1},
      {32765, "\xFF", 1, 1},   {65001, "\xC3\xA9", 1, 2}, {65001, "\xE3\x81\x82", 1, 3},
      {65001, "\xF0\x9F\x98\x80", 1, 4}, {65001, "\xF8\x88\x80\x80\x80", 1, 5},
      {65001, "\xFC\x84\x80\x80\x80\x80", 1, 6}, {65001, "\x80", 1, -1},
      {65001, "\xFE", 1, -1},  {1200, std::string("\x3D\xD8\x00\xDE", 4), 2, 4},
      {1200, std::string("A\0", 2), 2, 2}, {1201, std::string("\xD8\x3D\xDE\x00", 4), 2, 4},
      {32766, std::string("A\0\0\0", 4), 4, 4}, {32767, std::string("\0\0\0A", 4), 4, 4},
      {12345, "A", -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.code << " " << c.first);
    EXPECT_EQ(CharCodeUnitSize(c.code), c.unitSize);
    EXPECT_EQ(GetCharCodeUnitSize(c.code), c.unitSize);
    // Four zero bytes are a whole terminator even for the widest unit, so one length serves every
    // code in the table.
    const auto text = Terminated(c.first, 4);
    EXPECT_EQ(CharByteCount(text.data(), c.code), c.byteCount);
    EXPECT_EQ(CharByteCountByCode(c.code, text.data()), c.byteCount);
  }
}

TEST(CharPrimitivesTest, ReadCharCodePoint) {
  struct Case {
    CharCode code;
    std::string text;  // without terminator
    std::uint32_t value;
    int bytes;
    int units;
  };
  // Values are in the numbering of the source code: 932 yields lead and trail byte joined, 0x82A0,
  // not Unicode. Units are bytes divided by the unit size, so U+1F600 takes 4 bytes in both 1200
  // and 32766 but counts as 2 units in the first and 1 in the second.
  const Case cases[] = {
      {932, "\x82\xA0", 0x82A0, 2, 2},
      {936, "A", 0x41, 1, 1},
      {1200, std::string("\x3D\xD8\x00\xDE", 4), 0x1F600, 4, 2},
      {1201, std::string("\x30\x42", 2), 0x3042, 2, 1},
      {1200, std::string("\x00\xDC", 2), 0xDC00, 2, 1},  // lone low surrogate is a value
      {32766, std::string("\x00\xF6\x01\x00", 4), 0x1F600, 4, 1},
      {32767, std::string("\x00\x01\xF6\x00", 4), 0x1F600, 4, 1},
      {65001, "\xE3\x81\x82", 0x3042, 3, 3},
      // No character by the UTF-8 rule (overlong, surrogate, beyond U+10FFFF): U+FFFD over
      // the bytes the lead byte claims.
      {65001, "\xC0\x80", 0xFFFD, 2, 2},
      {65001, "\xED\xA0\x80", 0xFFFD, 3, 3},
      {65001, "\xFD\xBF\xBF\xBF\xBF\xBF", 0xFFFD, 6, 6},
      {65001, "\x80", 0, 0, 0},
      {32765, "\xE9", 0xE9, 1, 1},
      {777, "A", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.code << " " << c.value);
    const auto text = Terminated(c.text, 4);
    // Starting at -7 proves that a failing read stores 0 in bytes rather than leaving it
    // untouched.
    int bytes = -7;
    int units = 0;
    EXPECT_EQ(ReadCharCodePoint(text.data(), c.code, &bytes, &units), c.value);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(units, c.units);
  }
  // The terminator: value 0, bytes = unit size, units unchanged.
  for (CharCode code : {932, 1200, 32767, 65001}) {
    const auto text = Terminated("", 4);
    int bytes = 0;
    int units = 5;
    EXPECT_EQ(ReadCharCodePoint(text.data(), code, &bytes, &units), 0u);
    // A return value of 0 is ambiguous; bytes decides. It is the unit size at a terminator and 0
    // for a rejected character or an unknown code.
    EXPECT_EQ(bytes, CharCodeUnitSize(code));
    EXPECT_EQ(units, 5);
  }
}

TEST(CharPrimitivesTest, CharacterCutByTerminatorIsNotReadPast) {
  struct Case {
    CharCode code;
    std::string text;
    int unitSize;
  };
  // Each text ends before the bytes its lead unit claims: FC announces six bytes, but only three
  // come before the terminator.
  const Case cases[] = {
      {932, "\x82", 1},           {936, "\xC8", 1},          {65001, "\xE3\x81", 1},
      {65001, "\xF0", 1},         {65001, "\xFC\x80\x80", 1}, {1200, std::string("\x3D\xD8", 2), 2},
      {1201, std::string("\xD8\x3D", 2), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const auto text = Terminated(c.text, c.unitSize);  // exactly sized heap block
    int bytes = -1;
    int units = 0;
    EXPECT_EQ(ReadCharCodePoint(text.data(), c.code, &bytes, &units), 0u);
    EXPECT_EQ(bytes, 0);
    // Four bytes are one 32-bit value, the closing zero; the null destination only asks for the
    // size.
    EXPECT_EQ(DecodeToCodePoints(text.data(), c.code, nullptr), 4);
    EXPECT_EQ(CharCodeStrCharCount(c.code, text.data()), 0u);
    const CharCode target = c.code == 65001 ? 1200 : 65001;
    std::vector<std::uint8_t> out(16, 0xCD);
    const int written = ConvertStringCharCode(text.data(), -1, c.code, out.data(), 16, target);
    // Only the target's terminator is written, and the result counts it in bytes: 2 for 1200, 1
    // for 65001. The 0xCD fill makes that write visible.
    EXPECT_EQ(written, CharCodeUnitSize(target));
    EXPECT_EQ(out[0], 0);
  }
}

TEST(CharPrimitivesTest, WriteCharCodePoint) {
  struct Case {
    std::uint32_t value;
    CharCode code;
    std::uint32_t room;
    std::string expected;  // empty: nothing written (result 0)
  };
  // UTF-8 takes values up to 0x7FFFFFFF, whereas UTF-16 ends at 0x10FFFF. A character is written
  // whole or not at all, so three bytes of room for U+1F600 give 0. The single-byte 1252 keeps the
  // low byte: 0x1E9 becomes E9.
  const Case cases[] = {
      {0x1F600, 65001, 3, ""},
      {0x1F600, 65001, 4, "\xF0\x9F\x98\x80"},
      {0x110000, 1200, 8, ""},
      {0x110000, 65001, 8, "\xF4\x90\x80\x80"},
      {0x7FFFFFFF, 65001, 8, "\xFD\xBF\xBF\xBF\xBF\xBF"},
      {0x80000000u, 65001, 8, ""},
      {0x1F600, 1200, 4, std::string("\x3D\xD8\x00\xDE", 4)},
      {0x1F600, 1201, 4, std::string("\xD8\x3D\xDE\x00", 4)},
      {0x1F600, 1200, 3, ""},
      {0x1F600, 32767, 4, std::string("\x00\x01\xF6\x00", 4)},
      {0x82A0, 932, 2, "\x82\xA0"},
      {0x41, 932, 1, "A"},
      {0x1E9, 1252, 1, "\xE9"},
      {0x41, 777, 8, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.code << " " << c.value);
    std::uint8_t out[8] = {};
    const int written = WriteCharCodePoint(c.value, c.code, out, c.room);
    EXPECT_EQ(written, static_cast<int>(c.expected.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(written)), c.expected);
    // A null destination measures, but room still applies, so both calls must agree.
    EXPECT_EQ(WriteCharCodePoint(c.value, c.code, nullptr, c.room), written);
  }
}

TEST(CharPrimitivesTest, MapCodePoint) {
  struct Case {
    std::uint32_t value;
    CharCode from;
    CharCode to;
    std::uint32_t expected;
  };
  // 0 means no counterpart or an unknown code. The mapping is not always reversible: both 0x80 and
  // 0xA4 in 32764 become U+20AC, which maps back to 0xA4 only.
  const Case cases[] = {
      {0xE9, 32765, 932, 0xE9},    {0x82A0, 932, 32765, 0},   {0x82A0, 932, 1200, 0x3042},
      {0x3042, 65001, 932, 0x82A0}, {0x3042, 1200, 936, 0xA4A2}, {0x1F600, 65001, 932, 0},
      {0x20AC, 1200, 32764, 0xA4},  {0xA4, 32764, 65001, 0x20AC}, {0x80, 32764, 65001, 0x20AC},
      {0xA4, 1252, 65001, 0xA4},    {0x41, 65001, 777, 0},       {0x41, 777, 65001, 0},
      {0x100, 1200, 32765, 0},      {0xC8D5, 936, 949, 0xECED}  /* the higher of 949's two codes */,  {0x1F600, 1200, 32766, 0x1F600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << "->" << c.to << " " << c.value);
    EXPECT_EQ(MapCodePoint(c.value, c.from, c.to), c.expected);
  }
}

TEST(CharPrimitivesTest, DecodeToCodePointsStopsAtRejectedUnit) {
  const auto text = Terminated("a\xC3\xA9\x80z", 1);
  std::uint32_t values[8] = {};
  // The stray 0x80 ends decoding, so z is never reached: two characters and the closing zero make
  // 3 values of 4 bytes, 12 in all.
  EXPECT_EQ(DecodeToCodePoints(text.data(), 65001, values), 12);
  EXPECT_EQ(values[0], 0x61u);
  EXPECT_EQ(values[1], 0xE9u);
  EXPECT_EQ(values[2], 0u);
}

}  // namespace
