// Expected conversions for the char-code tests, taken from glibc iconv plus the few places
// where the library's code pages knowingly differ from glibc's tables (each listed below).
#pragma once

#include <iconv.h>

#include <cstdint>
#include <optional>
#include <string>

#include "ZeDodSource/ZdChar/ZdChar.h"

namespace zdchar_test {

// One iconv direction, reset before every conversion.
class IconvConverter {
 public:
  IconvConverter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~IconvConverter() {
    if (ok()) iconv_close(cd_);
  }
  IconvConverter(const IconvConverter&) = delete;
  IconvConverter& operator=(const IconvConverter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // The whole input converted, or nothing when iconv refuses any part of it.
  std::optional<std::string> Convert(const std::string& in) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string out(in.size() * 4 + 16, '\0');
    char* inPtr = const_cast<char*>(in.data());
    char* outPtr = out.data();
    std::size_t inLeft = in.size();
    std::size_t outLeft = out.size();
    const auto failed = static_cast<std::size_t>(-1);
    if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == failed || inLeft != 0) return std::nullopt;
    if (iconv(cd_, nullptr, nullptr, &outPtr, &outLeft) == failed) return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
  }

 private:
  iconv_t cd_;
};

// iconv's name of a char code; null for 32764 and 32765, which iconv does not have.
inline const char* IconvName(ZeDod::CharCode code) {
  switch (code) {
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 1252: return "CP1252";
    case 65001: return "UTF-8";
    case 1200: return "UTF-16LE";
    case 1201: return "UTF-16BE";
    case 32766: return "UTF-32LE";
    case 32767: return "UTF-32BE";
    default: return nullptr;
  }
}

// One character of a code page: its code there and its UTF-16 unit.
struct PageCharacter {
  ZeDod::CharCode code;
  std::uint16_t characterCode;
  std::uint16_t unit;
};

// Bytes that Windows reads in these pages although glibc's tables leave them out: 932's 0x80
// and its private-use single bytes, and the five unassigned bytes of 1252 read as the C1
// controls of the same value. They convert both ways.
inline constexpr PageCharacter kWindowsOnlyCharacters[] = {
    {932, 0x80, 0x0080},  {932, 0xA0, 0xF8F0},  {932, 0xFD, 0xF8F1},  {932, 0xFE, 0xF8F2},
    {932, 0xFF, 0xF8F3},  {1252, 0x81, 0x0081}, {1252, 0x8D, 0x008D}, {1252, 0x8F, 0x008F},
    {1252, 0x90, 0x0090}, {1252, 0x9D, 0x009D},
};

// Characters with two codes in a page. The tables are filled by reading every code in
// ascending order, so the higher code is the one written; iconv writes the lower one. (Each
// pair is what iconv reads from both codes.)
inline constexpr PageCharacter kHigherCodes[] = {
    {932, 0xFA59, 0x2116}, {932, 0xFA5A, 0x2121}, {932, 0xFA4A, 0x2160}, {932, 0xFA4B, 0x2161},
    {932, 0xFA4C, 0x2162}, {932, 0xFA4D, 0x2163}, {932, 0xFA4E, 0x2164}, {932, 0xFA4F, 0x2165},
    {932, 0xFA50, 0x2166}, {932, 0xFA51, 0x2167}, {932, 0xFA52, 0x2168}, {932, 0xFA53, 0x2169},
    {932, 0x8795, 0x221A}, {932, 0x8797, 0x2220}, {932, 0x879B, 0x2229}, {932, 0x879C, 0x222A},
    {932, 0x8792, 0x222B}, {932, 0xFA5B, 0x2235}, {932, 0x8790, 0x2252}, {932, 0x8791, 0x2261},
    {932, 0x8796, 0x22A5}, {932, 0xFA58, 0x3231}, {932, 0xFA54, 0xFFE2}, {950, 0xF9F9, 0x2550},
    {950, 0xF9E9, 0x255E}, {950, 0xF9EB, 0x2561}, {950, 0xF9EA, 0x256A}, {950, 0xF9FA, 0x256D},
    {950, 0xF9FB, 0x256E}, {950, 0xF9FD, 0x256F}, {950, 0xF9FC, 0x2570},
};

// Characters glibc writes into 932 but reads back as other characters (its one-way
// mappings). The tables know only what reading the page gives, so these are dropped.
inline constexpr std::uint16_t kIconvOneWay932[] = {0x00A2, 0x00A3, 0x00A5, 0x00AC, 0x2014,
                                                    0x2016, 0x203E, 0x2212, 0x301C};

// The eight letters of 32764 that differ from 1252 (ISO/IEC 8859-15 positions).
struct ReplacedLetter {
  std::uint8_t byte;
  std::uint16_t unit;
};
inline constexpr ReplacedLetter k32764Letters[] = {{0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161},
                                                   {0xB4, 0x017D}, {0xB8, 0x017E}, {0xBC, 0x0152},
                                                   {0xBD, 0x0153}, {0xBE, 0x0178}};

inline std::string Utf32LeOf(std::uint32_t value) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

inline std::string CodeBytes(std::uint32_t characterCode) {
  if (characterCode < 0x100) return std::string(1, static_cast<char>(characterCode));
  return {static_cast<char>(characterCode >> 8), static_cast<char>(characterCode & 0xFF)};
}

inline std::uint32_t Utf32LeValue(const std::string& bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// One code page (932, 936, 949, 950, 1252) as the library's tables see it: iconv both ways,
// with the listed differences applied.
class PageReference {
 public:
  explicit PageReference(ZeDod::CharCode page)
      : page_(page), reader_("UTF-32LE", IconvName(page)), writer_(IconvName(page), "UTF-32LE") {}
  bool ok() const { return reader_.ok() && writer_.ok(); }
  IconvConverter& reader() { return reader_; }
  IconvConverter& writer() { return writer_; }

  // The Unicode value of one whole character, or none.
  std::optional<std::uint32_t> ToUnicode(const std::string& bytes) {
    for (const auto& w : kWindowsOnlyCharacters) {
      if (w.code == page_ && bytes == CodeBytes(w.characterCode)) return w.unit;
    }
    const auto wide = reader_.Convert(bytes);
    if (!wide || wide->size() != 4) return std::nullopt;
    return Utf32LeValue(*wide);
  }

  // The bytes of a Unicode character, or none.
  std::optional<std::string> FromUnicode(std::uint32_t unit) {
    for (const auto& h : kHigherCodes) {
      if (h.code == page_ && h.unit == unit) return CodeBytes(h.characterCode);
    }
    if (page_ == 932) {
      for (std::uint16_t u : kIconvOneWay932) {
        if (u == unit) return std::nullopt;
      }
    }
    for (const auto& w : kWindowsOnlyCharacters) {
      if (w.code == page_ && w.unit == unit) return CodeBytes(w.characterCode);
    }
    return writer_.Convert(Utf32LeOf(unit));
  }

 private:
  ZeDod::CharCode page_;
  IconvConverter reader_;
  IconvConverter writer_;
};

}  // namespace zdchar_test
