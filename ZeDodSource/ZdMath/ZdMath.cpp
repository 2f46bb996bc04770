/*
 * Supplies raw memory operations, floating-point wrappers, range-checked truncation to integers,
 * 128-bit multiply and divide, and table-driven sine and cosine. The float wrappers compute in
 * double and narrow the result once. The truncating conversions share one template, which the
 * table lookup also uses to turn an angle into an index. The sine table is the only state kept
 * here: it is filled on first request unless BuildSineTable ran earlier.
 */
#include "ZeDodSource/ZdMath/ZdMath.h"

#include <cmath>
#include <cstring>

#include "ZeDodSource/ZdChar/ZdChar.h"

namespace ZeDod {

// The size test lets an empty range come with a null pointer, which memset does not allow even for
// 0 bytes.
void MemFill(void* target, int value, std::size_t size) {
  if (size != 0) std::memset(target, value, size);
}

// The count is in 4-byte integers, not bytes. Copying each through memcpy means the target need
// not be aligned.
void FillInts(void* target, std::int32_t value, std::size_t count) {
  auto* out = static_cast<unsigned char*>(target);
  for (std::size_t i = 0; i < count; ++i) std::memcpy(out + i * 4, &value, 4);
}

// The ranges must not overlap; MemMove handles those that do.
void MemCopy(void* target, const void* source, std::size_t size) {
  if (size != 0) std::memcpy(target, source, size);
}

void MemMove(void* target, const void* source, std::size_t size) {
  if (size == 0 || target == source) return;
  auto* out = static_cast<unsigned char*>(target);
  const auto* in = static_cast<const unsigned char*>(source);
  // The direction keeps overlapping bytes from being overwritten before they are read. Moving 3
  // bytes up by 1 must start at the last one, or the first byte would be copied into all three
  // places.
  if (out < in) {
    for (std::size_t i = 0; i < size; ++i) out[i] = in[i];
  } else {
    for (std::size_t i = size; i-- > 0;) out[i] = in[i];
  }
}

int MemCompare(const void* first, const void* second, std::size_t size) {
  const auto* a = static_cast<const unsigned char*>(first);
  const auto* b = static_cast<const unsigned char*>(second);
  // Bytes compare as unsigned, so 0x80 counts as greater than 0x7F. A size of 0 compares equal.
  for (std::size_t i = 0; i < size; ++i) {
    if (a[i] != b[i]) return a[i] > b[i] ? -1 : 1;
  }
  return 0;
}

void SinCosF(float angle, float* sine, float* cosine) {
  *sine = static_cast<float>(std::sin(static_cast<double>(angle)));
  *cosine = static_cast<float>(std::cos(static_cast<double>(angle)));
}

void SinCosD(double angle, double* sine, double* cosine) {
  *sine = std::sin(angle);
  *cosine = std::cos(angle);
}

float PowF(float x, float y) { return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y))); }
double Atan2D(double y, double x) { return std::atan2(y, x); }
float ExpF(float x) { return static_cast<float>(std::exp(static_cast<double>(x))); }
// Input outside -1 to 1 gives not-a-number, so callers clamp a rounded cosine first if they need
// an angle.
float AcosF(float x) { return static_cast<float>(std::acos(static_cast<double>(x))); }
double Log10D(double x) { return std::log10(x); }
float SqrtF(float x) { return static_cast<float>(std::sqrt(static_cast<double>(x))); }
double SqrtD(double x) { return std::sqrt(x); }

namespace {

// Truncation that stays defined for values outside the target range (and not-a-number):
// they give the target's "integer indefinite" value, as the processor's conversion does.
template <typename Int>
Int Truncate(double value) {
  constexpr double limit = static_cast<double>(sizeof(Int) == 8 ? 9223372036854775808.0 : 2147483648.0);
  // Both tests are negated so that not-a-number fails them too. The 32-bit lower bound is one
  // further down because -2147483648.5 still truncates to a valid -2147483648; a double has no
  // such fractions near -2^63.
  if (!(value > -limit - (sizeof(Int) == 8 ? 0.0 : 1.0)) || !(value < limit)) {
    // Only the top bit is set: 0x80000000 for 32 bits, the most negative value.
    return static_cast<Int>(static_cast<std::make_unsigned_t<Int>>(1) << (sizeof(Int) * 8 - 1));
  }
  return static_cast<Int>(value);
}

}  // namespace

std::int64_t DoubleToInt64(double value) { return Truncate<std::int64_t>(value); }

void FloatsToInts4(const float* values, std::int32_t* out) {
  for (int i = 0; i < 4; ++i) out[i] = Truncate<std::int32_t>(values[i]);
}

void DoublesToInts4(const double* values, std::int32_t* out) {
  for (int i = 0; i < 4; ++i) out[i] = Truncate<std::int32_t>(values[i]);
}

