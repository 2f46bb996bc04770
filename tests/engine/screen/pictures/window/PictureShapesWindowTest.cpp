// Shape pictures sized and placed as a game that zooms or slides them does, a million pixels and
// more across, drawn by the band drawing on the software path, Direct3D 11 and Direct3D 9 and
// read back from the real window: every back end shows what the shape covers on the screen, and
// the devices' windows equal the software one but for pixels one off along an edge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/PlayerPictures.h"
#include "app/PlayerScreen.h"
#include "engine/screen/PictureList.h"
#include "engine/screen/PictureMove.h"
#include "engine/screen/PictureShow.h"
#include "platform/gpu/Gpu.h"
#include "tests/ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9WindowStart.h"
#include "tests/support/FarPictureCovers.h"
#include "tests/support/WindowPng.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"

namespace picture_shapes_window {

using namespace d3d9_window_start;

constexpr Path kPaths[] = {Path::Software, Path::Direct3D11, Path::Direct3D9};
constexpr std::uint32_t kWhite = 0xFFFFFFu;

struct Point {
  int x, y;
};

// One shape picture: its source, size, top-left and zoom; pixels it must light (one of the
// pixels within 1 of each) and pixels it must leave black.
struct ShapeCase {
  const char* name;
  const char* source;
  int width, height, x, y, zoom;
  std::vector<Point> lit, dark;
};

constexpr int kFar = 50000000;

const ShapeCase kCases[] = {
    // Apex a million (or a hundred million) pixels above, base below the screen: it covers it all.
    {"triangle-1m", "<TRI-UP>", 1000000, 1000000, 320 - 500000, 1000 - 1000000, 100,
     {{0, 0}, {639, 0}, {0, 479}, {620, 479}, {320, 240}}, {}},
    {"triangle-100m", "<TRI-UP>", 100000000, 100000000, 320 - kFar, 1000 - 2 * kFar, 100,
     {{0, 0}, {639, 0}, {0, 479}, {620, 479}, {320, 240}}, {}},
    // The diagonal x = y from (-499999, -499999) to (500000, 500000).
    {"line-1m", "<LINE>", 999999, 999999, -499999, -499999, 100, {{5, 5}, {100, 100}, {300, 300}, {479, 479}},
     {{125, 100}, {100, 125}, {599, 479}, {400, 300}}},
    // The same diagonal 5 pixels thick: a band some 7 columns wide about it.
    {"line5-1m", "<LINE-5>", 999999, 999999, -499999, -499999, 100,
     {{100, 100}, {98, 100}, {102, 100}, {300, 300}, {479, 479}}, {{108, 100}, {92, 100}, {599, 479}}},
    // Circles of radius 50M whose centres lie 50M below (top at row 240) and above (bottom at 240).
    {"circle-below", "<CIRCLE>", 2 * kFar, 2 * kFar, 320 - kFar, 240, 100,
     {{320, 241}, {320, 300}, {0, 479}, {620, 479}}, {{320, 237}, {0, 100}}},
    {"circle-below-outline", "<CIRCLE>FRAME", 2 * kFar, 2 * kFar, 320 - kFar, 240, 100,
     {{320, 240}, {2, 240}, {620, 240}}, {{320, 237}, {320, 300}, {0, 479}}},
    {"circle-above", "<CIRCLE>", 2 * kFar, 2 * kFar, 320 - kFar, 240 - 2 * kFar, 100,
     {{320, 239}, {320, 100}, {0, 0}, {639, 0}}, {{320, 243}, {0, 400}}},
    {"circle-above-outline", "<CIRCLE>FRAME", 2 * kFar, 2 * kFar, 320 - kFar, 240 - 2 * kFar, 100,
     {{320, 240}, {2, 240}, {620, 240}}, {{320, 243}, {320, 100}, {0, 0}}},
    // Gradients from white to black a million columns (rows) long: the shown part is white.
    {"gradx-999999x200", "<GRADX-999-000>", 999999, 200, 0, 100, 100, {{0, 100}, {320, 200}, {620, 299}},
     {{320, 97}, {320, 302}}},
    {"gradx-999999x2-zoomed", "<GRADX-999-000>", 999999, 2, 0, 100, 10000, {{0, 100}, {320, 200}, {620, 299}},
     {{320, 97}, {320, 302}}},
    {"grady-200x999999", "<GRADY-999-000>", 200, 999999, 100, 0, 100, {{100, 0}, {200, 240}, {299, 460}},
     {{97, 240}, {302, 240}}},
};

// The corner the marker box of each frame takes, left out of every comparison.
constexpr int kMarkX = 630, kMarkY = 470;

bool LitNear(const zd_test::WindowPixels& shown, Point p) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int x = p.x + dx, y = p.y + dy;
      if (x >= 0 && y >= 0 && x < shown.width && y < shown.height && shown.At(x, y) == kWhite) return true;
    }
  return false;
}

