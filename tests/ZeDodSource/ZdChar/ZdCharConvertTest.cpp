#include <gtest/gtest.h>
#include <iconv.h>

#include "ZeDodSource/ZdChar/ZdChar.h"
#include "tests/ZeDodSource/ZdChar/ZdCharTestUtil.h"

using namespace ZeDod;
using namespace zdchar_test;

namespace {

constexpr CharCode kAllCodes[] = {932, 936, 949, 950, 1252, 32764, 32765,
                                  65001, 1200, 1201, 32766, 32767};

struct ConvertCase {
  const char* name;
  CharCode from;
  std::string source;  // without terminator
  int count;
  CharCode to;
  int destinationSize;  // -1: null destination (measure)
  int result;
  std::string written;  // bytes written, terminator included
};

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
      {"UTF-8 six-byte form to UTF-32", 65001, "\xFD\xBF\xBF\xBF\xBF\xBF", -1, 32766, 16, 8,
       std::string("\xFF\xFF\xFF\x7F\0\0\0\0", 8)},
  };
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto source = Terminated(c.source, 4);
    if (c.destinationSize < 0) {
      EXPECT_EQ(ConvertStringCharCode(source.data(), c.count, c.from, nullptr, 0, c.to), c.result);
      continue;
    }
    std::vector<std::uint8_t> out(static_cast<std::size_t>(c.destinationSize) + 8, 0xCD);
    EXPECT_EQ(ConvertStringCharCode(source.data(), c.count, c.from, out.data(),
                                    static_cast<std::uint32_t>(c.destinationSize), c.to),
              c.result);
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(c.written.size())), c.written);
    for (std::size_t i = static_cast<std::size_t>(c.destinationSize); i < out.size(); ++i) {
      ASSERT_EQ(out[i], 0xCD) << "written past the destination at " << i;
    }
  }
}

// A text in each code, with characters some other codes lack.
std::string Sample(CharCode code) {
  switch (code) {
    case 932: return "A\x82\xA0\x93\xFA\x96\x7B\x81\x60\xB1";  // A あ 日 本 ～ ｱ
    case 936: return "A\xA4\xA2\xC8\xD5\xB1\xBE\xA8\xA6";       // A あ 日 本 é
    case 949: return "A\xB0\xA1\xA4\xA1";                        // A 가 ㄱ
    case 950: return "A\xA4\xE9\xA5\xBB";                        // A 日 本
    case 1252: return "A\xE9\x80\x9F";
    case 32764: return "A\xE9\xA4\xBE";
    case 32765: return "A\xE9\xFF";
    case 65001: return "A\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80\xEF\xBD\x9E";
    case 1200: return Utf16Le(u"A\u00E9\u65E5\U0001F600\u3042");
    case 1201: return Utf16Be(u"A\u00E9\u65E5\U0001F600\uAC00");
    case 32766: return Utf32Le(U"A\u00E9\u672C\U0001F600");
    default: return Utf32Be(U"A\u20AC\u65E5\U0001F600");
  }
}

bool IsDirectPair(CharCode from, CharCode to) {
  auto direct = [](CharCode c) {
    return c == 932 || c == 1200 || c == 1201 || c == 32766 || c == 32767 || c == 65001;
  };
  return direct(from) && (direct(to) || to == 32765);
}

