/*
 * Deciphers mode 331 archives with AES-128 in counter mode. DecryptArchiveImageAes drives a whole
 * preloaded image through ArchiveAesCtr, which derives key and counter from the header's reserved
 * bytes and keeps them in one global context. Each block of keystream comes from encrypting the
 * counter, so the same call both enciphers and deciphers. Set-up must come before data, and the
 * ranges must be processed in the same order as when they were enciphered, because the counter
 * runs on from call to call.
 */
#include "engine/archive/ArchiveAes.h"

#include <cstring>

namespace engine {

namespace {

// The AES substitution table, read by both the key schedule and the rounds; with 256 entries any
// byte is a valid index.
constexpr std::uint8_t kSbox[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76, 0xca, 0x82, 0xc9,
    0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0, 0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f,
    0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15, 0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07,
    0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75, 0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3,
    0x29, 0xe3, 0x2f, 0x84, 0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58,
    0xcf, 0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8, 0x51, 0xa3,
    0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2, 0xcd, 0x0c, 0x13, 0xec, 0x5f,
    0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73, 0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88,
    0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb, 0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac,
    0x62, 0x91, 0x95, 0xe4, 0x79, 0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a,
    0xae, 0x08, 0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a, 0x70,
    0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e, 0xe1, 0xf8, 0x98, 0x11,
    0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf, 0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42,
    0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16};

// Doubles a byte in the AES field: 0x57 gives 0xae, while 0x80 overflows and is reduced to 0x1b.
std::uint8_t Xtime(std::uint8_t x) { return static_cast<std::uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1b : 0)); }

// Until operation 0 has run, ready stays false and data passes through unchanged. A new set-up
// replaces the key and counter of the previous one, so two archives cannot be processed
// interleaved.
struct AesContext {
  AesCounterMode ctr;
  bool ready = false;
};

AesContext& Context() {
  static AesContext context;  // one global context, as the archive layer keeps it
  return context;
}

}  // namespace

// Expands the key into 11 round keys of 16 bytes. Each 4-byte word is the word 16 bytes back XORed
// with the one just before it.
void Aes128::SetKey(const std::uint8_t key[16]) {
  std::memcpy(roundKeys_, key, 16);
  std::uint8_t rcon = 1;
  for (int i = 16; i < 176; i += 4) {
    std::uint8_t t[4] = {roundKeys_[i - 4], roundKeys_[i - 3], roundKeys_[i - 2], roundKeys_[i - 1]};
    // The first word of each round key is also rotated, substituted and mixed with the round
    // constant. The old t[0] is saved because it is overwritten before t[3] needs it.
    if (i % 16 == 0) {
      const std::uint8_t first = t[0];
      t[0] = static_cast<std::uint8_t>(kSbox[t[1]] ^ rcon);
      t[1] = kSbox[t[2]];
      t[2] = kSbox[t[3]];
      t[3] = kSbox[first];
      rcon = Xtime(rcon);
    }
    for (int k = 0; k < 4; ++k) roundKeys_[i + k] = static_cast<std::uint8_t>(roundKeys_[i - 16 + k] ^ t[k]);
  }
}

// Works on a local state and writes out last, so in and out may be the same buffer.
void Aes128::EncryptBlock(const std::uint8_t in[16], std::uint8_t out[16]) const {
  std::uint8_t s[16];
  for (int i = 0; i < 16; ++i) s[i] = static_cast<std::uint8_t>(in[i] ^ roundKeys_[i]);
  for (int round = 1; round <= 10; ++round) {
    std::uint8_t t[16];
    // SubBytes and ShiftRows (the state is column-major: byte r + 4c).
    for (int c = 0; c < 4; ++c) {
      // Row r is taken from r columns further on: t[1] comes from s[5].
      for (int r = 0; r < 4; ++r) t[r + 4 * c] = kSbox[s[r + 4 * ((c + r) % 4)]];
    }
    // AES leaves the column mixing out of its last round.
    if (round != 10) {
      for (int c = 0; c < 4; ++c) {
        std::uint8_t* col = t + 4 * c;
        const std::uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        const std::uint8_t all = static_cast<std::uint8_t>(a0 ^ a1 ^ a2 ^ a3);
        // Equals 2*a0 ^ 3*a1 ^ a2 ^ a3 in the AES field, with a single doubling; the other three
        // rows follow by rotation.
        col[0] = static_cast<std::uint8_t>(a0 ^ all ^ Xtime(static_cast<std::uint8_t>(a0 ^ a1)));
        col[1] = static_cast<std::uint8_t>(a1 ^ all ^ Xtime(static_cast<std::uint8_t>(a1 ^ a2)));
        col[2] = static_cast<std::uint8_t>(a2 ^ all ^ Xtime(static_cast<std::uint8_t>(a2 ^ a3)));
        col[3] = static_cast<std::uint8_t>(a3 ^ all ^ Xtime(static_cast<std::uint8_t>(a3 ^ a0)));
      }
    }
    for (int i = 0; i < 16; ++i) s[i] = static_cast<std::uint8_t>(t[i] ^ roundKeys_[16 * round + i]);
  }
  std::memcpy(out, s, 16);
}

