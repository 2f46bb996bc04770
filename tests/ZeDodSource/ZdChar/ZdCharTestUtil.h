// Byte helpers for the char-code tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zdchar_test {

inline std::vector<std::uint8_t> Bytes(const std::string& s) {
  return std::vector<std::uint8_t>(s.begin(), s.end());
}

// The bytes of a string plus a terminator of unitSize zero bytes, in a heap block of exactly
// that size so that the sanitizer sees any read past the terminator.
inline std::vector<std::uint8_t> Terminated(const std::string& s, int unitSize) {
  std::vector<std::uint8_t> v(s.begin(), s.end());
  v.insert(v.end(), static_cast<std::size_t>(unitSize), 0);
  return v;
}

inline std::string Utf16Le(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

inline std::string Utf16Be(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    out += static_cast<char>(c >> 8);
    out += static_cast<char>(c & 0xFF);
  }
  return out;
}

inline std::string Utf32Le(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((c >> (8 * i)) & 0xFF);
  }
  return out;
}

inline std::string Utf32Be(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) {
    for (int i = 3; i >= 0; --i) out += static_cast<char>((c >> (8 * i)) & 0xFF);
  }
  return out;
}

}  // namespace zdchar_test
