// The mask screen's device resources seen from the device side: the texture sizes of both
// devices, the mask values in Direct3D 9's texels (whole rows for a fill, clipped rectangles,
// the 16-bit formats' alpha), the log lines and failures of a device without a mask format,
// and whether a draw device is there for the on-screen log on each path.
#include <gtest/gtest.h>

#include <string>

#include "platform/kernel32/Kernel32Debug.h"
#include "tests/ZeDodSource/Windows/ZdGraphicsFilterWin/MaskScreen/MaskScreenRun.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Device.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/MaskScreen.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace {

using namespace ZeDod;
using namespace mask_run;

class MaskScreenDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    if (!ZdGpuAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core context on this display";
    ZdSetDebugOutputCapture([this](std::string_view text) { log_ += text; });
  }
  void TearDown() override { ZdSetDebugOutputCapture({}); }
  std::string log_;
};

// The texels of Direct3D 9's mask texture: the byte that holds each one's alpha.
struct AlphaBytes {
  std::vector<std::uint8_t> bytes;
  int width = 0, texel = 0;
  std::uint8_t At(int x, int y) const { return bytes[(std::size_t(y) * width + x) * texel + texel - 1]; }
};
AlphaBytes ReadImageTexture(int texelBytes) {
  AlphaBytes out;
  IDirect3DTexture9* texture = D3D9MaskScreen.ImageTexture;
  D3DLOCKED_RECT locked{};
  if (texture == nullptr || texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY) != S_OK) return out;
  out.width = D3D9MaskScreen.TextureWidth;
  out.texel = texelBytes;
  const std::size_t row = std::size_t(out.width) * texelBytes;
  for (int y = 0; y < D3D9MaskScreen.TextureHeight; ++y) {
    const auto* from = static_cast<const std::uint8_t*>(locked.pBits) + std::ptrdiff_t(y) * locked.Pitch;
    out.bytes.insert(out.bytes.end(), from, from + row);
  }
  texture->UnlockRect(0);
  return out;
}

TEST_F(MaskScreenDevice, TexturesTakeTheMaskSizeOnDirect3D11AndPowersOfTwoOnDirect3D9) {
  for (Api api : {Api::Direct3D11, Api::Direct3D9}) {
    SCOPED_TRACE(Name(api));
    ASSERT_EQ(StartLibrary(api), 0);
    ASSERT_EQ(AllocateMaskScreen(), 0);
    ASSERT_EQ(CreateMaskScreenCore(1, 800, 600), 0);
    if (api == Api::Direct3D11) {
      for (ID3D11Texture2D* texture : {D3D11MaskScreen.ImageTexture, D3D11MaskScreen.ColourTexture}) {
        ASSERT_NE(texture, nullptr);
        D3D11_TEXTURE2D_DESC desc{};
        texture->GetDesc(&desc);
        EXPECT_EQ(desc.Width, 800u);
        EXPECT_EQ(desc.Height, 600u);
      }
    } else {
      EXPECT_EQ(D3D9MaskScreen.TextureWidth, 1024);
      EXPECT_EQ(D3D9MaskScreen.TextureHeight, 1024);
      for (IDirect3DTexture9* texture : {D3D9MaskScreen.ImageTexture, D3D9MaskScreen.ColourTexture}) {
        ASSERT_NE(texture, nullptr);
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(texture->GetLevelDesc(0, &desc), S_OK);
        EXPECT_EQ(desc.Width, 1024u);
        EXPECT_EQ(desc.Height, 1024u);
      }
    }
    ASSERT_EQ(ReleaseMaskScreen(), 0);
    EXPECT_EQ(D3D11MaskScreen.ImageTexture, nullptr);
    EXPECT_EQ(D3D9MaskScreen.ImageTexture, nullptr);
    EndLibrary();
  }
}

