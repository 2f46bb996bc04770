/*
 * Turns notations such as "\c[5]" into internal control codes and back. TokenizeMessageText finds
 * the notations of a text by kind and position; the expansion code then replaces them, taking the
 * bytes of display notations from EncodeTextCode. That function and DecodeAt share the table
 * kCodes, so the one can read what the other wrote. ConvertTextControls rewrites codes as
 * notations, and ConvertOldEscapeCodes brings the old two-byte form to the present one. Nothing is
 * kept between calls, since the tables are constant.
 */
#include "engine/event/TextCodes.h"

#include <array>
#include <cstring>

namespace {

// How a code's argument is stored.
enum class Argument : std::uint8_t { kNone, kDigits2, kDigits2End, kDigits3, kDigits3End, kByte120, kByte14End };

// The class is also the length: a whole code takes cls + 1 bytes, counting 0x01, the class, the
// code, the argument and a closing 0x01. Two digits with an end give 3 + 2 + 1 = 6 bytes, hence
// class 5. If class and argument disagreed, scans would stop inside the code or run past it.
struct CodeInfo {
  std::uint8_t code;
  std::uint8_t cls;
  const char* notation;
  Argument argument;
  std::int32_t offset;  // v = stored - offset
};

// The offsets lift negative numbers to zero and up: "\mx[-20]" is stored as 4980, "\cE[-1]" as 0.
// They must equal the offsets that the expansion adds before it calls EncodeTextCode. Single-byte
// arguments have 0 here because DecodeAt takes off their 120 or 14 itself.
constexpr std::array<CodeInfo, 37> kCodes = {{
    {0x01, 2, "\\", Argument::kNone, 0},
    {0x02, 6, "\\c[", Argument::kDigits3End, 0},
    {0x03, 5, "\\f[", Argument::kDigits2End, 0},
    {0x04, 5, "\\m[", Argument::kDigits2End, 0},
    {0x05, 2, "\\E", Argument::kNone, 0},
    {0x06, 2, "\\N", Argument::kNone, 0},
    {0x07, 3, "\\-[", Argument::kByte120, 0},
    {0x09, 2, "\\r[", Argument::kNone, 0},
    {0x0B, 2, "\\<", Argument::kNone, 0},
    {0x0C, 6, "\\sp[", Argument::kDigits3End, 0},
    {0x0E, 2, "\\.", Argument::kNone, 0},
    {0x0F, 2, "\\!", Argument::kNone, 0},
    {0x10, 2, "\\^", Argument::kNone, 0},
    {0x11, 4, "\\font[", Argument::kByte14End, 0},
    {0x12, 4, "\\space[", Argument::kDigits2, 1000},
    {0x13, 2, "<L>", Argument::kNone, 0},
    {0x14, 2, "<C>", Argument::kNone, 0},
    {0x15, 2, "<R>", Argument::kNone, 0},
    {0x16, 5, "\\i[", Argument::kDigits3, 0},
    {0x17, 2, "\\img[", Argument::kNone, 0},
    {0x18, 5, "\\mx[", Argument::kDigits2End, 5000},
    {0x19, 5, "\\my[", Argument::kDigits2End, 5000},
    {0x1A, 2, "\\A+", Argument::kNone, 0},
    {0x1B, 2, "\\A-", Argument::kNone, 0},
    {0x1D, 5, "\\ax[", Argument::kDigits2End, 5000},
    {0x1E, 5, "\\ay[", Argument::kDigits2End, 5000},
    {0x1F, 5, "\\iS[", Argument::kDigits3, 0},
    {0x20, 2, "\\>", Argument::kNone, 0},
    {0x21, 5, "\\cE[", Argument::kDigits3, 1},
    {0x22, 2, "\\imgS[", Argument::kNone, 0},
    {0x23, 5, "\\wE[", Argument::kDigits2End, 0},
    {0x24, 5, "\\cS[", Argument::kDigits3, 1},
    {0x25, 5, "\\isize[", Argument::kDigits3, 0},
    {0x26, 5, "\\bx[", Argument::kDigits2End, 5000},
    {0x27, 5, "\\f+[", Argument::kDigits2End, 5000},
    {0x28, 2, "\\sh+", Argument::kNone, 0},
    {0x29, 2, "\\sh-", Argument::kNone, 0},
}};

const CodeInfo* FindCode(std::uint8_t code) {
  for (const CodeInfo& info : kCodes) {
    if (info.code == code) return &info;
  }
  return nullptr;
}

int DigitCount(Argument argument) {
  switch (argument) {
    case Argument::kDigits2:
    case Argument::kDigits2End:
      return 2;
    case Argument::kDigits3:
    case Argument::kDigits3End:
      return 3;
    default:
      return 0;
  }
}

// Base-64 digits plus 14, most significant first; the leading digit takes what does not fit.
void AppendDigits(std::string& out, std::uint32_t value, int digits) {
  // With two digits, 5000 has lead 78 and rest 8, so the bytes are 92 and 22. The smallest byte is
  // 14, so a digit never looks like 0x00, 0x01, a line feed or a carriage return.
  std::uint32_t unit = 1;
  for (int i = 1; i < digits; ++i) unit *= 64;
  std::uint32_t lead = value / unit;
  if (lead > 255 - 14) lead = 255 - 14;
  out.push_back(static_cast<char>(lead + 14));
  value %= unit;
  for (int i = 1; i < digits; ++i) {
    unit /= 64;
    out.push_back(static_cast<char>(value / unit + 14));
    value %= unit;
  }
}

// Undoes AppendDigits: 92 and 22 give 78 * 64 + 8 = 5000. There is no bounds check, so the caller
// must know that the whole code lies inside the text.
std::int32_t ReadDigits(const unsigned char* bytes, int digits) {
  std::int32_t value = 0;
  for (int i = 0; i < digits; ++i) value = value * 64 + (static_cast<std::int32_t>(bytes[i]) - 14);
  return value;
}

bool StartsAt(const std::string& text, std::size_t p, const char* pattern) {
  const std::size_t n = std::strlen(pattern);
  return p + n <= text.size() && text.compare(p, n, pattern) == 0;
}

struct Pattern {
  const char* text;
  std::int32_t kind;
};

// The patterns of each letter after a backslash, in the order they are tried.
const std::vector<Pattern>* PatternsFor(char letter) {
  // Within a list no pattern is the start of another, so at most one matches: "\s[" cannot catch
  // "\self[". A new pattern that breaks this must stand after the longer one.
  static const std::vector<Pattern> s = {{"\\s[", 20},     {"\\self[", 30},  {"\\sdb[", 52},
                                         {"\\sys[", 40},   {"\\sysS[", 41},  {"\\sp[", 114},
                                         {"\\space[", 122}, {"\\sh+", 148},  {"\\sh-", 149}};
  static const std::vector<Pattern> c = {
      {"\\cself[", 31}, {"\\c[", 101}, {"\\cE[", 141}, {"\\cS[", 144}, {"\\cdb[", 51}};
  static const std::vector<Pattern> u = {{"\\udb[", 50}};
  static const std::vector<Pattern> f = {{"\\f[", 103}, {"\\font[", 102}, {"\\f+[", 147}};
  static const std::vector<Pattern> m = {{"\\m[", 104}, {"\\mx[", 130}, {"\\my[", 131}};
  static const std::vector<Pattern> i = {
      {"\\i[", 126}, {"\\img[", 127}, {"\\iS[", 137}, {"\\imgS[", 142}, {"\\isize[", 145}};
  static const std::vector<Pattern> a = {{"\\ax[", 135}, {"\\ay[", 136}};
  static const std::vector<Pattern> b = {{"\\bx[", 146}};
  static const std::vector<Pattern> w = {{"\\wE[", 143}};
  static const std::vector<Pattern> r = {{"\\r[", 108}};
  static const std::vector<Pattern> minus = {{"\\-[", 107}};
  static const std::vector<Pattern> A = {{"\\A+", 132}, {"\\A-", 133}};
  static const std::vector<Pattern> E = {{"\\E", 105}};
  static const std::vector<Pattern> N = {{"\\N", 106}};
  static const std::vector<Pattern> lt = {{"\\<", 113}};
  static const std::vector<Pattern> gt = {{"\\>", 112}};
  static const std::vector<Pattern> dot = {{"\\.", 116}};
  static const std::vector<Pattern> bang = {{"\\!", 117}};
  static const std::vector<Pattern> hat = {{"\\^", 120}};
  switch (letter) {
    case 's': return &s;
    case 'c': return &c;
    case 'u': return &u;
    case 'f': return &f;
    case 'm': return &m;
    case 'i': return &i;
    case 'a': return &a;
    case 'b': return &b;
    case 'w': return &w;
    case 'r': return &r;
    case '-': return &minus;
    case 'A': return &A;
    case 'E': return &E;
    case 'N': return &N;
    case '<': return &lt;
    case '>': return &gt;
    case '.': return &dot;
    case '!': return &bang;
    case '^': return &hat;
    // Null makes the tokenizer record a lone backslash. A known letter without a matching pattern
    // records nothing instead, and its backslash stays in the text.
    default: return nullptr;
  }
}

// Value-only scans keep the variables, strings and database values. Backslashes (1 and 2), the
// carriage return (100), display notations and "\pic[" (150) stay in the text as they are.
bool RecordedIn(std::int32_t kind, bool valuesOnly) {
  return !valuesOnly || (kind >= 3 && kind < 100);
}

std::size_t Utf8Extra(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF7) return 3;
  if (lead >= 0xE0) return lead <= 0xEF ? 2 : 0;
  if (lead >= 0xC0) return 1;
  return 0;
}

}  // namespace

