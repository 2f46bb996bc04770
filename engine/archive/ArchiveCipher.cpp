/*
 * Supplies the archive reader with its header masking and its table-based XOR cipher.
 * SetArchiveFormatMode selects the mode and installs the hooks, through which the reader gets at
 * the functions below. Three 256-byte tables are derived from the header's reserved bytes with the
 * seeded runtime generator, and ArchiveBlockCipher combines them by byte position. The order and
 * number of draws after each seed are part of the format: one draw more or fewer changes the bytes
 * that follow.
 */
#include "engine/archive/ArchiveCipher.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ZeDodSource/ZdArchive/ArchiveKeySettings.h"
#include "ZeDodSource/ZdArchive/RuntimeRandom/RuntimeRandom.h"
#include "ZeDodSource/ZdArchive/ZdArchive.h"
#include "platform/user32/User32.h"

namespace engine {

namespace {

int formatMode = 0;
std::uint32_t cipherStateWord = 0;
bool alternateMode = false;
// HookTables hands out a pointer to this buffer, and the next kind 11 call overwrites its
// contents.
std::uint8_t globalTables[kArchiveCipherTablesSize];
void (*convertErrorFunction)() = nullptr;

using CacheKey = std::array<std::uint8_t, 15>;
// Tables are kept per set of reserved bytes, each byte XORed with the mix value from CachedTables.
struct TableCache {
  std::map<CacheKey, std::vector<std::uint8_t>> tables;
  std::map<CacheKey, std::uint8_t> derived;
};
TableCache& Cache() {
  static TableCache cache;  // kept until the program ends
  return cache;
}

// For n from 1 to 7; the bits shifted out return at the top: 0x03 rotated by 2 gives 0xC0.
std::uint8_t RotateRight8(std::uint8_t v, int n) { return static_cast<std::uint8_t>((v >> n) | (v << (8 - n))); }
int Draw() { return ZeDod::RuntimeRandom(); }

// Fills the three tables, at offsets 0, 256 and 512. The first draw masks just one of them, chosen
// by fold % 3: a fold of 7 masks the table at 256.
void FillTables(std::uint8_t* t, std::uint8_t fold, std::uint32_t seed) {
  std::uint8_t x[3] = {0, 0, 0};
  ZeDod::RuntimeRandomSeed(seed);
  x[fold % 3] = static_cast<std::uint8_t>(Draw() & 0xFF);
  for (int a = 0; a < 256; ++a) {
    // Two separate statements fix the order of the draws: r feeds the second and third tables, b
    // the first.
    const int r = Draw();
    const int b = Draw();
    t[a] = static_cast<std::uint8_t>((b & 0xFF) ^ x[0]);
    t[256 + a] = static_cast<std::uint8_t>(((r >> 8) & 0xFF) ^ x[1]);
    t[512 + a] = static_cast<std::uint8_t>((r & 0xFF) ^ x[2]);
  }
}

// Builds tables from the reserved bytes and a key string: a generated base, which the expanded key
// then alters entry by entry.
void KindZeroTables(const std::uint8_t* s, const char* keyString, std::uint8_t* t) {
  std::uint8_t fold = 0;
  // s[8] sets the number of rounds, 0 to 63: a value of 40 folds s[0] to s[9], and one below 4
  // leaves fold at 0.
  for (int j = 0; j < s[8] / 4; ++j) fold = static_cast<std::uint8_t>(RotateRight8(s[j % 15] ^ fold, 2) ^ (j & 0xFF));
  FillTables(t, fold, static_cast<std::uint32_t>(s[12] + s[5] * s[2] + fold));
  std::string key = keyString && *keyString ? keyString : ZeDod::ArchiveKeySettings::kDefaultBlockCipherKey;
  const std::size_t n = key.size();
  std::uint8_t e[128];
  for (std::size_t k = 0; k < 128; ++k) {
    // The key repeats up to 128 bytes, with the repeat number added: for a 5-byte key, e[7] is
    // key[2] + 1.
    e[k] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(key[k % n]) + k / n);
  }
  for (int i = 0; i < 3; ++i) {
    // acc restarts at fold for each table and grows by i per entry, so it stays constant
    // throughout the first table.
    std::uint32_t acc = fold;
    std::uint8_t* table = t + 256 * i;
    for (int j = 0; j < 256; ++j) {
      std::uint8_t p = table[j];
      const std::uint8_t g = e[j % 128];
      const int q = i + j;
      const std::uint8_t h = e[q % 128];
      const int jj = (g * 256 + h) % 7;
      const std::uint8_t old = p;
      const std::uint8_t v = static_cast<std::uint8_t>(g ^ old);
      p = v;
      std::uint8_t c = v;
      // The entry is normally g ^ old. In a few cases, picked by jj and a divisibility test,
      // another value replaces it, in c as well, so that the step after the switch builds on it.
      switch (jj) {
        case 1: if (h % 11 == 0) p = c = old; break;
        case 2: if (g % 29 == 0) p = c = static_cast<std::uint8_t>(~v); break;
        case 3: if ((jj + j) % 37 == 0) p = c = static_cast<std::uint8_t>(v ^ h); break;
        case 4: if ((h + g) % 97 == 0) p = c = static_cast<std::uint8_t>(v + g); break;
        case 5: if ((jj * j) % 123 == 0) p = c = static_cast<std::uint8_t>((acc & 0xFF) ^ v); break;
        case 6: if (g == 255 && h == 0) p = c = static_cast<std::uint8_t>(~v); break;
        default: break;
      }
      // The divisor lies between 1 and 5, so it is never zero; when g is a multiple of 5 it is 1
      // and every such entry is XORed with acc.
      if (q % ((g % 5) + 1) == 0) p = static_cast<std::uint8_t>((acc & 0xFF) ^ c);
      acc += static_cast<std::uint32_t>(i);
      table[j] = p;
    }
  }
  std::memset(e, 0, sizeof e);
}

// Returns a reference into the map, which stays valid while the entry exists, as adding to a
// std::map does not move other entries.
const std::vector<std::uint8_t>& CachedTables(const std::uint8_t* s, std::uint32_t w) {
  TableCache& cache = Cache();
  CacheKey key;
  // A low byte of 0 is replaced by 35, so the stored key always differs from the plain reserved
  // bytes.
  const std::uint8_t mix = (w & 0xFF) ? static_cast<std::uint8_t>(w & 0xFF) : 35;
  for (int i = 0; i < 15; ++i) key[i] = static_cast<std::uint8_t>(s[i] ^ mix);
  for (;;) {
    auto it = cache.tables.find(key);
    if (it == cache.tables.end()) break;
    if (it->second.size() == kArchiveCipherTablesSize) return it->second;
    // An entry of the wrong size is dropped; the next search then finds nothing and the tables are
    // built anew.
    cache.tables.erase(it);
  }
  std::vector<std::uint8_t> t(kArchiveCipherTablesSize);
  std::uint8_t fold = 0;
  for (int j = 0; j < s[11] / 3; ++j) fold = static_cast<std::uint8_t>(RotateRight8(s[j % 15] ^ fold, 3) ^ (j & 0xFF));
  FillTables(t.data(), fold, static_cast<std::uint32_t>(s[12] + fold + s[5] * s[2]));
  const std::uint8_t w0 = static_cast<std::uint8_t>(w);
  const std::uint8_t w1 = static_cast<std::uint8_t>(w >> 8);
  const std::uint8_t w2 = static_cast<std::uint8_t>(w >> 16);
  // These draws continue the sequence begun in FillTables and alter the first half of the first
  // two tables only.
  if (w0 || w1) {
    for (int k = 0; k < 128; ++k) {
      const int n = Draw();
      t[k] ^= static_cast<std::uint8_t>(((n >> 8) ^ w2 ^ fold) & 0xFF);
      t[256 + k] ^= static_cast<std::uint8_t>((n ^ w0 ^ fold) & 0xFF);
    }
  }
  cache.derived[key] = fold;
  return cache.tables[key] = std::move(t);
}

// Hooks handed to the library's reader.
int HookFormatMode() { return formatMode; }
// The mode reported through out is dropped, so masking a header leaves formatMode as it was.
void HookMask(std::uint8_t* header, int direction) {
  int out = 0;
  MaskArchiveHeader(header, direction, &formatMode, &out);
}
// Outside modes 331 to 999 the pointer stays null, and ArchiveBlockCipher then leaves the data
// alone.
const std::uint8_t* HookTables(const std::uint8_t* reserved) {
  const std::uint8_t* tables = nullptr;
  PrepareArchiveCipher(11, formatMode, reserved, cipherStateWord, nullptr, 0, 0, nullptr, &tables);
  return tables;
}
void HookCipher(void* data, const std::uint8_t* tables, std::uint64_t start, std::uint64_t end) {
  ArchiveBlockCipher(data, tables, start, end, 1);
}
void HookConvertError() {
  if (convertErrorFunction) {
    convertErrorFunction();
  } else {
    MessageBoxW(nullptr, reinterpret_cast<LPCWSTR>(u"File Convert Error!"), reinterpret_cast<LPCWSTR>(u""), MB_OK);
  }
}

bool layerInstalled = false;

}  // namespace

