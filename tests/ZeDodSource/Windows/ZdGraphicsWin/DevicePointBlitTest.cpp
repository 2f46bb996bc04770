#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsWin/DevicePointBlit.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"

using namespace ZeDod;

namespace {

// A recording batch: vertices land in a byte array, flushes move them to the sent list.
class PointBlitFakeBatch : public DevicePointBlitBatch {
 public:
  bool HasDevice() override { return hasDevice; }
  bool IsDrawTexture(const GraphTexturePiece* piece) override { return piece == drawTexture; }
  void SetDrawTexture(const GraphTexturePiece* piece) override {
    drawTexture = piece;
    textureBinds.push_back(piece);
  }
  bool PreparationNeeded(std::uint32_t flags) override { return flags != lastFlags; }
  void Prepare(std::uint32_t flags) override {
    lastFlags = flags;
    ++preparations;
  }
  int VertexKind() override { return kind; }
  void SetBlendTexture(const GraphTexturePiece* piece) override {
    blendBinds.push_back(piece);
    blendScaleU = 1.0f / static_cast<float>(piece->TextureWidth);
    blendScaleV = 1.0f / static_cast<float>(piece->TextureHeight);
  }
  float BlendScaleU() override { return blendScaleU; }
  float BlendScaleV() override { return blendScaleV; }
  void ReselectAfterTextureChange() override { ++reselections; }
  void DrawPendingModel() override {}
  bool BatchIndexed() override { return false; }
  bool BatchIsTriangleList() override { return true; }
  int BatchCount() override { return count; }
  int BatchCapacity(int) override { return capacity; }
  void FlushAsTriangleList() override {
    ++flushes;
    sentVertices += count;
    count = 0;
    bytes.clear();
  }
  std::uint8_t* WritePointer() override {
    bytes.resize(bytes.size() + 6 * 40, 0xEE);  // untouched bytes keep 0xEE
    return bytes.data() + static_cast<std::size_t>(count) * Stride();
  }
  void Commit(int vertices) override {
    count += vertices;
    bytes.resize(static_cast<std::size_t>(count) * Stride());
  }
  std::uint32_t VertexColour() override { return 0x80FFFFFFu; }
  float Depth2D() override { return 0.25f; }
  void DrawArea(int out[4]) override { std::memcpy(out, area, sizeof area); }
  void DrawAreaF(float out[4]) override {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<float>(area[i]);
  }
  void BeginSceneIfNeeded() override { ++scenes; }

  std::size_t Stride() const { return kind == 2 ? 40 : 28; }
  float Float(int vertex, int offset) const {
    float f;
    std::memcpy(&f, bytes.data() + static_cast<std::size_t>(vertex) * Stride() + offset, 4);
    return f;
  }
  std::uint32_t Word(int vertex, int offset) const {
    std::uint32_t w;
    std::memcpy(&w, bytes.data() + static_cast<std::size_t>(vertex) * Stride() + offset, 4);
    return w;
  }

  bool hasDevice = true;
  const GraphTexturePiece* drawTexture = nullptr;
  std::vector<const GraphTexturePiece*> textureBinds, blendBinds;
  std::uint32_t lastFlags = 0;
  int preparations = 0, reselections = 0, flushes = 0, scenes = 0, sentVertices = 0;
  int kind = 1;
  float blendScaleU = 0, blendScaleV = 0;
  int count = 0;
  int capacity = 1000;
  int area[4] = {0, 0, 640, 480};
  std::vector<std::uint8_t> bytes;
};

// A graph of tiles laid side by side, each tileWidth x height from its own texture piece.
struct PointBlitGraph {
  PointBlitGraph(int tiles, int tileWidth, int height, int textureWidth, int textureHeight) {
    pieces.resize(static_cast<std::size_t>(tiles));
    records.resize(static_cast<std::size_t>(tiles));
    for (int i = 0; i < tiles; ++i) {
      pieces[i] = {nullptr, i * tileWidth, 0, tileWidth, height, textureWidth, textureHeight};
      GraphTileDrawRecord& r = records[i];
      r = {};
      const float l = static_cast<float>(i * tileWidth), rr = l + static_cast<float>(tileWidth);
      const float u1 = static_cast<float>(tileWidth) / static_cast<float>(textureWidth);
      const float v1 = static_cast<float>(height) / static_cast<float>(textureHeight);
      r.Corners[0] = {l, 0, 0, 0};
      r.Corners[1] = {rr, 0, u1, 0};
      r.Corners[2] = {l, static_cast<float>(height), 0, v1};
      r.Corners[3] = {rr, static_cast<float>(height), u1, v1};
      r.Piece = &pieces[i];
    }
    shared = {};
    shared.Request.AlphaChannel = 1;
    graph = {};
    graph.Shared = &shared;
    graph.Width = tiles * tileWidth;
    graph.Height = height;
    graph.TileCount = tiles;
    graph.Tiles = records.data();
  }
  std::vector<GraphTexturePiece> pieces;
  std::vector<GraphTileDrawRecord> records;
  GraphSharedImage shared;
  GraphRecord graph;
};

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
