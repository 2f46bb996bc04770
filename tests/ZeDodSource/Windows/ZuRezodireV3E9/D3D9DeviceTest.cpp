// The Direct3D 9 device's set-up chain on the recording fake: the capability and format log,
// the format table, the fallbacks of the object and of the screen settings, the Z buffer and
// the read test, the volume texture, loss and re-creation, and the buffer handles.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/fake/FakeD3D9.h"
#include "platform/kernel32/Kernel32.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderPack.h"
#include "ZeDodSource/ZdChar/ZdChar.h"

namespace {

using namespace ZeDod;

// Runs the Direct3D 9 device's start, re-creation and end against a recording fake, and judges
// them by the debug log, the recorded calls and the global state records. A test installs the
// fake's setup before it calls the device set-up, because the fake's answers decide which formats
// and fallbacks are chosen. That state is global, so the fixture resets it on both sides of a
// test, and the tests that loop over cases terminate the device before the next one. Where the
// software path or a lost device matters, the set-up goes through the front end's switch, which
// the fixture fills.
HWND FakeWindow() { return reinterpret_cast<HWND>(std::uintptr_t{0x1234}); }

class D3D9DeviceFake : public ::testing::Test {
 protected:
  // The resets come before the host, settings and backend entries are filled in, since a later
  // reset would wipe them. The capture goes in before any device work, so log_ holds the set-up's
  // lines from the first one.
  void SetUp() override {
    UseUtf8CharCode();
    EnsureWinApiTable();
    ResetGraphicsBackendForTest();
    ResetD3D9DeviceForTest();
    ZdSetDebugOutputCapture([this](std::string_view text) { log_ += text; });
    GraphicsBackendHost& host = GetGraphicsBackendHost();
    host.GetOutputWindowHandle = FakeWindow;
    host.GetLibraryWindowHandle = FakeWindow;
    // With Direct3D 11 off, the front end's set-up settles on Direct3D 9, which the loss test sees
    // as API 1.
    GetGraphicsPlatformSettings().Direct3D11OffFlag = 1;
    // The switch reaches this back end, as the player's connect step makes it.
    GraphicsDeviceBackend& backend = Direct3D9Backend();
    backend.Device_Setup = Graphics_D3D9_Device_Setup;
    backend.Device_Recreate = Graphics_D3D9_Device_Recreate;
    backend.Device_Release = Graphics_D3D9_Device_Release;
    backend.Device_Exists = Graphics_D3D9_Device_Exists;
    backend.Terminate = Graphics_D3D9_Terminate;
  }
  void TearDown() override {
    // Ends the device before the state that holds its pointers is reset. The live-object count
    // comes last, so a pointer still held after Terminate fails the test that leaked it.
    Graphics_D3D9_Terminate();
    ResetD3D9DeviceForTest();
    ResetGraphicsBackendForTest();
    // The capture holds this fixture's address, so it must be gone before the fixture is
    // destroyed.
    ZdSetDebugOutputCapture({});
    EXPECT_EQ(FakeD3D9LiveObjects(), 0) << "an interface pointer was not released";
  }
  // Looks for the text anywhere in the log after turning each \n into \r\n, the line end the log
  // uses. The search resumes at + 2 because the insertion moves the newline to at + 1: in "a\n" it
  // is found at 1, moves to 2, and the next search starts at 3. Resuming any earlier would find
  // the same newline for ever.
  bool Logged(std::string text) const {
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.insert(at, "\r");
    return log_.find(text) != std::string::npos;
  }
  const D3DFORMAT* Table() const { return D3D9Device.D3D9TextureFormatTable; }
  // Grows over the whole test. A test that sets the device up more than once clears it when a line
  // must come from the later set-up.
  std::string log_;
};

TEST_F(D3D9DeviceFake, ModernProfileLogsItsFormatsAtEveryCreation) {
  FakeD3D9Install(FakeD3D9Setup{});
  ASSERT_EQ(Graphics_D3D9_Device_Setup(), 0);
  EXPECT_EQ(GetGraphicsBackendState().HardwareRenderingFlag, 1);
  for (const char* line : {"16bit カラーフォーマットは D3DFMT_R5G6B5 です\n", "ＤＸＴ１テクスチャフォーマットはD3DFMT_DXT1 です\n",
                           "32bit Zバッファフォーマットは D3DFMT_D32 です\n", "24bit Zバッファフォーマットは D3DFMT_D24X8 です\n",
                           "描画用 16bit カラーフォーマットは D3DFMT_R5G5B5 です\n", "画面のフォーマットは D3DFMT_X8R8G8B8 です\n",
                           "Driver:fake.dll  Description:Fake Direct3D 9 adapter\n", "最大テクスチャサイズ　幅:8192 高さ:8192\n",
                           "減算合成のハードウェア対応：ネイティブ\n", "ピクセルシェーダーバージョンコード：300\n"})
    EXPECT_TRUE(Logged(line)) << line;
  // The drawing format that the log calls R5G5B5 is X1R5G5B5 in the table, at index 35, apart from
  // the R5G6B5 of the ordinary 16-bit colour.
  EXPECT_EQ(Table()[35], D3DFMT_X1R5G5B5);
  EXPECT_EQ(Table()[12], D3DFMT_DXT1);
  EXPECT_EQ(D3D9Device.D3D9DepthFormats[0], D3DFMT_D16);
  EXPECT_EQ(GetGraphicsBackendState().MaxTextureSize, 8192);
  EXPECT_EQ(GetGraphicsBackendState().BlendOperationCapability, 1);

  Graphics_D3D9_Terminate();
  EXPECT_EQ(GetGraphicsBackendState().HardwareRenderingFlag, 0);
  // Emptied between the two set-ups, so the lines checked below can only come from the second one.
  log_.clear();
  ASSERT_EQ(Graphics_D3D9_Device_Setup(), 0);
  EXPECT_TRUE(Logged("16bit カラーフォーマットは D3DFMT_R5G6B5 です\n"));
  EXPECT_TRUE(Logged("描画用 16bit カラーフォーマットは D3DFMT_R5G5B5 です\n"));
}

TEST_F(D3D9DeviceFake, WithoutDxtTheCompressedIndicesTakeTheAlphaEntries) {
  FakeD3D9Setup setup;
  setup.MissingFormats = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};
  FakeD3D9Install(setup);
  ASSERT_EQ(Graphics_D3D9_Device_Setup(), 0);
  EXPECT_TRUE(Logged("ＤＸＴ１テクスチャフォーマットは使えません\n"));
  EXPECT_TRUE(Logged("ＤＸＴ５テクスチャフォーマットは使えません\n"));
  // Index 12 falls back to the 1-bit alpha entry at 10, while 13 to 18 fall back to the 8-bit
  // alpha entry at 9. The two formats are pinned below, so the comparisons cannot pass on two
  // equally unset entries.
  EXPECT_EQ(Table()[12], Table()[10]);
  for (int index = 13; index <= 18; ++index) EXPECT_EQ(Table()[index], Table()[9]) << index;
  EXPECT_EQ(Table()[10], D3DFMT_A1R5G5B5);
  EXPECT_EQ(Table()[9], D3DFMT_A8R8G8B8);
}

