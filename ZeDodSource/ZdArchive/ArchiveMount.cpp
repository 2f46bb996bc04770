/*
 * Mounts archives from a caller's memory, from a file read whole or from a file left open, and
 * finds their members by path. Each way of opening derives the key, checks the header and decodes
 * the table block, on which all lookups rest. Members held in memory are deciphered in place only
 * after that, because their keys and ranges come from the table records. Header reads while
 * opening stand between BeginHeaderUse and EndHeaderUse. The current folder is shared state:
 * folder changes move it, while a member lookup borrows it and puts it back.
 */
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "ZeDodSource/ZdArchive/ArchiveInternal.h"
#include "ZeDodSource/ZdArchive/ArchiveKeySettings.h"
#include "ZeDodSource/ZdArchive/ZdArchiveCodec.h"
#include "ZeDodSource/ZdFile/OsFile.h"
#include "platform/base/Utf16.h"

namespace ZeDod {

// The position is where the first byte stands in the cipher's sequence, not an offset in the
// buffer. The table block starts at 0, a member at its own size.
void ArchiveDecipherRange(const MountedArchive& a, void* data, std::size_t length, std::uint64_t position,
                          const std::uint8_t key[7]) {
  if (length == 0) return;
  if (IsArchiveAlternateMode()) {
    const ArchiveCipherLayer& layer = GetArchiveCipherLayer();
    // Without tables the bytes stay as they are and the hook reports it; callers get no result to
    // test.
    if (a.cipherTables == nullptr) {
      layer.convertError();
      return;
    }
    // The hook takes a start and an end, not a length: position 100 and length 50 give 100 and
    // 150.
    layer.blockCipher(data, a.cipherTables, position, position + length);
    return;
  }
  ArchiveDecipherAtOffset(data, length, position, key);
}

// The alternate cipher works only in place, so there the bytes are copied first and the two
// buffers must not overlap.
void ArchiveDecipherCopy(const MountedArchive& a, void* out, const void* in, std::size_t length,
                         std::uint64_t position, const std::uint8_t key[7]) {
  if (IsArchiveAlternateMode()) {
    std::memcpy(out, in, length);
    ArchiveDecipherRange(a, out, length, position, key);
    return;
  }
  ArchiveDecipherCopyAtOffset(out, in, length, position, key);
}

namespace {

// Unmasks the header copy and prepares the alternate cipher's tables for a use of the
// archive; the matching EndHeaderUse masks it again.
void BeginHeaderUse(MountedArchive& a) {
  if (!IsArchiveAlternateMode()) return;
  const ArchiveCipherLayer& layer = GetArchiveCipherLayer();
  // Direction -1 unmasks and 1 masks. This has to come before prepareTables, which reads the
  // reserved bytes out of the same header copy.
  layer.maskHeader(a.header, -1);
  a.headerMasked = 0;
  a.cipherTables = layer.prepareTables(a.header + ArchiveHeaderField::kReserved);
}

// Each begun use needs exactly one end, on failure paths too. The tables pointer stays set, so
// ArchiveDecipherRange can still use it while the header is masked.
void EndHeaderUse(MountedArchive& a) {
  if (!IsArchiveAlternateMode()) return;
  const ArchiveCipherLayer& layer = GetArchiveCipherLayer();
  layer.maskHeader(a.header, 1);
  a.headerMasked = 1;
}

// Null selects the default key string; longer strings are cut to 63 bytes before the key is
// derived, so bytes beyond that make no difference.
void SetKey(MountedArchive& a, const char* keyString) {
  const char* key = keyString ? keyString : ArchiveKeySettings::kDefaultKeyString;
  std::size_t length = std::strlen(key);
  if (length > kArchiveKeyStringMax) length = kArchiveKeyStringMax;
  std::memcpy(a.keyString, key, length);
  a.keyString[length] = 0;
  a.keyStringLength = static_cast<std::int32_t>(length);
  DeriveArchiveKey(a.keyString, length, a.archiveKey);
}

// Holds at most 1023 units and the terminator; a longer path is cut, and null leaves an empty one.
void SetPath(MountedArchive& a, const char16_t* path) {
  a.path[0] = 0;
  if (path == nullptr) return;
  std::size_t n = 0;
  while (path[n] && n + 1 < std::size(a.path)) {
    a.path[n] = path[n];
    ++n;
  }
  a.path[n] = 0;
}

// Upper bounds of what a stage can produce from n stored bytes, so a damaged size never
// asks for more memory than its stream could fill.
constexpr std::uint64_t kLzMaxExpansion = 2732;  // 8195 bytes from a 3-byte token
// 16 GiB, the limit for the intermediate LZ data however large the stored block is.
constexpr std::uint64_t kMaxArchiveBlock = std::uint64_t(1) << 34;

// Decodes the stored (deciphered) table block into a new block of the header's size.
bool DecodeTableBlock(MountedArchive& a, const std::uint8_t* stored, std::uint64_t storedSize) {
  const std::uint64_t size = ReadLe32(a.header + ArchiveHeaderField::kTableBlockSize);
  const std::uint32_t flags = ReadLe32(a.header + ArchiveHeaderField::kFlags);
  // The block cannot be larger than its stored bytes can decode to.
  if (flags & kArchiveFlagTableStored) {
    if (size > storedSize) return false;
  } else if (size > storedSize * 8 * kLzMaxExpansion) {
    // A Huffman code takes at least one bit, so a stored byte gives at most 8 LZ bytes, and each
    // of those at most 2732 bytes. Ten stored bytes thus allow 10 * 8 * 2732 = 218560.
    return false;
  }
  // An empty table still asks for one byte, since malloc(0) may return null and would look like a
  // failure.
  std::uint8_t* block = static_cast<std::uint8_t*>(ArchiveAlloc(size ? size : 1));
  if (block == nullptr) return false;
  bool ok = false;
  if (flags & kArchiveFlagTableStored) {
    if (storedSize >= size) {
      std::memcpy(block, stored, size);
      ok = true;
    }
  } else {
    // The call without an output buffer only gets the decoded length. The Huffman stage comes off
    // first, then the LZ stage, and both must give exactly the expected lengths.
    const std::int64_t lzSize = DecodeHuffman(stored, storedSize, nullptr, 0);
    if (lzSize >= 0 && static_cast<std::uint64_t>(lzSize) <= storedSize * 8 &&
        static_cast<std::uint64_t>(lzSize) <= kMaxArchiveBlock) {
      auto* lz = static_cast<std::uint8_t*>(ArchiveAlloc(lzSize ? lzSize : 1));
      if (lz && DecodeHuffman(stored, storedSize, lz, lzSize) == lzSize) {
        ok = DecodeLz(lz, lzSize, block, size) == static_cast<std::int64_t>(size);
      }
      ArchiveFree(lz);
    }
  }
  if (!ok) {
    ArchiveFree(block);
    return false;
  }
  // The tables are installed before they are checked, because the readers and the tree walk below
  // take them from the archive.
  a.tableBlock = block;
  a.tableBlockSize = size;
  a.fileTableOffset = ReadLe64(a.header + ArchiveHeaderField::kFileTableOffset);
  a.directoryTableOffset = ReadLe64(a.header + ArchiveHeaderField::kDirectoryTableOffset);
  a.currentFolder = 0;
  ArchiveDirectoryEntry root{};
  // A folder graph that is not a tree (a folder leading back to itself, two records sharing
  // a folder or a member) is a broken archive: walked as a tree it never ends.
  if (!ReadArchiveDirectoryEntry(a, 0, root) || !WalkArchiveFolderTree(a, nullptr)) {
    ArchiveFree(block);
    // The pointer must be cleared along with the free: the openers' failure paths free tableBlock
    // again.
    a.tableBlock = nullptr;
    a.tableBlockSize = 0;
    return false;
  }
  return true;
}

// Deciphers (or enciphers again: the XOR is its own inverse) every member of an in-memory
// archive in place. The mount has checked that the folders form a tree, so each member is
// deciphered exactly once.
void DecipherLoadedArchive(MountedArchive& a) {
  // Running this a second time enciphers the members again, so callers must run it once per change
  // of state. It reads the data start from the header, which must be unmasked at that time.
  if (!a.inMemory || a.notEnciphered) return;
  auto* keyBuffer = static_cast<std::uint8_t*>(ArchiveAlloc(2048));
  if (keyBuffer == nullptr) return;
  const std::uint64_t dataStart = ReadLe64(a.header + ArchiveHeaderField::kDataStart);
  WalkArchiveFolderTree(a, [&](std::uint64_t folderOffset, std::uint64_t fileOffset, const ArchiveFileEntry& f) {
    if (f.size == 0) return;
    std::uint64_t stored = 0;
    if (!ArchiveStoredLength(a, f, stored)) return;
    const std::uint64_t begin = dataStart + f.dataOffset;
    // The first test catches a sum that wrapped around, and the last subtracts instead of adding
    // so that it cannot wrap. In an image of 1000 bytes a member at 900 may hold 100 stored bytes;
    // one with 101 is skipped.
    if (begin < dataStart || begin > a.imageSize || stored > a.imageSize - begin) return;
    const int keyLength = MakeMemberKeyString(a, folderOffset, fileOffset, keyBuffer);
    std::uint8_t key[7];
    DeriveArchiveKey(keyBuffer, static_cast<std::size_t>(keyLength), key);
    // The cipher position starts at the member's decoded size, so a wrong size in the record would
    // also give wrong bytes.
    ArchiveDecipherRange(a, a.image + begin, static_cast<std::size_t>(stored), f.size, key);
  });
  ArchiveFree(keyBuffer);
}

// Takes the stored table block from an in-memory image and decodes it.
bool DecodeTableBlockFromImage(MountedArchive& a) {
  // The stored table is taken to run to the end of the image. If it is not compressed,
  // DecodeTableBlock uses only the first bytes, as many as the header says.
  const std::uint64_t offset = ReadLe64(a.header + ArchiveHeaderField::kTableBlockOffset);
  if (offset > a.imageSize) return false;
  const std::uint64_t storedSize = a.imageSize - offset;
  // The table is deciphered in a copy, so the image keeps its stored form. Giving a caller's image
  // back then only means turning the members back.
  auto* copy = static_cast<std::uint8_t*>(ArchiveAlloc(storedSize ? storedSize : 1));
  if (copy == nullptr) return false;
  std::memcpy(copy, a.image + offset, storedSize);
  if (!a.notEnciphered) ArchiveDecipherRange(a, copy, storedSize, 0, a.archiveKey);
  const bool ok = DecodeTableBlock(a, copy, storedSize);
  ArchiveFree(copy);
  return ok;
}

// Takes the header of the archive image in memory and begins its use; false (the use ended)
// when it is not a header this reader accepts.
bool TakeImageHeader(MountedArchive& a) {
  // The caller must have checked that the image holds at least a whole header.
  std::memcpy(a.header, a.image, kArchiveHeaderSize);
  BeginHeaderUse(a);
  if (!IsArchiveHeaderAccepted(a.image)) {
    EndHeaderUse(a);
    return false;
  }
  // Set before the table block is taken, since this flag decides whether the table is deciphered
  // at all.
  a.notEnciphered = (ReadLe32(a.header + ArchiveHeaderField::kFlags) & kArchiveFlagNotEnciphered) ? 1 : 0;
  return true;
}

}  // namespace

// A null key leaves the bytes as read. In alternate mode the key's value is not used, but it must
// still be non-null for the bytes to be deciphered.
bool ArchiveReadDeciphered(MountedArchive& a, void* buffer, std::size_t n, OsFileRecord* file,
                           const std::uint8_t* key, std::uint64_t position) {
  if (n == 0) return true;
  if (OsFileRead(buffer, n, 1, file) != 1) return false;
  // The read may still be running when OsFileRead returns; deciphering before the file is idle
  // would work on bytes that have not arrived.
  while (OsFileIdleCheck(file) == 0) {
  }
  if (key) ArchiveDecipherRange(a, buffer, n, position, key);
  return true;
}

// Needed before the first open: the openers refuse an archive whose streamedFile or image is not
// null, so leftover memory would look like a mounted one.
int InitializeMountedArchive(MountedArchive& archive) {
  std::memset(&archive, 0, sizeof archive);
  return 0;
}

// With copy set the archive owns its own block. Otherwise it works in the caller's memory, which
// must stay valid until the release and is changed in place unless keepEnciphered is set.
int OpenArchiveFromMemoryImage(MountedArchive& a, void* image, std::uint64_t size, int copy, int keepEnciphered,
                               const char* keyString, const char16_t* path) {
  if (a.streamedFile || a.image || image == nullptr || size < kArchiveHeaderSize) return -1;
  SetKey(a, keyString);
  SetPath(a, path);
  a.imageSize = size;
  if (copy) {
    a.image = static_cast<std::uint8_t*>(ArchiveAlloc(size));
    if (a.image == nullptr) return -1;
    std::memcpy(a.image, image, size);
    a.callerImageAddress = static_cast<std::uint8_t*>(image);
  } else {
    a.image = static_cast<std::uint8_t*>(image);
  }
  // Frees the image only when it is the archive's own copy, then zeroes everything, so the archive
  // can be opened again.
  auto fail = [&]() {
    if (copy) ArchiveFree(a.image);
    ArchiveFree(a.tableBlock);
    std::memset(&a, 0, sizeof a);
    return -1;
  };
  if (!TakeImageHeader(a)) return fail();
  // A memory image is read with code page 932 whatever its header says; the two file openers take
  // the code page from the header.
  std::memset(a.header + ArchiveHeaderField::kCodePage, 0, 4);
  a.codePage = 932;
  a.inMemory = 1;
  if (!DecodeTableBlockFromImage(a)) {
    EndHeaderUse(a);
    return fail();
  }
  a.callerImage = 1;
  a.copied = copy ? 1 : 0;
  // The flag counts only for the caller's own memory; a private copy can be deciphered freely.
  a.keepEnciphered = copy ? 0 : keepEnciphered;
  if (!a.notEnciphered && !a.keepEnciphered) DecipherLoadedArchive(a);
  EndHeaderUse(a);
  return 0;
}

// Reads the whole file and decodes the tables, but leaves the members to WaitArchiveLoad. With
// defer set it returns success while loadPending is still 1, and the members are still enciphered
// then.
int OpenArchiveWholeFile(MountedArchive& a, const char16_t* path, const char* keyString, int defer) {
  if (a.streamedFile || a.image || path == nullptr) return -1;
  SetKey(a, keyString);
  OsFileRecord* file = OsFileOpen(path, 0, 1, 0);
  if (file == nullptr) return -1;
  SetPath(a, path);
  // Origin 2 is the end of the file, so the position after this seek is its size.
  OsFileSeek(file, 0, 2);
  const std::uint64_t size = static_cast<std::uint64_t>(OsFileTell(file));
  OsFileSeek(file, 0, 0);
  auto fail = [&]() {
    OsFileClose(file);
    ArchiveFree(a.image);
    ArchiveFree(a.tableBlock);
    std::memset(&a, 0, sizeof a);
    return -1;
  };
  if (size < kArchiveHeaderSize) return fail();
  a.image = static_cast<std::uint8_t*>(ArchiveAlloc(size));
  if (a.image == nullptr) return fail();
  a.imageSize = size;
  if (OsFileRead(a.image, size, 1, file) != 1) return fail();
  if (!TakeImageHeader(a)) return fail();
  a.codePage = ArchiveCodePage(ReadLe32(a.header + ArchiveHeaderField::kCodePage));
  a.inMemory = 1;
  if (!DecodeTableBlockFromImage(a)) {
    EndHeaderUse(a);
    return fail();
  }
  // The use ends here because WaitArchiveLoad, perhaps called much later, begins its own.
  EndHeaderUse(a);
  a.callerImage = 0;
  a.copied = 0;
  a.keepEnciphered = 0;
  a.loadPending = 1;
  a.pendingFile = file;
  if (!defer) {
    while (WaitArchiveLoad(a) == 0) {
    }
  }
  return 0;
}

// Despite the name this does not block: it returns 0 while the file is busy and 1 when the load is
// done, so callers loop on it. Clearing loadPending makes later calls return at once, which keeps
// the members from being deciphered twice.
int WaitArchiveLoad(MountedArchive& a) {
  if (!a.loadPending) return 1;
  if (OsFileIdleCheck(a.pendingFile) == 0) return 0;
  OsFileClose(a.pendingFile);
  a.pendingFile = nullptr;
  if (!a.notEnciphered) {
    BeginHeaderUse(a);
    DecipherLoadedArchive(a);
    EndHeaderUse(a);
  }
  a.loadPending = 0;
  return 1;
}

// Keeps only the header and the decoded tables in memory. The file stays open and belongs to the
// archive from the moment streamedFile is set, which happens only on success.
int OpenArchiveStreamed(MountedArchive& a, const char16_t* path, const char* keyString) {
  if (a.streamedFile || a.image || path == nullptr) return -1;
  std::memset(a.header, 0, sizeof a.header);
  OsFileRecord* file = OsFileOpen(path, 0, 1, 0);
  if (file == nullptr) return -1;
  SetPath(a, path);
  SetKey(a, keyString);
  auto fail = [&]() {
    OsFileClose(file);
    ArchiveFree(a.tableBlock);
    std::memset(&a, 0, sizeof a);
    return -1;
  };
  a.fileSize = file->size;
  if (OsFileRead(a.header, kArchiveHeaderSize, 1, file) != 1) return fail();
  BeginHeaderUse(a);
  if (!IsArchiveHeaderAccepted(a.header)) {
    EndHeaderUse(a);
    return fail();
  }
  a.notEnciphered = (ReadLe32(a.header + ArchiveHeaderField::kFlags) & kArchiveFlagNotEnciphered) ? 1 : 0;
  a.codePage = ArchiveCodePage(ReadLe32(a.header + ArchiveHeaderField::kCodePage));
  const std::uint64_t offset = ReadLe64(a.header + ArchiveHeaderField::kTableBlockOffset);
  const std::uint32_t flags = ReadLe32(a.header + ArchiveHeaderField::kFlags);
  // A compressed table runs to the end of the file, while a plain one has its exact size in the
  // header. In a file of 1000 bytes with the table at 900, that is 100 bytes, or 60 if a plain
  // table of 60 is declared.
  std::uint64_t storedSize = offset <= a.fileSize ? a.fileSize - offset : 0;
  if (flags & kArchiveFlagTableStored) {
    storedSize = ReadLe32(a.header + ArchiveHeaderField::kTableBlockSize);
  }
  bool ok = offset <= a.fileSize && storedSize <= a.fileSize - offset;
  std::uint8_t* stored = nullptr;
  if (ok) {
    stored = static_cast<std::uint8_t*>(ArchiveAlloc(storedSize ? storedSize : 1));
    // Each step runs only if the one before it succeeded, so nothing is read after a failed seek
    // and nothing decoded after a failed read.
    ok = stored != nullptr && OsFileSeek(file, static_cast<std::int64_t>(offset), 0) == 0 &&
         ArchiveReadDeciphered(a, stored, storedSize, file, a.notEnciphered ? nullptr : a.archiveKey, 0) &&
         DecodeTableBlock(a, stored, storedSize);
  }
  ArchiveFree(stored);
  EndHeaderUse(a);
  if (!ok) return fail();
  a.streamedFile = file;
  a.inMemory = 0;
  a.callerImage = 0;
  a.copied = 0;
  a.keepEnciphered = 0;
  return 0;
}

int ReleaseMountedArchiveData(MountedArchive& a) {
  if (a.streamedFile == nullptr && a.image == nullptr) return 0;
  // A deferred load is finished first; that also closes pendingFile, which nothing below does.
  while (WaitArchiveLoad(a) == 0) {
  }
  if (a.streamedFile) {
    OsFileClose(a.streamedFile);
  } else if (!a.callerImage) {
    ArchiveFree(a.image);
  } else if (a.copied) {
    // callerImage is set for copied images too, so this flag tells the archive's own block from
    // the caller's memory.
    ArchiveFree(a.image);
  } else if (!a.notEnciphered && !a.keepEnciphered && !IsArchiveAlternateMode()) {
    // The caller gets its bytes back as they were given.
    DecipherLoadedArchive(a);
  }
  // The tables go only now, because DecipherLoadedArchive walks them to find the members it
  // enciphers again.
  ArchiveFree(a.tableBlock);
  std::memset(&a, 0, sizeof a);
  return 0;
}

// The release returns early when nothing is mounted, so the fields are zeroed here in that case as
// well.
int CloseMountedArchive(MountedArchive& a) {
  ReleaseMountedArchiveData(a);
  std::memset(&a, 0, sizeof a);
  return 0;
}

// Null for a streamed archive. After a deferred open the members in it are enciphered until
// WaitArchiveLoad has returned 1.
void* GetArchiveMemoryImage(MountedArchive& a) { return a.inMemory ? a.image : nullptr; }

namespace {

// Enters one folder of the current folder by its name key.
bool ChangeDirectoryOneLevel(MountedArchive& a, const ArchiveNameKey& key) {
  ArchiveDirectoryEntry dir{};
  if (!ReadArchiveDirectoryEntry(a, a.currentFolder, dir)) return false;
  for (std::uint64_t i = 0; i < dir.fileCount; ++i) {
    ArchiveFileEntry f{};
    if (!ReadArchiveFileEntry(a, dir.firstFile + i * kArchiveFileRecordSize, f)) return false;
    // Bit 0x10 marks a folder. The dataOffset of such a record is the offset of its record in the
    // directory table, not a place in the data.
    if ((f.attributes & 0x10) && ArchiveNameMatches(a, f.nameOffset, key)) {
      ArchiveDirectoryEntry target{};
      if (!ReadArchiveDirectoryEntry(a, f.dataOffset, target)) return false;
      // Moved only after the target record could be read, so a failure leaves the current folder
      // unchanged.
      a.currentFolder = f.dataOffset;
      return true;
    }
  }
  return false;
}

bool IsSeparator(int codePage, const std::uint8_t* p) {
  const std::uint32_t v = ArchiveUnitValue(codePage, p);
  return v == '\\' || v == '/';
}

std::size_t PathBytes(int codePage, const std::uint8_t* p) { return ArchiveNameBytes(codePage, p, SIZE_MAX / 2); }

// The length is compared first, in bytes of the code page's unit: \"..\" is 2 bytes with one-byte
// units and 4 with two-byte units. This keeps the loop inside the path.
bool IsText(int codePage, const std::uint8_t* p, std::size_t bytes, const char* ascii) {
  const int unit = ArchiveCodePageUnitSize(codePage);
  const std::size_t n = std::strlen(ascii);
  if (bytes != n * unit) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (ArchiveUnitValue(codePage, p + i * unit) != static_cast<std::uint8_t>(ascii[i])) return false;
  }
  return true;
}

// Walks a path folder by folder; on a failed component (and restore) goes back. Returns
// 0, or -1 with `failedAt` = the byte offset of the component that could not be entered.
int ChangeDirectoryWalk(MountedArchive& a, const std::uint8_t* path, int restore, ArchiveNameKey* keyOut,
                        std::size_t* failedAt, bool* lastComponent) {
  const int cp = a.codePage;
  const int unit = ArchiveCodePageUnitSize(cp);
  const std::size_t total = PathBytes(cp, path);
  const std::uint64_t previous = a.currentFolder;
  // The special forms count only as the whole path. Within a longer path, \".\" and \"..\" are
  // looked up like other folder names.
  if (IsText(cp, path, total, ".")) return 0;
  if (total == static_cast<std::size_t>(unit) && IsSeparator(cp, path)) {
    a.currentFolder = 0;
    return 0;
  }
  if (IsText(cp, path, total, "..")) {
    ArchiveDirectoryEntry dir{};
    // A folder whose parent is kArchiveNone has nothing above it, so going up fails and the
    // current folder stays.
    if (!ReadArchiveDirectoryEntry(a, a.currentFolder, dir) || dir.parent == kArchiveNone) return -1;
    ArchiveDirectoryEntry parent{};
    if (!ReadArchiveDirectoryEntry(a, dir.parent, parent)) return -1;
    a.currentFolder = dir.parent;
    return 0;
  }
  std::size_t i = 0;
  // A leading separator starts the walk at the root, offset 0; other paths start at the current
  // folder.
  if (total >= static_cast<std::size_t>(unit) && IsSeparator(cp, path)) {
    a.currentFolder = 0;
    i = unit;
  }
  ArchiveNameKey key;
  while (i < total) {
    std::size_t consumed = 0;
    if (!MakeArchiveNameKey(cp, path + i, total - i, key, consumed)) {
      if (failedAt) *failedAt = i;
      if (lastComponent) *lastComponent = false;
      if (restore) a.currentFolder = previous;
      return -1;
    }
    // One trailing separator still counts as the end. In \"a/b/\" with one-byte units, b starts at
    // 2 and takes 1 byte, and 2 + 1 + 1 reaches the total of 4.
    const bool isLast = i + consumed >= total || i + consumed + unit >= total;
    // Handed out before the attempt, so that after a failure the caller holds the key of the
    // component that failed.
    if (keyOut) *keyOut = key;
    if (!ChangeDirectoryOneLevel(a, key)) {
      if (failedAt) *failedAt = i;
      if (lastComponent) *lastComponent = isLast;
      // Without restore the current folder stays at the last one entered, which FindArchiveMember
      // relies on.
      if (restore) a.currentFolder = previous;
      return -1;
    }
    i += consumed;
    if (i < total) i += unit;  // the separator
  }
  return 0;
}

}  // namespace

