/*
 * Implements the narrow and wide string calls through shared templates that walk the text unit by
 * unit and give null pointers a defined result.
 */
#include "platform/kernel32/Kernel32String.h"

#include <type_traits>

namespace {

template <typename Char>
int Length(const Char* text) {
  if (text == nullptr) return 0;
  int n = 0;
  while (text[n] != 0) ++n;
  return n;
}

template <typename Char>
int Compare(const Char* a, const Char* b) {
  // A null text compares as an empty one, so two nulls are equal and null sorts before non-empty
  // text.
  static const Char empty[1] = {0};
  if (a == nullptr) a = empty;
  if (b == nullptr) b = empty;
  using Unit = std::make_unsigned_t<Char>;
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  // Units are compared unsigned: byte 0xE9 sorts after 'z' (0x7A), where a signed char would put
  // it first.
  Unit x = static_cast<Unit>(*a), y = static_cast<Unit>(*b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

template <typename Char>
Char* Copy(Char* destination, const Char* source) {
  if (destination == nullptr || source == nullptr) return nullptr;
  Char* out = destination;
  while ((*out++ = *source++) != 0) {
  }
  return destination;
}

template <typename Char>
Char* CopyN(Char* destination, const Char* source, int length) {
  if (destination == nullptr || source == nullptr) return nullptr;
  if (length <= 0) return destination;
  int i = 0;
  // One place is reserved for the terminator: with length 4, "abcdef" becomes "abc", and with
  // length 1 only the terminator is written.
  for (; i < length - 1 && source[i] != 0; ++i) destination[i] = source[i];
  destination[i] = 0;
  return destination;
}

}  // namespace

int lstrlenA(LPCSTR text) { return Length(text); }
int lstrlenW(LPCWSTR text) { return Length(text); }
int lstrcmpA(LPCSTR a, LPCSTR b) { return Compare(a, b); }
int lstrcmpW(LPCWSTR a, LPCWSTR b) { return Compare(a, b); }
LPSTR lstrcpyA(LPSTR destination, LPCSTR source) { return Copy(destination, source); }
LPWSTR lstrcpyW(LPWSTR destination, LPCWSTR source) { return Copy(destination, source); }
LPSTR lstrcpynA(LPSTR destination, LPCSTR source, int length) { return CopyN(destination, source, length); }
LPWSTR lstrcpynW(LPWSTR destination, LPCWSTR source, int length) { return CopyN(destination, source, length); }
