#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11ImageDraw.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "tests/ZeDodSource/Windows/ZdGraphicsWin/PointBlitFakeBatch.h"

using namespace ZeDod;
using zd_test::PointBlitFakeBatch;
using zd_test::PointBlitGraph;

namespace {

int g_imageFilterMode = 0;

class D3D11ImageDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    g_imageFilterMode = 0;
    SetDirect3D11PointBlitBatch(&batch);
    GetD3D11ImageDrawSettings() = {};
    GetD3D11ImageDrawSettings().FilterMode = [] { return g_imageFilterMode; };
  }
  void TearDown() override {
    SetDirect3D11PointBlitBatch(nullptr);
    GetD3D11ImageDrawSettings() = {};
  }
  // Positions of the first quad's top-left (vertex 0) and bottom-right (vertex 3) corners.
  void ExpectQuad(int quad, float left, float top, float right, float bottom) {
    EXPECT_FLOAT_EQ(batch.Float(quad * 6 + 0, 0), left);
    EXPECT_FLOAT_EQ(batch.Float(quad * 6 + 0, 4), top);
    EXPECT_FLOAT_EQ(batch.Float(quad * 6 + 3, 0), right);
    EXPECT_FLOAT_EQ(batch.Float(quad * 6 + 3, 4), bottom);
  }
  PointBlitFakeBatch batch;
};

}  // namespace

TEST_F(D3D11ImageDraw, StretchedBlitPlacesScalesAndClips) {
  PointBlitGraph g(2, 16, 32, 16, 32);
  EXPECT_EQ(Graphics_D3D11_BlitGraphStretched(10, 10, 10, 50, 10, 10, 10, 50, &g.graph, nullptr, 1, 1), -1);
  EXPECT_EQ(batch.count, 0);

  ASSERT_EQ(Graphics_D3D11_BlitGraphStretched(10, 10, 74, 42, 10, 10, 74, 42, &g.graph, nullptr, 1, 1), 0);
  EXPECT_EQ(batch.lastFlags, 0x8000u | 0x1u | 0x2u | 0x10000u);
  ASSERT_EQ(batch.count, 12);
  ExpectQuad(0, 10, 10, 42, 42);  // each 16-wide tile doubled
  ExpectQuad(1, 42, 10, 74, 42);

  // Bilinear filtering drops the whole-pixel bit.
  g_imageFilterMode = 1;
  batch.count = 0;
  batch.bytes.clear();
  ASSERT_EQ(Graphics_D3D11_BlitGraphStretched(10, 10, 74, 42, 10, 10, 74, 42, &g.graph, nullptr, 1, 1), 0);
  EXPECT_EQ(batch.lastFlags & 0x2u, 0u);

  // 8 px off the left edge at stretch 2: u of the first tile moves by 8 / (16 x 2).
  batch.count = 0;
  batch.bytes.clear();
  ASSERT_EQ(Graphics_D3D11_BlitGraphStretched(-8, 0, 56, 32, -8, 0, 56, 32, &g.graph, nullptr, 0, 1), 0);
  EXPECT_FLOAT_EQ(batch.Float(0, 0), 0.0f);
  EXPECT_FLOAT_EQ(batch.Float(0, 20), 8.0f / 32.0f);
}

TEST_F(D3D11ImageDraw, RotatedBlitCentresEvenAndOddGraphs) {
  PointBlitGraph even(1, 32, 32, 32, 32);
  ASSERT_EQ(Graphics_D3D11_BlitGraphRotated(100, 100, 100, 100, &even.graph, nullptr, 1.0, 0.0), 0);
  EXPECT_EQ(batch.lastFlags & 0x1u, 0x1u);
  ExpectQuad(0, 84, 84, 116, 116);
  PointBlitGraph odd(1, 33, 33, 64, 64);
  ASSERT_EQ(Graphics_D3D11_BlitGraphRotated(100, 100, 100, 100, &odd.graph, nullptr, 1.0, 0.0), 0);
  // The software path lays the middle pixel 16 on pixel 100: pixels 84..116, a quad 84..117.
  ExpectQuad(1, 84, 84, 117, 117);

  // A quarter turn: the top-left corner goes to the top-right.
  ASSERT_EQ(Graphics_D3D11_BlitGraphRotated(100, 100, 100, 100, &even.graph, nullptr, 1.0, std::acos(-1.0) / 2), 0);
  EXPECT_NEAR(batch.Float(12, 0), 116.0f, 1e-4);
  EXPECT_NEAR(batch.Float(12, 4), 84.0f, 1e-4);
  EXPECT_EQ(Graphics_D3D11_BlitGraphRotated(100, 100, 100, 100, &even.graph, nullptr, 0.0, 0.0), -1);
  EXPECT_EQ(Graphics_D3D11_BlitGraphRotatedF(100, 100, 0.0f, 0.0f, &even.graph, nullptr), -1);
  ASSERT_EQ(Graphics_D3D11_BlitGraphRotatedF(100.5f, 100.5f, 2.0f, 0.0f, &even.graph, nullptr), 0);
  ExpectQuad(3, 68.5f, 68.5f, 132.5f, 132.5f);
}

