// The loop text file beside a sound file: its name (the sound's path up to its last "." and
// "_loop.txt") and its two keys, LOOPSTART= and LOOPEND= or LOOPLENGTH=, in sample frames.
#include <cstring>

#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdSound/SoundInternal.h"

namespace ZeDod {
namespace {

// A walk over the converted text that fails once it runs into the terminator.
struct LoopTextCursor {
  const char16_t* Text;
  int At;

  bool Find(char16_t c) {
    while (Text[At] != 0 && Text[At] != c) ++At;
    return Text[At] != 0;
  }
  bool FindDigit() {
    while (Text[At] != 0 && !(Text[At] >= u'0' && Text[At] <= u'9')) ++At;
    return Text[At] != 0;
  }
  bool StartsWith(const char* key) const {
    for (int i = 0; key[i]; ++i) {
      if (Text[At + i] != static_cast<char16_t>(key[i])) return false;
    }
    return true;
  }
  // The run of digits at the cursor as CharCodeStringToInt reads it (saturating at 32 bits);
  // the cursor ends on the character after the run.
  std::int32_t Number() {
    std::int32_t value = CharCodeStringToInt(CHARCODE_UTF16LE, Text + At);
    while (Text[At] >= u'0' && Text[At] <= u'9') ++At;
    return value;
  }
};

}  // namespace

int BuildLoopTextFileName(const WCHAR* soundPath, WCHAR* out) {
  const CharCode code = GetWideCharCode();
  const std::uint32_t room = 3072;
  // The position, in bytes, of the last "." of the path (-1: none).
  int dot = -1, at = 0;
  for (;;) {
    int bytes = 0;
    std::uint32_t c = GetCharCodePoint(reinterpret_cast<const std::uint8_t*>(soundPath) + at, code, &bytes);
    if (c == 0 || bytes <= 0) break;
    if (c == '.') dot = at;
    at += bytes;
  }
  int keep = dot >= 0 ? dot : at;
  auto* dst = reinterpret_cast<std::uint8_t*>(out);
  std::uint32_t used = 0;
  // Each character goes in only while the terminator still fits after it.
  auto put = [&](std::uint32_t c) {
    int n = PutCharCodePoint(c, code, dst + used, used + 2 <= room ? room - used - 2 : 0);
    if (n > 0) used += static_cast<std::uint32_t>(n);
    return n > 0;
  };
  for (int i = 0; i < keep;) {
    int bytes = 0;
    std::uint32_t c = GetCharCodePoint(reinterpret_cast<const std::uint8_t*>(soundPath) + i, code, &bytes);
    if (bytes <= 0 || !put(c)) break;
    i += bytes;
  }
  for (const char* s = "_loop.txt"; *s; ++s) {
    if (!put(static_cast<std::uint8_t>(*s))) break;
  }
  PutCharCodePoint(0, code, dst + used, room - used);
  return 0;
}

int ReadLoopTextFile(const WCHAR* fileName, std::int32_t* loopStart, std::int32_t* loopEnd) {
  void* image = nullptr;
  std::uint32_t size = 0;
  if (ReadWholeSoundFile(fileName, &image, &size, 0) != 0) return -1;
  int result = -1;
  const auto* bytes = static_cast<const std::uint8_t*>(image);
  // 512 bytes of room of which the converter may fill 480: 239 characters and the terminator.
  char16_t text[256];
  std::memset(text, 0, sizeof text);
  if (size >= 3) {
    CharCode code = CHARCODE_SHIFTJIS;
    std::uint32_t skip = 0;
    if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
      code = CHARCODE_UTF16LE;
      skip = 2;
    } else if (bytes[0] == 0xFE && bytes[1] == 0xFF) {
      code = CHARCODE_UTF16BE;
      skip = 2;
    } else if (bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
      code = CHARCODE_UTF8;
      skip = 3;
    }
    // The count in source units keeps the conversion inside the image when it holds no NUL.
    int unit = CharCodeUnitSize(code);
    int units = static_cast<int>((size - skip) / static_cast<std::uint32_t>(unit > 0 ? unit : 1));
    if (units > 0) ConvertStringCharCode(bytes + skip, units, code, text, 480, CHARCODE_UTF16LE);
    LoopTextCursor cursor{text, 0};
    std::int32_t start = 0, second = 0;
    bool length = false;
    bool ok = cursor.Find(u'L') && cursor.StartsWith("LOOPSTART");
    if (ok) {
      cursor.At += 9;
      ok = cursor.Find(u'=') && cursor.FindDigit();
    }
    if (ok) {
      start = cursor.Number();
      // The number may not end the text; the character after it is consumed.
      ok = text[cursor.At] != 0;
      ++cursor.At;
    }
    if (ok) ok = cursor.Find(u'L');
    if (ok) {
      if (cursor.StartsWith("LOOPEND")) {
        cursor.At += 7;
      } else if (cursor.StartsWith("LOOPLENGTH")) {
        cursor.At += 10;
        length = true;
      } else {
        ok = false;
      }
    }
    if (ok) ok = cursor.Find(u'=') && cursor.FindDigit();
    if (ok) {
      second = cursor.Number();
      // A length that carries the end past 32 bits wraps, as the 32-bit sum does.
      std::int32_t end = length ? static_cast<std::int32_t>(static_cast<std::uint32_t>(start) +
                                                            static_cast<std::uint32_t>(second))
                                : second;
      if (start < end) {
        *loopStart = start;
        *loopEnd = end;
        result = 0;
      }
    }
  }
  TaggedFree(image);
  return result;
}

}  // namespace ZeDod
