// Text helpers of the engine that understand the internal control codes (0x01, a length byte
// L counting the bytes after the 0x01, then the code number).
#include "engine/text/TextUtil.h"

#include "engine/text/TextRing.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

constexpr char kCodeStart = '\x01';

// Bytes a code occupies at position i: L + 1, at least 1, never beyond the end of the text.
std::size_t CodeSize(const std::string& text, std::size_t i, bool signedLength) {
  // A code start that is the text's last byte has no length byte and counts as one byte.
  long length = 0;
  if (i + 1 < text.size()) {
    // The two readings differ from 0x80 up: signed, such a byte is negative and the size becomes
    // 1; unsigned, 0x80 gives 129.
    length = signedLength ? static_cast<signed char>(text[i + 1]) : static_cast<unsigned char>(text[i + 1]);
  }
  if (length < 0) length = 0;
  const std::size_t size = static_cast<std::size_t>(length) + 1;
  return size < text.size() - i ? size : text.size() - i;
}

}  // namespace

// Returns a byte offset, or -1 for no match or an empty pattern. Only patterns of up to three
// bytes step over codes; longer ones use a plain search that also looks inside codes. The start
// should not lie within a code, because the walk recognizes a code only at its first byte.
int FindTextSkippingCodes(const std::string& text, const std::string& pattern, int start) {
  if (pattern.empty()) return -1;
  if (start < 0) start = 0;
  if (pattern.size() > 3) {
    const std::size_t found = text.find(pattern, static_cast<std::size_t>(start));
    return found == std::string::npos ? -1 : static_cast<int>(found);
  }
  const long n = static_cast<long>(pattern.size());
  // Signed arithmetic matters here: a pattern longer than the text makes this negative and the
  // loop does not run, where an unsigned difference would wrap.
  const long last = static_cast<long>(text.size()) - n;
  long i = start;
  while (i <= last) {
    const std::size_t at = static_cast<std::size_t>(i);
    // A pattern that itself begins with 0x01 is looking for a code, so codes are compared instead
    // of skipped.
    if (text[at] == kCodeStart && pattern[0] != kCodeStart) {
      i += static_cast<long>(CodeSize(text, at, true));
      continue;
    }
    if (text.compare(at, pattern.size(), pattern) == 0) return static_cast<int>(i);
    ++i;
  }
  return -1;
}

// Copies plain bytes and resolves each code by its number: 1 becomes a backslash, 9 keeps part of
// the text behind it, 23 and 34 drop text through the next "]", and other numbers vanish with
// their code bytes.
std::string DecodeEscapeBytes(const std::string& text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != kCodeStart) {
      out += text[i++];
      continue;
    }
    // A code too short to hold a number gets 0 and falls to the last branch, which removes it.
    const int number = i + 2 < text.size() ? static_cast<signed char>(text[i + 2]) : 0;
    const std::size_t size = CodeSize(text, i, false);
    if (number == 1) {
      out += '\\';
      // This code is taken as three bytes whatever its length byte says; the minimum stops at the
      // end of the text.
      i += std::min<std::size_t>(3, text.size() - i);
    } else if (number == 9) {
      // Keeps what stands before the comma and drops from the comma through the "]": the code
      // followed by "AB,xy]C" yields "ABC". The kept part is copied raw, so codes inside it are
      // not decoded.
      i += size;
      const std::size_t comma = text.find(',', i);
      if (comma == std::string::npos) {
        out.append(text, i, std::string::npos);
        break;
      }
      out.append(text, i, comma - i);
      const std::size_t close = text.find(']', comma);
      i = close == std::string::npos ? text.size() : close + 1;
    } else if (number == 23 || number == 34) {
      i += size;
      const std::size_t close = text.find(']', i);
      i = close == std::string::npos ? text.size() : close + 1;
    } else {
      i += size;
    }
  }
  return out;
}

template <typename Text>
static Text ReplaceAll(Text text, const Text& search, const Text& replacement) {
  if (search.empty()) return text;  // would match everywhere without end
  std::size_t position = 0;
  while ((position = text.find(search, position)) != Text::npos) {
    text.replace(position, search.size(), replacement);
    position += replacement.size();
  }
  return text;
}

std::string ReplaceAllText(std::string text, std::string search, std::string replacement) {
  return ReplaceAll(std::move(text), search, replacement);
}

