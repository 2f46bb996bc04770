// Circles of radius 49,999,950 (a 999999 circle shown at 10000 %) whose centres lie off the
// screen's upper left corner, in real player runs on the software path, Direct3D 11 and
// Direct3D 9. The game shows a filled circle whose centre lies 45 degrees off, its arc through
// (160, 120), with an outlined one 30 degrees off (43.3 million pixels left, 25 million up of
// the arc) through (480, 360); then the same with the angles traded. Each screen stays for a
// few seconds' frames and the window is read: over the few hundred pixels a screen shows, such
// arcs lie within a hundredth of a pixel of their tangents, so the filled circle covers the
// half of the screen on the centre's side of its tangent and the outline runs along its
// tangent, white on the map's ground. The frame rate the player kept on each screen is printed
// (speed goals live in bench/frame).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/app/pictures/PictureRunSupport.h"

namespace corner_circle_run {

using namespace picture_run;

class CornerCircleRun : public PictureRunFixture {
 protected:
  void RunOn(bool direct3D9);
};

constexpr int kRadius = 49999950;
constexpr std::uint32_t kWhite = 0xFFFFFF;
// Frames each screen stays before its window is read; the first screen's rate is counted from
// the frame where the pacing holds frames to the microsecond (see the thousand pictures' run).
constexpr int kFirstHold = 240, kHold = 150, kSettleFrames = 120;

// A circle whose arc passes through (x, y), its centre `degrees` off the screen's rows towards
// the upper left.
struct Arc {
  int degrees, x, y;
  bool filled;
  double Cos() const { return std::cos(degrees * M_PI / 180); }
  double Sin() const { return std::sin(degrees * M_PI / 180); }
  // The picture's top-left corner: the centre less the radius.
  int Left() const { return x - static_cast<int>(std::lround(kRadius * Cos())) - kRadius; }
  int Top() const { return y - static_cast<int>(std::lround(kRadius * Sin())) - kRadius; }
  // How far (x, y) lies outside the arc's tangent at its point (negative: on the centre's side).
  double Beyond(int px, int py) const { return (px - x) * Cos() + (py - y) * Sin(); }
};

// The two screens: a filled circle through (160, 120) and an outline through (480, 360).
const Arc kScreens[2][2] = {{{45, 160, 120, true}, {30, 480, 360, false}},
                            {{30, 160, 120, true}, {45, 480, 360, false}}};

// The variable set to a value far beyond a command's literals (negative): 0 - (q x 1000 + r).
void SetFar(std::vector<EventCommand>& c, std::int32_t variable, int value) {
  const int big = -value;
  c.push_back(script::Operation(variable, big / 1000, 1000, script::kSet, script::kTimes));
  c.push_back(script::Operation(variable, variable, big % 1000, script::kSet, script::kPlus));
  c.push_back(script::Operation(variable, 0, variable, script::kSet, script::kMinus));
}

// Pictures 1 and 2 for a screen, their places through variables 10 to 13.
void ShowScreen(std::vector<EventCommand>& c, const Arc (&screen)[2]) {
  for (int i = 0; i < 2; ++i) {
    const Arc& arc = screen[i];
    SetFar(c, 2000010 + 2 * i, arc.Left());
    SetFar(c, 2000011 + 2 * i, arc.Top());
    script::PictureOperands o;
    o.flags = 3 << 4;  // size mode
    o.id = i + 1;
    o.divisionsX = o.divisionsY = 999999;
    o.zoom = 10000;
    o.x = 2000010 + 2 * i, o.y = 2000011 + 2 * i;
    o.name = arc.filled ? "<CIRCLE>" : "<CIRCLE>FRAME";
    c.push_back(script::PictureCommand(o));
  }
}

// Pixels of the window that are not as the screen's circles cover it: white well inside the
// filled one's tangent and along the outline's, the ground elsewhere, either within 1.5 pixels
// of a tangent; and rows the outline crosses with no white pixel within 1 of the crossing.
int OffTheCircles(const zd_test::WindowPixels& shot, const Arc (&screen)[2]) {
  const Arc& filled = screen[0];
  const Arc& outline = screen[1];
  int off = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const double inside = filled.Beyond(x, y), along = std::abs(outline.Beyond(x, y));
      const std::uint32_t p = Rgb(shot.At(x, y));
      if (inside < -1.5 && p != kWhite) ++off;
      if (inside > 1.5 && along > 1.5 && p != kGround) ++off;
    }
    // The crossing of row y: (x - x0) cos + (y - y0) sin = 0.
    const double crossing = outline.x - (y - outline.y) * outline.Sin() / outline.Cos();
    const int cx = static_cast<int>(std::lround(crossing));
    if (cx < 1 || cx > 638) continue;
    bool lit = false;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (y + dy >= 0 && y + dy < 480 && Rgb(shot.At(cx + dx, y + dy)) == kWhite) lit = true;
    if (!lit) ++off;
  }
  return off;
}

