// The Direct3D 9 graph blits against a recording batch: the blend graph's first tile serving
// every tile of a graph with more tiles, the blend-graph four-corner draw's two affine maps
// (chosen by each tile corner's side of the graph's diagonal), and the four-corner grid.
#include <gtest/gtest.h>

#include "tests/ZeDodSource/Windows/ZdGraphicsWin/PointBlitFakeBatch.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9GraphBlits.h"

namespace d3d9_graph_blits {

using namespace ZeDod;
using zd_test::PointBlitFakeBatch;
using zd_test::PointBlitGraph;

class D3D9GraphBlits : public ::testing::Test {
 protected:
  void SetUp() override { SetDirect3D9PointBlitBatch(&batch); }
  void TearDown() override { SetDirect3D9PointBlitBatch(nullptr); }
  PointBlitFakeBatch batch;
};

TEST_F(D3D9GraphBlits, AOneTileBlendGraphServesEveryTile) {
  PointBlitGraph graph(2, 32, 32, 32, 32), blend(1, 64, 32, 64, 32);
  batch.kind = 2;
  batch.drawTexture = &graph.pieces[0];
  ASSERT_EQ(Graphics_D3D9_BlitGraphStretched(0, 0, 64, 32, 0.0f, 0.0f, 64.0f, 32.0f, &graph.graph, &blend.graph, 0, 1),
            0);
  // The second tile binds its own texture and the blend graph's one tile again.
  ASSERT_EQ(batch.blendBinds.size(), 1u);
  EXPECT_EQ(batch.blendBinds[0], &blend.pieces[0]);
  EXPECT_EQ(batch.textureBinds.back(), &graph.pieces[1]);
  ASSERT_EQ(batch.count, 12);
  // The second tile's top-left corner: at x 32 of the graph, less half a pixel; its blend
  // coordinates from its place in the graph over the blend texture's width (mode 0).
  EXPECT_EQ(batch.Float(6, 0), 31.5f);
  EXPECT_FLOAT_EQ(batch.Float(6, 24), 32.0f / 64.0f);
}

TEST_F(D3D9GraphBlits, TheBlendFourCornerDrawPlacesEachCornerByItsTriangle) {
  PointBlitGraph graph(1, 32, 32, 32, 32), blend(1, 32, 32, 32, 32);
  // Corners on or above the diagonal from bottom-left to top-right follow the top-left
  // triangle; the bottom-right corner the other.
  graph.records[0].AboveDiagonal[0] = 1;
  graph.records[0].AboveDiagonal[1] = 1;
  graph.records[0].AboveDiagonal[2] = 1;
  graph.records[0].AboveDiagonal[3] = 0;
  const float corners[8] = {100.9f, 100.2f, 140.0f, 100.0f, 100.0f, 132.0f, 150.0f, 140.0f};  // truncated
  ASSERT_EQ(Graphics_D3D9_BlitGraphDeformed(corners, &graph.graph, &blend.graph, 1), 0);
  EXPECT_EQ(batch.lastFlags, 0x8000u | 0x2u | 0x10000u);
  ASSERT_EQ(batch.count, 6);
  const float want[4][2] = {{99.5f, 99.5f}, {139.5f, 99.5f}, {99.5f, 131.5f}, {149.5f, 139.5f}};
  const int order[6] = {0, 1, 2, 3, 2, 1};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(batch.Float(i, 0), want[order[i]][0]) << i;
    EXPECT_EQ(batch.Float(i, 4), want[order[i]][1]) << i;
  }

  // The same corners on an axis-aligned rectangle go to the stretched draw (whole pixels).
  batch.count = 0;
  batch.bytes.clear();
  const float rectangle[8] = {10, 10, 50, 10, 10, 40, 50, 40};
  ASSERT_EQ(Graphics_D3D9_BlitGraphDeformed(rectangle, &graph.graph, &blend.graph, 1), 0);
  EXPECT_EQ(batch.lastFlags, 0x8000u | 0x2u | 0x1u | 0x10000u);
  EXPECT_EQ(batch.Float(0, 0), 9.5f);
  EXPECT_EQ(batch.Float(3, 0), 49.5f);
}

TEST_F(D3D9GraphBlits, AFourCornerTrapezoidIsAnEightByEightGridFromItsShiftedCorners) {
  PointBlitGraph graph(1, 32, 32, 32, 32);
  const float trapezoid[8] = {20, 10, 40, 10, 10, 40, 50, 40};
  ASSERT_EQ(Graphics_D3D9_BlitGraphDeformed(trapezoid, &graph.graph, nullptr, 0), 0);
  EXPECT_EQ(batch.count, 0);
  ASSERT_EQ(batch.strips, 1);
  EXPECT_EQ(batch.stripVertices, 64);
  // Seven row pairs of 16 indices, joined by two each.
  EXPECT_EQ(batch.stripIndices.size(), 7u * 16u + 6u * 2u);
  float first[2];
  std::memcpy(first, batch.stripFirst.data(), sizeof first);
  EXPECT_EQ(first[0], 19.5f);
  EXPECT_EQ(first[1], 9.5f);
  EXPECT_EQ(Graphics_D3D9_DrawGridMesh(batch.stripFirst.data(), 2, 1), -1);
}

}  // namespace d3d9_graph_blits