void AesCounterMode::SetUp(const std::uint8_t key[16], const std::uint8_t counter[16]) {
  aes_.SetKey(key);
  std::memcpy(counter_, counter, 16);
}

void AesCounterMode::Apply(std::uint8_t* data, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    std::uint8_t keystream[16];
    aes_.EncryptBlock(counter_, keystream);
    // The carry moves from the last byte towards the first: an ending of 00 FF becomes 01 00, and
    // a counter of all FF wraps to zero.
    for (int i = 15; i >= 0; --i) {
      if (++counter_[i] != 0) break;
    }
    // A 20-byte call uses two counter values, 16 bytes of the first block and 4 of the second; the
    // next call starts on the third.
    const std::size_t n = length - done < 16 ? length - done : 16;
    for (std::size_t i = 0; i < n; ++i) data[done + i] ^= keystream[i];
    done += n;
  }
}

bool ArchiveAesCtr(int operation, int modeNumber, const std::uint8_t reserved[15], std::uint8_t* data,
                   std::size_t length) {
  if (modeNumber != 331) return true;
  AesContext& context = Context();
  if (operation == 0) {
    std::uint8_t key[16] = {};
    std::uint8_t counter[16] = {};
    std::uint8_t keyLast = 0;
    std::uint8_t counterLast = 0;
    // 7 and 11 share no factor with 15, so key and counter each take every reserved byte once, in
    // a different order. For i = 2, key[2] = reserved[14] + 4 and counter[2] = reserved[7] - 4,
    // both modulo 256.
    for (int i = 0; i < 15; ++i) {
      key[i] = static_cast<std::uint8_t>(reserved[(7 * i) % 15] + i * i);
      counter[i] = static_cast<std::uint8_t>(reserved[(11 * i) % 15] - i * i);
      keyLast ^= static_cast<std::uint8_t>(reserved[i] + 3 * i);
      counterLast ^= static_cast<std::uint8_t>(reserved[i] + 5 * i);
    }
    key[15] = keyLast;
    counter[15] = counterLast;
    context.ctr.SetUp(key, counter);
    context.ready = true;
    std::memset(key, 0, sizeof key);
  } else if (operation == 1 && context.ready && data != nullptr) {
    context.ctr.Apply(data, length);
  }
  return true;
}

bool DecryptArchiveImageAes(std::uint8_t* image, int modeNumber, std::uint64_t size, const std::uint8_t reserved[15]) {
  if (modeNumber != 331) return true;
  // Below 64 bytes there is no full header, and size - 64 would wrap around.
  if (image == nullptr || size < 64) return true;
  ArchiveAesCtr(0, modeNumber, reserved, nullptr, 0);
  const std::uint64_t first = size - 64 < 1024 ? size - 64 : 1024;
  ArchiveAesCtr(1, modeNumber, reserved, image + 64, static_cast<std::size_t>(first));
  std::uint64_t tableOffset = 0;
  // The table offset is a little-endian 64-bit value in header bytes 16 to 23. The first pass
  // starts at byte 64, so the header must already be readable here.
  for (int i = 0; i < 8; ++i) tableOffset |= std::uint64_t(image[16 + i]) << (8 * i);
  // An offset at or past the end is skipped, since size - tableOffset would wrap. Otherwise this
  // pass continues the counter where the first one stopped, so the two cannot be swapped.
  if (tableOffset < size) {
    ArchiveAesCtr(1, modeNumber, reserved, image + tableOffset, static_cast<std::size_t>(size - tableOffset));
  }
  return true;
}

}  // namespace engine
