// Folder searches over the Linux file system: FindFirstFileW / FindNextFileW / FindClose.
// The folder part resolves like every stand-in path (case-insensitive names, `\` and `/`);
// the name pattern takes '*' and '?' and matches ignoring ASCII case, as Windows does.
#pragma once

#include "platform/base/WinTypes.h"

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
};

// INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND (nothing matches) or ERROR_PATH_NOT_FOUND;
// with ERROR_OPERATION_ABORTED when a request to quit (platform/base/QuitRequest.h) came while
// a folder of thousands of names was being listed. The folder's own "." and ".." entries are
// listed first, as on Windows.
HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data);
// FALSE with ERROR_NO_MORE_FILES at the end.
BOOL FindNextFileW(HANDLE search, WIN32_FIND_DATAW* data);
BOOL FindClose(HANDLE search);

// Whether a name matches a Windows wildcard pattern ('*', '?', ASCII case ignored).
bool ZdWildcardMatch(const char16_t* name, const char16_t* pattern);
