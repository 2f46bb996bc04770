// Exact values of the frame statistics and the pacing on the simulated clock: the measured
// rate from frame periods, the 54-frames threshold of the precise pacing, its frames of just
// over 16650 microseconds, and the play-time clock across the wraps of the millisecond clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/core/FrameLoop.h"
#include "engine/core/FrameStats.h"
#include "engine/core/input/InputServices.h"
#include "engine/map/MapServices.h"
#include "tests/engine/core/TestSupport.h"

namespace engine {
namespace {

using testing::RecordingServices;
using testing::ServicesScope;

// The simulated clock, its millisecond reading masked to 31 bits (the library's clock) or 32.
class MaskedClock : public RecordingServices {
 public:
  std::uint32_t clockMask = 0xFFFFFFFFu;
  MaskedClock() { SetClock(&masked_); }
  std::int32_t GetTimeMilliseconds() { return masked_.GetTimeMilliseconds(); }

 private:
  class Masked : public RecordingServices::Clock {
   public:
    explicit Masked(MaskedClock& owner) : Clock(owner), self_(owner) {}
    std::int32_t GetTimeMilliseconds() override {
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(self_.nowUs / 1000) & self_.clockMask);
    }

   private:
    MaskedClock& self_;
  };
  Masked masked_{*this};
};

// The frame loop of a 60-frames game (one tick per frame) from fresh statistics, until the
// clock's work callback ends the scene.
void RunFrameLoop() {
  ResetFrameStats();
  World().sceneIndex = 1;
  World().basic.shorts[7] = 300;
  GameScene scene;
  FrameLoop(scene);
}

// The measured rate is the frames of the last two finished half seconds. A half second ends
// at the first frame at least 500 ms after it began, so with a steady period P it holds the
// n frames with (n - 1) P < 500 <= n P: 30 for 16.7 ms, 28 for 18.0, 27 for 18.8, 26 for 19.5.
TEST(FrameRateExactTest, SteadyPeriodsMeasureTwiceTheFramesOfAHalfSecond) {
  const struct {
    std::int64_t periodUs;
    std::int32_t fps;
  } cases[] = {{16700, 60}, {18000, 56}, {18800, 54}, {19500, 52}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.periodUs);
    MaskedClock clock;
    ServicesScope scope(clock);
    ResetFrameStats();
    std::vector<std::int32_t> measured;
    for (std::int64_t elapsed = 0; elapsed < 3'000'000; elapsed += c.periodUs) {
      measured.push_back(UpdateFrameStats(true));
      clock.nowUs += c.periodUs;
    }
    EXPECT_EQ(measured.front(), 0);  // nothing measured in the first half second
    // The first half second also counts the frame it began with; from the third on (by 2 s)
    // every half second holds the same count.
    const std::size_t steady = static_cast<std::size_t>(2'000'000 / c.periodUs);
    for (std::size_t i = steady; i < measured.size(); ++i) ASSERT_EQ(measured[i], c.fps) << i;
    EXPECT_EQ(LoopState().MeasuredFps, c.fps);
  }
  ResetFrameStats();
}

// Frames of 17.8 to 19.8 ms measure 52 to 56 frames per second. A frame paced precisely spins
// on the message pump once (it is already late) before the pump at the end of the frame; a
// catch-up frame only has the latter. The precise pacing runs exactly when the rate measured
// before the frame is at least 54.
class PacingModeClock : public MaskedClock {
 public:
  int frame = 0;
  int pumpsSinceFrame = 0;
  std::vector<std::int32_t> fpsAtFrame;
  std::vector<int> pumpsBeforeFrame;
  PacingModeClock() {
    SetLibrary(&pump_);
    SetInput(&work_);
  }

 private:
  class Pump : public RecordingServices::Library {
   public:
    explicit Pump(PacingModeClock& owner) : Library(owner), self_(owner) {}
    int LibraryProcessMessages() override {
      ++self_.pumpsSinceFrame;
      return Library::LibraryProcessMessages();
    }

   private:
    PacingModeClock& self_;
  };
  // The frame's work is done here, once per frame.
  class Work : public InputServices {
   public:
    explicit Work(PacingModeClock& owner) : self_(owner) {}
    void PollInput() override {
      self_.fpsAtFrame.push_back(LoopState().MeasuredFps);
      self_.pumpsBeforeFrame.push_back(self_.pumpsSinceFrame);
      self_.pumpsSinceFrame = 0;
      const int phase = self_.frame % 200;  // frames slow down from 17.8 to 19.8 ms and back
      self_.nowUs += 17800 + 20 * (phase < 100 ? phase : 200 - phase);
      if (++self_.frame >= 600) engine::World().sceneIndex = 0;
    }

   private:
    PacingModeClock& self_;
  };
  Pump pump_{*this};
  Work work_{*this};
};

TEST(FrameRateExactTest, PrecisePacingStartsAtExactlyFiftyFourFrames) {
  PacingModeClock clock;
  ServicesScope scope(clock);
  RunFrameLoop();
  ASSERT_EQ(clock.fpsAtFrame.size(), 600u);
  bool saw53 = false, saw54 = false;
  for (std::size_t i = 1; i < clock.fpsAtFrame.size(); ++i) {
    const std::int32_t fps = clock.fpsAtFrame[i];
    saw53 = saw53 || fps == 53;
    saw54 = saw54 || fps == 54;
    ASSERT_EQ(clock.pumpsBeforeFrame[i], fps >= 54 ? 2 : 1) << "frame " << i << " measured " << fps;
  }
  EXPECT_TRUE(saw53);
  EXPECT_TRUE(saw54);
  ResetFrameStats();
}

