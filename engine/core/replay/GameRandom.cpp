/*
 * Keeps one seed for the whole process, which is both the generator's state and the number it
 * answers. The seed is taken from a replaceable tick source on first use and whenever an operation
 * leaves it 0.
 */
#include "engine/core/replay/GameRandom.h"

#include "platform/kernel32/Kernel32Time.h"

namespace engine {
namespace {

constexpr std::uint64_t kModulus = 2147483647u;  // 2^31 - 1
constexpr std::uint64_t kMultiplier = 16807u;
constexpr std::uint32_t kRedrawAbove = 2000000000u;

struct RandomState {
  bool seeded = false;
  std::uint32_t seed = 0;
  std::function<std::uint32_t()> ticks;
};

RandomState& State() {
  static RandomState state;
  return state;
}

std::uint32_t Ticks() {
  RandomState& s = State();
  return s.ticks ? s.ticks() : static_cast<std::uint32_t>(GetTickCount());
}

}  // namespace

std::uint32_t GameRandom(std::int32_t mode, std::uint32_t value) {
  RandomState& s = State();
  if (!s.seeded) {
    s.seeded = true;
    s.seed = Ticks();
  }
  if (mode == 0) {
    do {
      // The product needs 64 bits. Seed 1 gives 16807, then 282475249. A seed of 0 stays 0, which
      // ends the loop and is replaced below.
      s.seed = static_cast<std::uint32_t>((static_cast<std::uint64_t>(s.seed) * kMultiplier) % kModulus);
    } while (s.seed > kRedrawAbove);
  } else if (mode == 2) {
    s.seed = value;
  }
  if (s.seed == 0) s.seed = Ticks();
  return s.seed;
}

void SetGameRandomTickSource(std::function<std::uint32_t()> ticks) { State().ticks = std::move(ticks); }

void ResetGameRandom() {
  RandomState& s = State();
  s.seeded = false;
  s.seed = 0;
}

}  // namespace engine
