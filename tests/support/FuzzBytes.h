// The fuzz input read as big-endian values; past its end every byte reads as 0, so any
// input, however short, gives a whole case.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zd_test {

struct FuzzBytes {
  const std::uint8_t* data;
  std::size_t size;
  std::uint32_t Next(int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      v = v << 8 | (size > 0 ? *data : 0u);
      if (size > 0) ++data, --size;
    }
    return v;
  }
};

}  // namespace zd_test
