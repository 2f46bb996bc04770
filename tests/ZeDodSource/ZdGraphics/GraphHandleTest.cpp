// Graph records: the texture layout, cut graphs sharing their source's pixels, and deletion.
#include <gtest/gtest.h>

#include <vector>

#include "tests/ZeDodSource/Windows/ZdGraphicsWin/BackendFake.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"

namespace {

using namespace ZeDod;

// Checks graph records from creation to deletion: how an image is split into textures, how cuts
// share pixels with their source, and what a deletion does to other state. Tests about texture
// layout install recording backends and set device limits before creating a graph, because the
// layout is computed from those limits at creation. The others use the default backend and look at
// memory pixels. Shared image data is counted by its users, so several tests delete handles in a
// chosen order and watch what survives.
class GraphHandles : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGraphicsBackendForTest();
    ResetGraphCreateOptionsForTest();
    ASSERT_EQ(InitializeGraphHandle(), 0);
  }
  // The ending flag and the first draw target slot are changed by some tests and are put back
  // before the handles go. The backend is reset last, so graphs that are still alive are released
  // through the table they were created with.
  void TearDown() override {
    SetGraphicsModuleEnding(0);
    GraphDrawTargetSlots()[0] = -2;
    TerminateGraphHandle();
    ResetGraphicsBackendForTest();
  }
  static std::vector<int> Split(int size, int max) {
    std::uint16_t pieces[64];
    int n = SplitTextureSize(size, pieces, max, 0);
    // A failed split may return a negative count; it is turned into an empty list instead of an
    // invalid range.
    return std::vector<int>(pieces, pieces + (n > 0 ? n : 0));
  }
};

TEST_F(GraphHandles, TexturePiecesFollowTheDeviceLimits) {
  GetGraphicsBackendState().AnySizeTextures = 1;
  // After two full pieces 904 pixels remain. That last piece is rounded up to 1024 even though any
  // size is allowed, while a size that fits one texture, such as 300, is kept exactly.
  EXPECT_EQ(Split(5000, 2048), (std::vector<int>{2048, 2048, 1024}));
  EXPECT_EQ(Split(300, 2048), (std::vector<int>{300}));
  GetGraphicsBackendState().AnySizeTextures = 0;  // powers of two
  EXPECT_EQ(Split(300, 2048), (std::vector<int>{512}));
  EXPECT_EQ(Split(200, 2048), (std::vector<int>{256}));
  EXPECT_EQ(Split(1, 2048), (std::vector<int>{1}));
}

TEST_F(GraphHandles, ADeviceGraphWiderThanTheLimitGetsOneTilePerPiece) {
  zd_test::InstallRecordingBackends();
  // Makes the recorded texture creation report success, so that creating the graph can go through
  // without a device.
  zd_test::BackendResults()["D3D11_GraphTexture_Create"] = 0;
  GetGraphicsPlatformSettings().GraphicsApi = 2;
  GetGraphicsBackendState().AnySizeTextures = 1;
  GetGraphicsBackendState().MaxTextureSize = 2048;
  HandleValue graph = CreateBlankGraph(5000, 100);
  ASSERT_GE(graph, 0);
  GraphRecord* record = GetGraphRecord(graph, 0);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->Shared->PieceCount, 3);
  EXPECT_EQ(record->Shared->Pieces[2].X, 4096);
  // 5000 - 4096 = 904 pixels are used of a texture 1024 wide.
  EXPECT_EQ(record->Shared->Pieces[2].UsedWidth, 904);
  EXPECT_EQ(record->Shared->Pieces[2].TextureWidth, 1024);
  ASSERT_EQ(record->TileCount, 3);
  EXPECT_EQ(record->Tiles[2].DestX, 4096);
  // The texture coordinate ends at 904 / 1024, so the unused right part of the last texture is not
  // drawn.
  EXPECT_FLOAT_EQ(record->Tiles[2].Corners[3].U, 904.0f / 1024.0f);
  int w = 0, h = 0;
  EXPECT_EQ(QueryGraphTextureSize(graph, &w, &h), 0);
  // The texture size asked for is that of a single piece, not the graph's full width of 5000.
  EXPECT_EQ(w, 2048);
  // A cut across the second and third pieces sees two tiles, placed inside the cut.
  HandleValue cut = CutGraph(4000, 10, 200, 20, graph);
  GraphRecord* cutRecord = GetGraphRecord(cut, 0);
  ASSERT_NE(cutRecord, nullptr);
  // The cut covers 4000 to 4200 and the piece border lies at 4096: 96 pixels come from the second
  // piece and 104 from the third. SourceX counts from the piece's own left edge, while DestX
  // counts from the cut's.
  ASSERT_EQ(cutRecord->TileCount, 2);
  EXPECT_EQ(cutRecord->Tiles[0].SourceX, 4000 - 2048);
  EXPECT_EQ(cutRecord->Tiles[0].Width, 96);
  EXPECT_EQ(cutRecord->Tiles[1].DestX, 96);
  EXPECT_EQ(cutRecord->Tiles[1].Width, 104);
  EXPECT_EQ(DeleteGraph(graph), 0);
  EXPECT_EQ(DeleteGraph(cut), 0);
  // The textures belong to the shared image, so deleting the source first is allowed and a release
  // is still the last call once the cut is gone too.
  EXPECT_EQ(zd_test::BackendCallNames().back(), "D3D11_GraphTexture_Release");
}

