// CharCodeFormat: the library's printf-style engine over any char code. The output is always
// bounded by the destination size and always terminated.
#include <cstring>
#include <string>
#include <string_view>

#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdChar/ZdCharFloat.h"
#include "ZeDodSource/ZdChar/ZdCharInternal.h"

namespace ZeDod {

namespace {

// Every write goes through this cursor, and the rule it keeps is that written plus one unit never
// exceeds capacity. CharCodeFormat refuses a destination smaller than one unit before it builds an
// Output, and each writer leaves room for a terminator, so the closing zero unit always has a
// place. With a null dst the same checks and counts run but no memory is touched, which turns the
// call into a measurement. Code that advances written directly must keep the same reserve.
struct Output {
  std::uint8_t* dst;
  std::uint64_t capacity;  // bytes
  std::uint64_t written = 0;
  CharCode code;
  int unitSize;
  bool stopped = false;

  std::uint64_t Room() const { return capacity - written; }
  std::uint64_t CapacityUnits() const { return capacity / static_cast<std::uint64_t>(unitSize); }
  // One character when it fits together with the terminator.
  bool PutValue(std::uint32_t value) {
    std::uint8_t scratch[8];
    const int size = EncodeCharCodePoint(value, code, scratch);
    if (size == 0) return true;  // no form in this code: nothing to write
    // The extra unitSize is the terminator's reserve. A character of several units is written
    // whole or refused, since the size is known before anything is copied.
    if (written + static_cast<std::uint64_t>(size) + unitSize > capacity) return false;
    if (dst != nullptr) std::memcpy(dst + written, scratch, static_cast<std::size_t>(size));
    written += static_cast<std::uint64_t>(size);
    return true;
  }
  // A zero unit in the text (a character without a value in the output code).
  bool PutZeroUnit() {
    // Two units are needed here: the zero that belongs to the text and the terminator after it.
    // PutValue is bypassed because this zero must count as output.
    if (written + 2ull * unitSize > capacity) return false;
    if (dst != nullptr) std::memset(dst + written, 0, static_cast<std::size_t>(unitSize));
    written += static_cast<std::uint64_t>(unitSize);
    return true;
  }
  // Up to count copies of one ASCII character, as many as fit with the terminator; returns
  // how many. A measuring call only counts, so a run of 2^31 costs nothing.
  std::uint64_t PutRepeated(char c, std::uint64_t count) {
    std::uint8_t scratch[8];
    const int size = EncodeCharCodePoint(static_cast<std::uint8_t>(c), code, scratch);
    if (size == 0) return count;  // no form in this code: nothing to write
    const std::uint64_t terminator = static_cast<std::uint64_t>(unitSize);
    // The test before the subtraction keeps the unsigned value from wrapping. With 10 bytes of
    // room and 2-byte units, 8 bytes are usable, so a count of 6 is cut to 4.
    const std::uint64_t room = Room() > terminator ? Room() - terminator : 0;
    const std::uint64_t fit = room / static_cast<std::uint64_t>(size);
    const std::uint64_t n = count < fit ? count : fit;
    if (dst != nullptr) {
      for (std::uint64_t i = 0; i < n; ++i) {
        std::memcpy(dst + written + i * size, scratch, static_cast<std::size_t>(size));
      }
    }
    written += n * static_cast<std::uint64_t>(size);
    return n;
  }
  // A run of one ASCII character, written whole or not at all.
  bool PutRun(char c, std::uint64_t count) {
    // The check comes before any write, so a padding run that is too long leaves nothing behind.
    // The false result then ends the && chain of the integer field and its later pieces are
    // skipped.
    if ((count + 1) * static_cast<std::uint64_t>(unitSize) > Room()) return false;
    PutRepeated(c, count);
    return true;
  }
  // An ASCII text, written whole or not at all.
  bool PutWhole(std::string_view text) {
    if ((text.size() + 1) * static_cast<std::uint64_t>(unitSize) > Room()) return false;
    for (char c : text) PutValue(static_cast<std::uint8_t>(c));
    return true;
  }
  // ASCII characters one at a time; false at the first that does not fit.
  bool PutChars(const std::string& text) {
    for (char c : text) {
      if (!PutValue(static_cast<std::uint8_t>(c))) return false;
    }
    return true;
  }
  // Writes what fits, unlike PutRun, and reports false when the run was cut, so that the pieces
  // after it are not attempted.
  bool PutCharRun(char c, std::uint64_t count) { return PutRepeated(c, count) == count; }
  void AfterOutput() {
    // Room for one unit is room for the terminator alone, so the format walk has nothing left to
    // gain and ends.
    if (Room() <= static_cast<std::uint64_t>(unitSize)) stopped = true;
  }
};

// Only H, LL and I64 change how an integer argument is read. The others are recognised so that
// they are consumed as part of the field, and their arguments are read as plain int. Characters
// and strings ignore the prefix and choose their code by the case of the conversion letter.
enum class SizePrefix { None, H, L, LL, W, I, I32, I64 };

// A width or precision of -1 means not given. A precision of 0 is different: it is what a lone '.'
// sets.
struct FieldFormat {
  bool alternate = false, zero = false, left = false, plus = false, space = false;
  long width = -1;
  long precision = -1;
  SizePrefix size = SizePrefix::None;
};

bool Is64(const FieldFormat& s) { return s.size == SizePrefix::LL || s.size == SizePrefix::I64; }

// The padding of a field of `used` units. A width beyond the destination only means padding
// that cannot all be written, so the padding is clamped to the destination's units: what is
// written does not change, and no count grows with a width of 2^31.
std::uint64_t FieldFill(const FieldFormat& field, std::uint64_t used, const Output& out) {
  // Returning when the text already fills the width also keeps the unsigned subtraction below from
  // wrapping. A negative width ends here as well and gives no padding.
  if (field.width <= 0 || static_cast<std::uint64_t>(field.width) <= used) return 0;
  const std::uint64_t fill = static_cast<std::uint64_t>(field.width) - used;
  return fill < out.CapacityUnits() ? fill : out.CapacityUnits();
}

// Every double has at most 767 significant digits and 1074 fraction digits, so no rounding
// happens at a precision of 1100 or more: beyond that and beyond the destination's units, a
// larger precision only adds zeros that cannot be written, and the precision is clamped there.
constexpr std::uint64_t kPrecisionWithoutRounding = 1100;

int FloatPrecision(long precision, const Output& out) {
  // The negative value is passed on so that FormatFloatText can apply its own default of 6 digits.
  if (precision < 0) return -1;
  std::uint64_t limit = out.CapacityUnits();
  if (limit < kPrecisionWithoutRounding) limit = kPrecisionWithoutRounding;
  // Keeps the result within int, because a destination can have more units than an int can count.
  if (limit > 0x7FFFFFFFu) limit = 0x7FFFFFFFu;
  return static_cast<int>(static_cast<std::uint64_t>(precision) < limit ? precision : limit);
}

// Builds sign, prefix, leading zeros and digits separately, then writes them in the order the
// alignment asks for. Leading zeros come from the precision and padding from the width: 7 with
// width 8 and precision 3 has 2 leading zeros, uses 3 units and gets 5 spaces, giving "     007".
void FormatIntegerField(Output& out, const FieldFormat& fieldIn, std::uint64_t magnitude, bool negative,
                        bool isSigned, int base, bool upper) {
  FieldFormat field = fieldIn;
  if (field.precision < 0) {
    field.precision = 1;
  } else {
    // An explicit precision already fixes the number of digits, so the zero flag is dropped and
    // the width is filled with spaces.
    field.zero = false;
  }
  if (field.left) field.zero = false;
  const char* sign = "";
  if (isSigned) {
    if (negative) sign = "-";
    else if (field.plus) sign = "+";
    else if (field.space) sign = " ";
  }
  const char* prefix = "";
  // Signed conversions take a sign and unsigned ones a base prefix, so a field never carries both.
  if (field.alternate && !isSigned) {
    if (base == 8) prefix = "0";
    if (base == 16) prefix = upper ? "0X" : "0x";
  }
  static const char kDigits[] = "0123456789abcdef0123456789ABCDEF";
  char digitBuffer[72];
  std::size_t digitCount = 0;
  // Digits come out lowest first and are stored from the end of the buffer backwards, which leaves
  // them in reading order. The loop body runs once even for 0, so zero gives "0". The longest
  // case, a 64-bit value in octal, needs 22 of the 72 places.
  do {
    // The table holds both letter cases, 16 entries apart: remainder 15 picks entry 15, 'f', or
    // entry 31, 'F'.
    digitBuffer[sizeof digitBuffer - 1 - digitCount++] = kDigits[(upper ? 16 : 0) + magnitude % base];
    magnitude /= base;
  } while (magnitude != 0);
  const std::string digits(digitBuffer + sizeof digitBuffer - digitCount, digitCount);
  const std::uint64_t leading =
      field.precision > static_cast<long>(digits.size()) ? field.precision - digits.size() : 0;
  const std::uint64_t used = std::strlen(sign) + std::strlen(prefix) + leading + digits.size();
  const std::uint64_t fill = FieldFill(field, used, out);
  if (field.left) {
    out.PutWhole(sign) && out.PutWhole(prefix) && out.PutRun('0', leading) &&
        out.PutWhole(digits) && out.PutRun(' ', fill);
  } else if (field.zero) {
    // Zero padding goes after the sign and prefix, otherwise the zeros would stand before the
    // minus: -5 in width 5 must read "-0005".
    out.PutWhole(sign) && out.PutWhole(prefix) && out.PutRun('0', fill) &&
        out.PutRun('0', leading) && out.PutWhole(digits);
  } else {
    out.PutRun(' ', fill) && out.PutWhole(sign) && out.PutWhole(prefix) &&
        out.PutRun('0', leading) && out.PutWhole(digits);
  }
}

// Unlike the integer field, a precision does not cancel the zero flag here, and a field that is
// too long is cut character by character instead of dropping whole pieces. With 8 one-byte units,
// 1.5 at width 10 and precision 2 gives 6 spaces and the "1", then the terminator.
void FormatFloatField(Output& out, const FieldFormat& fieldIn, double value, char conversion) {
  FieldFormat field = fieldIn;
  if (field.left) field.zero = false;
  const FloatText text =
      FormatFloatText(value, conversion, FloatPrecision(field.precision, out), field.alternate);
  std::string sign;
  if (text.negative) sign = "-";
  else if (field.plus) sign = "+";
  else if (field.space) sign = " ";
  const std::uint64_t used = sign.size() + text.prefix.size() + text.Length();
  const std::uint64_t fill = FieldFill(field, used, out);
  // The zeros between head and tail stay a count up to this point. They must be written before the
  // tail, which holds the exponent.
  auto body = [&] {
    return out.PutChars(text.head) && out.PutCharRun('0', text.zeros) && out.PutChars(text.tail);
  };
  if (field.left) {
    out.PutChars(sign) && out.PutChars(text.prefix) && body() && out.PutCharRun(' ', fill);
  } else if (field.zero) {
    out.PutChars(sign) && out.PutChars(text.prefix) && out.PutCharRun('0', fill) && body();
  } else {
    out.PutCharRun(' ', fill) && out.PutChars(sign) && out.PutChars(text.prefix) && body();
  }
}

// The field counts as one unit for padding, whatever the encoded size of the character, so width 5
// adds 4 padding characters.
void FormatCharField(Output& out, const FieldFormat& field, std::uint32_t unit, CharCode argumentCode) {
  const int argumentUnit = CharCodeUnitSize(argumentCode);
  // The argument arrives as an int, so a negative char carries sign bits: 0xFFFFFFE9 must become
  // 0xE9 before it is looked up or written.
  if (argumentUnit == 1) unit &= 0xFF;
  if (argumentUnit == 2) unit &= 0xFFFF;
  std::uint32_t value = unit;
  if (argumentCode != out.code) value = MapCodePoint(unit, argumentCode, out.code);
  const std::uint64_t fill = FieldFill(field, 1, out);
  // A zero argument, or one that maps to zero, is still written as a unit and counted in the
  // result.
  auto character = [&] { return value == 0 ? out.PutZeroUnit() : out.PutValue(value); };
  if (field.left) {
    character() && out.PutCharRun(' ', fill);
  } else {
    out.PutCharRun(field.zero ? '0' : ' ', fill) && character();
  }
}

void FormatStringField(Output& out, const FieldFormat& field, const void* text, CharCode argumentCode) {
  // A null string prints nothing at all, not even the padding of its width.
  if (text == nullptr) return;
  const std::uint8_t* units = static_cast<const std::uint8_t*>(text);
  void* heap = nullptr;
  std::uint8_t stack[512];
  if (argumentCode != out.code) {
    const std::uint64_t sourceUnits = CharCodeStrLength(argumentCode, text);
    // Reserves eight output units for each source unit and for the terminator. With 2-byte output
    // units, the 512-byte stack buffer serves texts of up to 31 units; longer ones go to the heap.
    const std::uint64_t size = (sourceUnits + 1) * out.unitSize * 8;
    std::uint8_t* buffer = stack;
    if (size > sizeof stack) {
      if (size > 0x7FFFFFFFull) return;
      heap = CharScratchAlloc(static_cast<std::size_t>(size));
      if (heap == nullptr) return;
      buffer = static_cast<std::uint8_t*>(heap);
    }
    if (ConvertStringCharCode(text, -1, argumentCode, buffer, static_cast<std::uint32_t>(size), out.code) <= 0) {
      // A failed conversion is treated as an empty string, so the field's padding is still
      // written.
      std::memset(buffer, 0, static_cast<std::size_t>(out.unitSize));
    }
    units = buffer;
  }
  std::uint64_t length = CharCodeStrLength(out.code, units);
  // Precision is applied after the conversion, so it counts units of the output code and not of
  // the argument's code.
  if (field.precision >= 0 && static_cast<std::uint64_t>(field.precision) < length) length = static_cast<std::uint64_t>(field.precision);
  const std::uint64_t fill = FieldFill(field, length, out);
  // Room() is at least one unit here, so the subtraction of the terminator cannot wrap. The false
  // result for a cut text keeps left-aligned padding from following it.
  auto copy = [&] {
    // Cut to the units that fit before the terminator (a character may be cut).
    const std::uint64_t roomUnits = out.Room() / out.unitSize - 1;
    const std::uint64_t n = length < roomUnits ? length : roomUnits;
    if (out.dst != nullptr) std::memcpy(out.dst + out.written, units, static_cast<std::size_t>(n * out.unitSize));
    out.written += n * out.unitSize;
    return n == length;
  };
  if (field.left) {
    copy() && out.PutCharRun(' ', fill);
  } else {
    out.PutCharRun(field.zero ? '0' : ' ', fill) && copy();
  }
  // units may point into this block, so it can only be released after the copy. The early returns
  // above happen before a block is held.
  if (heap != nullptr) CharScratchFree(heap);
}

bool IsDigit(std::uint32_t v) { return v >= '0' && v <= '9'; }

}  // namespace

// Walks the decoded format once, copying plain values and handing each conversion to its field
// function. The format must be in outputCode. A nonzero wideFlag makes %s and %c read wideCode and
// %S and %C narrowCode; zero swaps them. The result is the number of units written without the
// terminator, so cut text returns its cut length. It is 0 for an unknown output code or a zero
// size, and -1 when the format cannot be decoded.
int CharCodeFormat(CharCode outputCode, int wideFlag, CharCode narrowCode, CharCode wideCode,
                   void* destination, std::uint32_t destinationSize, const void* format,
                   va_list arguments) {
  const int unitSize = CharCodeUnitSize(outputCode);
  if (unitSize < 0) return 0;
  // destinationSize counts units, not bytes. The product is 64-bit because a large count times the
  // unit size can exceed 32 bits.
  const std::uint64_t capacity = static_cast<std::uint64_t>(destinationSize) * unitSize;
  if (capacity < static_cast<std::uint64_t>(unitSize)) return 0;
  CodePointArray formatValues;
  if (!formatValues.Decode(format, outputCode)) return -1;
  Output out{static_cast<std::uint8_t*>(destination), capacity, 0, outputCode, unitSize};
  if (out.dst != nullptr) std::memset(out.dst, 0, static_cast<std::size_t>(unitSize));

  va_list ap;
  // The walk reads from its own copy, so the caller's list keeps its position. Every way out of
  // the loop below is a break and not a return, because the copy must reach va_end.
  va_copy(ap, arguments);
  const CharCode sCode = wideFlag ? wideCode : narrowCode;
  const CharCode bigSCode = wideFlag ? narrowCode : wideCode;
  const std::uint32_t* f = formatValues.values();
  std::size_t i = 0;
  while (f[i] != 0 && !out.stopped) {
    if (f[i] != '%') {
      if (!out.PutValue(f[i])) break;
      ++i;
      out.AfterOutput();
      continue;
    }
    // Only a '%' directly after the first is handled here. In "%5%" the second one reaches the
    // switch as an unknown conversion and prints a plain "%" without padding.
    if (f[i + 1] == '%') {
      if (!out.PutValue('%')) break;
      i += 2;
      out.AfterOutput();
      continue;
    }
    ++i;
    FieldFormat field;
    bool widthDigits = false, dot = false, prefixSeen = false, converted = false;
    // Reads flags, width, precision and size prefix in that order. A value out of order leaves the
    // loop with converted still false: in "%5-d" the '-' comes after the width, so the field is
    // dropped and "-d" is printed as text.
    while (f[i] != 0) {
      const std::uint32_t v = f[i];
      if (v == '#' || v == '+' || v == '-' || v == ' ') {
        if (widthDigits || dot || prefixSeen) break;
        if (v == '#') field.alternate = true;
        if (v == '+') field.plus = true;
        if (v == '-') field.left = true;
        if (v == ' ') field.space = true;
        ++i;
      } else if (v == '0' && !widthDigits && !dot) {
        if (prefixSeen) break;
        field.zero = true;
        ++i;
      } else if (IsDigit(v)) {
        if (prefixSeen) break;
        std::uint32_t number = 0;
        int taken = 0;
        while (IsDigit(f[i])) {
          // The number wraps at 32 bits and may turn negative in the cast below, which then counts
          // as no width or no precision: 4294967295 becomes -1. Digits after the first 1024 are
          // consumed without changing the value.
          if (taken < 1024) number = number * 10 + (f[i] - '0');
          ++taken;
          ++i;
        }
        const long value = static_cast<std::int32_t>(number);
        if (dot) field.precision = value;
        else {
          field.width = value;
          widthDigits = true;
        }
      } else if (v == '.') {
        if (dot || prefixSeen) break;
        dot = true;
        field.precision = 0;
        ++i;
      } else if (v == '*') {
        if (prefixSeen) break;
        const long value = va_arg(ap, int);
        if (dot) field.precision = value;
        else {
          // A negative width argument means no width and does not switch on left alignment. A
          // negative precision is kept as it is, since the field functions read it as not given.
          field.width = value < 0 ? -1 : value;
          widthDigits = true;
        }
        ++i;
      } else if (v == 'h') {
        field.size = SizePrefix::H;
        // From here on flags, digits, '.' and '*' end the field. Another size prefix is still
        // accepted and replaces this one.
        prefixSeen = true;
        ++i;
      } else if (v == 'l') {
        if (f[i + 1] == 'l') {
          field.size = SizePrefix::LL;
          i += 2;
        } else {
          field.size = SizePrefix::L;
          ++i;
        }
        prefixSeen = true;
      } else if (v == 'w') {
        field.size = SizePrefix::W;
        prefixSeen = true;
        ++i;
      } else if (v == 'I') {
        // The && stops at the first mismatch, so the look-ahead cannot run past the zero that ends
        // the format.
        if (f[i + 1] == '6' && f[i + 2] == '4') {
          field.size = SizePrefix::I64;
          i += 3;
        } else if (f[i + 1] == '3' && f[i + 2] == '2') {
          field.size = SizePrefix::I32;
          i += 3;
        } else {
          field.size = SizePrefix::I;
          ++i;
        }
        prefixSeen = true;
      } else {
        converted = true;
        break;
      }
    }
    if (!converted) {
      // The field ended without a conversion: what it consumed is dropped and the
      // walk goes on with this value as plain text.
      if (f[i] == 0) break;
      if (!out.PutValue(f[i])) break;
      ++i;
      out.AfterOutput();
      continue;
    }
    const std::uint32_t c = f[i];
    bool known = true;
    switch (c) {
      case 'd':
      case 'i': {
        std::int64_t value;
        if (Is64(field)) value = va_arg(ap, long long);
        else if (field.size == SizePrefix::H) value = static_cast<std::int16_t>(va_arg(ap, int));
        else value = va_arg(ap, int);
        // Negating in unsigned arithmetic also covers the lowest 64-bit value, whose magnitude
        // 2^63 does not fit a signed type.
        const std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
        FormatIntegerField(out, field, magnitude, value < 0, true, 10, false);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        std::uint64_t value;
        if (Is64(field)) value = va_arg(ap, unsigned long long);
        else if (field.size == SizePrefix::H) value = static_cast<std::uint16_t>(va_arg(ap, unsigned));
        else value = va_arg(ap, unsigned);
        const int base = c == 'u' ? 10 : (c == 'o' ? 8 : 16);
        FormatIntegerField(out, field, value, false, false, base, c == 'X');
        break;
      }
      case 'p': {
        const auto value = reinterpret_cast<std::uintptr_t>(va_arg(ap, void*));
        FieldFormat pointerField = field;
        // Gives at least eight upper-case hex digits, so 0x1A2B prints as 00001A2B. Setting a
        // precision also turns off the zero flag, and wider fields are filled with spaces.
        pointerField.precision = 8;
        FormatIntegerField(out, pointerField, value, false, false, 16, true);
        break;
      }
      case 'c':
      case 'C': {
        const std::uint32_t unit = static_cast<std::uint32_t>(va_arg(ap, int));
        FormatCharField(out, field, unit, c == 'c' ? sCode : bigSCode);
        break;
      }
      case 's':
      case 'S': {
        const void* text = va_arg(ap, const void*);
        FormatStringField(out, field, text, c == 's' ? sCode : bigSCode);
        break;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        FormatFloatField(out, field, va_arg(ap, double), static_cast<char>(c));
        break;
      // These print nothing and take no argument. If the caller passes one for them, the next
      // conversion reads it instead.
      case 'n':
      case 'Z':
        break;
      default:
        // An unknown letter loses its flags and width and prints as itself: "%5k" gives "k".
        known = false;
        break;
    }
    if (!known) {
      // Not a conversion: the value is plain text.
      if (!out.PutValue(c)) break;
    }
    ++i;
    out.AfterOutput();
  }
  va_end(ap);
  // Terminates at the position reached, whether the format ended or the room ran out. The reserve
  // kept by Output guarantees this unit.
  if (out.dst != nullptr) std::memset(out.dst + out.written, 0, static_cast<std::size_t>(unitSize));
  return static_cast<int>(out.written / static_cast<std::uint64_t>(unitSize));
}

// The size passed on is only a nominal limit, so the destination must hold the whole text and its
// terminator. A null destination returns the length instead.
int CharCodeFormatV(CharCode outputCode, int wideFlag, CharCode narrowCode, CharCode wideCode,
                    void* destination, const void* format, va_list arguments) {
  return CharCodeFormat(outputCode, wideFlag, narrowCode, wideCode, destination, 0x7FFFFFFF,
                        format, arguments);
}

int CharCodeFormatUnbounded(CharCode outputCode, int wideFlag, CharCode narrowCode,
                            CharCode wideCode, void* destination, const void* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int result = CharCodeFormatV(outputCode, wideFlag, narrowCode, wideCode, destination,
                                     format, arguments);
  va_end(arguments);
  return result;
}

int CharCodeFormatBounded(CharCode outputCode, int wideFlag, CharCode narrowCode,
                          CharCode wideCode, void* destination, std::uint32_t destinationSize,
                          const void* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int result = CharCodeFormat(outputCode, wideFlag, narrowCode, wideCode, destination,
                                    destinationSize, format, arguments);
  va_end(arguments);
  return result;
}

// The destination must have room for 2048 output units, terminator included; longer text is cut
// there. In this and the other wide entry points %s takes wide text and %S takes text in the
// narrow code.
int WideFormatToBuffer(char16_t* destination, const char16_t* format, va_list arguments) {
  return CharCodeFormat(GetWideCharCode(), 1, GetTextCharCode(), GetWideCharCode(), destination,
                        2048, format, arguments);
}

int WideFormatV(char16_t* destination, const char16_t* format, va_list arguments) {
  return CharCodeFormatV(GetWideCharCode(), 1, GetTextCharCode(), GetWideCharCode(), destination,
                         format, arguments);
}

// destinationSize is in units of the wide code and includes the terminator, so a size of 0 writes
// nothing and returns 0.
int WideFormatBounded(char16_t* destination, std::uint32_t destinationSize,
                      const char16_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int result = CharCodeFormat(GetWideCharCode(), 1, GetTextCharCode(), GetWideCharCode(),
                                    destination, destinationSize, format, arguments);
  va_end(arguments);
  return result;
}

// Has no size argument: the buffer must hold up to eleven characters, as for -2147483648, and a
// zero unit. An unknown code returns the buffer unchanged.
void* CharCodeIntToString(CharCode code, std::int32_t value, void* buffer) {
  const int unitSize = CharCodeUnitSize(code);
  if (unitSize < 0) return buffer;
  auto* p = static_cast<std::uint8_t*>(buffer);
  char digits[16];
  int n = 0;
  // Unsigned negation gives the lowest value its magnitude 2147483648, which an int32 cannot hold.
  std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  do {
    // Digits are collected lowest first and written back in reverse: -120 stores '0', '2', '1',
    // and the output is "-120".
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) p += EncodeCharCodePoint('-', code, p);
  while (n > 0) p += EncodeCharCodePoint(static_cast<std::uint8_t>(digits[--n]), code, p);
  std::memset(p, 0, static_cast<std::size_t>(unitSize));
  return buffer;
}

}  // namespace ZeDod
