// Transfers, fills and draw-target copies into software-path graphs, and the internal graphs
// made from images.
#include <cstring>
#include <vector>
#include <gtest/gtest.h>

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/GraphInternal.h"
#include "ZeDodSource/ZdGraphics/GraphTransfer.h"

namespace {

using namespace ZeDod;

class GraphTransfers : public ::testing::Test {
 protected:
  // The colour depth is set to 32 before any graph is made, because PixelOf copies four bytes for
  // each pixel. The shared 8 x 8 source image has one colour, so any pixel of it can be recognised
  // after a transfer.
  void SetUp() override {
    ResetGraphicsBackendForTest();
    ResetGraphCreateOptionsForTest();
    GetGraphicsBackendState().ScreenColourBits = 32;
    ASSERT_EQ(InitializeGraphHandle(), 0);
    ASSERT_EQ(CreateArgb8BaseImage(8, 8, &image), 0);
    Paint(image, 0x00336699);
  }
  void TearDown() override {
    DisposeBaseImage(&image);
    GraphDrawTargetSlots()[0] = -2;
    TerminateGraphHandle();
    ResetGraphicsBackendForTest();
  }
  // Rows are stepped by Pitch, as a row may be longer than its pixels. Alpha is forced to 255, so
  // 0x00336699 is stored as 0xFF336699.
  static void Paint(BaseImage& target, std::uint32_t argb) {
    for (int y = 0; y < target.Height; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(target.Data + y * target.Pitch);
      for (int x = 0; x < target.Width; ++x) row[x] = argb | 0xFF000000u;
    }
  }
  // The colour of a pixel of a graph's software view, as 0xRRGGBB.
  static std::uint32_t PixelOf(HandleValue graph, int x, int y) {
    // Pixels points at the graph's own corner while the pitch belongs to the shared base image.
    // Coordinates are therefore relative to a cut: (0, 0) of a cut at (8, 0) reads sheet pixel (8,
    // 0).
    const MEMIMG& view = GetGraphRecord(graph, 0)->Image;
    std::uint32_t raw = 0;
    std::memcpy(&raw, view.Pixels + y * view.Base->Pitch + x * GetMemImgPixelBytes(&view), 4);
    int r = 0, g = 0, b = 0, a = 0;
    UnpackPixelColor(view.Base->Format, raw, &r, &g, &b, &a);
    return static_cast<std::uint32_t>(r << 16 | g << 8 | b);
  }
  BaseImage image{};
};

TEST_F(GraphTransfers, ImagesGoIntoTheGraphsOwnPlaceOfTheSharedImage) {
  HandleValue sheet = CreateBlankGraph(32, 32);
  ASSERT_EQ(FillGraph(sheet, 0, 0, 0, 255), 0);  // a blank graph's pixels are not cleared
  // The cut covers (8, 16) to (23, 31) of the sheet. An 8 x 8 transfer to (2, 1) of the cut
  // therefore fills sheet pixels (10, 17) to (17, 24), and columns 9 and 18 must stay black.
  HandleValue cut = CutGraph(8, 16, 16, 16, sheet);
  RECT empty{0, 0, 0, 8};
  EXPECT_EQ(TransferBaseImageRectToGraph(&image, &empty, 0, 0, cut), 0);  // nothing to copy is no error
  EXPECT_EQ(PixelOf(sheet, 8, 16), 0u);
  RECT whole{0, 0, 8, 8};
  EXPECT_EQ(TransferBaseImageRectToGraph(&image, &whole, 2, 1, cut), 0);
  EXPECT_EQ(PixelOf(sheet, 10, 17), 0x336699u);
  EXPECT_EQ(PixelOf(sheet, 17, 24), 0x336699u);
  EXPECT_EQ(PixelOf(sheet, 9, 17), 0u);
  EXPECT_EQ(PixelOf(sheet, 18, 17), 0u);
  // Image column 0 went to graph column 2, so the graph's left edge corresponds to image column
  // -2.
  EXPECT_EQ(GetGraphRecord(cut, 0)->SourceX, -2);
  // A destination wholly outside the graph copies nothing and fails.
  EXPECT_EQ(TransferBaseImageRectToGraph(&image, &whole, 16, 0, cut), -1);
}

TEST_F(GraphTransfers, AFailedConversionFailsTheTransfer) {
  HandleValue graph = CreateBlankGraph(8, 8);
  BaseImage smallAlpha{};
  ASSERT_EQ(CreateArgb8BaseImage(2, 2, &smallAlpha), 0);
  RECT whole{0, 0, 8, 8};
  // The 2 x 2 alpha image cannot cover the 8 x 8 rectangle, and the transfer is expected to report
  // that as a failure.
  EXPECT_EQ(TransferImageToGraphRect(&image, &smallAlpha, &whole, 0, 0, graph, 1), -1);
  DisposeBaseImage(&smallAlpha);
  // This copies the structure only, so both share the same pixels. Just the fixture's image is
  // disposed of; disposing of this one too would free them twice.
  BaseImage cube = image;
  cube.GraphType = 6;  // a cube-map image into an ordinary graph
  EXPECT_EQ(TransferImageToGraphAt(&cube, nullptr, 0, 0, graph, 1, 0), -1);
  // The same call with the unchanged image succeeds, so the failure above is due to the image type
  // alone.
  EXPECT_EQ(TransferImageToGraphAt(&image, nullptr, 0, 0, graph, 1, 0), 0);
  EXPECT_EQ(TransferImageToGraphAt(&image, nullptr, 0, 0, -1, 1, 0), -1);
}

TEST_F(GraphTransfers, FillingACutChangesOnlyItsRectangle) {
  HandleValue sheet = CreateBlankGraph(16, 16);
  ASSERT_EQ(FillGraph(sheet, 0, 0, 0, 255), 0);
  HandleValue cut = CutGraph(4, 4, 8, 8, sheet);
  // A fill wider than the 8 x 8 cut is refused, not trimmed to fit.
  EXPECT_EQ(FillGraphArea(cut, 9, 8, 255, 0, 0, 255), -1);  // larger than the graph
  // The values 300 and -5 become 255 and 0, giving pure red. The 4 x 2 area starts at the cut's
  // corner, so it covers sheet pixels (4, 4) to (7, 5); the first pixels to the right and below
  // must stay black.
  EXPECT_EQ(FillGraphArea(cut, 4, 2, 300, -5, 0, 0), 0);     // colour clamped, alpha unused
  EXPECT_EQ(PixelOf(sheet, 4, 4), 0xFF0000u);
  EXPECT_EQ(PixelOf(sheet, 7, 5), 0xFF0000u);
  EXPECT_EQ(PixelOf(sheet, 8, 4), 0u);
  EXPECT_EQ(PixelOf(sheet, 4, 6), 0u);
  EXPECT_EQ(FillGraph(cut, 0, 0, 255, 0), 0);
  // Blue pixels are counted over the whole sheet, so 64, which is 8 x 8, shows both that the cut
  // is full and that nothing spilled outside it.
  int filled = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) filled += PixelOf(sheet, x, y) == 0x0000FFu ? 1 : 0;
  }
  EXPECT_EQ(filled, 64);
  EXPECT_EQ(PixelOf(sheet, 11, 11), 0x0000FFu);
}

