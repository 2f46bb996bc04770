// Helpers shared by the files of the archive reader (not for other modules).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "ZeDodSource/ZdArchive/RuntimeRandom/RuntimeRandom.h"
#include "ZeDodSource/ZdArchive/ZdArchive.h"

namespace ZeDod {

inline std::uint16_t ReadLe16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t ReadLe32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline std::uint64_t ReadLe64(const std::uint8_t* p) { return ReadLe32(p) | std::uint64_t(ReadLe32(p + 4)) << 32; }
inline int RuntimeRandomDraw() { return RuntimeRandom(); }

struct ArchiveNameKey {
  std::uint8_t upper[1024 + 8];
  std::uint32_t units;
  std::uint16_t parity;
};

const ArchiveCipherLayer& GetArchiveCipherLayer();
std::size_t ArchiveCharBytes(int codePage, const std::uint8_t* p, std::size_t room);
std::uint32_t ArchiveUnitValue(int codePage, const std::uint8_t* p);
// Builds the name key of the path component at text; false when it is too long.
bool MakeArchiveNameKey(int codePage, const std::uint8_t* text, std::size_t textBytes, ArchiveNameKey& key,
                        std::size_t& consumed);
const std::uint8_t* ArchiveNameEntryAt(const MountedArchive& a, std::uint64_t nameOffset, std::uint32_t& units);
bool ArchiveNameMatches(const MountedArchive& a, std::uint64_t nameOffset, const ArchiveNameKey& key);
std::size_t ArchiveNameBytes(int codePage, const std::uint8_t* name, std::size_t room);

// Walks the folder tree from the root, depth first in record order, without recursion, and
// hands every member (non-folder record) to `member` with its folder's offset. False when a
// folder or a record is reached a second time: such a table is not a tree. Records that
// cannot be read end their folder's listing, as a lookup would.
using ArchiveMemberVisitor =
    std::function<void(std::uint64_t folderOffset, std::uint64_t fileOffset, const ArchiveFileEntry& file)>;
bool WalkArchiveFolderTree(const MountedArchive& a, const ArchiveMemberVisitor& member);

// Allocation of the archive layer (library heap).
void* ArchiveAlloc(std::size_t size);
void ArchiveFree(void* block);

// Deciphers a range with the member or archive key, or the alternate block cipher.
void ArchiveDecipherRange(const MountedArchive& a, void* data, std::size_t length, std::uint64_t position,
                          const std::uint8_t key[7]);
// The same into another buffer, the stored bytes left as they are.
void ArchiveDecipherCopy(const MountedArchive& a, void* out, const void* in, std::size_t length,
                         std::uint64_t position, const std::uint8_t key[7]);

// Buffers of member streams (decoded members, stored ranges, the LZ stage between them).
// Large members are read again and again (a map's music, its tile sheets), and a fresh block
// of tens of megabytes costs more to map and fault in than decoding into it, so the largest
// blocks given back are kept for the next member that fits them.
std::uint8_t* TakeMemberBuffer(std::uint64_t size);
void GiveBackMemberBuffer(std::uint8_t* buffer);
// Frees the kept blocks (at the end of archive access).
void ReleaseKeptMemberBuffers();

}  // namespace ZeDod
