// National-language support: code-page conversion, the ANSI and OEM code pages and the
// system locale. The code pages follow LC_ALL / LANG like a Windows system locale:
// ja -> 932, ko -> 949, zh_TW / zh_HK -> 950, zh_CN (and other zh) -> 936, else 1252.
// Conversions know 932, 936, 949, 950, 1252 (tables from glibc iconv: 932 read at build time,
// the others once at their first use) and UTF-8.
#pragma once

#include "platform/base/WinTypes.h"

using LCID = DWORD;
using LCTYPE = DWORD;
using LANGID = WORD;

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_OEMCP = 1;
inline constexpr UINT CP_MACCP = 2;
inline constexpr UINT CP_THREAD_ACP = 3;
inline constexpr UINT CP_UTF8 = 65001;

inline constexpr DWORD MB_PRECOMPOSED = 0x00000001;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;
inline constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;

inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
inline constexpr LCTYPE LOCALE_IDEFAULTCODEPAGE = 0x000B;
inline constexpr LCTYPE LOCALE_SENGLANGUAGE = 0x1001;
inline constexpr LCTYPE LOCALE_SENGCOUNTRY = 0x1002;
inline constexpr LCTYPE LOCALE_IDEFAULTANSICODEPAGE = 0x1004;

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar);
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        BOOL* lpUsedDefaultChar);

UINT GetACP();
UINT GetOEMCP();
BOOL IsDBCSLeadByteEx(UINT CodePage, BYTE TestChar);
BOOL IsDBCSLeadByte(BYTE TestChar);

LANGID GetSystemDefaultLangID();
LANGID GetUserDefaultLangID();
LANGID GetUserDefaultUILanguage();
LCID GetSystemDefaultLCID();
LCID GetUserDefaultLCID();
// LOCALE_SENGLANGUAGE ("Japanese", "English", ...), LOCALE_SENGCOUNTRY and the code pages
// as decimal text. Returns the characters written including the terminator, or with
// cchData 0 the size needed; 0 with ERROR_INSUFFICIENT_BUFFER / ERROR_INVALID_FLAGS.
int GetLocaleInfoA(LCID Locale, LCTYPE LCType, LPSTR lpLCData, int cchData);
int GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData);

// The locale name the values above come from ("ja_JP.UTF-8" ...). Tests replace it; an
// empty name goes back to reading LC_ALL and LANG.
void ZdNlsSetLocaleName(const char* localeName);