TEST_F(GraphTransfers, TheDrawScreenIsCopiedOnlyIntoAGraphOfItsSize) {
  MEMIMG screen{};
  ASSERT_EQ(SetupMemImg(&screen, 640, 480, 0, MemImgColorXrgb8, 0, 0), 0);
  // Right and bottom are exclusive, so this marks just the last pixel, (639, 479). Finding it in
  // the copy shows that the far corner was reached.
  RECT spot{639, 479, 640, 480};
  FillMemImgRect(&screen, &spot, PackPixelColor(screen.Base->Format, 1, 2, 3, 255));
  GetGraphicsBackendState().ScreenImage = &screen;
  HandleValue shortGraph = CreateBlankGraph(640, 479);
  HandleValue graph = CreateBlankGraph(640, 480);
  EXPECT_EQ(CopyDrawScreenToGraph(640, 480, shortGraph), -1);
  EXPECT_EQ(CopyDrawScreenToGraph(640, 480, graph), 0);
  EXPECT_EQ(PixelOf(graph, 639, 479), 0x010203u);
  // A rectangle of 641 columns reaches past the 640 of the screen and fails. The next one, from
  // column 5 to column 5, is empty, which is an error here although an empty image transfer is
  // not.
  EXPECT_EQ(CopyRenderTargetRectToGraph(-2, 0, 0, 0, 0, 641, 10, 0, 0, graph), -1);
  EXPECT_EQ(CopyRenderTargetRectToGraph(-2, 0, 0, 5, 5, 5, 10, 0, 0, graph), -1);
  // The global pointer refers to a local image, so it is cleared before that image is released.
  GetGraphicsBackendState().ScreenImage = nullptr;
  ReleaseMemImg(&screen);
}

