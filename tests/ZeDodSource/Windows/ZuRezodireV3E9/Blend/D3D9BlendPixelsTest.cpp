// The Direct3D 9 back end's blend setup drawn on the OpenGL core (Xvfb, llvmpipe): a 32 x 32
// texture drawn over a grey background after the binding, once through the fixed-function
// stages and once through our pixel shaders, read back from the window. The two paths agree,
// and the plain blend modes equal the Direct3D 9 blend formulas computed by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderPack.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9TextureBinding.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "platform/gpu/Gpu.h"
#include "platform/user32/User32.h"
#include "tests/support/WindowPixels.h"

namespace {

using namespace ZeDod;

constexpr int kWidth = 64, kHeight = 48;
constexpr std::uint32_t kGrey = 0x808080;
constexpr DWORD kDiffuse = 0xC0FFE0A0;  // a, r, g, b
HWND blendWindow = nullptr;

// The texel of the drawn texture at (x, y) as 0xAARRGGBB: every channel varies.
std::uint32_t Texel(int x, int y) {
  const std::uint32_t a = static_cast<std::uint32_t>((x + y) * 4 + 3), r = static_cast<std::uint32_t>(x * 8),
                      g = static_cast<std::uint32_t>(y * 8), b = static_cast<std::uint32_t>(200 - x * 4);
  return a << 24 | r << 16 | g << 8 | b;
}
// The blend texture's alpha: a ramp across x and y.
std::uint32_t BlendTexel(int x, int y) { return static_cast<std::uint32_t>(x * 7 + y) << 24 | 0xFFFFFF; }

struct TexturedVertex {
  float x, y, z, rhw;
  DWORD colour;
  float u, v;
};
struct BlendVertex {
  float x, y, z, rhw;
  DWORD colour, specular;
  float u0, v0, u1, v1;
};

class D3D9BlendPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    if (!ZdGpuAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core context on this display";
    UseUtf8CharCode();
    EnsureWinApiTable();
    ZdIgnoreDisplayFocus(true);
    ResetGraphicsBackendForTest();
    ResetD3D9DeviceForTest();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"D3D9BlendPixels";
    RegisterClassExW(&wc);
    blendWindow = CreateWindowExW(0, u"D3D9BlendPixels", u"blend", WS_POPUP, 0, 0, kWidth, kHeight, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(blendWindow, nullptr);
    ShowWindow(blendWindow, SW_SHOW);
    GraphicsBackendState& s = GetGraphicsBackendState();
    s.ScreenWidth = kWidth;
    s.ScreenHeight = kHeight;
    s.VSyncWaitOff = 1;
    GetGraphicsBackendHost().GetOutputWindowHandle = [] { return blendWindow; };
    GetGraphicsBackendHost().GetLibraryWindowHandle = [] { return blendWindow; };
    ZdGpuRegisterD3D9Module();
    ASSERT_EQ(LoadD3D9Dll(), 0);
    ASSERT_EQ(D3D9_CreateObject(), 0);
    ASSERT_EQ(D3D9_CreateDeviceObject(), 0);
    ASSERT_EQ(D3D9Dev_GetBackBuffer(&back_), S_OK);
    D3DCAPS9 caps{};
    D3D9Dev_GetDeviceCaps(&caps);
    D3D9Device.TextureBlendStages = static_cast<int>(caps.MaxTextureBlendStages);
    D3D9Device.StageTempRegister = 1;
    D3D9Device.BlendOpSupported = 1;
    D3D9Device.VS20 = D3D9Device.PS20 = D3D9Device.VS30 = D3D9Device.PS30 = 1;
    GetD3D9TextureBindingHooks() = {};
    Graphics_D3D9_TextureBinding_SetDefaults();
    SetD3D9ShaderBlobsForTest(nullptr);
    Graphics_D3D9_Shader_CreateBase();
    ASSERT_EQ(D3D9Shaders.ShaderUsable, 1);
    Graphics_D3D9_VertexDeclarations_Create();
    draw_ = MakeTexture(Texel);
    blend_ = MakeTexture(BlendTexel);
  }
  void TearDown() override {
    if (back_ == nullptr) return;
    Graphics_D3D9_TextureBinding_SetDefaults();
    for (DWORD stage = 0; stage < 16; ++stage) D3D9Dev_SetTexture(stage, nullptr);
    D3D9Dev_SetVertexShader(nullptr);
    D3D9Dev_SetPixelShader(nullptr);
    D3D9Dev_SetVertexDeclaration(nullptr);
    draw_->Release();
    blend_->Release();
    back_->Release();
    Graphics_D3D9_VertexDeclarations_Release();
    Graphics_D3D9_Shader_ReleaseBase();
    Graphics_D3D9_ShaderPack_Release();
    SetD3D9ShaderBlobsForTest(nullptr);
    ResetD3D9ApiForTest();
    ResetD3D9DeviceForTest();
    ResetGraphicsBackendForTest();
    DestroyWindow(blendWindow);
    UnregisterClassW(u"D3D9BlendPixels", nullptr);
    EXPECT_EQ(ZdGpuLiveObjects(), 0);
  }

  // A default-pool texture filled through a system-memory one and UpdateTexture.
  IDirect3DTexture9* MakeTexture(std::uint32_t (*texel)(int, int)) {
    IDirect3DTexture9* memory = nullptr;
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(D3D9Dev_CreateTexture(32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &memory, nullptr), S_OK);
    EXPECT_EQ(D3D9Dev_CreateTexture(32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr), S_OK);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(memory->LockRect(0, &locked, nullptr, 0), S_OK);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const std::uint32_t value = texel(x, y);
        std::memcpy(static_cast<unsigned char*>(locked.pBits) + y * locked.Pitch + x * 4, &value, 4);
      }
    memory->UnlockRect(0);
    EXPECT_EQ(D3D9Dev_UpdateTexture(memory, texture), S_OK);
    memory->Release();
    return texture;
  }

