// Graph textures and uploads of the Direct3D 9 back end on the OpenGL core, read back from the
// textures themselves: the border texel of an image part, DXT blocks copied as they are, mip
// levels made from a one-pixel rectangle, fills, and the uploads that must write nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu/Gpu.h"
#include "platform/kernel32/Kernel32Debug.h"
#include "platform/user32/User32.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9Connect.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9GraphTextures.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9SysMemPools.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/Connect/D3D11Connect.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphTransfer.h"
#include "ZeDodSource/ZdGraphics/GraphSettings.h"
#include "platform/process/Process.h"
#include "testkit/LibraryWindowJoin.h"

namespace d3d9_graph_textures_window {

using namespace ZeDod;

// A shared image of one texture piece with its back-end record, and a graph over it.
struct TestGraph {
  TestGraph(int width, int height, int textureWidth, int textureHeight, int formatIndex) {
    std::memset(record, 0, sizeof record);
    piece = {record, 0, 0, width, height, textureWidth, textureHeight};
    shared.UseCount = 1;
    shared.FormatIndex = formatIndex;
    shared.Request.DeviceTexture = 1;
    shared.Width = width;
    shared.Height = height;
    shared.MipLevels = 1;
    shared.MovieHandle = -1;
    shared.PieceCount = 1;
    shared.Pieces = &piece;
    shared.TextureRecords = record;
    graph.Shared = &shared;
    graph.Width = width;
    graph.Height = height;
  }
  ~TestGraph() { Graphics_D3D9_GraphTexture_Release(&shared); }
  IDirect3DTexture9* Texture() const { return D3D9PlainTextureOf(&piece); }
  unsigned char record[36];
  GraphTexturePiece piece{};
  GraphSharedImage shared{};
  GraphRecord graph{};
};

// The texels of a texture level as bytes, rows packed.
std::vector<std::uint8_t> ReadLevel(IDirect3DTexture9* texture, UINT level, int rowBytes, int rows) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(rowBytes) * rows);
  D3DLOCKED_RECT locked{};
  if (texture == nullptr || texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY) != S_OK) return {};
  for (int y = 0; y < rows; ++y)
    std::memcpy(bytes.data() + static_cast<std::size_t>(y) * rowBytes,
                static_cast<const std::uint8_t*>(locked.pBits) + static_cast<std::size_t>(y) * locked.Pitch,
                static_cast<std::size_t>(rowBytes));
  texture->UnlockRect(level);
  return bytes;
}

std::uint32_t Texel(const std::vector<std::uint8_t>& bytes, int width, int x, int y) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + (static_cast<std::size_t>(y) * width + x) * 4, 4);
  return value;
}

class D3D9GraphTexturesOnGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    if (!ZdGpuAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core context on this display";
    ZdSetDebugOutputCapture([this](std::string_view text) { log_ += text; });
    zd_test::JoinLibraryWindowed("/tmp/zd-d3d9-textures-" + std::to_string(::getpid()),
                                 {ConnectDirect3D11Backend, ConnectDirect3D9Backend});
    SelectDirect3D9NoEx();
    ASSERT_EQ(LibraryStartUp(), 0);
    ASSERT_EQ(GetGraphicsApi(), 1);
    started_ = true;
  }
  void TearDown() override {
    if (started_) {
      LibraryShutDown();
      ResetLibraryParts();
    }
    ZdSetDebugOutputCapture({});
  }
  // The first format index the device gives this format; -1 when none.
  static int IndexOf(D3DFORMAT format) {
    for (int i = 0; i < 49; ++i)
      if (D3D9Device.D3D9TextureFormatTable[i] == format) return i;
    return -1;
  }
  bool Logged(const std::string& text) const { return log_.find(text) != std::string::npos; }
  std::string log_;
  bool started_ = false;
};

// Pixel (x, y) of the pattern: red x, green y, blue x + y, alpha 255 - x.
void FillPattern(BaseImage* image, int width, int height) {
  ASSERT_EQ(CreateArgb8BaseImage(width, height, image), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) SetBaseImagePixel(image, x, y, x, y, (x + y) & 0xFF, 255 - x);
}

