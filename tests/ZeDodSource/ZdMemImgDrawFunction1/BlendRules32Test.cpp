// What one drawn 32-bit pixel becomes under each blend mode, parameter, draw-bright and
// alpha case. Expected words are hand computations from the rules' integer arithmetic.
#include "tests/ZeDodSource/ZdMemImgDrawFunction1/BlitTestSupport.h"

#include "ZeDodSource/ZdMemImgDrawFunction1/ZdMemImgDrawFunction1.h"

namespace ZeDod {
namespace {

using testing_support::BlitTest;
using testing_support::Bgrx;
using testing_support::Surface;

// One row per rule: the inputs of a single 1x1 blit and the exact word it must leave behind.
struct RuleCase {
  const char* what;
  int mode, param;
  std::uint32_t bright;
  // alphaFlag becomes a property of the source surface, while transparent is the argument passed
  // to the blit; some rows differ only in the latter, such as blend p200 A255, which gives 156
  // with it on and 155 with it off.
  int alphaFlag, transparent;
  std::uint32_t source, destination, expected;
};

// The base fixture resets draw area, blend mode and draw-bright before each test, so a test may
// leave them changed.
class BlendRules32 : public BlitTest {};

TEST_F(BlendRules32, OnePixelPerRule) {
  const std::uint32_t white = 0xFFFFFF;
  // The fourth byte is part of what is pinned down. Add and subtract replace it, where the mixing
  // rows keep the destination's. In "add saturates", blue 10 + 250 stops at 255 and its carry
  // turns green 4 into 5, while red's carry leaves 1 in the fourth byte.
  const RuleCase cases[] = {
      {"blend p128", 1, 128, white, 0, 0, Bgrx(200, 100, 0), Bgrx(0, 100, 255, 7), Bgrx(100, 100, 127, 7)},
      {"blend p128 A128", 1, 128, white, 1, 1, Bgrx(200, 100, 0, 128), Bgrx(0, 100, 255, 7), Bgrx(50, 100, 191, 7)},
      {"blend p200 A255 key on", 1, 200, white, 1, 1, Bgrx(200, 200, 200, 255), 0, Bgrx(156, 156, 156)},
      {"blend p200 A255 key off", 1, 200, white, 1, 0, Bgrx(200, 200, 200, 255), 0, Bgrx(155, 155, 155)},
      {"blend p255 is copy", 1, 255, white, 0, 0, Bgrx(1, 2, 3, 4), Bgrx(9, 9, 9, 9), Bgrx(1, 2, 3, 4)},
      {"copy A254", 0, 255, white, 1, 1, Bgrx(255, 255, 255, 254), Bgrx(0, 0, 0, 5), Bgrx(253, 253, 253, 5)},
      {"copy A255 whole word", 0, 255, white, 1, 1, Bgrx(1, 2, 3, 255), Bgrx(0, 0, 0, 5), Bgrx(1, 2, 3, 255)},
      {"copy A0 skipped", 0, 255, white, 1, 1, Bgrx(1, 2, 3, 0), Bgrx(9, 8, 7, 5), Bgrx(9, 8, 7, 5)},
      {"copy A128 key off white", 0, 0, white, 1, 0, Bgrx(200, 100, 50, 128), Bgrx(9, 9, 9, 9), Bgrx(200, 100, 50, 128)},
      {"copy A128 key off bright", 0, 0, Bgrx(254, 255, 255), 1, 0, Bgrx(200, 100, 50, 128), Bgrx(0, 0, 0, 6),
       Bgrx(99, 50, 25, 6)},
      {"copy under bright", 0, 255, Bgrx(64, 128, 255), 0, 0, Bgrx(255, 255, 255, 255), Bgrx(0, 0, 0, 3),
       Bgrx(64, 128, 255, 3)},
      {"multiply", 4, 0, white, 0, 0, Bgrx(255, 255, 255), Bgrx(255, 255, 255, 2), Bgrx(254, 254, 254, 2)},
      {"multiply A0 key on", 4, 9, white, 1, 1, Bgrx(255, 255, 255, 0), Bgrx(90, 90, 90, 2), Bgrx(90, 90, 90, 2)},
      {"multiply A0 key off", 4, 9, white, 1, 0, Bgrx(255, 255, 255, 0), Bgrx(90, 90, 90, 2), Bgrx(0, 0, 0, 2)},
      {"add ones", 2, 255, white, 0, 0, Bgrx(1, 1, 1), Bgrx(1, 1, 1), Bgrx(2, 1, 1, 0)},
      {"add saturates", 2, 255, white, 0, 0, Bgrx(10, 0, 2), Bgrx(250, 4, 255), Bgrx(255, 5, 255, 1)},
      {"add A128 p128", 2, 128, white, 1, 1, Bgrx(255, 255, 255, 128), 0, Bgrx(63, 63, 63, 0)},
      {"subtract", 3, 255, white, 0, 0, Bgrx(1, 1, 1), Bgrx(48, 32, 16, 9), Bgrx(47, 33, 17, 0)},
      {"subtract p1", 3, 1, white, 0, 0, Bgrx(254, 254, 254), Bgrx(48, 32, 16, 9), Bgrx(48, 33, 17, 0)},
      {"inverse p255", 10, 255, white, 0, 0, 0, Bgrx(0, 0, 0, 4), Bgrx(254, 254, 254, 4)},
      {"inverse p128 bright", 10, 128, Bgrx(128, 128, 128), 0, 0, Bgrx(0, 255, 100), 0, Bgrx(64, 0, 38)},
      {"inverse p0 keeps", 10, 0, white, 0, 0, Bgrx(0, 255, 100), Bgrx(1, 2, 3, 4), Bgrx(1, 2, 3, 4)},
      {"faded p255", 11, 255, white, 0, 0, Bgrx(128, 128, 128), Bgrx(200, 200, 200, 1), Bgrx(100, 100, 100, 1)},
      {"faded p0 keeps", 11, 0, white, 0, 0, Bgrx(128, 128, 128), Bgrx(200, 7, 9, 1), Bgrx(200, 7, 9, 1)},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.what);
    // No source word in the table equals this key, so a pixel skipped with transparent on is
    // skipped because of its alpha and not because of the key.
    Surface source(1, 1, 1, 0, c.alphaFlag, 0xDEADBEEF);
    Surface destination(1, 1);
    source.set(0, 0, c.source);
    destination.set(0, 0, c.destination);
    // Mode and draw-bright are renderer state that outlives a blit, so every row sets both before
    // drawing.
    SetMemImgBlendMode(c.mode, c.param);
    SetMemImgDrawBright(c.bright);
    MemImg_BlitAtPoint(&destination.image, &source.image, 0, 0, c.transparent, nullptr);
    EXPECT_EQ(destination.get(0, 0), c.expected) << std::hex << destination.get(0, 0);
  }
}

TEST_F(BlendRules32, ModesAndParametersThatDrawNothing) {
  const struct {
    // The first four modes are paired with a nonzero parameter, so the mode alone must stop the
    // drawing; the last three are drawing modes stopped by parameter 0.
    int mode, param;
  } cases[] = {{5, 255}, {9, 128}, {12, 255}, {-1, 255}, {1, 0}, {2, 0}, {3, 0}};
  for (const auto& c : cases) {
    for (int palette = 0; palette <= 1; ++palette) {
      SCOPED_TRACE(testing::Message() << "mode " << c.mode << " p " << c.param << " palette " << palette);
      Surface source(2, 1, 1, palette);
      Surface destination(2, 1);
      // With a palette the fill value is an index, so entry 1 is given the same white that the
      // direct source holds.
      source.fill(palette ? 1 : 0x00FFFFFF);
      if (palette) static_cast<std::uint32_t*>(source.base().Palette)[1] = 0x00FFFFFF;
      destination.fill(Bgrx(5, 6, 7, 8));
      SetMemImgBlendMode(c.mode, c.param);
      // The transparency flag is 0, so the colour key cannot be what keeps the destination
      // unchanged.
      MemImg_BlitAtPoint(&destination.image, &source.image, 0, 0, 0, nullptr);
      EXPECT_EQ(destination.get(1, 0), Bgrx(5, 6, 7, 8));
    }
  }
}

TEST_F(BlendRules32, PaletteCopyWritesTheWholeEntry) {
  Surface source(2, 1, 1, 1, 0, 0);
  Surface destination(2, 1);
  auto* palette = static_cast<std::uint32_t*>(source.base().Palette);
  palette[3] = Bgrx(10, 20, 30, 40);
  // Entry 0 has a visible colour that differs from the key value 0, so the untouched second pixel
  // shows that the key is matched against the index and not the entry.
  palette[0] = Bgrx(1, 1, 1, 1);
  source.set(0, 0, 3);
  source.set(1, 0, 0);  // the key index
  // The 9 in the fourth byte tells a whole-entry write, which leaves 40, from one that stops at
  // red.
  destination.fill(Bgrx(0, 0, 0, 9));
  MemImg_BlitAtPoint(&destination.image, &source.image, 0, 0, 1, nullptr);
  EXPECT_EQ(destination.get(0, 0), Bgrx(10, 20, 30, 40));
  EXPECT_EQ(destination.get(1, 0), Bgrx(0, 0, 0, 9));
  // Under a coloured draw-bright only blue, green and red are written, each scaled.
  SetMemImgDrawBright(Bgrx(255, 0, 128));
  MemImg_BlitAtPoint(&destination.image, &source.image, 0, 0, 1, nullptr);
  // Blue 10 at 255 stays 10, green 20 at 0 becomes 0 and red 30 at 128 becomes 15; the 40 remains
  // from the first blit, as the destination is not refilled in between.
  EXPECT_EQ(destination.get(0, 0), Bgrx(10, 0, 15, 40));
}

}  // namespace
}  // namespace ZeDod
