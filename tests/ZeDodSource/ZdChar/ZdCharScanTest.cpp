/*
 * Checks the scanf-like scanner and the plain text-to-number functions. A scan takes separate
 * codes for its input and format, its narrow destinations and its wide ones, and returns how many
 * conversions it counted. The tests compare that count as well as the stored values, since a
 * failed conversion must leave its destination alone. Most go through one small variadic helper;
 * those with UTF-16 input call CharCodeScan directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "ZeDodSource/ZdChar/ZdChar.h"

using namespace ZeDod;

namespace {

// Fixes the codes so that a test reads like sscanf: UTF-8 input and format, wide flag 0, UTF-8
// narrow and UTF-16 wide destinations. The compiler cannot check the pointers, so each must match
// the size its conversion stores.
int Scan(const char* input, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int result = CharCodeScanV(65001, 0, 65001, 1200, input, format, arguments);
  va_end(arguments);
  return result;
}

TEST(CharCodeScanTest, DevicePathNumbers) {
  std::int32_t value = -1;
  EXPECT_EQ(Scan("VID_12AB&PID_34CD", "VID_%4X", &value), 1);
  EXPECT_EQ(value, 0x12AB);
  // Put back to -1 so that a store by the failing scan would show.
  value = -1;
  EXPECT_EQ(Scan("VID_12AB&PID_34CD", "PID_%4X", &value), 0);
  EXPECT_EQ(value, -1);
  char16_t path[] = u"vid_045e&pid_028e";
  // Both conversions store into the same variable, so the second one, 0x028E, remains.
  EXPECT_EQ(CharCodeScan(1200, 0, 65001, 1200, path, u"vid_%4x&pid_%4x", &value, &value), 2);
  EXPECT_EQ(value, 0x028E);
}

TEST(CharCodeScanTest, Integers) {
  struct Case {
    const char* input;
    const char* format;
    int assigned;
    std::int32_t first;
    std::int32_t second;
  };
  // Several results differ from standard scanf: %d rejects a plus sign, %x stops at the x of 0x10
  // and stores 0, and %i takes a leading 0 as an octal prefix that needs a digit after it, so "0"
  // and "08" assign nothing. A suppressed %*d is not counted. 4294967295 read with %u shows as -1
  // because the destination is signed.
  const Case cases[] = {
      {"  -12ab", "%d", 1, -12, 0},  {"+5", "%d", 0, 0, 0},       {"12345", "%3d%d", 2, 123, 45},
      {"7 8", "%*d %d", 1, 8, 0},    {"0x1F", "%i", 1, 31, 0},    {"017", "%i", 1, 15, 0},
      {"0", "%i", 0, 0, 0},          {"08", "%i", 0, 0, 0},       {"b5", "a%d", 1, 5, 0},
      {"-ff", "%x", 1, -255, 0},     {"0x10", "%x", 1, 0, 0},     {"777", "%o", 1, 511, 0},
      {"4294967295", "%u", 1, -1, 0}, {"1 2", "%d%d", 2, 1, 2},   {"5%6", "%d%%%d", 2, 5, 6},
      {"1", "%0d", 0, 0, 0},         {"1", "%5", 0, 0, 0},        {"", "%d", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.input << " / " << c.format);
    std::int32_t a = 0;
    std::int32_t b = 0;
    EXPECT_EQ(Scan(c.input, c.format, &a, &b), c.assigned);
    EXPECT_EQ(a, c.first);
    EXPECT_EQ(b, c.second);
  }
  std::int16_t small = 0;
  std::int32_t after = 77;
  EXPECT_EQ(Scan("70000 1", "%hd %d", &small, &after), 2);
  // %hd keeps the low 16 bits: 70000 - 65536 = 4464.
  EXPECT_EQ(small, static_cast<std::int16_t>(70000));
  std::int64_t wide = 0;
  EXPECT_EQ(Scan("-123456789012", "%I64d", &wide), 1);
  EXPECT_EQ(wide, -123456789012LL);
}

TEST(CharCodeScanTest, Floats) {
  float f = 0;
  double d = 0;
  EXPECT_EQ(Scan("1.5e2", "%f", &f), 1);
  EXPECT_EQ(f, 150.0f);
  EXPECT_EQ(Scan("1.5e2", "%lf", &d), 1);
  EXPECT_EQ(d, 150.0);
  EXPECT_EQ(Scan("-.25", "%lf", &d), 1);
  EXPECT_EQ(d, -0.25);
  EXPECT_EQ(Scan("2e-2x", "%lg", &d), 1);
  // 0.02 has no exact binary form, so a few units of rounding are allowed; 150, -0.25 and 123 are
  // exact and compared as such.
  EXPECT_DOUBLE_EQ(d, 0.02);
  // A number may start with the point, as -.25 does, but needs at least one digit before the
  // exponent.
  EXPECT_EQ(Scan(".e5", "%lf", &d), 0);
  EXPECT_EQ(Scan("123.5", "%3lf", &d), 1);
  EXPECT_EQ(d, 123.0);
  // A huge exponent ends at infinity instead of multiplying for ever.
  EXPECT_EQ(Scan("1e999999999999999999", "%lf", &d), 1);
  EXPECT_TRUE(std::isinf(d));
  EXPECT_EQ(Scan("1e-999999999999", "%lf", &d), 1);
  EXPECT_EQ(d, 0.0);
}

TEST(CharCodeScanTest, TextAndSets) {
  char a[16];
  char b[16];
  std::memset(a, 'z', sizeof a);
  EXPECT_EQ(Scan("ab cd", "%s", a), 1);
  EXPECT_STREQ(a, "ab");
  EXPECT_EQ(Scan("abcd", "%2s", a), 1);
  EXPECT_STREQ(a, "ab");
  std::memset(a, 'z', sizeof a);
  // %c neither skips blanks nor adds a terminator, so the z fill survives in a[1].
  EXPECT_EQ(Scan(" x", "%c", a), 1);
  EXPECT_EQ(a[0], ' ');
  EXPECT_EQ(a[1], 'z');
  // Unlike in standard scanf, a set skips leading blanks.
  EXPECT_EQ(Scan("  abcd", "%[a-c]", a), 1);
  EXPECT_STREQ(a, "abc");
  EXPECT_EQ(Scan("xyz,rest", "%[^,],%s", a, b), 2);
  EXPECT_STREQ(a, "xyz");
  EXPECT_STREQ(b, "rest");
  EXPECT_EQ(Scan("a-b", "%[-a]", a), 1);
  EXPECT_STREQ(a, "a-");
  EXPECT_EQ(Scan("abc", "%[abc", a), 0);
  EXPECT_EQ(Scan("abc", "%l[abc]", a), 0);
  // %S stores into the wide code; the width counts destination units.
  char16_t wide[8];
  // Width 3 holds the surrogate pair, two units, and the a. The literal is split because the
  // letters after \x80 would otherwise be read as more hex digits.
  EXPECT_EQ(Scan("\xF0\x9F\x98\x80" "abc", "%3S", wide), 1);
  EXPECT_EQ(std::u16string(wide), u"\U0001F600a");
  // An unlisted conversion counts and its character is matched as a literal.
  std::int32_t n = 0;
  EXPECT_EQ(Scan("q5", "%q%d", &n), 2);
  EXPECT_EQ(n, 5);
}

TEST(CharCodeScanTest, StringToNumbers) {
  struct IntCase {
    const char* text;
    std::int32_t expected;
  };
  // Out-of-range values clamp to the int32 limits. Leading zeros do not count towards overflow,
  // however many there are.
  const IntCase ints[] = {
      {" \t-42x", -42}, {"99999999999", 2147483647}, {"-99999999999", INT32_MIN},
      {"x1", 0},        {"+7", 7},                    {"-2147483648", INT32_MIN},
      {"2147483648", 2147483647}, {"000000000000000000001", 1},
  };
  for (const IntCase& c : ints) EXPECT_EQ(CharCodeStringToInt(65001, c.text), c.expected) << c.text;
  EXPECT_EQ(CharCodeStringToInt(65001, nullptr), 0);
  EXPECT_EQ(CharCodeStringToInt(1200, u"  12"), 12);

  // The 64-bit version wraps instead of clamping: this is 2^64 + 1, which leaves 1.
  EXPECT_EQ(StringToInt64("18446744073709551617"), 1);
  EXPECT_EQ(StringToInt64(" -9"), -9);
  EXPECT_EQ(StringToInt64("abc"), 0);
  // 256 characters are refused with -1, while 255 are still parsed.
  EXPECT_EQ(StringToInt64(std::string(256, '1').c_str()), -1);
  EXPECT_EQ(StringToInt64(std::string(255, '0').c_str()), 0);
}

TEST(CharCodeScanTest, LongInputUsesHeapScratch) {
  std::string input(5000, ' ');
  // The digits come last, so a scan that cut long input short would find no number and return 0.
  input += "42";
  std::int32_t value = 0;
  EXPECT_EQ(Scan(input.c_str(), "%d", &value), 1);
  EXPECT_EQ(value, 42);
}

}  // namespace

namespace {

TEST(CharCodeScanTest, WideInputIntoNarrowAndWideDestinations) {
  // Input and format in UTF-16; %s stores UTF-8, %S UTF-16 and the set the scan's own code.
  char narrow[16];
  char16_t wide[16];
  char16_t set[16];
  std::int32_t number = 0;
  const char16_t* input = u"\u65E5\u672C 42 \u3042\u3044x";
  // The blank ends %s and the x ends the set, so neither the separators nor the x reach a
  // destination.
  EXPECT_EQ(CharCodeScan(1200, 0, 65001, 1200, input, u"%s %d %[\u3042\u3044]", narrow, &number, set), 3);
  EXPECT_STREQ(narrow, "\xE6\x97\xA5\xE6\x9C\xAC");
  EXPECT_EQ(number, 42);
  EXPECT_EQ(std::u16string(set), u"\u3042\u3044");
  // With the wide flag the two destinations swap.
  EXPECT_EQ(CharCodeScan(1200, 1, 65001, 1200, input, u"%s", wide), 1);
  EXPECT_EQ(std::u16string(wide), u"\u65E5\u672C");
  // A UTF-8 width counts bytes: a three-byte character does not fit a width of 4 twice.
  EXPECT_EQ(CharCodeScan(1200, 0, 65001, 1200, input, u"%4s", narrow), 1);
  EXPECT_STREQ(narrow, "\xE6\x97\xA5");
}

}  // namespace
