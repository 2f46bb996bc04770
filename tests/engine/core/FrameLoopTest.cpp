/*
 * Runs the real frame loop on a simulated clock and checks its pacing, frame skipping and ways of
 * ending. The fakes hook into one frame in turn: the input poll notes the time the frame starts,
 * the map update spends the frame's work time and ends the scene once enough frames have run, and
 * the first filter stage marks the frame as drawn. Tests set the work time and frame count, run
 * the loop, then read periods, drawn flags and waits. Statistics and loop state are global, so a
 * test that runs the loop more than once has to reset them in between.
 */
#include "engine/core/FrameLoop.h"

#include <gtest/gtest.h>

#include <numeric>

#include "engine/core/FrameStats.h"
#include "tests/engine/core/TestSupport.h"

namespace engine {
namespace {

using testing::RecordingServices;
using testing::ServicesScope;

// Runs a set number of frames on the simulated clock, each taking workUs of update time.
class FrameClock : public RecordingServices {
 public:
  std::int64_t workUs = 2000;
  int framesToRun = 100;
  std::uint32_t clockMask = 0xFFFFFFFFu;  // a 31-bit millisecond counter with 0x7FFFFFFF
  std::vector<std::int64_t> frameStarts;  // at each poll, right after the pacing
  std::vector<bool> drawn;                 // per frame: the draw part ran
  std::vector<int> waits;
  bool fastForward = false;

  class MaskedClock : public RecordingServices::Clock {
   public:
    explicit MaskedClock(FrameClock& f) : Clock(f), f_(f) {}
    std::int32_t GetTimeMilliseconds() override {
      // Going through 32 unsigned bits lets the reading wrap as a real counter does: with the full
      // mask it passes 0x7FFFFFFF into negative numbers and later from -1 to 0, with the 31-bit
      // mask it drops from 0x7FFFFFFF to 0.
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(f_.nowUs / 1000) & f_.clockMask);
    }
    void WaitMilliseconds(int ms) override {
      // Waits of zero are recorded too, which lets the slow-frame test check that late frames ask
      // for no time.
      f_.waits.push_back(ms);
      Clock::WaitMilliseconds(ms);
    }

   private:
    FrameClock& f_;
  };

  class Input : public InputServices {
   public:
    explicit Input(FrameClock& f) : f_(f) {}
    void PollInput() override { f_.frameStarts.push_back(f_.nowUs); }
    bool ReplayFastForwardHeld() override { return f_.fastForward; }

   private:
    FrameClock& f_;
  };

  class Map : public MapServices {
   public:
    explicit Map(FrameClock& f) : f_(f) {}
    void UpdateMapManager() override {
      f_.nowUs += f_.workUs;
      // The poll comes before the map update, so the size already counts the current frame. Scene
      // 0 makes the loop end with this frame, and frameStarts holds framesToRun entries.
      if (static_cast<int>(f_.frameStarts.size()) >= f_.framesToRun) engine::World().sceneIndex = 0;
    }

   private:
    FrameClock& f_;
  };

  class Screen : public ScreenServices {
   public:
    explicit Screen(FrameClock& f) : f_(f) {}
    void ApplyScreenFilters(int stage) override {
      // Growing the list to the frames polled so far fills in false for the skipped ones, then the
      // last entry, this frame, is set. It needs a poll before the first draw, or back() would
      // have no entry.
      if (stage == 0) f_.drawn.resize(f_.frameStarts.size(), false), f_.drawn.back() = true;
    }

   private:
    FrameClock& f_;
  };

  FrameClock() {
    SetClock(&clock_);
    SetInput(&input_);
    SetMap(&map_);
    SetScreen(&screen_);
  }

  // Entry i is the time from frame i - 1 to frame i, so frame 0 has none and from is raised to at
  // least 1. Of 240 frames, Periods(120) gives 120 values.
  std::vector<std::int64_t> Periods(std::size_t from) const {
    std::vector<std::int64_t> out;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < frameStarts.size(); ++i) {
      out.push_back(frameStarts[i] - frameStarts[i - 1]);
    }
    return out;
  }
  // The list grows on a draw and not on a skip, so frames skipped at the very end are missing from
  // it and are added here as false.
  std::vector<bool> DrawnPerFrame() const {
    std::vector<bool> d = drawn;
    d.resize(frameStarts.size(), false);
    return d;
  }