// The screen's depth (from the desktop's format in a window) picks the entries of 0-5 and 50.
TEST_F(D3D9DeviceFake, ScreenDepthChoosesTheEntriesOfTheScreenIndices) {
  struct Case {
    D3DFORMAT display;
    // These are table indices, not formats: a screen index must hold the same format as the entry
    // named here. For a 16-bit desktop, index 2 must equal index 8; for a 32-bit one, index 9.
    int colour, alpha, alphaTest;
  };
  for (const Case& c : {Case{D3DFMT_R5G6B5, 6, 8, 10}, Case{D3DFMT_X8R8G8B8, 7, 9, 11}}) {
    FakeD3D9Setup setup;
    setup.DisplayFormat = c.display;
    FakeD3D9Install(setup);
    ASSERT_EQ(Graphics_D3D9_Device_Setup(), 0);
    for (int index : {0, 1}) EXPECT_EQ(Table()[index], Table()[c.colour]) << index;
    for (int index : {2, 3}) EXPECT_EQ(Table()[index], Table()[c.alpha]) << index;
    for (int index : {4, 5, 50}) EXPECT_EQ(Table()[index], Table()[c.alphaTest]) << index;
    // The colour index 6 marks the 16-bit case, where entry 49 follows entry 35; the 32-bit case
    // follows 36.
    EXPECT_EQ(Table()[49], Table()[c.colour == 6 ? 35 : 36]);
    Graphics_D3D9_Terminate();
  }
  // Read after the last Terminate, so the table's entries are expected to outlast the device.
  EXPECT_EQ(Table()[6], D3DFMT_R5G6B5);
  EXPECT_EQ(Table()[7], D3DFMT_X8R8G8B8);
}