// If the layer was not installed before, the stored error function is still null, so conversion
// errors show the message box.
void SetArchiveFormatMode(int modeNumber) {
  // The reader reaches these layers only through the hooks: install them with the mode.
  if (!layerInstalled) InstallArchiveCipherLayer(convertErrorFunction);
  formatMode = modeNumber;
  cipherStateWord = 0;
  alternateMode = modeNumber > 330;
}

int ArchiveFormatMode() { return formatMode; }

// Direction 1 masks the 64-byte header and -1 unmasks it. Byte 0 tells the state, so repeating a
// direction changes nothing. Unmasking writes 'b', even where the byte was 'D' before.
void MaskArchiveHeader(std::uint8_t* h, int direction, const int* modeNumber, int* out) {
  if (modeNumber == nullptr || *modeNumber <= 0) return;
  std::uint8_t kept[8];
  if (direction == 1) {
    if (h[0] == 0x7F) return;
    std::memcpy(kept, h + 8, 8);
    const std::uint8_t a = h[63];
    const std::uint8_t b = h[56];
    // The seed comes from bytes 56 and 63, which are stored XORed with constants so that unmasking
    // can recover it. With a = 2 and b = 3 the seed is 169, and the stored bytes are 0x53 and
    // 0x92.
    ZeDod::RuntimeRandomSeed(static_cast<std::uint32_t>(a * b + 163));
    h[0] = 0x7F;
    // Bytes 8 to 15, 56 and 63 use up a draw although they are overwritten afterwards; skipping
    // them in one direction only would shift the mask of later bytes.
    for (int i = 1; i < 64; ++i) h[i] ^= static_cast<std::uint8_t>(Draw() & 0xFF);
    h[56] = static_cast<std::uint8_t>(b ^ 0x91);
    h[63] = static_cast<std::uint8_t>(a ^ 0x51);
    std::memcpy(h + 8, kept, 8);
    if (out) *out = *modeNumber;
  } else if (direction == -1) {
    if (h[0] == 'D' || h[0] == 'b') return;
    std::memcpy(kept, h + 8, 8);
    const std::uint8_t a = static_cast<std::uint8_t>(h[63] ^ 0x51);
    const std::uint8_t b = static_cast<std::uint8_t>(h[56] ^ 0x91);
    ZeDod::RuntimeRandomSeed(static_cast<std::uint32_t>(a * b + 163));
    h[0] = 'b';
    for (int i = 1; i < 64; ++i) h[i] ^= static_cast<std::uint8_t>(Draw() & 0xFF);
    h[56] = b;
    h[63] = a;
    std::memcpy(h + 8, kept, 8);
    if (out) *out = 0;
  }
}

