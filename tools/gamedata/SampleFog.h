// The sample game's fog: cloud shadows drifting over its map. The image is row
// kSampleFogRow of the System DB's panorama and fog image list (type 13), drawn by the
// multiply blend kind, so that the clouds only ever darken what lies under them.
#pragma once

#include <cstdint>
#include <string>

#include "tools/gamedata/GameDataWriter.h"

namespace gamedata {

inline constexpr std::int32_t kSampleFogRow = 0;
inline constexpr const char* kSampleFogFile = "Fog/Clouds.png";
inline constexpr std::int32_t kSampleFogWidth = 640, kSampleFogHeight = 480;  // one screen
inline constexpr std::int32_t kSampleFogSpeedX = 8, kSampleFogSpeedY = 4;     // 1/8 pixel a frame
inline constexpr std::int32_t kSampleFogBlend = 3;                            // multiply

// Type 13 of the System DB: file name, speed x, speed y, parallax divisor; the fog's row.
DatabaseTypeContents SampleImageListType();
// The fog image below the data folder; false when it cannot be written.
bool WriteSampleFogImage(const std::string& dataFolder);

}  // namespace gamedata