TEST_F(GraphTransfers, UploadRectanglesAreCutAtThePieceEdges) {
  // The piece covers columns 2048 to 2952 of the graph. A transfer of 3000 columns starting at
  // 1000 reaches 4000, so the whole piece width of 904 is filled, beginning 2048 - 1000 = 1048
  // columns into the source, plus its offset of 10.
  GraphTexturePiece piece{nullptr, 2048, 0, 904, 100, 1024, 128};
  RECT dest{}, source{};
  EXPECT_EQ(ConvertImageRectForTexture(&piece, {10, 20}, 3000, 50, 1000, 30, &dest, &source, 0), 0);
  EXPECT_EQ(dest.left, 0);
  EXPECT_EQ(dest.right, 904);
  EXPECT_EQ(dest.top, 30);
  EXPECT_EQ(dest.bottom, 80);
  EXPECT_EQ(source.left, 1048 + 10);
  EXPECT_EQ(source.right, 1952 + 10);
  EXPECT_EQ(source.top, 20);
  EXPECT_EQ(source.bottom, 70);
  // A transfer ending at column 100 never reaches a piece that starts at 2048, and this is
  // reported as -1.
  EXPECT_EQ(ConvertImageRectForTexture(&piece, {0, 0}, 100, 50, 0, 0, &dest, &source, 0), -1);
}

TEST_F(GraphTransfers, TileUploadRectanglesLandInTheTilesPlaceOfTheTexture) {
  // A tile 20 x 16 at (10, 0) of the graph, at (100, 4) of its texture; a transfer of 50 x 8 at
  // (5, 2) of the graph whose source starts at (1, 1) of the image.
  GraphTileDrawRecord tile{};
  // The transfer covers columns 5 to 55 and rows 2 to 10 of the graph, and the tile shares columns
  // 10 to 30 of that. In the texture this is 100 to 120 by 4 + 2 = 6 to 14; in the image it starts
  // at 1 + 5 = 6. With block compression each edge is rounded up to a multiple of 4, so 6 becomes
  // 8 and 14 becomes 16.
  tile.DestX = 10, tile.DestY = 0, tile.SourceX = 100, tile.SourceY = 4, tile.Width = 20, tile.Height = 16;
  struct Case {
    int blockCompressed;
    RECT dest, source;
  } const cases[] = {
      {0, {100, 6, 120, 14}, {6, 1, 26, 9}},
      {1, {100, 8, 120, 16}, {8, 4, 28, 12}},
  };
  for (const Case& c : cases) {
    RECT dest{}, source{};
    ASSERT_EQ(ConvertImageRectForTextureAlpha(&tile, {1, 1}, 50, 8, 5, 2, &dest, &source, c.blockCompressed), 0);
    // RECT has no comparison of its own; as vectors, all four edges are compared and printed
    // together.
    EXPECT_EQ(std::vector<LONG>({dest.left, dest.top, dest.right, dest.bottom}),
              std::vector<LONG>({c.dest.left, c.dest.top, c.dest.right, c.dest.bottom}));
    EXPECT_EQ(std::vector<LONG>({source.left, source.top, source.right, source.bottom}),
              std::vector<LONG>({c.source.left, c.source.top, c.source.right, c.source.bottom}));
  }
  RECT dest{}, source{};
  // Column 30 and row 16 are the first ones past the tile, so both transfers miss it by touching
  // its edge only.
  EXPECT_EQ(ConvertImageRectForTextureAlpha(&tile, {0, 0}, 8, 8, 30, 0, &dest, &source, 0), -1);
  EXPECT_EQ(ConvertImageRectForTextureAlpha(&tile, {0, 0}, 8, 8, 0, 16, &dest, &source, 0), -1);
}

// An image 16 x 8 whose left half is red and right half blue.
class DividedTransfers : public GraphTransfers {
 protected:
  void SetUp() override {
    GraphTransfers::SetUp();
    ASSERT_EQ(CreateArgb8BaseImage(16, 8, &halves), 0);
    for (int y = 0; y < 8; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(halves.Data + y * halves.Pitch);
      for (int x = 0; x < 16; ++x) row[x] = x < 8 ? 0xFFFF0000u : 0xFF0000FFu;
    }
  }
  // The derived image goes first and the base fixture last, the reverse of the set-up.
  void TearDown() override {
    DisposeBaseImage(&halves);
    GraphTransfers::TearDown();
  }
  BaseImage halves{};
};