// Pixels where two windows differ by more than an edge one pixel off, the marker box aside.
int ApartBeyondTheEdge(const zd_test::WindowPixels& a, const zd_test::WindowPixels& b) {
  return far_picture_covers::ApartBeyondTheEdge(a, b, kMarkX - 1, kMarkY - 1);
}

// The frame of what `show` shows as picture 1 on the started library, drawn over black, read
// back once the frame's marker (a colour of its own per case) shows.
template <class Show>
zd_test::WindowPixels PictureFrame(Path path, std::uint32_t mark, const Show& show) {
  using namespace ZeDod;
  show();
  SetDrawTarget(BackScreenHandle);
  SetBlendModeState(0, 255);
  DrawBoxShape(0, 0, 640, 480, MakeScreenColor(0, 0, 0), 1);
  engine::UpdatePictures();
  engine::DrawPictureBand(0);
  SetBlendModeState(0, 255);
  DrawBoxShape(kMarkX, kMarkY, 640, 480, MakeScreenColor(mark >> 16 & 0xFF, mark >> 8 & 0xFF, mark & 0xFF), 1);
  ShowFrame(path);
  return ShownWhen(kMarkX + 5, kMarkY + 5, mark);
}

// The shape's frame: the shape shown as picture 1.
zd_test::WindowPixels ShapeFrame(Path path, const ShapeCase& c, std::uint32_t mark) {
  return PictureFrame(path, mark, [&] {
    engine::PictureShowArgs a;
    a.kind = 4;
    a.divisionsX = c.width;
    a.divisionsY = c.height;
    a.x = c.x;
    a.y = c.y;
    a.zoomX = a.zoomY = c.zoom;
    engine::ShowPictureRange(1, 1, c.source, a);
  });
}

class PictureShapesWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    if (!ZdGpuAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core context on this display";
  }
};

// Runs show(path) on each back end, the library started in a window and the pictures' screen
// and host set up; the pictures cleared after.
template <class Show>
void OnEveryBackEnd(const char* tag, Show show) {
  for (Path path : kPaths) {
    SCOPED_TRACE(Name(path));
    StartedLibrary started;
    ASSERT_EQ(StartLibraryInWindow(path, tag), 0);
    ASSERT_EQ(ZeDod::GetGraphicsApi(), ApiOf(path));
    PlayerScreenGraphics graphics;
    PlayerPictureHost host;
    engine::SetScreenGraphics(&graphics);
    engine::SetPictureHost(&host);
    engine::InstallPictureMoves();
    show(path);
    engine::ClearPictures(engine::ThePictureList(), false);
    engine::LoadedFileReferences().clear();
    engine::ThePictureStepHooks() = {};
    engine::SetPictureHost(nullptr);
    engine::SetScreenGraphics(nullptr);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST_F(PictureShapesWindow, HugeShapesShowWhatTheyCoverAlikeOnEveryBackEnd) {
  // seen[case][path]
  std::vector<std::vector<zd_test::WindowPixels>> seen(std::size(kCases));
  OnEveryBackEnd("picture-shapes", [&](Path path) {
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
      const ShapeCase& c = kCases[i];
      SCOPED_TRACE(c.name);
      const std::uint32_t mark = 0x102030u + static_cast<std::uint32_t>(i) * 0x0A0B0Cu;
      seen[i].push_back(ShapeFrame(path, c, mark));
      const zd_test::WindowPixels& shown = seen[i].back();
      ASSERT_EQ(shown.width, 640);
      zd_test::SaveShownPngAs(shown, std::string(c.name) + "-" + Name(path));
      for (Point p : c.lit) EXPECT_TRUE(LitNear(shown, p)) << "unlit near (" << p.x << ", " << p.y << ")";
      for (Point p : c.dark) EXPECT_EQ(shown.At(p.x, p.y), 0u) << "lit at (" << p.x << ", " << p.y << ")";
    }
  });
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    ASSERT_EQ(seen[i].size(), std::size(kPaths));
    for (std::size_t k = 1; k < std::size(kPaths); ++k)
      EXPECT_EQ(ApartBeyondTheEdge(seen[i][0], seen[i][k]), 0) << kCases[i].name << ": " << Name(kPaths[k])
                                                                << " against software";
  }
}

