#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsWin/DevicePointBlit.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "tests/ZeDodSource/Windows/ZdGraphicsWin/PointBlitFakeBatch.h"

using namespace ZeDod;
using zd_test::PointBlitFakeBatch;
using zd_test::PointBlitGraph;

namespace {

class DevicePointBlitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDirect3D11PointBlitBatch(&batch);
    SetDirect3D9PointBlitBatch(&batch);
  }
  void TearDown() override {
    SetDirect3D11PointBlitBatch(nullptr);
    SetDirect3D9PointBlitBatch(nullptr);
  }
  PointBlitFakeBatch batch;
};

}  // namespace

TEST_F(DevicePointBlitTest, WritesOneQuadPerTileAtThePoint) {
  PointBlitGraph g(1, 32, 32, 32, 32);
  ASSERT_EQ(Graphics_D3D11_BlitGraph(10, 10, 10.0f, 10.0f, &g.graph, nullptr, 1, 1), 0);
  EXPECT_EQ(batch.lastFlags, 0x8000u | 0x2u | 0x1u | 0x10000u);
  EXPECT_EQ(batch.drawTexture, &g.pieces[0]);
  ASSERT_EQ(batch.count, 6);
  const float expected[6][4] = {{10, 10, 0, 0}, {42, 10, 1, 0}, {10, 42, 0, 1},
                                {42, 42, 1, 1}, {10, 42, 0, 1}, {42, 10, 1, 0}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(batch.Float(i, 0), expected[i][0]) << i;
    EXPECT_EQ(batch.Float(i, 4), expected[i][1]) << i;
    EXPECT_EQ(batch.Float(i, 8), 0.25f);
    EXPECT_EQ(batch.Float(i, 12), 1.0f);
    EXPECT_EQ(batch.Word(i, 16), 0x80FFFFFFu);
    EXPECT_EQ(batch.Float(i, 20), expected[i][2]) << i;
    EXPECT_EQ(batch.Float(i, 24), expected[i][3]) << i;
  }
  // The same draw again binds nothing and prepares nothing.
  ASSERT_EQ(Graphics_D3D11_BlitGraph(10, 10, 10.0f, 10.0f, &g.graph, nullptr, 1, 1), 0);
  EXPECT_EQ(batch.textureBinds.size(), 1u);
  EXPECT_EQ(batch.preparations, 1);
  EXPECT_EQ(batch.count, 12);
}

TEST_F(DevicePointBlitTest, OverlapOfTheRightEdgeIsCutWithItsTextureCoordinates) {
  PointBlitGraph g(1, 32, 32, 64, 64);
  batch.area[2] = 100;
  ASSERT_EQ(Graphics_D3D11_BlitGraph(78, 0, 78.0f, 0.0f, &g.graph, nullptr, 0, 1), 0);
  ASSERT_EQ(batch.count, 6);
  EXPECT_EQ(batch.Float(1, 0), 100.0f);
  EXPECT_FLOAT_EQ(batch.Float(1, 20), 0.5f - 10.0f / 64.0f);
  EXPECT_EQ(batch.Float(0, 0), 78.0f);
  EXPECT_EQ(batch.Float(0, 20), 0.0f);

  // Half off the left edge: u moves by the cut / texture width. Wholly outside: no area.
  batch.FlushAsTriangleList();
  ASSERT_EQ(Graphics_D3D11_BlitGraph(-16, 0, -16.0f, 0.0f, &g.graph, nullptr, 0, 1), 0);
  EXPECT_EQ(batch.Float(0, 0), 0.0f);
  EXPECT_FLOAT_EQ(batch.Float(0, 20), 16.0f / 64.0f);
  batch.FlushAsTriangleList();
  ASSERT_EQ(Graphics_D3D11_BlitGraph(200, 0, 200.0f, 0.0f, &g.graph, nullptr, 0, 1), 0);
  EXPECT_EQ(batch.Float(0, 0), batch.Float(1, 0));
}