TEST_F(MaskScreenDevice, Direct3D9TexelsHoldTheMaskValuesInTheirAlpha) {
  struct Case {
    D3DFORMAT format;
    int texelBytes;
    std::uint8_t one;  // what a mask value of 1 becomes: 16-bit alpha holds only its top bits
  } cases[] = {{D3DFMT_A8R8G8B8, 4, 1}, {D3DFMT_A1R5G5B5, 2, 0xFF}, {D3DFMT_A4R4G4B4, 2, 0xFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    ASSERT_EQ(StartLibrary(Api::Direct3D9), 0);
    D3D9Device.D3D9TextureFormatTable[50] = c.format;
    ASSERT_EQ(AllocateMaskScreen(), 0);
    // A fill covers the screen's rows (640 x 480) of the 1024 x 512 texture, and no more.
    ASSERT_EQ(PaintMaskScreen(1), 0);
    AlphaBytes texels = ReadImageTexture(c.texelBytes);
    ASSERT_EQ(texels.width, 1024);
    EXPECT_EQ(texels.At(0, 0), 0xFF);
    EXPECT_EQ(texels.At(639, 479), 0xFF);
    EXPECT_EQ(texels.At(640, 0), 0);
    EXPECT_EQ(texels.At(0, 480), 0);
    ASSERT_EQ(PaintMaskScreen(0), 0);
    texels = ReadImageTexture(c.texelBytes);
    EXPECT_EQ(texels.At(639, 479), 0);

    // Changed bytes go up by rectangle, clipped to the draw area.
    MaskScreen& mask = GetMaskScreen();
    mask.Buffer[50 * mask.Pitch + 50] = 1;
    mask.Buffer[50 * mask.Pitch + 51] = 200;
    mask.Buffer[200 * mask.Pitch + 200] = 0x80;
    ASSERT_EQ(SetDrawClipRect(0, 0, 100, 100), 0);
    const RECT inside{50, 50, 52, 51}, outside{200, 200, 201, 201};
    EXPECT_EQ(Graphics_Backend_MaskImage_UploadRect(&inside), 0);
    EXPECT_EQ(Graphics_Backend_MaskImage_UploadRect(&outside), 0);
    texels = ReadImageTexture(c.texelBytes);
    EXPECT_EQ(texels.At(50, 50), c.one);
    EXPECT_EQ(texels.At(51, 50), c.texelBytes == 4 ? 200 : 0xFF);
    EXPECT_EQ(texels.At(52, 50), 0);
    EXPECT_EQ(texels.At(200, 200), 0);
    EndLibrary();
  }
}

// A device without a mask format logs which one is missing and makes nothing; the creation
// fails, so the front end keeps no mask screen it cannot draw through.
TEST_F(MaskScreenDevice, MissingFormatsAreLoggedAndTheCreationFails) {
  struct Case {
    Api api;
    int entry;
    const char* line;
  } cases[] = {
      {Api::Direct3D11, 49, "マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした"},
      {Api::Direct3D11, 50, "マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした"},
      {Api::Direct3D9, 49, "マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした"},
      {Api::Direct3D9, 50, "マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Name(c.api)) + " " + std::to_string(c.entry));
    ASSERT_EQ(StartLibrary(c.api), 0);
    if (c.api == Api::Direct3D11) {
      D3D11TextureFormatTable[c.entry] = DXGI_FORMAT_UNKNOWN;
    } else {
      D3D9Device.D3D9TextureFormatTable[c.entry] = 0;
    }
    log_.clear();
    EXPECT_EQ(Graphics_Backend_MaskScreen_Create(640, 480), -1);
    EXPECT_NE(log_.find(c.line), std::string::npos) << log_;
    EXPECT_EQ(D3D11MaskScreen.ImageTexture, nullptr);
    EXPECT_EQ(D3D11MaskScreen.ColourTexture, nullptr);
    EXPECT_EQ(D3D9MaskScreen.ImageTexture, nullptr);
    EXPECT_EQ(D3D9MaskScreen.ColourTexture, nullptr);
    EXPECT_EQ(AllocateMaskScreen(), -1);
    EXPECT_EQ(GetMaskScreen().Created, 0);
    EXPECT_EQ(IsMaskScreenActive(), 0);
    EndLibrary();
  }
}

TEST_F(MaskScreenDevice, DrawDeviceIsThereOnEveryPathWithAWindow) {
  for (Api api : {Api::Software, Api::Direct3D11, Api::Direct3D9}) {
    SCOPED_TRACE(Name(api));
    ASSERT_EQ(StartLibrary(api), 0);
    EXPECT_EQ(Graphics_Backend_DrawDeviceAvailable(), 1);
    // The library's start opened the on-screen log; a second open answers 0 as well.
    EXPECT_EQ(IsScreenLogOpen(), 1);
    EXPECT_EQ(OpenScreenLog(), 0);
    if (api == Api::Software) {
      // Without the vertical-blank object the software path has nothing to draw the log with.
      ASSERT_EQ(DDraw_Release(), 0);
      EXPECT_EQ(Graphics_Backend_DrawDeviceAvailable(), 0);
      ASSERT_EQ(CloseScreenLog(), 0);
      EXPECT_EQ(OpenScreenLog(), -1);
      DDraw_Create();
    }
    EndLibrary();
    // No window: nothing to draw on.
    EXPECT_EQ(Graphics_Backend_DrawDeviceAvailable(), 0);
    EXPECT_EQ(OpenScreenLog(), -1);
  }
}

}  // namespace