int ArchiveChangeDirectory(MountedArchive& a, const char* path, int restore) {
  while (WaitArchiveLoad(a) == 0) {
  }
  if (path == nullptr || a.tableBlock == nullptr) return -1;
  return ChangeDirectoryWalk(a, reinterpret_cast<const std::uint8_t*>(path), restore, nullptr, nullptr, nullptr);
}

bool FindArchiveMember(MountedArchive& a, const char* pathText, std::uint64_t& fileOffset,
                       std::uint64_t& folderOffset) {
  while (WaitArchiveLoad(a) == 0) {
  }
  if (pathText == nullptr || a.tableBlock == nullptr) return false;
  const auto* path = reinterpret_cast<const std::uint8_t*>(pathText);
  const int cp = a.codePage;
  const int unit = ArchiveCodePageUnitSize(cp);
  const std::size_t total = PathBytes(cp, path);
  const std::uint64_t remembered = a.currentFolder;
  ArchiveNameKey key;
  bool hasSeparator = false;
  // Steps by whole characters, because the second byte of a two-byte character in code page 932
  // can have the value of a backslash.
  for (std::size_t i = 0; i + unit <= total; i += ArchiveCharBytes(cp, path + i, total - i)) {
    if (IsSeparator(cp, path + i)) {
      hasSeparator = true;
      break;
    }
  }
  bool found = false;
  if (hasSeparator) {
    // The walk enters only folders, so for a file it is meant to fail at the last component. With
    // \"data/a.txt\" it enters data, fails at a.txt and leaves the folder and the name's key ready
    // for the search below.
    std::size_t failedAt = 0;
    bool last = false;
    if (ChangeDirectoryWalk(a, path, 0, &key, &failedAt, &last) == 0 || !last) {
      a.currentFolder = remembered;
      return false;  // a folder, or a missing folder on the way
    }
  } else {
    std::size_t consumed = 0;
    if (!MakeArchiveNameKey(cp, path, total, key, consumed)) return false;
  }
  ArchiveDirectoryEntry dir{};
  if (ReadArchiveDirectoryEntry(a, a.currentFolder, dir)) {
    for (std::uint64_t i = 0; i < dir.fileCount; ++i) {
      const std::uint64_t offset = dir.firstFile + i * kArchiveFileRecordSize;
      ArchiveFileEntry f{};
      if (!ReadArchiveFileEntry(a, offset, f)) break;
      // A folder with the same name is passed over, so only a file can be found here.
      if (!(f.attributes & 0x10) && ArchiveNameMatches(a, f.nameOffset, key)) {
        fileOffset = offset;
        folderOffset = a.currentFolder;
        found = true;
        break;
      }
    }
  }
  a.currentFolder = remembered;
  return found;
}

