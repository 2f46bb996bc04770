// The end of a shadow-map draw on both devices (the library started in a real window as the
// player starts it, the filter back ends joined): a map that asks for soft edges is blurred by
// the Gauss filter of its strength, its texels read back from the device equal to the Gauss
// written from its formula; and a map in a slot darkens the lights the device was sent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/gpu/Gpu.h"
#include "platform/kernel32/Kernel32Debug.h"
#include "tests/ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9WindowStart.h"
#include "tests/ZeDodSource/ZdGraphFilter/GaussReference.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Device.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11HandleParts.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/Connect/GraphFilterConnect.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/D3D9GraphFilter.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/GraphFilterD3D11.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/GraphFilterShaderCache.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D11Api.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9Connect.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9PlatformEntries.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"

namespace {

using namespace ZeDod;
using d3d9_window_start::Path;
using zd_filter_test::Pixels;

constexpr int kSide = 64;

// A bright square on a slow ramp, as levels 0..255 (stored as level / 255).
int PatternLevel(int x, int y) {
  if (x >= 20 && x < 44 && y >= 16 && y < 40) return 255;
  return (x * 3 + y * 2) % 64;
}

// The maps are 16-bit float ones (a 32-bit map's depth buffer is not to be had on every
// device): halves in and out.
std::uint16_t Half(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, 4);
  const std::uint32_t sign = bits >> 16 & 0x8000u;
  const int exponent = static_cast<int>(bits >> 23 & 0xFF) - 127 + 15;
  std::uint32_t mantissa = bits & 0x7FFFFFu;
  if (exponent <= 0) return static_cast<std::uint16_t>(sign);  // the pattern has no tiny values but 0
  const std::uint32_t rounded = (static_cast<std::uint32_t>(exponent) << 10 | mantissa >> 13) + (mantissa >> 12 & 1);
  return static_cast<std::uint16_t>(sign | rounded);
}
float FromHalf(std::uint16_t half) {
  const int exponent = half >> 10 & 0x1F;
  const float mantissa = static_cast<float>(half & 0x3FF);
  const float magnitude = exponent == 0 ? mantissa / 1024.0f / 16384.0f
                                        : (1.0f + mantissa / 1024.0f) * std::ldexp(1.0f, exponent - 15);
  return (half & 0x8000) != 0 ? -magnitude : magnitude;
}

// The map's one float channel, by device.
class MapTexels {
 public:
  MapTexels(Path path, ShadowMapHandleRecord* record) : path_(path), record_(record) {}

