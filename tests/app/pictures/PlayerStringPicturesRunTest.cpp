// String pictures seen for real: the game's text drawn as a picture by the message text
// renderer, in the game font (IPA Gothic, plain glyphs) with its display codes, scaled and
// turned, typing out, kept by a save; and the doubled font mode's messages at full size. The
// expected glyphs come from FreeType's own monochrome rendering of the face.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/app/pictures/FreeTypeInk.h"
#include "tests/app/pictures/PictureRunSupport.h"

namespace {

using namespace picture_run;
using freetype_ink::FreeTypeText;
using freetype_ink::Ink;

// The screen state's message font size on a 640-pixel-wide screen.
constexpr int kFontSize = 22;
// System DB text colours 0 and 2 of the sample.
constexpr std::uint32_t kWhite = 0xFFFFFF, kColour2 = 0x50C8FF;

class PlayerStringPicturesRun : public PictureRunFixture {
 protected:
  // Whether the pixel shows the text colour. On the device the plain glyphs' cache is a
  // 16-bit texture (the game's 16-bit screen) whose 5-bit white widens to 255, so the glyph
  // colour shows as it is (within the rounding of the multiply).
  bool InColour(std::uint32_t pixel, std::uint32_t colour) const {
    if (Software()) return Rgb(pixel) == colour;
    for (int shift : {16, 8, 0})
      if (std::abs(Channel(pixel, shift) - Channel(colour, shift)) > 2) return false;
    return true;
  }
};

// Shows the text as picture ID (source 2 of the picture command) with its top-left at (x, y).
EventCommand ShowText(std::int32_t id, const std::string& text, std::int32_t x, std::int32_t y,
                      std::int32_t zoom = 100, std::int32_t angle = 0, std::int8_t indent = 0) {
  script::PictureOperands o;
  o.flags = 0x20;
  o.id = id;
  o.x = x, o.y = y;
  o.zoom = zoom;
  o.angle = angle;
  o.name = text;
  return script::PictureCommand(o, indent);
}

// The pixels of the shot that are not the map's ground.
Ink InkOf(const zd_test::WindowPixels& shot) {
  Ink ink;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      if (Rgb(shot.At(x, y)) != kGround) ink.Set(x, y);
  return ink;
}

// Pixels inked in one mask and not in the other, in the rectangle.
int Differing(const Ink& a, const Ink& b, int left, int top, int right, int bottom) {
  int n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) n += a.At(x, y) != b.At(x, y);
  return n;
}
int Count(const Ink& a, int left, int top, int right, int bottom) {
  int n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) n += a.At(x, y);
  return n;
}