TEST_F(D3D9DeviceFake, WithoutSixteenBitColoursTheLibraryStartsOnTheSoftwarePath) {
  FakeD3D9Setup setup;
  setup.MissingFormats = {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5};
  FakeD3D9Install(setup);
  GetGraphicsPlatformSettings().Direct3D11OffFlag = 1;
  // Goes through the front end because the fallback is its work: the Direct3D 9 start fails for
  // want of both 16-bit formats, yet the caller still gets 0 and the API becomes 0.
  EXPECT_EQ(Graphics_Backend_Device_Setup(), 0);
  EXPECT_TRUE(Logged("使用できる 16bit カラーフォーマットが見つかりませんでした\n"));
  EXPECT_EQ(GetGraphicsApi(), 0);
  EXPECT_EQ(GetGraphicsBackendState().HardwareRenderingFlag, 0);
  EXPECT_EQ(D3D9_DeviceExists(), 0);
  EXPECT_EQ(D3D9_ObjectExists(), 0);
  // Checked before TearDown terminates anything, so the failed start must have released its own
  // objects.
  EXPECT_EQ(FakeD3D9LiveObjects(), 0);
}

TEST_F(D3D9DeviceFake, AnExDeviceThatFailsEndsPlainAndStaysPlainOverARecreation) {
  FakeD3D9Setup setup;
  setup.RefuseCalls = {"Object.CreateDeviceEx"};
  FakeD3D9Install(setup);
  ASSERT_EQ(Graphics_D3D9_Device_Setup(), 0);
  EXPECT_EQ(D3D9_IsEx(), 0);
  EXPECT_EQ(D3D9_DeviceExists(), 1);
  EXPECT_EQ(GetGraphicsBackendState().Direct3D9ExOffFlag, 1);
  EXPECT_EQ(D3D9Device.ExDisabled, 1);

  // The set-up was called directly, so the test itself records Direct3D 9 as the chosen API before
  // the re-creation.
  GetGraphicsPlatformSettings().GraphicsApi = 1;
  FakeD3D9ClearCalls();
  EXPECT_EQ(Graphics_D3D9_Device_Recreate(0, 0, 0, 0, 0), 0);
  EXPECT_EQ(FakeD3D9CallsStartingWith("Direct3DCreate9Ex").size(), 0u);
  EXPECT_EQ(FakeD3D9CallsStartingWith("Object.CreateDeviceEx").size(), 0u);
  // The opening bracket in the prefix keeps CreateDeviceEx calls out of this count.
  EXPECT_EQ(FakeD3D9CallsStartingWith("Object.CreateDevice(").size(), 1u);
  EXPECT_EQ(D3D9_IsEx(), 0);
  EXPECT_EQ(D3D9_DeviceExists(), 1);
}

