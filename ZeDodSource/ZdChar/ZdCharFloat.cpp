// Digit generation of the format engine. Works on the exact decimal value of the double:
// the kept digits are raised by one unit only when the part cut off is more than one half
// of a unit (exactly one half is cut), infinities and NaNs print in the legacy "1.#INF" form,
// and exponents always have three digits.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ZeDodSource/ZdChar/ZdCharFloat.h"

namespace ZeDod {

namespace {

// A non-negative decimal: digits[0] stands at the power `exponent` of ten.
struct Decimal {
  std::string digits;  // ASCII digits without trailing zeros; "0" for zero
  int exponent = 0;

  char DigitAt(int power) const {
    const long index = static_cast<long>(exponent) - power;
    if (index < 0 || index >= static_cast<long>(digits.size())) return '0';
    return digits[static_cast<std::size_t>(index)];
  }
  bool IsZero() const { return digits == "0"; }
};

Decimal ExactDecimal(double value) {
  Decimal d;
  if (value == 0) {
    d.digits = "0";
    return d;
  }
  // Every double has an exact decimal form of at most 767 significant digits; glibc prints it
  // exactly, so the rounding below works on the true value.
  char buffer[900];
  std::snprintf(buffer, sizeof buffer, "%.800e", value);
  std::string text(buffer);
  const std::size_t e = text.find('e');
  d.exponent = std::atoi(text.c_str() + e + 1);
  d.digits = text.substr(0, 1) + text.substr(2, e - 2);
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

// Keeps the digits at powers >= lastPower; raises the kept digits when the cut part is more
// than one half of a unit at lastPower. lastPower is 64-bit: an exponent minus a precision
// near 2^31 does not fit an int.
void RoundAt(Decimal& d, std::int64_t lastPower) {
  if (d.IsZero()) return;
  const std::int64_t kept = static_cast<std::int64_t>(d.exponent) - lastPower + 1;
  if (kept >= static_cast<long>(d.digits.size())) return;
  if (kept < 0) {
    d.digits = "0";
    d.exponent = 0;
    return;
  }
  const std::size_t cut = static_cast<std::size_t>(kept);
  bool roundUp = false;
  if (d.digits[cut] > '5') {
    roundUp = true;
  } else if (d.digits[cut] == '5') {
    for (std::size_t i = cut + 1; i < d.digits.size(); ++i) {
      if (d.digits[i] != '0') roundUp = true;
    }
  }
  d.digits.resize(cut);
  if (roundUp) {
    long i = static_cast<long>(cut) - 1;
    while (i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9') {
      d.digits[static_cast<std::size_t>(i)] = '0';
      --i;
    }
    if (i >= 0) {
      ++d.digits[static_cast<std::size_t>(i)];
    } else {
      d.digits.insert(d.digits.begin(), '1');
      d.exponent += 1;
      if (cut == 0) d.exponent = static_cast<int>(lastPower);
    }
  }
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) {
    d.digits = "0";
    d.exponent = 0;
  }
}

// Digits of the powers from `from` down to `to` (inclusive) into out, up to `limit`
// characters; the rest (all zeros once past the digits) is returned as a count.
std::uint64_t AppendDigits(const Decimal& d, int from, long to, std::string& out) {
  // Beyond the last stored digit everything is zero.
  const long lastStored = static_cast<long>(d.exponent) - static_cast<long>(d.digits.size()) + 1;
  long power = from;
  for (; power >= to && power >= lastStored; --power) out += d.DigitAt(static_cast<int>(power));
  return power >= to ? static_cast<std::uint64_t>(power - to + 1) : 0;
}

std::string ThreeDigitExponent(char letter, int n) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%c%c%03d", letter, n < 0 ? '-' : '+', n < 0 ? -n : n);
  return buffer;
}

void FixedText(const Decimal& d, long precision, bool alternate, FloatText& t) {
  const int top = d.exponent > 0 ? d.exponent : 0;
  for (int power = top; power >= 0; --power) t.head += d.DigitAt(power);
  if (precision > 0 || alternate) t.head += '.';
  if (precision > 0) t.zeros = AppendDigits(d, -1, -precision, t.head);
}

void ExponentText(Decimal d, int fractionDigits, bool alternate, char letter, FloatText& t) {
  const int n = d.IsZero() ? 0 : d.exponent;
  t.head += d.DigitAt(n);
  if (fractionDigits > 0 || alternate) t.head += '.';
  if (fractionDigits > 0) t.zeros = AppendDigits(d, n - 1, static_cast<long>(n) - fractionDigits, t.head);
  t.tail = ThreeDigitExponent(letter, n);
}

void SpecialText(bool isNan, char conversion, int precision, bool alternate, FloatText& t) {
  static const char* const kNanRows[] = {"1", "1.", "1.$", "1.#R", "1.#QO", "1.#QNB", "1.#QNAN"};
  static const char* const kInfRows[] = {"1", "1.", "1.$", "1.#J", "1.#IO", "1.#INF"};
  const int atMost = isNan ? 5 : 4;
  const bool general = conversion == 'g' || conversion == 'G';
  int p = precision < 0 ? 6 : precision;
  if (general && p > 0) p -= 1;
  if (p == 0) {
    t.head = alternate ? "1." : "1";
  } else {
    const int row = (p < atMost ? p : atMost) + 2;
    t.head = (isNan ? kNanRows : kInfRows)[row - 1];
    if (!general) t.zeros = static_cast<std::uint64_t>(p) + 2 - static_cast<std::uint64_t>(row);
  }
  switch (conversion) {
    case 'e': t.tail = "e+000"; break;
    case 'E': t.tail = "E+000"; break;
    case 'a':
      t.prefix = "0x";
      t.tail = "p+0";
      break;
    case 'A':
      t.prefix = "0x";
      t.tail = "P+0";
      break;
    default: break;
  }
}

void HexText(double value, bool upper, int precision, bool alternate, FloatText& t) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  t.prefix = "0x";
  // The value as the 53-bit integer m times 2^(n - 52), m in [2^52, 2^53) (0 for zero): the
  // rounding below is then exact. Raising 1.fff... by one unit can carry into the leading
  // digit, which then reads 2.
  int n = 0;
  std::uint64_t m = 0;
  if (value != 0) {
    const double fraction = std::frexp(value, &n);  // [0.5, 1)
    m = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    n -= 1;
  }
  constexpr int kFractionDigits = 13;  // 52 bits; any further digits are zeros
  const int p = precision < 0 ? 6 : precision;
  const int kept = p < kFractionDigits ? p : kFractionDigits;
  const int cutBits = 4 * (kFractionDigits - kept);
  std::uint64_t shown = m >> cutBits;
  if (cutBits > 0) {
    const std::uint64_t half = std::uint64_t{1} << (cutBits - 1);
    if ((m & (2 * half - 1)) > half) ++shown;
  }
  std::string text(1, digits[shown >> (4 * kept)]);
  if (p > 0 || alternate) text += '.';
  for (int i = kept - 1; i >= 0; --i) text += digits[(shown >> (4 * i)) & 0xF];
  t.head = text;
  t.zeros = static_cast<std::uint64_t>(p - kept);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%c%c%d", upper ? 'P' : 'p', n < 0 ? '-' : '+', n < 0 ? -n : n);
  t.tail = buffer;
}

}  // namespace

