// A record's bytes as the save writes them: SaveBuffer's measuring pass, then its writing pass.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/data/SaveBuffer.h"

namespace zd_test {

// `write` puts the record into the buffer it is given (once a pass).
template <typename Write>
std::vector<std::uint8_t> SavedBytes(Write&& write) {
  SaveBuffer out;
  out.BeginMeasuring();
  write(out);
  out.BeginWriting();
  write(out);
  return std::vector<std::uint8_t>(out.buffer.begin(), out.buffer.begin() + out.position);
}

}  // namespace zd_test
