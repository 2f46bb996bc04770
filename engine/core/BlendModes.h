// The blend modes of the draw settings, as the engine's draw calls name them.
#pragma once

#include <cstdint>

namespace engine {

inline constexpr std::int32_t kBlendNone = 0, kBlendAlpha = 1, kBlendAdd = 2, kBlendSubtract = 3,
                              kBlendMultiply = 4, kBlendMultiplyFaded = 11;

}  // namespace engine
