/*
 * Converts short texts with ConvertStringCharCode and compares the returned byte count, the bytes
 * written and the bytes beyond the destination with what the rules give. Two tests hold rows with
 * literal bytes, and two more run every ordered pair of the codes in kAllCodes. For those pairs
 * the expected text is built one character at a time: SampleCharacters gives the source bytes,
 * ReferenceDecode turns them into a Unicode value and ReferenceEncode writes that value in the
 * target code. The last two tests first show where iconv and the code pages differ, then walk the
 * whole 16-bit range of each page in both directions. Tests share constant tables and helpers but
 * no changing state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "ZeDodSource/ZdChar/ZdChar.h"
#include "tests/ZeDodSource/ZdChar/IconvReference.h"
#include "tests/ZeDodSource/ZdChar/ZdCharTestUtil.h"

using namespace ZeDod;
using namespace zdchar_test;

namespace {

// A code added here also needs a case in SampleCharacters. Without one it falls into the default
// branch and gets big-endian UTF-32 bytes, which is right for 32767 alone.
constexpr CharCode kAllCodes[] = {932, 936, 949, 950, 1252, 32764, 32765,
                                  65001, 1200, 1201, 32766, 32767};

// One call and its outcome. The result is in bytes and includes the terminator of the target code:
// "A" and one hiragana letter to 1200 give 2 + 2 + 2 = 6.
struct ConvertCase {
  const char* name;
  CharCode from;
  std::string source;  // without terminator
  // -1 reads up to the terminator. Other values limit the source in its own units, but a character
  // that has begun is finished: count 1 on a three-byte UTF-8 letter still converts the whole
  // letter.
  int count;
  CharCode to;
  int destinationSize;  // -1: null destination (measure)
  int result;
  std::string written;  // bytes written, terminator included
};

// The rows on tight room differ by path. With 5 bytes of UTF-8 room, the first ideograph takes 3
// and leaves 2, too few for the second plus a terminator. From 1200 the conversion skips it and
// still places "a" (3 + 1 + 1 = 5), while from 936 it stops there and returns 3 + 1 = 4. A result
// of 0 means that not even the terminator had room.
TEST(ConvertStringCharCodeTest, RoomCountAndTerminatorRules) {
  const ConvertCase cases[] = {
      {"measure", 65001, "A\xE3\x81\x82", -1, 1200, -1, 6, ""},
      {"second char needs room 4", 65001, "A\xE3\x81\x82", -1, 1200, 4, 4, std::string("A\0\0\0", 4)},
      {"direct path skips and goes on", 1200, Utf16Le(u"\u65E5\u672Ca"), -1, 65001, 5, 5,
       std::string("\xE6\x97\xA5" "a\0", 5)},
      {"table path stops at first misfit", 936, "\xC8\xD5\xB1\xBE" "a", -1, 65001, 5, 4,
       std::string("\xE6\x97\xA5\0", 4)},
      {"count inside a character converts it whole", 65001, "\xE3\x81\x82\xE3\x81\x84", 1, 1200, 16, 4,
       std::string("\x42\x30\0\0", 4)},
      {"count 0", 65001, "abc", 0, 1200, 16, 2, std::string("\0\0", 2)},
      {"same code cuts a character", 65001, "\xE3\x81\x82", -1, 65001, 3, 3, std::string("\xE3\x81\0", 3)},
      {"same code odd size", 1200, Utf16Le(u"abc"), -1, 1200, 5, 4, std::string("a\0\0\0", 4)},
      {"same code count", 1200, Utf16Le(u"abc"), 2, 1200, 16, 6, std::string("a\0b\0\0\0", 6)},
      {"no room for terminator", 65001, "a", -1, 1200, 1, 0, ""},
      {"table path no room", 936, "a", -1, 1200, 1, 0, ""},
      {"invalid UTF-8 ends the text", 65001, "ab\x80" "cd", -1, 1200, 16, 6, std::string("a\0b\0\0\0", 6)},
      {"unmappable dropped to 932", 1200, Utf16Le(u"a\uAC00b"), -1, 932, 16, 3, std::string("ab\0", 3)},
      {"unassigned 932 code dropped", 932, "a\x85\x40" "b", -1, 1200, 16, 6, std::string("a\0b\0\0\0", 6)},
      {"unlisted same code", 777, "a", -1, 777, 16, -1, ""},
      {"unlisted destination", 65001, "a", -1, 777, 16, 0, ""},
      {"unlisted source", 777, "a", -1, 65001, 16, 1, std::string("\0", 1)},
      {"32765 raw bytes", 65001, "\xC3\xA9\xE3\x81\x82", -1, 32765, 16, 2, std::string("\xE9\0", 2)},
      {"32764 euro", 65001, "\xE2\x82\xAC", -1, 32764, 16, 2, std::string("\xA4\0", 2)},
      {"UTF-16 pair to UTF-32BE", 1200, Utf16Le(u"\U0001F600"), -1, 32767, 16, 8,
       std::string("\x00\x01\xF6\x00\0\0\0\0", 8)},
      {"UTF-32 to UTF-16BE needs room 6", 32766, Utf32Le(U"\U0001F600"), -1, 1201, 5, 2, std::string("\0\0", 2)},
      {"UTF-8 six-byte form to UTF-32 is no character", 65001, "\xFD\xBF\xBF\xBF\xBF\xBF", -1, 32766, 16, 8,
       std::string("\xFD\xFF\0\0\0\0\0\0", 8)},
  };
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Four is the width of the widest terminator among the codes, so one call serves rows of every
    // unit size.
    const auto source = Terminated(c.source, 4);
    // With a null destination the size of 0 is no limit: the call returns the full length it would
    // need.
    if (c.destinationSize < 0) {
      EXPECT_EQ(ConvertStringCharCode(source.data(), c.count, c.from, nullptr, 0, c.to), c.result);
      continue;
    }
    // The call is told destinationSize, but the vector has 8 more bytes filled with 0xCD. A unit
    // written across the limit, such as two bytes at offset 4 of a 5-byte destination, changes one
    // of them.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(c.destinationSize) + 8, 0xCD);
    EXPECT_EQ(ConvertStringCharCode(source.data(), c.count, c.from, out.data(),
                                    static_cast<std::uint32_t>(c.destinationSize), c.to),
              c.result);
    // Compares as many bytes as the row lists. Where that is none, as in the rows without room for
    // a terminator, the row rests on the result and on the guard bytes.
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(c.written.size())), c.written);
    for (std::size_t i = static_cast<std::size_t>(c.destinationSize); i < out.size(); ++i) {
      ASSERT_EQ(out[i], 0xCD) << "written past the destination at " << i;
    }
  }
}

// A text in each code, one character per entry, with characters some other codes lack. 936
// and 950 put a character after the single byte 0x80, which must not swallow it.
std::vector<std::string> SampleCharacters(CharCode code) {
  auto units16 = [](const std::u16string& s, bool little) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      // A high surrogate takes the next unit with it, so U+1F600 becomes one four-byte entry and
      // not two halves that have no value of their own. The index then moves on by n - 1 besides
      // the loop's own step.
      const std::size_t n = s[i] >= 0xD800 && s[i] <= 0xDBFF ? 2 : 1;
      const std::u16string one = s.substr(i, n);
      out.push_back(little ? Utf16Le(one) : Utf16Be(one));
      i += n - 1;
    }
    return out;
  };
  auto units32 = [](const std::u32string& s, bool little) {
    std::vector<std::string> out;
    for (char32_t c : s) {
      const std::u32string one(1, c);
      out.push_back(little ? Utf32Le(one) : Utf32Be(one));
    }
    return out;
  };
  // Entries must stay whole characters, because ExpectedConversion decodes or drops each one by
  // itself. Hex escapes keep the bytes independent of the encoding of the source text.
  switch (code) {
    case 932:  // A あ 日 本 ～ ｱ
      return {"A", "\x82\xA0", "\x93\xFA", "\x96\x7B", "\x81\x60", "\xB1"};
    case 936:  // A € B あ 日 本 é
      return {"A", "\x80", "B", "\xA4\xA2", "\xC8\xD5", "\xB1\xBE", "\xA8\xA6"};
    case 949:  // A 가 ㄱ
      return {"A", "\xB0\xA1", "\xA4\xA1"};
    case 950:  // A U+0080 C 日 本
      return {"A", "\x80", "C", "\xA4\xE9", "\xA5\xBB"};
    case 1252: return {"A", "\xE9", "\x80", "\x9F"};
    case 32764: return {"A", "\xE9", "\xA4", "\xBE"};
    case 32765: return {"A", "\xE9", "\xFF"};
    case 65001: return {"A", "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\xEF\xBD\x9E"};
    case 1200: return units16(u"A\u00E9\u65E5\U0001F600\u3042", true);
    case 1201: return units16(u"A\u00E9\u65E5\U0001F600\uAC00", false);
    case 32766: return units32(U"A\u00E9\u672C\U0001F600", true);
    default: return units32(U"A\u20AC\u65E5\U0001F600", false);
  }
}

// Joins the same entries, in the same order, that ExpectedConversion walks, so source and
// expectation cannot drift apart. The caller adds the terminator.
std::string Sample(CharCode code) {
  std::string text;
  for (const std::string& c : SampleCharacters(code)) text += c;
  return text;
}

// 32764 and 32765 are left out on purpose: the reference functions handle them before they ask for
// a page.
bool IsPage(CharCode code) {
  return code == 932 || code == 936 || code == 949 || code == 950 || code == 1252;
}

// The Unicode value of one character of a code, from iconv (32764: 1252 but for its eight
// letters; 32765: the byte).
std::optional<std::uint32_t> ReferenceDecode(const std::string& character, CharCode code) {
  const auto byte = static_cast<std::uint8_t>(character[0]);
  if (code == 32765) return byte;
  if (code == 32764) {
    // The eight letters must be looked up before the fall to 1252, since their bytes mean
    // something else there: 0xA4 is the euro sign in 32764 but the currency sign in 1252.
    for (const auto& l : k32764Letters) {
      if (l.byte == byte) return l.unit;
    }
    code = 1252;
  }
  if (IsPage(code)) return PageReference(code).ToUnicode(character);
  IconvConverter reader("UTF-32LE", IconvName(code));
  const auto wide = reader.Convert(character);
  // Exactly one UTF-32 unit counts as a value. A refused sequence, or bytes that decode to several
  // characters, give no value.
  if (!wide || wide->size() != 4) return std::nullopt;
  return Utf32LeValue(*wide);
}

// The bytes of a Unicode value in a code, empty when the code has no such character.
std::string ReferenceEncode(std::uint32_t value, CharCode code) {
  // This code holds one byte per character, so values above 0xFF have no counterpart and give an
  // empty string.
  if (code == 32765) return value <= 0xFF ? std::string(1, static_cast<char>(value)) : "";
  if (code == 32764) {
    // Two values can end in one byte. U+20AC is found here and gives 0xA4, while U+00A4 is not
    // among the letters and gets 0xA4 from 1252, as the row "1252 to 32764" also expects.
    for (const auto& l : k32764Letters) {
      if (l.unit == value) return std::string(1, static_cast<char>(l.byte));
    }
    code = 1252;
  }
  // A failed lookup becomes an empty string, so appending it leaves the character out, just as the
  // conversion does.
  if (IsPage(code)) return PageReference(code).FromUnicode(value).value_or("");
  IconvConverter writer(IconvName(code), "UTF-32LE");
  return writer.Convert(Utf32LeOf(value)).value_or("");
}

// What a conversion must give, character by character, characters without a counterpart
// left out. Between two codes a character goes through its Unicode value, except on the
// table path's two raw-code rules: a 32765 source keeps its byte as the code value in every
// code, and a 936, 949, 950, 1252 or 32764 source gives 32765 the raw code of its one-byte
// characters.
std::string ExpectedConversion(CharCode from, CharCode to) {
  // The order of the branches matters: equal codes come first, so 32765 to itself is a plain copy,
  // and the raw-code rules come before the general path through Unicode.
  std::string out;
  for (const std::string& c : SampleCharacters(from)) {
    if (from == to) {
      out += c;
    } else if (from == 32765) {
      // Byte 0xE9 stays 0xE9 in a code page, even where it is a lead byte there, but is taken as
      // U+00E9 for the Unicode codes and becomes C3 A9 in 65001.
      out += IsPage(to) || to == 32764 ? c : ReferenceEncode(static_cast<std::uint8_t>(c[0]), to);
    } else if (to == 32765 && (from == 32764 || (IsPage(from) && from != 932))) {
      // Two-byte characters vanish, and 0x80 from 936 stays 0x80 although its Unicode value is
      // U+20AC. 932 is kept out of this branch: its 0xB1 is U+FF71, above 0xFF, and must be
      // dropped.
      if (c.size() == 1) out += c;
    } else if (const auto value = ReferenceDecode(c, from)) {
      out += ReferenceEncode(*value, to);
    } else {
      // A sample that iconv cannot read is a mistake in the table, so it must fail here and not
      // pass as a dropped character.
      ADD_FAILURE() << "sample character without a reference value in " << from;
    }
  }
  return out;
}

// In each row the written bytes include the terminator and are as long as the result, so the final
// comparison covers the whole output.
TEST(ConvertStringCharCodeTest, KnownBytesBetweenCodes) {
  const ConvertCase cases[] = {
      {"UTF-8 to 932", 65001, "\xE6\x97\xA5\xE6\x9C\xAC\xEF\xBD\x9E", -1, 932, 16, 7, std::string("\x93\xFA\x96\x7B\x81\x60\0", 7)},
      {"UTF-8 to 936", 65001, "\xE6\x97\xA5\xE6\x9C\xAC", -1, 936, 16, 5, std::string("\xC8\xD5\xB1\xBE\0", 5)},
      {"UTF-8 to 949", 65001, "\xEA\xB0\x80", -1, 949, 16, 3, std::string("\xB0\xA1\0", 3)},
      {"UTF-8 to 950", 65001, "\xE6\x97\xA5\xE6\x9C\xAC", -1, 950, 16, 5, std::string("\xA4\xE9\xA5\xBB\0", 5)},
      {"UTF-8 to 1252", 65001, "\xC3\xA9\xE2\x82\xAC", -1, 1252, 16, 3, std::string("\xE9\x80\0", 3)},
      {"932 to UTF-16BE", 932, "\x82\xA0\xB1", -1, 1201, 16, 6, std::string("\x30\x42\xFF\x71\0\0", 6)},
      {"949 to 936", 949, "\xB0\xA1" "a", -1, 936, 16, 2, std::string("a\0", 2)},
      {"1252 to 32764", 1252, "\x80\xA4", -1, 32764, 16, 3, std::string("\xA4\xA4\0", 3)},
      // 0x80 is a character of its own in 936 (the euro sign) and 950, and 0xFF is one
      // (unmapped) byte in 936, 949 and 950: neither takes the byte after it.
      {"936 euro to UTF-8", 936, "\x80" "AB", -1, 65001, 16, 6, std::string("\xE2\x82\xAC" "AB\0", 6)},
      {"UTF-8 euro to 936", 65001, "\xE2\x82\xAC" "AB", -1, 936, 16, 4, std::string("\x80" "AB\0", 4)},
      {"950 0x80 to UTF-16BE", 950, "\x80" "A", -1, 1201, 16, 6, std::string("\0\x80\0A\0\0", 6)},
      {"936 0xFF dropped", 936, "\xFF" "A", -1, 65001, 16, 2, std::string("A\0", 2)},
      {"949 0x80 and 0xFF dropped", 949, "\x80" "A" "\xFF" "B", -1, 65001, 16, 3, std::string("AB\0", 3)},
      {"950 0xFF dropped", 950, "\xFF" "A", -1, 1200, 16, 4, std::string("A\0\0\0", 4)},
      {"936 lead 0x81", 936, "\x81\x40" "A", -1, 65001, 16, 5, std::string("\xE4\xB8\x82" "A\0", 5)},
      {"950 lead 0xF9", 950, "\xF9\xF9" "A", -1, 65001, 16, 5, std::string("\xE2\x95\x90" "A\0", 5)},
  };
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto source = Terminated(c.source, 4);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(c.destinationSize), 0xCD);
    // This must stop the test on a mismatch, because the result is then used as an offset into the
    // vector.
    ASSERT_EQ(ConvertStringCharCode(source.data(), c.count, c.from, out.data(),
                                    static_cast<std::uint32_t>(c.destinationSize), c.to),
              c.result);
    EXPECT_EQ(std::string(out.begin(), out.begin() + c.result), c.written);
  }
}

TEST(ConvertStringCharCodeTest, EveryPairGivesExactBytes) {
  for (CharCode from : kAllCodes) {
    for (CharCode to : kAllCodes) {
      SCOPED_TRACE(::testing::Message() << from << " -> " << to);
      const std::string expected = ExpectedConversion(from, to);
      const auto source = Terminated(Sample(from), 4);
      const int unit = CharCodeUnitSize(to);
      // The measuring call must promise the same count that the writing call below delivers.
      const int measured = ConvertStringCharCode(source.data(), -1, from, nullptr, 4096, to);
      EXPECT_EQ(measured, static_cast<int>(expected.size()) + unit);
      // Room for the longest case: seven characters of the 936 sample in UTF-32 take 28 bytes plus
      // a 4-byte terminator.
      std::vector<std::uint8_t> out(64, 0xCD);
      const int written = ConvertStringCharCode(source.data(), -1, from, out.data(), 64, to);
      ASSERT_EQ(written, static_cast<int>(expected.size()) + unit);
      EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(expected.size())), expected);
      // The terminator is as wide as one unit of the target code. The fill of 0xCD makes a missing
      // or too narrow one show.
      EXPECT_EQ(std::string(out.begin() + static_cast<long>(expected.size()), out.begin() + written),
                std::string(static_cast<std::size_t>(unit), '\0'));
    }
  }
}

TEST(ConvertStringCharCodeTest, NeverWritesPastTheDestinationSize) {
  for (CharCode from : kAllCodes) {
    const auto source = Terminated(Sample(from), 4);
    for (CharCode to : kAllCodes) {
      const int unit = CharCodeUnitSize(to);
      // These sizes cut the output at every byte offset from 0 to 23, inside units and inside
      // characters too. Size 5 with a four-byte code, for instance, holds the terminator and one
      // stray byte.
      for (std::uint32_t size = 0; size < 24; ++size) {
        SCOPED_TRACE(::testing::Message() << from << " -> " << to << " size " << size);
        std::vector<std::uint8_t> out(size + 8, 0xCD);
        const int result = ConvertStringCharCode(source.data(), -1, from, out.data(), size, to);
        ASSERT_LE(result, static_cast<int>(size));
        for (std::size_t i = size; i < out.size(); ++i) ASSERT_EQ(out[i], 0xCD);
        // 0 is a valid answer when the terminator has no room. Otherwise the counted bytes must
        // end in one whole zero unit, however the text was cut.
        if (result > 0) {
          ASSERT_GE(result, unit);
          for (int i = 0; i < unit; ++i) ASSERT_EQ(out[static_cast<std::size_t>(result - unit + i)], 0);
        }
      }
    }
  }
}

// Low byte first: 0x3042 gives 42 30. Values above 0xFFFF do not fit, so callers pass single
// units.
std::string Utf16LeUnit(std::uint32_t unit) {
  return {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
}

// The listed differences from iconv are real: iconv itself shows each of them.
TEST(ConvertStringCharCodeTest, ListedDifferencesFromIconvAreReal) {
  // These characters are unknown to iconv in both directions. The bare reader and writer are
  // asked, not ToUnicode and FromUnicode, because iconv's own answer is what counts here.
  for (const auto& w : kWindowsOnlyCharacters) {
    SCOPED_TRACE(::testing::Message() << w.code << " " << std::hex << w.characterCode);
    PageReference page(w.code);
    EXPECT_FALSE(page.reader().Convert(CodeBytes(w.characterCode)).has_value());
    EXPECT_FALSE(page.writer().Convert(Utf32LeOf(w.unit)).has_value());
  }
  // Here two codes share one character: iconv reads both, but writes the lower one. The strings
  // compare byte by byte as unsigned values, which matches the numeric order for codes of equal
  // length.
  for (const auto& h : kHigherCodes) {
    SCOPED_TRACE(::testing::Message() << h.code << " " << std::hex << h.unit);
    PageReference page(h.code);
    EXPECT_EQ(page.reader().Convert(CodeBytes(h.characterCode)), Utf32LeOf(h.unit));
    const auto lower = page.writer().Convert(Utf32LeOf(h.unit));
    ASSERT_TRUE(lower.has_value());
    EXPECT_LT(*lower, CodeBytes(h.characterCode));
    EXPECT_EQ(page.reader().Convert(*lower), Utf32LeOf(h.unit));
  }
  PageReference page932(932);
  // iconv writes these units to 932, but reading the bytes back gives another value or none.
  for (std::uint16_t unit : kIconvOneWay932) {
    SCOPED_TRACE(::testing::Message() << std::hex << unit);
    const auto bytes = page932.writer().Convert(Utf32LeOf(unit));
    ASSERT_TRUE(bytes.has_value());
    EXPECT_NE(page932.reader().Convert(*bytes), Utf32LeOf(unit));
  }
}

// Every character of the five code pages, both ways, against iconv: the table entries, the
// conversion of the character followed by "A" (a wrong character length loses the "A" or
// the character), and the way back. The only differences are the listed ones.
TEST(ConvertStringCharCodeTest, AllMappedCharactersRoundTripAgainstIconv) {
  for (CharCode code : {932, 936, 949, 950, 1252}) {
    SCOPED_TRACE(IconvName(code));
    PageReference page(code);
    ASSERT_TRUE(page.ok());
    int mapped = 0;
    int failures = 0;
    // Returns false at the tenth failure, which makes the caller leave its loop. The count is
    // shared by both loops of a page, so after ten failures in the first, the second ends at its
    // first mismatch.
    auto fail = [&](const std::string& what) {
      ADD_FAILURE() << what;
      return ++failures < 10;
    };
    // Two characters and a terminator need 6 bytes here, well within 16. An error result gives an
    // empty string, which then fails the comparison.
    auto toWide = [&](const std::string& bytes) {
      std::uint8_t out[16];
      const auto source = Terminated(bytes, 1);
      const int n = ConvertStringCharCode(source.data(), -1, code, out, sizeof out, 1200);
      return std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n > 0 ? n : 0));
    };
    for (std::uint32_t characterCode = 1; characterCode < 0x10000; ++characterCode) {
      // Codes from 0x100 up are two bytes, and a zero second byte would end the source text early.
      if (characterCode >= 0x100 && (characterCode & 0xFF) == 0) continue;
      const std::string bytes = CodeBytes(characterCode);
      // 0 stands for "no character", the same value the table must return. The loop starts at code
      // 1, so the real NUL never meets it.
      const std::uint32_t unit = page.ToUnicode(bytes).value_or(0);
      std::ostringstream where;
      where << "code " << std::hex << characterCode << " unit " << unit;
      if (CharCodeTableToUnicode(code, static_cast<std::uint16_t>(characterCode)) != unit &&
          !fail("to-Unicode entry, " + where.str())) {
        break;
      }
      if (unit == 0) continue;
      ++mapped;
      if (toWide(bytes + "A") != Utf16LeUnit(unit) + std::string("A\0\0\0", 4) &&
          !fail("reading, " + where.str())) {
        break;
      }
    }
    // A floor on the number of characters tried: without it, a reference that maps nothing would
    // let an empty table pass.
    EXPECT_GT(mapped, code == 1252 ? 250 : 9000);

    for (std::uint32_t unit = 1; unit < 0x10000; ++unit) {
      // Surrogates are halves of a pair and no characters, so a page has nothing to give for them.
      if (unit >= 0xD800 && unit <= 0xDFFF) continue;
      const std::string bytes = page.FromUnicode(unit).value_or("");
      std::ostringstream where;
      where << "unit " << std::hex << unit;
      std::uint16_t tableCode = 0;
      // Packs the bytes with the first one highest, so 82 A0 gives 0x82 * 256 + 0xA0 = 0x82A0. No
      // bytes give 0, the table's value for an unmapped unit.
      for (char b : bytes) {
        tableCode = static_cast<std::uint16_t>(tableCode * 256 + static_cast<std::uint8_t>(b));
      }
      if (CharCodeTableFromUnicode(code, static_cast<std::uint16_t>(unit)) != tableCode &&
          !fail("from-Unicode entry, " + where.str())) {
        break;
      }
      const std::string wide = Utf16LeUnit(unit) + std::string("A\0\0\0", 4);
      std::uint8_t out[16];
      const int n = ConvertStringCharCode(wide.data(), -1, 1200, out, sizeof out, code);
      const std::string written(reinterpret_cast<char*>(out), n > 0 ? static_cast<std::size_t>(n) : 0);
      // For an unmapped unit the expected text is "A" alone: the unit must be dropped without
      // harming its neighbour.
      if (written != bytes + std::string("A\0", 2) && !fail("writing, " + where.str())) break;
      // Only mapped units can come back. The source string itself is the expected text, terminator
      // included.
      if (!bytes.empty() && toWide(bytes + "A") != wide && !fail("reading back, " + where.str())) {
        break;
      }
    }
  }
}

}  // namespace