int GetArchiveMemberLocation(MountedArchive& a, int charCode, const void* path, std::int32_t* offset,
                             std::int32_t* size) {
  char converted[4096];
  const char* p = static_cast<const char*>(path);
  // UTF-8 goes through UTF-16 first. A path already in the archive's code page is used as it is,
  // and one that does not fit the 4096 bytes fails.
  if ((charCode == 1200 || charCode == 65001) && a.codePage != charCode) {
    const std::u16string wide = charCode == 1200 ? std::u16string(static_cast<const char16_t*>(path))
                                                 : ZdUtf8ToUtf16(static_cast<const char*>(path));
    if (!ConvertPathToArchiveCodePage(wide.c_str(), a.codePage, converted, sizeof converted)) return -1;
    p = converted;
  }
  std::uint64_t fileOffset = 0;
  std::uint64_t folderOffset = 0;
  if (!FindArchiveMember(a, p, fileOffset, folderOffset)) return -1;
  ArchiveFileEntry f{};
  ReadArchiveFileEntry(a, fileOffset, f);
  if (offset) *offset = static_cast<std::int32_t>(ReadLe64(a.header + ArchiveHeaderField::kDataStart) + f.dataOffset);
  if (size) *size = static_cast<std::int32_t>(f.size);
  return 0;
}

// Member buffers come from the C heap: they can be tens of megabytes and are short-lived.
void* ArchiveAlloc(std::size_t size) { return std::malloc(size); }
// Cleanup paths also pass null for blocks that were not allocated, which free accepts.
void ArchiveFree(void* block) { std::free(block); }

}  // namespace ZeDod

namespace ZeDod {

// Only UTF-16 is converted here, unlike in GetArchiveMemberLocation: a UTF-8 path is read in the
// archive's own code page.
int ArchiveChangeDirectoryChar(MountedArchive& archive, int charCode, const void* path) {
  char converted[4096];
  const char* p = static_cast<const char*>(path);
  if (charCode == 1200 && archive.codePage != 1200) {
    if (!ConvertPathToArchiveCodePage(static_cast<const char16_t*>(path), archive.codePage, converted,
                                      sizeof converted)) {
      return -1;
    }
    p = converted;
  }
  return ArchiveChangeDirectory(archive, p, 1);
}

}  // namespace ZeDod
