// Font enumeration: whether a face exists in a char set, and the full names of its faces.
#include <cstring>

#include "ZeDodSource/Windows/ZdFontWin/ZdFontWin.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"

namespace ZeDod {

namespace {

// Travels through the enumeration's LPARAM: the caller sets buffer and limit, the callback fills
// count and found.
struct FontSearchRecord {
  WCHAR (*buffer)[64];
  int limit;  // 0: none
  int count;
  int found;
};

int FontFamilySearchCallback(const LOGFONTW* logFont, const TEXTMETRICW*, DWORD, LPARAM param) {
  auto* record = reinterpret_cast<FontSearchRecord*>(param);
  const auto* full = reinterpret_cast<const ENUMLOGFONTEXW*>(logFont);
  if (full->elfFullName[0] == u'@') return 1;  // the vertical forms of a face
  // Without a buffer there is nothing to compare with, so repeated names are counted too. The
  // count is therefore an upper bound for the names a later collecting pass stores.
  if (record->buffer == nullptr) {
    record->found = 1;
    record->count++;
    return 1;
  }
  for (int i = 0; i < record->count; ++i) {
    if (std::memcmp(record->buffer[i], full->elfFullName, sizeof(WCHAR) * 64) == 0) return 1;
  }
  // One entry is 64 units or 128 bytes. At most 63 are copied, so the cleared last unit ends the
  // name.
  std::memset(record->buffer[record->count], 0, 128);
  for (int i = 0; i < 63 && full->elfFullName[i] != 0; ++i) record->buffer[record->count][i] = full->elfFullName[i];
  record->count++;
  // Returning 0 stops the enumeration once the buffer is full. With a limit of 0 it runs on, and
  // the buffer must have room for all names.
  return record->limit != 0 && record->count >= record->limit ? 0 : 1;
}

void EnumerateFontFamilies(FontSearchRecord* record, const WCHAR* faceWide, int searchMode, int charSetIndex) {
  EnsureWinApiTable();
  HDC screen = WinApiTable.GetDCFunc != nullptr ? WinApiTable.GetDCFunc(nullptr) : nullptr;
  LOGFONTW logFont{};
  // 1 is GDI's DEFAULT_CHARSET, which lists faces of every char set; it is used when no valid
  // index is given.
  logFont.lfCharSet = static_cast<BYTE>(searchMode == 0 || charSetIndex < 0 ? 1 : CharSetIndexToGdiCharSet(charSetIndex));
  // Copies at most 31 units. A null face leaves the name empty, which makes GDI list all faces.
  for (int i = 0; faceWide != nullptr && i < LF_FACESIZE - 1 && faceWide[i] != 0; ++i) logFont.lfFaceName[i] = faceWide[i];
  WinApi_EnumFontFamiliesEx(screen, &logFont, FontFamilySearchCallback, reinterpret_cast<LPARAM>(record), 0);
  if (screen != nullptr && WinApiTable.ReleaseDCFunc != nullptr) WinApiTable.ReleaseDCFunc(nullptr, screen);
}

}  // namespace

int EnumFontFamiliesCore(WCHAR (*buffer)[64], int maxCount, int charSetIndex, const WCHAR* faceWide,
                         int existenceOnly) {
  // Counting needs no scratch names: the callback counts without a buffer.
  FontSearchRecord record{existenceOnly ? nullptr : buffer, maxCount, 0, 0};
  EnumerateFontFamilies(&record, faceWide, 1, charSetIndex);
  // Gives 0 or 1 for an existence check, otherwise the number of names.
  if (existenceOnly) return record.found;
  return record.count;
}

int FindFontFullNames(WCHAR (*buffer)[64], int maxCount, const WCHAR* faceWide, int charSetIndex) {
  return EnumFontFamiliesCore(buffer, maxCount, charSetIndex, faceWide, 0);
}

// Converts the name from the current text char code to wide characters before asking GDI; a null
// name does not exist.
int CheckFontNameExists(const char* name, int charSetIndex) {
  if (name == nullptr) return 0;
  WCHAR wide[256] = {};
  ConvertStringCharCode(name, -1, GetTextCharCode(), wide, sizeof wide, GetWideCharCode());
  wide[255] = 0;
  return EnumFontFamiliesCore(nullptr, 0, charSetIndex, wide, 1) != 0 ? 1 : 0;
}

}  // namespace ZeDod