// With a clock read in single microseconds, a precisely paced frame lasts exactly 16651 us:
// the spin ends at the first reading more than 16650 us after the frame began. A clock that can
// wait for window messages sleeps through the spin but its last 60 us, which are still spun on
// the pump: the frame ends at the same microsecond, and the pump runs after every wait, before
// the frame goes on.
TEST(FrameRateExactTest, PreciseFramesLastTheFirstMicrosecondAbove16650) {
  struct Paced : MaskedClock {
    std::vector<std::int64_t> frameStarts;
    std::int64_t latestWaitEndInFrame = 0;
    int waits = 0;
    bool waitedSincePump = false;
    bool frameBeganAfterWait = false;
    struct Waiting : RecordingServices::Clock {
      Paced* self;
      explicit Waiting(Paced* owner) : RecordingServices::Clock(*owner), self(owner) {}
      void WaitForWindowMessage(std::int64_t microseconds) override {
        self->nowUs += microseconds;
        ++self->waits;
        self->waitedSincePump = true;
        if (!self->frameStarts.empty()) {
          self->latestWaitEndInFrame = std::max(self->latestWaitEndInFrame, self->nowUs - self->frameStarts.back());
        }
      }
    } waiting{this};
    struct Pump : RecordingServices::Library {
      Paced* self;
      explicit Pump(Paced* owner) : RecordingServices::Library(*owner), self(owner) {}
      int LibraryProcessMessages() override {
        self->waitedSincePump = false;
        return Library::LibraryProcessMessages();
      }
    } pump{this};
    struct Frames : InputServices {
      Paced* self;
      void PollInput() override {
        self->frameBeganAfterWait = self->frameBeganAfterWait || self->waitedSincePump;
        self->frameStarts.push_back(self->nowUs);
      }
    } frames;
    struct Work : MapServices {
      Paced* self;
      void UpdateMapManager() override {
        self->nowUs += 2000;
        if (self->frameStarts.size() >= 180) engine::World().sceneIndex = 0;
      }
    } work;
    explicit Paced(bool waitsForMessages) {
      frames.self = this;
      work.self = this;
      if (waitsForMessages) SetClock(&waiting);
      SetLibrary(&pump);
      SetInput(&frames);
      SetMap(&work);
    }
  };
  for (const bool waitsForMessages : {false, true}) {
    SCOPED_TRACE(waitsForMessages ? "waiting for messages" : "spinning");
    Paced clock(waitsForMessages);
    clock.pumpCostUs = 1;
    ServicesScope scope(clock);
    RunFrameLoop();
    ASSERT_EQ(clock.frameStarts.size(), 180u);
    EXPECT_GE(LoopState().MeasuredFps, 54);
    for (std::size_t i = 90; i < clock.frameStarts.size(); ++i) {
      ASSERT_EQ(clock.frameStarts[i] - clock.frameStarts[i - 1], 16651) << "frame " << i;
    }
    if (waitsForMessages) {
      EXPECT_GE(clock.waits, 90);
      EXPECT_LE(clock.latestWaitEndInFrame, 16650 - 60);
      EXPECT_FALSE(clock.frameBeganAfterWait);
    }
    ResetFrameStats();
  }
}

// Play time counts whole seconds on the millisecond clock; a wrap of the 31-bit library clock
// or of the 32-bit counter in the middle neither loses nor adds a second, and the second
// start it leaves for the game stays less than a second behind.
TEST(FrameRateExactTest, PlaySecondsRunOnAcrossTheClockWrap) {
  const struct {
    const char* name;
    std::uint32_t mask;
    std::int64_t startMs;
  } cases[] = {
      {"no wrap", 0xFFFFFFFFu, 1000},
      {"31-bit wrap after 2.5 s", 0x7FFFFFFFu, 0x7FFFFFFFll + 1 - 2500},
      {"32-bit wrap after 2.5 s", 0xFFFFFFFFu, 0xFFFFFFFFll + 1 - 2500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MaskedClock clock;
    clock.clockMask = c.mask;
    clock.nowUs = c.startMs * 1000;
    ServicesScope scope(clock);
    ResetFrameStats();
    World().basic.shorts[7] = 334;
    UpdateFrameStats(true);
    for (int frame = 1; frame <= 600; ++frame) {  // 10.02 s of 16.7 ms frames
      clock.nowUs += 16700;
      UpdateFrameStats(true);
      const std::int32_t sinceSecond =
          ClockDiffMs(clock.GetTimeMilliseconds(), World().secondStartMs);
      ASSERT_GE(sinceSecond, 0) << frame;
      ASSERT_LT(sinceSecond, 1000) << frame;
      ASSERT_EQ(LoopState().PlaySeconds, frame * 167 / 10000) << frame;
    }
    EXPECT_EQ(LoopState().PlaySeconds, 10);
    EXPECT_EQ(LoopState().MeasuredFps, 60);
  }
  ResetFrameStats();
}

}  // namespace
}  // namespace engine
