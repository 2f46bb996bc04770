/*
 * Sends the low-level file calls through one table of functions, copied on first use from either
 * the archive dispatch set or the plain file set. File streams wrap those same calls, while memory
 * streams offer the same slots over a block the caller owns, so readers can use either without
 * knowing which. The archive extension and key are also kept here, masked with a seeded number
 * sequence, and are unmasked into a caller's buffer on request.
 */
#include <cstdlib>
#include <cstring>

#include "ZeDodSource/ZdArchive/RuntimeRandom/RuntimeRandom.h"
#include "ZeDodSource/ZdFile/ZdFile.h"
#include "platform/fileio/GameFolder.h"
#include "platform/nls/Nls.h"

namespace ZeDod {

std::uint32_t FileLayerTickCount();

namespace {

LowLevelFileFunctions lowLevel{};
bool lowLevelFilled = false;
// Never set in this system: the archive dispatch set stays installed.
std::int32_t plainFilesOnly = 0;
std::int32_t fileFirst = 0;

// The text is stored masked, while length stays readable and is 0 when no extension is set. The
// seed is kept because unmasking must replay the same sequence.
struct ExtensionArea {
  char16_t units[128];
  std::int32_t length;
  std::int32_t seed;
} extensionArea{};

// keySet, and not the contents of bytes, tells whether there is a key.
struct KeyArea {
  std::uint8_t bytes[128];
  std::int32_t keySet;
  std::int32_t seed;
} keyArea{};

// Lets the calls below work even before InitializeLowLevelFileFunctions has run, when the slots
// are still null.
void EnsureFilled() {
  if (!lowLevelFilled) FillLowLevelFileFunctions();
}

// Stream slots over a low-level file.
std::int64_t FileTell(void* data) { return LowLevelFileTell(reinterpret_cast<LowLevelFile>(data)); }
int FileSeek(void* data, std::int64_t offset, int origin) {
  return LowLevelFileSeek(reinterpret_cast<LowLevelFile>(data), offset, origin);
}
std::size_t FileRead(void* destination, std::size_t itemSize, std::size_t count, void* data) {
  return LowLevelFileRead(destination, itemSize, count, reinterpret_cast<LowLevelFile>(data));
}
int FileEof(void* data) { return LowLevelFileEof(reinterpret_cast<LowLevelFile>(data)); }
int FileIdle(void* data) { return LowLevelFileIdleCheck(reinterpret_cast<LowLevelFile>(data)); }
int FileClose(void* data) { return LowLevelFileClose(reinterpret_cast<LowLevelFile>(data)); }
// The data is already in memory, so there is never a read to wait for.
int MemoryIdle(void*) { return 1; }

// Both stream sets fill every slot, as the two low-level sets do, and every table the layer hands
// out is a copy of one of them: callers call a slot without asking whether it is filled.
const StreamFunctions fileStreamFunctions{FileTell, FileSeek, FileRead, FileEof, FileIdle, FileClose};
const StreamFunctions memoryStreamFunctions{MemoryStreamTell, MemoryStreamSeek, MemoryStreamRead, MemoryStreamEof,
                                            MemoryIdle, CloseMemoryStream};

bool SameSet(const LowLevelFileFunctions& a, const LowLevelFileFunctions& b) {
  return a.Open == b.Open && a.Close == b.Close && a.Tell == b.Tell && a.Seek == b.Seek && a.Read == b.Read &&
         a.Eof == b.Eof && a.SetCurrentDirectory == b.SetCurrentDirectory &&
         a.GetCurrentDirectory == b.GetCurrentDirectory &&
         a.GetCurrentDirectoryBounded == b.GetCurrentDirectoryBounded && a.FindFirst == b.FindFirst &&
         a.FindNext == b.FindNext && a.FindClose == b.FindClose;
}

}  // namespace

int InitializeLowLevelFileFunctions() { return FillLowLevelFileFunctions(); }

int FillLowLevelFileFunctions() {
  lowLevel = plainFilesOnly ? PlainFileSet() : ArchiveDispatchSet();
  lowLevelFilled = true;
  return 0;
}

// Compares the slots of the installed table with those of the set that plainFilesOnly selects.
// Before the first fill the slots are null and the answer is 0.
int IsSelectedLowLevelSetInstalled() {
  return SameSet(lowLevel, plainFilesOnly ? PlainFileSet() : ArchiveDispatchSet()) ? 1 : 0;
}

const LowLevelFileFunctions& GetLowLevelFileFunctions() {
  EnsureFilled();
  return lowLevel;
}
const StreamFunctions& GetFileStreamFunctions() { return fileStreamFunctions; }
const StreamFunctions& GetMemoryStreamFunctions() { return memoryStreamFunctions; }

// A null path or one that leaves the game folder gives 0, the same value callers treat as a failed
// open.
LowLevelFile LowLevelFileOpen(const char16_t* path, int asynchronousFlag) {
  if (path == nullptr || !ZdPathStaysInGameFolder(std::u16string_view(path))) return 0;
  return LowLevelFileOpenOwnFile(path, asynchronousFlag);
}
// Skips the null and game folder tests of LowLevelFileOpen, so the caller answers for the path.
LowLevelFile LowLevelFileOpenOwnFile(const char16_t* path, int asynchronousFlag) {
  EnsureFilled();
  return lowLevel.Open(path, 0, 1, asynchronousFlag);
}
int LowLevelFileClose(LowLevelFile f) { EnsureFilled(); return lowLevel.Close(f); }
std::int64_t LowLevelFileTell(LowLevelFile f) { EnsureFilled(); return lowLevel.Tell(f); }
int LowLevelFileSeek(LowLevelFile f, std::int64_t offset, int origin) {
  EnsureFilled();
  return lowLevel.Seek(f, offset, origin);
}
std::size_t LowLevelFileRead(void* destination, std::size_t itemSize, std::size_t count, LowLevelFile f) {
  EnsureFilled();
  return lowLevel.Read(destination, itemSize, count, f);
}
int LowLevelFileEof(LowLevelFile f) { EnsureFilled(); return lowLevel.Eof(f); }
int LowLevelFileIdleCheck(LowLevelFile f) { EnsureFilled(); return lowLevel.IdleCheck(f); }
int LowLevelFileIsInArchive(LowLevelFile f) { EnsureFilled(); return lowLevel.IsInArchive(f); }
int LowLevelSetCurrentDirectory(const char16_t* path) { EnsureFilled(); return lowLevel.SetCurrentDirectory(path); }
// The size is in bytes, not in UTF-16 units.
int LowLevelGetCurrentDirectory(char16_t* buffer, std::size_t byteSize) {
  EnsureFilled();
  return lowLevel.GetCurrentDirectoryBounded(buffer, byteSize);
}
std::int32_t LowLevelFindFirst(const char16_t* path, FindFileInfoW* out) {
  if (path == nullptr || !ZdPathStaysInGameFolder(std::u16string_view(path))) return -1;
  EnsureFilled();
  return lowLevel.FindFirst(path, out);
}
int LowLevelFindNext(std::int32_t search, FindFileInfoW* out) { EnsureFilled(); return lowLevel.FindNext(search, out); }
int LowLevelFindClose(std::int32_t search) { EnsureFilled(); return lowLevel.FindClose(search); }

// Keeps only the pointer to the data, so the block must outlive the stream. The stream itself
// comes from malloc and is released by CloseMemoryStream, which leaves the block alone.
MemoryStream* CreateMemoryStream(const void* data, std::uint32_t size) {
  auto* stream = static_cast<MemoryStream*>(std::malloc(sizeof(MemoryStream)));
  if (stream == nullptr) return nullptr;
  stream->data = static_cast<const std::uint8_t*>(data);
  stream->size = size;
  stream->position = 0;
  stream->endOfFile = 0;
  return stream;
}

std::int64_t MemoryStreamTell(void* s) { return static_cast<MemoryStream*>(s)->position; }

// Clamps the target to the range from 0 to size and returns 0 even then. With size 100 and
// position 90, moving 20 from the current position gives 110 and ends at 100; -30 from the end
// gives 70. An unknown origin goes to the start.
int MemoryStreamSeek(void* s, std::int64_t offset, int origin) {
  auto* m = static_cast<MemoryStream*>(s);
  std::int64_t target = 0;
  if (origin == 0) {
    target = offset;
  } else if (origin == 1) {
    // Widened to 64 bits first, so that a negative offset gives a negative sum to clamp and does
    // not wrap around.
    target = std::int64_t(m->position) + offset;
  } else if (origin == 2) {
    target = std::int64_t(m->size) + offset;
  }
  if (target < 0) target = 0;
  if (target > std::int64_t(m->size)) target = m->size;
  m->position = static_cast<std::uint32_t>(target);
  m->endOfFile = 0;
  return 0;
}

// Returns items, not bytes. With 10 bytes left, 5 items of 4 bytes become 2 items; the next call
// copies the last 2 bytes and returns 1. Only the call after that, which starts at the end,
// returns 0 and sets endOfFile.
std::size_t MemoryStreamRead(void* destination, std::size_t itemSize, std::size_t count, void* s) {
  auto* m = static_cast<MemoryStream*>(s);
  if (m->position == m->size) {
    m->endOfFile = 1;
    return 0;
  }
  // Nothing asked for is nothing read: the short-item rule below would otherwise copy the
  // whole rest into a buffer that may hold no byte at all.
  if (itemSize == 0 || count == 0) return 0;
  const std::size_t rest = m->size - m->position;
  // Dividing the rest avoids multiplying itemSize by count before count is limited, which could
  // overflow.
  if (count > rest / itemSize) count = rest / itemSize;
  if (count != 0) {
    std::memcpy(destination, m->data + m->position, itemSize * count);
    m->position += static_cast<std::uint32_t>(itemSize * count);
  } else {
    // Less than one whole item is left: it comes as one short item.
    std::memcpy(destination, m->data + m->position, rest);
    m->position = m->size;
    count = 1;
  }
  m->endOfFile = 0;
  return count;
}

int MemoryStreamEof(void* s) { return static_cast<MemoryStream*>(s)->endOfFile ? 1 : 0; }

int CloseMemoryStream(void* s) {
  std::free(s);
  return 0;
}

int EnableArchiveAccess() {
  if (plainFilesOnly == 0) return 0;
  // Must be asked before plainFilesOnly changes, because the comparison depends on it. A table
  // that differs from the selected set is then left in place.
  const bool wasInstalled = IsSelectedLowLevelSetInstalled() != 0;
  plainFilesOnly = 0;
  if (wasInstalled) FillLowLevelFileFunctions();
  return 0;
}

int PreferArchiveOverFiles() {
  fileFirst = 0;
  return 0;
}

bool IsArchiveFileFirst() { return fileFirst != 0; }

namespace {

// XORs each unit with a 16-bit sequence that wraps at 65536: seed 1 gives 29740, then 63449.
// Applying the same seed again restores the text.
void MaskExtension(std::int32_t seed, int count) {
  std::uint16_t u = static_cast<std::uint16_t>(seed);
  for (int i = 0; i < count; ++i) {
    u = static_cast<std::uint16_t>(u * 17287u + 12453u);
    extensionArea.units[i] ^= u;
  }
}

// The byte version of the same scheme, wrapping at 256: seed 1 gives 166, then 231. It serves both
// to mask and to unmask.
void MaskKey(const std::int32_t seed, int count, std::uint8_t* bytes) {
  std::uint8_t b = static_cast<std::uint8_t>(seed);
  for (int i = 0; i < count; ++i) {
    b = static_cast<std::uint8_t>(b * 109u + 57u);
    bytes[i] ^= b;
  }
}

}  // namespace

int SetArchiveExtension(const char* extension) {
  char16_t wide[1024] = {};
  int units = 0;
  if (extension && *extension) {
    units = MultiByteToWideChar(CP_UTF8, 0, extension, -1, reinterpret_cast<LPWSTR>(wide), 1023);
    units = units > 0 ? units - 1 : 0;
  }
  // Accepts 1 to 63 units, which leaves room for the terminator in the 64-unit buffer of
  // UnmaskArchiveExtension. Other lengths clear the extension, and the result is still 0.
  if (units == 0 || units >= 64) {
    extensionArea.units[0] = 0;
    extensionArea.length = 0;
    return 0;
  }
  extensionArea.length = units;
  std::memcpy(extensionArea.units, wide, (units + 1) * sizeof(char16_t));
  RuntimeRandomSeed(FileLayerTickCount());
  extensionArea.seed = RuntimeRandom();
  // Masks at least 64 units, as unmasking always covers 64, and at most 127, which stays inside
  // the 128-unit array. This relies on RuntimeRandom not being negative.
  const int n = 64 + RuntimeRandom() % 64;
  MaskExtension(extensionArea.seed, n);
  return 0;
}

int SetArchiveKeyString(const char* key) {
  if (key == nullptr) {
    keyArea.keySet = 0;
    return 0;
  }
  keyArea.keySet = 1;
  std::size_t length = std::strlen(key);
  // A longer key is cut, not refused: of 70 bytes the first 63 are kept.
  if (length > 63) length = 63;
  std::memcpy(keyArea.bytes, key, length);
  keyArea.bytes[length] = 0;
  RuntimeRandomSeed(FileLayerTickCount());
  keyArea.seed = RuntimeRandom();
  const int n = 64 + RuntimeRandom() % 64;
  MaskKey(keyArea.seed, n, keyArea.bytes);
  return 0;
}

// Unmasks a copy, so the stored text stays masked. The buffer needs room for 64 units; those after
// the terminator are leftovers without meaning.
bool UnmaskArchiveExtension(char16_t buffer[64]) {
  if (extensionArea.length == 0) return false;
  std::memcpy(buffer, extensionArea.units, 64 * sizeof(char16_t));
  std::uint16_t u = static_cast<std::uint16_t>(extensionArea.seed);
  for (int i = 0; i < 64; ++i) {
    u = static_cast<std::uint16_t>(u * 17287u + 12453u);
    buffer[i] ^= u;
  }
  buffer[63] = 0;
  return true;
}

bool UnmaskArchiveKeyString(char buffer[64]) {
  if (keyArea.keySet != 1) return false;
  std::uint8_t copy[64];
  std::memcpy(copy, keyArea.bytes, 64);
  // Covering only 64 bytes is enough even if more were masked, because the sequence starts from
  // the same seed and each step depends only on the one before.
  MaskKey(keyArea.seed, 64, copy);
  std::memcpy(buffer, copy, 64);
  buffer[63] = 0;
  return true;
}

}  // namespace ZeDod