// =============================================================================================
// Pictures placed or sized beyond what a float or the software triangles' fixed point holds: an
// image on four corners far off the screen, 5 px lines ten, thirty and a hundred million pixels
// long, gradients mirrored or of negative size, triangles one pixel tall. The cover of each is
// computed from the picture's geometry (FarPictureCovers.h, which the player's run shares):
// every back end shows it but for pixels one off along an edge, and software equals each device
// so too.

std::string TexelPng() {
  const std::vector<std::uint8_t> png =
      zd_test::EncodeRgbPng(far_picture_covers::kTexelsWide, far_picture_covers::kTexelsHigh, far_picture_covers::TexelRgb());
  return std::string(png.begin(), png.end());
}

// The player's host with the one image as the game's picture file, drawn with nearest
// filtering so each texel shows whole on the devices as in software.
class TexelImageHost : public PlayerPictureHost {
 public:
  bool PictureFileExists(const std::string& name) override { return name == "texels.png"; }
  int LoadGraphFile(const std::string& name) override {
    return name == "texels.png" ? engine::GetScreenGraphics().LoadGraphFromMemory(TexelPng()) : -1;
  }
  int PictureFilterSetting() override { return 1; }
};

struct FarCase {
  std::string name;
  std::function<void()> show;
  std::function<std::uint32_t(int x, int y)> cover;  // the colour the picture gives the pixel
  int rowWidth = 0;  // when set: the lit pixels of each row clear of the screen's edges
};

void ShowSized(const char* source, int width, int height, int x, int y, int zoomX, int zoomY) {
  engine::PictureShowArgs a;
  a.kind = 4;
  a.divisionsX = width, a.divisionsY = height;
  a.x = x, a.y = y;
  a.zoomX = zoomX, a.zoomY = zoomY;
  engine::ShowPictureRange(1, 1, source, a);
}

std::vector<FarCase> FarCases() {
  using namespace far_picture_covers;
  std::vector<FarCase> cases;
  for (int left : {-9000, -100000}) {
    cases.push_back({"corners-at-" + std::to_string(left),
                     [left] {
                       const int corners[8] = {left, kCornersTop, kCornersRight, kCornersTop,
                                               left, kCornersBottom, kCornersRight, kCornersBottom};
                       engine::ShowPictureRangeFourCorner(1, 1, "texels.png", engine::PictureShowArgs{}, corners);
                     },
                     [left](int x, int y) { return FourCornerCover(left, x, y); }});
  }
  for (int length : {10000000, 30000000, 100000000}) {
    const int half = length / 2;
    cases.push_back({"line5-" + std::to_string(length / 1000000) + "m",
                     [=] { ShowSized("<LINE-5>", length - 1, length - 1, 1 - half, 1 - half, 100, 100); },
                     ThickDiagonalCover, kThickLineRow});
  }
  cases.push_back({"gradx-mirrored", [] { ShowSized("<GRADX-999-000>", 300, 200, 400, 100, -100, 100); },
                   ReversedGradientAcross});
  cases.push_back({"gradx-negative", [] { ShowSized("<GRADX-999-000>", -300, 200, 400, 100, 100, 100); },
                   ReversedGradientAcross});
  cases.push_back({"grady-mirrored", [] { ShowSized("<GRADY-999-000>", 200, 300, 100, 400, 100, -100); },
                   ReversedGradientDown});
  cases.push_back({"grady-negative", [] { ShowSized("<GRADY-999-000>", 200, -300, 100, 400, 100, 100); },
                   ReversedGradientDown});
  for (int width : {600, 20000, 1000000}) {
    const auto cover = [width](int x, int y) { return FlatTriangleCover(width, x, y); };
    cases.push_back({"triangle-up-1x" + std::to_string(width),
                     [width] { ShowSized("<TRI-UP>", width, 1, 320 - width / 2, 240, 100, 100); }, cover});
    if (width == 600)
      cases.push_back({"triangle-down-1x600",
                       [width] { ShowSized("<TRI-DOWN>", width, 1, 320 - width / 2, 240, 100, 100); }, cover});
  }
  return cases;
}