  // Binds for the path and draws the texture's 32 x 32 quad at (8, 8); the window's pixels.
  zd_test::WindowPixels Draw(bool shaders, int mode, DWORD diffuse = kDiffuse) {
    EXPECT_EQ(D3D9Dev_ColorFill(back_, nullptr, 0xFF000000u | kGrey), S_OK);
    // The texture's alpha channel takes part, as for a graph with alpha.
    const int codes[6] = {};
    Graphics_D3D9_DeviceState_SetBlendMode(mode, 0, codes, 0, 1);
    Graphics_D3D9_DeviceState_SetDrawTexture(draw_);
    Graphics_D3D9_DeviceState_SetBlendTexture(nullptr, 0, 0);
    // Each draw binds afresh (as after a device's defaults), so neither path inherits the other's.
    D3D9DeviceState.BlendDescriptionDirty = 1;
    EXPECT_EQ(Graphics_D3D9_DeviceState_BindTextures(nullptr, 0, 0, shaders ? 1 : 0), 0);
    if (shaders) {
      D3D9Dev_SetVertexShader(D3D9Shaders.Base2DVertexShader);
      D3D9Dev_SetVertexDeclaration(D3D9VertexDeclarations.ByKind[0]);
    } else {
      D3D9Dev_SetVertexShader(nullptr);
      D3D9Dev_SetVertexDeclaration(nullptr);
      D3D9Dev_SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    }
    const TexturedVertex quad[4] = {{8, 8, 0, 1, diffuse, 0, 0},
                                    {40, 8, 0, 1, diffuse, 1, 0},
                                    {8, 40, 0, 1, diffuse, 0, 1},
                                    {40, 40, 0, 1, diffuse, 1, 1}};
    EXPECT_EQ(D3D9Dev_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TexturedVertex)), S_OK);
    return Show();
  }

  zd_test::WindowPixels Show() {
    const RECT whole{0, 0, kWidth, kHeight};
    EXPECT_EQ(D3D9ApiState.Device->Present(&whole, &whole, nullptr, nullptr), S_OK);
    return zd_test::ReadWindowPixels(blendWindow);
  }

  IDirect3DSurface9* back_ = nullptr;
  IDirect3DTexture9* draw_ = nullptr;
  IDirect3DTexture9* blend_ = nullptr;
};

