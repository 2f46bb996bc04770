// The game's own random generator: one seed for the whole run, saved with the game, so that
// random values, random moves and recorded replays can be reproduced.
#pragma once

#include <cstdint>
#include <functional>

namespace engine {

// Mode 0 draws the next number (the minimal standard generator, redrawn above 2,000,000,000);
// mode 2 sets the seed to value; any other mode returns the seed unchanged. A seed of 0 after
// the operation is replaced by the tick count, which is returned. The first use of a run
// seeds from the tick count.
std::uint32_t GameRandom(std::int32_t mode, std::uint32_t value = 0);

// The tick source of the seeding (GetTickCount unless a test replaces it; null restores it).
void SetGameRandomTickSource(std::function<std::uint32_t()> ticks);
// Back to the state before the first use of the run (tests).
void ResetGameRandom();

}  // namespace engine
