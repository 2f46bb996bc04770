// Text of a floating-point conversion, generated from the exact value of the double.
#pragma once

#include <cstdint>
#include <string>

namespace ZeDod {

// head, then `zeros` '0' characters, then tail: a precision far beyond the digits a double
// has becomes a count instead of a huge scratch text.
struct FloatText {
  bool negative = false;
  std::string prefix;  // "0x" of the hexadecimal form
  std::string head;
  std::uint64_t zeros = 0;
  std::string tail;
  std::uint64_t Length() const { return head.size() + zeros + tail.size(); }
};

// conversion: e E f g G a A; precision < 0 = default; alternate = the # flag.
FloatText FormatFloatText(double value, char conversion, int precision, bool alternate);

}  // namespace ZeDod
