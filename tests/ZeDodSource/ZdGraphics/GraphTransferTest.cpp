// Transfers, fills and draw-target copies into software-path graphs.
#include <cstring>
#include <gtest/gtest.h>

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/GraphTransfer.h"

namespace {

using namespace ZeDod;

class GraphTransfers : public ::testing::Test {
 protected:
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
  static void Paint(BaseImage& target, std::uint32_t argb) {
    for (int y = 0; y < target.Height; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(target.Data + y * target.Pitch);
      for (int x = 0; x < target.Width; ++x) row[x] = argb | 0xFF000000u;
    }
  }
  // The colour of a pixel of a graph's software view, as 0xRRGGBB.
  static std::uint32_t PixelOf(HandleValue graph, int x, int y) {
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
  EXPECT_EQ(GetGraphRecord(cut, 0)->SourceX, -2);
  // A destination wholly outside the graph copies nothing and fails.
  EXPECT_EQ(TransferBaseImageRectToGraph(&image, &whole, 16, 0, cut), -1);
}

TEST_F(GraphTransfers, AFailedConversionFailsTheTransfer) {
  HandleValue graph = CreateBlankGraph(8, 8);
  BaseImage smallAlpha{};
  ASSERT_EQ(CreateArgb8BaseImage(2, 2, &smallAlpha), 0);
  RECT whole{0, 0, 8, 8};
  EXPECT_EQ(TransferImageToGraphRect(&image, &smallAlpha, &whole, 0, 0, graph, 1), -1);
  DisposeBaseImage(&smallAlpha);
  BaseImage cube = image;
  cube.GraphType = 6;  // a cube-map image into an ordinary graph
  EXPECT_EQ(TransferImageToGraphAt(&cube, nullptr, 0, 0, graph, 1, 0), -1);
  EXPECT_EQ(TransferImageToGraphAt(&image, nullptr, 0, 0, graph, 1, 0), 0);
  EXPECT_EQ(TransferImageToGraphAt(&image, nullptr, 0, 0, -1, 1, 0), -1);
}

TEST_F(GraphTransfers, FillingACutChangesOnlyItsRectangle) {
  HandleValue sheet = CreateBlankGraph(16, 16);
  ASSERT_EQ(FillGraph(sheet, 0, 0, 0, 255), 0);
  HandleValue cut = CutGraph(4, 4, 8, 8, sheet);
  EXPECT_EQ(FillGraphArea(cut, 9, 8, 255, 0, 0, 255), -1);  // larger than the graph
  EXPECT_EQ(FillGraphArea(cut, 4, 2, 300, -5, 0, 0), 0);     // colour clamped, alpha unused
  EXPECT_EQ(PixelOf(sheet, 4, 4), 0xFF0000u);
  EXPECT_EQ(PixelOf(sheet, 7, 5), 0xFF0000u);
  EXPECT_EQ(PixelOf(sheet, 8, 4), 0u);
  EXPECT_EQ(PixelOf(sheet, 4, 6), 0u);
  EXPECT_EQ(FillGraph(cut, 0, 0, 255, 0), 0);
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
  RECT spot{639, 479, 640, 480};
  FillMemImgRect(&screen, &spot, PackPixelColor(screen.Base->Format, 1, 2, 3, 255));
  GetGraphicsBackendState().ScreenImage = &screen;
  HandleValue shortGraph = CreateBlankGraph(640, 479);
  HandleValue graph = CreateBlankGraph(640, 480);
  EXPECT_EQ(CopyDrawScreenToGraph(640, 480, shortGraph), -1);
  EXPECT_EQ(CopyDrawScreenToGraph(640, 480, graph), 0);
  EXPECT_EQ(PixelOf(graph, 639, 479), 0x010203u);
  EXPECT_EQ(CopyRenderTargetRectToGraph(-2, 0, 0, 0, 0, 641, 10, 0, 0, graph), -1);
  EXPECT_EQ(CopyRenderTargetRectToGraph(-2, 0, 0, 5, 5, 5, 10, 0, 0, graph), -1);
  GetGraphicsBackendState().ScreenImage = nullptr;
  ReleaseMemImg(&screen);
}

TEST_F(GraphTransfers, UploadRectanglesAreCutAtThePieceEdges) {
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
  EXPECT_EQ(ConvertImageRectForTexture(&piece, {0, 0}, 100, 50, 0, 0, &dest, &source, 0), -1);
}

}  // namespace
