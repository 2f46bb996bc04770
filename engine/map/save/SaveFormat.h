// The save file's frame: the 20-byte header, the two sizes, the packed body, the keys that
// scramble everything after the header, the checksum and the slot names. What lies inside the
// body is written and read by the state objects themselves (GameStateSnapshot.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/SaveBuffer.h"

namespace engine::save {

inline constexpr std::uint8_t kBodyMarker = 25;
inline constexpr std::int32_t kSaveFormatVersion = 146;
inline constexpr std::int32_t kHeaderSize = 20;
inline constexpr std::int32_t kPackedBodyStart = 28;
inline constexpr std::uint8_t kNewestLayout = 2;
// A body that leaves more unread bytes than this was not written by the reader's writer.
inline constexpr std::int32_t kUnreadBodyLimit = 200;
// The readers take the title length and the picture count as signed 16-bit values.
inline constexpr std::int32_t kMaxTitleBytes = 32766;
inline constexpr std::int32_t kMaxPictures = 32767;

// The 16-bit checksum of the bytes from offset 20 up to position - 1, for a seed byte.
std::uint16_t SaveChecksum(const std::uint8_t* buffer, std::int32_t position, std::uint8_t seed);
// The checksum's two steps, for a body taken in pieces: the XOR of a run of bytes (the XORs
// of a body's pieces XORed together are the body's), and the 16 bits of a body's XOR.
std::uint32_t SaveBytesXor(const std::uint8_t* bytes, std::int64_t count);
std::uint16_t SaveChecksumOfXor(std::uint32_t bodyXor, std::uint8_t seed);

// The file name of a slot: the prefix, the slot in at least two digits and ".sav"; for slot 0
// the name itself.
std::string SaveSlotFileName(const std::string& prefix, std::int32_t slot);
// The store's key of a path: every ASCII letter lower-cased, other bytes as they are.
std::string SaveKey(const std::string& path);

// What the writer draws for one file: the three keys and the 20 random header bytes.
struct SaveImageRandom {
  std::array<std::uint8_t, 3> keys{};
  std::array<std::uint8_t, kHeaderSize> header{};
};
// Draws them from the runtime generator seeded with the tick count (keys of three zeros are
// drawn once more).
SaveImageRandom DrawSaveImageRandom(std::uint32_t tickCount);

// The file image of a body: `plain` holds the body at offset 28 up to bodyEnd (bytes 20 to 27
// zero). The checksum is taken, the body packed, the part after the header scrambled with the
// keys, the header filled in. The image is the first `imageSize` bytes of `image`, which is
// only ever grown (a writer that keeps it between saves does not clear its room each time).
// False when the packer fails.
bool BuildSaveImage(const std::vector<std::uint8_t>& plain, std::int32_t bodyEnd,
                    const SaveImageRandom& random, std::vector<std::uint8_t>& image, std::size_t& imageSize);

enum class SaveUnpack {
  kReady,        // the body is in the buffer, the position at its first byte
  kOverrun,      // the two sizes could not be read: false without a report
  kNewerLayout,  // header byte 8 above 2
  kBroken,       // a packed block that does not unpack within its stated size
};
// Unscrambles and unpacks a file image into the buffer (the header kept in bytes 0 to 19).
// The buffer's UTF-8 flag follows header byte 6. A scratch buffer, when given, holds the
// unpacked body instead of new memory (its old bytes are all overwritten; only growth is
// zeroed): a reader that hands its last body back saves the pages and the zero fill.
SaveUnpack UnpackSaveImage(std::vector<std::uint8_t> file, SaveBuffer& out,
                           std::vector<std::uint8_t>* scratch = nullptr);
// The layout byte of a file image (0 for one shorter than the header).
std::uint8_t SaveImageLayout(const SaveBuffer& image);

// The integrity test after the body was read up to position: the 8-bit sum of layouts 0 and
// 1 (skipped when their keys are all zero), the checksum of layouts 1 and 2.
bool SaveImageIntact(const SaveBuffer& image, std::int32_t position);
// The same test given the XOR of every byte after the header (SaveBodyXor), taken while the
// freshly unpacked body was still in the cache: only the bytes after position are then read
// again.
bool SaveImageIntact(const SaveBuffer& image, std::int32_t position, std::uint32_t bodyXor);
std::uint32_t SaveBodyXor(const SaveBuffer& image);

}  // namespace engine::save