TEST_F(D3D11ImageDraw, DeformedAndParameterBlits) {
  PointBlitGraph g(1, 32, 32, 32, 32);
  // A parallelogram: one quad, its texture inset by a sixteenth of a texel.
  const float corners[8] = {10, 10, 50, 20, 0, 40, 40, 50};
  ASSERT_EQ(Graphics_D3D11_BlitGraphDeformed(&g.graph, nullptr, corners, 0x1), 0);
  ASSERT_EQ(batch.count, 6);
  EXPECT_FLOAT_EQ(batch.Float(1, 0), 50.0f);  // top-right
  EXPECT_FLOAT_EQ(batch.Float(1, 4), 20.0f);
  EXPECT_FLOAT_EQ(batch.Float(2, 0), 0.0f);  // bottom-left
  EXPECT_FLOAT_EQ(batch.Float(2, 4), 40.0f);
  EXPECT_FLOAT_EQ(batch.Float(0, 20), 0.0625f / 32.0f);
  EXPECT_FLOAT_EQ(batch.Float(3, 20), 1.0f - 0.0625f / 32.0f);

  // Far from a parallelogram: an 8 x 8 grid drawn as one joined strip of 7 row pairs.
  const float skewed[8] = {10, 10, 50, 20, 0, 40, 60, 60};
  ASSERT_EQ(Graphics_D3D11_BlitGraphDeformed(&g.graph, nullptr, skewed, 0x1), 0);
  EXPECT_EQ(batch.strips, 1);
  EXPECT_EQ(batch.stripVertices, 64);
  ASSERT_EQ(batch.stripIndices.size(), 7u * 16u + 6u * 2u);
  EXPECT_EQ(batch.stripIndices[0], 8);  // row 1 before row 0
  EXPECT_EQ(batch.stripIndices[1], 0);
  EXPECT_EQ(batch.stripIndices[16], batch.stripIndices[15]);  // the join repeats
  EXPECT_EQ(batch.stripIndices[17], 16);
  float first[2];
  std::memcpy(first, batch.stripFirst.data(), sizeof first);
  EXPECT_FLOAT_EQ(first[0], 10.0f);
  EXPECT_FLOAT_EQ(first[1], 10.0f);
  batch.count = 6;  // the grid went past the batch
  batch.bytes.resize(6 * 28);

  // With a blend graph, a rectangle of corners is drawn by the stretched path (whole pixels).
  PointBlitGraph blend(1, 32, 32, 32, 32);
  const float rectangle[8] = {0, 0, 64, 0, 0, 64, 64, 64};
  ASSERT_EQ(Graphics_D3D11_BlitGraphDeformed(&g.graph, &blend.graph, rectangle, 0), 0);
  EXPECT_EQ(batch.lastFlags & 0x3u, 0x3u);
  ExpectQuad(1, 0, 0, 64, 64);

  const float quad[16] = {0, 0, 0, 0, 8, 0, 1, 0, 0, 8, 0, 1, 8, 8, 1, 1};
  const DrawParamsRecord params{1, quad, 0, 0};
  ASSERT_EQ(Graphics_D3D11_BlitGraphByParams(params, &g.graph, nullptr), 0);
  ExpectQuad(2, 0, 0, 8, 8);
  EXPECT_FLOAT_EQ(batch.Float(2 * 6 + 3, 20), 1.0f);
  PointBlitGraph two(2, 8, 8, 8, 8);
  EXPECT_EQ(Graphics_D3D11_BlitGraphByParams(params, &two.graph, nullptr), -1);
}
