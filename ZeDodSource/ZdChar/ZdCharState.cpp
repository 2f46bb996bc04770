// The library's char-code state: which code its narrow and wide strings use.
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdChar/ZdCharInternal.h"
#include "platform/nls/Nls.h"

namespace ZeDod {

CharCodeStateRecord CharCodeState = {0, 0, 0};

namespace {

bool gCharCodeSystemStarted = false;

// Code-page index of a code, or 0 for a code without one.
int IndexOfCode(CharCode code) {
  switch (code) {
    case CHARCODE_SHIFTJIS: return 1;
    case CHARCODE_UHC: return 2;
    case CHARCODE_BIG5: return 3;
    case CHARCODE_GB2312: return 4;
    case CHARCODE_WINDOWS_1252: return 5;
    case CHARCODE_ISO_IEC_8859_15: return 6;
    case CHARCODE_UTF8: return 7;
    default: return 0;
  }
}

}  // namespace

int SetLibraryCharCode(CharCode code) {
  CharCodeState.textCharCode = code;
  const int index = IndexOfCode(code);
  if (index != 0) {
    CharCodeState.codePageIndex = index;
  } else if (CharCodeState.codePageIndex == 0) {
    CharCodeState.codePageIndex = 1;
  }
  if (CharCodeState.wideCharCode == 0) CharCodeState.wideCharCode = CHARCODE_UTF16LE;
  return 0;
}

int UseUtf8CharCode() {
  SetLibraryCharCode(CHARCODE_UTF8);
  return 0;
}

void SetCharCodeIndex(int index) { CharCodeState.codePageIndex = index; }
int GetCharCodeIndex() { return CharCodeState.codePageIndex; }
void SetWideCharCodeDefault() { CharCodeState.wideCharCode = CHARCODE_UTF16LE; }

void DetectDefaultCharCode() {
  if (CharCodeState.codePageIndex != 0) return;
  CharCodeState.wideCharCode = CHARCODE_UTF16LE;
  const CharCode oem = static_cast<CharCode>(GetOEMCP());
  const int index = IndexOfCode(oem);
  if (index != 0 && oem != CHARCODE_UTF8) {
    CharCodeState.codePageIndex = index;
    SetLibraryCharCode(oem);
  } else {
    CharCodeState.codePageIndex = 1;
    SetLibraryCharCode(CHARCODE_SHIFTJIS);
  }
}

int InitializeCharCodeSystem() {
  gCharCodeSystemStarted = true;
  return 0;
}

void InitializeCharCodeSystemIfNeeded() {
  if (!gCharCodeSystemStarted) InitializeCharCodeSystem();
}

CharCode GetTextCharCode() {
  if (CharCodeState.textCharCode == 0) DetectDefaultCharCode();
  return CharCodeState.textCharCode;
}

CharCode GetWideCharCode() {
  if (CharCodeState.wideCharCode == 0) DetectDefaultCharCode();
  return CharCodeState.wideCharCode;
}

}  // namespace ZeDod
