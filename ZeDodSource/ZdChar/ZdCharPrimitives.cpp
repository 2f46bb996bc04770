// Character primitives: unit sizes, character lengths, reading and writing one code value,
// and mapping code values between char codes through the code-page tables.
#include <cstring>

#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdChar/ZdCharInternal.h"

namespace ZeDod {

int CharCodeUnitSize(CharCode code) {
  switch (code) {
    case CHARCODE_SHIFTJIS:
    case CHARCODE_GB2312:
    case CHARCODE_UHC:
    case CHARCODE_BIG5:
    case CHARCODE_WINDOWS_1252:
    case CHARCODE_ISO_IEC_8859_15:
    case CHARCODE_ASCII:
    case CHARCODE_UTF8:
      return 1;
    case CHARCODE_UTF16LE:
    case CHARCODE_UTF16BE:
      return 2;
    case CHARCODE_UTF32LE:
    case CHARCODE_UTF32BE:
      return 4;
    default:
      return -1;
  }
}

int GetCharCodeUnitSize(CharCode code) { return CharCodeUnitSize(code); }

int CharByteCount(const void* text, CharCode code) {
  const auto* p = static_cast<const std::uint8_t*>(text);
  switch (code) {
    case CHARCODE_SHIFTJIS:
      return IsShiftJisLeadByte(p[0]) ? 2 : 1;
    case CHARCODE_GB2312:
    case CHARCODE_UHC:
    case CHARCODE_BIG5:
      return IsDoubleByteLeadByte(p[0]) ? 2 : 1;
    case CHARCODE_WINDOWS_1252:
    case CHARCODE_ISO_IEC_8859_15:
    case CHARCODE_ASCII:
      return 1;
    case CHARCODE_UTF32LE:
    case CHARCODE_UTF32BE:
      return 4;
    case CHARCODE_UTF16LE:
      return (p[1] & 0xFC) == 0xD8 ? 4 : 2;
    case CHARCODE_UTF16BE:
      return (p[0] & 0xFC) == 0xD8 ? 4 : 2;
    case CHARCODE_UTF8:
      return Utf8SequenceLength(p[0]);
    default:
      return -1;
  }
}

int CharByteCountByCode(CharCode code, const void* text) { return CharByteCount(text, code); }

bool IsZeroUnit(const std::uint8_t* p, int unitSize) {
  for (int i = 0; i < unitSize; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

int SafeCharByteCount(const void* text, CharCode code) {
  const auto* p = static_cast<const std::uint8_t*>(text);
  const int unitSize = CharCodeUnitSize(code);
  if (unitSize < 0) return -1;
  const int count = CharByteCount(text, code);
  if (count <= unitSize) return count;
  // A lead byte or high surrogate right before the terminator: the character is cut short.
  for (int offset = unitSize; offset < count; offset += unitSize) {
    if (IsZeroUnit(p + offset, unitSize)) return 0;
  }
  return count;
}

std::uint32_t ReadCharCodePoint(const void* text, CharCode code, int* bytes, int* units) {
  const auto* p = static_cast<const std::uint8_t*>(text);
  const int unitSize = CharCodeUnitSize(code);
  int dummy = 0;
  if (bytes == nullptr) bytes = &dummy;
  if (unitSize < 0) {
    *bytes = 0;
    return 0;
  }
  if (IsZeroUnit(p, unitSize)) {
    *bytes = unitSize;
    return 0;
  }
  const int count = SafeCharByteCount(text, code);
  if (count <= 0) {
    *bytes = 0;
    return 0;
  }
  *bytes = count;
  *units += count / unitSize;
  switch (code) {
    case CHARCODE_SHIFTJIS:
    case CHARCODE_GB2312:
    case CHARCODE_UHC:
    case CHARCODE_BIG5:
      return count == 2 ? p[0] * 256u + p[1] : p[0];
    case CHARCODE_WINDOWS_1252:
    case CHARCODE_ISO_IEC_8859_15:
    case CHARCODE_ASCII:
      return p[0];
    case CHARCODE_UTF16LE:
    case CHARCODE_UTF16BE: {
      const bool big = code == CHARCODE_UTF16BE;
      const std::uint32_t first = big ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
      if (count == 2) return first;
      const std::uint32_t second = big ? (p[2] << 8 | p[3]) : (p[3] << 8 | p[2]);
      return ((first & 0x3FF) * 1024 + (second & 0x3FF)) + 0x10000;
    }
    case CHARCODE_UTF32LE:
      return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    case CHARCODE_UTF32BE:
      return static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    case CHARCODE_UTF8:
      return Utf8SequenceValue(p, count);
    default:
      return 0;
  }
}

std::uint32_t GetCharCodePoint(const void* text, CharCode code, int* bytes) {
  int units = 0;
  return ReadCharCodePoint(text, code, bytes, &units);
}

namespace {

// Encodes one value into out (up to 8 bytes); returns its size or 0 when the code cannot
// hold it.
int EncodeToScratch(std::uint32_t value, CharCode code, std::uint8_t* out) {
  switch (code) {
    case CHARCODE_SHIFTJIS:
    case CHARCODE_GB2312:
    case CHARCODE_UHC:
    case CHARCODE_BIG5:
      if (value < 256) {
        out[0] = static_cast<std::uint8_t>(value);
        return 1;
      }
      out[0] = static_cast<std::uint8_t>(value >> 8);
      out[1] = static_cast<std::uint8_t>(value);
      return 2;
    case CHARCODE_WINDOWS_1252:
    case CHARCODE_ISO_IEC_8859_15:
    case CHARCODE_ASCII:
      out[0] = static_cast<std::uint8_t>(value);
      return 1;
    case CHARCODE_UTF16LE:
    case CHARCODE_UTF16BE: {
      if (value > 0x10FFFF) return 0;
      const bool big = code == CHARCODE_UTF16BE;
      auto put = [&](int at, std::uint32_t unit) {
        out[at + (big ? 0 : 1)] = static_cast<std::uint8_t>(unit >> 8);
        out[at + (big ? 1 : 0)] = static_cast<std::uint8_t>(unit);
      };
      if (value < 0x10000) {
        put(0, value);
        return 2;
      }
      put(0, 0xD800 | (((value >> 10) - 64) & 0x3FF));
      put(2, 0xDC00 | (value & 0x3FF));
      return 4;
    }
    case CHARCODE_UTF32LE:
    case CHARCODE_UTF32BE:
      for (int i = 0; i < 4; ++i) {
        const int shift = code == CHARCODE_UTF32LE ? 8 * i : 8 * (3 - i);
        out[i] = static_cast<std::uint8_t>(value >> shift);
      }
      return 4;
    case CHARCODE_UTF8:
      return EncodeUtf8(value, out);
    default:
      return 0;
  }
}

}  // namespace

int EncodeUtf8(std::uint32_t value, std::uint8_t* out) {
  if (value < 0x80) {
    out[0] = static_cast<std::uint8_t>(value);
    return 1;
  }
  int count;
  std::uint8_t lead;
  if (value < 0x800) {
    count = 2;
    lead = 0xC0;
  } else if (value < 0x10000) {
    count = 3;
    lead = 0xE0;
  } else if (value < 0x200000) {
    count = 4;
    lead = 0xF0;
  } else if (value < 0x4000000) {
    count = 5;
    lead = 0xF8;
  } else if (value < 0x80000000u) {
    count = 6;
    lead = 0xFC;
  } else {
    return 0;
  }
  for (int i = count - 1; i > 0; --i) {
    out[i] = static_cast<std::uint8_t>(0x80 | (value & 0x3F));
    value >>= 6;
  }
  out[0] = static_cast<std::uint8_t>(lead | value);
  return count;
}

int WriteCharCodePoint(std::uint32_t value, CharCode code, void* dst, std::uint32_t room) {
  std::uint8_t scratch[8];
  const int size = EncodeToScratch(value, code, scratch);
  if (size == 0 || room < static_cast<std::uint32_t>(size)) return 0;
  if (dst != nullptr) std::memcpy(dst, scratch, static_cast<std::size_t>(size));
  return size;
}

int PutCharCodePoint(std::uint32_t value, CharCode code, void* dst, std::uint32_t room) {
  return WriteCharCodePoint(value, code, dst, room);
}

int EncodeCharCodePoint(std::uint32_t value, CharCode code, void* dst) {
  std::uint8_t scratch[8];
  const int size = EncodeToScratch(value, code, scratch);
  if (size != 0 && dst != nullptr) std::memcpy(dst, scratch, static_cast<std::size_t>(size));
  return size;
}

namespace {

bool IsUnicodeCode(CharCode code) {
  return code == CHARCODE_UTF8 || code == CHARCODE_UTF16LE || code == CHARCODE_UTF16BE ||
         code == CHARCODE_UTF32LE || code == CHARCODE_UTF32BE;
}

}  // namespace

std::uint32_t MapCodePointBetweenCharCodes(std::uint32_t value, CharCode sourceCode,
                                           CharCode targetCode) {
  if (sourceCode == targetCode) return value;
  if (IsTableCharCode(sourceCode)) {
    if (targetCode == CHARCODE_ASCII) return value <= 255 ? value : 0;
    const std::uint32_t unit = value <= 0xFFFF ? TableToUnicode(sourceCode, value) : 0;
    if (IsTableCharCode(targetCode)) return TableFromUnicode(targetCode, unit);
    if (IsUnicodeCode(targetCode)) return unit;
    return 0;
  }
  if (IsUnicodeCode(sourceCode)) {
    if (IsTableCharCode(targetCode)) return value > 0xFFFF ? 0 : TableFromUnicode(targetCode, value);
    if (targetCode == CHARCODE_ASCII) return value <= 255 ? value : 0;
    if (IsUnicodeCode(targetCode)) return value;
    return 0;
  }
  if (sourceCode == CHARCODE_ASCII) return value;
  return 0;
}

std::uint32_t MapCodePoint(std::uint32_t value, CharCode sourceCode, CharCode targetCode) {
  InitializeCharCodeSystemIfNeeded();
  if (IsTableCharCode(sourceCode)) BuildCharCodeTables(sourceCode);
  if (IsTableCharCode(targetCode)) BuildCharCodeTables(targetCode);
  return MapCodePointBetweenCharCodes(value, sourceCode, targetCode);
}

int DecodeToCodePoints(const void* text, CharCode code, std::uint32_t* values) {
  const auto* p = static_cast<const std::uint8_t*>(text);
  int characters = 0;
  for (;;) {
    int bytes = 0;
    int units = 0;
    const std::uint32_t value = ReadCharCodePoint(p, code, &bytes, &units);
    if (value == 0 || bytes == 0) break;
    if (values != nullptr) values[characters] = value;
    ++characters;
    p += bytes;
  }
  if (values != nullptr) values[characters] = 0;
  return 4 * (characters + 1);
}

}  // namespace ZeDod
