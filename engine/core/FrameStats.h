// Frame statistics (the measured frames per second and the play-time clock) and the
// frame-skip level that decides how many frames are drawn.
#pragma once

#include <cstdint>

namespace engine {

// Counts a frame (when countFrame) and returns the frames counted in the last two half seconds.
std::int32_t UpdateFrameStats(bool countFrame);
void SetFrameSkipLevel(std::int32_t level);
// Milliseconds since the second start that UpdateFrameStats renews, less the time spent in
// the background from edit version 334 on; at most 1999.
std::int32_t MillisecondsInCurrentSecond();
// Back to the state before the first call (tests).
void ResetFrameStats();

}  // namespace engine