int Channel(std::uint32_t colour, int shift) { return static_cast<int>((colour >> shift) & 0xFF); }

// The largest channel difference of two pictures inside the quad, with where it is.
int LargestDifference(const zd_test::WindowPixels& a, const zd_test::WindowPixels& b, std::string* where) {
  int largest = 0;
  for (int y = 8; y < 40; ++y)
    for (int x = 8; x < 40; ++x)
      for (int shift : {0, 8, 16}) {
        const int d = std::abs(Channel(a.At(x, y), shift) - Channel(b.At(x, y), shift));
        if (d > largest) {
          largest = d;
          *where = std::to_string(x) + "," + std::to_string(y) + " shift " + std::to_string(shift);
        }
      }
  return largest;
}

// Direct3D 9's blend of a modulated texel over the grey background, computed in floats.
std::uint32_t Expected(int mode, int x, int y) {
  const std::uint32_t t = Texel(x - 8, y - 8);
  const double ta = Channel(t, 24) / 255.0, da = Channel(kDiffuse, 24) / 255.0;
  const double a = ta * da;
  std::uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    const double tex = Channel(t, shift) / 255.0, diff = Channel(kDiffuse, shift) / 255.0, dst = 128 / 255.0;
    double src = tex * diff, result = 0;
    switch (mode) {
      // Mode 0 blends as mode 1 when the texture's alpha channel takes part (it does here).
      case 0:
      case 1: result = src * a + dst * (1 - a); break;
      case 2: result = std::min(1.0, src * a + dst); break;
      case 3: result = std::max(0.0, dst - src * a); break;  // row 16: reverse subtract
      case 4: result = dst * src; break;
      case 10: result = (1 - tex) * diff * a + dst * (1 - a); break;
      case 11: result = dst * (src * a + (1 - a)); break;
      // The premultiplied kinds (blend ONE, INVSRCALPHA): the texel's colour counts as
      // premultiplied, only the diffuse alpha multiplies it.
      case 17: result = src * da + dst * (1 - a); break;
      case 20: result = (1 - tex) * diff * da + dst * (1 - a); break;
      case 21: result = std::min(1.0, 4 * src) * da + dst * (1 - a); break;
      default: break;
    }
    // The target holds 0..1: a premultiplied colour over a bright background saturates.
    out |= static_cast<std::uint32_t>(std::lround(std::min(1.0, result) * 255)) << shift;
  }
  return out;
}

TEST_F(D3D9BlendPixels, StagesAndShadersAgreeAndPlainModesFollowTheBlendFormulas) {
  Graphics_D3D9_DeviceState_SetUseDiffuseFlag(1);
  Graphics_D3D9_DeviceState_SetUseAlphaFlag(1);
  for (int mode : {0, 1, 2, 3, 4, 10, 11, 12, 17, 20, 21}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    const zd_test::WindowPixels stages = Draw(false, mode);
    const zd_test::WindowPixels shaders = Draw(true, mode);
    ASSERT_EQ(stages.width, kWidth);
    ASSERT_EQ(shaders.width, kWidth);
    std::string where;
    // The premultiplied kinds (17, 20, 21) too: both take the texture's colour as premultiplied
    // already and multiply it by the diffuse alpha only.
    EXPECT_LE(LargestDifference(stages, shaders, &where), 1) << where;
    // Outside the quad the background stays.
    EXPECT_EQ(stages.At(4, 4), kGrey);
    EXPECT_EQ(shaders.At(44, 44), kGrey);
    if (mode == 12) continue;
    const int tolerance = mode == 3 ? 3 : 2;
    int largest = 0;
    for (int y = 8; y < 40; ++y)
      for (int x = 8; x < 40; ++x)
        for (int shift : {0, 8, 16})
          largest = std::max(largest, std::abs(Channel(stages.At(x, y), shift) - Channel(Expected(mode, x, y), shift)));
    EXPECT_LE(largest, tolerance);
  }
}