TEST_F(DevicePointBlitTest, TilesBindTheirTexturesAndBlendTilesFollow) {
  PointBlitGraph g(3, 16, 16, 16, 16);
  PointBlitGraph oneBlend(1, 48, 16, 64, 32);
  batch.kind = 2;
  batch.blendScaleU = 1.0f / 64.0f;
  batch.blendScaleV = 1.0f / 32.0f;
  ASSERT_EQ(Graphics_D3D11_BlitGraph(0, 0, 0.0f, 0.0f, &g.graph, &oneBlend.graph, 0, 1), 0);
  const std::vector<const GraphTexturePiece*> binds = {&g.pieces[0], &g.pieces[1], &g.pieces[2]};
  EXPECT_EQ(batch.textureBinds, binds);
  // A tile count other than the blend graph's: its first tile serves every tile.
  const std::vector<const GraphTexturePiece*> blends = {&oneBlend.pieces[0], &oneBlend.pieces[0]};
  EXPECT_EQ(batch.blendBinds, blends);
  EXPECT_EQ(batch.reselections, 2);
  ASSERT_EQ(batch.count, 18);
  // Third tile's top-right corner: graph-local x 48, blend u = 48 / 64; the draw u after it.
  EXPECT_FLOAT_EQ(batch.Float(13, 24), 48.0f / 64.0f);
  EXPECT_FLOAT_EQ(batch.Float(13, 28), 0.0f);
  EXPECT_FLOAT_EQ(batch.Float(13, 32), 1.0f);
  EXPECT_FLOAT_EQ(batch.Float(14, 28), 16.0f / 32.0f);

  // The same tile count walks in step.
  batch = PointBlitFakeBatch{};
  batch.kind = 2;
  PointBlitGraph stepBlend(3, 16, 16, 16, 16);
  ASSERT_EQ(Graphics_D3D11_BlitGraph(0, 0, 0.0f, 0.0f, &g.graph, &stepBlend.graph, 0, 1), 0);
  const std::vector<const GraphTexturePiece*> inStep = {&stepBlend.pieces[1], &stepBlend.pieces[2]};
  EXPECT_EQ(batch.blendBinds, inStep);
}

TEST_F(DevicePointBlitTest, FlushesWhenSixSlotsAreLeft) {
  PointBlitGraph g(1, 8, 8, 8, 8);
  batch.capacity = 18;
  batch.count = 11;  // 7 left: room
  batch.bytes.resize(11 * 28);
  ASSERT_EQ(Graphics_D3D11_BlitGraph(0, 0, 0, 0, &g.graph, nullptr, 0, 1), 0);
  EXPECT_EQ(batch.flushes, 0);
  batch.count = 12;  // 6 left: count + 6 reaches the capacity
  batch.bytes.resize(12 * 28);
  ASSERT_EQ(Graphics_D3D11_BlitGraph(0, 0, 0, 0, &g.graph, nullptr, 0, 1), 0);
  EXPECT_EQ(batch.flushes, 1);
  EXPECT_EQ(batch.sentVertices, 12);
  EXPECT_EQ(batch.count, 6);
}

TEST_F(DevicePointBlitTest, WithoutDeviceNothingIsWritten) {
  PointBlitGraph g(1, 8, 8, 8, 8);
  batch.hasDevice = false;
  EXPECT_EQ(Graphics_D3D11_BlitGraph(0, 0, 0, 0, &g.graph, nullptr, 0, 1), -1);
  EXPECT_EQ(Graphics_D3D9_BlitGraph(0, 0, 0, 0, &g.graph, nullptr, 0, 1), -1);
  EXPECT_EQ(batch.count, 0);
  EXPECT_TRUE(batch.textureBinds.empty());
}

TEST_F(DevicePointBlitTest, Direct3D9BodyShiftsHalfAPixelAndColoursFirstVertices) {
  PointBlitGraph g(1, 4, 4, 4, 4);
  ASSERT_EQ(Graphics_D3D9_BlitGraph(10, 20, 10.0f, 20.0f, &g.graph, nullptr, 1, 1), 0);
  EXPECT_EQ(batch.scenes, 1);
  ASSERT_EQ(batch.count, 6);
  EXPECT_EQ(batch.Float(0, 0), 9.5f);
  EXPECT_EQ(batch.Float(0, 4), 19.5f);
  EXPECT_EQ(batch.Float(3, 0), 13.5f);
  EXPECT_EQ(batch.Float(3, 4), 23.5f);
  for (int i = 0; i < 6; ++i) {
    const bool coloured = i == 0 || i == 3;
    EXPECT_EQ(batch.Word(i, 16) == 0x80FFFFFFu, coloured) << i;
    EXPECT_EQ(batch.Word(i, 12), 0xEEEEEEEEu) << i;  // rhw left to the batch's defaults
    EXPECT_EQ(batch.Float(i, 8), 0.25f);
  }
}
