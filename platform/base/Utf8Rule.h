// The one rule by which every UTF-8 reader of the program (the library's char-code layer,
// the stand-ins' conversions, the engine's checks) tells a character from bytes that only
// look like one. A character is accepted when its continuation bytes are 10xxxxxx, it is the
// shortest form of its value, its value is no surrogate (U+D800..U+DFFF) and at most U+10FFFF.
// Everything else - the two-byte "C0 AE" for ".", a five-byte form, an encoded surrogate - is
// no character: a reader refuses it or reads U+FFFD, never the value its bits would spell, so
// a name checked as bytes cannot turn into "." or "/" once decoded.
//
// Readers differ only in how far they step over bytes they refuse; which bytes they refuse is
// decided here.
#pragma once

#include <cstddef>
#include <string_view>

inline constexpr char32_t kZdUtf8Replacement = 0xFFFD;

// The bytes a lead byte claims for its character as its high bits announce them: 1 for
// 00..7F, 2 to 6 for C0..FD (forms the rule refuses included), 0 for a byte that cannot
// start a character (80..BF, FE, FF).
constexpr int ZdUtf8LeadLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC0) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  if (lead < 0xFC) return 5;
  if (lead < 0xFE) return 6;
  return 0;
}

constexpr bool ZdUtf8IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Whether a value read from a sequence of this many bytes is a character: the shortest form of
// a scalar value.
constexpr bool ZdUtf8Accepts(char32_t value, int length) {
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  switch (length) {
    case 1: return value < 0x80;
    case 2: return value >= 0x80 && value < 0x800;
    case 3: return value >= 0x800 && value < 0x10000;
    case 4: return value >= 0x10000;
    default: return false;
  }
}

// The value of the `length` bytes at p (the length its lead byte claims); false when they are
// no character by the rule. Reads exactly `length` bytes.
constexpr bool ZdUtf8Decode(const unsigned char* p, int length, char32_t* value) {
  if (length < 1 || length > 4 || ZdUtf8LeadLength(p[0]) != length) return false;
  constexpr unsigned char kLeadBits[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t v = p[0] & kLeadBits[length];
  for (int k = 1; k < length; ++k) {
    if (!ZdUtf8IsContinuation(p[k])) return false;
    v = v << 6 | (p[k] & 0x3F);
  }
  if (!ZdUtf8Accepts(v, length)) return false;
  *value = v;
  return true;
}

// Whether every byte of the text belongs to a character the rule accepts.
inline bool ZdIsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const int length = ZdUtf8LeadLength(static_cast<unsigned char>(text[i]));
    if (length == 0 || static_cast<std::size_t>(length) > text.size() - i) return false;
    char32_t value = 0;
    if (!ZdUtf8Decode(reinterpret_cast<const unsigned char*>(text.data() + i), length, &value)) return false;
    i += static_cast<std::size_t>(length);
  }
  return true;
}
