/*
 * Tests the Direct3D 11 texture layer: format lookup, texture creation, image uploads, fills and
 * read-back. A typical test sets the global slot format table, starts a device, creates the
 * textures of a shared image, sends a source image through one of the upload calls and then checks
 * the result. Tests begun with StartDevice(false) look at return codes, recorded device calls or
 * an upload observer, while those begun with ZD_START_GPU_DEVICE map the texture and compare its
 * pixels. The format table and the observer outlive a single call, so a test that changes them
 * must have them put back before the next one runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Device.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Texture.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "tests/ZeDodSource/Windows/ZdGraphicsD3D11/Draw/D3D11DeviceFixture.h"

using namespace ZeDod;

namespace {

// Every texture-format slot of the back end answers with one format, as a set-up that chose
// it everywhere would.
void UseSlotFormatForTextureTest(DXGI_FORMAT format) {
  // The table is global, so the chosen format stays in force after the test body until TearDown
  // overwrites it.
  std::fill(std::begin(D3D11TextureFormatTable), std::end(D3D11TextureFormatTable), format);
}

// A shared image of one texture piece of the given size, with its 36-byte back-end record.
struct TextureTestImage {
  // A zeroed record is the state before creation, and GraphTexture_Create works on it through the
  // piece. The piece starts at (0, 0) of the image; width and height are the part the image uses,
  // while textureWidth and textureHeight may be larger, as with a 100 x 60 image in a 128 x 64
  // texture.
  TextureTestImage(int width, int height, int textureWidth, int textureHeight, bool target) {
    std::memset(record, 0, sizeof record);
    piece = {record, 0, 0, width, height, textureWidth, textureHeight};
    shared = {};
    shared.Request.DeviceTexture = 1;
    shared.Request.DrawTarget = target ? 1 : 0;
    shared.Width = width;
    shared.Height = height;
    shared.MipLevels = 1;
    shared.PieceCount = 1;
    // Both pointers lead into this same object: shared to piece, and piece to record. A copied or
    // moved TextureTestImage would still point at the old one, so keep it as a local and pass its
    // address.
    shared.Pieces = &piece;
  }
  // Locals end before the fixture's TearDown, so the texture is released while the test's device
  // is still up. Some tests never create the texture or expect creation to fail, so Release also
  // has to cope with a record that is still zero.
  ~TextureTestImage() { Graphics_D3D11_GraphTexture_Release(&shared); }
  unsigned char record[36];
  GraphTexturePiece piece;
  GraphSharedImage shared;
};

// An ARGB8 image whose pixel (x, y) is (x, y, x + y, 255 - x) as red, green, blue, alpha.
void FillTextureTestPattern(BaseImage* image, int width, int height) {
  // A failed ASSERT here leaves only this helper, not the calling test. The caller owns the pixels
  // on success and frees them with DisposeBaseImage.
  ASSERT_EQ(CreateArgb8BaseImage(width, height, image), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) SetBaseImagePixel(image, x, y, x, y, (x + y) & 0xFF, 255 - x);
}

// Steps between rows by Pitch rather than by width x 4, because a mapped texture may pad its rows.
// It holds only for four-byte pixels with red first, so it does not suit the ARGB8 source images.
void ReadTextureTestPixel(const BaseImage& image, int x, int y, int rgba[4]) {
  const std::uint8_t* p = image.Data + y * image.Pitch + x * 4;  // R8G8B8A8
  for (int i = 0; i < 4; ++i) rgba[i] = p[i];
}

// Gives each test an RGBA8 slot table to start from. A test that needs a block format or no format
// overwrites the table itself, before it creates its texture.
class D3D11Texture : public zd_test::D3D11DeviceFixture {
 protected:
  void SetUp() override {
    UseSlotFormatForTextureTest(DXGI_FORMAT_R8G8B8A8_UNORM);
  }
  void TearDown() override {
    // The upload code's shared buffer goes before the base fixture's TearDown runs, and the table
    // is reset so that no format carries over into the next test.
    Graphics_D3D11_Texture_ReleaseCommonBuffer();
    UseSlotFormatForTextureTest(DXGI_FORMAT_UNKNOWN);
    zd_test::D3D11DeviceFixture::TearDown();
  }
};

}  // namespace

TEST_F(D3D11Texture, PixelFormatRecordsOfDxgiFormats) {
  const PixelFormat* rgba = Graphics_D3D11_GetPixelFormatOfDXGIFormat(DXGI_FORMAT_R8G8B8A8_UNORM);
  ASSERT_NE(rgba, nullptr);
  EXPECT_EQ(rgba->PixelBytes, 4);
  // The masks apply to the pixel read as a little-endian integer: red is the first byte in memory
  // and so the lowest eight bits, alpha the last byte and so the highest.
  EXPECT_EQ(rgba->RedMask, 0x000000FFu);
  EXPECT_EQ(rgba->AlphaMask, 0xFF000000u);
  const PixelFormat* rgb565 = Graphics_D3D11_GetPixelFormatOfDXGIFormat(DXGI_FORMAT_B5G6R5_UNORM);
  ASSERT_NE(rgb565, nullptr);
  EXPECT_EQ(rgb565->PixelBytes, 2);
  // Six green bits above five blue ones: bits 5 to 10, which is 0x07E0.
  EXPECT_EQ(rgb565->GreenMask, 0x07E0u);
  const PixelFormat* half4 = Graphics_D3D11_GetPixelFormatOfDXGIFormat(DXGI_FORMAT_R16G16B16A16_FLOAT);
  ASSERT_NE(half4, nullptr);
  EXPECT_EQ(half4->ChannelCount, 4);
  EXPECT_EQ(half4->ChannelBits, 16);
  EXPECT_TRUE(half4->FloatFlag);
  EXPECT_EQ(half4->PixelBytes, 8);
  // Block-compressed and depth-stencil formats have no per-pixel channel layout to describe, so
  // the lookup answers null and callers must check for it.
  EXPECT_EQ(Graphics_D3D11_GetPixelFormatOfDXGIFormat(DXGI_FORMAT_BC3_UNORM), nullptr);
  EXPECT_EQ(Graphics_D3D11_GetPixelFormatOfDXGIFormat(DXGI_FORMAT_D24_UNORM_S8_UINT), nullptr);
}

TEST_F(D3D11Texture, PixelColourOfFloatAndIntegerFormats) {
  // (2.0, 0.5, -1.0) in half floats: clamped and scaled, 0.5 x 255 truncated to 127.
  const std::uint16_t half[4] = {FloatToHalfFloat(2.0f), FloatToHalfFloat(0.5f), FloatToHalfFloat(-1.0f),
                                 FloatToHalfFloat(1.0f)};
  EXPECT_EQ(D3D11PixelColourOf(Graphics_D3D11_GetPixelFormatOfDXGIFormat(DXGI_FORMAT_R16G16B16A16_FLOAT), half),
            0xFFFF7F00u);
  // One float channel: the missing green and blue count as 1.0.
  const float red = 0.25f;
  // 0.25 x 255 is 63.75, cut to 63, which is 0x3F.
  EXPECT_EQ(D3D11PixelColourOf(Graphics_D3D11_GetPixelFormatOfDXGIFormat(DXGI_FORMAT_R32_FLOAT), &red), 0xFF3FFFFFu);
  // The alpha byte is 0 here and in the BGRA case below, yet the expected colour has 0xFF on top:
  // the result is opaque whatever alpha the pixel holds. Both byte orders must give the same
  // 0xFF123456.
  const std::uint8_t rgba[4] = {0x12, 0x34, 0x56, 0x00};
  EXPECT_EQ(D3D11PixelColourOf(Graphics_D3D11_GetPixelFormatOfDXGIFormat(DXGI_FORMAT_R8G8B8A8_UNORM), rgba),
            0xFF123456u);
  const std::uint8_t bgra[4] = {0x56, 0x34, 0x12, 0x00};
  EXPECT_EQ(D3D11PixelColourOf(Graphics_D3D11_GetPixelFormatOfDXGIFormat(DXGI_FORMAT_B8G8R8A8_UNORM), bgra),
            0xFF123456u);
}

// Checks when block data can go into a texture as it is (0) and when it must be decoded first (1).
// Raw transfer needs a texture requested as block-compressed and a slot format that matches the
// data's type. No device is needed, since the answer comes from the request and the slot table
// alone.
TEST_F(D3D11Texture, TransferFormatRule) {
  struct Case {
    bool blockTexture;
    DXGI_FORMAT slot;
    int type;
    int decode;
  };
  const Case cases[] = {
      {true, DXGI_FORMAT_BC3_UNORM, 5, 0},       // DXT5 into BC3: raw
      {true, DXGI_FORMAT_R8G8B8A8_UNORM, 5, 1},  // DXT5 slot fell back: converted
      {true, DXGI_FORMAT_BC1_UNORM, 1, 0},
      {true, DXGI_FORMAT_BC1_UNORM, 3, 1},
      {true, DXGI_FORMAT_BC2_UNORM, 2, 1},  // DXT2 and DXT4 always
      {true, DXGI_FORMAT_BC3_UNORM, 4, 1},
      {true, DXGI_FORMAT_BC7_UNORM, 6, 0},
      {true, DXGI_FORMAT_BC7_UNORM_SRGB, 7, 0},
      {true, DXGI_FORMAT_BC3_UNORM, 0, 0},       // not block-compressed: never
      {false, DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1},  // a plain texture takes no block type
      {false, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0},
  };
  for (const Case& c : cases) {
    TextureTestImage image(4, 4, 4, 4, false);
    image.shared.Request.BlockCompressedType = c.blockTexture ? 1 : 0;
    UseSlotFormatForTextureTest(c.slot);
    // Start values that are neither 0 nor 1, so an output that was not written shows up.
    int decode = -1, decodeAlpha = -7;
    ASSERT_EQ(Graphics_D3D11_GetGraphTransferFormat(&image.shared, c.type, -1, &decode, &decodeAlpha), 0);
    EXPECT_EQ(decode, c.decode) << c.slot << " type " << c.type;
    EXPECT_EQ(decodeAlpha, -7);  // -1: no alpha image, left alone
    // The same type now comes in as the alpha image, with an uncompressed colour image. The rule
    // must give the same answer through the second output.
    ASSERT_EQ(Graphics_D3D11_GetGraphTransferFormat(&image.shared, 0, c.type, &decode, &decodeAlpha), 0);
    EXPECT_EQ(decodeAlpha, c.decode);
  }
}

TEST_F(D3D11Texture, BlockCompressedImagesUploadWholeAndUnchanged) {
  ASSERT_TRUE(StartDevice(false));
  UseSlotFormatForTextureTest(DXGI_FORMAT_BC3_UNORM);
  TextureTestImage image(128, 64, 128, 64, false);
  image.shared.Request.BlockCompressedType = 5;
  // Creation comes after the slot table was switched to BC3 and the request marked as type 5; with
  // both in agreement the blocks need no decoding.
  ASSERT_EQ(Graphics_D3D11_GraphTexture_Create(&image.shared, 0), 0);
  BaseImage dxt5{};
  dxt5.Format.CompressedType = 5;
  dxt5.Width = 128;
  dxt5.Height = 64;
  // A block covers 4 x 4 pixels in 16 bytes, so 128 x 64 takes 32 x 16 blocks, 8192 bytes. Pitch
  // stays 0 in this image, so the row size of 512 expected below has to be worked out from the
  // width.
  std::vector<std::uint8_t> blocks(128 / 4 * 64 / 4 * 16, 0xAB);
  dxt5.Data = blocks.data();
  // Drops the calls recorded while the device and texture were set up, leaving only those of the
  // upload to count.
  FakeD3D11ClearCalls();
  ASSERT_EQ(Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(&image.shared, &image.piece, RECT{0, 0, 128, 64}, 0,
                                                                   0, &dxt5, nullptr, 0, 0, 0),
            0);
  auto uploads = FakeD3D11CallsStartingWith("Context.UpdateSubresource");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_NE(uploads[0].find(", 0, 512, 0)"), std::string::npos) << uploads[0];  // rows of 32 blocks x 16 bytes

  // A part of the texture cannot take blocks: refused, nothing sent.
  FakeD3D11ClearCalls();
  // The refusal still returns 0, so the return value cannot tell it from a finished upload; only
  // the missing device call does.
  ASSERT_EQ(Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(&image.shared, &image.piece, RECT{0, 0, 64, 64}, 0, 0,
                                                                   &dxt5, nullptr, 0, 0, 0),
            0);
  EXPECT_TRUE(FakeD3D11CallsStartingWith("Context.UpdateSubresource").empty());
}

TEST_F(D3D11Texture, FillGraphNeedsADeviceAndARenderTarget) {
  TextureTestImage plain(8, 8, 8, 8, false);
  // This call has to come before StartDevice, as it checks the answer without a device, -1. With a
  // device but no render target the answer is 2, so callers can tell the two cases apart.
  EXPECT_EQ(Graphics_D3D11_FillGraph(&plain.shared, 1, 2, 3, 4), -1);
  ASSERT_TRUE(StartDevice(false));
  EXPECT_EQ(Graphics_D3D11_FillGraph(&plain.shared, 1, 2, 3, 4), 2);
  UseSlotFormatForTextureTest(DXGI_FORMAT_UNKNOWN);
  // With every slot at DXGI_FORMAT_UNKNOWN there is no format to create the texture in, and
  // creation reports -1.
  EXPECT_EQ(Graphics_D3D11_GraphTexture_Create(&plain.shared, 0), -1);
}

TEST_F(D3D11Texture, UploadRepeatsTheLastColumnAndRowAndReadsBackEqual) {
  ZD_START_GPU_DEVICE();
  // The texture is larger than the image both ways, which leaves room for one repeated column and
  // row beyond its edge.
  TextureTestImage image(100, 60, 128, 64, false);
  ASSERT_EQ(Graphics_D3D11_GraphTexture_Create(&image.shared, 0), 0);
  BaseImage source{};
  FillTextureTestPattern(&source, 100, 60);
  ASSERT_EQ(Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(&image.shared, &image.piece, RECT{0, 0, 100, 60}, 0,
                                                                   0, &source, nullptr, 0, 0, 0),
            0);
  D3D11TextureObjects* objects = D3D11TextureObjectsOf(&image.piece);
  ASSERT_NE(objects, nullptr);
  BaseImage read{};
  ID3D11Texture2D* readable = nullptr;
  // One pixel more than the image each way, so that column 100 and row 60, the repeated ones, are
  // read as well.
  const RECT area{0, 0, 101, 61};
  ASSERT_EQ(Graphics_D3D11_Texture_MapForRead(objects->Texture, 0, 0, &area, &read, &readable), 0);
  EXPECT_EQ(read.Width, 101);
  EXPECT_EQ(read.Height, 61);
  // Only a lower bound, because the driver chooses the row pitch of mapped memory and may pad it.
  EXPECT_GE(read.Pitch, 101 * 4);
  int got[4];
  for (int y = 0; y < 61; ++y)
    for (int x = 0; x < 101; ++x) {
      // Clamps to the last image pixel: at (100, 60) the expected texel is that of (99, 59), which
      // is (99, 59, 158, 156).
      const int sx = x < 100 ? x : 99, sy = y < 60 ? y : 59;
      ReadTextureTestPixel(read, x, y, got);
      const int want[4] = {sx, sy, (sx + sy) & 0xFF, 255 - sx};
      for (int c = 0; c < 4; ++c) ASSERT_EQ(got[c], want[c]) << x << "," << y << " channel " << c;
    }
  // Ends this mapping before read and readable are filled again by the next one.
  Graphics_D3D11_Texture_UnmapRead(readable);

  // A rectangle of its own reads from its corner.
  const RECT part{10, 20, 12, 21};
  ASSERT_EQ(Graphics_D3D11_Texture_MapForRead(objects->Texture, 0, 0, &part, &read, &readable), 0);
  // Coordinates count from the rectangle's corner, so (1, 0) is texel (11, 20) of the texture.
  ReadTextureTestPixel(read, 1, 0, got);
  EXPECT_EQ(got[0], 11);
  EXPECT_EQ(got[1], 20);
  Graphics_D3D11_Texture_UnmapRead(readable);
  DisposeBaseImage(&source);
}

TEST_F(D3D11Texture, RenderTargetFillReadsBackItsColour) {
  ZD_START_GPU_DEVICE();
  TextureTestImage image(16, 16, 16, 16, true);
  ASSERT_EQ(Graphics_D3D11_GraphTexture_Create(&image.shared, 0), 0);
  D3D11TextureObjects* objects = D3D11TextureObjectsOf(&image.piece);
  ASSERT_NE(objects, nullptr);
  // FillGraph works through a target view, and the DrawTarget request is what makes creation add
  // one.
  ASSERT_EQ(objects->TargetViewCount, 1);
  ASSERT_EQ(Graphics_D3D11_FillGraph(&image.shared, 10, 20, 30, 255), 0);
  BaseImage read{};
  ID3D11Texture2D* readable = nullptr;
  // A null area maps the whole texture.
  ASSERT_EQ(Graphics_D3D11_Texture_MapForRead(objects->Texture, 0, 0, nullptr, &read, &readable), 0);
  EXPECT_EQ(read.Width, 16);
  int got[4];
  // The far corner, to show that the fill reaches the whole texture and not just its start.
  ReadTextureTestPixel(read, 15, 15, got);
  EXPECT_EQ(got[0], 10);
  EXPECT_EQ(got[1], 20);
  EXPECT_EQ(got[2], 30);
  EXPECT_EQ(got[3], 255);
  // The mapped image carries its own pixel format, so its first pixel can be turned straight into
  // a colour: 10, 20, 30 are 0x0A, 0x14, 0x1E.
  EXPECT_EQ(D3D11PixelColourOf(&read.Format, read.Data), 0xFF0A141Eu);
  Graphics_D3D11_Texture_UnmapRead(readable);
}

TEST_F(D3D11Texture, AnImageSpreadsOverTheTexturesOfASplitGraph) {
  ZD_START_GPU_DEVICE();
  // Two 64 x 32 textures side by side holding a 100 x 20 image: 64 columns, then 36.
  unsigned char records[2][36] = {};
  // Each piece has its own record and states its offset in the image: the second begins at column
  // 64 and uses 36 of its 64 columns. Both use 20 of their 32 rows.
  GraphTexturePiece pieces[2] = {{records[0], 0, 0, 64, 20, 64, 32}, {records[1], 64, 0, 36, 20, 64, 32}};
  GraphSharedImage shared{};
  shared.Request.DeviceTexture = 1;
  shared.Width = 100;
  shared.Height = 20;
  shared.MipLevels = 1;
  shared.PieceCount = 2;
  shared.Pieces = pieces;
  ASSERT_EQ(Graphics_D3D11_GraphTexture_Create(&shared, 0), 0);
  BaseImage source{};
  FillTextureTestPattern(&source, 100, 20);
  const RECT all{0, 0, 100, 20};
  // Takes a rectangle of the whole image and divides it among the pieces, unlike the _NoMipMapBlt
  // call, which is handed one piece.
  ASSERT_EQ(Graphics_D3D11_BltBmpOrBaseImageToGraph3(&all, 0, 0, &shared, &source, nullptr, 0, 0, 0), 0);
  BaseImage read{};
  ID3D11Texture2D* readable = nullptr;
  int got[4];
  ASSERT_EQ(Graphics_D3D11_Texture_MapForRead(D3D11TextureObjectsOf(&pieces[1])->Texture, 0, 0, nullptr, &read, &readable), 0);
  ReadTextureTestPixel(read, 0, 3, got);
  EXPECT_EQ(got[0], 64);  // the image's column 64
  EXPECT_EQ(got[1], 3);
  // Texel (36, 20) of the second piece would be image pixel (100, 20), just outside, so it repeats
  // pixel (99, 19).
  ReadTextureTestPixel(read, 36, 20, got);  // the repeated last column and row
  EXPECT_EQ(got[0], 99);
  EXPECT_EQ(got[1], 19);
  Graphics_D3D11_Texture_UnmapRead(readable);
  ASSERT_EQ(Graphics_D3D11_Texture_MapForRead(D3D11TextureObjectsOf(&pieces[0])->Texture, 0, 0, nullptr, &read, &readable), 0);
  // The last texel of the first piece before the seam; image column 64 must go to the other
  // texture.
  ReadTextureTestPixel(read, 63, 19, got);
  EXPECT_EQ(got[0], 63);
  EXPECT_EQ(got[1], 19);
  Graphics_D3D11_Texture_UnmapRead(readable);
  // This shared image was built by hand without TextureTestImage, so no destructor releases its
  // textures.
  Graphics_D3D11_GraphTexture_Release(&shared);
  DisposeBaseImage(&source);
}

namespace {

// The texels of every upload the fake sees, by sub-resource: (box width x height) RGBA bytes.
struct MipUploadCapture {
  struct Level {
    D3D11_BOX Box;
    std::vector<std::uint8_t> Texels;
  };
  std::map<UINT, Level> Levels;
  void Watch() {
    // The observer keeps a pointer to this object, so the capture must stay in place while it is
    // watching; the destructor removes the observer. Texels are copied because the data pointer is
    // only relied on during the call.
    FakeD3D11SetUploadObserver([this](UINT sub, const D3D11_BOX* box, const void* data, UINT pitch) {
      // A second upload to the same sub-resource replaces the first, so Levels keeps just the
      // latest of each.
      Level& level = Levels[sub];
      level.Box = box != nullptr ? *box : D3D11_BOX{};
      level.Texels.clear();
      const auto* bytes = static_cast<const std::uint8_t*>(data);
      // Copies the box's width from each row and skips what the pitch adds, leaving tightly packed
      // rows. Texels are taken to be four bytes, and an upload without a box gives an empty list.
      for (UINT y = 0; y < level.Box.bottom - level.Box.top; ++y)
        level.Texels.insert(level.Texels.end(), bytes + y * pitch, bytes + y * pitch + (level.Box.right - level.Box.left) * 4);
    });
  }
  ~MipUploadCapture() { FakeD3D11SetUploadObserver({}); }
};

}  // namespace

TEST_F(D3D11Texture, MipmappedUploadHalvesEachLevelFromTheOneAbove) {
  ASSERT_TRUE(StartDevice(false));
  TextureTestImage image(4, 4, 4, 4, false);
  // A 4 x 4 texture has exactly three levels: 4 x 4, 2 x 2 and 1 x 1. This must be set before
  // creation.
  image.shared.MipLevels = 3;
  ASSERT_EQ(Graphics_D3D11_GraphTexture_Create(&image.shared, 0), 0);
  BaseImage source{};
  FillTextureTestPattern(&source, 4, 4);
  MipUploadCapture capture;
  capture.Watch();
  const RECT whole{0, 0, 4, 4};
  ASSERT_EQ(Graphics_D3D11_BltBmpOrBaseImageToGraph3(&whole, 0, 0, &image.shared, &source, nullptr, 0, 0, 0), 0);
  ASSERT_EQ(capture.Levels.size(), 3u);
  // Level 1: each texel the truncated mean of a 2 x 2 block of (x, y, x + y, 255 - x).
  const MipUploadCapture::Level& one = capture.Levels[1];
  EXPECT_EQ(one.Box.right - one.Box.left, 2u);
  EXPECT_EQ(one.Box.bottom - one.Box.top, 2u);
  ASSERT_EQ(one.Texels.size(), 2u * 2u * 4u);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      const int mx = (2 * x + 2 * x + 1) * 2 / 4, my = (2 * y + 2 * y + 1) * 2 / 4;  // (a + a + b + b) / 4
      // The blue sum over a block is 4 x (2x + 2y) + 4, and the alpha sum is 4 x (255 - 2x) - 2.
      // For x = 0 alpha is 1018 / 4 = 254.5, cut to 254, so a rounding mean would fail here.
      const int want[4] = {mx, my, (4 * (x + y) * 2 + 4) / 4, (4 * (255 - 2 * x) - 2) / 4};
      for (int c = 0; c < 4; ++c) EXPECT_EQ(one.Texels[(y * 2 + x) * 4 + c], want[c]) << x << "," << y << " c" << c;
    }
  // Level 2: one texel, the mean of level 1's four.
  const MipUploadCapture::Level& two = capture.Levels[2];
  ASSERT_EQ(two.Texels.size(), 4u);
  // Averaged from the already truncated level 1 reds 0, 2, 0, 2, giving 1. Averaging level 0
  // directly would give 24 / 16, also 1, but alpha shows the chain: 1012 / 4 = 253.
  EXPECT_EQ(two.Texels[0], (0 + 2 + 0 + 2) / 4);
  EXPECT_EQ(two.Texels[3], (254 + 252 + 254 + 252) / 4);
  DisposeBaseImage(&source);
}

// An image already in the texture's format, with nothing to change on the way (no alpha
// image, no colour key, no edge to repeat), goes up from its own rows: the upload hands the
// device the rectangle's first pixel in the image and the image's pitch, and keeps no staging
// copy of it. An image in another format is converted first, as before.
TEST_F(D3D11Texture, AnImageInTheTexturesFormatGoesUpFromItsOwnRows) {
  ASSERT_TRUE(StartDevice(false));
  TextureTestImage image(8, 4, 8, 4, false);
  ASSERT_EQ(Graphics_D3D11_GraphTexture_Create(&image.shared, 0), 0);
  const PixelFormat* own = Graphics_D3D11_GetPixelFormatOfDXGIFormat(DXGI_FORMAT_R8G8B8A8_UNORM);
  ASSERT_NE(own, nullptr);
  std::vector<std::uint8_t> pixels(12 * 4 * 4);  // rows of 12 pixels: a pitch wider than the texture
  // There are 192 bytes, so each one has its own value.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i);
  BaseImage source{};
  source.Format = *own;
  source.Width = 8;
  source.Height = 4;
  source.Pitch = 12 * 4;
  source.Data = pixels.data();
  struct Seen {
    D3D11_BOX box;
    const void* data;
    UINT pitch;
  };
  std::vector<Seen> seen;
  // Holds a reference to the local vector seen, which is why the observer is taken off before the
  // test ends.
  FakeD3D11SetUploadObserver([&](UINT, const D3D11_BOX* box, const void* data, UINT pitch) {
    seen.push_back({box != nullptr ? *box : D3D11_BOX{}, data, pitch});
  });
  // The second case moves columns 2 to 5 and rows 1 to 2 to (3, 2). The data pointer must be 1 x
  // 48 + 2 x 4 = 56 bytes into the pixels, and the box must run from 3 to 7 across and end at row
  // 4.
  const struct {
    RECT from;
    int x, y;
  } cases[] = {{{0, 0, 8, 4}, 0, 0}, {{2, 1, 6, 3}, 3, 2}};
  for (const auto& c : cases) {
    seen.clear();
    ASSERT_EQ(Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(&image.shared, &image.piece, c.from, c.x, c.y,
                                                                     &source, nullptr, 0, 0, 0),
              0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].data, pixels.data() + c.from.top * source.Pitch + c.from.left * 4);
    EXPECT_EQ(seen[0].pitch, static_cast<UINT>(source.Pitch));
    EXPECT_EQ(seen[0].box.left, static_cast<UINT>(c.x));
    EXPECT_EQ(seen[0].box.right, static_cast<UINT>(c.x + c.from.right - c.from.left));
    EXPECT_EQ(seen[0].box.bottom, static_cast<UINT>(c.y + c.from.bottom - c.from.top));
  }
  // ARGB8 (blue in the lowest byte) is not the texture's R, G, B, A order: converted first.
  BaseImage other{};
  FillTextureTestPattern(&other, 8, 4);
  seen.clear();
  ASSERT_EQ(Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(&image.shared, &image.piece, RECT{0, 0, 8, 4}, 0, 0,
                                                                   &other, nullptr, 0, 0, 0),
            0);
  ASSERT_EQ(seen.size(), 1u);
  const auto* bytes = static_cast<const std::uint8_t*>(seen[0].data);
  // The device must have been given a pointer outside the source's own pixels, which shows that a
  // converted copy was made. Its bytes are read after the upload call has returned, so the test
  // relies on that copy outliving the call.
  EXPECT_FALSE(bytes >= other.Data && bytes < other.Data + other.Pitch * other.Height);
  EXPECT_EQ(bytes[seen[0].pitch * 2 + 3 * 4 + 0], 3);  // pixel (3, 2): red x
  EXPECT_EQ(bytes[seen[0].pitch * 2 + 3 * 4 + 1], 2);  // green y
  FakeD3D11SetUploadObserver({});
  DisposeBaseImage(&other);
}

TEST_F(D3D11Texture, MipmappedUploadTakesStoredLevelsOrRefusesBlocksInPart) {
  ASSERT_TRUE(StartDevice(false));
  UseSlotFormatForTextureTest(DXGI_FORMAT_BC1_UNORM);
  TextureTestImage image(16, 8, 16, 8, false);
  image.shared.MipLevels = 3;
  image.shared.Request.BlockCompressedType = 1;
  ASSERT_EQ(Graphics_D3D11_GraphTexture_Create(&image.shared, 0), 0);
  // Stored levels 16 x 8, 8 x 4, 4 x 2 of DXT1 blocks: 4 x 2, 2 x 1 and 1 x 1 blocks of 8 bytes.
  BaseImage dxt1{};
  dxt1.Format.CompressedType = 1;
  dxt1.Width = 16;
  dxt1.Height = 8;
  dxt1.MipMapCount = 3;
  // Eight, two and one blocks of 8 bytes, stored one level after another: level 1 begins at byte
  // 64 and level 2 at 80. The last level is only 2 pixels high but still takes a full block row.
  std::vector<std::uint8_t> blocks((8 + 2 + 1) * 8);
  for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<std::uint8_t>(i);
  dxt1.Data = blocks.data();
  std::vector<std::pair<UINT, const void*>> seen;
  // Records the source pointers, since the recorded call text is checked only for sub-resource and
  // row pitch. Pointers into blocks prove that the stored levels are used, not rebuilt.
  FakeD3D11SetUploadObserver([&](UINT sub, const D3D11_BOX*, const void* data, UINT) { seen.emplace_back(sub, data); });
  FakeD3D11ClearCalls();
  ASSERT_EQ(Graphics_D3D11_BltBmpOrBaseImageToGraph3_MipMapBlt(&image.shared, &image.piece, RECT{0, 0, 16, 8}, 0, 0,
                                                                 &dxt1, nullptr, 0, 0, 0),
            0);
  const auto uploads = FakeD3D11CallsStartingWith("Context.UpdateSubresource");
  ASSERT_EQ(uploads.size(), 3u);
  EXPECT_NE(uploads[0].find(", 0, 32, 0)"), std::string::npos) << uploads[0];  // 4 blocks x 8 bytes
  EXPECT_NE(uploads[1].find(", 1, 16, 0)"), std::string::npos) << uploads[1];
  EXPECT_NE(uploads[2].find(", 2, 8, 0)"), std::string::npos) << uploads[2];
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].second, blocks.data() + 64);  // after the 8 blocks of level 0
  EXPECT_EQ(seen[2].second, blocks.data() + 80);

  // Half the texture cannot take blocks: refused with its line, nothing sent.
  FakeD3D11ClearCalls();
  ASSERT_EQ(Graphics_D3D11_BltBmpOrBaseImageToGraph3_MipMapBlt(&image.shared, &image.piece, RECT{0, 0, 8, 8}, 0, 0,
                                                                 &dxt1, nullptr, 0, 0, 0),
            0);
  EXPECT_TRUE(FakeD3D11CallsStartingWith("Context.UpdateSubresource").empty());
  // The observer refers to the local vector seen and must not outlive it.
  FakeD3D11SetUploadObserver({});
}

TEST_F(D3D11Texture, MipLevelsOnTheDeviceReadBackAsHalved) {
  ZD_START_GPU_DEVICE();
  TextureTestImage image(4, 4, 4, 4, false);
  image.shared.MipLevels = 3;
  ASSERT_EQ(Graphics_D3D11_GraphTexture_Create(&image.shared, 0), 0);
  BaseImage source{};
  FillTextureTestPattern(&source, 4, 4);
  const RECT whole{0, 0, 4, 4};
  // One call fills all three levels, since the source has no stored ones and the lower levels are
  // computed from it.
  ASSERT_EQ(Graphics_D3D11_BltBmpOrBaseImageToGraph3(&whole, 0, 0, &image.shared, &source, nullptr, 0, 0, 0), 0);
  D3D11TextureObjects* objects = D3D11TextureObjectsOf(&image.piece);
  ASSERT_NE(objects, nullptr);
  // Level 0 as uploaded, level 1 the 2 x 2 means, level 2 the one mean (worked out by hand
  // from the pattern (x, y, x + y, 255 - x)).
  struct Case {
    int level, x, y;
    int rgba[4];
  } cases[] = {{0, 3, 2, {3, 2, 5, 252}}, {1, 0, 0, {0, 0, 1, 254}}, {1, 1, 1, {2, 2, 5, 252}},
               {2, 0, 0, {1, 1, 3, 253}}};
  for (const Case& c : cases) {
    BaseImage read{};
    ID3D11Texture2D* readable = nullptr;
    ASSERT_EQ(Graphics_D3D11_Texture_MapForRead(objects->Texture, 0, c.level, nullptr, &read, &readable), 0);
    // The mapped image has the size of the level asked for: 4, 2, then 1.
    EXPECT_EQ(read.Width, 4 >> c.level);
    int got[4];
    ReadTextureTestPixel(read, c.x, c.y, got);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], c.rgba[i]) << "level " << c.level << " channel " << i;
    Graphics_D3D11_Texture_UnmapRead(readable);
  }
  DisposeBaseImage(&source);
}
