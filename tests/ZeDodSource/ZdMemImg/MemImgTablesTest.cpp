// The renderer's lookup tables and the border table of the blend graph.
#include <gtest/gtest.h>

#include "ZeDodSource/ZdMemImg/ZdMemImg.h"

namespace ZeDod {
namespace {

// The tables are globals, so one build before the first test serves the whole suite; tests that
// change the border table or the blend state change it for those that follow.
class MemImgTables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitializeMemImgTables(); }
};

TEST_F(MemImgTables, EntriesTruncateTowardZero) {
  // The second index is a signed value plus 256: index 1 means -255 and index 511 means 255. Each
  // entry is a product divided by 255, so 128 * -1 / 255 gives 0 and not -1.
  EXPECT_EQ(MemImgSignedMulTable[255][1], -255);
  EXPECT_EQ(MemImgSignedMulTable[255][511], 255);
  EXPECT_EQ(MemImgSignedMulTable[128][256 - 1], 0);
  EXPECT_EQ(MemImgSignedMulTable[128][256 + 1], 0);
  EXPECT_EQ(MemImgSignedMulTable[128][256 - 2], -1);  // -256 / 255
  // Index 0 would mean -256, outside the signed range, and holds 0 instead of a product.
  EXPECT_EQ(MemImgSignedMulTable[200][0], 0);
  EXPECT_EQ(MemImgMulTable[255][77], 77);
  EXPECT_EQ(MemImgMulTable[128][255], 128);
  EXPECT_EQ(MemImgMulTable[254][200], 199);  // 50800 / 255 = 199.2
  // The first index is the weight of the second out of 63; the third gets the rest.
  EXPECT_EQ(MemImgLerp6Table[63][10][50], 10);
  EXPECT_EQ(MemImgLerp6Table[0][10][50], 50);
  EXPECT_EQ(MemImgLerp6Table[32][63][0], 32);  // 2016 / 63
  EXPECT_EQ(MemImgLerp6Table[31][63][0], 31);
}

TEST_F(MemImgTables, BorderTable) {
  struct Case {
    int param, range;
    int entries[4][2];  // index, value
  };
  // In the third row r is 256 and t = 255 (256 + 256) / 256 = 510, so entry i = i - 254 and only
  // index 255 rises above 0. Results are clamped to 0..255.
  const Case cases[] = {
      {0, 0, {{0, 255}, {1, 255}, {128, 255}, {255, 255}}},
      {0, 200, {{0, 255}, {100, 255}, {200, 255}, {255, 255}}},
      {255, 255, {{0, 0}, {128, 0}, {254, 0}, {255, 1}}},
      // r 64, t = 128 (1024 + 256) / 256 = 640: entry i = 4 i - 384
      {128, 63, {{96, 0}, {97, 4}, {100, 16}, {160, 255}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.param << " " << c.range);
    SetMemImgBlendGraphBorder(c.param, c.range);
    for (const auto& e : c.entries) EXPECT_EQ(MemImgBorderTable[e[0]], e[1]) << e[0];
  }
  SetMemImgBlendGraphBorder(300, -1);  // clamped to 255 and 0, never a division by zero
  EXPECT_EQ(MemImgBorderTable[0], 0);
}

TEST_F(MemImgTables, SettersStoreTheState) {
  const int area[4] = {1, 2, 3, 4};
  SetMemImgDrawArea(area);
  EXPECT_EQ(MemImgDrawArea[2], 3);
  SetMemImgBlendMode(2, 999);
  EXPECT_EQ(MemImgBlendParam, 999);  // stored unchecked; the blit clamps it
  SetMemImgDrawBright(0x123456);
  EXPECT_EQ(MemImgDrawBright, 0x123456u);
  // The state is global and outlives the test, so plain copying and white are put back.
  SetMemImgBlendMode(0, 255);
  SetMemImgDrawBright(0xFFFFFF);
}

}  // namespace
}  // namespace ZeDod