TEST_P(PlayerStringPicturesRun, StringsAreLaidOutInTheGameFontWithTheirColoursScaledAndTurned) {
  GameSetup setup;
  setup.fontSmoothing = 1;
  setup.gameFont = "IPAGothic";
  std::vector<EventCommand>& c = setup.script;
  c.push_back(Set(9000011, 9999));  // typed out in the first frame
  c.push_back(ShowText(1, "Start Game", 100, 60));
  c.push_back(ShowText(2, "Start \\c[2]Game", 100, 120));
  c.push_back(ShowText(3, "Start Game", 100, 180, 200));
  c.push_back(ShowText(4, "Start Game", 360, 260, 200, 300));
  for (int id = 1; id <= 3; ++id) {
    c.push_back(PictureValue(2000010 + 2 * id, id, 2));
    c.push_back(PictureValue(2000011 + 2 * id, id, 3));
  }
  Append(c, Report("layout.txt", "\\v[12] \\v[13] \\v[14] \\v[15] \\v[16] \\v[17]", 1));
  FreshRun run;
  const auto shots = RunAndRead(setup, run.player, {{"layout.txt", "string-layout"}});
  ASSERT_EQ(shots.size(), 1u);
  const zd_test::WindowPixels& shot = shots[0];
  const Ink ink = InkOf(shot);

  // The measure: the rounded advances of the game font at its size, one line of that height;
  // the zoomed picture's cell is the text's own size.
  std::vector<int> pens;
  int width = 0;
  const Ink plain = FreeTypeText("Start Game", kFontSize, 100, 60, &pens, &width);
  ASSERT_EQ(pens.size(), 10u);
  const std::string size = std::to_string(width) + " " + std::to_string(kFontSize);
  EXPECT_EQ(ReadGameFile("layout.txt"), size + " " + size + " " + size);

  // The plain picture's ink is FreeType's, white, and nothing lies outside the measured box.
  EXPECT_EQ(Differing(ink, plain, 60, 40, 400, 110), 0);
  EXPECT_EQ(Count(ink, 60, 40, 400, 110), Count(ink, 100, 60, 100 + width, 60 + kFontSize));
  EXPECT_GT(Count(plain, 100, 60, 100 + width, 60 + kFontSize), 150);
  int notWhite = 0;
  for (int y = 60; y < 60 + kFontSize; ++y)
    for (int x = 100; x < 100 + width; ++x) notWhite += ink.At(x, y) && !InColour(shot.At(x, y), kWhite);
  EXPECT_EQ(notWhite, 0);

  // The same glyphs with the colour code: the code inks nothing, "Start " in colour 0,
  // "Game" in colour 2.
  int shifted = 0, wrongColour = 0;
  for (int y = 60; y < 60 + kFontSize; ++y)
    for (int x = 60; x < 400; ++x) {
      shifted += ink.At(x, y) != ink.At(x, y + 60);
      if (ink.At(x, y + 60)) wrongColour += !InColour(shot.At(x, y + 60), x < 100 + pens[6] ? kWhite : kColour2);
    }
  EXPECT_EQ(shifted, 0);
  EXPECT_EQ(wrongColour, 0);

  // Zoom 200: each glyph drawn twice the size from twice its pen position. On the device its
  // cell is stretched (the game's nearest filter): every pixel doubled. In software the
  // glyph's font screen (its plain pixels, the rest transparent) is stretched as a whole
  // screen to (x, y) - (x + 2 x 640 + 3, y + 2 x 480 + 3), clipped to twice the glyph's box
  // plus 3.
  Ink zoomed;
  for (std::size_t g = 0; g < pens.size(); ++g) {
    const int glyphWidth = (g + 1 < pens.size() ? pens[g + 1] : width) - pens[g];
    const int x0 = 100 + 2 * pens[g], y0 = 180;
    if (!Software()) {
      for (int y = 0; y < 2 * kFontSize; ++y)
        for (int x = 0; x < 2 * glyphWidth; ++x)
          if (ink.At(100 + pens[g] + x / 2, 60 + y / 2)) zoomed.Set(x0 + x, y0 + y);
      continue;
    }
    const std::int64_t stepX = (std::int64_t{640 * 2 + 3} * 65536) / 640;
    const std::int64_t stepY = (std::int64_t{480 * 2 + 3} * 65536) / 480;
    for (int y = 0; y < 2 * kFontSize + 3; ++y)
      for (int x = 0; x < 2 * glyphWidth + 3; ++x) {
        const int sx = static_cast<int>(x * std::int64_t{65536} / stepX);
        const int sy = static_cast<int>(y * std::int64_t{65536} / stepY);
        if (sx < glyphWidth && sy < kFontSize && ink.At(100 + pens[g] + sx, 60 + sy)) zoomed.Set(x0 + x, y0 + y);
      }
  }
  EXPECT_EQ(Differing(ink, zoomed, 60, 170, 640, 240), 0);

  // Zoom 200 turned by 30 degrees about the top-left (360, 260): the same amount of ink, in
  // the text colour, about the turned and doubled centre of the plain ink.
  double sx = 0, sy = 0;
  int plainCount = 0;
  for (int y = 60; y < 60 + kFontSize; ++y)
    for (int x = 100; x < 100 + width; ++x)
      if (ink.At(x, y)) sx += x - 100, sy += y - 60, ++plainCount;
  ASSERT_GT(plainCount, 0);
  const double a = 3.14159265358979 / 6, cx = 2 * sx / plainCount, cy = 2 * sy / plainCount;
  double tx = 0, ty = 0;
  int turned = 0, otherColour = 0;
  for (int y = 250; y < 480; ++y)
    for (int x = 300; x < 640; ++x) {
      if (!ink.At(x, y)) continue;
      ++turned, tx += x, ty += y;
      otherColour += !InColour(shot.At(x, y), kWhite);
    }
  ASSERT_GT(turned, 0);
  EXPECT_NEAR(turned, 4 * plainCount, plainCount * 4 / 5);
  EXPECT_NEAR(tx / turned, 360 + cx * std::cos(a) - cy * std::sin(a), 3.0);
  EXPECT_NEAR(ty / turned, 260 + cx * std::sin(a) + cy * std::cos(a), 3.0);
  EXPECT_EQ(otherColour, 0);
}

