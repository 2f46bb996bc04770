// File stand-ins over POSIX: CreateFile, ReadFile, WriteFile, file pointer and size,
// DeleteFile and MoveFile. Paths take `\` and `/` as separators and resolve each name
// case-insensitively against the real folder (see PathResolve.h). Files are kernel
// objects: CloseHandle (platform/kernel32) closes them.
#pragma once

#include <string>
#include <vector>

#include "platform/base/WinTypes.h"
#include "platform/kernel32/KernelObject.h"

struct SECURITY_ATTRIBUTES;
struct OVERLAPPED;

inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD FILE_SHARE_DELETE = 0x4;

inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;
inline constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000;
inline constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000;
// Ours: a replacing write that never makes its caller wait for the disk (see CreateFileW).
inline constexpr DWORD ZD_FILE_FLAG_WRITE_BEHIND = 0x00400000;

inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;
inline constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;

inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;

// Opens or creates a file. Share modes are not enforced (the platform has no such locks);
// a folder cannot be opened. INVALID_HANDLE_VALUE with the last error on failure
// (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_FILE_EXISTS, ERROR_ACCESS_DENIED...).
// CREATE_ALWAYS and OPEN_ALWAYS on an existing file set ERROR_ALREADY_EXISTS.
// A file opened for writing is never reached through a link in its own place (such a link is
// refused). CREATE_ALWAYS and TRUNCATE_EXISTING replace the file safely: the data is written
// to its temporary beside it (FileTemporaries.h) and put in its place by CloseHandle, which
// fails - keeping the old file - when a write failed or the new file could not be put in place. A second such handle
// on the same file while the first is open fails with ERROR_SHARING_VIOLATION.
// With FILE_FLAG_WRITE_THROUGH that close returns once the new data is on the disk (and only
// then puts it in place); without it the new file is in place when the close returns and its
// data reaches the disk on a thread of its own, waited for at exit (ZdFinishFileSyncs).
// With ZD_FILE_FLAG_WRITE_BEHIND (and without FILE_FLAG_WRITE_THROUGH) the bytes stay in
// memory and the close hands them to a writer thread, which writes the temporary, puts it in
// place by its rename and syncs it: nothing of it waits for the disk, unless the writes
// already waiting for it reach the queue's bound (8 writes or 32 MiB), when the close waits
// until they are below it (the end of the process lands them all). What the disk would
// refuse at once still fails as above (a folder or link in the file's place, the file size
// limit at WriteFile, too little free space at the close); a later
// failure keeps the old file and is kept for ZdTakeFailedWritesBehind. Until the new file is
// in place, a read open of it (OPEN_EXISTING, OPEN_ALWAYS) reads the bytes written, the
// newest of several writes; a write open of it in any other way, DeleteFile and MoveFile wait
// for it. Everything handed over is in place before the process ends (exit, ExitProcess) or
// starts itself again.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                   DWORD disposition, DWORD flags, HANDLE templateFile);
// The same with a path in UTF-8 (the narrow text code of this system).
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                   DWORD disposition, DWORD flags, HANDLE templateFile);

// Synchronous reads and writes only (overlapped must be null). A read at the end of the
// file succeeds with 0 bytes.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, DWORD* bytesRead, OVERLAPPED* overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, DWORD* bytesWritten, OVERLAPPED* overlapped);
BOOL FlushFileBuffers(HANDLE file);
// Waits until every replacing write closed so far is in place and its data on the disk.
void ZdFinishFileSyncs();
// Starts the thread that the first replacing write would start for its sync and close, now:
// a thread started while a library loads waits for the dynamic loader, which a program about
// to load one (the GL driver) avoids by calling this first.
void ZdStartFileSyncThread();
// Waits until the writes behind of the file (a path as the stand-ins take it, already
// resolved) are in place; at once when there are none. For the file calls that look at the
// disk without opening the file.
void ZdWaitForWritesBehind(const std::string& resolvedPath);
// Waits until every write behind handed over so far is in place (for folder listings).
void ZdFinishWritesBehind();
// A write behind that failed on the writer thread: the path as it was resolved, and why.
struct ZdFailedWrite {
  std::string path;
  DWORD error;
};
// The writes behind that failed since the last call, oldest first.
std::vector<ZdFailedWrite> ZdTakeFailedWritesBehind();
// For tests: while held, the writer thread takes no further write (those handed over stay
// pending, so nothing may wait for them until the hold ends).
void ZdHoldWritesBehind(bool hold);
BOOL SetEndOfFile(HANDLE file);
// Gives up a replacing write (CREATE_ALWAYS, TRUNCATE_EXISTING) before its close: the close
// then keeps the old file and drops the new one, as after a failed write.
void ZdAbandonReplacingWrite(HANDLE file);
// Gives the disk room of a range of a file open for writing back (FSCTL_SET_ZERO_DATA on a
// sparse file): the range reads as zeros afterwards and the size stays. FALSE with the last
// error where the file system cannot (ERROR_NOT_SUPPORTED): the bytes then stay as they were.
BOOL ZdFreeFileRange(HANDLE file, ULONGLONG offset, ULONGLONG length);

// Moves the file pointer; distanceHigh (optional) carries the upper 32 bits in and out.
// Without distanceHigh the low distance is signed. A position before 0 fails with
// ERROR_NEGATIVE_SEEK.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD moveMethod);
DWORD GetFileSize(HANDLE file, DWORD* sizeHigh);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);

BOOL DeleteFileW(LPCWSTR path);
BOOL DeleteFileA(LPCSTR path);
// Renames a file or folder; an existing target fails with ERROR_ALREADY_EXISTS, also one that
// appears while the rename runs (it is never replaced).
BOOL MoveFileW(LPCWSTR from, LPCWSTR to);
BOOL MoveFileA(LPCSTR from, LPCSTR to);
// With MOVEFILE_REPLACE_EXISTING an existing file target is replaced atomically.
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);

inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_DISK_FULL = 112;
inline constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
inline constexpr DWORD ERROR_FILE_TOO_LARGE = 223;
