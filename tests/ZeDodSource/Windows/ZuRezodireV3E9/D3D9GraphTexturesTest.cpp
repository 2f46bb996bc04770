// Uploads on the recording fake: into a render-target graph when its staging surface cannot be
// made (a graph of one level and one texture goes through a one-level system-memory texture and
// UpdateTexture instead; any other graph fails with the log line), and a large image converted
// into a plain graph's texture through locks of bands of rows of at most a megabyte; and the
// whole writes of a movie's frame picture straight into its texture.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/ZeDodSource/Windows/ZuRezodireV3E9/D3D9FakeDeviceFixture.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9GraphTextures.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"

namespace {

using namespace ZeDod;

class D3D9GraphTexturesFake : public zd_test::D3D9FakeDevice {};

// A render-target graph of one 16 x 16 piece, or of two side by side.
struct TargetGraph {
  explicit TargetGraph(int pieces, int formatIndex) {
    std::memset(records, 0, sizeof records);
    for (int i = 0; i < pieces; ++i) piece[i] = {records[i], 16 * i, 0, 16, 16, 16, 16};
    shared.UseCount = 1;
    shared.FormatIndex = formatIndex;
    shared.Request.DeviceTexture = 1;
    shared.Request.DrawTarget = 1;
    shared.Width = 16 * pieces;
    shared.Height = 16;
    shared.MipLevels = 1;
    shared.MovieHandle = -1;
    shared.PieceCount = pieces;
    shared.Pieces = piece;
    shared.TextureRecords = records;
    graph.Shared = &shared;
    graph.Width = 16 * pieces;
    graph.Height = 16;
  }
  ~TargetGraph() { Graphics_D3D9_GraphTexture_Release(&shared); }
  unsigned char records[2][36];
  GraphTexturePiece piece[2]{};
  GraphSharedImage shared{};
  GraphRecord graph{};
};

int ArgbIndex() {
  for (int i = 0; i < 49; ++i)
    if (D3D9Device.D3D9TextureFormatTable[i] == D3DFMT_A8R8G8B8) return i;
  return -1;
}

TEST_F(D3D9GraphTexturesFake, ATargetWithoutStagingSurfaceTakesTheImageThroughASystemTexture) {
  FakeD3D9Setup setup;
  setup.RefuseCalls = {"Device.CreateOffscreenPlainSurface"};
  ASSERT_TRUE(StartDevice(setup));
  const int argb = ArgbIndex();
  ASSERT_GE(argb, 0);
  BaseImage image{};
  ASSERT_EQ(CreateArgb8BaseImage(32, 16, &image), 0);
  const RECT all{0, 0, 16, 16};

  TargetGraph one(1, argb);
  ASSERT_EQ(Graphics_D3D9_GraphTexture_Create(&one.shared, 0), 0);
  FakeD3D9ClearCalls();
  EXPECT_EQ(Graphics_D3D9_BltBmpOrBaseImageToGraph3(&all, 0, 0, &one.graph, &image, nullptr, 0, 0, 1, 0), 0);
  EXPECT_EQ(FakeD3D9CallsStartingWith("Device.CreateTexture"),
            std::vector<std::string>{"Device.CreateTexture(16, 16, 1, 0x0, 21, 2)"});
  EXPECT_EQ(FakeD3D9CallsStartingWith("Device.UpdateTexture").size(), 1u);
  EXPECT_FALSE(Logged("画像転送用のシステムメモリテクスチャの作成に失敗しました\n"));

  // Two textures: no fallback, the upload fails with the log line.
  TargetGraph two(2, argb);
  ASSERT_EQ(Graphics_D3D9_GraphTexture_Create(&two.shared, 0), 0);
  FakeD3D9ClearCalls();
  const RECT wide{0, 0, 32, 16};
  EXPECT_EQ(Graphics_D3D9_BltBmpOrBaseImageToGraph3(&wide, 0, 0, &two.graph, &image, nullptr, 0, 0, 1, 0), -1);
  EXPECT_TRUE(FakeD3D9CallsStartingWith("Device.UpdateTexture").empty());
  EXPECT_TRUE(Logged("画像転送用のシステムメモリテクスチャの作成に失敗しました\n"));
  DisposeBaseImage(&image);
}

// A graph asking for the luma format (a movie's luma plane, one 8-bit channel) is made and
// written in L8 where the device has L8 textures, a byte a texel, and in its table format (four
// bytes) where it has not; one asking for the luminance-alpha format (a movie's chroma plane,
// two 8-bit channels) likewise in A8L8, two bytes a texel. A graph of the same table row without
// the ask keeps the table's.
struct LumaCase {
  int formatIndex, ask;
  D3DFORMAT missing, made;
};
class D3D9LumaGraphFake : public zd_test::D3D9FakeDevice, public ::testing::WithParamInterface<LumaCase> {};

TEST_P(D3D9LumaGraphFake, IsLuminanceOnlyWhereAskedAndTheDeviceHasIt) {
  const LumaCase c = GetParam();
  FakeD3D9Setup setup;
  if (c.missing != D3DFMT_UNKNOWN) setup.MissingFormats = {c.missing};
  ASSERT_TRUE(StartDevice(setup));
  // The rows of one and of two 8-bit channels.
  ASSERT_EQ(D3D9Device.D3D9TextureFormatTable[c.formatIndex], D3DFMT_A8R8G8B8);
  TargetGraph luma(1, c.formatIndex);
  luma.shared.Request.DrawTarget = 0;
  luma.shared.Request.Direct3D9Format = static_cast<std::uint8_t>(c.ask);
  EXPECT_EQ(D3D9GraphTextureFormat(&luma.shared), c.made);
  FakeD3D9ClearCalls();
  ASSERT_EQ(Graphics_D3D9_GraphTexture_Create(&luma.shared, 0), 0);
  const std::vector<std::string> made = FakeD3D9CallsStartingWith("Device.CreateTexture");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_NE(made[0].find(", " + std::to_string(c.made) + ", "), std::string::npos) << made[0];
}

INSTANTIATE_TEST_SUITE_P(
    Cases, D3D9LumaGraphFake,
    ::testing::Values(LumaCase{27, kDirect3D9FormatLuma8, D3DFMT_UNKNOWN, D3DFMT_L8},
                      LumaCase{27, kDirect3D9FormatLuma8, D3DFMT_L8, D3DFMT_A8R8G8B8},
                      LumaCase{27, 0, D3DFMT_UNKNOWN, D3DFMT_A8R8G8B8},
                      LumaCase{31, kDirect3D9FormatLumaAlpha8, D3DFMT_UNKNOWN, D3DFMT_A8L8},
                      LumaCase{31, kDirect3D9FormatLumaAlpha8, D3DFMT_A8L8, D3DFMT_A8R8G8B8},
                      LumaCase{31, 0, D3DFMT_UNKNOWN, D3DFMT_A8R8G8B8}));

// A managed single-level graph of one piece of width x height (in a texture of textureWidth x
// textureHeight) in table row `formatIndex`, taking an image of `channels` 8-bit channels as a
// movie's plane graphs do: the converting write locks the level in bands of whole rows, each at
// most 1 MB of the texture's pixels (a one-byte L8 luma texel, a four-byte A8R8G8B8 chroma
// texel; a part short of the texture's edge has its border column and row), top to bottom and
// nothing twice, so the device never holds a lock copy of the whole of a large plane.
struct BandCase {
  int width, height, textureWidth, textureHeight, channels;
  std::vector<std::string> locks;  // the level's locks, in order
};
class D3D9BandedUploadFake : public zd_test::D3D9FakeDevice, public ::testing::WithParamInterface<BandCase> {};

TEST_P(D3D9BandedUploadFake, LocksTheLevelInBandsOfAtMostAMegabyte) {
  const BandCase c = GetParam();
  FakeD3D9Setup setup;
  setup.ExportsCreate9Ex = false;  // managed textures, as the player makes them
  ASSERT_TRUE(StartDevice(setup));
  unsigned char records[36] = {};
  GraphTexturePiece piece{records, 0, 0, c.width, c.height, c.textureWidth, c.textureHeight};
  GraphSharedImage shared{};
  shared.UseCount = 1;
  // The table rows of one and of two 8-bit channels.
  shared.FormatIndex = c.channels == 1 ? 27 : 31;
  ASSERT_EQ(D3D9Device.D3D9TextureFormatTable[31], D3DFMT_A8R8G8B8);
  shared.Request.DeviceTexture = 1;
  shared.Request.ManagedTexture = 1;
  shared.Request.Direct3D9Format = c.channels == 1 ? static_cast<std::uint8_t>(kDirect3D9FormatLuma8) : 0;
  shared.Width = c.width;
  shared.Height = c.height;
  shared.MipLevels = 1;
  shared.MovieHandle = -1;
  shared.PieceCount = 1;
  shared.Pieces = &piece;
  shared.TextureRecords = records;
  GraphRecord graph{};
  graph.Shared = &shared;
  graph.Width = c.width;
  graph.Height = c.height;
  ASSERT_EQ(Graphics_D3D9_GraphTexture_Create(&shared, 0), 0);

  std::vector<std::uint8_t> pixels(std::size_t(c.width) * c.height * c.channels, 0x5A);
  BaseImage image{};
  SetupPixelFormat(&image.Format, c.channels * 8, 0, 0, 0, 0, c.channels, 8, 0);
  image.Width = c.width;
  image.Height = c.height;
  image.Pitch = c.width * c.channels;
  image.Data = pixels.data();
  const RECT all{0, 0, c.width, c.height};
  FakeD3D9ClearCalls();
  EXPECT_EQ(Graphics_D3D9_BltBmpOrBaseImageToGraph3(&all, 0, 0, &graph, &image, nullptr, 0, 0, 1, 0), 0);
  EXPECT_EQ(FakeD3D9CallsStartingWith("Surface.LockRect"), c.locks);
  EXPECT_EQ(FakeD3D9CallsStartingWith("Surface.UnlockRect").size(), c.locks.size());
  Graphics_D3D9_GraphTexture_Release(&shared);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, D3D9BandedUploadFake,
    ::testing::Values(
        // 1 MB of one-byte texels is 1024 rows of 1024.
        BandCase{1024, 2500, 1024, 2500, 1,
                 {"Surface.LockRect({0,0,1024,1024}, 0x0)", "Surface.LockRect({0,1024,1024,2048}, 0x0)",
                  "Surface.LockRect({0,2048,1024,2500}, 0x0)"}},
        // Two channels go into four-byte texels: 1 MB is 512 rows of 512.
        BandCase{512, 700, 512, 700, 2,
                 {"Surface.LockRect({0,0,512,512}, 0x0)", "Surface.LockRect({0,512,512,700}, 0x0)"}},
        // 1000 x 1500 in a 1024 x 2048 texture: rows of 1001 texels with the border column (4004
        // bytes), 261 to a band; the border row comes with the last band.
        BandCase{1000, 1500, 1024, 2048, 2,
                 {"Surface.LockRect({0,0,1001,261}, 0x0)", "Surface.LockRect({0,261,1001,522}, 0x0)",
                  "Surface.LockRect({0,522,1001,783}, 0x0)", "Surface.LockRect({0,783,1001,1044}, 0x0)",
                  "Surface.LockRect({0,1044,1001,1305}, 0x0)", "Surface.LockRect({0,1305,1001,1501}, 0x0)"}},
        // Exactly one band, and a small image, take one lock of the whole rectangle.
        BandCase{1024, 1024, 1024, 1024, 1, {"Surface.LockRect({0,0,1024,1024}, 0x0)"}},
        BandCase{64, 32, 64, 32, 2, {"Surface.LockRect({0,0,64,32}, 0x0)"}}));

// A movie's frame picture (one A8R8G8B8 texture of one level, not managed, its pixels filling
// it) written whole: the first lock makes its texture again as a dynamic one of the default
// pool, the only kind Direct3D 9 lets a lock write into, and each lock takes the whole level
// with DISCARD (nothing fetched) and gives its rows at the graph's size. Any other graph is
// refused before anything is locked or made.
struct WholeCase {
  const char* label;
  int textureHeight;  // the graph is 64 x 32
  int managed, mipLevels, drawTarget;
  bool taken;
};
class D3D9WholeWriteFake : public zd_test::D3D9FakeDevice, public ::testing::WithParamInterface<WholeCase> {};

TEST_P(D3D9WholeWriteFake, LocksAFramePictureWholeInADynamicTexture) {
  const WholeCase c = GetParam();
  FakeD3D9Setup setup;
  setup.ExportsCreate9Ex = false;  // a plain device, as Old_DirectX_Use=1 makes it
  ASSERT_TRUE(StartDevice(setup));
  unsigned char records[36] = {};
  GraphTexturePiece piece{records, 0, 0, 64, 32, 64, c.textureHeight};
  GraphSharedImage shared{};
  shared.UseCount = 1;
  shared.FormatIndex = 31;
  ASSERT_EQ(D3D9Device.D3D9TextureFormatTable[31], D3DFMT_A8R8G8B8);
  shared.Request.DeviceTexture = 1;
  shared.Request.ManagedTexture = static_cast<std::uint8_t>(c.managed);
  shared.Request.DrawTarget = static_cast<std::uint8_t>(c.drawTarget);
  shared.Width = 64;
  shared.Height = 32;
  shared.MipLevels = c.mipLevels;
  shared.MovieHandle = -1;
  shared.PieceCount = 1;
  shared.Pieces = &piece;
  shared.TextureRecords = records;
  ASSERT_EQ(Graphics_D3D9_GraphTexture_Create(&shared, 0), 0);
  FakeD3D9ClearCalls();
  for (int write = 0; write < 2; ++write) {
    BaseImage rows{};
    const int locked = Graphics_D3D9_GraphTexture_LockWhole(&shared, &rows);
    if (!c.taken) {
      EXPECT_EQ(locked, -1) << c.label;
      EXPECT_EQ(rows.Data, nullptr) << c.label;
      continue;
    }
    ASSERT_EQ(locked, 0) << c.label;
    ASSERT_NE(rows.Data, nullptr);
    EXPECT_EQ(rows.Width, 64);
    EXPECT_EQ(rows.Height, 32);
    EXPECT_EQ(rows.Pitch, 64 * 4);
    // B, G, R, A in memory: the order of a frame converted as XRGB8 with its X byte opaque.
    EXPECT_EQ(rows.Format.PixelBytes, 4);
    EXPECT_EQ(rows.Format.RedMask, 0x00FF0000u);
    EXPECT_EQ(rows.Format.GreenMask, 0x0000FF00u);
    EXPECT_EQ(rows.Format.BlueMask, 0x000000FFu);
    std::memset(rows.Data, 0x7F, static_cast<std::size_t>(rows.Pitch) * rows.Height);
    EXPECT_EQ(Graphics_D3D9_GraphTexture_UnlockWhole(&shared), 0);
  }
  const std::vector<std::string> made = FakeD3D9CallsStartingWith("Device.CreateTexture");
  const std::vector<std::string> locks = FakeD3D9CallsStartingWith("Surface.LockRect");
  if (c.taken) {
    EXPECT_EQ(made, std::vector<std::string>{"Device.CreateTexture(64, 32, 1, 0x200, 21, 0)"});
    EXPECT_EQ(locks, (std::vector<std::string>{"Surface.LockRect(null, 0x2000)", "Surface.LockRect(null, 0x2000)"}));
    EXPECT_EQ(FakeD3D9CallsStartingWith("Surface.UnlockRect").size(), 2u);
  } else {
    EXPECT_TRUE(made.empty()) << c.label;
    EXPECT_TRUE(locks.empty()) << c.label;
    EXPECT_EQ(Graphics_D3D9_GraphTexture_UnlockWhole(&shared), -1) << c.label;
  }
  Graphics_D3D9_GraphTexture_Release(&shared);
}

INSTANTIATE_TEST_SUITE_P(Cases, D3D9WholeWriteFake,
                         ::testing::Values(WholeCase{"frame picture", 32, 0, 1, 0, true},
                                           WholeCase{"managed", 32, 1, 1, 0, false},
                                           WholeCase{"mipmapped", 32, 0, 2, 0, false},
                                           WholeCase{"draw target", 32, 0, 1, 1, false},
                                           WholeCase{"border row short of the texture", 64, 0, 1, 0, false}));

}  // namespace
