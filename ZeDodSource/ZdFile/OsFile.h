// Plain files of the operating system as the portable modules reach them: the plain set of the
// low-level file table (OsFileOpen and its companions over an OsFileRecord, direct or
// threaded) and the writing side of the image savers. Windows/ZdFileWin builds them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZeDodSource/ZdFile/ZdFileTypes.h"
#include "platform/base/WinTypes.h"

namespace ZeDod {

struct OsFileThreadBlock;

struct OsFileRecord {
  std::int32_t endOfFile = 0;
  std::uint64_t position = 0;
  std::uint64_t size = 0;
  std::int32_t asynchronous = 0;
  HANDLE handle = nullptr;  // direct mode
  std::int32_t threaded = 0;
  std::int32_t cache = 0;
  OsFileThreadBlock* thread = nullptr;  // threaded mode
};

// Plain-set slots of the low-level file table.
OsFileRecord* OsFileOpen(const char16_t* path, int cacheFlag, int unused, int asynchronousFlag);
int OsFileClose(OsFileRecord* file);
std::int64_t OsFileTell(OsFileRecord* file);
int OsFileSeek(OsFileRecord* file, std::int64_t offset, int origin);
std::size_t OsFileRead(void* destination, std::size_t itemSize, std::size_t count, OsFileRecord* file);
int OsFileEof(OsFileRecord* file);
int OsFileIdleCheck(OsFileRecord* file);
int OsSetCurrentDirectory(const char16_t* path);
int OsGetCurrentDirectory(char16_t* buffer);
int OsGetCurrentDirectoryBounded(char16_t* buffer, std::size_t byteSize);
std::int32_t OsFindFirst(const char16_t* path, FindFileInfoW* out);
int OsFindNext(std::int32_t search, FindFileInfoW* out);
int OsFindClose(std::int32_t search);

// Writing. A file opened by CreateFileForWrite replaces the old one only when CloseWriteFile
// succeeds; until then, and for good when a write failed, the old file stays as it was. A link
// in the file's place is refused, never followed.
HANDLE CreateFileForWrite(const char16_t* path);
// 0 when every byte was written; -1 when the write failed or fell short.
int WriteFileBytes(HANDLE file, const void* bytes, std::size_t count);
int RewindWriteFile(HANDLE file);
// Nonzero when the new file is in place; 0 when a write failed or it could not take the old
// file's place (the old file is kept).
int CloseWriteFile(HANDLE file);

}  // namespace ZeDod