void DecryptArchiveHeader(std::uint8_t* h, int modeNumber, const std::uint8_t s[15]) {
  if (modeNumber < 331 || modeNumber > 999) return;
  ZeDod::RuntimeRandomSeed(static_cast<std::uint32_t>(s[12] * s[7] + s[0]));
  for (int field = 8; field <= 32; field += 8) {
    std::uint64_t mask = 0;
    // Four draws form one mask, the first ending in the top 16 bits. It is applied low byte first
    // to the fields at 8, 16, 24 and 32.
    for (int d = 0; d < 4; ++d) mask = (mask << 16) | static_cast<std::uint64_t>(Draw());
    for (int i = 0; i < 8; ++i) h[field + i] ^= static_cast<std::uint8_t>(mask >> (8 * i));
  }
}

void ReplaceArchiveMagic(std::uint8_t* h, int modeNumber, std::uint32_t tickCount) {
  if (modeNumber <= 0 || h[0] != 'D') return;
  h[0] = 'b';
  ZeDod::RuntimeRandomSeed(tickCount);
  h[1] = static_cast<std::uint8_t>(Draw() & 0xFF);
  h[2] = static_cast<std::uint8_t>(Draw() & 0xFF);
  // Makes the four bytes add up to 0xF5 modulo 256: with h[1] = 0x10 and h[2] = 0x20 this one is
  // 0x63.
  h[3] = static_cast<std::uint8_t>(0xF5 - h[1] - h[0] - h[2]);
}

