// Folders, attributes, the current folder and file times over the Linux file system.
#pragma once

#include "platform/base/WinTypes.h"

inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// FILE_ATTRIBUTE_DIRECTORY or FILE_ATTRIBUTE_NORMAL (READONLY when not writable);
// INVALID_FILE_ATTRIBUTES with ERROR_FILE_NOT_FOUND when the path does not exist.
DWORD GetFileAttributesW(LPCWSTR path);
BOOL CreateDirectoryW(LPCWSTR path, void* security);
BOOL RemoveDirectoryW(LPCWSTR path);
BOOL SetCurrentDirectoryW(LPCWSTR path);
BOOL SetCurrentDirectoryA(LPCSTR path);
// Units written without the terminator; when the buffer is too small, the size needed
// (terminator included) and nothing written.
DWORD GetCurrentDirectoryW(DWORD length, LPWSTR buffer);
DWORD GetCurrentDirectoryA(DWORD length, LPSTR buffer);
BOOL PathFileExistsW(LPCWSTR path);
// The temporary folder (TMPDIR, else /tmp) with a trailing separator; units written, or the
// size needed when the buffer is too small.
DWORD GetTempPathW(DWORD length, LPWSTR buffer);
// Creates a new empty file "<prefix up to 3 characters><hex number>.tmp" in the folder (unique 0:
// the number is chosen so the name is new) and writes its path; the number, or 0 on failure.
UINT GetTempFileNameW(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR out);

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localTime);
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);
// Seconds since 1970 (UTC) to a Windows file time.
FILETIME ZdUnixTimeToFileTime(long long seconds, long nanoseconds);
