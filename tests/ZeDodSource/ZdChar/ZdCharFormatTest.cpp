/*
 * Checks a printf-like formatter that writes into a chosen character code, with separate codes for
 * narrow and wide string arguments. Most tests send a format through F and compare the UTF-8 text
 * with a literal. Tests on limits call the bounded function directly and look at the returned
 * count and at guard values behind the buffer. Later tests take snprintf as reference, after
 * NormalizeExponent has evened out the exponent digits and, for random values, IsTieAt has
 * filtered out exact halves. The wide helper takes no codes of its own, so UseUtf8CharCode has to
 * run before it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <cstring>
#include <limits>
#include <string>

#include "ZeDodSource/ZdChar/ZdChar.h"

using namespace ZeDod;

namespace {

// Formats into UTF-8 with UTF-8 narrow and UTF-16 wide arguments.
std::string F(const char* format, ...) {
  // The text must fit 4096 bytes with its terminator. The returned string ends at the first zero
  // byte, so output that holds a zero unit has to be checked through a direct call. As with
  // printf, the arguments must match the format in type and number.
  char buffer[4096];
  va_list arguments;
  va_start(arguments, format);
  CharCodeFormat(65001, 0, 65001, 1200, buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  return buffer;
}

// The text is produced while the table is being built, so a failing row shows both texts but not
// its format.
struct Case {
  std::string got;
  const char* expected;
};

// Several rows differ from standard C. "%.0d" of 0 prints "0" and not nothing, "%+u" prints a
// sign, and a negative width taken from an argument is ignored instead of aligning left. "%hd"
// keeps the low 16 bits: 0x12345678 gives 0x5678, which is 22136. A precision turns zero padding
// into spaces, so "%08.3d" of 5 gives five spaces and "005".
TEST(CharCodeFormatTest, Integers) {
  const Case cases[] = {
      {F("%5d", -42), "  -42"},       {F("%-5d|", -42), "-42  |"},   {F("%05d", -42), "-0042"},
      {F("%+d", 0), "+0"},            {F("% d", 7), " 7"},           {F("%.0d", 0), "0"},
      {F("%.3d", 7), "007"},          {F("%#o", 0), "00"},           {F("%#x", 255), "0xff"},
      {F("%#X", 255), "0XFF"},        {F("%+u", 5), "5"},            {F("%u", -1), "4294967295"},
      {F("%hd", 0x12345678), "22136"}, {F("%lld", -5000000000LL), "-5000000000"},
      {F("%I64d", 1LL << 40), "1099511627776"}, {F("%I64u", ~0ULL), "18446744073709551615"},
      {F("%I32d", -3), "-3"},         {F("%ld", 12), "12"},          {F("%d", INT32_MIN), "-2147483648"},
      {F("%08.3d", 5), "     005"},   {F("%*d", 4, 9), "   9"},      {F("%*d", -4, 9), "9"},
      {F("%-*d|", 3, 9), "9  |"},     {F("%.*d", 3, 9), "009"},      {F("%x", 0xBEEF), "beef"},
      {F("%o", 8), "10"},             {F("%p", reinterpret_cast<void*>(0xABCD)), "0000ABCD"},
      {F("%p", reinterpret_cast<void*>(0x80000000u)), "80000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

// A character that cannot stand where it does ends the field and is printed itself, and what
// follows is plain text: in "%5.2.3d" the second period gives ".3d". "%n" prints nothing and takes
// no argument, since the 5 still reaches "%d". A lone "%" at the end prints nothing.
TEST(CharCodeFormatTest, FieldParsing) {
  const Case cases[] = {
      {F("%n%d", 5), "5"},      {F("%y"), "y"},        {F("%5.2.3d", 1), ".3d"},
      {F("100%%"), "100%"},     {F("%"), ""},          {F("a%Zb"), "ab"},
      {F("%-+5d|", 3), "+3   |"}, {F("%5-d", 3), "-d"}, {F("%hh"), ""},
      {F("%l5d", 1), "5d"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

// Exact halves go toward zero: "%.0f" of 1.5 gives 1, where the C library gives 2. Infinity and
// NaN are rounded as if their text were digits. At one place "#INF" keeps "#", and the next
// character "I" is above "5", so "#" moves up to "$"; at three places "N" becomes "O" the same
// way. In hexadecimal, 0.97 * 16 = 15.52 rounds to 16 and carries into the leading digit, giving
// "0x2.0p+0", while 0.96875 * 16 is exactly 15.5 and stays "f".
TEST(CharCodeFormatTest, Floats) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {F("%e", 1500.0), "1.500000e+003"}, {F("%.0e", 1.5), "1e+000"},    {F("%.1f", 0.26), "0.3"},
      {F("%g", 123.0), "123"},             {F("%g", 0.5), "0.5"},         {F("%g", 100000.0), "100000"},
      {F("%g", 0.0001234), "0.0001234"},   {F("%g", 1234567.0), "1.23457e+006"},
      {F("%g", 0.00001), "1e-005"},        {F("%G", 0.00001), "1E-005"},  {F("%.0f", 1.5), "1"},
      {F("%.0f", 2.5), "2"},               {F("%.0f", 2.51), "3"},        {F("%.2f", 123.456), "123.46"},
      {F("%.20f", 0.1), "0.10000000000000000555"}, {F("%f", inf), "1.#INF00"}, {F("%f", nan), "1.#QNAN0"},
      {F("%e", -inf), "-1.#INF00e+000"},   {F("%g", inf), "1.#INF"},      {F("%g", nan), "1.#QNAN"},
      {F("%.0f", inf), "1"},               {F("%#.0f", inf), "1."},       {F("%.1f", inf), "1.$"},
      {F("%.3f", inf), "1.#IO"},           {F("%a", inf), "0x1.#INF00p+0"}, {F("%E", nan), "1.#QNAN0E+000"},
      {F("%f", -0.0), "0.000000"},         {F("%+f", 1.0), "+1.000000"},  {F("% .1f", 1.0), " 1.0"},
      {F("%08.2f", -1.5), "-0001.50"},     {F("%-8.2f|", 1.5), "1.50    |"}, {F("%8.2f", 1.5), "    1.50"},
      {F("%.2e", 9.999), "1.00e+001"},     {F("%#.0f", 3.0), "3."},       {F("%e", 0.0), "0.000000e+000"},
      {F("%e", 1e-300), "1.000000e-300"},  {F("%#g", 1.0), "1.00000"},    {F("%g", 0.0), "0"},
      {F("%a", 1.0), "0x1.000000p+0"},     {F("%a", 0.5), "0x1.000000p-1"}, {F("%.1a", 1.97), "0x2.0p+0"}, {F("%.1a", 1.96875), "0x1.fp+0"},
      {F("%A", 255.0), "0x1.FE0000P+7"},   {F("%.0a", 0.0), "0x0p+0"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(CharCodeFormatTest, LargeValuesAndPrecisionsFitTheScratch) {
  const std::string big = F("%f", 1e308);
  // 309 digits before the point, then the point and six zeros. The check stops the test because
  // the calls to substr below rely on the length.
  ASSERT_EQ(big.size(), 309u + 7u);
  EXPECT_EQ(big.substr(0, 10), "1000000000");
  EXPECT_EQ(big.substr(big.size() - 7), ".000000");
  const std::string longFraction = F("%.1100f", 5e-324);
  // Two characters for "0." and 1100 digits. The smallest double is about 4.94e-324, so its first
  // nonzero digit is the 324th after the point, at index 2 + 323 = 325. Its exact expansion ends
  // after 1074 places, hence the final zero.
  ASSERT_EQ(longFraction.size(), 1102u);
  EXPECT_EQ(longFraction.substr(0, 4), "0.00");
  EXPECT_EQ(longFraction.substr(325, 6), "494065");
  EXPECT_EQ(longFraction.back(), '0');
  // A precision far beyond the room prints what fits and stops.
  char small[16];
  // Room for 16 units leaves 15 for text: "1." and 13 zeros.
  EXPECT_EQ(CharCodeFormatBounded(65001, 0, 65001, 1200, small, 16, "%.2000000000f", 1.0), 15);
  EXPECT_STREQ(small, "1.0000000000000");
}

// Precision can cut a character: "%.2s" leaves two of the three bytes of the first ideograph. The
// zero flag pads strings with zeros too, and a null string prints as empty.
TEST(CharCodeFormatTest, StringsAndCharactersAcrossCodes) {
  const Case cases[] = {
      {F("%s|%S", "ab", u"\u65E5"), "ab|\xE6\x97\xA5"},
      {F("%.2s", "\xE6\x97\xA5\xE6\x9C\xAC"), "\xE6\x97"},  // precision counts output units
      {F("%5s|%-5s|", "ab", "cd"), "   ab|cd   |"},
      {F("%05s", "ab"), "000ab"},
      {F("[%s]", static_cast<const char*>(nullptr)), "[]"},
      {F("%c%C", 'x', u'\u3042'), "x\xE3\x81\x82"},
      {F("%3c|%-3c|", 'a', 'b'), "  a|b  |"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);

  // UTF-16 output, narrow arguments in UTF-8 for %s with the wide flag swapped.
  char16_t wide[32];
  // The flag of 1 makes "%s" take the wide argument and "%S" the narrow one. The result counts
  // units, so two letters and a slash give 3 and not 6 bytes.
  EXPECT_EQ(CharCodeFormatBounded(1200, 1, 65001, 1200, wide, 32, u"%s/%S", u"\u3042", "\xE3\x81\x84"), 3);
  EXPECT_EQ(std::u16string(wide), u"\u3042/\u3044");
  // A character without a value in the output code becomes a zero unit.
  char sjis[8];
  EXPECT_EQ(CharCodeFormatBounded(932, 0, 65001, 1200, sjis, 8, "a%Cb", 0xAC00), 3);
  // The length is given explicitly because a comparison as a C string would stop at the zero unit.
  // The fourth byte is the terminator, which the result of 3 does not count.
  EXPECT_EQ(std::string(sjis, 4), std::string("a\0b\0", 4));
}

TEST(CharCodeFormatTest, DestinationBounds) {
  char16_t wide[8];
  // The size passed below is 4 units, not bytes, so wide[4] is the first element that must keep
  // its fill.
  for (auto& c : wide) c = 0xCDCD;
  EXPECT_EQ(CharCodeFormatBounded(1200, 0, 65001, 1200, wide, 4, u"abcdef"), 3);
  EXPECT_EQ(std::u16string(wide), u"abc");
  EXPECT_EQ(wide[4], 0xCDCD);

  char buffer[8];
  std::memset(buffer, 0x55, sizeof buffer);
  // Room for 6 leaves 5 characters. The seven digits are left out as a whole and the result is 0,
  // while plain text and string arguments are cut to what fits, as "abcde" shows further down.
  EXPECT_EQ(CharCodeFormatBounded(65001, 0, 65001, 1200, buffer, 6, "%d", 1234567), 0);
  EXPECT_STREQ(buffer, "");  // a piece that does not fit ends the conversion
  EXPECT_EQ(CharCodeFormatBounded(65001, 0, 65001, 1200, buffer, 6, "ab%s", "cdefgh"), 5);
  EXPECT_STREQ(buffer, "abcde");
  EXPECT_EQ(buffer[6], 0x55);
  // With a size of 0 there is no room even for a terminator.
  EXPECT_EQ(CharCodeFormatBounded(65001, 0, 65001, 1200, buffer, 0, "x"), 0);
  EXPECT_EQ(buffer[6], 0x55);
  // An output code that is not listed gives 0 characters.
  EXPECT_EQ(CharCodeFormatBounded(777, 0, 65001, 1200, buffer, 8, "x"), 0);
  // A null buffer measures: the two digits are counted without being written.
  EXPECT_EQ(CharCodeFormatBounded(65001, 0, 65001, 1200, nullptr, 8, "%d", 12), 2);

  char16_t out[256];
  // Sets the codes that the wide helper works with, so its "%S" reads the narrow argument as
  // UTF-8. Nothing here sets them back afterwards.
  UseUtf8CharCode();
  EXPECT_EQ(WideFormatBounded(out, 256, u"%.2fMB\n", 1.5), 7);
  EXPECT_EQ(std::u16string(out), u"1.50MB\n");
  EXPECT_EQ(WideFormatBounded(out, 256, u"%S:%d", "\xE3\x81\x82", 3), 3);
  EXPECT_EQ(std::u16string(out), u"\u3042:3");
}

TEST(CharCodeFormatTest, LongFormatUsesHeapScratch) {
  // 3001 characters of output stay below the 4096 bytes of F, so the length of the format is what
  // is put to the test.
  const std::string format(3000, 'x');
  const std::string out = F((format + "%d").c_str(), 7);
  EXPECT_EQ(out, format + "7");
}

// INT32_MIN is the case to watch: its positive counterpart does not fit 32 bits, so plain negation
// would overflow.
TEST(CharCodeFormatTest, IntToString) {
  struct IntCase {
    CharCode code;
    std::int32_t value;
    std::string expected;
  };
  // Lengths are explicit because wide terminators consist of zero bytes. Some literals are split
  // before a digit, since "\05" would be read as a single octal escape.
  const IntCase cases[] = {
      {65001, INT32_MIN, std::string("-2147483648\0", 12)},
      {65001, 0, std::string("0\0", 2)},
      {1201, -5, std::string("\0-\0" "5\0\0", 6)},
      {32766, 42, std::string("4\0\0\0" "2\0\0\0\0\0\0\0", 12)},
  };
  for (const IntCase& c : cases) {
    char buffer[64];
    std::memset(buffer, 0x55, sizeof buffer);
    EXPECT_EQ(CharCodeIntToString(c.code, c.value, buffer), buffer);
    EXPECT_EQ(std::string(buffer, c.expected.size()), c.expected);
  }
  // An unlisted code must leave the buffer alone.
  char untouched[4] = {'z', 'z', 'z', 'z'};
  CharCodeIntToString(777, 5, untouched);
  EXPECT_EQ(untouched[0], 'z');
}

}  // namespace

namespace {

// True when the exact decimal value cut after `places` fraction digits leaves exactly one
// half (the only case where our rounding and the C library's may differ).
bool IsTieAt(double value, int places) {
  // A double has at most 1074 fraction digits, so 1100 places give its exact value. The longest
  // text, 309 digits, a point and 1100 places, fits the array.
  char exact[1500];
  std::snprintf(exact, sizeof exact, "%.1100f", std::fabs(value));
  std::string digits(exact);
  const long point = static_cast<long>(digits.find('.'));
  digits.erase(static_cast<std::size_t>(point), 1);
  // With the point removed, this is the index of the first digit that rounding drops. For 2.5 at 0
  // places, "2.5" becomes "25", the point was at 1, and the digit at index 1 is "5" with zeros
  // behind it: a tie. 0.26 at one place drops a "6" and is none.
  const long cut = point + places;
  // Places may be negative, which cuts to the left of the point. An index outside the digits
  // cannot be a tie.
  if (cut < 0 || cut >= static_cast<long>(digits.size()) || digits[static_cast<std::size_t>(cut)] != '5') {
    return false;
  }
  return digits.find_first_not_of('0', static_cast<std::size_t>(cut) + 1) == std::string::npos;
}

// Our exponent text has three digits; the C library's at least two.
std::string NormalizeExponent(std::string text) {
  // Rewrites "1.5e+007" and "1.5e+07" both as "1.5e+7"; text without an exponent comes back
  // unchanged. Hexadecimal output must not be passed in, because there "e" can be a digit.
  const std::size_t e = text.find_first_of("eE");
  if (e == std::string::npos) return text;
  const int exponent = std::atoi(text.c_str() + e + 1);
  char tail[16];
  std::snprintf(tail, sizeof tail, "%c%+d", text[e], exponent);
  return text.substr(0, e) + tail;
}

TEST(CharCodeFormatTest, AgreesWithTheCLibraryAwayFromTies) {
  // The fixed seed gives the same values on each run. Adding or moving a draw inside the loop
  // changes all values after it.
  std::mt19937_64 random(12345);
  int compared = 0;
  for (int i = 0; i < 3000; ++i) {
    // Keeps 53 random bits and sets the highest, so the mantissa lies from 2^52 up to 2^53 and
    // converts to double exactly. The exponent below then spreads the values over about 2^-70 to
    // 2^70.
    const std::uint64_t mantissa = (random() >> 11) | (1ull << 52);
    const int exponent = static_cast<int>(random() % 140) - 70 - 52;
    double value = std::ldexp(static_cast<double>(mantissa), exponent);
    if (random() & 1) value = -value;
    const int precision = static_cast<int>(random() % 18);
    for (const char conversion : {'f', 'e', 'g'}) {
      char format[16];
      std::snprintf(format, sizeof format, "%%.%d%c", precision, conversion);
      char expected[2048];
      std::snprintf(expected, sizeof expected, format, value);
      // Skip values that sit exactly on a rounding half for this conversion.
      if (conversion == 'f' && IsTieAt(value, precision)) continue;
      if (conversion != 'f') {
        char probe[64];
        std::snprintf(probe, sizeof probe, "%.30e", value);
        const int power = std::atoi(std::strchr(probe, 'e') + 1);
        // Digits kept after the first one. "%g" counts its precision in significant digits, so it
        // keeps one fewer, and it treats a precision of 0 as 1.
        const int significant = conversion == 'e' ? precision : (precision == 0 ? 0 : precision - 1);
        // Turns significant digits into places after the point. For 1250 in "%.1e" the power is 3
        // and the result 1 - 3 = -2: rounding at the hundreds drops "50", a tie, so the value is
        // skipped.
        if (IsTieAt(value, significant - power)) continue;
      }
      EXPECT_EQ(NormalizeExponent(F(format, value)), NormalizeExponent(expected)) << format << " " << value;
      ++compared;
    }
  }
  // At most 9000 comparisons are possible. The floor makes sure that the tie filter leaves nearly
  // all of them in place.
  EXPECT_GT(compared, 8000);
}

}  // namespace

namespace {

// The C library's text of one double.
std::string CLibrary(const char* format, double value) {
  // Large enough for 1100 fraction digits behind the 309 integer digits of the largest double.
  char buffer[2048];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// Hexadecimal, exponential and general forms against the C library, on values away from an
// exact half (where the two round differently) and above the subnormal range (which the C
// library prints with a leading 0); %A is left out for its "0X" prefix. Several round up into
// the leading digit.
TEST(CharCodeFormatTest, HexExponentialAndGeneralFormsAgreeWithTheCLibrary) {
  // The general form has to choose its style after rounding. "%g" of 999999.7 rounds at six digits
  // to 1000000, which lifts the power from 5 to 6 and selects the exponent form; 0.0009996 at
  // three digits becomes 0.001.
  const struct {
    const char* format;
    double value;
  } cases[] = {
      {"%.0a", 1.9999999999999998}, {"%.1a", 1.9999999999999998}, {"%.12a", 1.9999999999999998},
      {"%.13a", 1.9999999999999998}, {"%.0a", 1.75},               {"%.1a", 1.97},
      {"%.1a", 0.1},                 {"%.3a", -1e-10},              {"%.2a", 255.5},
      {"%.4a", 1e300},               {"%.1a", 1.7976931348623157e308}, {"%.3a", 2.2250738585072014e-308},
      {"%.2a", 0.0},                 {"%#.0a", 3.5},                {"%.20a", 3.0},
      {"%.5a", 12345.678},           {"%.0a", 31.99},               {"%.13a", 0.3},
      {"%.0e", 9.6},                 {"%.2e", 9.999},               {"%.3e", 0.00012345678},
      {"%.16e", 0.1},                {"%.5E", -6.02214076e23},      {"%.0e", 1e-300},
      {"%.4g", 123456789.0},         {"%.3g", 99951.0},             {"%#.3g", 1.0},
      {"%.0g", 0.95},                {"%.1g", 0.96},                {"%.17g", 0.1},
      {"%.6g", 1e-5},                {"%.10G", 2.5e-7},             {"%g", 999999.7},
      {"%.3g", 0.0009996},
  };
  for (const auto& c : cases) {
    std::string ours = F(c.format, c.value);
    std::string theirs = CLibrary(c.format, c.value);
    if (std::strchr(c.format, 'a') == nullptr) {  // decimal exponents: ours has three digits
      ours = NormalizeExponent(ours);
      theirs = NormalizeExponent(theirs);
    }
    EXPECT_EQ(ours, theirs) << c.format << " " << c.value;
  }
  EXPECT_EQ(F("%.0a", 1.9999999999999998), "0x2p+0");  // the carry lands in the leading digit
}

// Bounded output: a precision or width near 2^31 writes what fits and stops; beyond the digits
// a double has, the digits are the exact ones (the C library's at a precision of 1100).
TEST(CharCodeFormatTest, HugePrecisionAndWidthFillTheDestinationAndStop) {
  // As long as the text can get: the rows are written with room for 64 units, one of which is the
  // terminator.
  const std::string spaces(63, ' ');
  const struct {
    const char* format;
    double value;
    std::string expected;  // empty: the C library's text at precision 1100, cut to 63 units
    // When null, the expected text stands as given, even if it is empty, as in the "d" row.
    const char* reference;
  } cases[] = {
      {"%.2147483647e", 1e-5, "", "%.1100e"},
      {"%.2147483647E", 6.5e300, "", "%.1100E"},
      {"%.2147483647g", 1e-5, "", "%.1100g"},
      {"%.2147483647g", 123.456, "", "%.1100g"},
      {"%#.2147483647g", 0.1, "", "%#.1100g"},
      {"%.2147483647f", 2.5, "", "%.1100f"},
      {"%.2147483647a", 1.0, "", "%.1100a"},
      {"%2147483647e", 1.5, spaces, nullptr},
      {"%-2147483647.3e", 1.5, "1.500e+000" + std::string(53, ' '), nullptr},
      {"%02147483647.1f", -2.0, "-" + std::string(62, '0'), nullptr},
      {"%2147483647d", 7, "", nullptr},  // a piece that does not fit whole is left out
      {"%2147483647s", 0, spaces, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    std::string expected = c.expected;
    // The digits agree with the reference because both are exact, so the first 63 characters do
    // not depend on where the precision ends.
    if (c.reference != nullptr) expected = CLibrary(c.reference, c.value).substr(0, 63);
    char buffer[80];
    std::memset(buffer, 0x55, sizeof buffer);
    int result;
    // A variadic call needs an argument of the type its format reads, so the row's conversion
    // letter picks int, string or double. This works as long as no other format contains a "d" or
    // "s".
    if (std::strchr(c.format, 'd') != nullptr) {
      const int value = static_cast<int>(c.value);
      result = CharCodeFormatBounded(65001, 0, 65001, 1200, buffer, 64, c.format, value);
    } else if (std::strchr(c.format, 's') != nullptr) {
      result = CharCodeFormatBounded(65001, 0, 65001, 1200, buffer, 64, c.format, "ab");
    } else {
      result = CharCodeFormatBounded(65001, 0, 65001, 1200, buffer, 64, c.format, c.value);
    }
    EXPECT_EQ(result, static_cast<int>(expected.size()));
    EXPECT_EQ(std::string(buffer), expected);
    // The first byte behind the 64 given to the call must keep its fill.
    EXPECT_EQ(buffer[64], 0x55);
  }
  // Measuring without a size limit counts the 2^31 - 2 units that would fit, without writing
  // them one by one.
  EXPECT_EQ(CharCodeFormatUnbounded(65001, 0, 65001, 1200, nullptr, "%.2147483647e", 1e-5),
            2147483646);
  // Counted in units: as bytes of UTF-16 this width would be doubled and exceed an int.
  EXPECT_EQ(CharCodeFormatUnbounded(1200, 0, 65001, 1200, nullptr, u"%2147483000g", 1.0),
            2147483000);
}

}  // namespace
