// A small packer into the library's LZ format for the font module's built-in data: literals,
// and runs of one byte value as copies of the byte before them. Header only, so the build-time
// sheet maker uses the same code without linking the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ZeDod {

inline std::vector<std::uint8_t> PackRunsLz(const std::uint8_t* data, std::size_t size) {
  constexpr std::uint8_t escape = 0xFE;
  constexpr std::size_t longest = 4 + 31 + (static_cast<std::size_t>(255) << 5);
  std::vector<std::uint8_t> out(9, 0);
  for (std::size_t i = 0; i < size;) {
    std::size_t run = 0;
    if (i > 0) {
      while (i + run < size && data[i + run] == data[i - 1] && run < longest) ++run;
    }
    if (run >= 5) {
      // A copy at distance 1: (length - 4) as 5 bits in the code and 8 in the next byte.
      const std::size_t length = run - 4;
      unsigned code = static_cast<unsigned>((length & 31) << 3 | 4);
      if (code >= escape) ++code;
      out.insert(out.end(), {escape, static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(length >> 5), 0});
      i += run;
      continue;
    }
    out.push_back(data[i]);
    if (data[i] == escape) out.push_back(escape);
    ++i;
  }
  auto put32 = [&](std::size_t at, std::size_t value) {
    for (int b = 0; b < 4; ++b) out[at + b] = static_cast<std::uint8_t>(value >> (8 * b));
  };
  put32(0, size);
  put32(4, out.size());
  out[8] = escape;
  return out;
}

}  // namespace ZeDod
