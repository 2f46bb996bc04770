// The threaded mode of plain files: a file-access thread per record that serves open, read
// and seek requests, optionally with a 128 KB read-ahead cache filled while it is idle.
#pragma once

#include <cstdint>

#include "ZeDodSource/Windows/ZdFileWin/ZdFileWin.h"

namespace ZeDod {

inline constexpr std::uint32_t kFileReadCacheSize = 131072;

// 0, or -1 after logging the failure; the record's size must be set by the caller.
int OpenThreadedOsFile(OsFileRecord* file, const char16_t* path, int cacheFlag);
int CloseThreadedOsFile(OsFileRecord* file);
// Posts a seek to the file position (without waiting).
void SeekThreadedOsFile(OsFileRecord* file, std::uint64_t position);
// Posts a read of n bytes at the file position; waits unless the record is asynchronous.
// Returns the bytes read (n while an asynchronous read is still running).
std::uint32_t ReadThreadedOsFile(void* destination, std::uint32_t n, std::uint64_t position, OsFileRecord* file);
int IsThreadedOsFileIdle(OsFileRecord* file);
// Bytes the read-ahead cache holds (tests).
std::uint64_t ThreadedOsFileCacheHeld(OsFileRecord* file);

}  // namespace ZeDod