TEST_F(PictureShapesWindow, PicturesFarOffOrMirroredShowTheirComputedCoverOnEveryBackEnd) {
  const std::vector<FarCase> cases = FarCases();
  std::vector<std::vector<zd_test::WindowPixels>> seen(cases.size());
  for (Path path : kPaths) {
    SCOPED_TRACE(Name(path));
    StartedLibrary started;
    ASSERT_EQ(StartLibraryInWindow(path, "picture-shapes-far"), 0);
    ASSERT_EQ(ZeDod::GetGraphicsApi(), ApiOf(path));
    PlayerScreenGraphics graphics;
    TexelImageHost host;
    engine::SetScreenGraphics(&graphics);
    engine::SetPictureHost(&host);
    engine::InstallPictureMoves();
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const FarCase& c = cases[i];
      SCOPED_TRACE(c.name);
      const std::uint32_t mark = 0x203010u + static_cast<std::uint32_t>(i) * 0x0B0A0Cu;
      seen[i].push_back(PictureFrame(path, mark, c.show));
      const zd_test::WindowPixels& shown = seen[i].back();
      ASSERT_EQ(shown.width, 640);
      zd_test::SaveShownPngAs(shown, c.name + "-" + Name(path));
      EXPECT_EQ(ApartBeyondTheEdge(far_picture_covers::CoverPixels(c.cover), shown), 0) << "against the computed cover";
      for (int y = 8; c.rowWidth > 0 && y < kMarkY - 8; ++y) {
        int lit = 0;
        for (int x = 0; x < 640; ++x) lit += shown.At(x, y) != 0 ? 1 : 0;
        if (lit != c.rowWidth) {
          ADD_FAILURE() << "row " << y << " has " << lit << " lit pixels";
          break;
        }
      }
    }
    engine::ClearPictures(engine::ThePictureList(), false);
    engine::LoadedFileReferences().clear();
    engine::ThePictureStepHooks() = {};
    engine::SetPictureHost(nullptr);
    engine::SetScreenGraphics(nullptr);
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    ASSERT_EQ(seen[i].size(), std::size(kPaths));
    for (std::size_t k = 1; k < std::size(kPaths); ++k)
      EXPECT_EQ(ApartBeyondTheEdge(seen[i][0], seen[i][k]), 0) << cases[i].name << ": " << Name(kPaths[k])
                                                                << " against software";
  }
}
// ============================================================================ end of the block


// ---------------------------------------------------------------- circles off a corner
// Circles whose centres lie off the screen's upper left corner, 45 and 30 degrees from its rows
// (at 30 degrees and radius 50M: 43.3M to the left, 25M up), so that the arc runs through the
// screen's centre; radii of 500,000, 5,000,000 and 49,999,950 (the last a 999999 circle shown at
// 10000 %). Filled, a pixel lies inside by its distance from the centre; outlined, the arc's
// pixels lie on it and every row it crosses on the screen shows one.

struct CornerCircle {
  double degrees;
  int radius;  // 49999950: a 999999 circle at 10000 %
  bool outline;
};

const CornerCircle kCornerCircles[] = {
    {45, 500000, false},   {45, 500000, true},   {45, 5000000, false}, {45, 5000000, true},
    {45, 49999950, false}, {45, 49999950, true}, {30, 500000, false},  {30, 500000, true},
    {30, 5000000, false},  {30, 5000000, true},  {30, 49999950, false}, {30, 49999950, true},
};

struct Centre {
  long long x, y;
};

