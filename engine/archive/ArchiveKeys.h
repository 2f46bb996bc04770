// The archive key strings of the engine, built at run time per archive version, the table
// generator they come from, and the key file beside the executable. Key strings are key
// material: they are handed to the library and never written to a log.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// A generator of key material: two 32-bit states, a mode word, 32 rows of 256 words.
class TableCipher {
 public:
  TableCipher();
  void Seed(std::uint32_t a, std::uint32_t b);
  // 48 bytes derived from four seed bytes.
  std::array<std::uint8_t, 48> Derive(const std::uint8_t p[4]);

 private:
  std::uint32_t stateA_ = 0;
  std::uint32_t stateB_ = 0;
  std::uint32_t mode_ = 1;
  std::vector<std::uint32_t> rows_;  // 32 x 256
  std::array<std::uint8_t, 48> block_{};
};

struct ArchiveKeyBlock {
  std::vector<std::uint8_t> bytes;
};

// The key string (at most 63 bytes) for a probe result: 0 the data folder's string (from the
// key file, empty without one), 10 and 11 fixed strings (10 takes the data folder's string
// when it is not empty), 12 and 13 generated strings of 45 and 52 non-zero bytes; anything
// else the library's default. exeFolder ends with its separator.
std::string BuildArchiveKeyString(int probeResult, const std::string& exeFolder, ArchiveKeyBlock& keyBlock);

// Reading: the key material of the key file in the folder (empty when there is none).
// Writing: creates the key file; "OK", or "FILE CAN'T OPEN." when it cannot be created.
std::string AccessKeyFile(const std::string& exeFolder, bool write);

}  // namespace engine