FloatText FormatFloatText(double value, char conversion, int precision, bool alternate) {
  FloatText t;
  if (std::isnan(value) || std::isinf(value)) {
    t.negative = std::isinf(value) && value < 0;
    SpecialText(std::isnan(value), conversion, precision, alternate, t);
    return t;
  }
  if (value < 0) {
    t.negative = true;
    value = -value;
  }
  value = std::fabs(value);  // negative zero prints without a sign
  const int p = precision < 0 ? 6 : precision;
  switch (conversion) {
    case 'a':
    case 'A':
      HexText(value, conversion == 'A', precision, alternate, t);
      return t;
    case 'f':
    case 'F': {
      Decimal d = ExactDecimal(value);
      RoundAt(d, -p);
      FixedText(d, p, alternate, t);
      return t;
    }
    case 'e':
    case 'E': {
      Decimal d = ExactDecimal(value);
      if (!d.IsZero()) RoundAt(d, static_cast<std::int64_t>(d.exponent) - p);
      ExponentText(d, p, alternate, conversion, t);
      return t;
    }
    default: {  // g, G
      const int P = precision < 0 ? 6 : (precision == 0 ? 1 : precision);
      Decimal d = ExactDecimal(value);
      if (!d.IsZero()) RoundAt(d, static_cast<std::int64_t>(d.exponent) - (P - 1));
      const int n = d.IsZero() ? 0 : d.exponent;
      // h: index of the last non-zero digit among the P - 1 digits after the first.
      long h = -1;
      const long stored = static_cast<long>(d.digits.size());
      for (long i = 1; i < stored && i < P; ++i) {
        if (d.digits[static_cast<std::size_t>(i)] != '0') h = i - 1;
      }
      const char letter = conversion == 'G' ? 'E' : 'e';
      if (n < -4 || n >= P) {
        ExponentText(d, alternate ? P - 1 : static_cast<int>(h + 1), alternate, letter, t);
      } else {
        long fraction;
        if (alternate) {
          fraction = static_cast<long>(P) - n - 1;
        } else {
          fraction = h - n + 1;
          if (n < 0 && static_cast<long>(P) - n - 1 < fraction) fraction = static_cast<long>(P) - n - 1;
        }
        if (fraction < 0) fraction = 0;
        FixedText(d, fraction, alternate, t);
      }
      return t;
    }
  }
}

}  // namespace ZeDod
