// The vertex batch on the recording fake: primitive counts of the pending vertices, the empty
// and the skipped flush, the capacity rule of the append, the flush on a change of primitive
// type, one preparation for draws of one flag word, and the flush a loader thread hands to the
// main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/ZeDodSource/Windows/ZuRezodireV3E9/D3D9FakeDeviceFixture.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/DevicePointBlit.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderPack.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9VertexBatch.h"
#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"

namespace {

using namespace ZeDod;

int g_drawCalls = 0;

class D3D9VertexBatchFake : public zd_test::D3D9FakeDevice {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartDevice());
    GetD3D9VertexBatchParts() = {};
    g_drawCalls = 0;
    GetD3D9VertexBatchParts().CountDrawCall = [] { ++g_drawCalls; };
    Graphics_D3D9_VertexBatch_Reset();
    Graphics_D3D9_VertexBatch_Flush(0);  // the defaults' lone vertex
    g_drawCalls = 0;
    FakeD3D9ClearCalls();
  }
  void TearDown() override {
    GetD3D9VertexBatchParts() = {};
    D3D9DeviceState.ResendAll = 0;
    SetDirect3D9PointBlitBatch(nullptr);
    zd_test::D3D9FakeDevice::TearDown();
  }
  static void Append(int type, int count) {
    Graphics_D3D9_VertexBatch_Reserve(type, count);
    Graphics_D3D9_VertexBatch_Commit(count);
  }
  static std::vector<std::string> Draws() { return FakeD3D9CallsStartingWith("Device.DrawPrimitiveUP"); }
};

TEST_F(D3D9VertexBatchFake, PendingVerticesDrawAsWholePrimitivesOfTheirType) {
  struct Case {
    int type, vertices;
    const char* draw;
  };
  const Case cases[] = {
      {D3DPT_TRIANGLELIST, 7, "Device.DrawPrimitiveUP(4, 2, 20)"},
      {D3DPT_LINELIST, 5, "Device.DrawPrimitiveUP(2, 2, 20)"},
      {D3DPT_POINTLIST, 3, "Device.DrawPrimitiveUP(1, 3, 20)"},
      {D3DPT_LINESTRIP, 4, "Device.DrawPrimitiveUP(3, 3, 20)"},
      {D3DPT_TRIANGLESTRIP, 6, "Device.DrawPrimitiveUP(5, 4, 20)"},
      {D3DPT_TRIANGLEFAN, 5, "Device.DrawPrimitiveUP(6, 3, 20)"},
  };
  for (const Case& c : cases) {
    FakeD3D9ClearCalls();
    g_drawCalls = 0;
    Append(c.type, c.vertices);
    EXPECT_EQ(Graphics_D3D9_VertexBatch_Flush(0), 0);
    EXPECT_EQ(Draws(), std::vector<std::string>{c.draw}) << c.type;
    EXPECT_EQ(g_drawCalls, 1) << c.type;
    EXPECT_EQ(D3D9VertexBatch.PendingCount, 0);
    EXPECT_EQ(D3D9VertexBatch.WriteCursor, D3D9VertexBatch.Buffers[0]);
  }
  // The untextured kind's vertex format went with each draw.
  EXPECT_EQ(FakeD3D9CallsStartingWith("Device.SetFVF"), std::vector<std::string>{"Device.SetFVF(0x44)"});
}

