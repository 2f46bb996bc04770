// Pictures placed or sized far past the screen, as a game that zooms, slides or deforms them
// does, in real player runs on the software path, Direct3D 11 and Direct3D 9. The game shows one
// case a screen, each for some seconds' frames, and the window is read at its end:
// - circles of radius 49,999,950 (a 999999 circle shown at 10000 %) whose centres lie off the
//   screen's upper left corner: a filled circle whose centre lies 45 degrees off, its arc
//   through (160, 120), with an outlined one 30 degrees off (43.3 million pixels left, 25
//   million up of the arc) through (480, 360); then the same with the angles traded. Over the
//   few hundred pixels a screen shows, such arcs lie within a hundredth of a pixel of their
//   tangents, so the filled circle covers the half of the screen on the centre's side of its
//   tangent and the outline runs along its tangent, white on the map's ground;
// - an image on four corners whose left ones lie 9000 and 100,000 pixels left of the screen;
// - 5 px lines along the diagonal 10, 30 and 100 million pixels long;
// - gradients mirrored and of negative size, across and down;
// - triangles one pixel tall, 600, 20,000 and a million pixels wide.
// Each of the others shows the cover FarPictureCovers.h computes, but for pixels one off along
// an edge. The game writes, at each screen's end, the frames the player drew in the last full
// second (its own count, from the pacing's clock): every screen shows that second whole, and
// frames held for a third of a second or more (a stall) leave fewer than the floor. The counts
// are printed; the speed goal itself lives in bench/frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/app/pictures/PictureRunSupport.h"
#include "tests/support/FarPictureCovers.h"