// Each refused creation costs two calls (mixed, then software vertex processing); the ladder
// goes to 32 bits, 800 x 600 and 1024 x 768 and keeps what worked. When nothing works, the
// settings from before the ladder come back for the software path.
TEST_F(D3D9DeviceFake, RefusedSizesClimbTheLadderAndKeepTheSizeThatWorked) {
  struct Case {
    int refused;
    int result;
    int width, height, bits;
    D3DFORMAT format;
  };
  // Four settings at two calls each make eight attempts, so eight refusals exhaust the ladder. In
  // that last row the size and depth are back at 640 x 480 x 16, but the format is still the
  // 32-bit one, because the present parameters are those of the last attempt.
  const Case cases[] = {{0, 0, 640, 480, 16, D3DFMT_R5G6B5},   {2, 0, 640, 480, 32, D3DFMT_X8R8G8B8},
                        {4, 0, 800, 600, 32, D3DFMT_X8R8G8B8}, {6, 0, 1024, 768, 32, D3DFMT_X8R8G8B8},
                        {8, -1, 640, 480, 16, D3DFMT_X8R8G8B8}};
  for (const Case& c : cases) {
    // Clears what the previous case's ladder left in the screen settings. It also clears the host
    // entries, so the window handle has to be given again.
    ResetGraphicsBackendForTest();
    GraphicsBackendHost& host = GetGraphicsBackendHost();
    host.GetOutputWindowHandle = FakeWindow;
    host.IsWindowedMode = [] { return 0; };  // full screen: the colour depth is the program's
    GraphicsBackendState& s = GetGraphicsBackendState();
    s.ScreenWidth = 640;
    s.ScreenHeight = 480;
    s.ScreenColourBits = 16;
    s.ActiveResolutionKind = s.RequestedResolutionKind = 1;
    SelectDirect3D9(0);
    FakeD3D9Setup setup;
    // The case without refusals leaves the list empty, since a listed call without a count is how
    // other tests here refuse it outright.
    if (c.refused > 0) {
      setup.RefuseCalls = {"Object.CreateDevice"};
      setup.RefuseFirst = c.refused;
    }
    FakeD3D9Install(setup);
    EXPECT_EQ(Graphics_D3D9_Device_Setup(), c.result) << c.refused;
    EXPECT_EQ(s.ScreenWidth, c.width) << c.refused;
    EXPECT_EQ(s.ScreenHeight, c.height) << c.refused;
    EXPECT_EQ(s.ScreenColourBits, c.bits) << c.refused;
    const D3DPRESENT_PARAMETERS p = FakeD3D9LastPresentParameters();
    EXPECT_EQ(p.BackBufferFormat, c.format) << c.refused;
    // After a failure the parameters hold the last size tried, not the restored one, so the width
    // is compared only on success.
    if (c.result == 0) {
      EXPECT_EQ(p.BackBufferWidth, static_cast<UINT>(c.width)) << c.refused;
    }
    // A success adds one call to the refused ones, a failure adds none: 2 refusals give 3 calls, 8
    // refusals give 8.
    EXPECT_EQ(FakeD3D9CallsStartingWith("Object.CreateDevice(").size(), static_cast<std::size_t>(c.refused + 1 - (c.result < 0)))
        << c.refused;
    // The full-screen device tells the front end its monitor.
    const std::size_t monitors = FakeD3D9CallsStartingWith("Object.GetAdapterMonitor(0)").size();
    EXPECT_EQ(monitors, c.result == 0 ? 1u : 0u) << c.refused;
    Graphics_D3D9_Terminate();
  }
}

