/*
 * Drives the Direct3D 11 back end against a fake device that records calls as text, so results are
 * read from call strings, the log and the back end's global records. Start() brings the device up.
 * A FakeD3D11Setup handed over beforehand makes formats unsupported or refuses a chosen creation
 * call, which is how the failure paths are reached. FakeD3D11ClearCalls() forgets the calls made
 * so far and therefore stands right before the step whose calls are counted. Tests also write
 * batch, limit and shader pack globals directly, so the order of statements inside a test matters.
 */
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/ZeDodSource/Windows/ZdGraphicsD3D11/D3D11FakeFixture.h"
#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"
#include "tools/archive/ArchivePacker.h"

namespace {

using namespace ZeDod;
using zd_test::D3D11BackendOnFake;

// ---------------------------------------------------------------- buffers and layouts

using D3D11Buffers = D3D11BackendOnFake;

// 20 leaves a remainder of 4 when divided by 16, so creation returns null and logs the reason; 32
// is two 16-byte units and passes. The caller owns the returned record and gives it back with the
// release call.
TEST_F(D3D11Buffers, AConstantBufferMustBeAMultipleOfSixteen) {
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(Graphics_D3D11_ConstantBuffer_Create(20, 0), nullptr);
  EXPECT_TRUE(Logged("定数バッファのサイズは１６の倍数である必要があります"));
  ConstantBufferRecord* record = Graphics_D3D11_ConstantBuffer_Create(32, 0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Size, 32);
  EXPECT_EQ(Graphics_D3D11_ConstantBuffer_Release(record), 0);
}

// Binding skips the device call when the slot already holds the same record. The release must
// therefore empty the slots holding the record: a stale pointer left there could match a later
// record and suppress a bind that the device needs.
TEST_F(D3D11Buffers, ReleasingASlotsBufferMakesTheNextBindReachTheDevice) {
  ASSERT_EQ(Start(), 0);
  ConstantBufferRecord* first = Graphics_D3D11_ConstantBuffer_Create(16, 0);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(Graphics_D3D11_DeviceState_BindPSConstantBuffer(1, first), 0);
  ASSERT_EQ(Graphics_D3D11_ConstantBuffer_Release(first), 0);
  EXPECT_EQ(D3D11DeviceState.PSConstantBuffers[1], nullptr);
  FakeD3D11ClearCalls();
  ASSERT_EQ(Graphics_D3D11_DeviceState_BindPSConstantBuffer(1, D3D11ConstantBuffers.Pixel2D), 0);
  EXPECT_TRUE(Called("Context.PSSetConstantBuffers(1, 1, Buffer)"));
  // Direct3D 11 has 14 constant buffer slots per shader stage, 0 to 13, so 14 is the first index
  // refused.
  EXPECT_EQ(Graphics_D3D11_DeviceState_BindPSConstantBuffer(14, D3D11ConstantBuffers.Pixel2D), -1);
}

// The layer creates devices of level 11_0 and up only, so the lower levels are given to the
// limits directly.
TEST_F(D3D11Buffers, LayoutColoursFollowTheFeatureLevel) {
  // The cases sit on both sides of the switch: the 9_x levels take colours as R8G8B8A8, level 10_0
  // and up as B8G8R8A8. SetLimitsForFeatureLevel stores the choice in VertexColourBgr, which the
  // element builder then takes as an argument.
  const struct {
    D3D_FEATURE_LEVEL level;
    DXGI_FORMAT colour;
  } cases[] = {{D3D_FEATURE_LEVEL_9_1, DXGI_FORMAT_R8G8B8A8_UNORM},
               {D3D_FEATURE_LEVEL_9_3, DXGI_FORMAT_R8G8B8A8_UNORM},
               {D3D_FEATURE_LEVEL_10_0, DXGI_FORMAT_B8G8R8A8_UNORM},
               {D3D_FEATURE_LEVEL_11_0, DXGI_FORMAT_B8G8R8A8_UNORM}};
  for (const auto& c : cases) {
    Graphics_D3D11_SetLimitsForFeatureLevel(c.level);
    D3D11_INPUT_ELEMENT_DESC elements[16];
    for (int kind = 0; kind < kD3D11VertexKinds; ++kind) {
      const int count = D3D11VertexKindElements(kind, D3D11Limits.VertexColourBgr, elements);
      // Counting the COLOR elements keeps the format check from passing on a vertex kind in which
      // no such element was found.
      int colours = 0;
      for (int i = 0; i < count; ++i)
        if (std::string(elements[i].SemanticName) == "COLOR") {
          EXPECT_EQ(elements[i].Format, c.colour) << std::hex << c.level << " kind " << kind;
          ++colours;
        }
      EXPECT_GE(colours, 1);
    }
  }
  // The set-up on an 11_0 device makes the eight standard and two transfer layouts.
  ASSERT_EQ(Start(), 0);
  for (ID3D11InputLayout* layout : D3D11InputLayouts) EXPECT_NE(layout, nullptr);
  EXPECT_NE(D3D11SimpleTransferLayout, nullptr);
  EXPECT_NE(D3D11SimpleTransfer8Layout, nullptr);
}

// ---------------------------------------------------------------- shader set

using D3D11ShaderSet = D3D11BackendOnFake;

// Three sizes fill the first 6 bytes and the codes follow without gaps. Sizes 3, 0 and 2 put the
// first code at offset 6 and the third at 6 + 3 = 9, where it ends at 11, the image's full length.
// The empty entry gets a null pointer and takes no room, and with one byte less the last code no
// longer fits.
TEST_F(D3D11ShaderSet, ASizeOfZeroLeavesThatShaderAbsent) {
  const std::uint8_t image[] = {3, 0, 0, 0, 2, 0, 'a', 'b', 'c', 'x', 'y'};
  ShaderCodeRecord records[3] = {};
  ASSERT_TRUE(Graphics_D3D11_ShaderPack_WalkCodeTable(image, sizeof image, 3, records));
  EXPECT_EQ(records[0].Size, 3u);
  EXPECT_EQ(records[0].Code, image + 6);
  EXPECT_EQ(records[1].Code, nullptr);
  EXPECT_EQ(records[2].Size, 2u);
  EXPECT_EQ(records[2].Code, image + 9);
  // Codes running past the image are refused, not read.
  EXPECT_FALSE(Graphics_D3D11_ShaderPack_WalkCodeTable(image, sizeof image - 1, 3, records));
}

// Opening first decodes a text to bytes, then expands those bytes into the shader records. Closing
// lowers Base2DOpen but leaves the decoded bytes and TextDecoded in place for the next open. These
// calls return 1 on success, unlike the set-up functions, which return 0.
TEST_F(D3D11ShaderSet, ReopeningExpandsAgainWithoutDecodingTheText) {
  ASSERT_EQ(Graphics_D3D11_ShaderPack_LoadBase2D(), 1);
  EXPECT_EQ(D3D11ShaderPacks.Base2DTable.TextDecoded, 1);
  ASSERT_NE(D3D11ShaderPacks.Base2D.StandardVertex[0].Code, nullptr);
  ASSERT_EQ(Graphics_D3D11_ShaderPack_CloseBase2D(), 1);
  EXPECT_EQ(D3D11ShaderPacks.Base2DOpen, 0);
  // A text that no longer decodes proves the second open uses the bytes kept from the first.
  D3D11ShaderPacks.Base2DTable.Text = "!";
  // Length and text are replaced together so that the table stays consistent while its content is
  // useless.
  D3D11ShaderPacks.Base2DTable.TextLength = 1;
  EXPECT_EQ(Graphics_D3D11_ShaderPack_LoadBase2D(), 1);
  EXPECT_EQ(Graphics_D3D11_ShaderPack_CloseBase2D(), 1);
}

TEST_F(D3D11ShaderSet, TheBuiltInSetHoldsEveryEntryOfTheBaseGroups) {
  ASSERT_EQ(Graphics_D3D11_ShaderPack_LoadBase2D(), 1);
  // The group is read as one flat array, which holds only while it consists of ShaderCodeRecord
  // members and has kBase2DCodeCount of them. A member of another type would shift the entries
  // behind it. The model codes below rely on the same layout.
  const auto* records = reinterpret_cast<const ShaderCodeRecord*>(&D3D11ShaderPacks.Base2D);
  for (int i = 0; i < kBase2DCodeCount; ++i) EXPECT_NE(records[i].Code, nullptr) << i;
  // The lit 3D set is not shipped; the model set is, every entry present.
  EXPECT_EQ(Graphics_D3D11_ShaderPack_LoadNormal3D(), 0);
  ASSERT_EQ(Graphics_D3D11_ShaderPack_LoadModel(), 1);
  const auto* models = reinterpret_cast<const ShaderCodeRecord*>(&D3D11ShaderPacks.ModelCodes);
  for (int i = 0; i < kModelCodeCount; ++i) EXPECT_NE(models[i].Code, nullptr) << i;
  EXPECT_EQ(Graphics_D3D11_ShaderPack_CloseModel(), 1);
}

// The shader model is derived from the stored feature level alone, so the test writes the level
// directly and needs no device. The 9_x levels give 200, 10_x gives 400, 11_x gives 500, and an
// unknown level gives 0.
TEST_F(D3D11ShaderSet, ShaderModelFollowsTheFeatureLevel) {
  const struct {
    D3D_FEATURE_LEVEL level;
    int model;
  } cases[] = {{D3D_FEATURE_LEVEL_9_1, 200}, {D3D_FEATURE_LEVEL_9_3, 200}, {D3D_FEATURE_LEVEL_10_0, 400},
               {D3D_FEATURE_LEVEL_10_1, 400}, {D3D_FEATURE_LEVEL_11_0, 500}, {D3D_FEATURE_LEVEL_11_1, 500},
               {0x1234, 0}};
  for (const auto& c : cases) {
    D3D11ApiState.FeatureLevel = c.level;
    EXPECT_EQ(Graphics_D3D11_GetShaderModelVersion(), c.model) << std::hex << c.level;
  }
  // The level is global state, so it goes back to 0 once the cases have run.
  D3D11ApiState.FeatureLevel = 0;
  // The index is 1 for (1, 7). Changing one argument, to (1, 5) or (0, 7), brings it back to 0, so
  // both have to match.
  EXPECT_EQ(Graphics_D3D11_GetAlphaIndex(1, 7), 1);
  EXPECT_EQ(Graphics_D3D11_GetAlphaIndex(1, 5), 0);
  EXPECT_EQ(Graphics_D3D11_GetAlphaIndex(0, 7), 0);
}

TEST_F(D3D11ShaderSet, AFailingThirdTexturedShaderLogsNumberTwoAndFailsTheSetUp) {
  FakeD3D11Setup setup;
  setup.RefuseCall = "Device.CreatePixelShader";
  // RefuseAt counts from 0. The pixel shaders without a texture are created first, so adding 2 to
  // their number refuses the third textured one, which the log calls No.2 because it counts from 0
  // as well.
  setup.RefuseAt = kBase2DPixelNoTexture + 2;
  FakeD3D11Install(setup);
  EXPECT_EQ(Graphics_D3D11_Device_Setup(), -1);
  EXPECT_TRUE(Logged("固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャあり ) No.2 の作成に失敗しました"));
  // One refused shader fails the whole set-up: the shaders are marked unavailable and the device
  // made before them is gone again.
  EXPECT_EQ(ShaderAvailableFlag, 0);
  EXPECT_EQ(Graphics_D3D11_Device_Exists(), 0);
}

// Light types run from 0 to 3 and only non-increasing combinations get a number of their own. That
// leaves C(9, 3) = 84 for six lights and C(6, 3) = 20 for three. The reduced table knows three
// types, which gives C(5, 2) = 10.
TEST_F(D3D11ShaderSet, LightCombinationTablesNumberNonIncreasingTypes) {
  Graphics_D3D11_BuildLightTables();
  const D3D11LightCombinationTables& t = D3D11LightTables;
  EXPECT_EQ(t.SixCount, 84);
  EXPECT_EQ(t.ThreeCount, 20);
  EXPECT_EQ(t.ReducedCount, 10);
  // Enumerated t1 first: (0,0,0) 0; (1,0,0) 1; (1,1,0) 2; (1,1,1) 3; (2,0,0) 4 ...
  EXPECT_EQ(t.ThreeLight[(1 * 4 + 1) * 4 + 0], 2);
  // The index reads the types as base 4 digits with the first light highest, so (2, 0, 0) is 32.
  // Four combinations, numbered 0 to 3, come before it.
  EXPECT_EQ(t.ThreeLight[(2 * 4 + 0) * 4 + 0], 4);
  EXPECT_EQ(t.ThreeLight[(3 * 4 + 3) * 4 + 3], 19);
  // 4095 is 4^6 - 1, six lights of type 3, and so the last of the 84 numbers. The next line has
  // type 1 in the first light alone, index 4^5 = 1024, which is the second combination.
  EXPECT_EQ(t.SixLight[4095], 83);
  EXPECT_EQ(t.SixLight[(((((1 * 4) * 4) * 4) * 4) * 4)], 1);
  // A combination that increases keeps 0.
  EXPECT_EQ(t.ThreeLight[(0 * 4 + 1) * 4 + 0], 0);
  // The reduced table stores 3 for its type 2.
  EXPECT_EQ(t.ReducedThreeLight[2 * 9 + 2 * 3 + 2], 9);
  EXPECT_EQ(t.ReducedThreeLightTypes[9][0], 3);
  EXPECT_EQ(t.ReducedThreeLightTypes[1][0], 1);
}

// ---------------------------------------------------------------- vertex batch

using D3D11Batch = D3D11BackendOnFake;

// A batch stops one quad short of the buffer. For type 1, 2340 vertices fit, which is 390 quads,
// yet 389 are held: the 390th append would reach the capacity exactly, so it first draws the 389 *
// 6 = 2334 pending vertices.
TEST_F(D3D11Batch, QuadsPerDrawFollowTheKindsCapacity) {
  const struct {
    int vertexType;
    int quads;
  } cases[] = {{1, 389}, {0, 545}, {2, 272}};
  ASSERT_EQ(Start(), 0);
  for (const auto& c : cases) {
    VertexBatch.VertexType = c.vertexType;
    // VertexType was written straight into the batch, so this flush comes before the first quad of
    // the new type, and its calls are cleared ahead of the counting.
    Graphics_D3D11_VertexBatch_Flush(0, 0);
    FakeD3D11ClearCalls();
    for (int quad = 0; quad < c.quads; ++quad) ASSERT_NE(Graphics_D3D11_VertexBatch_Append(6), nullptr);
    EXPECT_EQ(Count("Context.Draw"), 0) << c.vertexType;
    ASSERT_NE(Graphics_D3D11_VertexBatch_Append(6), nullptr);
    EXPECT_EQ(FakeD3D11CallsStartingWith("Context.Draw"),
              std::vector<std::string>{"Context.Draw(" + std::to_string(c.quads * 6) + ", 0)"})
        << c.vertexType;
    // What remains pending is the quad whose append forced the draw.
    EXPECT_EQ(VertexBatch.Count, 6);
  }
}

// After a draw the next batch goes on behind it in the same storage (mapped without
// discarding, drawn from its own first vertex); the buffer is discarded only when a batch no
// longer fits before its end, the pending vertices moving to the fresh storage's start.
TEST_F(D3D11Batch, BatchesAppendBehindTheDrawnOnesAndDiscardOnlyAtTheEnd) {
  ASSERT_EQ(Start(), 0);
  VertexBatch.VertexType = 1;  // 28-byte vertices: 2340 fit in the buffer
  Graphics_D3D11_VertexBatch_Flush(0, 0);
  FakeD3D11ClearCalls();
  // Gathers the map types as a string of digits: 5 is D3D11_MAP_WRITE_NO_OVERWRITE, 4 is
  // D3D11_MAP_WRITE_DISCARD. The digit is taken five characters from the end, as in "4, 0)", which
  // works while type and flags have one digit each.
  const auto maps = [] {
    std::string kinds;
    for (const std::string& call : FakeD3D11CallsStartingWith("Context.Map"))
      kinds += call.substr(call.size() - 5, 1);  // "..., type, flags)"
    return kinds;
  };
  auto* first = static_cast<std::uint8_t*>(Graphics_D3D11_VertexBatch_Append(6));
  ASSERT_NE(first, nullptr);
  Graphics_D3D11_VertexBatch_Flush(0, 0);
  auto* second = static_cast<std::uint8_t*>(Graphics_D3D11_VertexBatch_Append(6));
  ASSERT_NE(second, nullptr);
  // Both batches lie in the same storage, 168 bytes apart. That is why the second draw below
  // starts at vertex 6 and not at 0.
  EXPECT_EQ(second - first, 6 * 28);
  Graphics_D3D11_VertexBatch_Flush(0, 0);
  EXPECT_EQ(FakeD3D11CallsStartingWith("Context.Draw"),
            (std::vector<std::string>{"Context.Draw(6, 0)", "Context.Draw(6, 6)"}));
  EXPECT_EQ(maps(), "55");  // no discard yet
  // Twelve vertices drawn: 2328 more reach the end; the next six move the batch of 2328.
  for (int quad = 0; quad < 388; ++quad) ASSERT_NE(Graphics_D3D11_VertexBatch_Append(6), nullptr);
  EXPECT_EQ(maps(), "55");
  // Vertices 12 to 2339 are pending, so these six would start at 2340, beyond the end. The storage
  // is discarded, the 2328 pending vertices are copied to its start, and the new six follow at
  // byte 2328 * 28. The 0x5A fill shows that the returned pointer leads there.
  std::memset(Graphics_D3D11_VertexBatch_Append(6), 0x5A, 6 * 28);
  EXPECT_EQ(maps(), "554");
  EXPECT_EQ(VertexBatch.Count, 2334);
  EXPECT_EQ(VertexBatch.Cursor - VertexBatch.Mapped, 2334 * 28);
  EXPECT_EQ(VertexBatch.Mapped[2328 * 28], 0x5A);
  FakeD3D11ClearCalls();
  // The moved batch begins at vertex 0 again, so the draw must not keep the old start of 12.
  Graphics_D3D11_VertexBatch_Flush(0, 0);
  EXPECT_EQ(FakeD3D11CallsStartingWith("Context.Draw"), std::vector<std::string>{"Context.Draw(2334, 0)"});
}

// A destroyed window is not an error for the flush: it returns 0 and drops the pending vertices.
// The cursor goes back to the start of the storage, which stays mapped, so later appends still
// have somewhere to write.
TEST_F(D3D11Batch, AFlushWithTheWindowDestroyedDrawsNothing) {
  ASSERT_EQ(Start(), 0);
  ASSERT_NE(Graphics_D3D11_VertexBatch_Append(6), nullptr);
  MarkWindowDestroyed();
  EXPECT_EQ(Graphics_D3D11_VertexBatch_Flush(-1, 0), 0);
  // The mark is taken off before the checks, so that it does not reach the steps after this one.
  ClearWindowDestroyed();
  EXPECT_EQ(Count("Context.Draw"), 0);
  EXPECT_EQ(VertexBatch.Count, 0);
  EXPECT_NE(VertexBatch.Mapped, nullptr);
  EXPECT_EQ(VertexBatch.Cursor, VertexBatch.Mapped);
}

// The buffer gets the requested bytes plus 16384, rounded up to a multiple of 16: 100 + 16384 =
// 16484 becomes 16496. A request for exactly 16496 then fits and creates nothing. The 32-bit index
// buffer rounds in the same way, to 16400.
TEST_F(D3D11Batch, CommonBuffersGrowBySixteenKilobytesRoundedToSixteen) {
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(Graphics_D3D11_CommonVertexBuffer_Reserve(100), 0);
  EXPECT_EQ(VertexBatch.CommonVertexBytes, 16496);
  EXPECT_TRUE(Called("Device.CreateBuffer(16496, 1)"));
  FakeD3D11ClearCalls();
  EXPECT_EQ(Graphics_D3D11_CommonVertexBuffer_Reserve(16496), 0);
  EXPECT_EQ(Count("Device.CreateBuffer"), 0);
  EXPECT_EQ(Graphics_D3D11_CommonIndexBuffer_Reserve(2, DXGI_FORMAT_R32_UINT), 0);
  EXPECT_EQ(VertexBatch.CommonIndex32Bytes, 16400);
}

TEST_F(D3D11Batch, AUserDrawWithoutItsCommonBufferMapsAndDrawsNothing) {
  FakeD3D11Setup setup;
  setup.RefuseCall = "Device.CreateBuffer";
  // The set-up makes the standard vertex buffer, seven constant buffers and the simple
  // transfer's vertex buffer first.
  setup.RefuseAt = 9;
  // RefuseAt counts from 0, so 9 lets the set-up's nine buffers through. The tenth, the common
  // vertex buffer of the first user draw, is refused.
  ASSERT_EQ(Start(setup), 0);
  const D3D11Vertex2D vertices[3] = {};
  EXPECT_EQ(Graphics_D3D11_DrawUserVertices(1, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, vertices, 3), -1);
  // Three 28-byte vertices take 84 bytes; with 16384 added that is 16468, and rounding up to 16
  // gives the 16480 in the log.
  EXPECT_TRUE(Logged("汎用描画用の頂点バッファの作成に失敗しました( サイズ 16480 byte )"));
  EXPECT_EQ(VertexBatch.CommonVertexBuffer, nullptr);
  EXPECT_EQ(Count("Context.Map"), 0);
  EXPECT_EQ(Count("Context.Draw"), 0);
}

// Holds the id of the test's own thread, to be compared with the thread on which the fake device
// saw its last call.
std::thread::id gFlushMainThread;
std::atomic<int> gFlushStage{0};
// Starts at -2, which is neither the flush's success value 0 nor its failure value -1, so a
// procedure that did not run cannot pass for one that did.
int gFlushResult = -2;

// Runs on a loader thread. The plain result is written before the atomic stage, so a main thread
// that sees stage 1 also sees the result.
void FlushFromLoader(AsyncLoadRecord*) {
  gFlushResult = Graphics_D3D11_VertexBatch_Flush(-1, 1);
  gFlushStage = 1;
}

TEST_F(D3D11Batch, ALoaderThreadFlushRunsOnTheMainThread) {
  ASSERT_EQ(Start(), 0);
  ASSERT_NE(Graphics_D3D11_VertexBatch_Append(6), nullptr);
  // The loader may already be prepared by earlier code. It is prepared here, and disposed of at
  // the end, only if it was not.
  const bool prepared = IsASyncLoaderPrepared() != 0;
  if (!prepared) {
    ASSERT_EQ(PrepareASyncLoader(), 0);
  }
  gFlushMainThread = std::this_thread::get_id();
  gFlushStage = 0;
  ASSERT_EQ(LaunchASyncLoadThreads(2), 0);
  AsyncLoadRecord* record = CreateASyncLoadRecord(8);
  record->Procedure = FlushFromLoader;
  ASSERT_EQ(QueueASyncLoadRecord(record), 0);
  // The loader's flush is carried out here, as a request served by the main thread. A plain wait
  // for the stage would leave that request unserved and would not end.
  while (gFlushStage == 0) {
    ServeMainThreadRequests();
    std::this_thread::yield();
  }
  while (CountQueuedASyncLoads() > 0) ServeMainThreadRequests();
  HaltASyncLoadThreads();
  if (!prepared) DisposeASyncLoader();
  EXPECT_EQ(gFlushResult, 0);
  EXPECT_TRUE(Called("Context.Draw(6, 0)"));
  EXPECT_EQ(FakeD3D11LastCallThread(), gFlushMainThread);
}

// ---------------------------------------------------------------- set-up and teardown

using D3D11SetUp = D3D11BackendOnFake;

TEST_F(D3D11SetUp, LimitsFollowTheFeatureLevel) {
  // The columns are the largest texture side, the number of render targets, the largest primitive
  // count and whether vertex colours are BGR. The primitive counts are 2^16 - 1, 2^20 - 1 and 2^31
  // - 1, the last being the largest int.
  const struct {
    D3D_FEATURE_LEVEL level;
    int size, targets, primitives, bgr;
  } cases[] = {{D3D_FEATURE_LEVEL_9_1, 2048, 1, 65535, 0},       {D3D_FEATURE_LEVEL_9_2, 2048, 1, 1048575, 0},
               {D3D_FEATURE_LEVEL_9_3, 4096, 4, 1048575, 0},     {D3D_FEATURE_LEVEL_10_0, 8192, 8, 2147483647, 1},
               {D3D_FEATURE_LEVEL_10_1, 8192, 8, 2147483647, 1}, {D3D_FEATURE_LEVEL_11_0, 16384, 8, 2147483647, 1},
               {D3D_FEATURE_LEVEL_11_1, 16384, 8, 2147483647, 1}};
  for (const auto& c : cases) {
    Graphics_D3D11_SetLimitsForFeatureLevel(c.level);
    EXPECT_EQ(D3D11Limits.MaxTextureWidth, c.size) << std::hex << c.level;
    EXPECT_EQ(D3D11Limits.MaxTextureSize, c.size);
    EXPECT_EQ(D3D11Limits.RenderTargetCount, c.targets);
    EXPECT_EQ(D3D11Limits.MaxPrimitiveCount, c.primitives);
    EXPECT_EQ(D3D11Limits.VertexColourBgr, c.bgr);
    // The texture size is also written to the state shared by the back ends, so both copies have
    // to follow the level.
    EXPECT_EQ(GetGraphicsBackendState().MaxTextureSize, c.size);
  }
  // An unknown level keeps the sizes and targets.
  Graphics_D3D11_SetLimitsForFeatureLevel(0x1234);
  // The cases end on 11_1, so 16384 is the value that has to survive.
  EXPECT_EQ(D3D11Limits.MaxTextureSize, 16384);
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(D3D11Limits.MaxTextureSize, 16384);
  EXPECT_EQ(D3D11Limits.VertexColourBgr, 1);
  EXPECT_EQ(D3D11Limits.DeviceReady, 1);
  EXPECT_TRUE(Logged("使用する機能レベル:D3D_FEATURE_LEVEL_11_0"));
  EXPECT_TRUE(Logged("最大テクスチャサイズ　幅:16384 高さ:16384"));
}

TEST_F(D3D11SetUp, FormatTableFallsBackAsTheDeviceAllows) {
  FakeD3D11Setup setup;
  setup.Unsupported = {DXGI_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM, DXGI_FORMAT_BC2_UNORM,
                       DXGI_FORMAT_D32_FLOAT};
  // The refusals are passed in with the start, because the tables are filled during the set-up.
  ASSERT_EQ(Start(setup), 0);
  // 16-bit colours are not served: slot 6 falls back to R8G8B8A8 and slot 7 takes slot 6's.
  EXPECT_EQ(D3D11TextureFormatTable[6], DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(D3D11TextureFormatTable[7], D3D11TextureFormatTable[6]);
  EXPECT_EQ(D3D11TextureFormatTable[12], DXGI_FORMAT_BC1_UNORM);
  // BC2, the DXT3 format, is refused, so slot 14 falls back on the format already chosen for slot
  // 9.
  EXPECT_EQ(D3D11TextureFormatTable[14], D3D11TextureFormatTable[9]);
  EXPECT_EQ(D3D11TextureFormatTable[17], DXGI_FORMAT_BC7_UNORM);
  // 0 is DXGI_FORMAT_UNKNOWN: these slots end up without a format, and a user of the table has to
  // expect that.
  EXPECT_EQ(D3D11TextureFormatTable[24], 0);
  EXPECT_EQ(D3D11TextureFormatTable[38], 0);
  EXPECT_EQ(D3D11TextureFormatTable[36], DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_TRUE(Logged("使用できる ABGR 整数 16 ビット型カラーフォーマットがありませんでした\\n"));
  EXPECT_TRUE(Logged("使用できる描画用 ABGR 整数 16 ビット型カラーフォーマットがありませんでした"));
  EXPECT_TRUE(Logged("ＤＸＴ３テクスチャフォーマットは使えません"));
  EXPECT_TRUE(Logged("ＤＸＴ１テクスチャフォーマットは DXGI_FORMAT_BC1_UNORM です"));
  // Depth: D24 serves, D32 does not, so row 32 repeats row 24.
  EXPECT_EQ(D3D11DepthFormatTable[1][2], DXGI_FORMAT_D24_UNORM_S8_UINT);
  EXPECT_EQ(D3D11DepthFormatTable[2][2], DXGI_FORMAT_D24_UNORM_S8_UINT);
}

// The strongest component is raised to 255 and the others grow by the same factor, with the
// fraction cut: in (100, 50, 0) the green becomes 50 * 255 / 100 = 127.5, stored as 127. Greys
// turn white. So do black and very dark colours: a strongest component of 15 still gives white, 16
// already gives the pure hue.
TEST_F(D3D11SetUp, VolumeTexelsHoldTheBrightestColourOfTheSameHue) {
  const struct {
    int r, g, b;
    unsigned char out[3];
  } cases[] = {{0, 0, 0, {255, 255, 255}},     {10, 10, 10, {255, 255, 255}},  {200, 200, 200, {255, 255, 255}},
               {254, 0, 0, {255, 0, 0}},       {100, 50, 0, {255, 127, 0}},    {0, 0, 254, {0, 0, 255}},
               {15, 0, 15, {255, 255, 255}},   {16, 0, 0, {255, 0, 0}}};
  for (const auto& c : cases) {
    unsigned char texel[4];
    D3D11MaxBrightnessTexel(c.r, c.g, c.b, texel);
    EXPECT_EQ(texel[0], c.out[0]) << c.r << "," << c.g << "," << c.b;
    EXPECT_EQ(texel[1], c.out[1]) << c.r << "," << c.g << "," << c.b;
    EXPECT_EQ(texel[2], c.out[2]) << c.r << "," << c.g << "," << c.b;
    EXPECT_EQ(texel[3], 255);
  }
}

// The set-up has already enumerated the adapters; asking again succeeds without adding to the log.
TEST_F(D3D11SetUp, ASecondEnumerationLogsNothing) {
  ASSERT_EQ(Start(), 0);
  const std::string before = log_;
  EXPECT_EQ(Graphics_D3D11_EnumerateAdapters(), 0);
  EXPECT_EQ(log_, before);
}

TEST_F(D3D11SetUp, TeardownLeavesNoLiveObjects) {
  ASSERT_EQ(Start(), 0);
  // Pending vertices, committed state objects and a common buffer are made first, so that the
  // teardown has more to release than the bare set-up. Afterwards the fake's count of live objects
  // and the back end's own count per kind must both be 0.
  ASSERT_NE(Graphics_D3D11_VertexBatch_Append(6), nullptr);
  Graphics_D3D11_DeviceState_Commit();
  Graphics_D3D11_CommonVertexBuffer_Reserve(64);
  EXPECT_GT(FakeD3D11LiveObjects(), 0);
  EXPECT_EQ(Graphics_D3D11_Terminate(), 0);
  EXPECT_EQ(FakeD3D11LiveObjects(), 0);
  for (int kind = 0; kind < D3D11_OBJECT_KIND_COUNT; ++kind) EXPECT_EQ(D3D11LiveObjectCounts[kind], 0) << kind;
  EXPECT_EQ(Graphics_D3D11_ConstantBuffer_Count(), 0);
  EXPECT_EQ(D3D11ShaderPacks.Base2DOpen, 0);
}

TEST_F(D3D11SetUp, AFailedRecreationRestoresNothingAndFails) {
  ASSERT_EQ(Start(), 0);
  // The set-up parts are plain function pointers, so the lambdas cannot capture and the counter
  // has to be static. It is set to 0 separately because a static keeps its value when the test is
  // repeated in one process.
  static int restores = 0;
  restores = 0;
  GetD3D11SetupParts().GraphTextures_RestoreAll = [] { return ++restores; };
  GetD3D11SetupParts().SwapChain_Add = [](HWND) { return -1; };
  EXPECT_EQ(Graphics_D3D11_Device_Recreate(1, 800, 600, 32, 60), -1);
  EXPECT_EQ(restores, 0);
  EXPECT_EQ(Graphics_D3D11_Device_Exists(), 0);
  // The new size is stored even though the re-creation failed, and the mode 0 call further down
  // takes its 800 from there.
  EXPECT_EQ(GetGraphicsBackendState().ScreenWidth, 800);
  GetD3D11SetupParts().SwapChain_Add = [](HWND) { return 0; };
  // Mode 0 keeps the screen size and opens the input devices again.
  static int inputOpens = 0;
  inputOpens = 0;
  GetD3D11SetupParts().ReopenInputDevices = [] { return ++inputOpens; };
  // Both hooks return 1 here and the re-creation still returns 0, so their results do not decide
  // its own.
  EXPECT_EQ(Graphics_D3D11_Device_Recreate(0, 0, 0, 0, 0), 0);
  EXPECT_EQ(restores, 1);
  EXPECT_EQ(inputOpens, 1);
  EXPECT_EQ(GetGraphicsBackendState().ScreenWidth, 800);
  EXPECT_EQ(Graphics_D3D11_Device_Exists(), 1);
}

// The steps around a re-creation in their order: the graph textures go while the old device
// still exists, come back on the new one, and only then does the graph restore refill them.
TEST_F(D3D11SetUp, ARecreationRebuildsGraphTexturesBeforeTheGraphRestore) {
  ASSERT_EQ(Start(), 0);
  static std::vector<std::string> steps;
  steps.clear();
  // Each texture hook asks at the moment it runs whether a device exists, so the recorded steps
  // show the device's presence as well as the order.
  D3D11SetupParts& parts = GetD3D11SetupParts();
  parts.GraphTextures_ReleaseAll = [] {
    steps.push_back(Graphics_D3D11_Device_Exists() ? "release on the old device" : "release without a device");
    return 0;
  };
  parts.GraphTextures_RestoreAll = [] {
    steps.push_back(Graphics_D3D11_Device_Exists() ? "restore on the new device" : "restore without a device");
    return 0;
  };
  parts.RunGraphRestore = [] { steps.push_back("graph restore"); };
  EXPECT_EQ(Graphics_D3D11_Device_Recreate(0, 0, 0, 0, 0), 0);
  EXPECT_EQ(steps, (std::vector<std::string>{"release on the old device", "restore on the new device", "graph restore"}));
}

// The library's heap goes at its end: the decoded shader set must not outlive the back end,
// and a device made again in the same process decodes it anew.
TEST_F(D3D11SetUp, ASecondDeviceInOneProcessDecodesTheShaderSetAgain) {
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(D3D11ShaderPacks.Base2DOpen, 1);
  EXPECT_EQ(Graphics_D3D11_Terminate(), 0);
  EXPECT_EQ(D3D11ShaderPacks.Base2DTable.Bytes, nullptr);
  EXPECT_EQ(D3D11ShaderPacks.Base2DArchive.Bytes, nullptr);
  // The flag must fall together with the bytes. Left at 1, it would let the next open skip the
  // decoding and expand from bytes that are gone.
  EXPECT_EQ(D3D11ShaderPacks.Base2DTable.TextDecoded, 0);
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(D3D11ShaderPacks.Base2DOpen, 1);
  EXPECT_NE(D3D11ShaderPacks.Base2DTable.Bytes, nullptr);
}

}  // namespace
