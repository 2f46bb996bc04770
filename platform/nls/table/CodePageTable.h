// Inside platform/nls: one code page's conversion tables, as glibc iconv gives them. The
// conversions read them; the build writes the start's page into the program as constants
// (tools/nlstable) so that the start does not spend ~100 000 iconv calls on it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/base/WinTypes.h"

namespace zd_nls {

struct CodePageTable {
  std::array<bool, 256> leadByte{};
  std::vector<char16_t> toUnicode = std::vector<char16_t>(65536, 0);              // code -> unit
  std::vector<std::uint16_t> fromUnicode = std::vector<std::uint16_t>(65536, 0);  // unit -> code
  std::vector<bool> fromUnicodeMapped = std::vector<bool>(65536, false);
  std::vector<bool> toUnicodeMapped = std::vector<bool>(65536, false);
  char16_t defaultUnit = u'?';
  bool ok = false;
};

// The code pages the conversions know besides UTF-8, and their iconv names.
struct PageInfo {
  UINT codePage;
  const char* iconvName;
  bool doubleByte;
};
inline constexpr PageInfo kPages[] = {
    {932, "CP932", true}, {936, "CP936", true},    {949, "CP949", true},
    {950, "CP950", true}, {1252, "CP1252", false}, {437, "IBM437", false},
};
inline constexpr int kPageCount = sizeof(kPages) / sizeof(kPages[0]);

// Reads the page's tables from iconv (with the bytes Windows maps and iconv leaves out);
// `ok` stays false when iconv lacks the page.
void ReadCodePageFromIconv(const PageInfo& page, CodePageTable& table);

// A page's tables in packed form: the constants the build writes, and what the writer packs.
// Mapped flags are bit sets, bit (i & 7) of byte i / 8.
struct PackedCodePage {
  UINT codePage;
  const std::uint16_t* toUnicode;         // 65536
  const std::uint16_t* fromUnicode;       // 65536
  const std::uint8_t* toUnicodeMapped;    // 8192
  const std::uint8_t* fromUnicodeMapped;  // 8192
  const std::uint8_t* leadBytes;          // 32, a bit set as above
  char16_t defaultUnit;
};

void UnpackCodePage(const PackedCodePage& packed, CodePageTable& table);

}  // namespace zd_nls
