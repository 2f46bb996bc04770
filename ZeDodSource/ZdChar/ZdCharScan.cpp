// CharCodeScan: the library's scanf-style reader over any char code, and the simple
// string-to-integer functions.
#include <cmath>
#include <cstring>
#include <vector>

#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdChar/ZdCharInternal.h"

namespace ZeDod {

namespace {

constexpr int kMaxDigits = 255;

bool IsScanSpace(std::uint32_t v) { return v == 0x20 || v == 0x0A || v == 0x0D || v == 0x09; }
bool IsDecimal(std::uint32_t v) { return v >= '0' && v <= '9'; }
int DigitValue(std::uint32_t v, int base) {
  int d = -1;
  if (v >= '0' && v <= '9') d = static_cast<int>(v - '0');
  else if (v >= 'a' && v <= 'f') d = static_cast<int>(v - 'a' + 10);
  else if (v >= 'A' && v <= 'F') d = static_cast<int>(v - 'A' + 10);
  return d < base ? d : -1;
}

enum class ScanSize { Default, Short, Long, Int64 };

// Input cursor with the width limit of the current conversion.
struct Cursor {
  const std::uint32_t* in;
  std::size_t pos = 0;
  long limit = -1;  // values this conversion may still consume, -1 = no limit
  bool AtEnd() const { return in[pos] == 0 || limit == 0; }
  std::uint32_t Peek() const { return AtEnd() ? 0 : in[pos]; }
  std::uint32_t PeekAt(std::size_t ahead) const {
    for (std::size_t k = 0; k <= ahead; ++k) {
      if (in[pos + k] == 0 || (limit >= 0 && static_cast<long>(k) >= limit)) return 0;
    }
    return in[pos + ahead];
  }
  void Take() {
    ++pos;
    if (limit > 0) --limit;
  }
};

// Collects up to 255 digits of a base; returns the wrapped 64-bit value and the digit count.
int ReadDigits(Cursor& c, int base, std::uint64_t& value) {
  std::uint32_t digits[kMaxDigits];
  int n = 0;
  while (n < kMaxDigits && DigitValue(c.Peek(), base) >= 0) {
    digits[n++] = static_cast<std::uint32_t>(DigitValue(c.Peek(), base));
    c.Take();
  }
  // Summed from the least significant digit, the place value growing by the base.
  std::uint64_t sum = 0;
  std::uint64_t place = 1;
  for (int i = n - 1; i >= 0; --i) {
    sum += digits[i] * place;
    place *= static_cast<std::uint64_t>(base);
  }
  value = sum;
  return n;
}

void StoreInteger(void* destination, ScanSize size, std::uint64_t value) {
  if (size == ScanSize::Short) {
    const auto v = static_cast<std::uint16_t>(value);
    std::memcpy(destination, &v, sizeof v);
  } else if (size == ScanSize::Int64) {
    std::memcpy(destination, &value, sizeof value);
  } else {
    const auto v = static_cast<std::uint32_t>(value);
    std::memcpy(destination, &v, sizeof v);
  }
}

// Reads a floating number; false when it has neither integer nor fraction digits.
bool ReadFloat(Cursor& c, double& result) {
  bool negative = false;
  if (c.Peek() == '-') {
    negative = true;
    c.Take();
  }
  std::vector<int> integerDigits;
  std::vector<int> fractionDigits;
  while (IsDecimal(c.Peek()) && integerDigits.size() < kMaxDigits) {
    integerDigits.push_back(static_cast<int>(c.Peek() - '0'));
    c.Take();
  }
  if (c.Peek() == '.') {
    c.Take();
    while (IsDecimal(c.Peek()) && fractionDigits.size() < kMaxDigits) {
      fractionDigits.push_back(static_cast<int>(c.Peek() - '0'));
      c.Take();
    }
  }
  if (integerDigits.empty() && fractionDigits.empty()) return false;
  long exponent = 0;
  if (c.Peek() == 'e' || c.Peek() == 'E') {
    c.Take();
    bool negativeExponent = false;
    if (c.Peek() == '+' || c.Peek() == '-') {
      negativeExponent = c.Peek() == '-';
      c.Take();
    }
    int n = 0;
    while (IsDecimal(c.Peek()) && n < kMaxDigits) {
      // Beyond a few thousand the factor is already infinite or zero.
      if (exponent < 100000) exponent = exponent * 10 + static_cast<long>(c.Peek() - '0');
      c.Take();
      ++n;
    }
    if (negativeExponent) exponent = -exponent;
  }
  double value = 0;
  double place = 1;
  for (auto it = integerDigits.rbegin(); it != integerDigits.rend(); ++it) {
    value += *it * place;
    place *= 10;
  }
  place = 0.1;
  for (int d : fractionDigits) {
    value += d * place;
    place /= 10;
  }
  double factor = 1.0;
  for (long k = 0; k < (exponent < 0 ? -exponent : exponent); ++k) {
    const double next = exponent < 0 ? factor / 10 : factor * 10;
    if (next == factor) break;  // reached infinity or zero
    factor = next;
  }
  value *= factor;
  result = negative ? -value : value;
  return true;
}

// Stores values as characters of a code; width counts destination units.
void StoreText(Cursor& c, void* destination, CharCode sourceCode, CharCode destinationCode,
               long width, bool stopAtSpace, bool terminate) {
  const int unitSize = CharCodeUnitSize(destinationCode);
  auto* out = static_cast<std::uint8_t*>(destination);
  long units = 0;
  while (!c.AtEnd()) {
    const std::uint32_t v = c.Peek();
    if (stopAtSpace && IsScanSpace(v)) break;
    std::uint32_t mapped = v;
    if (sourceCode != destinationCode) mapped = MapCodePoint(v, sourceCode, destinationCode);
    std::uint8_t scratch[8];
    const int size = mapped != 0 ? EncodeCharCodePoint(mapped, destinationCode, scratch) : 0;
    const long needed = unitSize > 0 ? size / unitSize : 0;
    if (width >= 0 && units + needed > width) break;
    c.Take();
    if (size == 0) continue;
    if (out != nullptr) {
      std::memcpy(out, scratch, static_cast<std::size_t>(size));
      out += size;
    }
    units += needed;
    if (width >= 0 && units >= width) break;
  }
  if (terminate && out != nullptr && unitSize > 0) std::memset(out, 0, static_cast<std::size_t>(unitSize));
}

}  // namespace

int CharCodeScanV(CharCode code, int wideFlag, CharCode narrowCode, CharCode wideCode,
                  const void* input, const void* format, va_list arguments) {
  CodePointArray inputValues;
  CodePointArray formatValues;
  if (!inputValues.Decode(input, code) || !formatValues.Decode(format, code)) return 0;
  const std::uint32_t* f = formatValues.values();
  Cursor c{inputValues.values()};
  const CharCode sCode = wideFlag ? wideCode : narrowCode;
  const CharCode bigSCode = wideFlag ? narrowCode : wideCode;
  va_list ap;
  va_copy(ap, arguments);
  int assigned = 0;
  std::size_t i = 0;
  auto skipInputSpace = [&] {
    while (c.in[c.pos] != 0 && IsScanSpace(c.in[c.pos])) ++c.pos;
    return c.in[c.pos] != 0;
  };
  auto literalRun = [&] {
    while (f[i] != 0 && !IsScanSpace(f[i]) && f[i] != '%') {
      const std::uint32_t expected = f[i++];
      if (c.in[c.pos] == 0) break;
      const std::uint32_t got = c.in[c.pos++];
      if (got != expected) break;
    }
    while (f[i] != 0 && !IsScanSpace(f[i]) && f[i] != '%') ++i;
  };
  while (f[i] != 0) {
    if (IsScanSpace(f[i])) {
      while (IsScanSpace(f[i])) ++i;
      if (!skipInputSpace()) break;
      continue;
    }
    if (f[i] != '%') {
      literalRun();
      continue;
    }
    ++i;
    if (f[i] == 0) break;
    if (f[i] == '%') {
      // "%%" matches one "%" of the input, as a literal would.
      if (c.in[c.pos] != 0) ++c.pos;
      ++i;
      continue;
    }
    bool suppress = false;
    if (f[i] == '*') {
      suppress = true;
      ++i;
    }
    long width = -1;
    if (IsDecimal(f[i])) {
      width = 0;
      while (IsDecimal(f[i])) {
        if (width < 0x7FFFFFFF / 10) width = width * 10 + static_cast<long>(f[i] - '0');
        ++i;
      }
      if (width == 0 || f[i] == 0) break;
    }
    ScanSize size = ScanSize::Default;
    bool prefix = false;
    if (f[i] == 'h' || f[i] == 'H') {
      size = ScanSize::Short;
      prefix = true;
      ++i;
    } else if (f[i] == 'l' || f[i] == 'L') {
      size = ScanSize::Long;
      prefix = true;
      ++i;
    } else if (f[i] == 'I' && f[i + 1] == '6' && f[i + 2] == '4') {
      size = ScanSize::Int64;
      prefix = true;
      i += 3;
    }
    const std::uint32_t conversion = f[i];
    if (conversion == 0) break;
    const bool isText = conversion == 'c' || conversion == 'C';
    const bool known = std::strchr("dDuUxXoOiIeEfFgGsScC[", static_cast<int>(conversion < 128 ? conversion : 1)) != nullptr &&
                       conversion != 0;
    if (!known) {
      // Counts as assigned; the character is then read as the start of a literal run.
      if (!suppress) ++assigned;
      continue;
    }
    if (!isText && !skipInputSpace()) break;
    c.limit = width;
    ++i;
    bool stop = false;
    switch (conversion) {
      case 'd': case 'D': case 'u': case 'U':
      case 'x': case 'X': case 'o': case 'O':
      case 'i': case 'I': {
        bool negative = false;
        if (c.Peek() == '-') {
          negative = true;
          c.Take();
        }
        int base = (conversion == 'x' || conversion == 'X') ? 16
                   : (conversion == 'o' || conversion == 'O') ? 8 : 10;
        if (conversion == 'i' || conversion == 'I') {
          if (c.Peek() == '0' && (c.PeekAt(1) == 'x' || c.PeekAt(1) == 'X')) {
            c.Take();
            c.Take();
            base = 16;
          } else if (c.Peek() == '0') {
            if (DigitValue(c.PeekAt(1), 8) < 0) {
              stop = true;
              break;
            }
            c.Take();
            base = 8;
          }
        }
        std::uint64_t value = 0;
        if (ReadDigits(c, base, value) == 0) {
          stop = true;
          break;
        }
        if (negative) value = 0 - value;
        if (!suppress) {
          StoreInteger(va_arg(ap, void*), size, value);
          ++assigned;
        }
        break;
      }
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': {
        double value = 0;
        if (!ReadFloat(c, value)) {
          stop = true;
          break;
        }
        if (!suppress) {
          void* destination = va_arg(ap, void*);
          if (size == ScanSize::Long) {
            std::memcpy(destination, &value, sizeof value);
          } else {
            const float narrow = static_cast<float>(value);
            std::memcpy(destination, &narrow, sizeof narrow);
          }
          ++assigned;
        }
        break;
      }
      case 's': case 'S': {
        c.limit = -1;
        StoreText(c, suppress ? nullptr : va_arg(ap, void*), code,
                  conversion == 's' ? sCode : bigSCode, width, true, true);
        if (!suppress) ++assigned;
        break;
      }
      case 'c': case 'C': {
        c.limit = -1;
        StoreText(c, suppress ? nullptr : va_arg(ap, void*), code,
                  conversion == 'c' ? sCode : bigSCode, width < 0 ? 1 : width, false, false);
        if (!suppress) ++assigned;
        break;
      }
      case '[': {
        if (prefix) {
          stop = true;
          break;
        }
        bool negate = false;
        if (f[i] == '^') {
          negate = true;
          ++i;
        }
        std::vector<std::uint32_t> members;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
        std::size_t first = i;
        while (f[i] != 0 && f[i] != ']') {
          if (f[i] == '-' && i != first && f[i + 1] != ']' && f[i + 1] != 0 && !members.empty()) {
            const std::uint32_t a = members.back() & 0xFF;
            const std::uint32_t b = f[i + 1] & 0xFF;
            members.pop_back();
            ranges.emplace_back(a < b ? a : b, a < b ? b : a);
            i += 2;
            continue;
          }
          members.push_back(f[i]);
          ++i;
        }
        if (f[i] == 0) {
          stop = true;
          break;
        }
        ++i;  // past "]"
        auto inSet = [&](std::uint32_t v) {
          for (std::uint32_t m : members) if (m == v) return true;
          for (const auto& r : ranges) if (v >= r.first && v <= r.second) return true;
          return false;
        };
        auto* out = static_cast<std::uint8_t*>(suppress ? nullptr : va_arg(ap, void*));
        while (!c.AtEnd() && inSet(c.Peek()) != negate) {
          std::uint8_t scratch[8];
          const int bytes = EncodeCharCodePoint(c.Peek(), code, scratch);
          if (out != nullptr) {
            std::memcpy(out, scratch, static_cast<std::size_t>(bytes));
            out += bytes;
          }
          c.Take();
        }
        if (out != nullptr) std::memset(out, 0, static_cast<std::size_t>(CharCodeUnitSize(code) > 0 ? CharCodeUnitSize(code) : 1));
        if (!suppress) ++assigned;
        break;
      }
      default:
        break;
    }
    c.limit = -1;
    if (stop) break;
  }
  va_end(ap);
  return assigned;
}

