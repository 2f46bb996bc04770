// Minimal Windows type vocabulary for the stand-ins and their callers.
// Only what callers use; written for a 64-bit Linux build (pointers and handles are
// 64-bit, WCHAR is a 16-bit UTF-16 unit as on Windows, never wchar_t).
#pragma once

#include <cstddef>
#include <cstdint>

using BOOL = int;
using BOOLEAN = std::uint8_t;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using INT = int;
using UINT = unsigned int;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using FLOAT = float;
using CHAR = char;
using WCHAR = char16_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPVOID = void*;
using LPCVOID = const void*;
using PVOID = void*;
using HRESULT = std::int32_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using ATOM = WORD;
using COLORREF = DWORD;

using HANDLE = void*;
// Each use makes a distinct incomplete struct and a pointer to it, so passing an HWND where an HDC
// is wanted does not compile. HANDLE is a plain void pointer, to which these all convert silently.
#define ZD_DECLARE_HANDLE(name) struct name##__; using name = name##__*
ZD_DECLARE_HANDLE(HWND);
ZD_DECLARE_HANDLE(HINSTANCE);
ZD_DECLARE_HANDLE(HDC);
ZD_DECLARE_HANDLE(HICON);
ZD_DECLARE_HANDLE(HCURSOR);
ZD_DECLARE_HANDLE(HMENU);
ZD_DECLARE_HANDLE(HBRUSH);
ZD_DECLARE_HANDLE(HFONT);
ZD_DECLARE_HANDLE(HBITMAP);
ZD_DECLARE_HANDLE(HMONITOR);
ZD_DECLARE_HANDLE(HIMC);
ZD_DECLARE_HANDLE(HKEY);
using HMODULE = HINSTANCE;
using HGLOBAL = HANDLE;
using FARPROC = void (*)();

#define WINAPI
#define CALLBACK
#define APIENTRY

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
// All bits are set, so a null test does not catch it. It is const rather than constexpr because
// reinterpret_cast is not allowed in a constant expression.
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
inline constexpr DWORD MAX_PATH = 260;
inline constexpr DWORD INFINITE = 0xFFFFFFFF;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
// The failure codes are written unsigned and cast because their top bit is set; as signed 32-bit
// values they are negative, which is what SUCCEEDED and FAILED test.
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
// Only the sign counts, so S_FALSE (1) is a success too, while a comparison with S_OK would miss
// it.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};

struct POINT {
  LONG x;
  LONG y;
};

struct SIZE {
  LONG cx;
  LONG cy;
};

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

// wDayOfWeek stands between month and day, so a positional initializer has to supply it.
struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

constexpr WORD LOWORD(DWORD_PTR v) { return static_cast<WORD>(v & 0xFFFF); }
// The mask drops everything above bit 31 of the 64-bit value. The result is unsigned: a packed
// coordinate of -1 comes out as 65535 unless the caller casts it to SHORT.
constexpr WORD HIWORD(DWORD_PTR v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
// hi is widened before the shift; as a promoted int, 0x8000 or more would run into the sign bit.
// The words 0x5678 and 0x1234 give 0x12345678.
constexpr DWORD MAKELONG(WORD lo, WORD hi) { return static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16); }

// COM identifiers (class and interface ids).
struct GUID {
  // The fields take 4 + 2 + 2 + 8 bytes with no padding, so ZdGuidEqual can compare ids with
  // memcmp.
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
