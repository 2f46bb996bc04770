// A back end's table from its own texture format codes to the library's pixel formats: each
// row's masks or channel layout, made into PixelFormat records once and kept for the program's
// life.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"

namespace ZeDod {

template <typename Code>
struct PixelFormatRow {
  Code code;
  int bits;
  std::uint32_t r, g, b, a;
  int channels, channelBits, isFloat;
};

// The records of one table, made when the caller's static table is first reached.
template <typename Code, std::size_t N>
class PixelFormatTable {
 public:
  explicit PixelFormatTable(const PixelFormatRow<Code> (&rows)[N]) : rows_(rows) {
    for (std::size_t i = 0; i < N; ++i) {
      const PixelFormatRow<Code>& row = rows[i];
      SetupPixelFormat(&formats_[i], row.bits, row.r, row.g, row.b, row.a, row.channels, row.channelBits, row.isFloat);
    }
  }
  // Null: the code is not in the table.
  const PixelFormat* Find(Code code) const {
    for (std::size_t i = 0; i < N; ++i)
      if (rows_[i].code == code) return &formats_[i];
    return nullptr;
  }

 private:
  const PixelFormatRow<Code> (&rows_)[N];
  PixelFormat formats_[N]{};
};

}  // namespace ZeDod
