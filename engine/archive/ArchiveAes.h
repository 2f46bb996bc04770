// AES-128 (encryption direction only) and the counter mode of the engine's archive layer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

class Aes128 {
 public:
  void SetKey(const std::uint8_t key[16]);
  void EncryptBlock(const std::uint8_t in[16], std::uint8_t out[16]) const;

 private:
  std::uint8_t roundKeys_[176] = {};
};

// Counter mode: each run of up to 16 bytes is XORed with the encrypted counter block, then
// the counter (128-bit big-endian) is incremented. Every Apply starts a new block: the rest
// of the last block of a call is dropped, the counter carries on to the next call.
class AesCounterMode {
 public:
  void SetUp(const std::uint8_t key[16], const std::uint8_t counter[16]);
  void Apply(std::uint8_t* data, std::size_t length);
  const std::uint8_t* Counter() const { return counter_; }

 private:
  Aes128 aes_;
  std::uint8_t counter_[16] = {};
};

// The archive layer over the header's reserved bytes S (mode 331): operation 0 sets the key
// and counter up from S, operation 1 applies the keystream to the data. Other modes do
// nothing. Returns true.
bool ArchiveAesCtr(int operation, int modeNumber, const std::uint8_t reserved[15], std::uint8_t* data,
                   std::size_t length);
// Deciphers a preloaded image: [64, 64 + min(size - 64, 1024)) and [table-block offset, size).
bool DecryptArchiveImageAes(std::uint8_t* image, int modeNumber, std::uint64_t size, const std::uint8_t reserved[15]);

}  // namespace engine