// What the conversion must give: each character mapped on its own and encoded, unmappable
// ones left out.
std::string ExpectedConversion(const std::string& source, CharCode from, CharCode to) {
  const auto text = Terminated(source, 4);
  std::string out;
  const std::uint8_t* p = text.data();
  for (;;) {
    int bytes = 0;
    const std::uint32_t value = GetCharCodePoint(p, from, &bytes);
    if (value == 0) break;
    p += bytes;
    std::uint32_t mapped;
    if (IsDirectPair(from, to)) {
      // The direct loops go through the Unicode value, also toward the raw byte code.
      const std::uint32_t unicode = MapCodePoint(value, from, 65001);
      mapped = to == 32765 ? (unicode <= 255 ? unicode : 0) : MapCodePoint(unicode, 65001, to);
    } else {
      mapped = MapCodePoint(value, from, to);
    }
    if (mapped == 0) continue;
    std::uint8_t encoded[8];
    const int size = EncodeCharCodePoint(mapped, to, encoded);
    out.append(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(size));
  }
  return out;
}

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
  };
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto source = Terminated(c.source, 4);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(c.destinationSize), 0xCD);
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
      const std::string sourceText = Sample(from);
      const std::string expected = from == to ? sourceText : ExpectedConversion(sourceText, from, to);
      const auto source = Terminated(sourceText, 4);
      const int unit = CharCodeUnitSize(to);
      const int measured = ConvertStringCharCode(source.data(), -1, from, nullptr, 4096, to);
      EXPECT_EQ(measured, static_cast<int>(expected.size()) + unit);
      std::vector<std::uint8_t> out(64, 0xCD);
      const int written = ConvertStringCharCode(source.data(), -1, from, out.data(), 64, to);
      ASSERT_EQ(written, static_cast<int>(expected.size()) + unit);
      EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(expected.size())), expected);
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
      for (std::uint32_t size = 0; size < 24; ++size) {
        SCOPED_TRACE(::testing::Message() << from << " -> " << to << " size " << size);
        std::vector<std::uint8_t> out(size + 8, 0xCD);
        const int result = ConvertStringCharCode(source.data(), -1, from, out.data(), size, to);
        ASSERT_LE(result, static_cast<int>(size));
        for (std::size_t i = size; i < out.size(); ++i) ASSERT_EQ(out[i], 0xCD);
        if (result > 0) {
          ASSERT_GE(result, unit);
          for (int i = 0; i < unit; ++i) ASSERT_EQ(out[static_cast<std::size_t>(result - unit + i)], 0);
        }
      }
    }
  }
}

// Every character of a code page that iconv maps to one UTF-16 unit converts to that unit,
// and back to a code that iconv reads as the same unit.
TEST(ConvertStringCharCodeTest, AllMappedCharactersRoundTripAgainstIconv) {
  struct Page {
    CharCode code;
    const char* iconvName;
  };
  const Page pages[] = {{932, "CP932"}, {936, "CP936"}, {949, "CP949"}, {950, "CP950"}, {1252, "CP1252"}};
  for (const Page& page : pages) {
    SCOPED_TRACE(page.iconvName);
    iconv_t cd = iconv_open("UTF-16LE", page.iconvName);
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    int mapped = 0;
    for (std::uint32_t code = 1; code < 0x10000; ++code) {
      char in[2];
      std::size_t inSize;
      if (code < 0x100) {
        in[0] = static_cast<char>(code);
        inSize = 1;
      } else {
        if ((code & 0xFF) == 0) continue;
        // Bytes that the char code reads as lead bytes cannot stand alone.
        in[0] = static_cast<char>(code >> 8);
        in[1] = static_cast<char>(code & 0xFF);
        inSize = 2;
      }
      char out[8];
      char* inPtr = in;
      char* outPtr = out;
      std::size_t inLeft = inSize;
      std::size_t outLeft = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0 ||
          sizeof out - outLeft != 2) {
        continue;
      }
      if (code < 0x100 && page.code != 1252) {
        const std::uint8_t lead[2] = {static_cast<std::uint8_t>(code), 0};
        if (CharByteCount(lead, page.code) == 2) continue;
      }
      const std::uint16_t unit = static_cast<std::uint8_t>(out[0]) | static_cast<std::uint8_t>(out[1]) << 8;
      ++mapped;
      ASSERT_EQ(CharCodeTableToUnicode(page.code, static_cast<std::uint16_t>(code)), unit) << std::hex << code;
      const std::string bytes(in, inSize);
      const auto source = Terminated(bytes, 1);
      std::uint8_t wide[8];
      ASSERT_EQ(ConvertStringCharCode(source.data(), -1, page.code, wide, 8, 1200), 4) << std::hex << code;
      ASSERT_EQ(wide[0] | wide[1] << 8, unit) << std::hex << code;
      std::uint8_t back[8] = {};
      const int backSize = ConvertStringCharCode(wide, -1, 1200, back, 8, page.code);
      ASSERT_GE(backSize, 2);
      std::uint32_t backCode = backSize == 2 ? back[0] : back[0] * 256u + back[1];
      if (backCode != code) {
        // Another code of the same character (the table keeps the highest): iconv must agree
        // that it is the same character.
        ASSERT_EQ(CharCodeTableToUnicode(page.code, static_cast<std::uint16_t>(backCode)), unit);
      }
    }
    iconv_close(cd);
    EXPECT_GT(mapped, page.code == 1252 ? 200 : 7000);
  }
}

}  // namespace