Centre CornerCentre(const CornerCircle& c) {
  const double angle = c.degrees * 3.14159265358979323846 / 180;
  return {320 - std::llround(c.radius * std::cos(angle)), 240 - std::llround(c.radius * std::sin(angle))};
}

ShapeCase CornerCase(const CornerCircle& c, std::string* name) {
  const Centre centre = CornerCentre(c);
  *name = "corner-circle-" + std::to_string(static_cast<int>(c.degrees)) + "-" + std::to_string(c.radius) +
          (c.outline ? "-outline" : "");
  const char* source = c.outline ? "<CIRCLE>FRAME" : "<CIRCLE>";
  const int left = static_cast<int>(centre.x - c.radius), top = static_cast<int>(centre.y - c.radius);
  if (c.radius == 49999950) return {name->c_str(), source, 999999, 999999, left, top, 10000, {}, {}};
  return {name->c_str(), source, 2 * c.radius, 2 * c.radius, left, top, 100, {}, {}};
}

// The pixels that differ from the circle's cover by more than the edge: lit more than a pixel
// outside the circle or unlit more than a pixel inside it; outlined, lit more than one and a half
// pixels off the arc, or a row crossing it with no lit pixel within 1 of the crossing.
int OffTheCover(const zd_test::WindowPixels& shown, const CornerCircle& c) {
  using Wide = __int128;
  const Centre centre = CornerCentre(c);
  const Wide r = c.radius;
  // Squared distances, doubled: whole and half pixels alike.
  const auto within = [&](Wide d2, double by) {
    const Wide reach = 2 * r + static_cast<Wide>(2 * by);
    return 4 * d2 <= reach * reach;
  };
  int off = 0;
  for (int y = 0; y < shown.height; ++y) {
    const Wide dy = y - centre.y;
    for (int x = 0; x < shown.width; ++x) {
      if (x >= kMarkX - 1 && y >= kMarkY - 1) continue;
      const Wide dx = x - centre.x, d2 = dx * dx + dy * dy;
      const bool lit = shown.At(x, y) == kWhite;
      if (!c.outline) {
        if (lit ? !within(d2, 1) : within(d2, -1)) ++off;
      } else if (lit && (!within(d2, 1.5) || within(d2, -1.5))) {
        ++off;
      }
    }
    if (!c.outline) continue;
    const long double across = static_cast<long double>(r) * r - static_cast<long double>(dy) * dy;
    if (across < 0) continue;
    const long long x = centre.x + std::llround(std::sqrt(across));
    if (x < 1 || x >= shown.width - 1 || (x >= kMarkX - 2 && y >= kMarkY - 2)) continue;
    if (!LitNear(shown, {static_cast<int>(x), y})) ++off;
  }
  return off;
}

TEST_F(PictureShapesWindow, CirclesOffACornerShowTheirCoverAlikeOnEveryBackEnd) {
  std::vector<std::vector<zd_test::WindowPixels>> seen(std::size(kCornerCircles));
  OnEveryBackEnd("picture-corner-circles", [&](Path path) {
    for (std::size_t i = 0; i < std::size(kCornerCircles); ++i) {
      std::string name;
      const ShapeCase c = CornerCase(kCornerCircles[i], &name);
      SCOPED_TRACE(name);
      const std::uint32_t mark = 0x203040u + static_cast<std::uint32_t>(i) * 0x0B0A0Du;
      seen[i].push_back(ShapeFrame(path, c, mark));
      const zd_test::WindowPixels& shown = seen[i].back();
      ASSERT_EQ(shown.width, 640);
      zd_test::SaveShownPngAs(shown, name + "-" + Name(path));
      EXPECT_EQ(OffTheCover(shown, kCornerCircles[i]), 0);
    }
  });
  for (std::size_t i = 0; i < std::size(kCornerCircles); ++i) {
    ASSERT_EQ(seen[i].size(), std::size(kPaths));
    for (std::size_t k = 1; k < std::size(kPaths); ++k)
      EXPECT_EQ(ApartBeyondTheEdge(seen[i][0], seen[i][k]), 0)
          << kCornerCircles[i].degrees << " degrees, radius " << kCornerCircles[i].radius << ": " << Name(kPaths[k])
          << " against software";
  }
}
}  // namespace picture_shapes_window
