// Creation settings, the texture format request and the standard format it maps onto.
#include <gtest/gtest.h>

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/GraphSettings.h"

namespace {

using namespace ZeDod;

// The backend state and creation options are global, so they are reset both before and after each
// test. Otherwise a colour depth or option set by one test would reach the next.
class GraphSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGraphicsBackendForTest();
    ResetGraphCreateOptionsForTest();
    ResetGraphCreateOptionsForStart();
  }
  void TearDown() override {
    ResetGraphicsBackendForTest();
    ResetGraphCreateOptionsForTest();
  }
  // An API value of 2 selects the device path in these tests, and 0 the software path. Requests
  // look at this when they are built, so the call has to come before BuildTextureFormatRequest.
  static void UseDevice(int colourBits) {
    GetGraphicsPlatformSettings().GraphicsApi = 2;
    GetGraphicsBackendState().ScreenColourBits = colourBits;
  }
  // Takes a snapshot of the options as they are at the call. Tests then change fields of the
  // snapshot without touching the global options.
  static GraphSetupSettings Current() {
    GraphSetupSettings s;
    InitGraphSetupSettings(&s);
    return s;
  }
};

TEST_F(GraphSettings, MipLevelsCountTheChainOnTheDevicePathOnly) {
  UseDevice(32);
  GraphSetupSettings s = Current();
  // With -1 the full chain is counted: the width runs 300, 150, 75, 37, 18, 9, 4, 2, 1, which
  // makes 9 levels. The last argument of the request overrides the setting unless it is -1, so 4
  // wins over a setting of 0.
  s.MipLevels = -1;
  EXPECT_EQ(BuildTextureFormatRequest(s, 300, 200, 0, 0, 0, 0, -1).MipLevels, 9);  // 300x200 .. 1x1
  s.MipLevels = 0;
  EXPECT_EQ(BuildTextureFormatRequest(s, 300, 200, 0, 0, 0, 0, -1).MipLevels, 1);
  EXPECT_EQ(BuildTextureFormatRequest(s, 300, 200, 0, 0, 0, 0, 4).MipLevels, 4);
  GetGraphicsPlatformSettings().GraphicsApi = 0;
  s.MipLevels = -1;
  TextureFormatRequest software = BuildTextureFormatRequest(s, 300, 200, 0, 0, 0, 0, -1);
  EXPECT_EQ(software.MipLevels, 0);
  EXPECT_EQ(software.SoftwareImage, 1);
  int w = 0, h = 0;
  // Each level halves both sides, rounding down, but never below 1: at level 8 the height of 200
  // would come to 0 and is held at 1.
  GetMipLevelSize(300, 200, 8, &w, &h);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 1);
  GetMipLevelSize(300, 200, 2, &w, &h);
  EXPECT_EQ(w, 75);
  EXPECT_EQ(h, 50);
}

// In drawTarget, 0 means an ordinary texture, 1 a draw target with alpha and any other value one
// without. The expected number is the result of GetTextureFormatIndex.
struct FormatCase {
  const char* label;
  int screenBits, alpha, drawTarget, palette, paletteBits, alphaTest, expected;
};

TEST_F(GraphSettings, RequestsMapOntoTheStandardFormats) {
  const FormatCase cases[] = {
      {"16-bit screen, no alpha: alpha-test A1R5G5B5", 16, 0, 0, 0, 0, 1, 10},
      {"16-bit screen, alpha: A8R8G8B8", 16, 1, 0, 0, 0, 1, 9},
      {"32-bit screen, no alpha test", 32, 0, 0, 0, 0, 0, 7},
      {"draw target with alpha", 16, 0, 1, 0, 0, 1, 37},
      {"draw target without alpha, 16-bit screen", 16, 0, 0 + 2, 0, 0, 1, 35},
      {"8-bit palette, alpha test", 32, 0, 0, 1, 8, 1, 5},
      {"8-bit palette", 32, 0, 0, 1, 8, 0, 1},
      {"4-bit palette, alpha test", 32, 0, 0, 1, 4, 1, 4},
      {"4-bit palette", 32, 0, 0, 1, 4, 0, 0},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.label);
    UseDevice(c.screenBits);
    GraphSetupSettings s = Current();
    // Alpha test is set in every case, so the snapshot's own value has no influence. The draw
    // target fields are changed only for the cases that need them.
    s.AlphaTest = c.alphaTest;
    if (c.drawTarget) {
      s.DrawTargetFormat = 1;
      s.DrawTargetAlpha = c.drawTarget == 1 ? 1 : 0;
    }
    TextureFormatRequest r = BuildTextureFormatRequest(s, 64, 64, c.alpha, c.palette, c.paletteBits, 0, -1);
    EXPECT_EQ(GetTextureFormatIndex(r), c.expected);
  }
}