TEST_F(GraphHandles, ASquareOnlyDeviceGetsOblongPiecesAsLinesOfSquares) {
  zd_test::InstallRecordingBackends();
  zd_test::BackendResults()["D3D11_GraphTexture_Create"] = 0;
  GetGraphicsPlatformSettings().GraphicsApi = 2;
  GetGraphicsBackendState().AnySizeTextures = 0;
  GetGraphicsBackendState().SquareTexturesOnly = 1;
  GetGraphicsBackendState().MaxTextureSize = 2048;
  // 300 x 200 needs one 512 x 256 texture: two squares of 256 side by side.
  HandleValue wide = CreateBlankGraph(300, 200);
  ASSERT_GE(wide, 0);
  const GraphSharedImage* shared = GetGraphRecord(wide, 0)->Shared;
  ASSERT_EQ(shared->PieceCount, 2);
  // The columns are X, Y, used width, used height, texture width and texture height. The second
  // square holds the remaining 300 - 256 = 44 columns.
  const int wideExpected[2][6] = {{0, 0, 256, 200, 256, 256}, {256, 0, 44, 200, 256, 256}};
  for (int i = 0; i < 2; ++i) {
    const GraphTexturePiece& p = shared->Pieces[i];
    EXPECT_EQ((std::vector<int>{p.X, p.Y, p.UsedWidth, p.UsedHeight, p.TextureWidth, p.TextureHeight}),
              std::vector<int>(wideExpected[i], wideExpected[i] + 6))
        << i;
  }
  ASSERT_EQ(GetGraphRecord(wide, 0)->TileCount, 2);
  EXPECT_EQ(GetGraphRecord(wide, 0)->Tiles[1].DestX, 256);
  EXPECT_EQ(GetGraphRecord(wide, 0)->Tiles[1].Width, 44);
  // 100 x 600 needs 128 x 1024: eight squares of 128 stacked; the image reaches into five.
  HandleValue tall = CreateBlankGraph(100, 600);
  ASSERT_GE(tall, 0);
  shared = GetGraphRecord(tall, 0)->Shared;
  ASSERT_EQ(shared->PieceCount, 8);
  // Square 4 starts at 4 * 128 = 512 and holds the last 600 - 512 = 88 rows.
  EXPECT_EQ(shared->Pieces[4].Y, 512);
  EXPECT_EQ(shared->Pieces[4].UsedHeight, 88);
  EXPECT_EQ(shared->Pieces[4].UsedWidth, 100);
  EXPECT_EQ(shared->Pieces[7].Y, 896);
  // Square 7 starts below the image. It still exists as a piece, with a used height of 0, but gets
  // no tile, which is why there are eight pieces and five tiles.
  EXPECT_EQ(shared->Pieces[7].UsedHeight, 0);
  EXPECT_EQ(GetGraphRecord(tall, 0)->TileCount, 5);
  EXPECT_EQ(DeleteGraph(wide), 0);
  EXPECT_EQ(DeleteGraph(tall), 0);
}