std::u16string ReplaceAllTextW(std::u16string text, std::u16string search,
                               std::u16string replacement) {
  return ReplaceAll(std::move(text), search, replacement);
}

const char* IntToTextRing(std::int32_t value) {
  std::array<char, 256>& slot = ThreadTextRing<struct IntToTextRingTag, std::array<char, 256>>().Next();
  // A 32-bit number needs at most 11 characters and the terminator, so the slot never truncates
  // it.
  std::snprintf(slot.data(), slot.size(), "%d", value);
  return slot.data();
}

std::string Base64Encode(const void* bytes, std::size_t count) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (bytes == nullptr || count == 0) return std::string();
  const auto* p = static_cast<const unsigned char*>(bytes);
  std::string out;
  // Rounds up to whole groups of three bytes: 4 input bytes reserve 8 characters.
  out.reserve((count + 2) / 3 * 4);
  for (std::size_t i = 0; i < count; i += 3) {
    const unsigned b0 = p[i];
    // Missing bytes of the last group count as zero for the bit arithmetic, and "=" takes the
    // places they would have filled. The single byte 0x4D gives "TQ==".
    const unsigned b1 = i + 1 < count ? p[i + 1] : 0;
    const unsigned b2 = i + 2 < count ? p[i + 2] : 0;
    out += kAlphabet[b0 >> 2];
    out += kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    out += i + 1 < count ? kAlphabet[((b1 & 15) << 2) | (b2 >> 6)] : '=';
    out += i + 2 < count ? kAlphabet[b2 & 63] : '=';
  }
  return out;
}

// Works byte by byte, so a multi-byte character becomes several escapes; "a b/c" becomes
// "a+b%2Fc". The separators "&" and "=" pass unchanged, which lets a joined list of fields go
// through in one call.
std::string UrlEncode(std::string text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '&' || c == '*' || c == '-' || c == '.' || c == '=' || c == '_';
    if (kept) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Counts columns, with printable ASCII as 1 and longer characters as 2 except the half-width
// forms. Control bytes and bytes that cannot start a character add nothing. Continuation bytes are
// not checked.
int Utf8DisplayWidth(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  int width = 0;
  std::size_t i = 0;
  while (i < size) {
    const unsigned char lead = p[i];
    std::size_t length;
    if (lead >= 0x20 && lead <= 0x7E) length = 1;
    else if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    else {
      ++i;
      continue;
    }
    if (length == 1) {
      width += 1;
    } else if (length == 3 && lead == 0xEF && i + 2 < size &&
               ((p[i + 1] == 0xBD && p[i + 2] >= 0xA6) || p[i + 1] == 0xBE ||
                (p[i + 1] == 0xBF && p[i + 2] <= 0x9F))) {
      width += 1;  // U+FF66 to U+FFDF, the half-width forms
    } else {
      width += 2;
    }
    i += length;  // a character cut by the end of the text ends the walk
  }
  return width;
}

std::string TruncateToDisplayWidth(const std::string& text, unsigned int maximumWidth,
                                   bool appendDots) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t position = 0;
  if (size != 0 && maximumWidth != 0) {
    unsigned int total = 0;
    do {
      const unsigned char lead = p[position];
      // Only the lead byte decides the length. Control and stray continuation bytes are one column
      // here, except line breaks, whereas Utf8DisplayWidth counts them as 0.
      const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      unsigned int width;
      if (length == 1) {
        width = (lead == 0x0A || lead == 0x0D) ? 0 : 1;
      } else if (length == 3 && lead == 0xEF && position + 2 < size &&
                 ((p[position + 1] == 0xBD && p[position + 2] >= 0xA1) ||
                  (p[position + 1] == 0xBE && p[position + 2] <= 0x9F))) {
        width = 1;  // U+FF61 to U+FF9F
      } else {
        width = 2;
      }
      total += width;
      // Limits a character cut off by the end of the text to the bytes present.
      const std::size_t available = std::min(length, size - position);
      if (total <= maximumWidth) out.append(text, position, available);
      position += available;
    } while (position < size && total < maximumWidth);
  }
  // The dots come on top of the maximum: "abcdef" at width 4 gives "abcd..", six columns. A
  // maximum of 0 gives just the dots for a text that is not empty.
  if (appendDots && position < size) out += "..";
  return out;
}