TEST_F(D3D9BlendPixels, IgnoringTheTextureColourAgreesOnBothPaths) {
  Graphics_D3D9_DeviceState_SetUseDiffuseFlag(1);
  Graphics_D3D9_DeviceState_SetUseAlphaFlag(1);
  Graphics_D3D9_DeviceState_SetIgnoreTextureColour(1);
  for (int mode : {0, 1, 2, 10}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    const zd_test::WindowPixels stages = Draw(false, mode);
    const zd_test::WindowPixels shaders = Draw(true, mode);
    std::string where;
    EXPECT_LE(LargestDifference(stages, shaders, &where), 1) << where;
    // Mode 0 shows the vertex colour alone, blended by the texel's alpha times the diffuse alpha.
    if (mode == 0) {
      const double a = Channel(Texel(12, 12), 24) / 255.0 * Channel(kDiffuse, 24) / 255.0;
      for (int shift : {0, 8, 16})
        EXPECT_NEAR(Channel(stages.At(20, 20), shift), Channel(kDiffuse, shift) * a + 128 * (1 - a), 2) << shift;
    }
  }
}

// A border wipe of range 1 lights exactly the pixels where the blend texture's alpha times
// the diffuse alpha reaches the position, whatever the vertex-colour flags.
TEST_F(D3D9BlendPixels, BorderWipeOfRangeOneLightsWhereBlendAlphaReachesThePosition) {
  for (int flags : {0, 1}) {
    for (DWORD diffuseAlpha : {0xFFu, 0x80u}) {
      SCOPED_TRACE(std::to_string(flags) + " " + std::to_string(diffuseAlpha));
      Graphics_D3D9_DeviceState_SetUseDiffuseFlag(flags);
      Graphics_D3D9_DeviceState_SetUseAlphaFlag(flags);
      EXPECT_EQ(D3D9Dev_ColorFill(back_, nullptr, 0xFF000000u | kGrey), S_OK);
      const int codes[6] = {};
      Graphics_D3D9_DeviceState_SetBlendMode(0, 0, codes, 0, 0);
      const int wipe[2] = {100, 1};
      Graphics_D3D9_DeviceState_SetBlendGraphParams(1, wipe);
      Graphics_D3D9_DeviceState_SetBlendTexture(blend_, 32, 32);
      Graphics_D3D9_DeviceState_SetDrawTexture(draw_);
      D3D9DeviceState.BlendDescriptionDirty = 1;
      ASSERT_EQ(Graphics_D3D9_DeviceState_BindTextures(nullptr, 0, 0, 1), 0);
      ASSERT_EQ(D3D9TextureBinding.VertexType, 2);
      D3D9Dev_SetVertexShader(nullptr);
      D3D9Dev_SetVertexDeclaration(nullptr);
      D3D9Dev_SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2);
      const DWORD colour = diffuseAlpha << 24 | 0xFFFFFF;
      // Coordinate set 0 is the blend texture's, set 1 the drawn texture's.
      const BlendVertex quad[4] = {{8, 8, 0, 1, colour, 0, 0, 0, 0, 0},
                                   {40, 8, 0, 1, colour, 0, 1, 0, 1, 0},
                                   {8, 40, 0, 1, colour, 0, 0, 1, 0, 1},
                                   {40, 40, 0, 1, colour, 0, 1, 1, 1, 1}};
      ASSERT_EQ(D3D9Dev_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(BlendVertex)), S_OK);
      const zd_test::WindowPixels shown = Show();
      ASSERT_EQ(shown.width, kWidth);
      int wrong = 0;
      std::string first;
      for (int y = 8; y < 40; ++y)
        for (int x = 8; x < 40; ++x) {
          const long product = std::lround(Channel(BlendTexel(x - 8, y - 8), 24) * static_cast<double>(diffuseAlpha) / 255.0);
          const bool lit = product >= 100;
          if ((shown.At(x, y) != kGrey) != lit) {
            if (wrong++ == 0) first = std::to_string(x) + "," + std::to_string(y);
          }
        }
      EXPECT_EQ(wrong, 0) << "first at " << first;
    }
  }
}

}  // namespace