namespace far_pictures_run {

using namespace picture_run;
namespace covers = far_picture_covers;

class FarPicturesRun : public PictureRunFixture {
 protected:
  // Runs the screens named (all when none is named) on the back end; the names of those whose
  // frame count fell under the stall floor.
  std::vector<std::string> RunOn(bool direct3D9, const std::vector<std::string>& only = {}, bool last = true);
  // Runs every screen; a screen under the floor runs once more alone, where it must hold it.
  void RunEveryScreenOn(bool direct3D9);
};

constexpr int kRadius = 49999950;
constexpr std::uint32_t kWhite = 0xFFFFFF;
// Frames each screen stays before its window is read: the first also settles the pacing (the
// first second knows no rate). The player counts its drawn frames per full second of its clock;
// a screen stays long enough that the last such second before its read lies within it.
constexpr int kFirstHold = 240, kHold = 130;
// Fewer drawn frames in a screen's last full second mean frames of a third of a second or more
// throughout: the stalls this run is for (seconds a frame before, the more in a sanitizer
// build). A busy machine's sanitizer build draws a dozen or more, but a machine starved for a
// whole second (seen once on a CI machine building beside the run) draws one: a screen under
// the floor runs again in a game of its own, where a real stall stays under it.
constexpr int kStallFloor = 3;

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

// The two circle screens: a filled circle through (160, 120) and an outline through (480, 360).
const Arc kArcScreens[2][2] = {{{45, 160, 120, true}, {30, 480, 360, false}},
                               {{30, 160, 120, true}, {45, 480, 360, false}}};

// The variable set to a value beyond a command's literals (either sign): |value| as
// q x 1000 + r, then 0 less it when negative.
void SetWide(std::vector<EventCommand>& c, std::int32_t variable, int value) {
  const int big = std::abs(value);
  c.push_back(script::Operation(variable, big / 1000, 1000, script::kSet, script::kTimes));
  c.push_back(script::Operation(variable, variable, big % 1000, script::kSet, script::kPlus));
  if (value < 0) c.push_back(script::Operation(variable, 0, variable, script::kSet, script::kMinus));
}

// A shape picture (size mode) as picture `id`: its size and place, each given directly when a
// command's literal holds it and through variables 2000020 on otherwise.
constexpr int kLiteralLimit = 999999;
void ShowShape(std::vector<EventCommand>& c, int id, const char* source, int width, int height, int x, int y,
               int zoom = 100, int zoomMode = 0) {
  std::int32_t next = 2000020;
  const auto operand = [&](int value) {
    if (std::abs(value) <= kLiteralLimit) return value;
    SetWide(c, next, value);
    return next++;
  };
  script::PictureOperands o;
  o.flags = 3 << 4 | zoomMode << 20;  // size mode; zoom mode 1 zooms the rows alone, 2 the columns
  o.id = id;
  o.divisionsX = operand(width), o.divisionsY = operand(height);
  o.x = operand(x), o.y = operand(y);
  o.zoom = zoom;
  o.name = source;
  c.push_back(script::PictureCommand(o));
}

void Erase(std::vector<EventCommand>& c, int id) {
  script::PictureOperands o;
  o.flags = 2;
  o.id = id;
  o.divisionsX = 0;  // no delay
  c.push_back(script::PictureCommand(o));
}

// Pictures 1 and 2 for a circle screen.
void ShowArcs(std::vector<EventCommand>& c, const Arc (&screen)[2]) {
  for (int i = 0; i < 2; ++i) {
    const Arc& arc = screen[i];
    ShowShape(c, i + 1, arc.filled ? "<CIRCLE>" : "<CIRCLE>FRAME", 999999, 999999, arc.Left(), arc.Top(), 10000);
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

// Pixels apart from the cover (on the map's ground) beyond an edge one pixel off; with a row
// width, also each row clear of the screen's edges that lights another number of pixels.
int OffTheCover(const zd_test::WindowPixels& shot, const std::function<std::uint32_t(int, int)>& cover,
                int rowWidth) {
  zd_test::WindowPixels shown = shot;
  for (std::uint32_t& p : shown.pixels) p = Rgb(p);
  int off = covers::ApartBeyondTheEdge(covers::CoverPixels(cover, kGround), shown);
  for (int y = 8; rowWidth > 0 && y < 472; ++y) {
    int lit = 0;
    for (int x = 0; x < 640; ++x) lit += shown.At(x, y) != kGround ? 1 : 0;
    if (lit != rowWidth) ++off;
  }
  return off;
}

// One screen of the game: what it shows, and the pixels of its window read that are off.
struct Screen {
  std::string name;
  std::function<void(std::vector<EventCommand>&)> show;
  std::function<int(const zd_test::WindowPixels&)> off;
};

std::vector<Screen> Screens() {
  std::vector<Screen> screens;
  for (int i = 0; i < 2; ++i)
    screens.push_back({"corner-circles-" + std::to_string(i + 1),
                       [i](std::vector<EventCommand>& c) { ShowArcs(c, kArcScreens[i]); },
                       [i](const zd_test::WindowPixels& shot) { return OffTheCircles(shot, kArcScreens[i]); }});
  const auto cover = [](std::function<std::uint32_t(int, int)> f, int rowWidth = 0) {
    return [f, rowWidth](const zd_test::WindowPixels& shot) { return OffTheCover(shot, f, rowWidth); };
  };
  for (int left : {-9000, -100000}) {
    screens.push_back({"corners-at-" + std::to_string(left),
                       [left](std::vector<EventCommand>& c) {
                         Erase(c, 2);
                         c.push_back(Set(9000123, 1));  // the picture's texels drawn whole
                         script::PictureOperands o;
                         o.flags = 0x4000000;  // four corners, a file
                         o.id = 1;
                         o.x = left, o.y = covers::kCornersTop;
                         o.name = "Picture/texels.png";
                         EventCommand show = script::PictureCommand(o);
                         show.args.resize(26, 0);
                         const int more[6] = {covers::kCornersRight, covers::kCornersTop,   left,
                                              covers::kCornersBottom, covers::kCornersRight, covers::kCornersBottom};
                         for (int k = 0; k < 6; ++k) show.args[20 + static_cast<std::size_t>(k)] = more[k];
                         c.push_back(show);
                       },
                       cover([left](int x, int y) { return covers::FourCornerCover(left, x, y); })});
  }
  for (int length : {10000000, 30000000, 100000000}) {
    const int half = length / 2;
    screens.push_back({"line5-" + std::to_string(length / 1000000) + "m",
                       [=](std::vector<EventCommand>& c) {
                         ShowShape(c, 1, "<LINE-5>", length - 1, length - 1, 1 - half, 1 - half);
                       },
                       cover(covers::ThickDiagonalCover, covers::kThickLineRow)});
  }
  // Zoom mode 2 zooms the columns alone, 1 the rows.
  screens.push_back({"gradx-mirrored",
                     [](std::vector<EventCommand>& c) { ShowShape(c, 1, "<GRADX-999-000>", 300, 200, 400, 100, -100, 2); },
                     cover(covers::ReversedGradientAcross)});
  screens.push_back({"gradx-negative",
                     [](std::vector<EventCommand>& c) { ShowShape(c, 1, "<GRADX-999-000>", -300, 200, 400, 100); },
                     cover(covers::ReversedGradientAcross)});
  screens.push_back({"grady-mirrored",
                     [](std::vector<EventCommand>& c) { ShowShape(c, 1, "<GRADY-999-000>", 200, 300, 100, 400, -100, 1); },
                     cover(covers::ReversedGradientDown)});
  screens.push_back({"grady-negative",
                     [](std::vector<EventCommand>& c) { ShowShape(c, 1, "<GRADY-999-000>", 200, -300, 100, 400); },
                     cover(covers::ReversedGradientDown)});
  for (int width : {600, 20000, 1000000}) {
    screens.push_back({"triangle-1x" + std::to_string(width),
                       [width](std::vector<EventCommand>& c) {
                         ShowShape(c, 1, "<TRI-UP>", width, 1, 320 - width / 2, 240);
                       },
                       cover([width](int x, int y) { return covers::FlatTriangleCover(width, x, y); })});
  }
  return screens;
}

std::vector<std::string> FarPicturesRun::RunOn(bool direct3D9, const std::vector<std::string>& only, bool last) {
  direct3D9_ = direct3D9;
  const std::string name = Tag();
  SCOPED_TRACE(name);
  std::vector<Screen> screens = Screens();
  if (!only.empty()) {
    std::vector<Screen> named;
    for (Screen& screen : screens)
      if (std::find(only.begin(), only.end(), screen.name) != only.end()) named.push_back(std::move(screen));
    screens = std::move(named);
  }
  std::vector<std::string> low;
  GameSetup setup;
  if (direct3D9) setup.extraIni = "Old_DirectX_Use=1\r\n";
  std::vector<EventCommand>& c = setup.script;
  std::vector<std::pair<std::string, std::string>> files;
  for (std::size_t i = 0; i < screens.size(); ++i) {
    screens[i].show(c);
    c.push_back(script::Wait(i == 0 ? kFirstHold : kHold));
    // The file holds the frames the player drew in its last full second (system value 32).
    const std::string file = "screen" + std::to_string(i + 1) + ".txt";
    Append(c, Report(file, "\\sys[32]", static_cast<int>(i + 1)));
    files.push_back({file, screens[i].name});
  }
  FreshRun run;
  run.player.lastPoll = 6000;
  const auto shots = RunAndRead(setup, run.player, files);
  EXPECT_EQ(shots.size(), screens.size());
  if (shots.size() != screens.size()) return low;
  for (std::size_t i = 0; i < screens.size(); ++i) {
    SCOPED_TRACE(screens[i].name);
    const int drawn = std::atoi(ReadGameFile(files[i].first).c_str());
    std::printf("%s, %s: %d frames drawn in its last full second\n", name.c_str(), screens[i].name.c_str(), drawn);
    RecordProperty("fps-" + name + "-" + screens[i].name, std::to_string(drawn));
    if (last) EXPECT_GE(drawn, kStallFloor);
    else if (drawn < kStallFloor) low.push_back(screens[i].name);
    EXPECT_EQ(screens[i].off(shots[i]), 0);
  }
  return low;
}

void FarPicturesRun::RunEveryScreenOn(bool direct3D9) {
  const std::vector<std::string> low = RunOn(direct3D9, {}, false);
  if (!low.empty() && !HasFailure()) RunOn(direct3D9, low, true);
}

TEST_P(FarPicturesRun, PicturesFarOffShowTheirCoverWithoutAStall) {
  RunEveryScreenOn(false);
  if (!Software() && !HasFatalFailure()) RunEveryScreenOn(true);
}

INSTANTIATE_TEST_SUITE_P(EveryBackEnd, FarPicturesRun, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Software" : "Direct3D11ThenDirect3D9";
                         });

}  // namespace far_pictures_run
