// The runtime's pseudo-random generator. Archive ciphers, the key file, the data-file
// decoder, the save writer and the start-up all rely on its exact sequence, so it is one
// shared definition: state = state * 214013 + 2531011 (mod 2^32), each draw returns
// (state >> 16) & 0x7FFF. Every thread has its own state, starting at seed 1.
#pragma once

#include <cstdint>

namespace ZeDod {

void RuntimeRandomSeed(std::uint32_t seed);
// The next draw, 0 to 32767.
int RuntimeRandom();

}  // namespace ZeDod