std::uint32_t PatternTexel(int x, int y) {
  return (static_cast<std::uint32_t>(255 - x) << 24) | (static_cast<std::uint32_t>(x) << 16) |
         (static_cast<std::uint32_t>(y) << 8) | static_cast<std::uint32_t>((x + y) & 0xFF);
}

TEST_F(D3D9GraphTexturesOnGpu, AnImagePartShortOfItsTextureRepeatsItsLastColumnAndRow) {
  const int argb = IndexOf(D3DFMT_A8R8G8B8);
  ASSERT_GE(argb, 0);
  BaseImage image{};
  FillPattern(&image, 100, 60);
  for (int managed : {0, 1}) {
    TestGraph g(100, 60, 128, 64, argb);
    g.shared.Request.ManagedTexture = static_cast<std::uint8_t>(managed);
    ASSERT_EQ(Graphics_D3D9_GraphTexture_Create(&g.shared, 0), 0);
    const RECT all{0, 0, 100, 60};
    ASSERT_EQ(Graphics_D3D9_BltBmpOrBaseImageToGraph3(&all, 0, 0, &g.graph, &image, nullptr, 0, 0, 1, 0), 0);
    const std::vector<std::uint8_t> level = ReadLevel(g.Texture(), 0, 128 * 4, 64);
    ASSERT_FALSE(level.empty());
    EXPECT_EQ(Texel(level, 128, 5, 7), PatternTexel(5, 7)) << managed;
    EXPECT_EQ(Texel(level, 128, 99, 59), PatternTexel(99, 59)) << managed;
    for (int y : {0, 31, 59}) EXPECT_EQ(Texel(level, 128, 100, y), PatternTexel(99, y)) << managed << " row " << y;
    for (int x : {0, 50, 99}) EXPECT_EQ(Texel(level, 128, x, 60), PatternTexel(x, 59)) << managed << " column " << x;
    EXPECT_EQ(Texel(level, 128, 100, 60), PatternTexel(99, 59)) << managed;
    // The partial upload of a default-pool texture went through a pooled surface, given back
    // (the device's set-up may have pooled a screen-sized surface for its pixel reads).
    if (!managed) {
      int uploads = 0;
      for (int i = 0; i < SysMemSurfacePool.Count; ++i) {
        if (SysMemSurfacePool.Entries[i].Width != 128) continue;
        ++uploads;
        EXPECT_EQ(SysMemSurfacePool.Entries[i].InUse, 0);
      }
      EXPECT_EQ(uploads, 1);
    }
  }
  DisposeBaseImage(&image);
}