int GetFloatClass(double value) {
  // The sign bit is read directly because a comparison with 0 cannot tell -0.0 from 0.0.
  const bool negative = std::signbit(value);
  switch (std::fpclassify(value)) {
    case FP_NAN: {
      std::uint64_t bits;
      std::memcpy(&bits, &value, 8);
      // Bit 51 is the top fraction bit of a double, which marks a quiet not-a-number.
      return (bits & (std::uint64_t{1} << 51)) ? FLOAT_CLASS_QUIET_NAN : FLOAT_CLASS_SIGNALING_NAN;
    }
    case FP_INFINITE:
      return negative ? FLOAT_CLASS_NEGATIVE_INFINITY : FLOAT_CLASS_POSITIVE_INFINITY;
    case FP_ZERO:
      return negative ? FLOAT_CLASS_NEGATIVE_ZERO : FLOAT_CLASS_POSITIVE_ZERO;
    case FP_SUBNORMAL:
      return negative ? FLOAT_CLASS_NEGATIVE_DENORMAL : FLOAT_CLASS_POSITIVE_DENORMAL;
    default:
      return negative ? FLOAT_CLASS_NEGATIVE_NORMAL : FLOAT_CLASS_POSITIVE_NORMAL;
  }
}

// The buffer must hold the longest text, the 11 characters of -2147483648, and its terminator.
char16_t* WideIntToString(std::int32_t value, char16_t* buffer) {
  CharCodeIntToString(GetWideCharCode(), value, buffer);
  return buffer;
}

void Mul64To128(std::uint64_t a, std::uint64_t b, std::uint32_t* out) {
  const std::uint64_t aLow = a & 0xFFFFFFFFu, aHigh = a >> 32;
  const std::uint64_t bLow = b & 0xFFFFFFFFu, bHigh = b >> 32;
  const std::uint64_t lowLow = aLow * bLow;
  const std::uint64_t lowHigh = aLow * bHigh;
  const std::uint64_t highLow = aHigh * bLow;
  const std::uint64_t highHigh = aHigh * bHigh;
  // Three values below 2^32 cannot overflow 64 bits, and the carry above bit 31 goes into high.
  // For a = b = 2^32 + 1 all four products are 1, middle is 2 and out becomes {1, 2, 1, 0}.
  const std::uint64_t middle = (lowLow >> 32) + (lowHigh & 0xFFFFFFFFu) + (highLow & 0xFFFFFFFFu);
  const std::uint64_t low = (lowLow & 0xFFFFFFFFu) | (middle << 32);
  const std::uint64_t high = highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32);
  out[0] = static_cast<std::uint32_t>(low);
  out[1] = static_cast<std::uint32_t>(low >> 32);
  out[2] = static_cast<std::uint32_t>(high);
  out[3] = static_cast<std::uint32_t>(high >> 32);
}

void Div128By64(const std::uint32_t* dividend, std::uint64_t divisor, std::uint32_t* out) {
  if (divisor == 0) {  // undefined for callers; answer 0 rather than loop or trap
    out[0] = out[1] = 0;
    return;
  }
  // Each word is widened before its shift; shifting a 32-bit value by 32 or more is undefined.
  unsigned __int128 remainder = (static_cast<unsigned __int128>(dividend[3]) << 96) |
                                (static_cast<unsigned __int128>(dividend[2]) << 64) |
                                (static_cast<unsigned __int128>(dividend[1]) << 32) | dividend[0];
  const unsigned __int128 d = divisor;
  unsigned __int128 quotient = 0;
  // Shift and subtract: the largest shift at which d << k still fits the remainder.
  while (remainder >= d) {
    int k = 0;
    while (k < 127 && (d << (k + 1)) >> (k + 1) == d && (d << (k + 1)) <= remainder) ++k;
    // For 100 / 7 the passes take off 56, 28 and 14 (k = 3, 2, 1), leaving 2 and a quotient of 8 +
    // 4 + 2 = 14. No k repeats, so OR serves as addition.
    remainder -= d << k;
    quotient |= static_cast<unsigned __int128>(1) << k;
  }
  const auto low = static_cast<std::uint64_t>(quotient);
  out[0] = static_cast<std::uint32_t>(low);
  out[1] = static_cast<std::uint32_t>(low >> 32);
}

namespace {
float sineTable[SineTableSize];
// Set after the last entry is written. There is no lock, so the first build belongs before other
// threads read the table.
bool sineTableBuilt = false;
}  // namespace

void BuildSineTable() {
  for (int i = 0; i < SineTableSize; ++i) {
    // The last factor is 1 / 65536, so entry i holds the sine of i / 65536 of a turn; entry 16384
    // is a quarter turn.
    const float angle = ((static_cast<float>(i) * 3.1415927f) * 2.0f) * 0.0000152587890625f;
    sineTable[i] = static_cast<float>(std::sin(static_cast<double>(angle)));
  }
  sineTableBuilt = true;
}

const float* GetSineTable() {
  if (!sineTableBuilt) BuildSineTable();
  return sineTable;
}

void TableSinCos(float angle, float* sine, float* cosine) {
  const float* table = GetSineTable();
  // The angle is in radians and the index is cut, not rounded: 1.0 gives 10430. The 16-bit mask
  // wraps whole turns and negatives, so -1.0 gives 55106. Cosine reads a quarter turn, 16384
  // entries, further on.
  const std::int64_t index = DoubleToInt64(static_cast<double>(angle * SineTableIndexScale));
  *sine = table[static_cast<std::uint64_t>(index) & 0xFFFF];
  *cosine = table[static_cast<std::uint64_t>(index + 16384) & 0xFFFF];
}

}  // namespace ZeDod