 private:
  MaskedClock clock_{*this};
  Input input_{*this};
  Map map_{*this};
  Screen screen_{*this};
};

class FrameLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    World().sceneIndex = 1;
    World().currentMap = 0;
    World().transfer.map = 0;
    // This is the edit version, which the update order and the play time depend on.
    World().basic.shorts[7] = 300;
  }
  void Run() {
    GameScene scene;
    FrameLoop(scene);
  }
  FrameClock clock;
  ServicesScope scope{clock};
};

double Mean(const std::vector<std::int64_t>& v) {
  // The 0.0 makes the sum a double, and the check keeps an empty list from dividing by zero.
  return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

TEST_F(FrameLoopTest, MeasuredSixtyPacesAtSixteenSixFiftyAndDrawsEveryFrame) {
  clock.framesToRun = 240;
  Run();
  EXPECT_GE(LoopState().MeasuredFps, 54);
  const auto periods = clock.Periods(120);  // the first second measures its rate
  for (std::int64_t p : periods) {
    // The wait ends at the first clock reading above 16650 us, and a turn of it costs one message
    // pump, so a frame can run over by one pump at most.
    EXPECT_GT(p, 16650);
    EXPECT_LE(p, 16650 + clock.pumpCostUs);
  }
  const auto drawn = clock.DrawnPerFrame();
  EXPECT_EQ(std::count(drawn.begin() + 120, drawn.end(), false), 0);
  EXPECT_EQ(clock.Count("PresentScreen"), 239);  // every frame presents the one before
}

TEST_F(FrameLoopTest, SlowFramesSkipDrawingButNeverTwiceInARow) {
  clock.workUs = 25000;  // about 40 frames per second
  clock.framesToRun = 200;
  Run();
  EXPECT_LT(LoopState().MeasuredFps, 54);
  const auto drawn = clock.DrawnPerFrame();
  int drawnCount = 0;
  for (std::size_t i = 1; i < drawn.size(); ++i) {
    EXPECT_TRUE(drawn[i] || drawn[i - 1]) << "frames " << i - 1 << " and " << i << " both skipped";
    drawnCount += drawn[i];
  }
  EXPECT_GT(drawnCount, 80);
  // Never skipping twice in a row already gives at least 99 of these 199 frames, so it is this
  // upper bound that shows frames really are skipped.
  EXPECT_LT(drawnCount, 120);
  // Late frames never wait.
  for (std::size_t i = 20; i < clock.waits.size(); ++i) EXPECT_EQ(clock.waits[i], 0);
}

TEST_F(FrameLoopTest, ThirtyFramesGameIsPacedByCatchingUp) {
  StartUpState().FrameTicks = 2;
  clock.framesToRun = 150;
  Run();
  EXPECT_LT(LoopState().MeasuredFps, 54);
  const double mean = Mean(clock.Periods(30));
  // Two ticks of a sixtieth of a second are 33333 us. The mean is checked, not single periods,
  // because catching up makes a late frame good in the ones after it.
  EXPECT_NEAR(mean, 100000.0 / 3, 1000.0);
}

TEST_F(FrameLoopTest, FrameSkipLevelOneDrawsAtMostEverySecondFrame) {
  for (std::int64_t work : {2000, 25000}) {
    SCOPED_TRACE(work);
    // The run before left scene 0, its statistics and its recorded frames behind; without this the
    // second run would end at once or be judged on old frames.
    ResetFrameStats();
    LoopState().MeasuredFps = 0;
    SetFrameSkipLevel(1);
    World().sceneIndex = 1;
    clock.frameStarts.clear();
    clock.drawn.clear();
    clock.workUs = work;
    clock.framesToRun = 150;
    Run();
    const auto drawn = clock.DrawnPerFrame();
    for (std::size_t i = 1; i < drawn.size(); ++i) EXPECT_FALSE(drawn[i] && drawn[i - 1]) << i;
  }
}

TEST_F(FrameLoopTest, ClockWrapDoesNotFreezeThePacing) {
  for (std::uint32_t mask : {0xFFFFFFFFu, 0x7FFFFFFFu}) {
    SCOPED_TRACE(mask);
    ResetFrameStats();
    LoopState() = LoopGlobals();
    World().sceneIndex = 1;
    clock.clockMask = mask;
    // The millisecond counter wraps after about a second of frames.
    clock.nowUs = (static_cast<std::int64_t>(mask) - 1000) * 1000;
    clock.frameStarts.clear();
    clock.waits.clear();
    clock.framesToRun = 180;
    Run();
    EXPECT_EQ(clock.frameStarts.size(), 180u);
    // A wrap taken for a real time difference would turn into a huge wait, so a small upper bound
    // on every wait catches it.
    for (int w : clock.waits) EXPECT_LE(w, 60);
    EXPECT_GE(LoopState().MeasuredFps, 54);
    EXPECT_NEAR(Mean(clock.Periods(120)), 16700, 100);
  }
}

TEST_F(FrameLoopTest, NewGameRequestClosesWindowsAndSounds) {
  clock.framesToRun = 3;
  GameScene scene;
  FrameLoop(scene);
  EXPECT_EQ(World().sceneIndex, 0);
  const std::vector<std::string> tail(clock.calls.end() - 5, clock.calls.end());
  // These must be the very last calls, in this order, so nothing else may be noted once the scene
  // has turned 0.
  EXPECT_EQ(tail, (std::vector<std::string>{"CloseMessageWindow", "CloseChoiceWindow", "GGS4Stop",
                                            "StopSoundEffects", "FreeUnusedSounds"}));
}

TEST_F(FrameLoopTest, ClosedWindowLeavesTheLoop) {
  clock.pumpsUntilQuit = 50;
  clock.framesToRun = 1000;
  Run();
  EXPECT_LT(clock.frameStarts.size(), 50u);
  // The scene is still 1, so it was the quit and not a scene change that ended the loop.
  EXPECT_EQ(World().sceneIndex, 1);
}

TEST_F(FrameLoopTest, ReplayFastForwardTargetsFiveMilliseconds) {
  World().replayPlaying = true;
  clock.fastForward = true;
  clock.workUs = 1000;
  clock.framesToRun = 100;
  GameScene scene;
  FrameLoop(scene);
  // Fast forward changes the target of the frame alone. The base times stay those of sixty frames
  // a second: 1000 / 60 rounds to 17, and three frames take 50.
  EXPECT_EQ(scene.frameTimeMs, 5);
  EXPECT_EQ(scene.baseFrameTimeMs, 17);
  EXPECT_EQ(scene.threeFrameTimeMs, 50);
}

TEST(FrameStatsTest, FrameSkipLevelsAreClamped) {
  testing::RecordingServices services;
  ServicesScope scope(services);
  const struct {
    int asked, level;
    float increment;
  } cases[] = {{5, 2, 0.25f}, {-1, 0, 1.0f}, {1, 1, 0.5f}};
  for (const auto& c : cases) {
    SetFrameSkipLevel(c.asked);
    EXPECT_EQ(LoopState().FrameSkipLevel, c.level);
    EXPECT_EQ(World().drawIncrement, c.increment);
  }
}

TEST(FrameStatsTest, PlayTimeLeavesOutBackgroundFromVersion334) {
  for (int version : {333, 334}) {
    SCOPED_TRACE(version);
    testing::RecordingServices services;
    ServicesScope scope(services);
    ResetFrameStats();
    World().basic.shorts[7] = static_cast<std::int16_t>(version);
    // The first call after the reset sets the point the play time is counted from; the ten seconds
    // are added after it.
    UpdateFrameStats(false);
    LoopState().BackgroundTotalMs = 3000;
    services.nowUs += 10'000'000;
    UpdateFrameStats(false);
    // Of the 10 seconds, 3 were in the background: version 334 counts 10 - 3 = 7, version 333 all
    // 10.
    EXPECT_EQ(LoopState().PlaySeconds, version >= 334 ? 7 : 10);
    EXPECT_EQ(UpdateFrameStats(false), 0);  // uncounted calls never count
  }
  ResetFrameStats();
}

}  // namespace
}  // namespace engine