TEST_F(D3D9GraphTexturesOnGpu, DxtBlocksIntoTheirOwnFormatAreCopiedAsTheyAre) {
  const int dxt1 = IndexOf(D3DFMT_DXT1);
  if (dxt1 < 0) GTEST_SKIP() << "no DXT1 textures on this context";
  const int argb = IndexOf(D3DFMT_A8R8G8B8);
  // 8 x 8 pixels: 2 x 2 blocks of 8 bytes (two colours, sixteen 2-bit indices).
  std::vector<std::uint8_t> blocks(32);
  for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<std::uint8_t>(i * 37 + 11);
  BaseImage image{};
  image.Format.CompressedType = 1;
  image.Width = image.Height = 8;
  image.Pitch = 16;
  image.Data = blocks.data();
  TestGraph g(8, 8, 8, 8, dxt1);
  ASSERT_EQ(Graphics_D3D9_GraphTexture_Create(&g.shared, 0), 0);
  const RECT all{0, 0, 8, 8};
  ASSERT_EQ(Graphics_D3D9_BltBmpOrBaseImageToGraph3(&all, 0, 0, &g.graph, &image, nullptr, 0, 0, 1, 0), 0);
  EXPECT_EQ(ReadLevel(g.Texture(), 0, 16, 2), blocks);
  // The whole texture went through a pooled system-memory texture.
  EXPECT_EQ(SysMemTexturePool.Count, 1);

  int decode = -1, decodeAlpha = -1;
  EXPECT_EQ(Graphics_D3D9_GetGraphTransferFormat(&g.shared, 1, &decode, -1, &decodeAlpha), 0);
  EXPECT_EQ(decode, 0);
  EXPECT_EQ(decodeAlpha, 0);
  TestGraph plain(8, 8, 8, 8, argb);
  Graphics_D3D9_GetGraphTransferFormat(&plain.shared, 1, &decode, 5, &decodeAlpha);
  EXPECT_EQ(decode, 1);
  EXPECT_EQ(decodeAlpha, 1);
  // A graph without a texture decodes every block type.
  plain.shared.Request.DeviceTexture = 0;
  Graphics_D3D9_GetGraphTransferFormat(&plain.shared, 0, &decode, 7, &decodeAlpha);
  EXPECT_EQ(decode, 0);
  EXPECT_EQ(decodeAlpha, 1);

  // Plain pixels cannot go into a DXT texture: nothing is written and the upload fails.
  BaseImage pixels{};
  FillPattern(&pixels, 8, 8);
  log_.clear();
  EXPECT_EQ(Graphics_D3D9_BltBmpOrBaseImageToGraph3(&all, 0, 0, &g.graph, &pixels, nullptr, 0, 0, 1, 0), -1);
  EXPECT_TRUE(Logged("DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません"));
  EXPECT_EQ(ReadLevel(g.Texture(), 0, 16, 2), blocks);
  g.shared.MipLevels = 2;  // the mipmapped write refuses the same way
  Graphics_D3D9_GraphTexture_Release(&g.shared);
  ASSERT_EQ(Graphics_D3D9_GraphTexture_Create(&g.shared, 0), 0);
  EXPECT_EQ(Graphics_D3D9_BltBmpOrBaseImageToGraph3(&all, 0, 0, &g.graph, &pixels, nullptr, 0, 0, 1, 0), -1);
  DisposeBaseImage(&pixels);
}

TEST_F(D3D9GraphTexturesOnGpu, AOnePixelRectangleWritesOneTexelAtEveryMipLevel) {
  const int argb = IndexOf(D3DFMT_A8R8G8B8);
  ASSERT_GE(argb, 0);
  BaseImage black{}, red{};
  ASSERT_EQ(CreateArgb8BaseImage(16, 8, &black), 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) SetBaseImagePixel(&black, x, y, 0, 0, 0, 255);
  ASSERT_EQ(CreateArgb8BaseImage(1, 1, &red), 0);
  SetBaseImagePixel(&red, 0, 0, 255, 0, 0, 255);
  for (int managed : {0, 1}) {
    TestGraph g(16, 8, 16, 8, argb);
    g.shared.MipLevels = 5;  // 16 x 8 down to 1 x 1
    g.shared.Request.ManagedTexture = static_cast<std::uint8_t>(managed);
    ASSERT_EQ(Graphics_D3D9_GraphTexture_Create(&g.shared, 0), 0);
    const RECT whole{0, 0, 16, 8}, one{0, 0, 1, 1};
    ASSERT_EQ(Graphics_D3D9_BltBmpOrBaseImageToGraph3(&whole, 0, 0, &g.graph, &black, nullptr, 0, 0, 1, 0), 0);
    ASSERT_EQ(Graphics_D3D9_BltBmpOrBaseImageToGraph3(&one, 5, 3, &g.graph, &red, nullptr, 0, 0, 1, 0), 0);
    for (int level = 0; level < 5; ++level) {
      const int w = std::max(16 >> level, 1), h = std::max(8 >> level, 1);
      const std::vector<std::uint8_t> texels = ReadLevel(g.Texture(), static_cast<UINT>(level), w * 4, h);
      ASSERT_EQ(texels.size(), static_cast<std::size_t>(w * h * 4)) << level;
      int redCount = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const std::uint32_t t = Texel(texels, w, x, y);
          if (t == 0xFFFF0000u) {
            ++redCount;
            EXPECT_EQ(x, 5 >> level) << managed << " level " << level;
            EXPECT_EQ(y, 3 >> level) << managed << " level " << level;
          } else {
            EXPECT_EQ(t, 0xFF000000u) << managed << " level " << level << " at " << x << ", " << y;
          }
        }
      EXPECT_EQ(redCount, 1) << managed << " level " << level;
    }
  }
  DisposeBaseImage(&black);
  DisposeBaseImage(&red);
}

