// String functions over strings of any char code: unit-based copy, append, length, compare
// and search, character-aware counting, stepping, case folding, and the wrappers bound to
// the library's text and wide char codes.
#include <cstring>

#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdChar/ZdCharInternal.h"

namespace ZeDod {

namespace {

std::uint32_t UnitAt(const std::uint8_t* p, int unitSize) {
  switch (unitSize) {
    case 1: return p[0];
    case 2: {
      std::uint16_t u;
      std::memcpy(&u, p, 2);
      return u;
    }
    default: {
      std::uint32_t u;
      std::memcpy(&u, p, 4);
      return u;
    }
  }
}

std::uint32_t LengthInUnits(const std::uint8_t* p, int unitSize) {
  std::uint32_t n = 0;
  while (!IsZeroUnit(p + static_cast<std::size_t>(n) * unitSize, unitSize)) ++n;
  return n;
}

int Sign(std::uint32_t a, std::uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

void CharCodeStrCopy(CharCode code, void* destination, const void* source) {
  const int unitSize = CharCodeUnitSize(code);
  if (unitSize < 0) return;
  const std::uint32_t units = LengthInUnits(static_cast<const std::uint8_t*>(source), unitSize);
  std::memmove(destination, source, (static_cast<std::size_t>(units) + 1) * unitSize);
}

void CharCodeStrCopyBounded(CharCode code, void* destination, std::uint32_t destinationSize,
                            const void* source) {
  const int unitSize = CharCodeUnitSize(code);
  if (unitSize < 0 || destinationSize < static_cast<std::uint32_t>(unitSize)) return;
  const auto* src = static_cast<const std::uint8_t*>(source);
  auto* dst = static_cast<std::uint8_t*>(destination);
  const std::uint32_t maxUnits = (destinationSize - unitSize) / unitSize;
  std::uint32_t units = 0;
  while (units < maxUnits && !IsZeroUnit(src + static_cast<std::size_t>(units) * unitSize, unitSize)) {
    ++units;
  }
  std::memmove(dst, src, static_cast<std::size_t>(units) * unitSize);
  std::memset(dst + static_cast<std::size_t>(units) * unitSize, 0, static_cast<std::size_t>(unitSize));
}

void CharCodeStrCopyN(CharCode code, void* destination, const void* source, std::uint32_t n) {
  const int unitSize = CharCodeUnitSize(code);
  if (unitSize < 0) return;
  const auto* src = static_cast<const std::uint8_t*>(source);
  auto* dst = static_cast<std::uint8_t*>(destination);
  std::uint32_t i = 0;
  for (; i < n && !IsZeroUnit(src + static_cast<std::size_t>(i) * unitSize, unitSize); ++i) {
    std::memcpy(dst + static_cast<std::size_t>(i) * unitSize, src + static_cast<std::size_t>(i) * unitSize,
                static_cast<std::size_t>(unitSize));
  }
  if (i < n) std::memset(dst + static_cast<std::size_t>(i) * unitSize, 0, static_cast<std::size_t>(n - i) * unitSize);
}

void CharCodeStrCopyNBounded(CharCode code, void* destination, std::uint32_t destinationSize,
                             const void* source, std::uint32_t n) {
  const int unitSize = CharCodeUnitSize(code);
  if (unitSize < 0 || destinationSize < static_cast<std::uint32_t>(unitSize)) return;
  const std::uint32_t limit = destinationSize / unitSize;
  CharCodeStrCopyN(code, destination, source, n < limit ? n : limit);
}

void CharCodeStrAppend(CharCode code, void* destination, const void* source) {
  const int unitSize = CharCodeUnitSize(code);
  if (unitSize < 0) return;
  auto* dst = static_cast<std::uint8_t*>(destination);
  const std::uint32_t units = LengthInUnits(dst, unitSize);
  CharCodeStrCopy(code, dst + static_cast<std::size_t>(units) * unitSize, source);
}

void CharCodeStrAppendBounded(CharCode code, void* destination, std::uint32_t destinationSize,
                              const void* source) {
  const int unitSize = CharCodeUnitSize(code);
  if (unitSize < 0 || destinationSize < static_cast<std::uint32_t>(unitSize)) return;
  auto* dst = static_cast<std::uint8_t*>(destination);
  // Count no further than the buffer: a destination without a terminator is already full.
  const std::uint32_t maxUnits = destinationSize / unitSize;
  std::uint32_t units = 0;
  while (units < maxUnits && !IsZeroUnit(dst + static_cast<std::size_t>(units) * unitSize, unitSize)) ++units;
  const std::uint32_t used = units * unitSize;
  if (used >= destinationSize - unitSize) return;
  CharCodeStrCopyBounded(code, dst + used, destinationSize - used, source);
}

std::uint32_t CharCodeStrLength(CharCode code, const void* text) {
  const int unitSize = CharCodeUnitSize(code);
  if (unitSize < 0) return 0;
  return LengthInUnits(static_cast<const std::uint8_t*>(text), unitSize);
}

int CharCodeStrCompareN(CharCode code, const void* a, const void* b, std::uint32_t n) {
  const int unitSize = CharCodeUnitSize(code);
  if (unitSize < 0) return 0;
  const auto* pa = static_cast<const std::uint8_t*>(a);
  const auto* pb = static_cast<const std::uint8_t*>(b);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t ua = UnitAt(pa + static_cast<std::size_t>(i) * unitSize, unitSize);
    const std::uint32_t ub = UnitAt(pb + static_cast<std::size_t>(i) * unitSize, unitSize);
    if (ua != ub) return Sign(ua, ub);
    if (ua == 0) return 0;
  }
  return 0;
}

int CharCodeStrCompare(CharCode code, const void* a, const void* b) {
  return CharCodeStrCompareN(code, a, b, 0xFFFFFFFFu);
}

int CharCodeStrCompareNarrow(CharCode code, const void* a, const char* b) {
  const int unitSize = CharCodeUnitSize(code);
  if (unitSize < 0) return 0;
  const auto* pa = static_cast<const std::uint8_t*>(a);
  const auto* pb = reinterpret_cast<const std::uint8_t*>(b);
  for (std::size_t i = 0;; ++i) {
    const std::uint32_t ua = UnitAt(pa + i * unitSize, unitSize);
    const std::uint32_t ub = pb[i];
    if (ua != ub) return Sign(ua, ub);
    if (ua == 0) return 0;
  }
}

const void* CharCodeStrFind(CharCode code, const void* text, const void* pattern) {
  const int unitSize = CharCodeUnitSize(code);
  if (unitSize < 0) return nullptr;
  const auto* t = static_cast<const std::uint8_t*>(text);
  const auto* pat = static_cast<const std::uint8_t*>(pattern);
  if (IsZeroUnit(t, unitSize)) return nullptr;
  const std::uint32_t patternUnits = LengthInUnits(pat, unitSize);
  const std::size_t patternBytes = static_cast<std::size_t>(patternUnits) * unitSize;
  const std::uint32_t textUnits = LengthInUnits(t, unitSize);
  for (std::uint32_t i = 0; i + patternUnits <= textUnits; ++i) {
    if (std::memcmp(t + static_cast<std::size_t>(i) * unitSize, pat, patternBytes) == 0) {
      return t + static_cast<std::size_t>(i) * unitSize;
    }
  }
  return nullptr;
}

std::uint32_t CharCodeStrCharCount(CharCode code, const void* text) {
  const auto* p = static_cast<const std::uint8_t*>(text);
  std::uint32_t characters = 0;
  for (;;) {
    int bytes = 0;
    if (GetCharCodePoint(p, code, &bytes) == 0 || bytes == 0) return characters;
    p += bytes;
    ++characters;
  }
}

const void* CharCodeStrCharAt(CharCode code, const void* text, std::uint32_t n) {
  const auto* p = static_cast<const std::uint8_t*>(text);
  for (std::uint32_t i = 0; i < n; ++i) {
    int bytes = 0;
    if (GetCharCodePoint(p, code, &bytes) == 0 || bytes == 0) return nullptr;
    p += bytes;
  }
  return p;
}

int CharCodeStrCompareNoCase(CharCode code, const void* a, const void* b) {
  const auto* pa = static_cast<const std::uint8_t*>(a);
  const auto* pb = static_cast<const std::uint8_t*>(b);
  const int unitSize = CharCodeUnitSize(code);
  if (unitSize < 0) return 0;
  for (;;) {
    int bytesA = 0;
    int bytesB = 0;
    std::uint32_t va = GetCharCodePoint(pa, code, &bytesA);
    std::uint32_t vb = GetCharCodePoint(pb, code, &bytesB);
    if (va >= 0x61 && va <= 0x7A) va -= 0x20;
    if (vb >= 0x61 && vb <= 0x7A) vb -= 0x20;
    if (bytesA != bytesB) return bytesA > bytesB ? 1 : -1;
    if (va != vb) return Sign(va, vb);
    // Equal at a terminator, or both rejected: nothing further can be compared safely.
    if (va == 0 || bytesA == 0) return 0;
    pa += bytesA;
    pb += bytesB;
  }
}

const void* CharCodeStrFindChar(CharCode code, const void* text, std::uint32_t value) {
  const int unitSize = CharCodeUnitSize(code);
  if (unitSize < 0) return nullptr;
  const auto* p = static_cast<const std::uint8_t*>(text);
  while (!IsZeroUnit(p, unitSize)) {
    int bytes = 0;
    const std::uint32_t v = GetCharCodePoint(p, code, &bytes);
    if (bytes == 0) {
      bytes = unitSize;  // a rejected unit is stepped over on its own
    } else if (v == value) {
      return p;
    }
    p += bytes;
  }
  return nullptr;
}

namespace {

void* ChangeCase(CharCode code, void* text, std::uint32_t from, std::uint32_t to) {
  const int unitSize = CharCodeUnitSize(code);
  if (unitSize < 0) return text;
  auto* p = static_cast<std::uint8_t*>(text);
  while (!IsZeroUnit(p, unitSize)) {
    int bytes = 0;
    const std::uint32_t v = GetCharCodePoint(p, code, &bytes);
    if (bytes > 0 && v >= from && v <= from + 25) EncodeCharCodePoint(v - from + to, code, p);
    // Longer characters step two units (trail bytes are never changed); a UTF-8 character's
    // remaining continuation bytes then read as rejected units and step one at a time.
    p += bytes > unitSize ? 2 * unitSize : unitSize;
  }
  return text;
}

}  // namespace

void* CharCodeStrToUpper(CharCode code, void* text) { return ChangeCase(code, text, 0x61, 0x41); }
void* CharCodeStrToLower(CharCode code, void* text) { return ChangeCase(code, text, 0x41, 0x61); }

// ---------------------------------------------------------------- wrappers

void TextStrCopy(char* destination, const char* source) {
  CharCodeStrCopy(GetTextCharCode(), destination, source);
}
void WideStrCopy(char16_t* destination, const char16_t* source) {
  CharCodeStrCopy(GetWideCharCode(), destination, source);
}
void TextStrCopyBounded(char* destination, std::uint32_t destinationSize, const char* source) {
  CharCodeStrCopyBounded(GetTextCharCode(), destination, destinationSize, source);
}
void WideStrCopyBounded(char16_t* destination, std::uint32_t destinationSize,
                        const char16_t* source) {
  CharCodeStrCopyBounded(GetWideCharCode(), destination, destinationSize, source);
}
void WideStrCopyNBounded(char16_t* destination, std::uint32_t destinationSize,
                         const char16_t* source, std::uint32_t n) {
  CharCodeStrCopyNBounded(GetWideCharCode(), destination, destinationSize, source, n);
}
void WideStrAppend(char16_t* destination, const char16_t* source) {
  CharCodeStrAppend(GetWideCharCode(), destination, source);
}
void TextStrAppendBounded(char* destination, std::uint32_t destinationSize, const char* source) {
  CharCodeStrAppendBounded(GetTextCharCode(), destination, destinationSize, source);
}
void WideStrAppendBounded(char16_t* destination, std::uint32_t destinationSize,
                          const char16_t* source) {
  CharCodeStrAppendBounded(GetWideCharCode(), destination, destinationSize, source);
}
const char16_t* WideStrFind(const char16_t* text, const char16_t* pattern) {
  return static_cast<const char16_t*>(CharCodeStrFind(GetWideCharCode(), text, pattern));
}
std::uint32_t TextStrLength(const char* text) {
  return CharCodeStrLength(GetTextCharCode(), text);
}
const char16_t* WideStrFindChar(const char16_t* text, char16_t value) {
  return static_cast<const char16_t*>(CharCodeStrFindChar(GetWideCharCode(), text, value));
}
int TextStrCompare(const char* a, const char* b) {
  return CharCodeStrCompare(GetTextCharCode(), a, b);
}
int WideStrCompare(const char16_t* a, const char16_t* b) {
  return CharCodeStrCompare(GetWideCharCode(), a, b);
}
int WideStrCompareNoCase(const char16_t* a, const char16_t* b) {
  return CharCodeStrCompareNoCase(GetWideCharCode(), a, b);
}
char16_t* WideStrToUpper(char16_t* text) {
  return static_cast<char16_t*>(CharCodeStrToUpper(GetWideCharCode(), text));
}

}  // namespace ZeDod
