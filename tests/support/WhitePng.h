// Large white PNG files for the player's memory and quit runs, written at test time a hundred
// rows at a time: a file of some hundred kilobytes whose decoded pixels take side * side * 4
// bytes, none of them zero (memory that only ever holds zeros need not be resident). Link zlib.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace zd_test {

namespace white_png_detail {

inline void PutBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

inline void PutChunk(std::vector<std::uint8_t>& png, const std::string& type, const std::vector<std::uint8_t>& body) {
  PutBigEndian32(png, static_cast<std::uint32_t>(body.size()));
  std::vector<std::uint8_t> checked(type.begin(), type.end());
  checked.insert(checked.end(), body.begin(), body.end());
  png.insert(png.end(), checked.begin(), checked.end());
  PutBigEndian32(png, static_cast<std::uint32_t>(crc32(0, checked.data(), static_cast<uInt>(checked.size()))));
}

}  // namespace white_png_detail

// A white side x side RGB PNG (empty on a failure of zlib).
inline std::vector<std::uint8_t> WhiteRgbPng(std::uint32_t side) {
  using namespace white_png_detail;
  const std::size_t rowBytes = 1 + std::size_t{side} * 3;  // the filter byte (0, none), then RGB
  constexpr std::uint32_t kRowsAtOnce = 100;
  std::vector<std::uint8_t> rows(rowBytes * kRowsAtOnce, 0xFF);
  for (std::uint32_t row = 0; row < kRowsAtOnce; ++row) rows[row * rowBytes] = 0;
  z_stream stream{};
  if (deflateInit(&stream, 1) != Z_OK) return {};
  std::vector<std::uint8_t> packed;
  std::vector<std::uint8_t> out(std::size_t{1} << 20);
  for (std::uint32_t done = 0; done < side;) {
    const std::uint32_t count = std::min(kRowsAtOnce, side - done);
    done += count;
    stream.next_in = rows.data();
    stream.avail_in = static_cast<uInt>(rowBytes * count);
    do {
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      deflate(&stream, done == side ? Z_FINISH : Z_NO_FLUSH);
      packed.insert(packed.end(), out.data(), out.data() + (out.size() - stream.avail_out));
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  std::vector<std::uint8_t> header;
  PutBigEndian32(header, side);
  PutBigEndian32(header, side);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter change, no interlace
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", {});
  return png;
}

}  // namespace zd_test