TEST_F(D3D9DeviceFake, ZBufferIsAPowerOfTwoAndTheReadTestSquareFitsTheScreen) {
  struct Case {
    int width, height;
    bool multiSample;
    const char* depthCall;
    const char* squareCall;  // null: no read test
  };
  // Each side is rounded up on its own: 800 x 600 gives 1024 x 1024, but 640 x 480 gives 1024 x
  // 512. The read test's square drops from 256 to 128 on the 200 x 150 screen, where 256 would not
  // fit. With multisampling its type, 4, appears in the depth surface's call.
  const Case cases[] = {
      {800, 600, false, "Device.CreateDepthStencilSurface(1024, 1024, 80, 0, 1)", "Device.CreateOffscreenPlainSurface(256, 256, 2)"},
      {200, 150, false, "Device.CreateDepthStencilSurface(256, 256, 80, 0, 1)", "Device.CreateOffscreenPlainSurface(128, 128, 2)"},
      {640, 480, true, "Device.CreateDepthStencilSurface(1024, 512, 80, 4, 1)", nullptr},
  };
  for (const Case& c : cases) {
    log_.clear();
    GraphicsBackendState& s = GetGraphicsBackendState();
    s.ScreenWidth = c.width;
    s.ScreenHeight = c.height;
    D3D9ApiState.MultiSampleType = c.multiSample ? 4 : 0;
    FakeD3D9Setup setup;
    setup.OffersMultiSample = c.multiSample;
    FakeD3D9Install(setup);
    ASSERT_EQ(Graphics_D3D9_Device_Setup(), 0);
    EXPECT_EQ(FakeD3D9CallsStartingWith(c.depthCall).size(), 1u) << c.width;
    EXPECT_EQ(D3D9Device.ZBufferBitDepth, 16);
    EXPECT_TRUE(Logged("Ｚバッファを作成します.... 成功\n"));
    if (c.squareCall != nullptr) {
      // Three passes, each with its square of system memory for the lock and for the copy.
      EXPECT_EQ(FakeD3D9CallsStartingWith(c.squareCall).size(), 6u) << c.width;
      // Either verdict passes: what is checked is that the choice was logged, not which route won.
      EXPECT_TRUE(Logged("バックバッファロックを使用") || Logged("バックバッファはロックできません\n"));
    } else {
      EXPECT_EQ(FakeD3D9CallsStartingWith("Device.CreateOffscreenPlainSurface").size(), 0u);
      EXPECT_TRUE(Logged("フルシーンアンチエイリアスを使用する場合はバックバッファはロックできません\n"));
      EXPECT_EQ(D3D9Device.UseBackBufferLock, 0);
    }
    Graphics_D3D9_Terminate();
  }
}

TEST_F(D3D9DeviceFake, AMaximumTextureWidthOfZeroIsLoggedAndUsedAs256) {
  FakeD3D9Setup setup;
  setup.MaxTextureWidth = 0;
  FakeD3D9Install(setup);
  ASSERT_EQ(Graphics_D3D9_Device_Setup(), 0);
  EXPECT_TRUE(Logged("最大テクスチャサイズ　幅:256 高さ:8192\n"));
  // The capability record itself is corrected, not only the logged number, so later readers of
  // Caps see 256. The overall limit then becomes 256 too, although the height still allows 8192.
  EXPECT_EQ(D3D9Device.Caps.MaxTextureWidth, 256u);
  EXPECT_EQ(GetGraphicsBackendState().MaxTextureSize, 256);
}

// Texel (x, y, z) of the volume stands for red 2x, green 2y, blue 2z, stored blue, green, red, alpha.
// The set-up only marks the volume wanted; its first read makes it, and later reads get the same.
TEST_F(D3D9DeviceFake, VolumeTextureHoldsTheMaximumBrightnessColours) {
  FakeD3D9Install(FakeD3D9Setup{});
  ASSERT_EQ(Graphics_D3D9_Device_Setup(), 0);
  ASSERT_EQ(D3D9Shaders.ShaderUsable, 1);
  // Still null after the set-up, which shows that the read below is what creates the texture.
  EXPECT_EQ(D3D9Device.MaxBrightnessVolumeTexture, nullptr);
  IDirect3DVolumeTexture9* volume = D3D9MaxBrightnessVolume();
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(D3D9Device.MaxBrightnessVolumeTexture, volume);
  EXPECT_EQ(D3D9MaxBrightnessVolume(), volume);
  const std::vector<unsigned char>& bytes = FakeD3D9LastVolumeBytes();
  ASSERT_EQ(bytes.size(), 128u * 128u * 128u * 4u);
  const auto rgba = [&](int x, int y, int z) {
    // Texels lie x first, then y, then z, four bytes each without gaps: (127, 63, 0) starts at (63
    // x 128 + 127) x 4 = 32764.
    const unsigned char* t = bytes.data() + ((static_cast<std::size_t>(z) * 128 + y) * 128 + x) * 4;
    return std::vector<int>{t[2], t[1], t[0], t[3]};
  };
  EXPECT_EQ(rgba(0, 0, 0), (std::vector<int>{255, 255, 255, 255}));
  // The darkest corner is white throughout. Plain scaling would make (7, 0, 0) pure red, so this
  // block shows that near-black colours are handled apart. The assertion stops at the first wrong
  // texel instead of reporting up to 512.
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 8; ++y)
      for (int z = 0; z < 8; ++z) ASSERT_EQ(rgba(x, y, z), (std::vector<int>{255, 255, 255, 255})) << x << y << z;
  EXPECT_EQ(rgba(127, 0, 0), (std::vector<int>{255, 0, 0, 255}));
  // Green: 255 - trunc((trunc((0 - 126) x 255 / 254) + 255) x 255 / 255) = 126.
  EXPECT_EQ(rgba(127, 63, 0), (std::vector<int>{255, 126, 0, 255}));
  // All three channels are 20 here, and scaling the largest to 255 takes the others with it, so a
  // grey turns white. The texel lies outside the block checked above.
  EXPECT_EQ(rgba(10, 10, 10), (std::vector<int>{255, 255, 255, 255}));
}

