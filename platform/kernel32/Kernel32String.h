// The kernel32 string functions (lstrlen, lstrcmp, lstrcpy, lstrcpyn). The comparisons
// compare code units (an ordinal comparison), which is all the library relies on.
#pragma once

#include "platform/base/WinTypes.h"

int lstrlenA(LPCSTR text);
int lstrlenW(LPCWSTR text);
int lstrcmpA(LPCSTR a, LPCSTR b);
int lstrcmpW(LPCWSTR a, LPCWSTR b);
LPSTR lstrcpyA(LPSTR destination, LPCSTR source);
LPWSTR lstrcpyW(LPWSTR destination, LPCWSTR source);
// Copies at most length - 1 units and always terminates (length 0 copies nothing).
LPSTR lstrcpynA(LPSTR destination, LPCSTR source, int length);
LPWSTR lstrcpynW(LPWSTR destination, LPCWSTR source, int length);