TEST_F(D3D9VertexBatchFake, EmptyAndSkippedFlushesDrawAndCountNothing) {
  EXPECT_EQ(Graphics_D3D9_VertexBatch_Flush(0), 0);
  EXPECT_TRUE(Draws().empty());
  EXPECT_EQ(g_drawCalls, 0);
  // With skip-draw the batch empties all the same.
  Graphics_D3D9_VertexBatch_SetVertexType(1);
  Append(D3DPT_TRIANGLELIST, 6);
  D3D9VertexBatch.SkipDraw = 1;
  EXPECT_EQ(Graphics_D3D9_VertexBatch_Flush(0), 0);
  EXPECT_TRUE(Draws().empty());
  EXPECT_EQ(g_drawCalls, 0);
  EXPECT_EQ(D3D9VertexBatch.PendingCount, 0);
  EXPECT_EQ(D3D9VertexBatch.WriteCursor, D3D9VertexBatch.Buffers[1]);
  D3D9VertexBatch.SkipDraw = 0;
  // Without a device the flush answers -1 and keeps what is pending.
  Append(D3DPT_TRIANGLELIST, 6);
  IDirect3DDevice9* device = D3D9ApiState.Device;
  D3D9ApiState.Device = nullptr;
  EXPECT_EQ(Graphics_D3D9_VertexBatch_Flush(0), -1);
  D3D9ApiState.Device = device;
  EXPECT_EQ(D3D9VertexBatch.PendingCount, 6);
}

TEST_F(D3D9VertexBatchFake, AnAppendThatWouldReachTheCapacityDrawsFirst) {
  Graphics_D3D9_VertexBatch_SetVertexType(1);
  for (int held : {2333, 2334}) {
    FakeD3D9ClearCalls();
    Append(D3DPT_TRIANGLELIST, held);
    std::uint8_t* before = D3D9VertexBatch.WriteCursor;
    std::uint8_t* at = Graphics_D3D9_VertexBatch_Reserve(D3DPT_TRIANGLELIST, 6);
    if (held == 2333) {
      EXPECT_TRUE(Draws().empty());
      EXPECT_EQ(at, before);
      EXPECT_EQ(D3D9VertexBatch.PendingCount, 2333);
    } else {
      EXPECT_EQ(Draws(), std::vector<std::string>{"Device.DrawPrimitiveUP(4, 778, 28)"});
      EXPECT_EQ(at, D3D9VertexBatch.Buffers[1]);
      EXPECT_EQ(D3D9VertexBatch.PendingCount, 0);
    }
    Graphics_D3D9_VertexBatch_Flush(0);
  }
  // The point blit's room check follows the same rule.
  InstallD3D9PointBlitBatch();
  DevicePointBlitBatch* batch = GetDirect3D9PointBlitBatch();
  ASSERT_NE(batch, nullptr);
  Append(D3DPT_TRIANGLELIST, 2334);
  FakeD3D9ClearCalls();
  MakeRoomForDeviceQuad(batch, 1);
  EXPECT_EQ(Draws().size(), 1u);
  EXPECT_EQ(batch->BatchCount(), 0);
}

TEST_F(D3D9VertexBatchFake, ABoxAfterALineDrawsTheLineFirst) {
  Append(D3DPT_LINELIST, 2);
  EXPECT_TRUE(Draws().empty());
  Append(D3DPT_TRIANGLELIST, 6);
  EXPECT_EQ(Draws(), std::vector<std::string>{"Device.DrawPrimitiveUP(2, 1, 20)"});
  EXPECT_EQ(D3D9VertexBatch.PrimitiveType, D3DPT_TRIANGLELIST);
  EXPECT_EQ(D3D9VertexBatch.PendingCount, 6);
  Graphics_D3D9_VertexBatch_Flush(0);
  EXPECT_EQ(Draws().back(), "Device.DrawPrimitiveUP(4, 2, 20)");
}

