// What every shape reads of its destination and of the draw area once per call.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "ZeDodSource/ZdMemImg/ZdMemImg.h"

namespace ZeDod::ShapeRules {

struct ShapeTarget {
  std::uint8_t* pixels = nullptr;
  std::ptrdiff_t pitch = 0;
  int colourType = -1;
  // The draw area cut to the destination's own size; right and bottom exclusive.
  int left = 0, top = 0, right = 0, bottom = 0;

  bool Empty() const { return left >= right || top >= bottom; }
  template <class Pixel>
  Pixel* Row(std::int64_t y) const {
    return reinterpret_cast<Pixel*>(pixels + static_cast<std::ptrdiff_t>(y) * pitch);
  }
};

// False when the destination is not a usable image; the area may still be empty.
inline bool ReadShapeTarget(const MEMIMG* destination, ShapeTarget* target) {
  if (destination == nullptr || destination->Base == nullptr || destination->Pixels == nullptr) return false;
  target->pixels = destination->Pixels;
  target->pitch = destination->Base->Pitch;
  target->colourType = destination->Base->ColorType;
  const int* area = MemImgDrawArea;
  target->left = std::max(area[0], 0);
  target->top = std::max(area[1], 0);
  target->right = std::min(area[2], destination->Width);
  target->bottom = std::min(area[3], destination->Height);
  return true;
}

}  // namespace ZeDod::ShapeRules
