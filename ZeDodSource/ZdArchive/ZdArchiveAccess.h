// Archive routing and cache: the archive dispatch set of the low-level file table and the
// engine's calls that load, register and release whole archives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZeDodSource/ZdFile/ZdFile.h"

namespace ZeDod {

int InitializeArchiveAccess();
// Closes every open file and releases every archive, referenced or not.
int TerminateArchiveAccess();

// Archive path in the library text char code (UTF-8).
int OpenArchiveWhole(const char* path);
int CloseArchiveByPath(const char* path);
int OpenArchiveFromMemory(void* image, std::uint64_t size, const char* path);
int CloseArchiveByMemory(const void* image);
// The folder that archives are looked for in (text char code). With one, a path below it is
// routed only through archives inside it - "BASE/Data.<ext>" for BASE/Data/a.png, never
// "BASE.<ext>" beside the folder or an archive further up - and any other path is a plain
// file. Null or empty (the start value, kept by tools and tests) tries every folder of a path
// from its root down. The player passes its game folder at start. 0.
int SetArchiveBaseFolder(const char* path);

// Slots of the dispatch set.
LowLevelFile ArchiveFileOpen(const char16_t* path, int cacheFlag, int thirdFlag, int asynchronousFlag);
int ArchiveFileClose(LowLevelFile file);
std::int64_t ArchiveFileTell(LowLevelFile file);
int ArchiveFileSeek(LowLevelFile file, std::int64_t offset, int origin);
std::size_t ArchiveFileRead(void* destination, std::size_t itemSize, std::size_t count, LowLevelFile file);
int ArchiveFileEof(LowLevelFile file);
int ArchiveFileIdleCheck(LowLevelFile file);
int ArchiveFileIsInArchive(LowLevelFile file);
std::int32_t ArchiveFileFindFirst(const char16_t* path, FindFileInfoW* out);
int ArchiveFileFindNext(std::int32_t search, FindFileInfoW* out);
int ArchiveFileFindClose(std::int32_t search);

// Internal steps, open for tests.
int RouteArchivePath(const char16_t* path, int& index, char* member, std::size_t memberBytes);
int ArchiveCacheOpen(const char16_t* path, void* image, std::uint64_t size, int hint, int whole);
int FindCachedArchive(const char16_t* path, const void* image);
int ArchiveCacheReferenceCount(int index);
int ArchiveCacheEntryCount();
// The file's size (0 when it cannot be opened); the whole file is read into the buffer when it fits.
std::uint64_t ReadWholeArchiveFile(const char16_t* path, void* buffer, std::uint64_t bufferSize);

}  // namespace ZeDod
