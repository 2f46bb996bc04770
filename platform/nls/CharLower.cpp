/*
 * Adds 0x20 to A-Z and U+00C0 to U+00DE, except the multiplication sign 0xD7; null text returns 0.
 */
#include "platform/nls/CharLower.h"

DWORD CharLowerBuffW(LPWSTR text, DWORD length) {
  if (text == nullptr) return 0;
  for (DWORD i = 0; i < length; ++i) {
    WCHAR c = text[i];
    bool upperLatin1 = c >= 0xC0 && c <= 0xDE && c != 0xD7;
    if ((c >= u'A' && c <= u'Z') || upperLatin1) text[i] = static_cast<WCHAR>(c + 0x20);
  }
  return length;
}
