/*
 * Steps a linear congruential state held per thread, so seeding affects only the calling thread's
 * later draws.
 */
#include "ZeDodSource/ZdArchive/RuntimeRandom/RuntimeRandom.h"

namespace ZeDod {

namespace {
thread_local std::uint32_t randomState = 1;
}

void RuntimeRandomSeed(std::uint32_t seed) { randomState = seed; }

int RuntimeRandom() {
  randomState = randomState * 214013u + 2531011u;
  return static_cast<int>((randomState >> 16) & 0x7FFF);
}

}  // namespace ZeDod
