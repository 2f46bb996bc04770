#include "engine/core/FrameLoop.h"

#include <algorithm>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/FrameStats.h"
#include "engine/core/QuitWatch.h"

namespace engine {
namespace {

constexpr int kPreciseModeFps = 54;
constexpr std::int64_t kPreciseFrameUs = 16650;
// The last stretch of a precise frame is spun on the pump rather than waited out, so that the
// frame ends on its microsecond and not when a sleeping thread is woken. A fine sleep ends some
// tens of microseconds late; every microsecond spun beyond that is a microsecond of a core.
constexpr std::int64_t kSpinUs = 60;

void ShiftDurations(GameScene& scene, std::int32_t latest) {
  scene.frameDurations[2] = scene.frameDurations[1];
  scene.frameDurations[1] = scene.frameDurations[0];
  scene.frameDurations[0] = latest;
}

void NoteBackgroundIfInactive() {
  EngineServices& s = Services();
  if (!s.Window().IsMainWindowForeground()) {
    LoopState().InBackground = 1;
    LoopState().BackgroundSinceMs = s.Clock().GetTimeMilliseconds();
  }
}

// At least 54 frames per second: sleep most of the frame, then spin on the microsecond clock
// (still pumping messages) until 16650 microseconds have passed since the frame began. Between
// the pumps the spin waits for a window message, up to the last kSpinUs of the frame.
void PacePrecisely(GameScene& scene) {
  EngineServices& s = Services();
  LoopGlobals& loop = LoopState();
  ShiftDurations(scene, ClockDiffMs(s.Clock().GetTimeMilliseconds(), scene.frameStartMs));
  s.Clock().WaitMilliseconds(std::max(0, loop.PacingCarryMs - scene.frameDurations[0] + 16));
  NoteBackgroundIfInactive();
  for (;;) {
    if (s.Library().LibraryProcessMessages() != 0) break;
    const std::int64_t left = kPreciseFrameUs - (s.Clock().GetTimeMicroseconds() - scene.frameStartUs);
    if (left < 0) break;
    if (left > kSpinUs) s.Clock().WaitForWindowMessage(left - kSpinUs);
  }
  loop.PacingCarryMs = 0;
  scene.drawThisFrame = scene.drawAccumulator >= 1.0f;
}

// Below 54 frames per second: millisecond waits that catch up, skipping the drawing of a late
// frame (never two in a row) and smoothing over the last three frames.
void PaceByCatchingUp(GameScene& scene, int& skipCount, int& lateness) {
  EngineServices& s = Services();
  LoopGlobals& loop = LoopState();
  const std::int32_t elapsed = ClockDiffMs(s.Clock().GetTimeMilliseconds(), scene.frameStartMs);
  const int e = elapsed - scene.frameTimeMs;
  lateness = scene.catchUpLatch ? lateness + std::max(e, 0) : e;
  ShiftDurations(scene, elapsed);
  if (lateness > 0) {
    ++skipCount;
    scene.drawThisFrame = false;
    if (skipCount > 1) {
      scene.drawThisFrame = scene.drawAccumulator >= 1.0f;
      skipCount = 0;
      lateness = 0;
    }
    if (loop.PacingCarryMs >= 1) {
      if (loop.PacingCarryMs >= lateness) {
        loop.PacingCarryMs -= lateness;
        lateness = 0;
        s.Clock().WaitMilliseconds(loop.PacingCarryMs);
        loop.PacingCarryMs = 0;
      } else {
        lateness -= loop.PacingCarryMs;
        loop.PacingCarryMs = 0;
      }
    }
    return;
  }
  if (scene.catchUpLatch) {
    const int wait = std::max(0, scene.threeFrameTimeMs - scene.frameDurations[1] -
                                     scene.frameDurations[2] - scene.frameDurations[0]);
    s.Clock().WaitMilliseconds(wait);
    scene.frameDurations[0] += wait;
    loop.PacingCarryMs -= wait;
  }
  scene.drawThisFrame = scene.drawAccumulator >= 1.0f;
  skipCount = 0;
  if (loop.PacingCarryMs >= 1) {
    s.Clock().WaitMilliseconds(loop.PacingCarryMs);
    loop.PacingCarryMs = 0;
  }
}

void CloseWindowsAndSounds() {
  EngineServices& s = Services();
  s.Screen().CloseMessageWindow();
  s.Screen().CloseChoiceWindow();
  s.Sound().GGS4Stop();
  s.Sound().StopSoundEffects(0);
  s.Sound().FreeUnusedSounds(1);
}

}  // namespace

void FrameLoop(GameScene& scene) {
  EngineServices& s = Services();
  EngineWorld& w = World();
  LoopGlobals& loop = LoopState();
  const int ticks = StartUpState().FrameTicks;

  scene.drawAccumulator = 0;
  scene.frameStartMs = s.Clock().GetTimeMilliseconds();
  scene.Reset();
  const int frameTime = static_cast<int>(ticks * 16.6 + 0.5);
  scene.frameTimeMs = scene.baseFrameTimeMs = frameTime;
  std::fill(std::begin(scene.frameDurations), std::end(scene.frameDurations), frameTime);
  scene.threeFrameTimeMs = static_cast<int>(ticks * 16.6 * 3.0 + 0.5);
  int skipCount = 0;
  int lateness = 0;

  s.Library().LibraryProcessMessages();
  s.Input().CheckPadPovAtStart();
  if (s.Library().LibraryProcessMessages() != 0) return;

  for (;;) {
    // A safe point: what the end would write to Game.ini, for the quit watch.
    UpdateQuitWatchSettings();
    if (s.Window().IsAppActive() && loop.InBackground) {
      s.Input().DiscardMouseWheelSteps();
      loop.BackgroundTotalMs += ClockDiffMs(s.Clock().GetTimeMilliseconds(), loop.BackgroundSinceMs);
    }
    loop.InBackground = 0;

    scene.drawThisFrame = false;
    scene.drawAccumulator += Services().Screen().FrameValues().drawIncrement;
    if (loop.MeasuredFps >= kPreciseModeFps) {
      lateness = 0;
      PacePrecisely(scene);
    } else {
      PaceByCatchingUp(scene, skipCount, lateness);
    }

    scene.frameStartMs = s.Clock().GetTimeMilliseconds();
    scene.frameStartUs = s.Clock().GetTimeMicroseconds();
    if (scene.previousFrameDrawn) s.Graphics().PresentScreen();
    loop.OverlayCounter = 0;
    s.Input().PollInput();

    if (w.replayPlaying && w.replayEnded) {
      w.replayPlaying = false;
      w.replayEnded = false;
      w.sceneIndex = 0;
      s.Screen().CloseMessageWindow();
      s.Screen().CloseChoiceWindow();
      return;
    }

    std::copy_backward(loop.FrameStartStamps, loop.FrameStartStamps + 4, loop.FrameStartStamps + 5);
    loop.FrameStartStamps[0] = s.Clock().GetTimeMicroseconds();
    UpdateAndDrawFrame(scene);
    if (w.sceneIndex == -1) return;

    s.Input().HandleFunctionKeys(0);
    UpdateFrameStats(true);
    if (w.sceneIndex != 1) {
      CloseWindowsAndSounds();
      return;
    }

    if (w.replayPlaying && s.Input().ReplayFastForwardHeld()) {
      scene.frameTimeMs = s.Input().ReplayFasterHeld() ? 1 : 5;
    } else {
      scene.frameTimeMs = scene.baseFrameTimeMs;
    }
    if (w.replayPlaying && s.Input().ReplayStopHeld()) w.replayEnded = true;

    NoteBackgroundIfInactive();
    if (s.Library().LibraryProcessMessages() != 0) return;
  }
}

}  // namespace engine
