/*
 * Holds the one table of function pointers through which the input layer reaches the rest of the
 * library, plus the bodies that answer while a slot is unfilled. A wrapper fetches the table from
 * GetInputHost and calls whatever the slot holds at that moment, so a slot replaced later takes
 * effect from the next call. The built-in clocks count from their first use, and the built-in text
 * slots rest on the two converters between UTF-16 and UTF-8.
 */
#include "ZeDodSource/Windows/ZdInputWin/InputHost.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/base/ProcessEnd.h"
#include "platform/base/Utf8Rule.h"

namespace ZeDod {

namespace {

std::uint64_t SteadyMicroseconds() {
  static const auto start = std::chrono::steady_clock::now();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
}

// UTF-16 -> UTF-8; a lone surrogate becomes U+FFFD.
int Utf16ToUtf8(const WCHAR* text, int units, char* buffer, int bytes) {
  // Counts bytes even when nothing is stored, so a null buffer measures the whole text.
  int written = 0;
  auto put = [&](unsigned char b) {
    if (buffer && written + 1 < bytes) buffer[written] = static_cast<char>(b);
    ++written;
  };
  for (int i = 0; i < units; ++i) {
    std::uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the extra ++i consumes the
      // second unit.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    int need = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    // The >= keeps a byte for the terminator: a three-byte character fits an empty buffer of 4,
    // while with 3 the loop ends at 0 bytes.
    if (buffer && written + need >= bytes) break;  // never split a character
    if (need == 1) {
      put(static_cast<unsigned char>(c));
    } else if (need == 2) {
      put(0xC0 | (c >> 6));
      put(0x80 | (c & 0x3F));
    } else if (need == 3) {
      put(0xE0 | (c >> 12));
      put(0x80 | ((c >> 6) & 0x3F));
      put(0x80 | (c & 0x3F));
    } else {
      put(0xF0 | (c >> 18));
      put(0x80 | ((c >> 12) & 0x3F));
      put(0x80 | ((c >> 6) & 0x3F));
      put(0x80 | (c & 0x3F));
    }
  }
  if (buffer && bytes > 0) buffer[written < bytes ? written : bytes - 1] = '\0';
  return written;
}

int Utf8ToUtf16(const char* text, WCHAR* buffer, int units) {
  int written = 0;
  auto put = [&](std::uint32_t u) {
    if (buffer && written + 1 < units) buffer[written] = static_cast<WCHAR>(u);
    ++written;
  };
  const auto* p = reinterpret_cast<const unsigned char*>(text ? text : "");
  while (*p) {
    std::uint32_t c = *p;
    // The lead byte tells how many continuation bytes follow; -1 marks a byte that cannot start a
    // character, which costs one U+FFFD and one byte of input.
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0) {
      c = 0xFFFD;
      ++p;
    } else {
      // Strips the length bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for 1, 2 or 3
      // continuation bytes.
      c = extra == 0 ? c : c & (0x3F >> extra);
      ++p;
      int k = 0;
      // The terminator is no continuation byte, so a sequence cut off by the end of the text stops
      // here without reading past it. E3 81 41 gives one U+FFFD and then 'A'.
      for (; k < extra && (*p & 0xC0) == 0x80; ++k, ++p) c = (c << 6) | (*p & 0x3F);
      if (k < extra || !ZdUtf8Accepts(c, extra + 1)) c = 0xFFFD;
    }
    int need = c >= 0x10000 ? 2 : 1;
    if (buffer && written + need >= units) break;
    if (need == 2) {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
  }
  if (buffer && units > 0) buffer[written < units ? written : units - 1] = 0;
  return written;
}

}  // namespace

// Wraps to 0 after 2^32 ms, about 49.7 days, so compare times by unsigned difference.
DWORD InputOwnTimeGetTime() { return static_cast<DWORD>(SteadyMicroseconds() / 1000); }

// Reads the TimeGetTime slot, not the own clock directly, so both times follow a replaced clock.
// The mask keeps the result from going negative.
int InputOwnTimeMilliseconds() { return static_cast<int>(GetInputHost().TimeGetTime() & 0x7FFFFFFF); }

int* InputOwnWheelAccumulator() {
  static int units = 0;
  return &units;
}

// malloc(0) may return null; asking for at least one byte leaves null to mean failure only.
void* InputOwnMalloc(std::size_t bytes, const char*, int) { return std::malloc(bytes ? bytes : 1); }

void InputOwnFree(void* block) { std::free(block); }

void InputOwnExit(const char*) { ZdEndProcess(-1); }

int InputOwnWideToText(const WCHAR* text, int units, char* buffer, int bytes) {
  return Utf16ToUtf8(text, units, buffer, bytes);
}

int InputOwnTextToWide(const char* text, WCHAR* buffer, int units) { return Utf8ToUtf16(text, buffer, units); }

// A low surrogate adds 0 because the high one before it already added 16, so a pair is as wide as
// one full-width character.
int InputOwnWideStringWidth(const WCHAR* text, int units, int) {
  int width = 0;
  for (int i = 0; i < units; ++i) width += text[i] < 0x80 ? 8 : (text[i] >= 0xDC00 && text[i] <= 0xDFFF ? 0 : 16);
  return width;
}

InputHost& GetInputHost() {
  static InputHost host;
  return host;
}

void InputLog(const char* utf8) { GetInputHost().WriteLog(utf8); }

void InputLogFormat(const char* format, ...) {
  // Text beyond 1023 bytes is cut. The buffer ends with this call, so a WriteLog slot must copy
  // whatever it wants to keep.
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  GetInputHost().WriteLog(line);
}

void InputLogIndent() { GetInputHost().IncrementLogIndent(); }

void InputLogUnindent() { GetInputHost().DecrementLogIndent(); }

DWORD InputTimeGetTime() { return GetInputHost().TimeGetTime(); }

int InputTimeMilliseconds() { return GetInputHost().GetTimeMilliseconds(); }

int InputProcessWindowMessages() { return GetInputHost().ProcessWindowMessages(); }

int InputIsAppActive() { return GetInputHost().IsAppActive(); }

int InputWindowsVersion() { return GetInputHost().GetWindowsVersionCode(); }

void* InputMalloc(std::size_t bytes, const char* file, int line) { return GetInputHost().Malloc(bytes, file, line); }

void InputFree(void* block) {
  // The Free slot is not called for null from here, so its body need not handle that case for
  // these callers.
  if (block) GetInputHost().Free(block);
}

int InputWideToText(const WCHAR* text, int units, char* buffer, int bytes) {
  return GetInputHost().WideToText(text, units, buffer, bytes);
}

int InputTextToWide(const char* text, WCHAR* buffer, int units) {
  return GetInputHost().TextToWide(text, buffer, units);
}

}  // namespace ZeDod