void CornerCircleRun::RunOn(bool direct3D9) {
  const std::string name = Software() ? "software" : direct3D9 ? "direct3d9" : "direct3d11";
  SCOPED_TRACE(name);
  GameSetup setup;
  if (direct3D9) setup.extraIni = "Old_DirectX_Use=1\r\n";
  std::vector<EventCommand>& c = setup.script;
  ShowScreen(c, kScreens[0]);
  c.push_back(script::Wait(kFirstHold));
  Append(c, Report("first.txt", "first", 1));
  ShowScreen(c, kScreens[1]);
  c.push_back(script::Wait(kHold));
  Append(c, Report("second.txt", "second", 2));

  // The frames each screen stayed, counted between the window reads (which are no frames of
  // the game): from the settled pacing to the frame before the first read, and from the frame
  // after it to the frame before the second.
  using Clock = std::chrono::steady_clock;
  Clock::time_point previous, marks[4];
  int frames[4] = {};
  FreshRun run;
  run.player.lastPoll = 3000;
  run.player.onPoll = [&](PictureRunPlayer& p) {
    const Clock::time_point now = Clock::now();
    if (p.frames == kSettleFrames) marks[0] = now, frames[0] = p.frames;
    if (frames[1] == 0 && p.shown.size() == 1) marks[1] = previous, frames[1] = p.frames - 1;
    if (frames[1] > 0 && frames[2] == 0 && p.frames == frames[1] + 2) marks[2] = now, frames[2] = p.frames;
    if (frames[2] > 0 && frames[3] == 0 && p.shown.size() == 2) marks[3] = previous, frames[3] = p.frames - 1;
    previous = now;
  };
  const auto shots = RunAndRead(setup, run.player, {{"first.txt", "corner-circles-first"},
                                                    {"second.txt", "corner-circles-second"}});
  ASSERT_EQ(shots.size(), 2u);
  for (int screen = 0; screen < 2; ++screen) {
    const double seconds = std::chrono::duration<double>(marks[2 * screen + 1] - marks[2 * screen]).count();
    const int counted = frames[2 * screen + 1] - frames[2 * screen];
    const double fps = counted > 0 && seconds > 0 ? counted / seconds : 0.0;
    std::printf("%s, screen %d: %d frames, %.1f fps\n", name.c_str(), screen + 1, counted, fps);
    RecordProperty("fps-" + name + "-" + std::to_string(screen + 1), std::to_string(fps));
    EXPECT_EQ(OffTheCircles(shots[screen], kScreens[screen]), 0) << "screen " << screen + 1;
  }
}

TEST_P(CornerCircleRun, HugeCirclesOffTheCornerShowTheirArcs) {
  RunOn(false);
  if (!Software() && !HasFatalFailure()) RunOn(true);
}

INSTANTIATE_TEST_SUITE_P(EveryBackEnd, CornerCircleRun, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Software" : "Direct3D11ThenDirect3D9";
                         });

}  // namespace corner_circle_run