// Fills two parallel lists in ascending order of position. After a bracket notation the scan goes
// on just behind its backslash, so nested ones are found too: "\v[\self[1]]" gives kVariable at 0
// and kSelf at 3. A caller that edits the text must work from the last token to the first, or the
// later positions go stale.
void TokenizeMessageText(const std::string& text, bool valuesOnly, std::vector<std::int32_t>& kinds,
                         std::vector<std::int32_t>& positions) {
  kinds.clear();
  positions.clear();
  auto add = [&](std::int32_t kind, std::size_t p) {
    if (!RecordedIn(kind, valuesOnly)) return;
    kinds.push_back(kind);
    positions.push_back(static_cast<std::int32_t>(p));
  };
  const std::size_t n = text.size();
  for (std::size_t p = 0; p < n; ++p) {
    const unsigned char byte = static_cast<unsigned char>(text[p]);
    // Adding the class lands on the code's last byte, and the loop's step leaves it. Without the
    // jump an argument could pass for a notation: "\mx[0]" is stored as 5000, whose first byte is
    // 92, the backslash.
    if (byte == 0x01) {
      // The whole code is passed over, whatever its argument bytes look like.
      if (p + 1 < n) p += static_cast<unsigned char>(text[p + 1]);
      continue;
    }
    if (byte == 13) {
      add(TextToken::kCarriageReturn, p);
      continue;
    }
    if (byte == '<') {
      if (p + 2 < n && text[p + 2] == '>') {
        const char letter = text[p + 1];
        const std::int32_t kind = letter == 'L' ? 123 : letter == 'C' ? 124 : letter == 'R' ? 125 : 0;
        if (kind) {
          add(kind, p);
          p += 2;
        }
      }
      continue;
    }
    if (byte != '\\') {
      p += Utf8Extra(byte);
      continue;
    }
    const char next = p + 1 < n ? text[p + 1] : '\0';
    if (p + 1 < n && next == '\\') {
      add(TextToken::kDoubleBackslash, p);
      ++p;
      continue;
    }
    if (p + 1 < n && next == 'v') {
      // "\v3[" becomes kind 13, from which the expansion gets the group back as kind - 10. "\v0["
      // records nothing.
      if (p + 3 < n && text[p + 2] >= '1' && text[p + 2] <= '9' && text[p + 3] == '[') {
        add(10 + (text[p + 2] - '0'), p);
      } else if (StartsAt(text, p, "\\v[")) {
        add(TextToken::kVariable, p);
      }
      continue;
    }
    if (p + 1 < n && next == 'p') {
      if (StartsAt(text, p, "\\pic[") && p + 5 < n) add(TextToken::kPicture, p);
      continue;
    }
    const std::vector<Pattern>* patterns = p + 1 < n ? PatternsFor(next) : nullptr;
    if (!patterns) {
      add(TextToken::kLoneBackslash, p);
      continue;
    }
    for (const Pattern& pattern : *patterns) {
      if (StartsAt(text, p, pattern.text)) {
        add(pattern.kind, p);
        break;
      }
    }
  }
}