void ArchiveBlockCipher(void* data, const std::uint8_t* t, std::uint64_t start, std::uint64_t end, int positioned) {
  if (data == nullptr || t == nullptr || end <= start) return;
  auto* bytes = static_cast<std::uint8_t*>(data);
  // With positioned set, data already points at the byte for start; otherwise it points at
  // position 0.
  std::uint8_t* p = positioned ? bytes : bytes + start;
  std::uint64_t pos = start;
  while (pos < end) {
    // Within one run of 256 positions T1 and T2 stay fixed.
    const std::uint8_t high = static_cast<std::uint8_t>(t[256 + ((pos >> 8) & 0xFF)] ^ t[512 + ((pos >> 16) & 0xFF)]);
    // Ends the run at the next multiple of 256: from position 300 it goes to 512, or to end if
    // that is nearer.
    const std::uint64_t runEnd = std::min<std::uint64_t>(end, (pos | 0xFF) + 1);
    for (; pos < runEnd; ++pos) *p++ ^= static_cast<std::uint8_t>(t[pos & 0xFF] ^ high);
  }
}

// Kind 0 applies key-string tables at once, kind 1 applies the cached ones, and kind 11 only
// publishes the cached tables for later use by the reader.
bool PrepareArchiveCipher(int kind, int modeNumber, const std::uint8_t reserved[15], std::uint32_t stateWord,
                          std::uint8_t* data, std::uint64_t start, std::uint64_t end, const char* keyString,
                          const std::uint8_t** tablesOut) {
  if (modeNumber < 331 || modeNumber > 999) return true;
  if (kind == 0) {
    std::uint8_t tables[kArchiveCipherTablesSize];
    KindZeroTables(reserved, keyString, tables);
    ArchiveBlockCipher(data, tables, start, end, 0);
    std::memset(tables, 0, sizeof tables);
    return true;
  }
  if (kind != 1 && kind != 11) return true;
  const std::vector<std::uint8_t>& tables = CachedTables(reserved, stateWord);
  if (kind == 1) {
    ArchiveBlockCipher(data, tables.data(), start, end, 0);
  } else {
    std::memcpy(globalTables, tables.data(), kArchiveCipherTablesSize);
    if (tablesOut) *tablesOut = globalTables;
  }
  return true;
}

// May be called again to change the error function; null selects the message box.
void InstallArchiveCipherLayer(void (*convertErrorBox)()) {
  layerInstalled = true;
  convertErrorFunction = convertErrorBox;
  ZeDod::ArchiveCipherLayer layer;
  layer.formatMode = HookFormatMode;
  layer.maskHeader = HookMask;
  layer.prepareTables = HookTables;
  layer.blockCipher = HookCipher;
  layer.convertError = HookConvertError;
  ZeDod::SetArchiveCipherLayer(layer);
}

}  // namespace engine