TEST_F(DividedTransfers, SeparatePiecesAreRefilledFromTheirCells) {
  HandleValue pieces[2] = {CreateBlankGraph(8, 8), CreateBlankGraph(8, 8)};
  // Three pieces do not match a division into 2 x 1 cells, so the call is refused.
  EXPECT_EQ(TransferImageToDivGraphs(&halves, nullptr, 3, 2, 1, 8, 8.0f, 8, 8.0f, pieces, 0, 0, 0), -1);
  // Mirrored: piece 0 takes the cell of column across - 1.
  ASSERT_EQ(TransferImageToDivGraphs(&halves, nullptr, 2, 2, 1, 8, 8.0f, 8, 8.0f, pieces, 1, 0, 0), 0);
  // Piece 0 now takes its pixels from image column 8, the blue half, and its recorded source
  // position follows. The unmirrored call further down overwrites the same graphs and swaps the
  // colours back.
  EXPECT_EQ(GetGraphRecord(pieces[0], 0)->SourceX, 8);
  EXPECT_EQ(GetGraphRecord(pieces[1], 0)->SourceX, 0);
  EXPECT_EQ(GetGraphRecord(pieces[0], 0)->SourceXF, 8.0f);
  EXPECT_EQ(PixelOf(pieces[0], 0, 0), 0x0000FFu);
  EXPECT_EQ(PixelOf(pieces[0], 7, 7), 0x0000FFu);
  EXPECT_EQ(PixelOf(pieces[1], 0, 0), 0xFF0000u);
  EXPECT_EQ(PixelOf(pieces[1], 7, 7), 0xFF0000u);
  ASSERT_EQ(TransferImageToDivGraphs(&halves, nullptr, 2, 2, 1, 8, 8.0f, 8, 8.0f, pieces, 0, 0, 0), 0);
  EXPECT_EQ(PixelOf(pieces[0], 0, 0), 0xFF0000u);
  EXPECT_EQ(PixelOf(pieces[1], 0, 0), 0x0000FFu);
  // The handle values are copied before the deletion, so the second entry is stale. One dead piece
  // is enough to make the whole call fail.
  HandleValue withDeleted[2] = {pieces[0], pieces[1]};
  DeleteGraph(pieces[1]);
  EXPECT_EQ(TransferImageToDivGraphs(&halves, nullptr, 2, 2, 1, 8, 8.0f, 8, 8.0f, withDeleted, 0, 0, 0), -1);
}

TEST_F(DividedTransfers, PiecesOfOneSheetGetTheWholeImageAtOnce) {
  HandleValue sheet = CreateBlankGraph(16, 8);
  // Magenta is neither of the image's colours, so a pixel the transfer missed would stand out.
  ASSERT_EQ(FillGraph(sheet, 0, 255, 0, 255), 0);
  HandleValue pieces[2] = {CutGraph(0, 0, 8, 8, sheet), CutGraph(8, 0, 8, 8, sheet)};
  ASSERT_EQ(TransferImageToDivGraphs(&halves, nullptr, 2, 2, 1, 8, 8.0f, 8, 8.0f, pieces, 0, 0, 0), 0);
  EXPECT_EQ(PixelOf(sheet, 0, 0), 0xFF0000u);
  EXPECT_EQ(PixelOf(sheet, 7, 7), 0xFF0000u);
  EXPECT_EQ(PixelOf(sheet, 8, 0), 0x0000FFu);
  EXPECT_EQ(PixelOf(sheet, 15, 7), 0x0000FFu);
  EXPECT_EQ(PixelOf(pieces[1], 0, 0), 0x0000FFu);
}

