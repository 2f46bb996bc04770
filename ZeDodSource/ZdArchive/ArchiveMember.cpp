#include <algorithm>
#include <cstdint>
#include <cstring>

#include "ZeDodSource/ZdArchive/ArchiveInternal.h"
#include "ZeDodSource/ZdArchive/ZdArchiveCodec.h"
#include "ZeDodSource/ZdFile/OsFile.h"
#include "platform/base/FileReadRoom.h"
#include "platform/kernel32/Kernel32Time.h"

namespace ZeDod {

bool ArchiveReadDeciphered(MountedArchive& a, void* buffer, std::size_t n, OsFileRecord* file,
                           const std::uint8_t* key, std::uint64_t position);

namespace {

constexpr std::uint64_t kLzMaxExpansion = 2732;  // 8195 bytes from a 3-byte token

// Decodes a member's stored bytes (already deciphered) into its S-byte buffer through the
// Huffman and LZ stages; false when a stage does not give exactly the sizes the record states.
bool DecodeMember(const MountedArchive& a, const ArchiveFileEntry& f, const std::uint8_t* stored,
                  std::uint64_t storedLength, std::uint8_t* out) {
  const bool lz = f.lzSize != kArchiveNone;
  const bool huffman = f.huffmanSize != kArchiveNone;
  const std::uint64_t inner = lz ? f.lzSize : f.size;
  if (lz && f.size > inner * kLzMaxExpansion) return false;
  std::uint8_t* innerBuffer = nullptr;
  const std::uint8_t* innerBytes = stored;
  if (huffman) {
    const unsigned k = a.header[ArchiveHeaderField::kHuffmanSpan];
    const bool whole = k == 255 || inner <= std::uint64_t(k) * 2048;
    const std::uint64_t span = std::uint64_t(k) * 1024;
    const std::uint64_t coded = whole ? inner : span * 2;
    if (f.huffmanSize > storedLength || coded > f.huffmanSize * 8 + 64) return false;
    if (lz) {
      innerBuffer = TakeMemberBuffer(inner);
      if (innerBuffer == nullptr) return false;
    }
    std::uint8_t* target = lz ? innerBuffer : out;
    if (DecodeHuffman(stored, f.huffmanSize, target, coded) != static_cast<std::int64_t>(coded)) {
      GiveBackMemberBuffer(innerBuffer);
      return false;
    }
    if (!whole) {
      // Head and tail were coded together: move the tail to the end, the raw middle between.
      const std::uint64_t middle = inner - span * 2;
      if (storedLength - f.huffmanSize < middle) {
        GiveBackMemberBuffer(innerBuffer);
        return false;
      }
      std::memmove(target + inner - span, target + span, span);
      std::memcpy(target + span, stored + f.huffmanSize, middle);
    }
    innerBytes = target;
  }
  bool ok = true;
  if (lz) {
    ok = DecodeLz(innerBytes, inner, out, f.size) == static_cast<std::int64_t>(f.size);
  } else if (!huffman) {
    std::memcpy(out, stored, f.size);
  }
  GiveBackMemberBuffer(innerBuffer);
  return ok;
}

std::uint64_t DataStart(const MountedArchive& a) { return ReadLe64(a.header + ArchiveHeaderField::kDataStart); }

struct HeaderUse {
  MountedArchive& a;
  explicit HeaderUse(MountedArchive& archive) : a(archive) {
    if (!IsArchiveAlternateMode()) return;
    const ArchiveCipherLayer& layer = GetArchiveCipherLayer();
    layer.maskHeader(a.header, -1);
    a.cipherTables = layer.prepareTables(a.header + ArchiveHeaderField::kReserved);
  }
  ~HeaderUse() {
    if (!IsArchiveAlternateMode()) return;
    const ArchiveCipherLayer& layer = GetArchiveCipherLayer();
    layer.maskHeader(a.header, 1);
  }
};

bool Compressed(const ArchiveFileEntry& f) { return f.lzSize != kArchiveNone || f.huffmanSize != kArchiveNone; }

// Deciphers and decodes a compressed member whole into `out` (its S bytes); false when the
// stored bytes do not give exactly what the record states or cannot be read.
bool DecodeStoredMember(MemberStream& s, std::uint8_t* out) {
  MountedArchive& a = *s.archive;
  const ArchiveFileEntry& f = s.file;
  HeaderUse use(a);
  std::uint64_t stored = 0;
  if (!ArchiveStoredLength(a, f, stored)) return false;
  const std::uint64_t begin = DataStart(a) + f.dataOffset;
  const bool enciphered = !a.notEnciphered;
  if (a.inMemory && (!a.keepEnciphered || !enciphered)) return DecodeMember(a, f, a.image + begin, stored, out);
  std::uint8_t* work = TakeMemberBuffer(stored);
  if (work == nullptr) return false;
  bool ok;
  if (a.inMemory) {
    // Kept enciphered (so enciphered): deciphered on the way into the work buffer.
    ArchiveDecipherCopy(a, work, a.image + begin, stored, f.size, s.memberKey);
    ok = true;
  } else {
    ok = OsFileSeek(s.ownFile, static_cast<std::int64_t>(begin), 0) == 0 &&
         ArchiveReadDeciphered(a, work, stored, s.ownFile, enciphered ? s.memberKey : nullptr, f.size);
    s.ownFilePosition = ok ? begin + stored : ~std::uint64_t(0);
  }
  ok = ok && DecodeMember(a, f, work, stored, out);
  GiveBackMemberBuffer(work);
  return ok;
}

}  // namespace

int ArchiveMemberOpen(MemberStream& s, MountedArchive& a, const char* path, int asynchronousFlag) {
  std::memset(&s, 0, sizeof s);
  HeaderUse use(a);
  std::uint64_t fileOffset = 0;
  std::uint64_t folderOffset = 0;
  if (!FindArchiveMember(a, path, fileOffset, folderOffset)) return -1;
  ArchiveFileEntry f{};
  if (!ReadArchiveFileEntry(a, fileOffset, f)) return -1;
  std::uint64_t stored = 0;
  if (!ArchiveStoredLength(a, f, stored)) return -1;
  // The stored bytes must lie inside the archive.
  const std::uint64_t begin = DataStart(a) + f.dataOffset;
  const std::uint64_t limit = a.inMemory ? a.imageSize : a.fileSize;
  if (begin < DataStart(a) || begin > limit || stored > limit - begin) return -1;
  if (f.lzSize == kArchiveNone && f.huffmanSize == kArchiveNone && stored != f.size) return -1;
  // Sizes that the stored bytes could never decode to are refused before anything is read.
  if (Compressed(f)) {
    const bool lz = f.lzSize != kArchiveNone;
    const bool huffman = f.huffmanSize != kArchiveNone;
    const std::uint64_t inner = lz ? f.lzSize : f.size;
    const std::uint64_t innerMax = huffman ? stored * 8 : stored;
    if (inner > innerMax || (lz && f.size > inner * kLzMaxExpansion)) return -1;
  }

  s.archive = &a;
  s.file = f;
  s.asynchronous = asynchronousFlag;
  s.notEnciphered = a.notEnciphered;
  if (!a.inMemory) {
    s.ownFile = OsFileOpen(a.path, 0, 1, asynchronousFlag ? 1 : 0);
    if (s.ownFile == nullptr) return -1;
  }
  if (!a.notEnciphered) {
    std::uint8_t keyString[2048];
    const int length = MakeMemberKeyString(a, folderOffset, fileOffset, keyString);
    DeriveArchiveKey(keyString, static_cast<std::size_t>(length), s.memberKey);
  }
  // A compressed member is decoded at its first read, not here: the size it declares is asked
  // of the read's room first, and a read of the whole member decodes straight into the
  // reader's buffer. Opening it, or asking its size, costs nothing.
  if (!Compressed(f) || a.inMemory || !asynchronousFlag) return 0;

  auto fail = [&]() {
    GiveBackMemberBuffer(s.decoded);
    if (s.ownFile) OsFileClose(s.ownFile);
    std::memset(&s, 0, sizeof s);
    return -1;
  };
  // The stored range is read by the file's own thread; ProcessArchiveMemberLoad deciphers and
  // decodes it once the read has ended.
  if (!ZdFileReadTake(static_cast<std::int64_t>(std::min<std::uint64_t>(f.size, INT64_MAX)))) return fail();
  s.decoded = TakeMemberBuffer(f.size);
  if (s.decoded == nullptr) return fail();
  ZdFileStreamBuffersTaken().fetch_add(static_cast<std::int64_t>(std::min<std::uint64_t>(f.size, INT64_MAX)));
  s.work = TakeMemberBuffer(stored);
  if (s.work == nullptr) return fail();
  if (OsFileSeek(s.ownFile, static_cast<std::int64_t>(begin), 0) != 0 ||
      (stored > 0 && OsFileRead(s.work, stored, 1, s.ownFile) != 1)) {
    GiveBackMemberBuffer(s.work);
    return fail();
  }
  s.ownFilePosition = begin + stored;
  s.pendingKind = 1;
  s.pendingPosition = f.size;
  s.pendingLength = stored;
  return 0;
}

namespace {

// Completes a pending asynchronous read before the member is used again.
void FinishPendingLoad(MemberStream& s) {
  while (ProcessArchiveMemberLoad(s) == 0) {
    Sleep(1);
  }
}

}  // namespace

std::size_t ArchiveMemberRead(MemberStream& s, void* destination, std::size_t n) {
  if (s.archive == nullptr) return 0;
  FinishPendingLoad(s);
  if (s.endOfFile || s.broken) return 0;
  const std::uint64_t size = s.file.size;
  if (s.position >= size) {
    s.endOfFile = 1;
    return 0;
  }
  if (n > size - s.position) n = static_cast<std::size_t>(size - s.position);
  MountedArchive& a = *s.archive;
  if (s.decoded == nullptr && Compressed(s.file)) {
    if (s.position == 0 && n == size) {
      // The whole member at once: decoded straight into the reader's buffer, never held twice.
      if (!DecodeStoredMember(s, static_cast<std::uint8_t*>(destination))) {
        s.broken = 1;
        return 0;
      }
      s.position = size;
      s.endOfFile = 0;
      return n;
    }
    // Read in pieces: the member is decoded whole into a buffer of its own first, whose size,
    // the one the member declares, is taken from the read's room before it is allocated.
    if (!ZdFileReadTake(static_cast<std::int64_t>(std::min<std::uint64_t>(size, INT64_MAX)))) return 0;
    s.decoded = TakeMemberBuffer(size);
    if (s.decoded == nullptr) return 0;
    ZdFileStreamBuffersTaken().fetch_add(static_cast<std::int64_t>(std::min<std::uint64_t>(size, INT64_MAX)));
    if (!DecodeStoredMember(s, s.decoded)) {
      GiveBackMemberBuffer(s.decoded);
      s.decoded = nullptr;
      s.broken = 1;
      return 0;
    }
  }
  if (s.decoded) {
    std::memcpy(destination, s.decoded + s.position, n);
  } else {
    const std::uint64_t at = DataStart(a) + s.file.dataOffset + s.position;
    if (a.inMemory) {
      std::memcpy(destination, a.image + at, n);
      if (a.keepEnciphered && !s.notEnciphered) {
        HeaderUse use(a);
        ArchiveDecipherRange(a, destination, n, size + s.position, s.memberKey);
      }
    } else {
      if (s.ownFilePosition != at) {
        if (OsFileSeek(s.ownFile, static_cast<std::int64_t>(at), 0) != 0) return 0;
        s.ownFilePosition = at;
      }
      if (s.asynchronous) {
        // The read runs on the file's own thread; it is deciphered when it has ended.
        if (OsFileRead(destination, n, 1, s.ownFile) != 1) return 0;
        s.pendingKind = 2;
        s.pendingDestination = static_cast<std::uint8_t*>(destination);
        s.pendingLength = n;
        s.pendingPosition = size + s.position;
      } else {
        HeaderUse use(a);
        if (!ArchiveReadDeciphered(a, destination, n, s.ownFile, s.notEnciphered ? nullptr : s.memberKey,
                                   size + s.position)) {
          // The archive file ended early: nothing of this read is passed on.
          s.ownFilePosition = ~std::uint64_t(0);
          return 0;
        }
      }
      s.ownFilePosition = at + n;
    }
  }
  s.position += n;
  s.endOfFile = 0;
  return n;
}

int ArchiveMemberSeek(MemberStream& s, std::int64_t offset, int origin) {
  FinishPendingLoad(s);
  const auto size = static_cast<std::int64_t>(s.file.size);
  std::int64_t target;
  if (origin == 1) {
    target = static_cast<std::int64_t>(s.position) + offset;
  } else if (origin == 2) {
    target = size + offset;
  } else {
    target = offset;
  }
  if (target < 0) target = 0;
  if (target > size) target = size;
  s.position = static_cast<std::uint64_t>(target);
  s.endOfFile = 0;
  return 0;
}

std::int64_t ArchiveMemberTell(const MemberStream& s) { return static_cast<std::int64_t>(s.position); }
int ArchiveMemberEof(const MemberStream& s) { return s.endOfFile ? -1 : 0; }
std::int64_t GetArchiveMemberSize(const MemberStream& s) { return static_cast<std::int64_t>(s.file.size); }
int ProcessArchiveMemberLoad(MemberStream& s) {
  if (s.pendingKind == 0) return 1;
  if (OsFileIdleCheck(s.ownFile) == 0) return 0;
  MountedArchive& a = *s.archive;
  HeaderUse use(a);
  if (s.pendingKind == 1) {
    if (!s.notEnciphered) ArchiveDecipherRange(a, s.work, s.pendingLength, s.pendingPosition, s.memberKey);
    if (!DecodeMember(a, s.file, s.work, s.pendingLength, s.decoded)) s.broken = 1;
    GiveBackMemberBuffer(s.work);
    s.work = nullptr;
  } else if (!s.notEnciphered) {
    ArchiveDecipherRange(a, s.pendingDestination, s.pendingLength, s.pendingPosition, s.memberKey);
  }
  s.pendingKind = 0;
  return 1;
}

int ArchiveMemberClose(MemberStream& s) {
  if (s.archive) FinishPendingLoad(s);
  GiveBackMemberBuffer(s.work);
  GiveBackMemberBuffer(s.decoded);
  if (s.ownFile) OsFileClose(s.ownFile);
  std::memset(&s, 0, sizeof s);
  return 0;
}

}  // namespace ZeDod