TEST_P(PlayerStringPicturesRun, TextTypesOutAtTheGamesTextSpeed) {
  GameSetup setup;
  setup.fontSmoothing = 1;
  setup.gameFont = "IPAGothic";
  std::vector<EventCommand>& c = setup.script;
  // Text speed 30: one typing unit per frame.
  c.push_back(Set(9000011, 30));
  c.push_back(Set(2000030, 1));
  c.push_back(ShowText(1, "Start Game", 100, 60));
  // Frames until query 10 answers 1.
  c.push_back(script::Loop());
  c.push_back(PictureValue(2000021, 1, 10));
  c.push_back(script::NumberBranch({{2000021, 1, 2, true}}, 1));
  c.push_back(script::Case(1, 1));
  c.push_back(script::Break(2));
  c.push_back(script::BranchEnd(1));
  c.push_back(script::Operation(2000020, 1, 0, script::kAdd, script::kPlus, 0, 0, 1));
  c.push_back(script::Wait(1, 1));
  c.push_back(script::LoopEnd());
  Append(c, Report("typed.txt", "frames \\v[20]", 1));
  FreshRun run;
  // The ink of the picture's place as each poll finds the window (the frame before it).
  std::vector<int> counts;
  run.player.onPoll = [&counts](PictureRunPlayer& p) {
    if (GetVariable(2000030) != 1 || !p.shown.empty() || fs::exists(p.folder / "typed.txt")) return;
    const Ink ink = InkOf(zd_test::ReadWindowPixels(p.Handle()));
    counts.push_back(Count(ink, 60, 40, 400, 110));
  };
  const auto shots = RunAndRead(setup, run.player, {{"typed.txt", "string-typed"}});
  ASSERT_EQ(shots.size(), 1u);
  // Ten characters, one a frame: 0 for the queries of frames 0 to 9 after the show.
  EXPECT_EQ(ReadGameFile("typed.txt"), "frames 10");
  int width = 0;
  const int full = Count(FreeTypeText("Start Game", kFontSize, 100, 60, nullptr, &width), 60, 40, 400, 110);
  EXPECT_EQ(Count(InkOf(shots[0]), 60, 40, 400, 110), full);
  ASSERT_GE(counts.size(), 3u);
  EXPECT_LT(counts.front(), full);
  for (std::size_t i = 1; i < counts.size(); ++i) EXPECT_GE(counts[i], counts[i - 1]) << i;
  EXPECT_EQ(counts.back(), full);
}

TEST_P(PlayerStringPicturesRun, ALoadedStringPictureHasItsSizeAndPixelsAtOnce) {
  GameSetup setup;
  setup.fontSmoothing = 1;
  setup.gameFont = "IPAGothic";
  std::vector<EventCommand>& c = setup.script;
  c.push_back(Set(9000011, 9999));
  // Slot 1's save-present value tells the first run of the event from the one after the load.
  c.push_back(MakeCommand(cmd::kReadSaveVariable, 0, {2000020, 1, 9000024}));
  c.push_back(script::NumberBranch({{2000020, 1, 2, true}}));
  c.push_back(script::Case(1));
  // The loaded picture's size in the load's own frame.
  c.push_back(PictureValue(2000012, 1, 2, 1));
  c.push_back(PictureValue(2000013, 1, 3, 1));
  Append(c, Report("loaded.txt", "\\v[12] \\v[13]", 2, 1));
  c.push_back(script::OtherCase(0));
  c.push_back(ShowText(1, "Start \\c[2]Game", 100, 60, 100, 0, 1));
  c.push_back(PictureValue(2000012, 1, 2, 1));
  c.push_back(PictureValue(2000013, 1, 3, 1));
  Append(c, Report("shown.txt", "\\v[12] \\v[13]", 1, 1));
  c.push_back(MakeCommand(cmd::kSaveLoad, 1, {0, 1}));
  c.push_back(MakeCommand(cmd::kSaveLoad, 1, {1, 1}));
  c.push_back(script::BranchEnd());
  FreshRun run;
  const auto shots =
      RunAndRead(setup, run.player, {{"shown.txt", "string-before-save"}, {"loaded.txt", "string-after-load"}});
  ASSERT_EQ(shots.size(), 2u);
  int width = 0;
  FreeTypeText("Start Game", kFontSize, 100, 60, nullptr, &width);
  const std::string size = std::to_string(width) + " " + std::to_string(kFontSize);
  EXPECT_EQ(ReadGameFile("shown.txt"), size);
  EXPECT_EQ(ReadGameFile("loaded.txt"), size);
  EXPECT_GT(Count(InkOf(shots[0]), 60, 40, 400, 110), 150);
  EXPECT_EQ(Wrong(shots[1], 60, 40, 340, 70, [&](int x, int y) { return Rgb(shots[0].At(60 + x, 40 + y)); }), 0);
}