  // False when the device chose no one-channel 16-bit float texture for the map.
  bool Write(const std::vector<float>& texels) {
    std::vector<std::uint16_t> halves(texels.size());
    for (std::size_t i = 0; i < texels.size(); ++i) halves[i] = Half(texels[i]);
    if (path_ == Path::Direct3D11) {
      D3D11ShadowMapRecord* map = D3D11ShadowMapPartOf(record_);
      if (map->Texture == nullptr || D3D11TextureFormatTable[map->FormatSlot] != DXGI_FORMAT_R16_FLOAT) return false;
      D3D11Ctx_UpdateSubresource(map->Texture, 0, nullptr, halves.data(), kSide * 2, 0);
      return true;
    }
    D3D9ShadowMapRecord* map = D3D9ShadowMapPartOf(record_);
    if (map->Surface == nullptr || D3D9Device.D3D9TextureFormatTable[map->FormatIndex] != D3DFMT_R16F) return false;
    IDirect3DSurface9* staging = Staging9();
    if (staging == nullptr) return false;
    D3DLOCKED_RECT locked{};
    bool written = D3D9Surf_LockRect(staging, &locked, nullptr, 0) == S_OK;
    if (written) {
      for (int y = 0; y < kSide; ++y)
        std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch, &halves[y * kSide], kSide * 2);
      staging->UnlockRect();
      written = D3D9Dev_UpdateSurface(staging, nullptr, map->Surface, nullptr) == S_OK;
    }
    staging->Release();
    return written;
  }

  std::vector<float> Read() {
    std::vector<float> out;
    if (path_ == Path::Direct3D11) {
      D3D11ShadowMapRecord* map = D3D11ShadowMapPartOf(record_);
      D3D11_TEXTURE2D_DESC desc{};
      desc.Width = desc.Height = kSide;
      desc.MipLevels = desc.ArraySize = 1;
      desc.Format = DXGI_FORMAT_R16_FLOAT;
      desc.SampleDesc.Count = 1;
      desc.Usage = D3D11_USAGE_STAGING;
      desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
      ID3D11Texture2D* staging = nullptr;
      if (D3D11Dev_CreateTexture2D(&desc, nullptr, &staging) != S_OK || staging == nullptr) return out;
      D3D11Ctx_CopyResource(staging, map->Texture);
      D3D11_MAPPED_SUBRESOURCE mapped{};
      if (D3D11Ctx_Map(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK && mapped.pData != nullptr) {
        out.resize(kSide * kSide);
        for (int y = 0; y < kSide; ++y)
          for (int x = 0; x < kSide; ++x) {
            std::uint16_t h = 0;
            std::memcpy(&h, static_cast<const std::uint8_t*>(mapped.pData) + y * mapped.RowPitch + 2 * x, 2);
            out[y * kSide + x] = FromHalf(h);
          }
        D3D11Ctx_Unmap(staging, 0);
      }
      D3D11Release_Texture2D(staging);
      return out;
    }
    D3D9ShadowMapRecord* map = D3D9ShadowMapPartOf(record_);
    IDirect3DSurface9* staging = Staging9();
    if (staging == nullptr) return out;
    D3DLOCKED_RECT locked{};
    if (D3D9Dev_GetRenderTargetData(map->Surface, staging) == S_OK &&
        D3D9Surf_LockRect(staging, &locked, nullptr, D3DLOCK_READONLY) == S_OK) {
      out.resize(kSide * kSide);
      for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
          std::uint16_t h = 0;
          std::memcpy(&h, static_cast<const std::uint8_t*>(locked.pBits) + y * locked.Pitch + 2 * x, 2);
          out[y * kSide + x] = FromHalf(h);
        }
      staging->UnlockRect();
    }
    staging->Release();
    return out;
  }

 private:
  static IDirect3DSurface9* Staging9() {
    IDirect3DSurface9* surface = nullptr;
    if (D3D9Dev_CreateOffscreenPlainSurface(kSide, kSide, D3DFMT_R16F, D3DPOOL_SYSTEMMEM, &surface, nullptr) != S_OK)
      return nullptr;
    return surface;
  }
  Path path_;
  ShadowMapHandleRecord* record_;
};

// What the start of a shadow-map draw keeps, as it would keep it, with the map being drawn.
void BeginDrawingInto(HandleValue map, ShadowMapHandleRecord* record, int strength) {
  const Draw3DState saved = GetDraw3DState();
  ShadowMapDrawSetup& draw = GetDraw3DState().ShadowDraw;
  draw = ShadowMapDrawSetup{};
  draw.Active = 1;
  draw.ShadowMap = map;
  draw.RenderTargets[0] = BackScreenHandle;
  for (int i = 1; i < 8; ++i) draw.RenderTargets[i] = -1;
  draw.MaskUse = 0;
  draw.Position = saved.Camera.Position;
  draw.Target = saved.Camera.Target;
  draw.Up = saved.Camera.Up;
  draw.View = saved.Matrices.View;
  draw.ScreenCentreX = saved.Camera.ScreenCentreX;
  draw.ScreenCentreY = saved.Camera.ScreenCentreY;
  draw.ProjectionKind = saved.Camera.ProjectionKind;
  draw.FieldOfView = saved.Camera.FieldOfView;
  draw.OrthoSize = saved.Camera.OrthoSize;
  draw.Near = saved.Camera.Near;
  draw.Far = saved.Camera.Far;
  draw.DotAspect = saved.Camera.DotAspect;
  draw.PreProjection = saved.Matrices.PreProjection;
  record->Drawing = 1;
  record->BlurStrength = strength;
}

class ShadowMapBlurWindow : public ::testing::TestWithParam<Path> {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    if (!ZdGpuAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core context on this display";
    ZdSetDebugOutputCapture([this](std::string_view text) { log_ += text; });
    ResetGraphFilterD3D9ForTest();
    ResetGraphFilterD3D11ForTest();
    ResetFilterShaderCacheForTest();
    started_.emplace();
    ASSERT_EQ(d3d9_window_start::StartLibraryInWindow(GetParam(), "smblur"), 0);
    ConnectGraphFilterBackEnds();
    ASSERT_EQ(GetGraphicsApi(), d3d9_window_start::ApiOf(GetParam()));
    ASSERT_EQ(IsFilterShaderAvailable(), 1);
    ResetGaussWeightCacheForTest();
  }
  void TearDown() override {
    started_.reset();
    ZdSetDebugOutputCapture({});
    if (HasFailure()) std::printf("%s\n", log_.c_str());
  }
  std::string log_;