// The caller has already checked the range and added the offset. Code 0x18 with 5000 gives the hex
// bytes 01 05 18 5C 16 01. An unknown code gives an empty string.
std::string EncodeTextCode(std::uint8_t code, std::int32_t storedValue) {
  const CodeInfo* info = FindCode(code);
  std::string out;
  if (!info) return out;
  out.push_back('\x01');
  out.push_back(static_cast<char>(info->cls));
  out.push_back(static_cast<char>(code));
  const std::uint32_t value = storedValue < 0 ? 0u : static_cast<std::uint32_t>(storedValue);
  switch (info->argument) {
    case Argument::kNone:
      break;
    case Argument::kByte120:
    case Argument::kByte14End:
      out.push_back(static_cast<char>(value > 255 ? 255 : value));
      if (info->argument == Argument::kByte14End) out.push_back('\x01');
      break;
    default:
      AppendDigits(out, value, DigitCount(info->argument));
      // This byte is counted in the class, so a scan that jumps by class does not take it for the
      // start of a new code.
      if (info->argument == Argument::kDigits2End || info->argument == Argument::kDigits3End) {
        out.push_back('\x01');
      }
      break;
  }
  return out;
}

namespace {

// The notation of the code at p (class cls, whole code inside the text).
std::string DecodeAt(const std::string& text, std::size_t p, std::uint8_t cls) {
  const std::uint8_t code = static_cast<std::uint8_t>(text[p + 2]);
  const CodeInfo* info = FindCode(code);
  if (!info || info->cls != cls) return std::string();
  if (info->argument == Argument::kNone) return info->notation;
  const unsigned char* args = reinterpret_cast<const unsigned char*>(text.data() + p + 3);
  std::int32_t v = 0;
  switch (info->argument) {
    case Argument::kByte120:
      v = static_cast<std::int32_t>(args[0]) - 120;
      break;
    case Argument::kByte14End:
      v = static_cast<std::int32_t>(args[0]) - 14;
      break;
    default:
      v = ReadDigits(args, DigitCount(info->argument)) - info->offset;
      break;
  }
  return std::string(info->notation) + std::to_string(v) + "]";
}

}  // namespace