// A cube image of six 8 x 8 faces one after another, face f's texel (x, y) its own colour.
std::uint32_t FaceTexel(int face, int x, int y) {
  return 0xFF000000u | static_cast<std::uint32_t>(face * 40) << 16 | static_cast<std::uint32_t>(x * 30) << 8 |
         static_cast<std::uint32_t>(y * 30);
}
void FillCubeImage(BaseImage* image) {
  ASSERT_EQ(CreateArgb8BaseImage(8, 8 * 6, image), 0);
  for (int face = 0; face < 6; ++face)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const std::uint32_t c = FaceTexel(face, x, y);
        SetBaseImagePixel(image, x, face * 8 + y, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, 255);
      }
  image->Height = 8;  // a face's height: the faces follow each other in the pixel data
}

// The texel of a cube face level read back through the cube's lock.
std::uint32_t CubeTexel(IDirect3DBaseTexture9* texture, int face, int x, int y) {
  auto* cube = static_cast<IDirect3DCubeTexture9*>(texture);
  D3DLOCKED_RECT locked{};
  if (cube == nullptr || cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), 0, &locked, nullptr, D3DLOCK_READONLY) != S_OK)
    return 0;
  std::uint32_t value = 0;
  std::memcpy(&value, static_cast<const std::uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
  cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), 0);
  return value;
}

// A cube-map graph gets a cube texture of six faces, and an upload puts each face of the image
// into its own face: through a pooled system-memory cube and UpdateTexture for a plain graph,
// through one staging surface per face for a render target (each face's level 0, not the
// level-n slots of the faces).
TEST_F(D3D9GraphTexturesOnGpu, CubeGraphsTakeEachFaceOfTheImageIntoTheirOwnFace) {
  const int argb = IndexOf(D3DFMT_A8R8G8B8);
  ASSERT_GE(argb, 0);
  BaseImage image{};
  FillCubeImage(&image);
  const RECT all{0, 0, 8, 8};
  for (const bool target : {false, true}) {
    SCOPED_TRACE(target ? "render target" : "plain");
    TestGraph cube(8, 8, 8, 8, argb);
    cube.shared.Request.CubeMap = 1;
    cube.shared.Request.DrawTarget = target ? 1 : 0;
    ASSERT_EQ(Graphics_D3D9_GraphTexture_Create(&cube.shared, 0), 0);
    const D3D9TextureObjects* o = D3D9TextureObjectsOf(&cube.piece);
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->CubeMap, 1);
    for (IDirect3DSurface9* face : o->Surfaces) EXPECT_NE(face, nullptr);
    ASSERT_EQ(Graphics_D3D9_BltBmpOrBaseImageToGraph3(&all, 0, 0, &cube.graph, &image, nullptr, 0, 0, 1, 0), 0);
    int wrong = 0;
    for (int face = 0; face < 6; ++face)
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) wrong += CubeTexel(o->Texture, face, x, y) != FaceTexel(face, x, y);
    EXPECT_EQ(wrong, 0);
  }
  image.Height = 8 * 6;
  DisposeBaseImage(&image);
}

// A movie's frame picture (an A8R8G8B8 texture of the default pool, as a movie above 720p has
// it) is filled at its show in the texture its frames are written into: the texture is made
// dynamic there and holds the colour, and the graph keeps no image of it for a device's
// re-creation (the movie writes the graph again then). Any other such graph is filled through
// an image of the colour, which it keeps.
TEST_F(D3D9GraphTexturesOnGpu, AMovieGraphIsFilledInTheTextureItsFramesGoInto) {
  for (const bool movie : {true, false}) {
    SCOPED_TRACE(movie ? "movie graph" : "other graph");
    GraphSetupSettings settings;
    InitGraphSetupSettings(&settings);
    settings.ManagedTexture = 0;
    settings.Direct3D9Format = 2;  // A8R8G8B8, as a movie's frame picture asks
    const HandleValue graph = NewGraphHandle(-1, 0);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(SetupGraphFromBaseImageCore(settings, GetGraphRecord(graph, 0), 64, 32, 0, 0, 0, 0, -1, 0), 0);
    FreeGraphSetupSettings(&settings);
    GraphRecord* record = GetGraphRecord(graph, 0);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->Shared->PieceCount, 1);
    // Only the mark matters to the fill; it goes before the graph does (no movie to delete).
    record->Shared->MovieHandle = movie ? 0 : -1;
    ASSERT_EQ(FillGraph(graph, 10, 20, 30, 255), 0);
    const GraphTexturePiece* piece = &record->Shared->Pieces[0];
    ASSERT_NE(D3D9TextureObjectsOf(piece), nullptr);
    EXPECT_EQ(D3D9TextureObjectsOf(piece)->Dynamic, movie ? 1 : 0);
    EXPECT_EQ(record->ReloadSource == nullptr, movie);
    const std::vector<std::uint8_t> texels = ReadLevel(D3D9PlainTextureOf(piece), 0, 64 * 4, 32);
    ASSERT_EQ(texels.size(), 64u * 4 * 32);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{63, 31}, std::pair{17, 9}})
      EXPECT_EQ(Texel(texels, 64, x, y), 0xFF0A141Eu) << x << ", " << y;
    record->Shared->MovieHandle = -1;
    EXPECT_EQ(DeleteGraph(graph), 0);
  }
}

