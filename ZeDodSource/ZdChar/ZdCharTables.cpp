// Code-page tables of the table-driven char codes, filled once per code page on first use by
// asking the platform to convert every candidate character.
#include <atomic>
#include <mutex>

#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdChar/ZdCharInternal.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "platform/nls/Nls.h"

namespace ZeDod {

namespace {

// Holds both directions of one code page, indexed directly by the 16-bit code or unit. The records
// are static, so an entry that Fill never writes stays 0, which reads as no mapping.
struct CodePageTableRecord {
  std::uint16_t toUnicode[65536];
  std::uint16_t fromUnicode[65536];
};

constexpr int kTableCount = 6;
CodePageTableRecord gTables[kTableCount];
std::once_flag gBuilt[kTableCount];

int TableIndex(CharCode code) {
  switch (code) {
    case CHARCODE_SHIFTJIS: return 0;
    case CHARCODE_GB2312: return 1;
    case CHARCODE_UHC: return 2;
    case CHARCODE_BIG5: return 3;
    case CHARCODE_WINDOWS_1252: return 4;
    case CHARCODE_ISO_IEC_8859_15: return 5;
    default: return -1;
  }
}

// Converts one zero-terminated candidate and records the pair both ways; a rejected candidate
// leaves the table untouched. When two codes give the same unit, the later call wins in
// fromUnicode, and Build passes the codes in ascending order.
void Fill(CodePageTableRecord& table, UINT codePage, unsigned characterCode, std::uint8_t* text,
          bool exactlyOneUnit) {
  WCHAR out[8];
  const int result = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS,
                                         reinterpret_cast<const char*>(text), -1, out, 8);
  if (result == 0 || (exactlyOneUnit && result != 2)) return;
  table.toUnicode[characterCode] = out[0];
  table.fromUnicode[out[0]] = static_cast<std::uint16_t>(characterCode);
}

void Build(CharCode code) {
  CodePageTableRecord& table = gTables[TableIndex(code)];
  const UINT codePage = code == CHARCODE_ISO_IEC_8859_15 ? 1252u : static_cast<UINT>(code);
  const bool doubleByte = code == CHARCODE_SHIFTJIS || code == CHARCODE_GB2312 ||
                          code == CHARCODE_UHC || code == CHARCODE_BIG5;
  // The result of the conversion counts the terminator, so Fill wants 2 for one unit. This stands
  // in for a lead-byte test: 0x4142 converts to the two units of "AB", gives 3 and is dropped.
  // Shift-JIS is filtered by IsShiftJisLeadByte instead.
  const bool exactlyOneUnit = doubleByte && code != CHARCODE_SHIFTJIS;
  std::uint8_t text[3] = {0, 0, 0};
  for (unsigned c = 0; c < 256; ++c) {
    text[0] = static_cast<std::uint8_t>(c);
    text[1] = 0;
    Fill(table, codePage, c, text, exactlyOneUnit);
  }
  if (doubleByte) {
    for (unsigned c = 256; c < 65536; ++c) {
      const std::uint8_t high = static_cast<std::uint8_t>(c >> 8);
      const std::uint8_t low = static_cast<std::uint8_t>(c);
      // A zero low byte would end the text after the high byte: 0x4100 would convert as plain "A"
      // and replace 0x41 as the code for that letter.
      if (code == CHARCODE_SHIFTJIS ? !IsShiftJisLeadByte(high) : low == 0) continue;
      text[0] = high;
      text[1] = low;
      text[2] = 0;
      Fill(table, codePage, c, text, exactlyOneUnit);
    }
  }
  // Must follow the loop, which has filled in the 1252 entries. 0x20AC, which 1252 has at 0x80,
  // maps back to 0xA4 from here on.
  if (code == CHARCODE_ISO_IEC_8859_15) {
    static constexpr std::uint16_t kReplacements[8][2] = {
        {0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
        {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178}};
    for (const auto& r : kReplacements) {
      table.toUnicode[r[0]] = r[1];
      table.fromUnicode[r[1]] = r[0];
    }
  }
}

}  // namespace

bool IsTableCharCode(CharCode code) { return TableIndex(code) >= 0; }

void BuildCharCodeTables(CharCode code) {
  const int index = TableIndex(code);
  if (index < 0) return;
  // Threads that arrive during the first build wait for it, so reads after this call need no lock.
  std::call_once(gBuilt[index], Build, code);
}

// Needs a code that IsTableCharCode accepts, as the index is -1 otherwise, and tables that are
// already built. The mask drops higher bits: 0x18140 reads entry 0x8140.
std::uint16_t TableToUnicode(CharCode code, std::uint32_t characterCode) {
  return gTables[TableIndex(code)].toUnicode[characterCode & 0xFFFF];
}

std::uint16_t TableFromUnicode(CharCode code, std::uint32_t unit) {
  return gTables[TableIndex(code)].fromUnicode[unit & 0xFFFF];
}

const std::uint16_t* TableToUnicodeArray(CharCode code) { return gTables[TableIndex(code)].toUnicode; }
const std::uint16_t* TableFromUnicodeArray(CharCode code) { return gTables[TableIndex(code)].fromUnicode; }

std::uint16_t CharCodeTableToUnicode(CharCode code, std::uint16_t characterCode) {
  if (!IsTableCharCode(code)) return 0;
  BuildCharCodeTables(code);
  return TableToUnicode(code, characterCode);
}

std::uint16_t CharCodeTableFromUnicode(CharCode code, std::uint16_t unit) {
  if (!IsTableCharCode(code)) return 0;
  BuildCharCodeTables(code);
  return TableFromUnicode(code, unit);
}

void* CharScratchAlloc(std::size_t size) { return ZD_MALLOC(size); }
void CharScratchFree(void* block) { ZD_FREE(block); }

}  // namespace ZeDod
