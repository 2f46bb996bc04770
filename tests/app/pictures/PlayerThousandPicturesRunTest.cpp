// A thousand moving pictures in a real player run: a game folder written by the tools whose
// auto-start event shows 1000 pictures of the enemy image over the map (every third half
// transparent), waits two seconds, moves each of them to another place over 120 frames, then
// waits for the test to read the window. The case runs it on the software path and then on
// Direct3D 11; the frame rate the player kept while the pictures moved is printed (speed goals
// live in bench/frame), and the Direct3D 11 run's window is compared with the software run's:
// they agree within the pixel tests' tolerance, the map showing where no picture lies on both.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/app/pictures/PictureRunSupport.h"

namespace {

using namespace picture_run;

class PlayerThousandPicturesRun : public PictureRunFixture {
 protected:
  void RunAndCheck(std::map<bool, zd_test::WindowPixels>& frames);
};

constexpr int kPictures = 1000;
constexpr int kMoveFrames = 120;
// The frame pacing knows no frame rate for its first second and paces in whole milliseconds
// (17 ms frames) until its measured rate reaches 54: the rate is counted once the pacing holds
// frames to the microsecond, by the time the pictures start to move.
constexpr int kSettleFrames = 120;

// The game's script: the pictures shown, the settling wait, their moves, and the report.
GameSetup ThousandPicturesGame() {
  GameSetup setup;
  std::vector<EventCommand>& c = setup.script;
  // The pictures stay in the upper 300 rows; the rows below show the map alone.
  for (int i = 0; i < kPictures; ++i) {
    script::PictureOperands show;
    show.id = i + 1;
    show.x = (i * 37) % 600;
    show.y = (i * 23) % 276;
    show.opacity = i % 3 == 0 ? 128 : 255;
    show.name = "Picture/foe2.png";
    c.push_back(script::PictureCommand(show));
  }
  c.push_back(script::Wait(kSettleFrames));
  for (int i = 0; i < kPictures; ++i) {
    script::PictureOperands move;
    move.flags = 1;  // move
    move.id = i + 1;
    move.frames = kMoveFrames;
    move.x = (i * 53 + 11) % 600;
    move.y = (i * 29 + 7) % 276;
    move.opacity = i % 3 == 0 ? 128 : 255;
    c.push_back(script::PictureCommand(move));
  }
  c.push_back(script::Wait(kMoveFrames + 10));
  Append(c, Report("moved.txt", "moved", 1));
  return setup;
}

TEST_P(PlayerThousandPicturesRun, MovingPicturesEndWhereTheSoftwarePathShowsThem) {
  // The software run first, its window the reference of the device's, both made by this case.
  std::map<bool, zd_test::WindowPixels> frames;
  for (const bool software : {true, false}) {
    SCOPED_TRACE(software ? "software" : "direct3d11");
    runOn_ = software ? 1 : 0;
    RunAndCheck(frames);
    if (HasFatalFailure()) return;
  }
  runOn_ = -1;
  // The software frame is the reference; the device's blend may round by 2.
  ASSERT_EQ(frames.size(), 2u);
  const zd_test::WindowPixels& shot = frames[false];
  const zd_test::WindowPixels& software = frames[true];
  int differing = 0, firstX = -1, firstY = -1;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const std::uint32_t a = shot.At(x, y), b = software.At(x, y);
      bool differs = false;
      for (int shift : {0, 8, 16}) differs = differs || std::abs(Channel(a, shift) - Channel(b, shift)) > 2;
      if (differs && differing++ == 0) firstX = x, firstY = y;
    }
  EXPECT_EQ(differing, 0) << "first at (" << firstX << ", " << firstY << ")";
}

// One run on the path Software() names: the window after the moves, checked and kept in `frames`.
void PlayerThousandPicturesRun::RunAndCheck(std::map<bool, zd_test::WindowPixels>& frames) {
  const GameSetup setup = ThousandPicturesGame();
  // Frames counted while the pictures move: from the settling frames' end to the last frame
  // before the window is read (the read itself and the player's end are not frames of the game).
  using Clock = std::chrono::steady_clock;
  Clock::time_point from, previous, to;
  int fromFrame = 0, toFrame = 0;
  FreshRun run;
  run.player.lastPoll = 3000;
  run.player.onPoll = [&](PictureRunPlayer& p) {
    const Clock::time_point now = Clock::now();
    if (p.frames == kSettleFrames) from = now, fromFrame = p.frames;
    if (fromFrame > 0 && toFrame == 0 && !p.shown.empty()) to = previous, toFrame = p.frames - 1;
    previous = now;
  };
  const auto shots = RunAndRead(setup, run.player, {{"moved.txt", "thousand-moved"}});
  ASSERT_EQ(shots.size(), 1u);
  const double seconds = std::chrono::duration<double>(to - from).count();
  const double fps = toFrame > fromFrame && seconds > 0 ? (toFrame - fromFrame) / seconds : 0.0;
  std::printf("%s: %d frames with %d moving pictures, %.1f fps\n", Tag().c_str(), run.player.frames, kPictures, fps);
  RecordProperty("fps-" + Tag(), std::to_string(fps));

  const zd_test::WindowPixels& shot = shots[0];
  // Picture 999 (opaque, under only picture 1000, which lies apart) ended its move at
  // (998 x 53 + 11) mod 600 = 105, (998 x 29 + 7) mod 276 = 245.
  EXPECT_EQ(Wrong(shot, 105, 245, 40, 24, FoePixel, Software() ? 0 : 1), 0);
  // Below the pictures' rows the map alone.
  EXPECT_EQ(Wrong(shot, 0, 320, 640, 160, [](int, int) { return kGround; }), 0);
  frames[Software()] = shot;
}

// One case runs both paths (its parameter is the path of the second run).
INSTANTIATE_TEST_SUITE_P(SoftwareAndDirect3D11, PlayerThousandPicturesRun, ::testing::Values(false),
                         [](const ::testing::TestParamInfo<bool>&) { return "SoftwareThenDirect3D11"; });

}  // namespace
