// The effects of one picture: flashes, colour changes, offsets, shakes, zooms, pulses, pattern
// animations, added angles and opacities, movie controls, graph filters and the layer key.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/screen/Picture.h"

namespace engine {

// Starts effect kind 0..28 (15, 16 and others do nothing) with parameters a, b, c over frames.
void ApplyPictureEffect(Picture& picture, int kind, int a, int b, int c, int frames);
// Gives the picture a private copy of its image to filter (nothing when it has one).
void PreparePictureFilterImage(Picture& picture);
// Drops the picture's filtered copy and its filter log.
void RestorePictureBaseImage(Picture& picture);
// Applies one filter-log entry {entry type, a, b, c, frames} to the picture's image.
void ApplyPictureGraphFilter(Picture& picture, const std::vector<std::int32_t>& entry);

// A command parameter as a packed colour component: p / 2 + 100, clamped to 0..200.
int PictureEffectComponent(int parameter);

}  // namespace engine