TEST_F(GraphTransfers, AReplacedImageBecomesTheReloadSourceOfTheGraphAndItsCuts) {
  HandleValue graph = CreateBlankGraph(8, 8);
  EXPECT_EQ(ReplaceGraphImage(&image, 0, 0, -1), -1);
  ASSERT_EQ(ReplaceGraphImage(&image, 0, 0, graph), 0);
  EXPECT_EQ(PixelOf(graph, 3, 3), 0x336699u);
  GraphReloadSource* source = GetGraphRecord(graph, 0)->ReloadSource;
  ASSERT_NE(source, nullptr);
  ASSERT_NE(source->Image, nullptr);
  EXPECT_EQ(source->Path, nullptr);
  EXPECT_EQ(source->Image->Width, 8);
  EXPECT_EQ(source->Image->Height, 8);
  EXPECT_NE(source->Image->Data, image.Data);  // a copy: the caller's image may go
  // Eight full rows are compared by the caller's pitch, so the stored copy must have the same row
  // length too.
  EXPECT_EQ(std::memcmp(source->Image->Data, image.Data, 8 * image.Pitch), 0);
  // A cut made after the source was stored shares it and does not copy it, hence the count of 2.
  // Deleting the parent graph then leaves the cut as the sole holder, with the image intact.
  HandleValue cut = CutGraph(2, 2, 4, 4, graph);
  EXPECT_EQ(GetGraphRecord(cut, 0)->ReloadSource, source);
  EXPECT_EQ(source->UseCount, 2);
  DeleteGraph(graph);
  EXPECT_EQ(source->UseCount, 1);
  EXPECT_EQ(std::memcmp(source->Image->Data, image.Data, 8 * image.Pitch), 0);
  // Reloading with nothing and no graph to share from drops it.
  EXPECT_EQ(ReloadGraphFromSource(cut, nullptr, nullptr, -1, 0), 0);
  EXPECT_EQ(GetGraphRecord(cut, 0)->ReloadSource, nullptr);
}

// The graphs the library makes for itself are made by transfers too.
TEST_F(GraphTransfers, TheWhiteTextureIsMadeOnceAndAgainAfterADeviceLoss) {
  HandleValue white = GetWhiteTextureGraph();
  ASSERT_GT(white, 0);
  EXPECT_EQ(GetWhiteTextureGraph(), white);
  int w = 0, h = 0;
  ASSERT_EQ(QueryGraphSize(white, &w, &h), 0);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 8);
  EXPECT_EQ(PixelOf(white, 7, 7), 0xFFFFFFu);
  // The key is magenta, so no pixel of this white graph matches it.
  EXPECT_EQ(GetGraphRecord(white, 0)->Shared->ColourKey, 0xFF00FFu);
  ASSERT_NE(GetGraphRecord(white, 0)->ReloadSource, nullptr);
  EXPECT_EQ(DeleteGraphsMarkedForDeviceLoss(), 0);
  EXPECT_EQ(IsGraphHandleValid(white), 0);
  // The remembered handle is dead after the deletion, and the getter has to notice that and build
  // a new graph. The new handle is not compared with the old one, only checked to be valid.
  HandleValue again = GetWhiteTextureGraph();
  EXPECT_GT(again, 0);
  EXPECT_EQ(IsGraphHandleValid(again), 1);
  EXPECT_EQ(TestGraphImageFlag(again), 0);  // a software graph
  EXPECT_EQ(TestGraphImageFlag(-1), 0);
}

TEST_F(GraphTransfers, TheNoiseTextureHoldsTheSixteenValues) {
  HandleValue noise = GetSsaoNoiseGraph();
  ASSERT_GT(noise, 0);
  EXPECT_EQ(GetSsaoNoiseGraph(), noise);
  // The values are read from the stored source image, which keeps them as floats, so they can be
  // compared exactly.
  const GraphReloadSource* source = GetGraphRecord(noise, 0)->ReloadSource;
  ASSERT_NE(source, nullptr);
  ASSERT_NE(source->Image, nullptr);
  const BaseImage& image = *source->Image;
  ASSERT_EQ(image.Width, 4);
  ASSERT_EQ(image.Height, 4);
  struct Case {
    int pixel;
    float value;
  } const cases[] = {{0, -0.572441f}, {3, -0.518323f}, {5, 0.373371f}, {10, -0.899124f}, {15, 0.743825f}};
  for (const Case& c : cases) {
    // A pixel has four floats, and its number runs along rows of four: pixel 5 is row 5 / 4 = 1,
    // column 5 % 4 = 1, so its data starts four floats into the second row.
    const auto* p = reinterpret_cast<const float*>(image.Data + (c.pixel / 4) * image.Pitch) + (c.pixel % 4) * 4;
    EXPECT_EQ(p[0], c.value) << c.pixel;
    EXPECT_EQ(p[1], c.value) << c.pixel;
    EXPECT_EQ(p[2], c.value) << c.pixel;
    EXPECT_EQ(p[3], 1.0f) << c.pixel;
  }
  // Once the graph is deleted, the next request must make a fresh one instead of returning the
  // dead handle.
  EXPECT_EQ(DeleteGraph(noise), 0);
  EXPECT_GT(GetSsaoNoiseGraph(), 0);
}

}  // namespace
