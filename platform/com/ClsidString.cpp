#include "platform/com/ClsidString.h"

#include <cstring>

namespace {

int HexValue(WCHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// `digits` hex digits at text[at], or false when one is not a hex digit (the terminator
// included, so a short text stops here).
bool ReadHex(LPCWSTR text, int at, int digits, std::uint64_t* value) {
  std::uint64_t v = 0;
  for (int i = 0; i < digits; ++i) {
    int d = HexValue(text[at + i]);
    if (d < 0) return false;
    v = (v << 4) | static_cast<std::uint64_t>(d);
  }
  *value = v;
  return true;
}

}  // namespace

HRESULT CLSIDFromString(LPCWSTR text, CLSID* classId) {
  if (classId == nullptr) return E_INVALIDARG;
  std::memset(classId, 0, sizeof *classId);
  if (text == nullptr) return CO_E_CLASSSTRING;
  // Walk the 38 units in order, so a shorter text meets its terminator as a non-digit.
  static const int dashes[] = {9, 14, 19, 24};
  if (text[0] != u'{') return CO_E_CLASSSTRING;
  std::uint64_t v = 0;
  CLSID id{};
  if (!ReadHex(text, 1, 8, &v)) return CO_E_CLASSSTRING;
  id.Data1 = static_cast<std::uint32_t>(v);
  if (text[dashes[0]] != u'-' || !ReadHex(text, 10, 4, &v)) return CO_E_CLASSSTRING;
  id.Data2 = static_cast<std::uint16_t>(v);
  if (text[dashes[1]] != u'-' || !ReadHex(text, 15, 4, &v)) return CO_E_CLASSSTRING;
  id.Data3 = static_cast<std::uint16_t>(v);
  if (text[dashes[2]] != u'-') return CO_E_CLASSSTRING;
  for (int i = 0; i < 2; ++i) {
    if (!ReadHex(text, 20 + 2 * i, 2, &v)) return CO_E_CLASSSTRING;
    id.Data4[i] = static_cast<std::uint8_t>(v);
  }
  if (text[dashes[3]] != u'-') return CO_E_CLASSSTRING;
  for (int i = 0; i < 6; ++i) {
    if (!ReadHex(text, 25 + 2 * i, 2, &v)) return CO_E_CLASSSTRING;
    id.Data4[2 + i] = static_cast<std::uint8_t>(v);
  }
  if (text[37] != u'}' || text[38] != 0) return CO_E_CLASSSTRING;
  *classId = id;
  return S_OK;
}
