// MultiByteToWideChar and WideCharToMultiByte. The code-page tables come from glibc iconv
// (CP932 - whose 0x81 0x60 is U+FF5E -, CP936, CP949, CP950, CP1252, IBM437): 932, the page
// the library's text starts in, as constants the build read from iconv, the others read once
// at their first use. Every conversion is then table lookups and safe from any thread.
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/base/LastError.h"
#include "platform/base/Utf8Rule.h"
#include "platform/nls/Nls.h"
#include "platform/nls/table/CodePageTable.h"

namespace {

using zd_nls::CodePageTable;
using zd_nls::kPageCount;
using zd_nls::kPages;

#include "BuiltInCodePages.inc"

// One flag and one table for each entry of kPages, under the same index, so using one page does
// not build the others.
std::once_flag gOnce[kPageCount];
std::unique_ptr<CodePageTable> gTables[kPageCount];

// Run through call_once by TableFor. Pages packed into the build are unpacked; iconv is asked only
// when none matches. The table is stored in gTables once it has been filled.
void BuildTable(int index) {
  auto table = std::make_unique<CodePageTable>();
  bool builtIn = false;
  for (const zd_nls::PackedCodePage& packed : kBuiltInPages) {
    if (packed.codePage != kPages[index].codePage) continue;
    zd_nls::UnpackCodePage(packed, *table);
    builtIn = true;
  }
  if (!builtIn) zd_nls::ReadCodePageFromIconv(kPages[index], *table);
  gTables[index] = std::move(table);
}

// Turns the symbolic pages into real numbers before the UTF-8 test and the table lookup; other
// values pass through unchanged.
UINT ResolveCodePage(UINT codePage) {
  if (codePage == CP_ACP || codePage == CP_THREAD_ACP) return GetACP();
  if (codePage == CP_OEMCP) return GetOEMCP();
  return codePage;
}

// Null means the page is not in kPages or its table is not ok. Threads that arrive during the
// first build wait in call_once. Once a build has returned it is not repeated, so a page that came
// out not ok stays unavailable.
const CodePageTable* TableFor(UINT codePage) {
  for (int i = 0; i < kPageCount; ++i) {
    if (kPages[i].codePage != codePage) continue;
    std::call_once(gOnce[i], BuildTable, i);
    return gTables[i]->ok ? gTables[i].get() : nullptr;
  }
  return nullptr;
}

// Output collector that counts when there is no buffer and refuses to overflow one.
template <typename Unit>
struct Sink {
  Unit* buffer;
  int capacity;  // 0 = measure only
  int written = 0;
  bool overflow = false;
  void Put(Unit u) {
    if (capacity != 0) {
      // With capacity 3 the fourth Put sets overflow and written stays 3. The converters go on to
      // the end of the input and report the overflow there.
      if (written >= capacity) {
        overflow = true;
        return;
      }
      buffer[written] = u;
    }
    ++written;
  }
};

// Decodes one sequence at s[i] and moves i forward by at least one byte even on failure, so the
// caller's loop always ends. E3 81 82 gives 3, then 0xC1, then U+3042.
bool DecodeUtf8(const unsigned char* s, int n, int& i, char32_t& value) {
  const unsigned char b = s[i];
  int extra;
  char32_t v;
  if (b < 0x80) {
    value = b;
    ++i;
    return true;
  } else if (b >= 0xC2 && b <= 0xDF) {
    extra = 1;
    v = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    extra = 2;
    v = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    extra = 3;
    v = b & 0x07;
  } else {
    // A stray continuation byte, C0, C1 or anything above F4 cannot start a sequence and fails
    // alone.
    ++i;
    return false;
  }
  int j = i + 1;
  for (int k = 0; k < extra; ++k, ++j) {
    if (j >= n || (s[j] & 0xC0) != 0x80) {
      // Stops on the byte that broke the sequence without consuming it. E3 81 41 is one failure
      // for the first two bytes, and the 41 is then read as "A".
      i = j;
      return false;
    }
    v = (v << 6) | (s[j] & 0x3F);
  }
  i = j;
  // i is already past the sequence, so a value refused here costs one replacement for all its
  // bytes.
  if (!ZdUtf8Accepts(v, extra + 1)) return false;
  value = v;
  return true;
}

}  // namespace

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
  // A null output buffer is accepted only with a capacity of 0, which asks for the size needed.
  if (lpMultiByteStr == nullptr || cbMultiByte == 0 || cchWideChar < 0 ||
      (cchWideChar > 0 && lpWideCharStr == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const UINT codePage = ResolveCodePage(CodePage);
  const auto* s = reinterpret_cast<const unsigned char*>(lpMultiByteStr);
  // A negative length takes in the terminator, which is then converted and counted. With an
  // explicit length no terminator is added.
  const int n = cbMultiByte < 0 ? static_cast<int>(std::strlen(lpMultiByteStr)) + 1 : cbMultiByte;
  const bool strict = (dwFlags & MB_ERR_INVALID_CHARS) != 0;
  Sink<WCHAR> out{lpWideCharStr, cchWideChar};
  if (codePage == CP_UTF8) {
    for (int i = 0; i < n;) {
      char32_t value;
      if (!DecodeUtf8(s, n, i, value)) {
        // A strict failure returns at once, so units converted before it may already be in the
        // caller's buffer.
        if (strict) {
          SetLastError(ERROR_NO_UNICODE_TRANSLATION);
          return 0;
        }
        value = 0xFFFD;
      }
      if (value >= 0x10000) {
        // U+1F600 less 0x10000 is 0xF600, whose top bits 0x3D give D83D; the low ten bits, 0x200,
        // give DE00. The subtraction does not touch those ten bits, so the second line can do
        // without it.
        out.Put(static_cast<WCHAR>(0xD800 + ((value - 0x10000) >> 10)));
        out.Put(static_cast<WCHAR>(0xDC00 + (value & 0x3FF)));
      } else {
        out.Put(static_cast<WCHAR>(value));
      }
    }
  } else {
    const CodePageTable* table = TableFor(codePage);
    if (table == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    for (int i = 0; i < n;) {
      unsigned code = s[i];
      int length = 1;
      // A lead byte whose trail is missing or the terminator is one invalid byte.
      if (table->leadByte[code] && i + 1 < n && s[i + 1] != 0) {
        // Two-byte codes index the table as lead x 256 + trail, so 81 60 is looked up at 0x8160,
        // while single bytes stay below 0x100.
        code = code * 256 + s[i + 1];
        length = 2;
      }
      i += length;
      if (table->toUnicodeMapped[code]) {
        out.Put(table->toUnicode[code]);
      } else if (strict) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      } else {
        out.Put(table->defaultUnit);
      }
    }
  }
  // The units that fitted are still in the buffer, but the result is 0, not a partial count.
  if (out.overflow) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  return out.written;
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        BOOL* lpUsedDefaultChar) {
  if (lpWideCharStr == nullptr || cchWideChar == 0 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && lpMultiByteStr == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const UINT codePage = ResolveCodePage(CodePage);
  int n = cchWideChar;
  if (n < 0) {
    // As in the other direction, a negative length counts up to and including the terminator.
    n = 0;
    while (lpWideCharStr[n] != 0) ++n;
    ++n;
  }
  const WCHAR* s = lpWideCharStr;
  Sink<char> out{lpMultiByteStr, cbMultiByte};
  if (lpUsedDefaultChar != nullptr) *lpUsedDefaultChar = FALSE;
  if (codePage == CP_UTF8) {
    // UTF-8 can encode every character, so there is no default character to choose or report, and
    // both pointers must be null.
    if (lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    for (int i = 0; i < n; ++i) {
      char32_t value = s[i];
      if (value >= 0xD800 && value <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 &&
          s[i + 1] <= 0xDFFF) {
        // D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The extra step of i consumes
        // the second half.
        value = 0x10000 + ((value - 0xD800) << 10) + (s[i + 1] - 0xDC00);
        ++i;
      } else if (value >= 0xD800 && value <= 0xDFFF) {
        // Only a surrogate without its partner gets here. It is an error under the flag, otherwise
        // it becomes U+FFFD, written as EF BF BD.
        if (dwFlags & WC_ERR_INVALID_CHARS) {
          SetLastError(ERROR_NO_UNICODE_TRANSLATION);
          return 0;
        }
        value = 0xFFFD;
      }
      if (value < 0x80) {
        out.Put(static_cast<char>(value));
      } else if (value < 0x800) {
        out.Put(static_cast<char>(0xC0 | (value >> 6)));
        out.Put(static_cast<char>(0x80 | (value & 0x3F)));
      } else if (value < 0x10000) {
        // Six bits go in each trailing byte: U+3042 becomes E3 81 82.
        out.Put(static_cast<char>(0xE0 | (value >> 12)));
        out.Put(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        out.Put(static_cast<char>(0x80 | (value & 0x3F)));
      } else {
        out.Put(static_cast<char>(0xF0 | (value >> 18)));
        out.Put(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
        out.Put(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        out.Put(static_cast<char>(0x80 | (value & 0x3F)));
      }
    }
  } else {
    const CodePageTable* table = TableFor(codePage);
    if (table == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    // Only the first byte of the caller's default is used, so a double-byte default character is
    // not supported.
    const char defaultChar = lpDefaultChar != nullptr ? lpDefaultChar[0] : '?';
    for (int i = 0; i < n; ++i) {
      const WCHAR unit = s[i];
      if (table->fromUnicodeMapped[unit]) {
        const std::uint16_t code = table->fromUnicode[unit];
        // Codes from 0x100 up are written lead byte first, the order MultiByteToWideChar reads
        // them in.
        if (code >= 0x100) out.Put(static_cast<char>(code >> 8));
        out.Put(static_cast<char>(code & 0xFF));
        continue;
      }
      // A surrogate pair stands for one character and gets one default character.
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 &&
          s[i + 1] <= 0xDFFF) {
        ++i;
      }
      out.Put(defaultChar);
      if (lpUsedDefaultChar != nullptr) *lpUsedDefaultChar = TRUE;
    }
  }
  if (out.overflow) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  return out.written;
}

BOOL IsDBCSLeadByteEx(UINT CodePage, BYTE TestChar) {
  // A page without a usable table answers FALSE and sets no error here.
  const CodePageTable* table = TableFor(ResolveCodePage(CodePage));
  return table != nullptr && table->leadByte[TestChar] ? TRUE : FALSE;
}

BOOL IsDBCSLeadByte(BYTE TestChar) { return IsDBCSLeadByteEx(CP_ACP, TestChar); }