// Without the programmable shaders (a shader model 1.1 device) the chain wants no volume, and a
// read makes none; after the device's end a read makes none either.
TEST_F(D3D9DeviceFake, VolumeTextureIsMadeOnlyForADeviceWithShaders) {
  FakeD3D9Setup fixedFunction;
  fixedFunction.Profile = "ps11";
  FakeD3D9Install(fixedFunction);
  ASSERT_EQ(Graphics_D3D9_Device_Setup(), 0);
  EXPECT_EQ(D3D9Shaders.ShaderUsable, 0);
  EXPECT_EQ(D3D9MaxBrightnessVolume(), nullptr);
  Graphics_D3D9_Device_Destroy();
  FakeD3D9Install(FakeD3D9Setup{});
  ASSERT_EQ(Graphics_D3D9_Device_Setup(), 0);
  EXPECT_EQ(D3D9Shaders.ShaderUsable, 1);
  Graphics_D3D9_Device_Destroy();
  // This second device had usable shaders and its volume was never read, so the null comes from
  // the device's end and not from a missing shader model.
  EXPECT_EQ(D3D9MaxBrightnessVolume(), nullptr);
}

TEST_F(D3D9DeviceFake, LossMakesANewDeviceAndModeZeroKeepsDrawAreaAndMatrices) {
  // Static so that the callbacks below can reach it without capturing anything, and cleared by
  // hand because it outlives a run of the test. It is not cleared after the first set-up, so a
  // callback run there would show up in the final list.
  static std::vector<std::string> restored;
  restored.clear();
  FakeD3D9Install(FakeD3D9Setup{});
  D3D9DeviceParts& parts = GetD3D9DeviceParts();
  parts.GetDrawArea = [](int area[4]) {
    const int kept[4] = {10, 20, 300, 200};
    std::memcpy(area, kept, sizeof kept);
    return 0;
  };
  parts.SetDrawClipRect = [](int x1, int y1, int x2, int y2) {
    restored.push_back("clip " + std::to_string(x1) + "," + std::to_string(y1) + "," + std::to_string(x2) + "," +
                       std::to_string(y2));
    return 0;
  };
  parts.GetMatrix = [](int kind, double m[16]) {
    // Every element tells its matrix and its place: element 15 of matrix 2 is 215. The resend
    // callback records that last element, so a mixed-up or cut-off matrix shows in the list.
    for (int i = 0; i < 16; ++i) m[i] = kind * 100 + i;
    return 0;
  };
  parts.ResendMatrix = [](int kind, const double m[16]) {
    restored.push_back("matrix " + std::to_string(kind) + " " + std::to_string(static_cast<int>(m[15])));
    return 0;
  };
  parts.RunGraphRestore = [] {
    restored.push_back("graphs");
    return 0;
  };
  ASSERT_EQ(Graphics_Backend_Device_Setup(), 0);
  ASSERT_EQ(GetGraphicsApi(), 1);
  FakeD3D9ClearCalls();
  D3D9ApiState.ForceDeviceLostForTest = 1;
  EXPECT_EQ(Graphics_D3D9_Device_CheckLost(), 0);
  D3D9ApiState.ForceDeviceLostForTest = 0;
  // Without the bracket the prefix matches both the plain and the Ex creation, so the loss must
  // lead to exactly one creation of either kind.
  EXPECT_EQ(FakeD3D9CallsStartingWith("Object.CreateDevice").size(), 1u);
  EXPECT_EQ(D3D9_DeviceExists(), 1);
  // The state cache's restore sends the front end's four matrices to the new device first; after
  // the graphs and the clip, mode 0 sends the world matrix and the three it kept again.
  EXPECT_EQ(restored, (std::vector<std::string>{"matrix 0 15", "matrix 1 115", "matrix 2 215", "matrix 3 315",
                                                "graphs", "clip 10,20,300,200", "matrix 0 15", "matrix 1 115",
                                                "matrix 2 215", "matrix 3 315"}));
}