int CharCodeScan(CharCode code, int wideFlag, CharCode narrowCode, CharCode wideCode,
                 const void* input, const void* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int result = CharCodeScanV(code, wideFlag, narrowCode, wideCode, input, format, arguments);
  va_end(arguments);
  return result;
}

std::int32_t CharCodeStringToInt(CharCode code, const void* text) {
  if (text == nullptr) return 0;
  CodePointArray values;
  if (!values.Decode(text, code)) return -1;
  const std::uint32_t* v = values.values();
  std::size_t i = 0;
  while ((v[i] >= 0x09 && v[i] <= 0x0D) || v[i] == 0x20) ++i;
  bool negative = false;
  if (v[i] == '+' || v[i] == '-') {
    negative = v[i] == '-';
    ++i;
  }
  if (!IsDecimal(v[i])) return 0;
  // Most significant digit first with saturation: the same result as summing from the least
  // significant digit and clamping once the sum leaves the range.
  std::int64_t sum = 0;
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  for (; IsDecimal(v[i]); ++i) {
    sum = sum * 10 + static_cast<std::int64_t>(v[i] - '0');
    if (sum > limit) sum = limit;
  }
  return static_cast<std::int32_t>(negative ? -sum : sum);
}

std::int64_t StringToInt64(const char* text) {
  if (text == nullptr) return 0;
  const auto* p = reinterpret_cast<const std::uint8_t*>(text);
  while ((*p >= 0x09 && *p <= 0x0D) || *p == 0x20) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  std::uint64_t sum = 0;
  int digits = 0;
  for (; IsDecimal(*p); ++p) {
    if (++digits >= 256) return -1;
    sum = sum * 10 + (*p - '0');
  }
  return static_cast<std::int64_t>(negative ? 0 - sum : sum);
}

}  // namespace ZeDod