TEST_F(D3D9VertexBatchFake, TwoBlitsWithOneFlagWordPrepareOnceAndDrawOnce) {
  InstallD3D9PointBlitBatch();
  // Every preparation sends its shade mode (D3DRS_SHADEMODE 9) while the cache re-sends.
  D3D9DeviceState.ResendAll = 1;
  unsigned char record[36] = {};
  GraphTexturePiece piece{record, 0, 0, 32, 32, 32, 32};
  GraphTileDrawRecord tile{};
  tile.Width = tile.Height = 32;
  tile.Corners[0] = {0, 0, 0, 0};
  tile.Corners[1] = {32, 0, 1, 0};
  tile.Corners[2] = {0, 32, 0, 1};
  tile.Corners[3] = {32, 32, 1, 1};
  tile.Piece = &piece;
  GraphRecord graph{};
  graph.Width = graph.Height = 32;
  graph.TileCount = 1;
  graph.Tiles = &tile;
  EXPECT_EQ(Graphics_D3D9_BlitGraph(10, 20, 10.0f, 20.0f, &graph, nullptr, 0, 1), 0);
  EXPECT_EQ(Graphics_D3D9_BlitGraph(50, 20, 50.0f, 20.0f, &graph, nullptr, 0, 1), 0);
  EXPECT_EQ(FakeD3D9CallsStartingWith("Device.SetRenderState(9, ").size(), 1u);
  EXPECT_EQ(D3D9VertexBatch.LastFlagWord, 0x8002u);
  EXPECT_TRUE(Draws().empty());
  EXPECT_EQ(Graphics_D3D9_VertexBatch_Flush(0), 0);
  EXPECT_EQ(Draws(), std::vector<std::string>{"Device.DrawPrimitiveUP(4, 4, 28)"});
  // The quads' corners sit half a pixel up and left of the pixels, z 0 and rhw 1 from the reset.
  float first[4];
  std::memcpy(first, D3D9VertexBatch.Buffers[1], sizeof first);
  EXPECT_EQ(first[0], 9.5f);
  EXPECT_EQ(first[1], 19.5f);
  EXPECT_EQ(first[2], 0.0f);
  EXPECT_EQ(first[3], 1.0f);
  // A changed flag word (a transparent blit) prepares again.
  Graphics_D3D9_BlitGraph(10, 20, 10.0f, 20.0f, &graph, nullptr, 1, 1);
  EXPECT_EQ(FakeD3D9CallsStartingWith("Device.SetRenderState(9, ").size(), 2u);
}

