/*
 * Fills a code page's conversion tables, either by asking iconv about one character at a time or
 * by expanding packed arrays. A single byte is stored at its own value and a byte pair at lead *
 * 256 + trail. The iconv route decodes single bytes first, because those results decide which
 * bytes are tried as lead bytes; its extra mappings then fill gaps only. Both routes set ok last,
 * once the table is complete.
 */
#include "platform/nls/table/CodePageTable.h"

#include <iconv.h>

#include <cstddef>
#include <utility>

namespace zd_nls {

namespace {

// One character through iconv; returns the output bytes or -1.
int IconvOne(iconv_t cd, const char* in, std::size_t inSize, char* out, std::size_t outSize) {
  // Resets the descriptor, so state left by an earlier failed character cannot affect this one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* inPtr = const_cast<char*>(in);
  char* outPtr = out;
  std::size_t inLeft = inSize;
  std::size_t outLeft = outSize;
  // Invalid input, an incomplete sequence such as a lone lead byte, and a full output buffer all
  // end here.
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) return -1;
  if (inLeft != 0) return -1;
  // Null input flushes whatever the converter still holds back, so the returned count includes it.
  if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) return -1;
  return static_cast<int>(outSize - outLeft);
}

// The lowest bit comes first: i = 10 reads bit 2 of byte 1.
bool Bit(const std::uint8_t* bits, unsigned i) { return ((bits[i >> 3] >> (i & 7)) & 1) != 0; }

}  // namespace

void ReadCodePageFromIconv(const PageInfo& page, CodePageTable& table) {
  iconv_t toWide = iconv_open("UTF-16LE", page.iconvName);
  iconv_t fromWide = iconv_open(page.iconvName, "UTF-16LE");
  // Either open can fail alone, so each descriptor is checked before it is closed.
  if (toWide == reinterpret_cast<iconv_t>(-1) || fromWide == reinterpret_cast<iconv_t>(-1)) {
    if (toWide != reinterpret_cast<iconv_t>(-1)) iconv_close(toWide);
    if (fromWide != reinterpret_cast<iconv_t>(-1)) iconv_close(fromWide);
    return;
  }
  char out[16];
  auto storeToUnicode = [&](unsigned code, int produced) {
    // A table entry holds one UTF-16 unit. Codes that yield a surrogate pair or several characters
    // stay unmapped.
    if (produced != 2) return;
    const char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                                                (static_cast<unsigned char>(out[1]) << 8));
    table.toUnicode[code] = unit;
    table.toUnicodeMapped[code] = true;
  };
  for (unsigned b = 0; b < 256; ++b) {
    const char in[1] = {static_cast<char>(b)};
    storeToUnicode(b, IconvOne(toWide, in, 1, out, sizeof out));
  }
  if (page.doubleByte) {
    for (unsigned lead = 0x81; lead < 0x100; ++lead) {
      // A byte that is a character by itself is not a lead byte, as with the half-width katakana
      // of 932.
      if (table.toUnicodeMapped[lead]) continue;
      for (unsigned trail = 1; trail < 0x100; ++trail) {
        const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        // 0x82 followed by 0xA0 gets index 0x82A0. With leads from 0x81 up, pairs never overlap
        // the single-byte entries.
        const unsigned code = lead * 256 + trail;
        storeToUnicode(code, IconvOne(toWide, in, 2, out, sizeof out));
        if (table.toUnicodeMapped[code]) table.leadByte[lead] = true;
      }
    }
  }
  // Single bytes Windows converts although iconv's tables leave them out: the five gaps of
  // 1252 become the C1 controls of the same value; 932's 0x80 is U+0080 and its 0xA0 and
  // 0xFD to 0xFF are private-use characters.
  std::vector<std::pair<unsigned, char16_t>> extras;
  if (page.codePage == 1252) {
    for (unsigned b : {0x81u, 0x8Du, 0x8Fu, 0x90u, 0x9Du}) extras.emplace_back(b, static_cast<char16_t>(b));
  }
  if (page.codePage == 932) {
    extras = {{0x80, u'\u0080'}, {0xA0, u'\uF8F0'}, {0xFD, u'\uF8F1'}, {0xFE, u'\uF8F2'}, {0xFF, u'\uF8F3'}};
  }
  for (const auto& [b, unit] : extras) {
    if (table.toUnicodeMapped[b]) continue;
    table.toUnicode[b] = unit;
    table.toUnicodeMapped[b] = true;
  }
  // The reverse direction is the page's own choice among duplicates, so ask iconv for it.
  for (unsigned u = 0; u < 0x10000; ++u) {
    // A lone surrogate is not a character, so its entry stays unmapped.
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    const char in[2] = {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    const int produced = IconvOne(fromWide, in, 2, out, sizeof out);
    unsigned code;
    if (produced == 1) {
      code = static_cast<unsigned char>(out[0]);
    } else if (produced == 2) {
      code = static_cast<unsigned char>(out[0]) * 256u + static_cast<unsigned char>(out[1]);
    } else {
      continue;
    }
    table.fromUnicode[u] = static_cast<std::uint16_t>(code);
    table.fromUnicodeMapped[u] = true;
  }
  // Runs after the iconv pass so that a code iconv chose for the same unit is kept.
  for (const auto& [b, unit] : extras) {
    if (table.fromUnicodeMapped[unit]) continue;
    table.fromUnicode[unit] = static_cast<std::uint16_t>(b);
    table.fromUnicodeMapped[unit] = true;
  }
  if (page.codePage == 932) table.defaultUnit = u'\u30FB';
  iconv_close(toWide);
  iconv_close(fromWide);
  table.ok = true;
}

// Overwrites every entry, so a used table may be passed. The iconv route writes just what it maps
// and relies on a fresh one.
void UnpackCodePage(const PackedCodePage& packed, CodePageTable& table) {
  for (unsigned i = 0; i < 65536; ++i) {
    table.toUnicode[i] = static_cast<char16_t>(packed.toUnicode[i]);
    table.fromUnicode[i] = packed.fromUnicode[i];
    table.toUnicodeMapped[i] = Bit(packed.toUnicodeMapped, i);
    table.fromUnicodeMapped[i] = Bit(packed.fromUnicodeMapped, i);
  }
  for (unsigned b = 0; b < 256; ++b) table.leadByte[b] = Bit(packed.leadBytes, b);
  table.defaultUnit = packed.defaultUnit;
  table.ok = true;
}

}  // namespace zd_nls
