// UTF-8 / UTF-16 / code-page conversions of the engine, with their result rings.
#include "engine/text/TextConvert.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "engine/text/TextRing.h"
#include "platform/nls/Nls.h"

namespace {

// Converts in two passes, first asking for the size and then filling a buffer; a failure in either
// gives the empty string.
std::u16string ToWide(UINT codePage, const char* text) {
  // The length -1 makes the size include the terminator, so "AB" needs 3.
  const int size = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
  if (size <= 0) return std::u16string();
  std::vector<WCHAR> buffer(static_cast<std::size_t>(size) + 1, 0);
  if (MultiByteToWideChar(codePage, 0, text, -1, buffer.data(), size) == 0) return std::u16string();
  buffer[static_cast<std::size_t>(size)] = 0;
  return std::u16string(buffer.data());
}

// Narrow text of a wide text; a refused conversion gives the empty string.
std::string ToNarrow(UINT codePage, const char16_t* text) {
  const int size = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  // The spare zeroed elements keep the buffer terminated, which the string construction at the end
  // relies on.
  std::vector<char> buffer(static_cast<std::size_t>(size) + 2, 0);
  buffer[static_cast<std::size_t>(size)] = 0;
  if (WideCharToMultiByte(codePage, 0, text, -1, buffer.data(), size, nullptr, nullptr) == 0) {
    return std::string();
  }
  return std::string(buffer.data());
}

}  // namespace

// Parses the number after the dot, so "jpn_jpn.932" gives 932; a name without a dot is parsed
// whole. Leading spaces and a sign are accepted, and parsing stops at the first other character.
// No digits give 0, the system's ANSI code page.
unsigned int CodePageFromLocaleName(const std::string& localeName) {
  const std::size_t dot = localeName.find('.');
  const std::string number = dot == std::string::npos ? localeName : localeName.substr(dot + 1);
  std::size_t i = 0;
  while (i < number.size() && std::isspace(static_cast<unsigned char>(number[i]))) ++i;
  bool negative = false;
  if (i < number.size() && (number[i] == '+' || number[i] == '-')) {
    negative = number[i] == '-';
    ++i;
  }
  long value = 0;
  // The limit keeps the value at 9999999 or below, so a long row of digits cannot overflow.
  while (i < number.size() && std::isdigit(static_cast<unsigned char>(number[i])) && value < 1000000) {
    value = value * 10 + (number[i] - '0');
    ++i;
  }
  return static_cast<unsigned int>(negative ? -value : value);
}

const char16_t* Utf8ToWide(const char* text) {
  // The tag type gives this function a ring of its own. The returned pointer refers to a slot that
  // a later call may overwrite, so a caller that keeps the text must copy it.
  std::u16string& slot = ThreadTextRing<struct Utf8ToWideRing, std::u16string>().Next();
  slot = ToWide(CP_UTF8, text);
  return slot.c_str();
}

const char* WideToUtf8(const char16_t* text) {
  auto& ring = ThreadTextRing<struct WideToUtf8Ring, std::string>();
  std::string& slot = ring.Next();
  slot = ToNarrow(CP_UTF8, text);
  return slot.c_str();
}

const char* WideToCodePage(const char16_t* text, std::string localeName) {
  auto& ring = ThreadTextRing<struct WideToCodePageRing, std::string>();
  std::string& slot = ring.Next();
  const UINT codePage = CodePageFromLocaleName(localeName);
  // A byte-order mark before at least one character is dropped.
  if ((text[0] == 0xFEFF || text[0] == 0xFFFE) && text[1] != 0) ++text;
  slot = ToNarrow(codePage, text);
  return slot.c_str();
}

const char* Utf8ToCodePage(const char* text, std::string localeName) {
  auto& ring = ThreadTextRing<struct Utf8ToCodePageRing, std::string>();
  std::string& slot = ring.Next();
  // The text goes through UTF-16, as the system functions convert only between wide text and one
  // code page.
  const std::u16string wide = ToWide(CP_UTF8, text);
  slot = ToNarrow(CodePageFromLocaleName(localeName), wide.c_str());
  return slot.c_str();
}

std::string CodePageToUtf8(const char* text, int* length, std::string localeName) {
  auto& ring = ThreadTextRing<struct CodePageToUtf8Ring, std::string>();
  std::u16string& wide = zd_thread_own::ThreadOwn<std::u16string, struct CodePageToUtf8Wide>();
  // Empty input returns before a ring slot is taken. The text must not be null, while the length
  // pointer may be.
  if (text[0] == '\0') {
    if (length != nullptr) *length = 0;
    return std::string();
  }
  wide = ToWide(CodePageFromLocaleName(localeName), text);
  std::string& slot = ring.Next();
  slot = ToNarrow(CP_UTF8, wide.c_str());
  // Counts UTF-8 bytes without the terminator, not characters: a two-byte kanji of code page 932
  // usually gives 3.
  if (length != nullptr) *length = static_cast<int>(slot.size());
  return slot;
}

// Converts the plain stretches of a text and copies its embedded codes unchanged. A code is the
// byte 1, then a length byte that counts itself and the data after it: 01 03 41 42 is one code of
// four bytes.
std::string CodedTextToUtf8(std::string text, std::string localeName) {
  auto& ring = ThreadTextRing<struct CodedTextToUtf8Ring, std::string>();
  if (text.empty() || text.find('\x01') == std::string::npos) {
    return CodePageToUtf8(text.c_str(), nullptr, localeName);
  }
  std::string output;
  output.reserve(4 * text.size() + 2);
  std::string pending;
  std::size_t i = 0;
  while (i < text.size()) {
    const char byte = text[i];
    if (byte != '\x01') {
      // Plain bytes are gathered up to the next code and converted together, since converting them
      // singly would split multi-byte characters.
      pending += byte;
      ++i;
      continue;
    }
    if (!pending.empty()) {
      output += CodePageToUtf8(pending.c_str(), nullptr, localeName);
      pending.clear();
    }
    const unsigned length = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    // A length of 16 or more means the text is not treated as coded: the output so far is dropped
    // and the whole text is converted as plain.
    if (length >= 16) return CodePageToUtf8(text.c_str(), nullptr, localeName);
    // The code is copied as it stands, but never beyond the end of the text.
    const std::size_t codeSize = std::min<std::size_t>(length + 1, text.size() - i);
    output.append(text, i, codeSize);
    i += codeSize;
  }
  if (!pending.empty()) output += CodePageToUtf8(pending.c_str(), nullptr, localeName);
  std::string& slot = ring.Next();
  slot = output;
  return output;
}

// Checks by bit pattern that each lead byte is followed by its number of continuation bytes. Null
// is refused and the empty text passes.
bool IsValidUtf8(const char* text) {
  if (text == nullptr) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    int following;
    if (*p < 0x80) following = 0;
    else if ((*p & 0xE0) == 0xC0) following = 1;
    else if ((*p & 0xF0) == 0xE0) following = 2;
    else if ((*p & 0xF8) == 0xF0) following = 3;
    else return false;
    ++p;
    for (int k = 0; k < following; ++k, ++p) {
      // The terminator is tested here too, so a character cut short, such as E3 81 at the end,
      // fails without reading past the text.
      if (*p == 0 || (*p & 0xC0) != 0x80) return false;
    }
  }
  return true;
}