TEST_F(D3D9GraphTexturesOnGpu, FillsAndEmptyUploads) {
  const int argb = IndexOf(D3DFMT_A8R8G8B8);
  ASSERT_GE(argb, 0);
  TestGraph plain(16, 16, 16, 16, argb);
  ASSERT_EQ(Graphics_D3D9_GraphTexture_Create(&plain.shared, 0), 0);
  EXPECT_EQ(Graphics_D3D9_FillGraph(&plain.graph, 1, 2, 3, 4, 0), 2);

  // A render target is filled tile by tile.
  TestGraph target(16, 16, 16, 16, argb);
  target.shared.Request.DrawTarget = 1;
  GraphTileDrawRecord tile{};
  tile.SourceX = 4;
  tile.SourceY = 2;
  tile.Width = 8;
  tile.Height = 6;
  tile.Piece = &target.piece;
  target.graph.TileCount = 1;
  target.graph.Tiles = &tile;
  ASSERT_EQ(Graphics_D3D9_GraphTexture_Create(&target.shared, 0), 0);
  EXPECT_EQ(Graphics_D3D9_FillGraph(&target.graph, 10, 20, 30, 40, 0), 0);
  const std::vector<std::uint8_t> filled = ReadLevel(target.Texture(), 0, 16 * 4, 16);
  ASSERT_FALSE(filled.empty());
  EXPECT_EQ(Texel(filled, 16, 4, 2), 0x280A141Eu);
  EXPECT_EQ(Texel(filled, 16, 11, 7), 0x280A141Eu);
  EXPECT_EQ(Texel(filled, 16, 12, 7), 0u);
  EXPECT_EQ(Texel(filled, 16, 3, 2), 0u);

  // A rectangle less than a pixel wide or high uploads nothing and answers 0.
  BaseImage image{}, other{};
  FillPattern(&image, 16, 16);
  const RECT all{0, 0, 16, 16};
  ASSERT_EQ(Graphics_D3D9_BltBmpOrBaseImageToGraph3(&all, 0, 0, &plain.graph, &image, nullptr, 0, 0, 1, 0), 0);
  const std::vector<std::uint8_t> before = ReadLevel(plain.Texture(), 0, 16 * 4, 16);
  ASSERT_EQ(CreateArgb8BaseImage(16, 16, &other), 0);
  for (const RECT& empty : {RECT{3, 0, 3, 16}, RECT{0, 5, 16, 5}}) {
    const int pools = SysMemSurfacePool.Count + SysMemTexturePool.Count;
    EXPECT_EQ(Graphics_D3D9_BltBmpOrBaseImageToGraph3(&empty, 0, 0, &plain.graph, &other, nullptr, 0, 0, 1, 0), 0);
    EXPECT_EQ(SysMemSurfacePool.Count + SysMemTexturePool.Count, pools);
  }
  EXPECT_EQ(ReadLevel(plain.Texture(), 0, 16 * 4, 16), before);
  DisposeBaseImage(&image);
  DisposeBaseImage(&other);
}

}  // namespace d3d9_graph_textures_window
