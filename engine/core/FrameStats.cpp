/*
 * Counts frames into two half-second buckets whose sum is the measured frame rate, by which
 * FrameLoop picks its pacing, and turns elapsed clock time into whole play seconds. The counters
 * live as long as the process, and the start of the running second is copied to the world, where
 * MillisecondsInCurrentSecond reads it. The skip level set here decides how fast the draw
 * accumulator fills.
 */
#include "engine/core/FrameStats.h"

#include <algorithm>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/GameIni.h"

namespace engine {
namespace {

struct Counters {
  bool started = false;
  std::int32_t frames = 0;
  std::int32_t halves[2] = {0, 0};
  int halfIndex = 0;
  std::int32_t halfStart = 0;
  std::int32_t secondStart = 0;
};

Counters& State() {
  static Counters counters;
  return counters;
}

}  // namespace

std::int32_t UpdateFrameStats(bool countFrame) {
  EngineServices& s = Services();
  Counters& c = State();
  LoopGlobals& loop = LoopState();
  if (!c.started) {
    c.started = true;
    c.halfStart = c.secondStart = s.Clock().GetTimeMilliseconds();
  }
  if (countFrame) {
    ++c.frames;
    const std::int32_t now = s.Clock().GetTimeMilliseconds();
    if (ClockDiffMs(now, c.halfStart) >= 500) {
      // The buckets are overwritten in turn. At a steady 60 frames per second the sum reads 0,
      // then 30, then 60, so FrameLoop catches up for about the first second.
      c.halves[c.halfIndex] = c.frames;
      c.halfIndex = (c.halfIndex + 1) % 2;
      c.frames = 0;
      c.halfStart = now;
    }
  }
  const std::int32_t background = World().basic.EditVersion() >= 334 ? loop.BackgroundTotalMs : 0;
  const std::int32_t now = s.Clock().GetTimeMilliseconds();
  if (ClockDiffMs(now, c.secondStart) >= 1000) {
    // Only whole seconds move the start on: 1016 ms without background time adds 1 and leaves 16
    // for the next.
    const std::int32_t seconds = (ClockDiffMs(now, c.secondStart) - background) / 1000;
    loop.PlaySeconds += seconds;
    c.secondStart = static_cast<std::int32_t>(static_cast<std::uint32_t>(c.secondStart) +
                                              static_cast<std::uint32_t>(seconds) * 1000u);
  }
  World().secondStartMs = c.secondStart;
  loop.MeasuredFps = c.halves[0] + c.halves[1];
  return loop.MeasuredFps;
}

void SetFrameSkipLevel(std::int32_t level) {
  level = std::clamp(level, 0, 2);
  LoopState().FrameSkipLevel = level;
  GameIni().FrameSkip = level;
  // The accumulator gets to 1.0 in one, two or four frames.
  Services().Screen().SetDrawIncrement(level == 0 ? 1.0f : level == 1 ? 0.5f : 0.25f);
}

std::int32_t MillisecondsInCurrentSecond() {
  const std::int32_t background = World().basic.EditVersion() >= 334 ? LoopState().BackgroundTotalMs : 0;
  const std::int32_t now = Services().Clock().GetTimeMilliseconds();
  return std::min(ClockDiffMs(now, World().secondStartMs) - background, 1999);
}

void ResetFrameStats() { State() = Counters(); }

}  // namespace engine
