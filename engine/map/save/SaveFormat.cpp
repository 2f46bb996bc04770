/*
 * Turns a save's plain bytes into the image kept on disk and back, and tells whether an image
 * arrived undamaged. Building checksums the plain body, packs it with LZ4, encodes the packed
 * bytes and fills in the header last. Unpacking reads the layout byte first, since it decides
 * where the keys lie, then decodes and, for layout 2, decompresses. The intact check needs the
 * decoded, unpacked buffer, so it comes after unpacking. The XOR helpers let a caller gather the
 * checksum apart from the image.
 */
#include "engine/map/save/SaveFormat.h"

#include <lz4.h>

#include <cstdio>
#include <cstring>

#include "engine/data/DataFileCursor.h"
#include "engine/data/DataServices.h"

namespace engine::save {

namespace {

// Header offsets of the frame.
constexpr std::int32_t kKeyOffsets[3] = {0, 1, 5};
// Layout 0 keeps keys at offsets 3 and 9, where later layouts hold the check byte and the checksum
// seed, so the layout must be known before any of these bytes is read.
constexpr std::int32_t kOldKeyOffsets[3] = {0, 3, 9};
constexpr std::int32_t kCheckByteOffset = 3;
constexpr std::int32_t kOldCheckByteOffset = 2;
constexpr std::int32_t kChecksumHigh = 4;
constexpr std::int32_t kUtf8Offset = 6;
constexpr std::int32_t kChecksumLow = 7;
constexpr std::int32_t kLayoutOffset = 8;
constexpr std::int32_t kSeedOffset = 9;
// LZ4 never makes one byte of its block into more than 255 bytes of output.
constexpr std::int64_t kMostBytesPerPackedByte = 255;

// Offsets outside the image read as 0, so a file too short to reach the layout byte counts as
// layout 0 instead of being read past its end.
std::uint8_t ByteAt(const SaveBuffer& image, std::int32_t offset) {
  return offset >= 0 && offset < image.size ? image.buffer[static_cast<std::size_t>(offset)] : 0;
}

void Keys(const SaveBuffer& image, const std::int32_t (&offsets)[3], std::uint8_t keys[3]) {
  for (int i = 0; i < 3; ++i) keys[i] = ByteAt(image, offsets[i]);
}

void StoreInt32(std::uint8_t* bytes, std::int32_t value) {
  const std::uint32_t v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

namespace {

// XOR of a run of bytes, a machine word at a time (XOR is order-free, so the word's bytes
// fold into the same value as byte by byte). Four 16-byte lanes a round: a body is most of a
// megabyte, and one running value would make each step wait for the one before.
std::uint32_t XorOfBytes(const std::uint8_t* bytes, std::int64_t count) {
  using Lane = std::uint64_t __attribute__((vector_size(16)));
  Lane a = {0, 0}, b = {0, 0}, c = {0, 0}, d = {0, 0};
  std::int64_t i = 0;
  // With 100 bytes, one round here takes 64, the word loop below takes 32 and the last 4 go one at
  // a time. The memcpy loads allow any alignment.
  for (; i + 64 <= count; i += 64) {
    Lane w, x, y, z;
    std::memcpy(&w, bytes + i, 16);
    std::memcpy(&x, bytes + i + 16, 16);
    std::memcpy(&y, bytes + i + 32, 16);
    std::memcpy(&z, bytes + i + 48, 16);
    a ^= w;
    b ^= x;
    c ^= y;
    d ^= z;
  }
  const Lane all = a ^ b ^ c ^ d;
  std::uint64_t wide = all[0] ^ all[1];
  for (; i + 8 <= count; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    wide ^= word;
  }
  std::uint32_t x = 0;
  for (; i < count; ++i) x ^= bytes[i];
  // Folds the eight bytes of the word into one, so the result is always within 0 to 255.
  for (int shift = 0; shift < 64; shift += 8) x ^= static_cast<std::uint32_t>((wide >> shift) & 0xFF);
  return x;
}

// The seed's remainder by 3 picks the formula: seed 3 with XOR 1 gives 7 * 2 + 17 = 31. The last
// formula may drop below zero and relies on unsigned wrap-around: seed 2 with XOR 102 gives 150 -
// 300, which is 0xFF6A in the low 16 bits, then 0xFF68 after the final XOR. Existing saves store
// these results, so the arithmetic must not change.
std::uint16_t FoldChecksum(std::uint32_t x, std::uint8_t seed) {
  const std::uint32_t s = seed;
  std::uint32_t result = 0;
  switch (s % 3) {
    case 0:
      result = 7 * (x ^ s) + 17;
      break;
    case 1:
      result = (((s * 16) | (s / 16)) ^ x ^ 0x55) + s;
      break;
    default:
      result = (150u - 3 * (x ^ s)) ^ s;
      break;
  }
  return static_cast<std::uint16_t>(result & 0xFFFF);
}

}  // namespace

// The position is the end of the bytes covered, not included itself; at or before the header's end
// the body counts as empty and its XOR is 0.
std::uint16_t SaveChecksum(const std::uint8_t* buffer, std::int32_t position, std::uint8_t seed) {
  const std::uint32_t x =
      position > kHeaderSize ? XorOfBytes(buffer + kHeaderSize, position - kHeaderSize) : 0;
  return FoldChecksum(x, seed);
}

// XORs of separate pieces can be joined with ^ in any order, then handed to SaveChecksumOfXor,
// which gives the same result as SaveChecksum over the whole body.
std::uint32_t SaveBytesXor(const std::uint8_t* bytes, std::int64_t count) {
  return count > 0 ? XorOfBytes(bytes, count) : 0;
}

std::uint16_t SaveChecksumOfXor(std::uint32_t bodyXor, std::uint8_t seed) { return FoldChecksum(bodyXor, seed); }

// Slot 0 means the prefix is already the full file name. Other slots get at least two digits: 3
// gives "03.sav" after the prefix, 120 gives "120.sav".
std::string SaveSlotFileName(const std::string& prefix, std::int32_t slot) {
  if (slot == 0) return prefix;
  char digits[16];
  std::snprintf(digits, sizeof(digits), "%.2i", slot);
  return prefix + digits + ".sav";
}

// Only ASCII letters are lowered, so the bytes of UTF-8 characters pass unchanged and the result
// does not hang on the locale.
std::string SaveKey(const std::string& path) {
  std::string key = path;
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

SaveImageRandom DrawSaveImageRandom(std::uint32_t tickCount) {
  DataServices& services = GetDataServices();
  services.runtimeRandomSeed(tickCount);
  SaveImageRandom random;
  // Keys that are all zero are drawn once more; whatever the second round gives is kept.
  for (int round = 0; round < 2; ++round) {
    for (auto& key : random.keys) key = static_cast<std::uint8_t>((services.runtimeRandomDraw() >> 4) & 0xFF);
    if (random.keys[0] != 0 || random.keys[1] != 0 || random.keys[2] != 0) break;
  }
  for (auto& byte : random.header) byte = static_cast<std::uint8_t>((services.runtimeRandomDraw() >> 8) & 0xFF);
  return random;
}

// The body is plain's bytes from kPackedBodyStart up to bodyEnd; nothing of plain's own header
// reaches the image. The image buffer only grows, so a caller can reuse it, but must take
// imageSize and not image.size() as the length. On failure imageSize is 0.
bool BuildSaveImage(const std::vector<std::uint8_t>& plain, std::int32_t bodyEnd,
                    const SaveImageRandom& random, std::vector<std::uint8_t>& image, std::size_t& imageSize) {
  imageSize = 0;
  if (bodyEnd < kPackedBodyStart || static_cast<std::size_t>(bodyEnd) > plain.size()) return false;
  std::vector<std::uint8_t> header(plain.begin(), plain.begin() + kPackedBodyStart);
  std::memcpy(header.data(), random.header.data(), kHeaderSize);
  std::memset(header.data() + kHeaderSize, 0, kPackedBodyStart - kHeaderSize);
  // The seed is one of the random header bytes. No later header write touches its offset, so the
  // reader finds the same value.
  const std::uint8_t seed = header[kSeedOffset];
  // The checksum covers the body with the two size fields still zero: zero bytes add nothing
  // to the XOR, so only the bytes after them count.
  const std::uint16_t checksum =
      FoldChecksum(XorOfBytes(plain.data() + kPackedBodyStart, bodyEnd - kPackedBodyStart), seed);

  const std::int32_t plainSize = bodyEnd - kPackedBodyStart;
  const int bound = LZ4_compressBound(plainSize);
  if (bound <= 0) return false;
  // Room for the header and the packed body; what lies past the packed body is not part of the
  // image, so the room is not cleared, only the header's bytes.
  const std::size_t room = static_cast<std::size_t>(kPackedBodyStart) + static_cast<std::size_t>(bound);
  if (image.size() < room) image.resize(room);
  std::memset(image.data(), 0, kPackedBodyStart);
  const int packed = LZ4_compress_default(reinterpret_cast<const char*>(plain.data() + kPackedBodyStart),
                                          reinterpret_cast<char*>(image.data() + kPackedBodyStart),
                                          plainSize, bound);
  if (packed <= 0) return false;
  imageSize = static_cast<std::size_t>(kPackedBodyStart + packed);
  std::memcpy(image.data(), header.data(), kHeaderSize);
  // Both sizes go in before the encoding, because the reader decodes from kHeaderSize on before it
  // reads them.
  StoreInt32(image.data() + 20, plainSize);
  StoreInt32(image.data() + 24, packed);

  std::uint8_t checkByte = 0;
  DecodeDataFile(image, kHeaderSize, static_cast<std::int32_t>(imageSize), 3, random.keys.data(),
                 -3, &checkByte, 2, std::string());
  // These fields replace random bytes, so they must follow the header copy above. The header
  // itself is never encoded, which lets the reader pick up the layout and keys first.
  image[kKeyOffsets[0]] = random.keys[0];
  image[kKeyOffsets[1]] = random.keys[1];
  image[kKeyOffsets[2]] = random.keys[2];
  image[kCheckByteOffset] = checkByte;
  image[kChecksumHigh] = static_cast<std::uint8_t>(checksum >> 8);
  image[kChecksumLow] = static_cast<std::uint8_t>(checksum & 0xFF);
  image[kLayoutOffset] = kNewestLayout;
  image[kUtf8Offset] = 'U';
  return true;
}

std::uint8_t SaveImageLayout(const SaveBuffer& image) { return ByteAt(image, kLayoutOffset); }

// On kReady the position stands at the first body byte: kHeaderSize for layouts 0 and 1,
// kPackedBodyStart for layout 2. A layout newer than known is returned before anything is decoded.
// The scratch buffer, if given, is moved from and serves only layout 2, sparing an allocation.
SaveUnpack UnpackSaveImage(std::vector<std::uint8_t> file, SaveBuffer& out,
                           std::vector<std::uint8_t>* scratch) {
  out.BeginReading(std::move(file));
  out.position = kHeaderSize;
  const std::uint8_t layout = SaveImageLayout(out);
  if (layout > kNewestLayout) return SaveUnpack::kNewerLayout;
  std::uint8_t keys[3];
  if (layout == 0) {
    Keys(out, kOldKeyOffsets, keys);
    DecodeDataFile(out.buffer, kHeaderSize, out.size, 3, keys, 0, nullptr, 1, std::string());
  } else {
    Keys(out, kKeyOffsets, keys);
    DecodeDataFile(out.buffer, kHeaderSize, out.size, 3, keys, 0, nullptr, 2, std::string());
  }
  out.textIsUtf8 = ByteAt(out, kUtf8Offset) == 'U' ? 1 : 0;
  if (layout != 2) return SaveUnpack::kReady;

  std::int32_t plainSize = 0, packedSize = 0;
  if (!out.ReadInt32(plainSize) || !out.ReadInt32(packedSize)) return SaveUnpack::kOverrun;
  const std::int64_t available = static_cast<std::int64_t>(out.size) - kPackedBodyStart;
  // Sizes that the bytes cannot back would make the reader allocate or read beyond them.
  if (plainSize < 0 || packedSize < 0 || packedSize > available ||
      plainSize > static_cast<std::int64_t>(packedSize) * kMostBytesPerPackedByte) {
    return SaveUnpack::kBroken;
  }
  const std::size_t bodySize = static_cast<std::size_t>(kPackedBodyStart) + static_cast<std::size_t>(plainSize);
  std::vector<std::uint8_t> body;
  if (scratch != nullptr) body = std::move(*scratch);
  body.resize(bodySize);
  // The two size fields stay zero in the body, as the checksum was taken over them.
  std::memset(body.data() + kHeaderSize, 0, kPackedBodyStart - kHeaderSize);
  const int unpacked =
      plainSize == 0 ? 0
                     : LZ4_decompress_safe(reinterpret_cast<const char*>(out.buffer.data() + kPackedBodyStart),
                                           reinterpret_cast<char*>(body.data() + kPackedBodyStart), packedSize,
                                           plainSize);
  if (unpacked < 0) return SaveUnpack::kBroken;
  std::memcpy(body.data(), out.buffer.data(), kHeaderSize);
  // The block may hold fewer bytes than plainSize announced; the body ends where the output ended.
  body.resize(static_cast<std::size_t>(kPackedBodyStart + unpacked));
  const std::int32_t utf8 = out.textIsUtf8;
  out.BeginReading(std::move(body));
  out.textIsUtf8 = utf8;
  out.position = kPackedBodyStart;
  return SaveUnpack::kReady;
}

namespace {

// Layout 0 is checked by its check byte alone, layout 1 by check byte and checksum, layout 2 by
// the checksum alone. The position is where reading ended: bytes after it are not covered, and one
// beyond the image fails.
bool ImageIntact(const SaveBuffer& image, std::int32_t position, const std::uint32_t* bodyXor) {
  const std::uint8_t layout = SaveImageLayout(image);
  if (position > image.size) return false;
  if (layout <= 1) {
    std::uint8_t keys[3];
    Keys(image, layout == 0 ? kOldKeyOffsets : kKeyOffsets, keys);
    if (keys[0] != 0 || keys[1] != 0 || keys[2] != 0) {
      const std::uint8_t expected = ByteAt(image, layout == 0 ? kOldCheckByteOffset : kCheckByteOffset);
      if (DataChecksum(image.buffer.data(), kHeaderSize, position) != expected) return false;
    }
  }
  if (layout >= 1) {
    const std::uint16_t stored = static_cast<std::uint16_t>(ByteAt(image, kChecksumHigh) * 256 +
                                                            ByteAt(image, kChecksumLow));
    const std::uint8_t seed = ByteAt(image, kSeedOffset);
    std::uint16_t checksum = 0;
    if (bodyXor != nullptr && position > kHeaderSize) {
      // XOR is its own inverse: the bytes after position come out of the whole body's XOR.
      const std::uint32_t tail = XorOfBytes(image.buffer.data() + position, image.size - position);
      // With body bytes 5, 6, 7 and the position after the 6, the whole XOR is 4 and the tail 7; 4
      // ^ 7 = 3, the same as 5 ^ 6. Only the short tail has to be read again.
      checksum = FoldChecksum(*bodyXor ^ tail, seed);
    } else {
      checksum = SaveChecksum(image.buffer.data(), position, seed);
    }
    if (checksum != stored) return false;
  }
  return true;
}

}  // namespace

bool SaveImageIntact(const SaveBuffer& image, std::int32_t position) {
  return ImageIntact(image, position, nullptr);
}

// The XOR must be SaveBodyXor's value for this same buffer; one taken before unpacking or before a
// change to the bytes gives a false mismatch.
bool SaveImageIntact(const SaveBuffer& image, std::int32_t position, std::uint32_t bodyXor) {
  return ImageIntact(image, position, &bodyXor);
}

std::uint32_t SaveBodyXor(const SaveBuffer& image) {
  return image.size > kHeaderSize ? XorOfBytes(image.buffer.data() + kHeaderSize, image.size - kHeaderSize) : 0;
}

}  // namespace engine::save
