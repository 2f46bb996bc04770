/*
 * Replaces literal substrings, fills markers in looked-up formats, converts between UTF-8 and
 * UTF-16, and shortens long texts for quoting. Both QuotedText overloads measure in UTF-8 bytes,
 * cut between characters and append the mark from QuotedMark, which passes the looked-up format
 * and the full byte count through FillPlaceholders. The UTF-16 overload builds that same mark and
 * converts it.
 */
#include "engine/text/TextHelpers.h"

#include "engine/text/UiText.h"
#include "platform/base/Utf16.h"

namespace engine {

std::string ReplaceEvery(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    // Searching resumes behind the inserted text, so a replacement that contains the searched text
    // cannot loop: "a" to "aa" turns "aa" into "aaaa".
    at += to.size();
  }
  return text;
}

std::string FillPlaceholders(const std::string& format, const std::vector<std::string>& values) {
  std::string out;
  out.reserve(format.size() + 64);
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      char kind = format[i + 1];
      if (kind == '%') {
        out.push_back('%');
        ++i;
        continue;
      }
      // Inserted values are not scanned again, so a "%d" inside a value stays literal. With one
      // value "3", "%d/%d" gives "3/%d".
      if ((kind == 'd' || kind == 's') && next < values.size()) {
        out += values[next++];
        ++i;
        continue;
      }
    }
    out.push_back(format[i]);
  }
  return out;
}

std::u16string ToWide(const std::string& utf8) { return ZdUtf8ToUtf16(utf8); }
std::string ToUtf8(const std::u16string& wide) { return ZdUtf16ToUtf8(wide); }

namespace {

std::string QuotedMark(std::size_t bytes) {
  return FillPlaceholders(LookupUiText(u"…(全%dバイト)"), {std::to_string(bytes)});
}

// The UTF-8 bytes a UTF-16 unit takes (a surrogate pair's four counted at its first unit).
std::size_t Utf8BytesOf(char16_t unit) {
  if (unit < 0x80) return 1;
  if (unit < 0x800) return 2;
  if (unit >= 0xD800 && unit <= 0xDBFF) return 4;
  if (unit >= 0xDC00 && unit <= 0xDFFF) return 0;
  return 3;
}

}  // namespace

std::string QuotedText(const std::string& text) {
  // 4160 bytes still pass whole, 4161 are cut to at most 4096. Past this test, text[cut] is inside
  // the text.
  if (text.size() <= kQuotedTextBytes + kQuotedMarkRoom) return text;
  std::size_t cut = kQuotedTextBytes;
  // Whole characters only: the cut never lands inside one.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + QuotedMark(text.size());
}

std::u16string QuotedText(const std::u16string& text) {
  // Cheap first: a text of few units cannot take many bytes.
  if (text.size() * 3 <= kQuotedTextBytes + kQuotedMarkRoom) return text;
  std::size_t total = 0;
  for (char16_t unit : text) total += Utf8BytesOf(unit);
  if (total <= kQuotedTextBytes + kQuotedMarkRoom) return text;
  std::size_t cut = 0, bytes = 0;
  // The size is checked before a unit is taken, so the kept part never exceeds the limit.
  while (cut < text.size() && bytes + Utf8BytesOf(text[cut]) <= kQuotedTextBytes) {
    bytes += Utf8BytesOf(text[cut]);
    // A pair goes whole or not at all.
    cut += Utf8BytesOf(text[cut]) == 4 && cut + 1 < text.size() ? 2 : 1;
  }
  return text.substr(0, cut) + ZdUtf8ToUtf16(QuotedMark(total));
}

}  // namespace engine
