// The Direct3D 9 device of the OpenGL core on a shown 64 x 48 window (Xvfb, Mesa's llvmpipe),
// shared by the device's tests: a lockable back buffer that presents at once, the back buffer
// at hand, a surface read back as 0x00RRGGBB pixels, and everything released (and counted)
// after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gpu/Gpu.h"
#include "platform/gpu/GpuD3D9.h"
#include "platform/user32/User32.h"
#include "tests/platform/gpu/GpuTestWindow.h"

namespace gpu_d3d9_test {

using gpu_test::Drain;
using gpu_test::Release;

// A pre-transformed vertex with a diffuse colour (FVF XYZRHW | DIFFUSE).
struct ColourVertex {
  float x, y, z, rhw;
  DWORD colour;
};

// Two triangles over the box (0, 0)-(40, 40) drawn as one primitive type, and a pixel inside
// each with the colour it should show.
struct PixelColour {
  int x, y;
  std::uint32_t colour;
};
template <typename Vertex>
struct TwoTriangles {
  const char* name;
  D3DPRIMITIVETYPE type;
  std::vector<Vertex> vertices;
  PixelColour inFirst, inSecond;
};

class DeviceOnWindow : public ::testing::Test {
 protected:
  static constexpr const char16_t* kWindowClass = u"GpuD3D9DeviceTest";

  void SetUp() override {
    if (const char* why = gpu_test::NoGpuHere()) GTEST_SKIP() << why;
    window = gpu_test::OpenTestWindow(kWindowClass, 64, 48);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(ZdGpuDirect3DCreate9Ex(D3D_SDK_VERSION, &object), S_OK);
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 64;
    p.BackBufferHeight = 48;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_COPY;
    p.hDeviceWindow = window;
    p.Windowed = TRUE;
    p.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    ASSERT_EQ(object->CreateDeviceEx(0, D3DDEVTYPE_HAL, window, D3DCREATE_MIXED_VERTEXPROCESSING, &p, nullptr, &device),
              S_OK);
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
  }
  void TearDown() override {
    if (device != nullptr) {
      device->SetVertexShader(nullptr);
      device->SetPixelShader(nullptr);
      device->SetVertexDeclaration(nullptr);
    }
    Release(back);
    Release(device);
    Release(object);
    gpu_test::CloseTestWindow(window, kWindowClass);
    ZdGpuD3D9SetDeviceLostForTest(false);
    EXPECT_EQ(ZdGpuLiveObjects(), 0);
  }
  // A managed A8R8G8B8 texture of `width` x `height` texels given row by row (null, and the
  // test failed, when it cannot be made).
  IDirect3DTexture9* MakeTexels(UINT width, UINT height, const std::uint32_t* texels) {
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
    if (texture == nullptr) return nullptr;
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), S_OK);
    if (locked.pBits == nullptr) return texture;
    for (UINT y = 0; y < height; ++y)
      std::memcpy(static_cast<unsigned char*>(locked.pBits) + y * locked.Pitch, texels + y * width, width * 4);
    EXPECT_EQ(texture->UnlockRect(0), S_OK);
    return texture;
  }
  // A 32-bit surface's pixels through a system-memory copy, as 0x00RRGGBB (with `keep`
  // 0xFFFFFFFF: with the alpha or X byte as read back).
  std::vector<std::uint32_t> Read(IDirect3DSurface9* surface, std::uint32_t keep = 0xFFFFFF) {
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    EXPECT_EQ(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                  nullptr),
              S_OK);
    EXPECT_EQ(device->GetRenderTargetData(surface, copy), S_OK);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
    std::vector<std::uint32_t> pixels(std::size_t{desc.Width} * desc.Height);
    for (UINT y = 0; y < desc.Height; ++y)
      for (UINT x = 0; x < desc.Width; ++x) {
        std::uint32_t value = 0;
        const auto* row = static_cast<const unsigned char*>(locked.pBits) + static_cast<std::size_t>(y) * locked.Pitch;
        std::memcpy(&value, row + x * 4, 4);
        pixels[std::size_t{y} * desc.Width + x] = value & keep;
      }
    copy->UnlockRect();
    copy->Release();
    return pixels;
  }
  std::vector<std::uint32_t> Read() { return Read(back); }
  // Draws each case over black with the device's states as they are and checks its pixels.
  template <typename Vertex>
  void ExpectTwoTriangles(const std::vector<TwoTriangles<Vertex>>& cases) {
    for (const TwoTriangles<Vertex>& c : cases) {
      SCOPED_TRACE(c.name);
      ASSERT_EQ(device->ColorFill(back, nullptr, 0xFF000000), S_OK);
      ASSERT_EQ(device->DrawPrimitiveUP(c.type, 2, c.vertices.data(), sizeof(Vertex)), S_OK);
      const std::vector<std::uint32_t> pixels = Read();
      for (const PixelColour& p : {c.inFirst, c.inSecond})
        EXPECT_EQ(pixels[static_cast<std::size_t>(p.y) * 64 + p.x], p.colour) << p.x << "," << p.y;
    }
  }

  HWND window = nullptr;
  IDirect3D9Ex* object = nullptr;
  IDirect3DDevice9Ex* device = nullptr;
  IDirect3DSurface9* back = nullptr;
};

}  // namespace gpu_d3d9_test
