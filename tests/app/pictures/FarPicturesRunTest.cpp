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
// - triangles one pixel tall, 600, 20,000 and a million pixels wide;
// - images zoomed to 32,000, 33,280 and 66,000 pixels a side, their edges past 16,000 pixels
//   off the screen (one with its far edges on it, one mirrored), a divided image's cell, an
//   image turned at 66,000 pixels a side (mirrored too, and in old data, which turns it
//   through the rotated blit), an image on four corners 66,000 pixels apart;
// - text at zoom 5200 % and 20000 %, its shown glyph 16,000 and 20,000 pixels from its
//   origin, and turned at 5200 % about an origin some 14,000 pixels off.
// Each of the others shows the cover FarPictureCovers.h computes (the text FreeType's glyphs
// zoomed), but for pixels one off along an edge; and the devices' windows of the zoomed
// pictures and texts equal the software path's but for those pixels. The game writes, at each
// screen's end, the frames the player drew in the last full second (its own count, from the
// pacing's clock): every screen shows that second whole, and frames held for a third of a
// second or more (a stall) leave fewer than the floor. The counts are printed; the speed goal
// itself lives in bench/frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/app/pictures/FreeTypeInk.h"
#include "tests/app/pictures/PictureRunSupport.h"
#include "tests/support/FarPictureCovers.h"

namespace far_pictures_run {

using namespace picture_run;
namespace covers = far_picture_covers;

// The window read at each screen's end, by the screen's name.
using Shots = std::map<std::string, zd_test::WindowPixels>;

class FarPicturesRun : public PictureRunFixture {
 protected:
  // Runs the screens named (all when none is named) on the back end, a game for each data
  // version they need; the names of those whose frame count fell under the stall floor. Each
  // window read is kept in `shots` when given.
  std::vector<std::string> RunOn(bool direct3D9, const std::vector<std::string>& only = {}, bool last = true,
                                 Shots* shots = nullptr);
  // Runs every screen; a screen under the floor runs once more alone, where it must hold it.
  void RunEveryScreenOn(bool direct3D9, Shots* shots = nullptr);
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

// A command's operand for the value: the value itself when a literal holds it, else the next of
// variables 2000020 on, set to it.
constexpr int kLiteralLimit = 999999;
class WideOperands {
 public:
  explicit WideOperands(std::vector<EventCommand>& c) : c_(c) {}
  int operator()(int value) {
    if (std::abs(value) <= kLiteralLimit) return value;
    SetWide(c_, next_, value);
    return next_++;
  }