// The save holds no typing state: a string picture typed out when the game was saved comes back
// typed out, even at the slowest text speed (1: a thirtieth of a character a frame), in the
// first frame drawn after the load.
TEST_P(PlayerStringPicturesRun, AStringPictureSavedWholeIsWholeInTheFirstFrameAfterTheLoad) {
  GameSetup setup;
  setup.fontSmoothing = 1;
  setup.gameFont = "IPAGothic";
  std::vector<EventCommand>& c = setup.script;
  c.push_back(MakeCommand(cmd::kReadSaveVariable, 0, {2000020, 1, 9000024}));
  c.push_back(script::NumberBranch({{2000020, 1, 2, true}}));
  c.push_back(script::Case(1));
  c.push_back(Set(2000031, 1, 1));  // the load's own frame
  Append(c, Report("loaded.txt", "loaded", 2, 1));
  c.push_back(script::OtherCase(0));
  c.push_back(Set(9000011, 9999, 1));  // typed out in the first frame
  c.push_back(ShowText(1, "Start Game", 100, 60, 100, 0, 1));
  Append(c, Report("shown.txt", "shown", 1, 1));
  c.push_back(Set(9000011, 1, 1));  // the slowest typing from here on, saved with the game
  c.push_back(MakeCommand(cmd::kSaveLoad, 1, {0, 1}));
  c.push_back(MakeCommand(cmd::kSaveLoad, 1, {1, 1}));
  c.push_back(script::BranchEnd());
  FreshRun run;
  // The window as the poll after the load's frame finds it: that frame's drawing.
  zd_test::WindowPixels first;
  run.player.onPoll = [&first](PictureRunPlayer& p) {
    if (first.width == 0 && GetVariable(2000031) == 1) first = zd_test::ReadWindowPixels(p.Handle());
  };
  const auto shots =
      RunAndRead(setup, run.player, {{"shown.txt", "string-whole-before-save"}, {"loaded.txt", "string-whole-after-load"}});
  ASSERT_EQ(shots.size(), 2u);
  ASSERT_EQ(first.width, 640);
  ASSERT_EQ(first.height, 480);
  KeepShot(first, "string-whole-first-frame");
  int width = 0;
  const int full = Count(FreeTypeText("Start Game", kFontSize, 100, 60, nullptr, &width), 60, 40, 400, 110);
  EXPECT_EQ(Count(InkOf(shots[0]), 60, 40, 400, 110), full);
  const auto saved = [&](int x, int y) { return Rgb(shots[0].At(60 + x, 40 + y)); };
  EXPECT_EQ(Wrong(first, 60, 40, 340, 70, saved), 0);
  EXPECT_EQ(Wrong(shots[1], 60, 40, 340, 70, saved), 0);
}

// The doubled font mode lays text out in half-size fonts drawn twice the size: the opening
// message's glyphs stand as tall as the game font's at its size, not half of it.
TEST_P(PlayerStringPicturesRun, TheDoubledFontModeDrawsMessagesAtFullSize) {
  GameSetup setup;
  setup.fontSmoothing = 2;
  setup.gameFont = "IPAGothic";
  std::vector<EventCommand>& c = setup.script;
  c.push_back(Set(2000030, 1));
  c.push_back(script::Message("HHHH"));
  FreshRun run;
  // The message waits for its key: the test itself leaves the file the window is read for,
  // once the text has typed out.
  int since = -1;
  run.player.onPoll = [&since](PictureRunPlayer& p) {
    if (GetVariable(2000030) != 1 || since == -2) return;
    if (since < 0) since = p.frames;
    if (p.frames < since + 40) return;
    WriteBytesToFile((p.folder / "message.txt").string(), {});
    since = -2;
  };
  const auto shots = RunAndRead(setup, run.player, {{"message.txt", "doubled-font-message"}});
  ASSERT_EQ(shots.size(), 1u);
  const zd_test::WindowPixels& shown = shots[0];
  // The white ink of the message's text (left of the wait cursor).
  int top = 480, bottom = -1;
  for (int y = 250; y < 480; ++y)
    for (int x = 0; x < 250; ++x)
      if (InColour(shown.At(x, y), kWhite)) top = std::min(top, y), bottom = std::max(bottom, y);
  ASSERT_GE(bottom, 0) << "no white ink";
  const auto height = [](int ppem) {
    const Ink ink = FreeTypeText("H", ppem, 100, 100);
    int t = 480, b = -1;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        if (ink.At(x, y)) t = std::min(t, y), b = std::max(b, y);
    return b - t + 1;
  };
  EXPECT_NEAR(bottom - top + 1, height(kFontSize), 2);
  EXPECT_GT(bottom - top + 1, height(kFontSize / 2) * 3 / 2);
}

INSTANTIATE_TEST_SUITE_P(SoftwareAndDirect3D11, PlayerStringPicturesRun, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Software" : "Direct3D11";
                         });

}  // namespace