TEST_F(GraphHandles, ACutIsClippedSharesThePixelsAndOutlivesItsSource) {
  HandleValue source = CreateBlankGraph(48, 48);
  ASSERT_GE(source, 0);
  // Columns run from 0 to 47, so a cut at 48 has nothing to show and is refused. The next cut
  // starts inside and is shortened to 48 - 16 = 32.
  EXPECT_EQ(CutGraph(48, 0, 8, 8, source), -1);  // starts outside
  HandleValue cut = CutGraph(16, 16, 64, 64, source);
  ASSERT_GE(cut, 0);
  int w = 0, h = 0;
  EXPECT_EQ(QueryGraphSize(cut, &w, &h), 0);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 32);
  GraphRecord* s = GetGraphRecord(source, 0);
  GraphRecord* c = GetGraphRecord(cut, 0);
  EXPECT_EQ(c->Shared, s->Shared);
  EXPECT_EQ(c->Shared->UseCount, 2);
  // The cut has no pixels of its own: its pointer goes 16 rows and 16 pixels into the source's
  // memory.
  EXPECT_EQ(c->Image.Pixels, s->Image.Pixels + 16 * s->Image.Base->Pitch + 16 * GetMemImgPixelBytes(&s->Image));
  EXPECT_EQ(DeleteGraph(source), 0);
  EXPECT_EQ(IsGraphHandleValid(source), 0);
  // The record is looked up again after the deletion. The use count has dropped to 1, which keeps
  // the pixels alive for the cut.
  c = GetGraphRecord(cut, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Shared->UseCount, 1);
  EXPECT_EQ(CheckValidMemImg(&c->Image), 1);
  FillMemImgRect(&c->Image, nullptr, 0x1234);  // still writable: the pixels are alive
  EXPECT_EQ(DeleteGraph(cut), 0);
  EXPECT_EQ(GetGraphHandleCount(), 0);
}

TEST_F(GraphHandles, DeletingTheDrawScreenSelectsTheFrontScreen) {
  HandleValue graph = CreateBlankGraph(8, 8);
  GraphDrawTargetSlots()[0] = graph;
  GraphDrawTargetSlots()[1] = graph;
  // Registering the flag writes 0 and deleting the graph writes 1 through the pointer, so the
  // variable has to outlive the graph.
  int lost = -1;
  EXPECT_EQ(SetGraphLostFlagPointer(graph, &lost), 0);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(DeleteGraph(graph), 0);
  // The two slots fall back to different values: the first to the front screen, -4, the second to
  // -1 for none.
  EXPECT_EQ(GraphDrawTargetSlots()[0], -4);
  EXPECT_EQ(GraphDrawTargetSlots()[1], -1);
  EXPECT_EQ(lost, 1);
  // The front screen answers size queries like a graph, and null output pointers are accepted.
  EXPECT_EQ(QueryGraphSize(-4, nullptr, nullptr), 0);
  EXPECT_EQ(QueryGraphSize(graph, nullptr, nullptr), -1);
}

TEST_F(GraphHandles, GraphsMadeWithoutTransparentColourUseSurviveDeleteAllUntilTheEnd) {
  // The setting is read when a graph is created and stays with that graph: it is switched back on
  // before the delete, yet the first graph survives.
  SetGraphTransparentColourUse(0);
  HandleValue kept = CreateBlankGraph(4, 4);
  SetGraphTransparentColourUse(1);
  HandleValue plain = CreateBlankGraph(4, 4);
  EXPECT_EQ(DeleteAllGraphs(), 0);
  EXPECT_EQ(IsGraphHandleValid(kept), 1);
  EXPECT_EQ(IsGraphHandleValid(plain), 0);
  // Once the module is ending, the exemption no longer holds and the remaining graph is deleted as
  // well.
  SetGraphicsModuleEnding(1);
  EXPECT_EQ(DeleteAllGraphs(), 0);
  EXPECT_EQ(IsGraphHandleValid(kept), 0);
}

}  // namespace
