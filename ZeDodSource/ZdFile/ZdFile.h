// The library's file layer: the table of low-level file operations that every read goes
// through (plain set or archive dispatch set), the stream tables over files and memory,
// the archive access setters, paths, and the file handles of the public read interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZeDodSource/ZdFile/ZdFileTypes.h"

namespace ZeDod {

using LowLevelFile = std::uintptr_t;  // 0 = none

struct LowLevelFileFunctions {
  LowLevelFile (*Open)(const char16_t* path, int cacheFlag, int thirdFlag, int asynchronousFlag);
  int (*Close)(LowLevelFile file);
  std::int64_t (*Tell)(LowLevelFile file);
  int (*Seek)(LowLevelFile file, std::int64_t offset, int origin);
  std::size_t (*Read)(void* destination, std::size_t itemSize, std::size_t count, LowLevelFile file);
  int (*Eof)(LowLevelFile file);
  int (*IdleCheck)(LowLevelFile file);
  int (*IsInArchive)(LowLevelFile file);
  int (*SetCurrentDirectory)(const char16_t* path);
  int (*GetCurrentDirectory)(char16_t* buffer);
  int (*GetCurrentDirectoryBounded)(char16_t* buffer, std::size_t byteSize);
  std::int32_t (*FindFirst)(const char16_t* path, FindFileInfoW* out);
  int (*FindNext)(std::int32_t search, FindFileInfoW* out);
  int (*FindClose)(std::int32_t search);
};

struct StreamFunctions {
  std::int64_t (*Tell)(void* data);
  int (*Seek)(void* data, std::int64_t offset, int origin);
  std::size_t (*Read)(void* destination, std::size_t itemSize, std::size_t count, void* data);
  int (*Eof)(void* data);
  int (*IdleCheck)(void* data);
  int (*Close)(void* data);
};

// A stream table with the value it works on, as the loaders keep it.
struct StreamSource {
  StreamFunctions functions;
  void* data;
};

struct MemoryStream {
  const std::uint8_t* data;
  std::uint32_t size;
  std::uint32_t position;
  std::int32_t endOfFile;
};

// ---- low-level table
int InitializeLowLevelFileFunctions();
int FillLowLevelFileFunctions();
int IsSelectedLowLevelSetInstalled();
const LowLevelFileFunctions& GetLowLevelFileFunctions();
const StreamFunctions& GetFileStreamFunctions();
const StreamFunctions& GetMemoryStreamFunctions();
// The two fillings of the table.
const LowLevelFileFunctions& PlainFileSet();
const LowLevelFileFunctions& ArchiveDispatchSet();

// Paths handed to the file layer come from game data: LowLevelFileOpen and LowLevelFindFirst
// (and so every open, size and search of the File handles) refuse one that leads outside the
// game folder (the module folder, once set) after `..` and links: 0 / -1, as for a missing
// file. Archives and plain files inside read as before.
LowLevelFile LowLevelFileOpen(const char16_t* path, int asynchronousFlag);
// The library's own files at paths it names itself (system fonts, sound fonts): not held to
// the game folder. Never for a path that game data chose.
LowLevelFile LowLevelFileOpenOwnFile(const char16_t* path, int asynchronousFlag);
int LowLevelFileClose(LowLevelFile file);
std::int64_t LowLevelFileTell(LowLevelFile file);
int LowLevelFileSeek(LowLevelFile file, std::int64_t offset, int origin);
std::size_t LowLevelFileRead(void* destination, std::size_t itemSize, std::size_t count, LowLevelFile file);
int LowLevelFileEof(LowLevelFile file);
int LowLevelFileIdleCheck(LowLevelFile file);
int LowLevelFileIsInArchive(LowLevelFile file);
int LowLevelSetCurrentDirectory(const char16_t* path);
int LowLevelGetCurrentDirectory(char16_t* buffer, std::size_t byteSize);
std::int32_t LowLevelFindFirst(const char16_t* path, FindFileInfoW* out);
int LowLevelFindNext(std::int32_t search, FindFileInfoW* out);
int LowLevelFindClose(std::int32_t search);

// ---- memory streams
MemoryStream* CreateMemoryStream(const void* data, std::uint32_t size);
std::int64_t MemoryStreamTell(void* stream);
int MemoryStreamSeek(void* stream, std::int64_t offset, int origin);
std::size_t MemoryStreamRead(void* destination, std::size_t itemSize, std::size_t count, void* stream);
int MemoryStreamEof(void* stream);
int CloseMemoryStream(void* stream);

// ---- archive access setters (engine start-up, before the library starts)
int EnableArchiveAccess();
int PreferArchiveOverFiles();
// Extension without the dot, in the library text char code (UTF-8).
int SetArchiveExtension(const char* extension);
// Key bytes, zero-terminated, or null for the default key string.
int SetArchiveKeyString(const char* key);
// Plain copies of the masked strings: 64 units / 64 bytes. Return false when none is set.
bool UnmaskArchiveExtension(char16_t buffer[64]);
bool UnmaskArchiveKeyString(char buffer[64]);
// Whether archive members are tried before plain files (always, in this system).
bool IsArchiveFileFirst();

// ---- paths
int MakeFullPath(const char16_t* path, char16_t* out, std::size_t outBytes, const char16_t* current);
int SplitFileName(const char16_t* path, char16_t* name, std::size_t nameBytes, char16_t* folder,
                  std::size_t folderBytes);
int SplitFileExtension(const char16_t* path, char16_t* stem, char16_t* extension);

// ---- file handles (handle type 17 "File")
int InitializeFileAccess();
int TerminateFileAccess();
int OpenReadFile(const char* path);  // 0 on failure
std::int64_t GetFileSizeByPath(const char* path);
int ReadFileHandle(void* buffer, int count, int handle);
int CloseReadFile(int handle);
// The internal entries, with the asynchronous flag explicit: an asynchronous open or read is
// queued for the loader threads and every later operation on the handle waits for it.
int OpenFileHandle(const char16_t* path, int asynchronous);
int ReadFileHandleCore(int handle, void* buffer, int count, int asynchronous);
int FileFindFirst(const char* path, FindFileInfo* out);
int FileFindNext(int search, FindFileInfo* out);
int FileFindClose(int search);
// Position and size of an open File handle's stream (through its stream table).
std::int64_t FileHandleTell(int handle);
int FileHandleSeek(int handle, std::int64_t offset, int origin);
// 1 when an open File handle reads an archive member, 0 a plain file, -1 a bad handle.
int FileHandleIsInArchive(int handle);

// ---- helpers shared by the file layers
// A Windows file time (100 ns since 1601, UTC) as a local date record.
void FileTimeToFileDate(std::uint64_t fileTime, FileDateTime& out);
// A failure line of the file layers for the library log.
void FileLayerLog(const char16_t* text);
// The last line given to FileLayerLog (for diagnostics).
const char16_t* LastFileLayerLogLine();

}  // namespace ZeDod
