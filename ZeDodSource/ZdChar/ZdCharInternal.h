// Helpers shared by the char-code files; not for other modules.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZeDodSource/ZdChar/ZdChar.h"
#include "platform/base/Utf8Rule.h"

namespace ZeDod {

inline bool IsShiftJisLeadByte(std::uint8_t b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Lead bytes of 936, 949 and 950. 0x80 and 0xFF stand alone: 0x80 is a character of its own in
// 936 (the euro sign) and 950, so taking it as a lead byte would swallow the next character.
inline bool IsDoubleByteLeadByte(std::uint8_t b) { return b >= 0x81 && b <= 0xFE; }

// Length of the UTF-8 sequence a lead byte starts (1 to 6), -1 for a byte that starts none.
inline int Utf8SequenceLength(std::uint8_t b) {
  const int length = ZdUtf8LeadLength(b);
  return length == 0 ? -1 : length;
}

// The value of the UTF-8 sequence of `length` bytes at p (its lead byte's length, every byte
// before a terminator), or U+FFFD when the bytes are no character by the program's one UTF-8
// rule (a longer form than needed, a surrogate, beyond U+10FFFF, a byte that does not continue
// it): such bytes never read as the value their bits spell, so a checked name cannot turn
// into "." or "/" here.
inline std::uint32_t Utf8SequenceValue(const std::uint8_t* p, int length) {
  char32_t value = 0;
  return ZdUtf8Decode(p, length, &value) ? static_cast<std::uint32_t>(value) : kZdUtf8Replacement;
}

bool IsZeroUnit(const std::uint8_t* p, int unitSize);
// CharByteCount, but 0 when a zero unit comes before the character's end: the decoders never
// step over a terminator.
int SafeCharByteCount(const void* text, CharCode code);
// The 1- to 6-byte form of a value below 0x80000000; 0 otherwise.
int EncodeUtf8(std::uint32_t value, std::uint8_t* out);

void InitializeCharCodeSystemIfNeeded();
// Entries of built tables (no build, no range test beyond 16 bits).
std::uint16_t TableToUnicode(CharCode code, std::uint32_t characterCode);
std::uint16_t TableFromUnicode(CharCode code, std::uint32_t unit);
const std::uint16_t* TableToUnicodeArray(CharCode code);
const std::uint16_t* TableFromUnicodeArray(CharCode code);

// Scratch memory of the format and scan engines.
void* CharScratchAlloc(std::size_t size);
void CharScratchFree(void* block);

// Code values of a text, on the stack when small, else in a scratch block (the format and
// scan engines).
class CodePointArray {
 public:
  static constexpr std::size_t kStackScratch = 4096;

  bool Decode(const void* text, CharCode code) {
    const int needed = DecodeToCodePoints(text, code, nullptr);
    values_ = stack_;
    if (static_cast<std::size_t>(needed) + 64 > kStackScratch) {
      heap_ = static_cast<std::uint32_t*>(CharScratchAlloc(static_cast<std::size_t>(needed)));
      if (heap_ == nullptr) return false;
      values_ = heap_;
    }
    DecodeToCodePoints(text, code, values_);
    return true;
  }
  ~CodePointArray() {
    if (heap_ != nullptr) CharScratchFree(heap_);
  }
  const std::uint32_t* values() const { return values_; }

 private:
  std::uint32_t stack_[(kStackScratch - 64) / 4];
  std::uint32_t* heap_ = nullptr;
  std::uint32_t* values_ = nullptr;
};

}  // namespace ZeDod