TEST_F(GraphSettings, StandardFormatsCarryTheirMasks) {
  UseDevice(16);
  GraphSetupSettings s = Current();
  const PixelFormat* noAlpha = GetStandardPixelFormat(BuildTextureFormatRequest(s, 8, 8, 0, 0, 0, 0, -1));
  EXPECT_EQ(noAlpha->ColorBits, 16);
  // The request asks for no alpha, yet one alpha bit is there: this is the 1-5-5-5 layout used for
  // alpha test. The last check below reads 0x07E0, the six green bits of a 5-6-5 layout.
  EXPECT_EQ(noAlpha->AlphaMask, 0x8000u);
  EXPECT_EQ(noAlpha->RedMask, 0x7C00u);
  EXPECT_EQ(GetPixelFormatForBits(1, 0, 1)->AlphaMask, 0xFF000000u);
  EXPECT_EQ(GetPixelFormatForBits(0, 0, 0)->GreenMask, 0x07E0u);
}

TEST_F(GraphSettings, TransparentColourIsKeptExceptOnAnEightBitScreen) {
  int r = -1, g = -1, b = -1;
  // The red value 0x1FF does not fit a byte and is stored as 0xFF, so the packed key becomes
  // 0xFF8007.
  EXPECT_EQ(SetGraphTransparentColour(0x1FF, 0x80, 0x07), 0);
  EXPECT_EQ(Current().ColourKey, 0xFF8007u);
  EXPECT_EQ(GetGraphTransparentColour(&r, &g, &b), 0);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(b, 7);
  GetGraphicsBackendState().ScreenColourBits = 8;
  // On an 8-bit screen the setter reports success but leaves the old key. The getter fails without
  // writing, which the -1 placed in r makes visible.
  EXPECT_EQ(SetGraphTransparentColour(1, 2, 3), 0);
  EXPECT_EQ(Current().ColourKey, 0xFF8007u);
  r = -1;
  EXPECT_EQ(GetGraphTransparentColour(&r, &g, &b), -1);
  EXPECT_EQ(r, -1);
}

TEST_F(GraphSettings, ASnapshotKeepsItsOptionsAndOwnsItsHandleArray) {
  SetGraphTransparentColourUse(0);
  std::int32_t handles[3] = {5, 6, 7};
  SetPendingDivGraphHandles(handles, 3);
  // The snapshot is taken while the handles are pending. Clearing the pending list and overwriting
  // handles[0] afterwards must not reach it, so it still has to hold 5, not 99.
  GraphSetupSettings s = Current();
  SetPendingDivGraphHandles(nullptr, 0);
  SetGraphTransparentColourUse(1);
  handles[0] = 99;
  EXPECT_EQ(s.KeepUnlessEnding, 1);
  EXPECT_EQ(GetGraphTransparentColourUse(), 1);
  ASSERT_EQ(s.HandleArrayCount, 3);
  EXPECT_EQ(s.HandleArray[0], 5);
  // The snapshot owns its copy of the array, so it has to be freed. The pointer is cleared as
  // well, which leaves nothing stale behind.
  FreeGraphSetupSettings(&s);
  EXPECT_EQ(s.HandleArray, nullptr);

  // The structure is left uninitialised on purpose of the call that follows: each field checked
  // below has to be filled in by InitGraphSetupSettingsFixed.
  GraphSetupSettings fixed;
  InitGraphSetupSettingsFixed(&fixed, 16, 1, 0);
  EXPECT_EQ(fixed.ColourKey, 0xFF00FFu);
  EXPECT_EQ(fixed.ColourBits, 16);
  EXPECT_EQ(fixed.BlankGraphAlpha, 1);
  EXPECT_EQ(fixed.MipLevels, 1);
  EXPECT_EQ(fixed.NoAlphaCompanion, 1);
}

}  // namespace
