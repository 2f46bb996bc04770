// The archive reader: format helpers and keys, mounting (memory image, whole file,
// streamed), member lookup, member streams that decipher and decode, folder searches, and
// the routing cache that makes archives stand in for the folders they are named after.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZeDodSource/ZdFile/ZdFileTypes.h"

namespace ZeDod {

struct OsFileRecord;

inline constexpr std::size_t kArchiveHeaderSize = 64;
inline constexpr std::size_t kArchiveFileRecordSize = 72;
inline constexpr std::size_t kArchiveDirectoryRecordSize = 32;
inline constexpr std::uint16_t kArchiveMagic = 0x5844;
inline constexpr std::uint16_t kArchiveVersion = 8;
inline constexpr std::uint64_t kArchiveNone = ~std::uint64_t(0);
inline constexpr int kArchiveKeyStringMax = 63;

// Header field offsets.
namespace ArchiveHeaderField {
inline constexpr int kMagic = 0, kVersion = 2, kTableBlockSize = 4, kDataStart = 8, kTableBlockOffset = 16,
                     kFileTableOffset = 24, kDirectoryTableOffset = 32, kCodePage = 40, kFlags = 44,
                     kHuffmanSpan = 48, kReserved = 49;
}
inline constexpr std::uint32_t kArchiveFlagNotEnciphered = 1;
inline constexpr std::uint32_t kArchiveFlagTableStored = 2;

// Key derivation and the XOR of the plain cipher.
void DeriveArchiveKey(const void* keyText, std::size_t length, std::uint8_t key[7]);
void ArchiveDecipherAtOffset(void* buffer, std::size_t length, std::uint64_t position, const std::uint8_t key[7]);
// The same XOR from one buffer into another (one pass instead of a copy and a pass).
void ArchiveDecipherCopyAtOffset(void* out, const void* in, std::size_t length, std::uint64_t position,
                                 const std::uint8_t key[7]);
// Whether a header's first four bytes pass the acceptance test.
bool IsArchiveHeaderAccepted(const std::uint8_t* header);
// The code page a header value stands for (932 for values outside the list).
int ArchiveCodePage(std::uint32_t value);
int ArchiveCodePageUnitSize(int codePage);

// The hooks of the engine's alternate cipher layer (format mode above 330). The engine
// installs them; before that every hook answers as a reader without the layer: format mode 0
// (no alternate mode), no tables, nothing masked, ciphered or shown.
struct ArchiveCipherLayer {
  int (*formatMode)() = [] { return 0; };
  void (*maskHeader)(std::uint8_t* header, int direction) = [](std::uint8_t*, int) {};
  // Prepares the tables for the header's reserved bytes; returns them or null.
  const std::uint8_t* (*prepareTables)(const std::uint8_t* reserved) =
      [](const std::uint8_t*) -> const std::uint8_t* { return nullptr; };
  void (*blockCipher)(void* data, const std::uint8_t* tables, std::uint64_t start, std::uint64_t end) =
      [](void*, const std::uint8_t*, std::uint64_t, std::uint64_t) {};
  // Shown when the tables are missing ("File Convert Error!").
  void (*convertError)() = [] {};
};
void SetArchiveCipherLayer(const ArchiveCipherLayer& layer);
bool IsArchiveAlternateMode();

struct MountedArchive {
  std::uint8_t header[kArchiveHeaderSize];
  int codePage;
  OsFileRecord* streamedFile;
  std::uint8_t* image;
  std::uint8_t* tableBlock;
  std::uint64_t tableBlockSize;
  std::uint64_t fileTableOffset;
  std::uint64_t directoryTableOffset;
  std::uint64_t currentFolder;  // offset of the current folder's record in the directory table
  char16_t path[1024];
  std::uint8_t notEnciphered;
  std::uint8_t archiveKey[7];
  std::int32_t inMemory;
  std::int32_t callerImage;
  std::uint64_t imageSize;
  std::int32_t keyStringLength;
  char keyString[kArchiveKeyStringMax + 1];
  std::int32_t copied;
  std::int32_t keepEnciphered;
  std::uint8_t* callerImageAddress;
  std::int32_t loadPending;
  OsFileRecord* pendingFile;
  std::int32_t headerMasked;
  const std::uint8_t* cipherTables;  // alternate mode
  std::uint64_t fileSize;            // streamed: the archive file's size
};

// One file record as read from the table block.
struct ArchiveFileEntry {
  std::uint64_t nameOffset, attributes, creationTime, accessTime, writeTime, dataOffset, size, lzSize, huffmanSize;
};
struct ArchiveDirectoryEntry {
  std::uint64_t fileRecord, parent, fileCount, firstFile;
};

int InitializeMountedArchive(MountedArchive& archive);
int OpenArchiveFromMemoryImage(MountedArchive& archive, void* image, std::uint64_t size, int copy, int keepEnciphered,
                               const char* keyString, const char16_t* path);
int OpenArchiveWholeFile(MountedArchive& archive, const char16_t* path, const char* keyString, int defer);
int OpenArchiveStreamed(MountedArchive& archive, const char16_t* path, const char* keyString);
int WaitArchiveLoad(MountedArchive& archive);
int ReleaseMountedArchiveData(MountedArchive& archive);
int CloseMountedArchive(MountedArchive& archive);
void* GetArchiveMemoryImage(MountedArchive& archive);
// Path in UTF-16 (char code 1200), UTF-8 (65001) or, for any other code, the archive's own code page.
int GetArchiveMemberLocation(MountedArchive& archive, int charCode, const void* path, std::int32_t* offset,
                             std::int32_t* size);
int ArchiveChangeDirectory(MountedArchive& archive, const char* path, int restore);
// Converts a UTF-16 path (char code 1200; any other code: the archive's own) and changes
// folder with the restore flag set.
int ArchiveChangeDirectoryChar(MountedArchive& archive, int charCode, const void* path);

// Lookup helpers (bounded by the table block).
bool ReadArchiveFileEntry(const MountedArchive& archive, std::uint64_t offset, ArchiveFileEntry& out);
bool ReadArchiveDirectoryEntry(const MountedArchive& archive, std::uint64_t offset, ArchiveDirectoryEntry& out);
// Finds a file member by path (archive code page); returns false when none. Sets the record
// offset in the file table and the folder's offset in the directory table.
bool FindArchiveMember(MountedArchive& archive, const char* path, std::uint64_t& fileOffset,
                       std::uint64_t& folderOffset);
int MakeMemberKeyString(const MountedArchive& archive, std::uint64_t folderOffset, std::uint64_t fileOffset,
                        std::uint8_t* buffer);
// Number of stored bytes of a member; false when the record's sizes are inconsistent.
bool ArchiveStoredLength(const MountedArchive& archive, const ArchiveFileEntry& file, std::uint64_t& stored);

// Member streams.
struct MemberStream {
  MountedArchive* archive;
  ArchiveFileEntry file;
  std::uint8_t* decoded;  // a compressed member read in pieces, decoded at its first read
  OsFileRecord* ownFile;
  std::uint8_t notEnciphered;
  std::uint8_t memberKey[7];
  std::int32_t endOfFile;
  std::uint64_t position;
  std::int32_t asynchronous;
  std::uint64_t ownFilePosition;  // where the own file stands (streamed archives)
  // An asynchronous read still running on the own file: 1 the whole stored member (then
  // deciphered and decoded), 2 a plain read (then deciphered in its destination).
  std::int32_t pendingKind;
  std::uint64_t pendingPosition;  // cipher position of the pending bytes
  std::uint8_t* pendingDestination;
  std::uint64_t pendingLength;
  std::uint8_t* work;  // the stored bytes of a pending whole-member read
  std::int32_t broken;  // its decode failed: the member reads nothing
};
int ArchiveMemberOpen(MemberStream& stream, MountedArchive& archive, const char* path, int asynchronousFlag);
std::size_t ArchiveMemberRead(MemberStream& stream, void* destination, std::size_t n);
int ArchiveMemberSeek(MemberStream& stream, std::int64_t offset, int origin);
std::int64_t ArchiveMemberTell(const MemberStream& stream);
int ArchiveMemberEof(const MemberStream& stream);
int ArchiveMemberClose(MemberStream& stream);
std::int64_t GetArchiveMemberSize(const MemberStream& stream);
int ProcessArchiveMemberLoad(MemberStream& stream);

// Folder searches.
struct ArchiveFindRecord {
  MountedArchive* archive;
  char pattern[1536];
  std::uint64_t folder;
  std::uint32_t position;
};
// Returns a new record or null when nothing matches or the folder is missing.
ArchiveFindRecord* ArchiveFindFirst(MountedArchive& archive, const char* pathPattern, FindFileInfoW* out);
int ArchiveFindNext(ArchiveFindRecord* find, FindFileInfoW* out);
int ArchiveFindClose(ArchiveFindRecord* find);
// 0 when the name matches the pattern, -1 otherwise ('*' stops at the first match of the
// character after it and never backtracks).
int MatchArchiveWildcard(const char* name, const char* pattern);

// Converts a UTF-16 path into an archive code page (bounded, terminated); false when it does not fit.
bool ConvertPathToArchiveCodePage(const char16_t* path, int codePage, char* out, std::size_t outSize);
// Converts a name in an archive code page to UTF-16 (bounded, terminated).
void ConvertArchiveNameToWide(const std::uint8_t* name, std::size_t bytes, int codePage, char16_t* out,
                              std::size_t outUnits);

}  // namespace ZeDod