  // A 64 x 64 16-bit float map with its device objects.
  ShadowMapHandleRecord* NewMap(HandleValue* handle) {
    *handle = NewHandle(HANDLETYPE_SHADOWMAP, 0, -1);
    ShadowMapHandleRecord* record = GetShadowMapRecord(*handle);
    if (record == nullptr) return nullptr;
    record->Width = record->Height = kSide;
    record->BitDepth = 16;
    record->FloatFlag = 1;
    const int made = GetParam() == Path::Direct3D11 ? Graphics_D3D11_ShadowMap_Create(D3D11ShadowMapPartOf(record))
                                                    : Graphics_D3D9_ShadowMap_Create(D3D9ShadowMapPartOf(record));
    return made == 0 ? record : nullptr;
  }

  std::optional<d3d9_window_start::StartedLibrary> started_;
};

// Strength 300 (3.0 once read), 8 pixels wide: every texel within one level of the Gauss of
// the same levels, and the square's edges no longer the levels drawn. The map's size is the
// size a filter asks of it.
TEST_P(ShadowMapBlurWindow, TheEndOfADrawBlursTheMapAsTheGaussOfItsTexels) {
  HandleValue map = -1;
  ShadowMapHandleRecord* record = NewMap(&map);
  ASSERT_NE(record, nullptr);
  int width = 0, height = 0;
  ASSERT_EQ(QueryGraphSize(map, &width, &height), 0);
  EXPECT_EQ(width, kSide);
  EXPECT_EQ(height, kSide);

  Pixels levels{kSide, kSide, std::vector<std::uint32_t>(kSide * kSide)};
  std::vector<float> texels(kSide * kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const std::uint32_t v = static_cast<std::uint32_t>(PatternLevel(x, y));
      levels.At(x, y) = v | v << 8 | v << 16 | v << 24;
      texels[y * kSide + x] = static_cast<float>(v) / 255.0f;
    }
  for (float& t : texels) t = FromHalf(Half(t));  // as the map holds them
  MapTexels device(GetParam(), record);
  if (!device.Write(texels)) GTEST_SKIP() << "no one-channel float map on this device";
  ASSERT_EQ(device.Read(), texels);

  BeginDrawingInto(map, record, 300);
  ASSERT_EQ(EndShadowMapDrawSetup(), 0);
  const std::vector<float> blurred = device.Read();
  ASSERT_EQ(blurred.size(), texels.size());
  const Pixels want = zd_filter_test::ReferenceGauss(levels, 8, 3.0f);
  int off = 0, changed = 0;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const double got = blurred[y * kSide + x] * 255.0;
      if (std::fabs(got - want.Channel(x, y, 0)) > 1.0) {
        if (off < 4) ADD_FAILURE() << "(" << x << "," << y << ") " << got << " want " << int(want.Channel(x, y, 0));
        ++off;
      }
      changed += std::fabs(got - PatternLevel(x, y)) > 1.0;
    }
  EXPECT_EQ(off, 0);
  EXPECT_GT(changed, 200);
  ASSERT_EQ(ReleaseHandle(map, 0, 0), 0);
}

// A map in a slot is used by each light the device was sent (the default light: light 0).
TEST_P(ShadowMapBlurWindow, AMapInASlotDarkensTheLightsSent) {
  if (GetParam() != Path::Direct3D11) GTEST_SKIP() << "the light use is Direct3D 11's constant";
  HandleValue map = -1;
  ShadowMapHandleRecord* record = NewMap(&map);
  ASSERT_NE(record, nullptr);
  GetLightTable().Changed = 1;
  ASSERT_EQ(ApplyLightsToDevice(), 0);
  ASSERT_EQ(GetLightTable().DeviceCount, 1);
  ASSERT_EQ(SetShadowMapSlot(0, map), 0);
  ASSERT_EQ(ApplyLightsAndShadowMaps(), 0);
  const D3D11ShadowMapRecord* part = D3D11ShadowMapPartOf(record);
  EXPECT_EQ(part->LightUse[0], 1);
  EXPECT_EQ(part->LightUse[1], 0);
  EXPECT_EQ(part->LightUse[2], 0);
  ASSERT_EQ(ReleaseHandle(map, 0, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(BothDevices, ShadowMapBlurWindow, ::testing::Values(Path::Direct3D9, Path::Direct3D11),
                         [](const ::testing::TestParamInfo<Path>& info) {
                           return std::string(d3d9_window_start::Name(info.param));
                         });

}  // namespace