// Source alpha over the target with a source alpha of 1 at every pixel writes the source as it
// is: such a batch (the built-in shader that takes its alpha from the diffuse colour alone, that
// colour's alpha 255 where it counts) is drawn with blending, and an alpha test that 255 passes,
// switched off for the draw alone; every other batch is drawn as the states stand.
TEST_F(D3D9VertexBatchFake, AFullAlphaBatchUnderSourceAlphaBlendingIsDrawnUnblended) {
  int plainShader = 0, textureAlphaShader = 0;
  auto* const plain = reinterpret_cast<IDirect3DPixelShader9*>(&plainShader);
  auto* const textureAlpha = reinterpret_cast<IDirect3DPixelShader9*>(&textureAlphaShader);
  D3D9Shaders.BlendPixelShaders[2] = plain;  // plain kind, texture alpha ignored
  D3D9Shaders.BlendPixelShaders[0] = textureAlpha;
  struct Case {
    const char* name;
    std::uint32_t secondColour;  // the second triangle's first vertex
    int shadeMode;
    IDirect3DPixelShader9* shader;
    int destBlend, alphaFunc, alphaRef;
    bool unblended;
  };
  const Case cases[] = {
      {"full alpha", 0xFFFFFFFFu, 1, plain, 6, 5, 0, true},
      {"a triangle at alpha 254", 0xFEFFFFFFu, 1, plain, 6, 5, 0, false},
      {"the texture's alpha counts", 0xFFFFFFFFu, 1, textureAlpha, 6, 5, 0, false},
      {"additive", 0xFFFFFFFFu, 1, plain, 2, 5, 0, false},
      {"a test that 255 fails", 0xFFFFFFFFu, 1, plain, 6, 5, 255, false},
      {"less-or-equal below 255 fails at 255", 0xFFFFFFFFu, 1, plain, 6, 4, 200, false},
      {"less-or-equal 255 passes at 255", 0xFFFFFFFFu, 1, plain, 6, 4, 255, true},
      {"Gouraud reads every vertex", 0xFFFFFFFFu, 2, plain, 6, 5, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    D3D9BlendStageCache& blend = D3D9DeviceState.BlendStageCache;
    blend.AlphaBlendEnable = 1;
    blend.SeparateAlphaBlendEnable = 0;
    blend.SrcBlend = 5;
    blend.DestBlend = c.destBlend;
    blend.BlendOp = 1;
    blend.AlphaTestEnable = 1;
    blend.AlphaFunc = c.alphaFunc;
    blend.AlphaRef = c.alphaRef;
    D3D9DeviceState.PixelShader = c.shader;
    D3D9DeviceState.PixelShaderIsBase = 1;
    D3D9DeviceState.ShadeMode = c.shadeMode;
    Graphics_D3D9_VertexBatch_SetVertexType(1);
    std::uint8_t* at = Graphics_D3D9_VertexBatch_Reserve(D3DPT_TRIANGLELIST, 6);
    ASSERT_NE(at, nullptr);
    // Flat shading colours a triangle by its first vertex: the others hold alpha 0 here.
    for (int i = 0; i < 6; ++i) {
      const std::uint32_t colour = i == 0 ? 0xFFFFFFFFu : i == 3 ? c.secondColour : 0x00FFFFFFu;
      std::memcpy(at + i * 28 + 16, &colour, 4);
    }
    Graphics_D3D9_VertexBatch_Commit(6);
    FakeD3D9ClearCalls();
    ASSERT_EQ(Graphics_D3D9_VertexBatch_Flush(0), 0);
    const std::vector<std::string> states = FakeD3D9CallsStartingWith("Device.SetRenderState(");
    const std::vector<std::string> expected =
        c.unblended ? std::vector<std::string>{"Device.SetRenderState(27, 0)", "Device.SetRenderState(15, 0)",
                                               "Device.SetRenderState(27, 1)", "Device.SetRenderState(15, 1)"}
                    : std::vector<std::string>{};
    EXPECT_EQ(states, expected);
    EXPECT_EQ(Draws(), std::vector<std::string>{"Device.DrawPrimitiveUP(4, 2, 28)"});
  }
  D3D9Shaders.BlendPixelShaders[2] = nullptr;
  D3D9Shaders.BlendPixelShaders[0] = nullptr;
  D3D9DeviceState.PixelShader = nullptr;
}

// ---------------------------------------------------------------- the loader thread's flush

std::atomic<int> g_stage{0};
std::thread::id g_drawThread;
int g_flushResult = -2;

void FlushFromLoader(AsyncLoadRecord*) {
  g_flushResult = Graphics_D3D9_VertexBatch_Flush(1);
  g_stage = 1;
}

TEST_F(D3D9VertexBatchFake, ALoaderThreadsFlushRunsOnTheMainThread) {
  GetD3D9VertexBatchParts().CountDrawCall = [] {
    ++g_drawCalls;
    g_drawThread = std::this_thread::get_id();
  };
  Append(D3DPT_TRIANGLELIST, 3);
  const bool prepared = IsASyncLoaderPrepared() != 0;
  if (!prepared) {
    ASSERT_EQ(PrepareASyncLoader(), 0);
  }
  g_stage = 0;
  ASSERT_EQ(LaunchASyncLoadThreads(2), 0);
  AsyncLoadRecord* record = CreateASyncLoadRecord(8);
  record->Procedure = FlushFromLoader;
  ASSERT_EQ(QueueASyncLoadRecord(record), 0);
  while (g_stage == 0) {
    ServeMainThreadRequests();
    std::this_thread::yield();
  }
  while (CountQueuedASyncLoads() > 0) ServeMainThreadRequests();
  HaltASyncLoadThreads();
  if (!prepared) DisposeASyncLoader();
  EXPECT_EQ(g_flushResult, 0);
  EXPECT_EQ(g_drawCalls, 1);
  EXPECT_EQ(g_drawThread, std::this_thread::get_id());
  EXPECT_EQ(Draws(), std::vector<std::string>{"Device.DrawPrimitiveUP(4, 1, 20)"});
}

}  // namespace