 private:
  std::vector<EventCommand>& c_;
  std::int32_t next_ = 2000020;
};

// A shape picture (size mode) as picture `id`: its size and place, each given directly when a
// command's literal holds it and through variables otherwise.
void ShowShape(std::vector<EventCommand>& c, int id, const char* source, int width, int height, int x, int y,
               int zoom = 100, int zoomMode = 0) {
  WideOperands operand(c);
  script::PictureOperands o;
  o.flags = 3 << 4 | zoomMode << 20;  // size mode; zoom mode 1 zooms the rows alone, 2 the columns
  o.id = id;
  o.divisionsX = operand(width), o.divisionsY = operand(height);
  o.x = operand(x), o.y = operand(y);
  o.zoom = zoom;
  o.name = source;
  c.push_back(script::PictureCommand(o));
}

// An image picture as picture 1: the image divided into columns x rows cells showing
// `pattern`, its anchor point (x, y) (anchor 1: its centre), zooms across and down in percent
// (negative mirrors), turned by `angle` tenths of a degree.
struct ImageShow {
  const char* name;
  int x, y, zoomX, zoomY;
  int angle = 0, anchor = 0, columns = 1, rows = 1, pattern = 1;
};
void ShowImage(std::vector<EventCommand>& c, const ImageShow& image) {
  WideOperands operand(c);
  script::PictureOperands o;
  o.flags = image.anchor << 12 | 3 << 20;  // zoom mode 3: across in operand 10, down in 19
  o.id = 1;
  o.divisionsX = image.columns, o.divisionsY = image.rows, o.pattern = image.pattern;
  o.x = operand(image.x), o.y = operand(image.y);
  o.zoom = operand(image.zoomX);
  o.angle = image.angle;
  o.name = image.name;
  EventCommand show = script::PictureCommand(o);
  show.args.resize(20, 0);
  show.args[19] = operand(image.zoomY);
  c.push_back(show);
}

// A text picture as picture 1, its top-left at (x, y) (turned about it by `angle` tenths of a
// degree).
void ShowText(std::vector<EventCommand>& c, const std::string& text, int x, int y, int zoom, int angle = 0) {
  script::PictureOperands o;
  o.flags = 0x20;
  o.id = 1;
  o.x = x, o.y = y;
  o.zoom = zoom;
  o.angle = angle;
  o.name = text;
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

// One screen of the game: what it shows, and the pixels of its window read that are off; the
// data version of the game it runs in; whether the devices' windows must equal the software
// path's.
struct Screen {
  std::string name;
  std::function<void(std::vector<EventCommand>&)> show;
  std::function<int(const zd_test::WindowPixels&)> off;
  int editVersion = 350;
  bool alike = false;
};

// The text of the text screens, in the game font (IPA Gothic, plain glyphs) at its size.
constexpr const char* kText = "Start Game Start Game Start Game";
constexpr int kFontSize = 22;
// The text's glyphs at its size from (0, 0); the pen position of its last glyph and the width
// of the line.
struct TextInk {
  freetype_ink::Ink ink;
  std::vector<int> pens;
  int width = 0;
  TextInk() { ink = freetype_ink::FreeTypeText(kText, kFontSize, 0, 0, &pens, &width); }
};
const TextInk& TheTextInk() {
  static const TextInk ink;
  return ink;
}
// The text zoomed by `zoom` (per cent) and turned by `angle` tenths of a degree about its
// top-left (x, y): white where the glyph pixel a pixel's centre falls in is inked.
std::uint32_t TextCover(int x, int y, int zoom, int angle, int px, int py) {
  const double a = angle * M_PI / 1800, z = zoom / 100.0;
  const double dx = px + 0.5 - x, dy = py + 0.5 - y;
  const double u = (dx * std::cos(a) + dy * std::sin(a)) / z, v = (dy * std::cos(a) - dx * std::sin(a)) / z;
  const int gx = static_cast<int>(std::floor(u)), gy = static_cast<int>(std::floor(v));
  return TheTextInk().ink.At(gx, gy) ? kWhite : 0;
}

// Images and texts zoomed, turned and placed far past the screen: the screens whose windows the
// devices must show alike with the software path.
void AppendZoomScreens(std::vector<Screen>& screens) {
  const auto cover = [](std::function<std::uint32_t(int, int)> f) {
    return [f](const zd_test::WindowPixels& shot) { return OffTheCover(shot, f, 0); };
  };
  const auto add = [&](std::string name, std::function<void(std::vector<EventCommand>&)> show,
                       std::function<int(const zd_test::WindowPixels&)> off, int editVersion = 350) {
    screens.push_back({std::move(name), std::move(show), std::move(off), editVersion, true});
  };
  constexpr int T = covers::kZoomTexels;
  // The 40 x 40 image zoomed to `side` pixels a side (negative: mirrored both ways) from (x, y):
  // a texel corner on the screen, the image's edges past 16,000 pixels off it.
  struct Zoomed {
    const char* name;
    int side, x, y;
  };
  const Zoomed zoomed[] = {
      {"image-32000", 32000, 320 - 21 * 800, 240 - 21 * 800},
      {"image-33280", 33280, 320 - 20 * 832, 240 - 20 * 832},
      {"image-66000", 66000, 320 - 10 * 1650, 240 - 10 * 1650},
      {"image-66000-far-edges", 66000, 500 - 66000, 400 - 66000},
      {"image-66000-mirrored", -66000, 320 + 11 * 1650, 240 + 11 * 1650},
  };
  for (const Zoomed& z : zoomed) {
    const int zoom = z.side * 100 / T;
    add(z.name, [z, zoom](std::vector<EventCommand>& c) { ShowImage(c, {"Picture/zoom.png", z.x, z.y, zoom, zoom}); },
        cover([z](int x, int y) {
          return covers::StretchedCover(covers::ZoomTexel, T, T, z.x, z.y, z.x + z.side, z.y + z.side, x, y);
        }));
  }
  // The image divided into 2 x 2 cells, its last cell (texels 20..39 across and down) zoomed
  // to 33,000 pixels a side from past -19,000.
  add("divided-image-33000",
      [](std::vector<EventCommand>& c) {
        ShowImage(c, {"Picture/zoom.png", 320 - 12 * 1650, 240 - 12 * 1650, 165000, 165000, 0, 0, 2, 2, 4});
      },
      cover([](int x, int y) {
        const int left = 320 - 12 * 1650, top = 240 - 12 * 1650;
        return covers::StretchedCover([](int u, int v) { return covers::ZoomTexel(20 + u, 20 + v); }, 20, 20, left,
                                      top, left + 33000, top + 33000, x, y);
      }));
  // The 2 x 2 image at 66,000 pixels a side turned by 60 degrees about its centre, 20,000 pixels
  // up and left along its rows from the screen's centre: the border between its rows crosses
  // the screen there (mirrored across: its columns swap).
  const double a = 600 * M_PI / 1800, half = 33000;
  const int cx = static_cast<int>(std::lround(320 - 20000 * std::cos(a)));
  const int cy = static_cast<int>(std::lround(240 - 20000 * std::sin(a)));
  for (int mirror : {1, -1}) {
    add(mirror > 0 ? "turned-66000" : "turned-66000-mirrored",
        [=](std::vector<EventCommand>& c) {
          ShowImage(c, {"Picture/quad.png", cx, cy, mirror * 3300000, 3300000, 600, 1});
        },
        cover([=](int x, int y) {
          return covers::ParallelogramCover(covers::QuadTexel, 2, 2, cx, cy, mirror * half * std::cos(a),
                                            mirror * half * std::sin(a), -half * std::sin(a), half * std::cos(a), x, y);
        }));
  }
  // Old data turns an image through the rotated blit: the 40 x 40 image at 66,000 pixels a side,
  // turned by 60 degrees about a centre 26,000 pixels up, texel (30, 35)'s corner on the screen's
  // centre.
  const double ox = 10 * 1650 * std::cos(a) - 15 * 1650 * std::sin(a), oy = 10 * 1650 * std::sin(a) + 15 * 1650 * std::cos(a);
  const int ocx = static_cast<int>(std::lround(320 - ox)), ocy = static_cast<int>(std::lround(240 - oy));
  add("turned-66000-old-data",
      [=](std::vector<EventCommand>& c) { ShowImage(c, {"Picture/zoom.png", ocx, ocy, 165000, 165000, 600, 1}); },
      cover([=](int x, int y) {
        return covers::ParallelogramCover(covers::ZoomTexel, T, T, ocx, ocy, half * std::cos(a), half * std::sin(a),
                                          -half * std::sin(a), half * std::cos(a), x, y);
      }),
      229);
  // The 2 x 2 image on the parallelogram about the screen's centre with half axes (33000, 0)
  // and (6000, 33000): its corners 33,000 pixels above and below, 32,680 to 39,320 left and
  // right.
  add("four-corners-66000",
      [](std::vector<EventCommand>& c) {
        script::PictureOperands o;
        o.flags = 0x4000000;  // four corners, a file
        o.id = 1;
        o.x = 320 - 33000 - 6000, o.y = 240 - 33000;
        o.name = "Picture/quad.png";
        EventCommand show = script::PictureCommand(o);
        show.args.resize(26, 0);
        const int more[6] = {320 + 33000 - 6000, 240 - 33000, 320 - 33000 + 6000, 240 + 33000, 320 + 33000 + 6000,
                             240 + 33000};
        for (int k = 0; k < 6; ++k) show.args[20 + static_cast<std::size_t>(k)] = more[k];
        c.push_back(show);
      },
      cover([](int x, int y) { return covers::ParallelogramCover(covers::QuadTexel, 2, 2, 320, 240, 33000, 0, 6000, 33000, x, y); }));
  // The text zoomed with its last glyph on the screen (16,000 and 20,000 pixels from its
  // origin), the point 7 tenths across it at the screen's centre, row 14 of its line on the
  // screen's middle row. (Turned, the glyph before it stays off the screen: its centre, off the
  // screen, is truncated toward zero, which may put it a pixel further off.)
  const TextInk& text = TheTextInk();
  const double lastMiddle = text.pens.back() + 0.7 * (text.width - text.pens.back());
  struct Zooming {
    const char* name;
    int zoom, angle;
  };
  for (const Zooming& t : {Zooming{"text-5200", 5200, 0}, Zooming{"text-20000", 20000, 0},
                           Zooming{"text-5200-turned", 5200, 300}}) {
    const double z = t.zoom / 100.0, turn = t.angle * M_PI / 1800;
    const double along = z * lastMiddle, down = z * 14;
    const int x = static_cast<int>(std::lround(320 - along * std::cos(turn) + down * std::sin(turn)));
    const int y = static_cast<int>(std::lround(240 - along * std::sin(turn) - down * std::cos(turn)));
    add(t.name, [=](std::vector<EventCommand>& c) { ShowText(c, kText, x, y, t.zoom, t.angle); },
        cover([=](int px, int py) { return TextCover(x, y, t.zoom, t.angle, px, py); }));
  }
}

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
  AppendZoomScreens(screens);
  return screens;
}

std::vector<std::string> FarPicturesRun::RunOn(bool direct3D9, const std::vector<std::string>& only, bool last,
                                              Shots* shots) {
  direct3D9_ = direct3D9;
  const std::string name = Tag();
  SCOPED_TRACE(name);
  std::vector<Screen> all = Screens();
  std::map<int, std::vector<Screen>> games;  // by data version
  for (Screen& screen : all)
    if (only.empty() || std::find(only.begin(), only.end(), screen.name) != only.end())
      games[screen.editVersion].push_back(std::move(screen));
  std::vector<std::string> low;
  for (auto& [editVersion, screens] : games) {
    GameSetup setup;
    if (direct3D9) setup.extraIni = "Old_DirectX_Use=1\r\n";
    setup.editVersion = editVersion;
    setup.fontSmoothing = 1;  // plain glyphs
    setup.gameFont = "IPAGothic";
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
    const auto read = RunAndRead(setup, run.player, files);
    EXPECT_EQ(read.size(), screens.size());
    if (read.size() != screens.size()) return low;
    for (std::size_t i = 0; i < screens.size(); ++i) {
      SCOPED_TRACE(screens[i].name);
      const int drawn = std::atoi(ReadGameFile(files[i].first).c_str());
      std::printf("%s, %s: %d frames drawn in its last full second\n", name.c_str(), screens[i].name.c_str(), drawn);
      RecordProperty("fps-" + name + "-" + screens[i].name, std::to_string(drawn));
      if (last) EXPECT_GE(drawn, kStallFloor);
      else if (drawn < kStallFloor) low.push_back(screens[i].name);
      EXPECT_EQ(screens[i].off(read[i]), 0);
      if (shots != nullptr) (*shots)[screens[i].name] = read[i];
    }
  }
  return low;
}

void FarPicturesRun::RunEveryScreenOn(bool direct3D9, Shots* shots) {
  const std::vector<std::string> low = RunOn(direct3D9, {}, false, shots);
  if (!low.empty() && !HasFailure()) RunOn(direct3D9, low, true);
}

// The names of the screens the devices must show alike with the software path.
std::vector<std::string> AlikeScreens() {
  std::vector<std::string> names;
  for (const Screen& screen : Screens())
    if (screen.alike) names.push_back(screen.name);
  return names;
}

TEST_P(FarPicturesRun, PicturesFarOffShowTheirCoverWithoutAStall) {
  if (Software()) {
    RunEveryScreenOn(false);
    return;
  }
  // The zoomed pictures and texts on the software path first, then every screen on each device:
  // each device's window of a zoomed screen equals the software path's but for pixels one off
  // along an edge.
  Shots software;
  runOn_ = 1;
  RunOn(false, AlikeScreens(), false, &software);
  runOn_ = -1;
  for (bool direct3D9 : {false, true}) {
    if (HasFatalFailure()) return;
    Shots device;
    RunEveryScreenOn(direct3D9, &device);
    for (const auto& [name, shot] : software) {
      SCOPED_TRACE(name + (direct3D9 ? " on Direct3D 9" : " on Direct3D 11"));
      const auto found = device.find(name);
      if (found == device.end()) continue;
      zd_test::WindowPixels a = shot, b = found->second;
      for (std::uint32_t& p : a.pixels) p = Rgb(p);
      for (std::uint32_t& p : b.pixels) p = Rgb(p);
      EXPECT_EQ(covers::ApartBeyondTheEdge(a, b), 0) << "apart from the software path's window";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryBackEnd, FarPicturesRun, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Software" : "Direct3D11ThenDirect3D9";
                         });

}  // namespace far_pictures_run