// A device that cannot be made again is reported, and nothing is restored onto no device.
TEST_F(D3D9DeviceFake, FailedRecreationReturnsMinusOneAndRestoresNothing) {
  static int restores = 0;
  restores = 0;
  FakeD3D9Setup setup;
  FakeD3D9Install(setup);
  GetD3D9DeviceParts().RunGraphRestore = [] { return ++restores; };
  ASSERT_EQ(Graphics_Backend_Device_Setup(), 0);
  // Installed only once a device exists, so the first set-up succeeds and the refusals meet the
  // re-creation alone. Both kinds are refused, otherwise the plain device would step in for the Ex
  // one.
  setup.RefuseCalls = {"Object.CreateDeviceEx", "Object.CreateDevice"};
  FakeD3D9Install(setup);
  EXPECT_EQ(Graphics_D3D9_Device_Recreate(0, 0, 0, 0, 0), -1);
  EXPECT_EQ(restores, 0);
  // The old device must be gone as well: a failed re-creation does not leave the lost one in use.
  EXPECT_EQ(Graphics_D3D9_Device_Exists(), 0);
  EXPECT_EQ(GetGraphicsBackendState().HardwareRenderingFlag, 0);
}

TEST_F(D3D9DeviceFake, BufferHandlesMakeTheirBuffersByTypeAndRefillThem) {
  FakeD3D9Install(FakeD3D9Setup{});
  ASSERT_EQ(Graphics_D3D9_Device_Setup(), 0);
  ASSERT_EQ(D3D9Device.HardwareVertexProcessing, 1);
  const std::uint32_t indices[3] = {7, 8, 9};
  // Type 1 is an index buffer; 4 bytes times 3 entries give the 12 bytes in the creation call
  // below.
  D3D9BufferHandleRecord index{1, 4, 3, indices, nullptr, nullptr};
  EXPECT_EQ(Graphics_D3D9_IndexBufferHandle_CreateBuffer(&index, 1), 0);
  EXPECT_EQ(FakeD3D9CallsStartingWith("Device.CreateIndexBuffer(12, 0x8, 102, 0)").size(), 1u);
  ASSERT_NE(index.IndexBuffer, nullptr);
  void* data = nullptr;
  // Locks the buffer to read it back, which shows that the creation also copied the record's
  // source data into it.
  ASSERT_EQ(index.IndexBuffer->Lock(0, 12, &data, 0), S_OK);
  EXPECT_EQ(std::memcmp(data, indices, 12), 0);
  index.IndexBuffer->Unlock();
  EXPECT_EQ(Graphics_D3D9_BufferHandle_ReleaseBuffer(&index), 0);
  EXPECT_EQ(index.IndexBuffer, nullptr);

  // The fake gives no vertex buffers: the failure is logged; an unknown type is refused.
  D3D9BufferHandleRecord vertex{0, 64, 10, nullptr, nullptr, nullptr};
  EXPECT_EQ(Graphics_D3D9_VertexBufferHandle_CreateBuffer(&vertex, 0), -1);
  EXPECT_EQ(FakeD3D9CallsStartingWith("Device.CreateVertexBuffer(640, 0x8, 0x2d2, 0)").size(), 1u);
  EXPECT_TRUE(Logged("頂点バッファの作成に失敗しました\n"));
  vertex.Type = 2;
  EXPECT_EQ(Graphics_D3D9_VertexBufferHandle_CreateBuffer(&vertex, 0), -1);
}

}  // namespace
