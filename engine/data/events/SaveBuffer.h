// The save buffer as move routes use it: the save writer's two passes (a measuring pass that
// only advances the position, then the writing pass into a buffer of the measured size) and
// bounded reads that raise the overflow flag instead of reading past the end.
#pragma once

#include <cstdint>
#include <vector>

struct SaveBuffer {
  std::vector<std::uint8_t> buffer;
  std::int32_t position = 0;
  std::int32_t size = 0;
  std::int32_t measuring = 0;      // nonzero: writers only advance the position
  std::int32_t lastItemWidth = 0;
  std::uint8_t overflow = 0;       // set by a reader when an item would end beyond size
  std::int32_t version = 0;
  std::uint8_t utf8 = 0;
};