// Each round replaces the first code of the lowest class still present, then starts again at class
// 2. A round removes at least one 0x01 and the notations contain none, so the loop ends. A code
// cut off by the end of the text fails the length test and stays.
std::string ConvertTextControls(std::string text) {
  std::uint8_t cls = 2;
  while (cls <= 6) {
    std::size_t found = std::string::npos;
    for (std::size_t p = 0; p + 1 < text.size(); ++p) {
      if (text[p] == '\x01' && static_cast<std::uint8_t>(text[p + 1]) == cls &&
          p + cls + 1 <= text.size()) {
        found = p;
        break;
      }
    }
    if (found == std::string::npos) {
      ++cls;
      continue;
    }
    // With a zero in the code's place only 0x01 and the class byte go; the zero itself stays in
    // the text.
    if (cls == 2 && text[found + 2] == '\0') {
      text.erase(found, 2);
    } else {
      text.replace(found, cls + 1u, DecodeAt(text, found, cls));
    }
    cls = 2;
  }
  return text;
}

std::string ConvertTextControlsOneLine(std::string text) {
  text = ConvertTextControls(std::move(text));
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n')) {
    text.replace(at, 1, "\\n");
  }
  return text;
}

std::string UnescapeBackslashes(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t p = 0; p < text.size(); ++p) {
    if (text.compare(p, 3, kLiteralBackslashCode) == 0) {
      out.push_back('\\');
      p += 2;
    } else {
      out.push_back(text[p]);
    }
  }
  return out;
}

// Must run only once on a text: in the new form, 01 02 01 would read as the old code 0x02 and
// become 01 06 02 01.
std::string ConvertOldEscapeCodes(std::string text) {
  if (text.find('\x01') == std::string::npos) return text;
  struct Old {
    std::uint8_t old, cls, code;
  };
  // Old 0x1F becomes the literal backslash, as old 0x01 does, although 0x1F in kCodes is "\iS[".
  static constexpr std::array<Old, 28> kOld = {{
      {0x01, 2, 0x01}, {0x02, 6, 0x02}, {0x11, 4, 0x11}, {0x03, 5, 0x03}, {0x04, 5, 0x04},
      {0x05, 2, 0x05}, {0x06, 2, 0x06}, {0x07, 3, 0x07}, {0x09, 2, 0x09}, {0x20, 2, 0x20},
      {0x0B, 2, 0x0B}, {0x0C, 6, 0x0C}, {0x0E, 2, 0x0E}, {0x0F, 2, 0x0F}, {0x10, 2, 0x10},
      {0x12, 4, 0x12}, {0x13, 2, 0x13}, {0x14, 2, 0x14}, {0x15, 2, 0x15}, {0x16, 5, 0x16},
      {0x17, 2, 0x17}, {0x18, 5, 0x18}, {0x19, 5, 0x19}, {0x1A, 2, 0x1A}, {0x1B, 2, 0x1B},
      {0x1D, 5, 0x1D}, {0x1E, 5, 0x1E}, {0x1F, 2, 0x01},
  }};
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\x01' || i + 1 >= text.size()) {
      ++i;
      continue;
    }
    const std::uint8_t old = static_cast<std::uint8_t>(text[i + 1]);
    const Old* match = nullptr;
    for (const Old& row : kOld) {
      if (row.old == old) {
        match = &row;
        break;
      }
    }
    if (!match) {
      ++i;
      continue;
    }
    const char replacement[3] = {'\x01', static_cast<char>(match->cls), static_cast<char>(match->code)};
    text.replace(i, 2, replacement, 3);
    // The argument bytes already stood behind the old pair, so this passes the whole new code and
    // no argument byte is taken for another one.
    i += match->cls + 1u;
  }
  return text;
}
