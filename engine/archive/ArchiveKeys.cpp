/*
 * Builds the key string for an archive version, plus a 16-byte block derived from it.
 * BuildArchiveKeyString takes the string from the settings, generates it with TableCipher, or
 * draws it from the key file's content through AccessKeyFile. TableCipher and AccessKeyFile reseed
 * the library's shared random generator, so building a key breaks off any sequence other code was
 * drawing. The results depend on the exact order of arithmetic and draws, and a change there
 * yields different keys.
 */
#include "engine/archive/ArchiveKeys.h"

#include <cstring>

#include "ZeDodSource/ZdArchive/ArchiveKeySettings.h"
#include "ZeDodSource/ZdArchive/RuntimeRandom/RuntimeRandom.h"
#include "ZeDodSource/ZdArchive/ZdArchiveCodec.h"
#include "platform/base/Utf16.h"
#include "platform/fileio/FileIo.h"
#include "platform/kernel32/KernelObject.h"

namespace engine {

namespace {

namespace settings = ZeDod::ArchiveKeySettings;

// Printable, non-zero key bytes: a zero byte becomes a space.
std::string GeneratedKey(std::uint32_t seed, int length) {
  TableCipher cipher;
  cipher.Seed(seed, ~seed);
  std::string key;
  std::uint8_t p[4] = {static_cast<std::uint8_t>(seed), static_cast<std::uint8_t>(seed >> 8),
                       static_cast<std::uint8_t>(seed >> 16), static_cast<std::uint8_t>(seed >> 24)};
  // Each Derive call gives 48 bytes, so a key of 52 takes one whole block and four bytes of the
  // next.
  while (static_cast<int>(key.size()) < length) {
    const auto block = cipher.Derive(p);
    for (std::uint8_t b : block) {
      if (static_cast<int>(key.size()) == length) break;
      key.push_back(b == 0 ? ' ' : static_cast<char>(b));
    }
    // Changes the seed for the next block, which would otherwise repeat the last one.
    ++p[0];
  }
  return key;
}

}  // namespace

TableCipher::TableCipher() : rows_(32 * 256, 0) {}

void TableCipher::Seed(std::uint32_t a, std::uint32_t b) {
  stateA_ = a;
  stateB_ = b;
  ZeDod::RuntimeRandomSeed(b);
  std::uint32_t lcg = a ^ settings::kTableCipherMix;
  // Setting the low bit keeps the xorshift state from being zero, a value it could never leave.
  std::uint32_t xs = b | 1u;
  std::uint32_t mixed = a + b;
  for (int row = 0; row < 32; ++row) {
    for (int i = 0; i < 256; ++i) {
      const int count = row * 256 + i;
      lcg = lcg * settings::kTableCipherMul + settings::kTableCipherAdd;
      lcg ^= lcg >> 11;
      xs ^= xs << 13;
      xs ^= xs >> 17;
      xs ^= xs << 5;
      const std::uint32_t x = xs * settings::kTableCipherXorshiftMul;
      mixed = (mixed << 7 | mixed >> 25) + (lcg ^ x) + static_cast<std::uint32_t>(ZeDod::RuntimeRandom());
      std::uint32_t word = lcg ^ x ^ mixed;
      // The tests run in order and can combine: count 63 meets those for 3, 7 and 9, and count 0
      // meets them all.
      if (count % 3 == 0) word ^= word >> 3;
      if (count % 7 == 0) word += mode_;
      if (count % 9 == 0) word = ~word;
      if (count % 24 == 0) word ^= stateA_;
      if (count % 31 == 0) word ^= stateB_ << 1;
      // Swaps the halves: 0x11112222 becomes 0x22221111.
      if (count % 61 == 0) word = word << 16 | word >> 16;
      if (count % 161 == 0) word *= 3u;
      rows_[count] = word;
    }
  }
}

// The first two seed bytes decide the whole table, the last two where it is read. The table is
// rebuilt on each call, so earlier calls leave no trace in the result.
std::array<std::uint8_t, 48> TableCipher::Derive(const std::uint8_t p[4]) {
  Seed(p[0] | std::uint32_t(p[1]) << 8, p[1] | std::uint32_t(p[0]) << 16 | 0x10000000u);
  for (int i = 0; i < 48; ++i) {
    // The byte casts wrap, keeping both indexes inside a row of 256: p[2] = 3 with i = 5 gives
    // 254.
    const std::uint8_t low = static_cast<std::uint8_t>(p[2] - i);
    const std::uint8_t high = static_cast<std::uint8_t>(p[3] + i);
    const std::uint32_t word = rows_[(i % 32) * 256 + low] ^ rows_[((i + 7) % 32) * 256 + high];
    block_[i] = static_cast<std::uint8_t>(word ^ word >> 8 ^ word >> 16 ^ word >> 24);
  }
  // These draws continue the sequence started in Seed, so no other draw may come between.
  for (int i = 0; i < 48; ++i) block_[i] ^= static_cast<std::uint8_t>(ZeDod::RuntimeRandom() & 0xFF);
  return block_;
}

std::string AccessKeyFile(const std::string& exeFolder, bool write) {
  const std::u16string path = ZdUtf8ToUtf16(exeFolder + settings::kKeyFileName);
  if (write) {
    HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return "FILE CAN'T OPEN.";
    std::vector<std::uint8_t> content(settings::kKeyFileLength);
    ZeDod::RuntimeRandomSeed(settings::kKeyFileSeed);
    for (auto& b : content) b = static_cast<std::uint8_t>(ZeDod::RuntimeRandom() & 0xFF);
    DWORD written = 0;
    const BOOL ok = WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    // Closing puts the written file in place: a failure there is a failed write too.
    const BOOL closed = CloseHandle(h);
    return ok && written == content.size() && closed ? "OK" : "FILE CAN'T OPEN.";
  }
  HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  // Only the first 4096 bytes of the file count. A failed read leaves got at 0 and ends as an
  // empty key.
  std::vector<std::uint8_t> content(4096);
  DWORD got = 0;
  ReadFile(h, content.data(), static_cast<DWORD>(content.size()), &got, nullptr);
  CloseHandle(h);
  content.resize(got);
  if (content.empty()) return {};
  // The key material: printable bytes drawn from a generator seeded by the file's CRC.
  ZeDod::RuntimeRandomSeed(ZeDod::Crc32(content.data(), content.size()) ^ settings::kFolderKeySeed);
  std::string key;
  // The 94 values run from '!' to '~': a draw of 127 leaves 33, and 33 + 33 = 66 is 'B'.
  for (int i = 0; i < settings::kFolderKeyLength; ++i) key.push_back(static_cast<char>('!' + ZeDod::RuntimeRandom() % 94));
  return key;
}

std::string BuildArchiveKeyString(int probeResult, const std::string& exeFolder, ArchiveKeyBlock& keyBlock) {
  keyBlock.bytes.clear();
  std::string key;
  switch (probeResult) {
    case 0:
      key = AccessKeyFile(exeFolder, false);
      break;
    case 10: {
      // The nested call fills its own block, so the caller's block comes only from the final key
      // and result 10.
      ArchiveKeyBlock nested;
      key = BuildArchiveKeyString(0, exeFolder, nested);
      if (key.empty()) key = settings::kVersion10KeyString;
      break;
    }
    case 11:
      key = settings::kVersion11KeyString;
      break;
    case 12:
      key = GeneratedKey(settings::kVersion12Seed, settings::kVersion12KeyLength);
      break;
    case 13:
      key = GeneratedKey(settings::kVersion13Seed, settings::kVersion13KeyLength);
      break;
    default:
      key = settings::kDefaultKeyString;
      break;
  }
  // Leaves room for the closing zero in the 64-byte key buffer of ReadArchiveImageForPreload.
  if (key.size() > 63) key.resize(63);
  if (!key.empty()) {
    TableCipher cipher;
    // The block depends only on the key's first character, its length and the probe result. An
    // empty key has no first character and leaves the block empty.
    const std::uint8_t p[4] = {static_cast<std::uint8_t>(key[0]), static_cast<std::uint8_t>(key.size()),
                               static_cast<std::uint8_t>(probeResult), 0x5A};
    const auto block = cipher.Derive(p);
    keyBlock.bytes.assign(block.begin(), block.begin() + 16);
  }
  return key;
}

}  // namespace engine
