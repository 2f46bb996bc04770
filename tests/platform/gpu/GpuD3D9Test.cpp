// The Direct3D 9 device of the OpenGL core, checked through what the X server shows and
// through surface read-back (Xvfb, Mesa's llvmpipe).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "platform/d3d9/D3D9TextureStages.h"
#include "platform/gdi/Gdi.h"
#include "platform/gpu/Gpu.h"
#include "platform/gpu/GpuD3D9.h"
#include "platform/gpu/GpuProgram.h"
#include "platform/user32/User32.h"
#include "tests/platform/gpu/GpuD3D9DeviceFixture.h"
#include "tests/support/WindowPixels.h"

namespace {

using gpu_d3d9_test::Release;

struct TlVertex {
  float x, y, z, rhw;
  DWORD colour;
  float u, v;
};

class GpuD3D9 : public gpu_d3d9_test::DeviceOnWindow {};

constexpr auto kRenderCullMode = static_cast<D3DRENDERSTATETYPE>(22);
constexpr DWORD kNoCulling = 1;

TEST_F(GpuD3D9, TheObjectReportsOneHalAdapterWithoutMultisampling) {
  D3DCAPS9 caps{};
  ASSERT_EQ(object->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), S_OK);
  EXPECT_GE(caps.VertexShaderVersion & 0xFFFF, 0x300u);
  EXPECT_GE(caps.PixelShaderVersion & 0xFFFF, 0x300u);
  EXPECT_NE(caps.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP, 0u);
  EXPECT_EQ(caps.NumSimultaneousRTs, 4u);
  DWORD levels = 0;
  EXPECT_EQ(object->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, 0, &levels), S_OK);
  EXPECT_EQ(levels, 1u);
  EXPECT_EQ(object->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, 2, &levels),
            D3DERR_NOTAVAILABLE);
  D3DDISPLAYMODE mode{};
  ASSERT_EQ(object->GetAdapterDisplayMode(0, &mode), S_OK);
  EXPECT_EQ(mode.Width, 1280u);
  EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
  EXPECT_EQ(object->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                      D3DFMT_A8R8G8B8),
            S_OK);
  EXPECT_EQ(object->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, 0x12345678),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(device->TestCooperativeLevel(), S_OK);
  ZdGpuD3D9SetDeviceLostForTest(true);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
}

TEST_F(GpuD3D9, ClearAndPresentWithRectanglesShowInTheWindow) {
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), S_OK);
  const D3DRECT box{8, 4, 24, 12};
  ASSERT_EQ(device->Clear(1, &box, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), S_OK);
  ASSERT_EQ(device->Present(nullptr, nullptr, window, nullptr), S_OK);
  zd_test::WindowPixels shown = zd_test::ReadWindowPixels(window);
  ASSERT_EQ(shown.width, 64);
  EXPECT_EQ(shown.At(0, 0), 0x0000FFu);
  EXPECT_EQ(shown.At(8, 4), 0xFF0000u);
  EXPECT_EQ(shown.At(23, 11), 0xFF0000u);
  EXPECT_EQ(shown.At(24, 11), 0x0000FFu);
  // A part of the back buffer, doubled, into a part of the window: the rest keeps its pixels.
  const RECT source{8, 4, 16, 8}, destination{40, 30, 56, 38};
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), S_OK);
  ASSERT_EQ(device->Present(&source, &destination, window, nullptr), S_OK);
  shown = zd_test::ReadWindowPixels(window);
  EXPECT_EQ(shown.At(40, 30), 0x00FF00u);
  EXPECT_EQ(shown.At(55, 37), 0x00FF00u);
  EXPECT_EQ(shown.At(56, 37), 0x0000FFu);
  EXPECT_EQ(shown.At(8, 4), 0xFF0000u);
}

// A whole present puts the back buffer straight into the window; what a later part present or
// GDI fill keeps around it is still the last whole picture, not the back buffer drawn since,
// and a second whole picture replaces the first there too.
TEST_F(GpuD3D9, PartPresentsAndFillsAfterAWholePresentKeepTheShownPicture) {
  const RECT part{0, 0, 4, 4}, into{60, 44, 64, 48}, fill{0, 40, 8, 48};
  for (const DWORD whole : {0xFF0000FFu, 0xFFFFFF00u}) {
    SCOPED_TRACE(whole);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, whole, 1.0f, 0), S_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, window, nullptr), S_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), S_OK);
    HDC dc = GetDC(window);
    HBRUSH brush = CreateSolidBrush(0x0000FF);  // COLORREF: red
    EXPECT_EQ(FillRect(dc, &fill, brush), 1);
    DeleteObject(brush);
    ReleaseDC(window, dc);
    zd_test::WindowPixels shown = zd_test::ReadWindowPixels(window);
    ASSERT_EQ(shown.width, 64);
    EXPECT_EQ(shown.At(3, 45), 0xFF0000u);
    EXPECT_EQ(shown.At(30, 20), whole & 0xFFFFFFu);
    ASSERT_EQ(device->Present(&part, &into, window, nullptr), S_OK);
    shown = zd_test::ReadWindowPixels(window);
    EXPECT_EQ(shown.At(62, 46), 0x00FF00u);
    EXPECT_EQ(shown.At(3, 45), 0xFF0000u);
    EXPECT_EQ(shown.At(30, 20), whole & 0xFFFFFFu);
    EXPECT_EQ(shown.At(59, 46), whole & 0xFFFFFFu);
  }
}

struct FormatCase {
  D3DFORMAT format;
  int bytes;
  std::uint32_t value;  // one pixel as the format stores it
};

TEST_F(GpuD3D9, SurfacesKeepTheirPixelsThroughLockUpdateAndReadBack) {
  // Pure red in each format, and a mixed value.
  const FormatCase cases[] = {{D3DFMT_X8R8G8B8, 4, 0x00123456}, {D3DFMT_A8R8G8B8, 4, 0x80FF8000},
                              {D3DFMT_R5G6B5, 2, 0xF800},       {D3DFMT_R5G6B5, 2, 0x07E1},
                              {D3DFMT_X1R5G5B5, 2, 0x7C00},     {D3DFMT_A1R5G5B5, 2, 0x83E0},
                              {D3DFMT_A4R4G4B4, 2, 0xF0F0}};
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.format);
    IDirect3DSurface9* memory = nullptr;
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* readBack = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(8, 4, c.format, D3DPOOL_SYSTEMMEM, &memory, nullptr), S_OK);
    ASSERT_EQ(device->CreateRenderTarget(8, 4, c.format, D3DMULTISAMPLE_NONE, 0, TRUE, &target, nullptr), S_OK);
    ASSERT_EQ(device->CreateOffscreenPlainSurface(8, 4, c.format, D3DPOOL_SYSTEMMEM, &readBack, nullptr), S_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(memory->LockRect(&locked, nullptr, 0), S_OK);
    EXPECT_EQ(locked.Pitch, 8 * c.bytes);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x)
        std::memcpy(static_cast<unsigned char*>(locked.pBits) + y * locked.Pitch + x * c.bytes, &c.value,
                    static_cast<std::size_t>(c.bytes));
    memory->UnlockRect();
    ASSERT_EQ(device->UpdateSurface(memory, nullptr, target, nullptr), S_OK);
    ASSERT_EQ(device->GetRenderTargetData(target, readBack), S_OK);
    ASSERT_EQ(readBack->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
    std::uint32_t first = 0, last = 0;
    std::memcpy(&first, locked.pBits, static_cast<std::size_t>(c.bytes));
    std::memcpy(&last, static_cast<unsigned char*>(locked.pBits) + 3 * locked.Pitch + 7 * c.bytes,
                static_cast<std::size_t>(c.bytes));
    readBack->UnlockRect();
    // The unused bits of the X formats read back as anything.
    const std::uint32_t mask = c.format == D3DFMT_X8R8G8B8   ? 0xFFFFFF
                               : c.format == D3DFMT_X1R5G5B5 ? 0x7FFF
                               : c.bytes == 4                ? 0xFFFFFFFF
                                                             : 0xFFFF;
    EXPECT_EQ(first & mask, c.value & mask);
    EXPECT_EQ(last & mask, c.value & mask);
    // A lock of a part of the GL surface writes that part back.
    ASSERT_EQ(target->LockRect(&locked, nullptr, 0), S_OK);
    std::memset(locked.pBits, 0, static_cast<std::size_t>(c.bytes));
    target->UnlockRect();
    ASSERT_EQ(device->GetRenderTargetData(target, readBack), S_OK);
    ASSERT_EQ(readBack->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
    std::memcpy(&first, locked.pBits, static_cast<std::size_t>(c.bytes));
    std::memcpy(&last, static_cast<unsigned char*>(locked.pBits) + c.bytes, static_cast<std::size_t>(c.bytes));
    readBack->UnlockRect();
    EXPECT_EQ(first & mask, 0u);
    EXPECT_EQ(last & mask, c.value & mask);
    memory->Release();
    target->Release();
    readBack->Release();
  }
}

TEST_F(GpuD3D9, StretchRectAndColorFillCopyExactPixels) {
  IDirect3DSurface9* small = nullptr;
  ASSERT_EQ(device->CreateRenderTarget(4, 2, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &small, nullptr), S_OK);
  const RECT left{0, 0, 2, 2}, right{2, 0, 4, 2};
  ASSERT_EQ(device->ColorFill(small, &left, 0xFF102030), S_OK);
  ASSERT_EQ(device->ColorFill(small, &right, 0xFFA0B0C0), S_OK);
  ASSERT_EQ(device->ColorFill(back, nullptr, 0xFF000000), S_OK);
  const RECT into{10, 10, 18, 14};
  ASSERT_EQ(device->StretchRect(small, nullptr, back, &into, D3DTEXF_POINT), S_OK);
  const std::vector<std::uint32_t> pixels = Read(back);
  for (int y = 8; y < 16; ++y)
    for (int x = 8; x < 20; ++x) {
      const bool in = x >= 10 && x < 18 && y >= 10 && y < 14;
      const std::uint32_t expected = !in ? 0 : x < 14 ? 0x102030 : 0xA0B0C0;
      EXPECT_EQ(pixels[static_cast<std::size_t>(y) * 64 + x], expected) << x << "," << y;
    }
  const RECT outside{60, 0, 70, 4};
  EXPECT_EQ(device->StretchRect(small, nullptr, back, &outside, D3DTEXF_POINT), D3DERR_INVALIDCALL);
  small->Release();
}

// A whole copy into a level like the source (as the screen goes into the back buffer each
// frame) is that copy whatever is done next to either level: read, filled in part, cleared
// whole, drawn on, sampled, copied back, presented or released. The source is a plain render
// target or the one level of a render-target texture.
TEST_F(GpuD3D9, AWholeCopyHoldsWhateverComesNextToEitherLevel) {
  enum Next { kRead, kFillSourcePart, kClearSourceWhole, kFillCopyPart, kDrawOnSource, kSampleSource, kCopyBack,
              kPresent, kReleaseSource };
  // Left half 0x102030, right half 0xA0B0C0 (hand-made, as the fills below write them).
  const auto pattern = [](int x) { return x < 32 ? 0x102030u : 0xA0B0C0u; };
  for (const bool textureLevel : {false, true})
    for (const Next next : {kRead, kFillSourcePart, kClearSourceWhole, kFillCopyPart, kDrawOnSource, kSampleSource,
                            kCopyBack, kPresent, kReleaseSource}) {
      SCOPED_TRACE(testing::Message() << "texture level " << textureLevel << ", next " << next);
      IDirect3DTexture9* texture = nullptr;
      IDirect3DSurface9* screen = nullptr;
      if (textureLevel) {
        ASSERT_EQ(device->CreateTexture(64, 48, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &texture,
                                        nullptr),
                  S_OK);
        ASSERT_EQ(texture->GetSurfaceLevel(0, &screen), S_OK);
      } else {
        ASSERT_EQ(device->CreateRenderTarget(64, 48, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &screen, nullptr),
                  S_OK);
      }
      const RECT left{0, 0, 32, 48}, right{32, 0, 64, 48}, part{4, 4, 12, 10};
      ASSERT_EQ(device->ColorFill(screen, &left, 0xFF102030), S_OK);
      ASSERT_EQ(device->ColorFill(screen, &right, 0xFFA0B0C0), S_OK);
      ASSERT_EQ(device->ColorFill(back, nullptr, 0xFF00FF00), S_OK);
      ASSERT_EQ(device->StretchRect(screen, nullptr, back, nullptr, D3DTEXF_NONE), S_OK);
      const auto inPart = [&](int x, int y) { return x >= part.left && x < part.right && y >= part.top && y < part.bottom; };
      // What each level holds afterwards: the pattern, then what the next step changed.
      std::vector<std::uint32_t> screenWant(64 * 48), backWant(64 * 48);
      for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) screenWant[y * 64 + x] = backWant[y * 64 + x] = pattern(x);
      switch (next) {
        case kRead: break;
        case kFillSourcePart:
          ASSERT_EQ(device->ColorFill(screen, &part, 0xFF0000FF), S_OK);
          for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
              if (inPart(x, y)) screenWant[y * 64 + x] = 0x0000FF;
          break;
        case kClearSourceWhole:
          ASSERT_EQ(device->SetRenderTarget(0, screen), S_OK);
          ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF445566, 1.0f, 0), S_OK);
          ASSERT_EQ(device->SetRenderTarget(0, back), S_OK);
          std::fill(screenWant.begin(), screenWant.end(), 0x445566u);
          break;
        case kFillCopyPart:
          ASSERT_EQ(device->ColorFill(back, &part, 0xFFFF0000), S_OK);
          for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
              if (inPart(x, y)) backWant[y * 64 + x] = 0xFF0000;
          break;
        case kDrawOnSource: {
          ASSERT_EQ(device->SetRenderTarget(0, screen), S_OK);
          ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), S_OK);
          const gpu_d3d9_test::ColourVertex quad[4] = {{4, 4, 0, 1, 0xFFFFFFFF}, {12, 4, 0, 1, 0xFFFFFFFF},
                                                       {4, 10, 0, 1, 0xFFFFFFFF}, {12, 10, 0, 1, 0xFFFFFFFF}};
          ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), S_OK);
          ASSERT_EQ(device->SetRenderTarget(0, back), S_OK);
          for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
              if (inPart(x, y)) screenWant[y * 64 + x] = 0xFFFFFF;
          break;
        }
        case kSampleSource: {
          if (texture == nullptr) break;
          // The texture drawn over the copy at one texel a pixel: the copy holds the pattern still.
          ASSERT_EQ(device->ColorFill(back, nullptr, 0xFF000000), S_OK);
          ASSERT_EQ(device->SetTexture(0, texture), S_OK);
          ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1), S_OK);
          struct TexVertex {
            float x, y, z, rhw, u, v;
          };
          const TexVertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0, 0}, {63.5f, -0.5f, 0, 1, 1, 0},
                                     {-0.5f, 47.5f, 0, 1, 0, 1}, {63.5f, 47.5f, 0, 1, 1, 1}};
          ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), S_OK);
          ASSERT_EQ(device->SetTexture(0, nullptr), S_OK);
          break;
        }
        case kCopyBack:
          ASSERT_EQ(device->ColorFill(back, &part, 0xFFFF0000), S_OK);
          ASSERT_EQ(device->StretchRect(back, nullptr, screen, nullptr, D3DTEXF_NONE), S_OK);
          for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
              if (inPart(x, y)) screenWant[y * 64 + x] = backWant[y * 64 + x] = 0xFF0000;
          break;
        case kPresent: {
          ASSERT_EQ(device->Present(nullptr, nullptr, window, nullptr), S_OK);
          const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(window);
          ASSERT_EQ(shown.width, 64);
          EXPECT_EQ(shown.At(3, 3), 0x102030u);
          EXPECT_EQ(shown.At(40, 30), 0xA0B0C0u);
          break;
        }
        case kReleaseSource:
          Release(screen);
          Release(texture);
          break;
      }
      EXPECT_EQ(Read(back), backWant);
      if (screen != nullptr) {
        EXPECT_EQ(Read(screen), screenWant);
        // Read with the byte the X8 format hides: 0xFF, as every write into it leaves it.
        for (const std::uint32_t pixel : Read(screen, 0xFFFFFFFFu)) ASSERT_EQ(pixel >> 24, 0xFFu);
      }
      Release(screen);
      Release(texture);
    }
}

// Pre-transformed quads cover the pixels whose centres they contain, edges through centres
// counting on the top and left only; -0.5 moves a quad's edges between the centres.
TEST_F(GpuD3D9, PretransformedQuadsFollowTheTopLeftRule) {
  for (const float offset : {0.0f, -0.5f}) {
    SCOPED_TRACE(offset);
    ASSERT_EQ(device->ColorFill(back, nullptr, 0xFF000000), S_OK);
    ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), S_OK);
    const float l = 10 + offset, t = 6 + offset, r = 20 + offset, b = 16 + offset;
    struct Vertex {
      float x, y, z, rhw;
      DWORD colour;
    } quad[4] = {{l, t, 0, 1, 0xFFFFFFFF}, {r, t, 0, 1, 0xFFFFFFFF}, {l, b, 0, 1, 0xFFFFFFFF}, {r, b, 0, 1, 0xFFFFFFFF}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), S_OK);
    const std::vector<std::uint32_t> pixels = Read(back);
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 32; ++x) {
        const bool in = x >= 10 && x < 20 && y >= 6 && y < 16;
        ASSERT_EQ(pixels[static_cast<std::size_t>(y) * 64 + x], in ? 0xFFFFFFu : 0u) << x << "," << y;
      }
  }
}

TEST_F(GpuD3D9, FlatShadingTakesTheFirstVertexColour) {
  ASSERT_EQ(device->ColorFill(back, nullptr, 0xFF000000), S_OK);
  ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), S_OK);
  ASSERT_EQ(device->SetRenderState(D3DRS_SHADEMODE, 1), S_OK);
  struct Vertex {
    float x, y, z, rhw;
    DWORD colour;
  } triangle[3] = {{0, 0, 0, 1, 0xFF00FF00}, {40, 0, 0, 1, 0xFFFF0000}, {0, 40, 0, 1, 0xFF0000FF}};
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(Vertex)), S_OK);
  std::vector<std::uint32_t> pixels = Read(back);
  EXPECT_EQ(pixels[1 * 64 + 1], 0x00FF00u);
  EXPECT_EQ(pixels[30 * 64 + 2], 0x00FF00u);
  EXPECT_EQ(pixels[2 * 64 + 30], 0x00FF00u);
  // Gouraud blends them.
  ASSERT_EQ(device->SetRenderState(D3DRS_SHADEMODE, 2), S_OK);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(Vertex)), S_OK);
  pixels = Read(back);
  EXPECT_NE(pixels[2 * 64 + 30], 0x00FF00u);
}

// Flat shading colours a triangle by its first vertex (in a fan, by the vertex after the
// centre) even when the draw's other triangles, or its first three vertices, have one colour.
TEST_F(GpuD3D9, FlatShadingKeepsTheFirstVertexColourBesideTrianglesOfOneColour) {
  constexpr DWORD kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;
  const std::vector<gpu_d3d9_test::TwoTriangles<gpu_d3d9_test::ColourVertex>> cases = {
      // One triangle of one colour, then one of three colours.
      {"list",
       D3DPT_TRIANGLELIST,
       {{0, 0, 0, 1, kRed},
        {40, 0, 0, 1, kRed},
        {0, 40, 0, 1, kRed},
        {40, 0, 0, 1, kGreen},
        {40, 40, 0, 1, kRed},
        {0, 40, 0, 1, kBlue}},
       {5, 5, 0xFF0000u},
       {35, 35, 0x00FF00u}},
      // The first triangle all green; the second's first vertex green, its last blue.
      {"strip",
       D3DPT_TRIANGLESTRIP,
       {{0, 0, 0, 1, kGreen}, {40, 0, 0, 1, kGreen}, {0, 40, 0, 1, kGreen}, {40, 40, 0, 1, kBlue}},
       {5, 5, 0x00FF00u},
       {35, 35, 0x00FF00u}},
      // The first triangle all red; the second takes red from its second vertex, its last blue.
      {"fan",
       D3DPT_TRIANGLEFAN,
       {{0, 0, 0, 1, kRed}, {40, 0, 0, 1, kRed}, {40, 40, 0, 1, kRed}, {0, 40, 0, 1, kBlue}},
       {30, 5, 0xFF0000u},
       {5, 30, 0xFF0000u}},
  };
  ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), S_OK);
  ASSERT_EQ(device->SetRenderState(D3DRS_SHADEMODE, 1), S_OK);
  ASSERT_EQ(device->SetRenderState(kRenderCullMode, kNoCulling), S_OK);
  ExpectTwoTriangles(cases);
}

// A box of two flat-shaded triangles, each of one colour of its own: each half keeps its
// colour, whichever diagonal splits the box and in whatever order the corners come.
TEST_F(GpuD3D9, FlatHalvesOfABoxKeepTheirOwnColoursInAnyCornerOrder) {
  constexpr DWORD kRed = 0xFFFF0000, kGreen = 0xFF00FF00;
  // The corners (0, 0), (40, 0), (40, 40), (0, 40); a diagonal from corner 0 to 2 or 1 to 3.
  const float corners[4][2] = {{0, 0}, {40, 0}, {40, 40}, {0, 40}};
  const int halves[2][2][3] = {{{0, 1, 2}, {0, 2, 3}}, {{0, 1, 3}, {1, 2, 3}}};
  // A pixel well inside each half: the halves of diagonal 0-2 meet along y = x, of 1-3 along
  // x + y = 40.
  const int inside[2][2][2] = {{{30, 5}, {5, 30}}, {{5, 5}, {35, 35}}};
  const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), S_OK);
  ASSERT_EQ(device->SetRenderState(D3DRS_SHADEMODE, 1), S_OK);
  ASSERT_EQ(device->SetRenderState(kRenderCullMode, kNoCulling), S_OK);
  for (int diagonal = 0; diagonal < 2; ++diagonal)
    for (const auto& first : orders)
      for (const auto& second : orders) {
        SCOPED_TRACE(testing::Message()
                     << "diagonal " << diagonal << ", orders " << first[0] << first[1] << first[2]
                     << " " << second[0] << second[1] << second[2]);
        gpu_d3d9_test::ColourVertex list[6];
        for (int i = 0; i < 3; ++i) {
          const float* a = corners[halves[diagonal][0][first[i]]];
          const float* b = corners[halves[diagonal][1][second[i]]];
          list[i] = {a[0], a[1], 0, 1, kRed};
          list[3 + i] = {b[0], b[1], 0, 1, kGreen};
        }
        ASSERT_EQ(device->ColorFill(back, nullptr, 0xFF000000), S_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, list, sizeof list[0]), S_OK);
        const std::vector<std::uint32_t> pixels = Read(back);
        const auto at = [&](const int(&p)[2]) {
          return pixels[static_cast<std::size_t>(p[1]) * 64 + p[0]];
        };
        ASSERT_EQ(at(inside[diagonal][0]), 0xFF0000u);
        ASSERT_EQ(at(inside[diagonal][1]), 0x00FF00u);
      }
}

// Flat-shaded boxes of one colour each, on whole pixels and between them, cover exactly the
// pixels whose centres they hold (top-left rule), each in exactly its colour; added onto a
// grey background, so that a colour one step off shows.
TEST_F(GpuD3D9, FlatBoxesOfOneColourEachCoverTheirPixelsInExactlyTheirColour) {
  struct Box {
    float l, t, r, b;
    DWORD colour;
  };
  const Box boxes[] = {{2, 3, 14, 12, 0xFF0180FE},
                       {20, 5, 21, 6, 0xFF7F0102},
                       {30.5f, 2.5f, 41.5f, 9.5f, 0xFFC08040},
                       {3, 20, 63, 47, 0x00102030},
                       {45, 1, 60, 15, 0x80FFFFFF}};
  constexpr std::uint32_t kBackground = 0x404040u;
  ASSERT_EQ(device->ColorFill(back, nullptr, 0xFF000000u | kBackground), S_OK);
  ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), S_OK);
  ASSERT_EQ(device->SetRenderState(D3DRS_SHADEMODE, 1), S_OK);
  constexpr auto kAlphaBlendEnable = static_cast<D3DRENDERSTATETYPE>(27);
  constexpr auto kSrcBlend = static_cast<D3DRENDERSTATETYPE>(19),
                 kDestBlend = static_cast<D3DRENDERSTATETYPE>(20);
  constexpr DWORD kBlendOne = 2;
  ASSERT_EQ(device->SetRenderState(kAlphaBlendEnable, TRUE), S_OK);
  ASSERT_EQ(device->SetRenderState(kSrcBlend, kBlendOne), S_OK);
  ASSERT_EQ(device->SetRenderState(kDestBlend, kBlendOne), S_OK);
  std::vector<gpu_d3d9_test::ColourVertex> list;
  for (const Box& q : boxes)
    for (const auto& [x, y] :
         {std::pair{q.l, q.t}, {q.r, q.t}, {q.l, q.b}, {q.r, q.t}, {q.r, q.b}, {q.l, q.b}})
      list.push_back({x, y, 0, 1, q.colour});
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(list.size() / 3),
                                    list.data(), sizeof(gpu_d3d9_test::ColourVertex)),
            S_OK);
  ASSERT_EQ(device->SetRenderState(kAlphaBlendEnable, FALSE), S_OK);
  const std::vector<std::uint32_t> pixels = Read(back);
  int wrong = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      std::uint32_t want = kBackground;
      for (const Box& q : boxes) {
        if (!(x >= q.l && x < q.r && y >= q.t && y < q.b)) continue;
        std::uint32_t sum = 0;
        for (int shift = 0; shift < 24; shift += 8)
          sum |=
              std::min<std::uint32_t>(((want >> shift) & 0xFF) + ((q.colour >> shift) & 0xFF), 0xFF)
              << shift;
        want = sum;
      }
      const std::uint32_t got = pixels[static_cast<std::size_t>(y) * 64 + x];
      if (got != want && ++wrong <= 5)
        ADD_FAILURE() << x << "," << y << ": " << std::hex << got << " not " << want;
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(GpuD3D9, ATexturedQuadWithPointSamplingDoublesEachTexel) {
  const std::uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  IDirect3DTexture9* texture = MakeTexels(2, 2, texels);
  ASSERT_NE(texture, nullptr);
  ASSERT_EQ(device->ColorFill(back, nullptr, 0xFF000000), S_OK);
  ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1), S_OK);
  ASSERT_EQ(device->SetTexture(0, texture), S_OK);
  ASSERT_EQ(device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT), S_OK);
  const TlVertex quad[4] = {{3.5f, 3.5f, 0, 1, 0xFFFFFFFF, 0, 0},
                            {7.5f, 3.5f, 0, 1, 0xFFFFFFFF, 1, 0},
                            {3.5f, 7.5f, 0, 1, 0xFFFFFFFF, 0, 1},
                            {7.5f, 7.5f, 0, 1, 0xFFFFFFFF, 1, 1}};
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TlVertex)), S_OK);
  const std::vector<std::uint32_t> pixels = Read(back);
  for (int y = 4; y < 8; ++y)
    for (int x = 4; x < 8; ++x)
      EXPECT_EQ(pixels[static_cast<std::size_t>(y) * 64 + x], texels[(y - 4) / 2 * 2 + (x - 4) / 2] & 0xFFFFFF)
          << x << "," << y;
  EXPECT_EQ(pixels[3 * 64 + 3], 0u);
  EXPECT_EQ(pixels[8 * 64 + 8], 0u);
  device->SetTexture(0, nullptr);
  texture->Release();
}

}  // namespace

namespace {

// What the back end's format table asks: colour formats as textures and render targets (float
// ones too), DXT only as textures and only with S3TC, depth formats as depth surfaces that
// match any colour target, no vertex texture fetch of packed colours.
TEST_F(GpuD3D9, FormatChecksAnswerTheBackEndsTableAsGlHoldsIt) {
  const auto check = [&](DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) {
    return object->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, usage, type, format);
  };
  for (D3DFORMAT format : {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8,
                           D3DFMT_A16B16G16R16, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F, D3DFMT_G16R16, D3DFMT_R16F,
                           D3DFMT_G16R16F, D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_L8, D3DFMT_A8L8, D3DFMT_L16}) {
    EXPECT_EQ(check(0, D3DRTYPE_TEXTURE, format), S_OK) << format;
    EXPECT_EQ(check(D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, format), S_OK) << format;
  }
  EXPECT_EQ(check(D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_DXT1), D3DERR_NOTAVAILABLE);
  const bool s3tc = SDL_GL_ExtensionSupported("GL_EXT_texture_compression_s3tc") == SDL_TRUE;
  EXPECT_EQ(check(0, D3DRTYPE_TEXTURE, D3DFMT_DXT5), s3tc ? S_OK : D3DERR_NOTAVAILABLE);
  for (D3DFORMAT depth : {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D32}) {
    EXPECT_EQ(check(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, depth), S_OK) << depth;
    EXPECT_EQ(check(0, D3DRTYPE_TEXTURE, depth), D3DERR_NOTAVAILABLE) << depth;
    EXPECT_EQ(object->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, depth), S_OK);
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(1024, 512, depth, D3DMULTISAMPLE_NONE, 0, TRUE, &surface, nullptr),
              S_OK);
    ASSERT_EQ(device->SetDepthStencilSurface(surface), S_OK);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), S_OK);
    ASSERT_EQ(device->SetDepthStencilSurface(nullptr), S_OK);
    Release(surface);
  }
  EXPECT_EQ(check(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_X8R8G8B8), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(check(D3DUSAGE_QUERY_VERTEXTEXTURE, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(check(D3DUSAGE_QUERY_VERTEXTEXTURE, D3DRTYPE_TEXTURE, D3DFMT_R32F), S_OK);
  D3DADAPTER_IDENTIFIER9 identifier{};
  ASSERT_EQ(object->GetAdapterIdentifier(0, 0, &identifier), S_OK);
  EXPECT_STREQ(identifier.Description, "OpenGL 3.3 core");
  EXPECT_NE(object->GetAdapterMonitor(0), nullptr);
}

// A system-memory volume filled through LockBox reaches a default-pool one through
// UpdateTexture and reads back texel for texel; buffers keep what a lock wrote.
TEST_F(GpuD3D9, VolumeTexturesAndBuffersKeepTheirBytes) {
  IDirect3DVolumeTexture9* source = nullptr;
  IDirect3DVolumeTexture9* shown = nullptr;
  ASSERT_EQ(device->CreateVolumeTexture(8, 4, 2, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &source, nullptr), S_OK);
  ASSERT_EQ(device->CreateVolumeTexture(8, 4, 2, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &shown, nullptr), S_OK);
  D3DLOCKED_BOX locked{};
  ASSERT_EQ(source->LockBox(0, &locked, nullptr, 0), S_OK);
  ASSERT_EQ(locked.RowPitch, 32);
  ASSERT_EQ(locked.SlicePitch, 128);
  auto* bytes = static_cast<unsigned char*>(locked.pBits);
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
  ASSERT_EQ(source->UnlockBox(0), S_OK);
  ASSERT_EQ(device->UpdateTexture(source, shown), S_OK);
  ASSERT_EQ(shown->LockBox(0, &locked, nullptr, D3DLOCK_READONLY), S_OK);
  bytes = static_cast<unsigned char*>(locked.pBits);
  // The X byte of X8R8G8B8 is not kept.
  int wrong = 0;
  for (int i = 0; i < 256; ++i) wrong += i % 4 != 3 && bytes[i] != static_cast<unsigned char>(i * 7 + 3);
  EXPECT_EQ(wrong, 0);
  ASSERT_EQ(shown->UnlockBox(0), S_OK);
  EXPECT_EQ(device->UpdateTexture(shown, source), D3DERR_INVALIDCALL);  // only into the default pool
  Release(shown);
  Release(source);

  IDirect3DVertexBuffer9* vertices = nullptr;
  IDirect3DIndexBuffer9* indices = nullptr;
  ASSERT_EQ(device->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0x2D2, D3DPOOL_DEFAULT, &vertices, nullptr), S_OK);
  ASSERT_EQ(device->CreateIndexBuffer(12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX32, D3DPOOL_DEFAULT, &indices, nullptr), S_OK);
  IDirect3DIndexBuffer9* refused = nullptr;
  EXPECT_EQ(device->CreateIndexBuffer(12, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &refused, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(refused, nullptr);
  void* data = nullptr;
  ASSERT_EQ(vertices->Lock(16, 16, &data, 0), S_OK);
  std::memset(data, 0xAB, 16);
  ASSERT_EQ(vertices->Unlock(), S_OK);
  ASSERT_EQ(vertices->Lock(0, 0, &data, 0), S_OK);
  EXPECT_EQ(static_cast<unsigned char*>(data)[16], 0xAB);
  EXPECT_EQ(static_cast<unsigned char*>(data)[15], 0);
  ASSERT_EQ(vertices->Unlock(), S_OK);
  EXPECT_EQ(vertices->Lock(60, 8, &data, 0), D3DERR_INVALIDCALL);
  Release(indices);
  Release(vertices);
}

// Texture levels in the three pools: a rectangle written through a lock of a lower level comes
// back from a read-only lock of the whole level, and level 0 of the GL-backed pools shows it in
// a copy to the back buffer (the managed pool's lasting copy reaches GL at the unlock).
TEST_F(GpuD3D9, TextureLevelsLockInEveryPool) {
  for (D3DPOOL pool : {D3DPOOL_SYSTEMMEM, D3DPOOL_MANAGED, D3DPOOL_DEFAULT}) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 4, 0, 0, D3DFMT_A8R8G8B8, pool, &texture, nullptr), S_OK) << pool;
    ASSERT_EQ(texture->GetLevelCount(), 4u);  // 8 x 4, 4 x 2, 2 x 1, 1 x 1
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD), S_OK);
    for (int y = 0; y < 4; ++y) std::memset(static_cast<unsigned char*>(locked.pBits) + y * locked.Pitch, 0x10, 32);
    ASSERT_EQ(texture->UnlockRect(0), S_OK);
    const RECT part{1, 0, 3, 2};
    ASSERT_EQ(texture->LockRect(1, &locked, &part, 0), S_OK);
    EXPECT_EQ(locked.Pitch, 16);
    for (int y = 0; y < 2; ++y) {
      const std::uint32_t colours[2] = {0xFF112233u + static_cast<std::uint32_t>(y), 0xFF445566u};
      std::memcpy(static_cast<unsigned char*>(locked.pBits) + y * locked.Pitch, colours, 8);
    }
    ASSERT_EQ(texture->UnlockRect(1), S_OK);
    ASSERT_EQ(texture->LockRect(1, &locked, nullptr, D3DLOCK_READONLY), S_OK);
    std::uint32_t level1[8];
    for (int y = 0; y < 2; ++y) std::memcpy(level1 + y * 4, static_cast<unsigned char*>(locked.pBits) + y * locked.Pitch, 16);
    ASSERT_EQ(texture->UnlockRect(1), S_OK);
    EXPECT_EQ(level1[1], 0xFF112233u) << pool;
    EXPECT_EQ(level1[2], 0xFF445566u) << pool;
    EXPECT_EQ(level1[5], 0xFF112234u) << pool;
    // Never written (a default-pool level starts unset in GL).
    if (pool != D3DPOOL_DEFAULT) {
      EXPECT_EQ(level1[7], 0u) << pool;
    }
    if (pool != D3DPOOL_SYSTEMMEM) {
      IDirect3DSurface9* level0 = nullptr;
      ASSERT_EQ(texture->GetSurfaceLevel(0, &level0), S_OK);
      const RECT to{0, 0, 8, 4};
      ASSERT_EQ(device->StretchRect(level0, nullptr, back, &to, D3DTEXF_NONE), S_OK);
      EXPECT_EQ(Read(back)[64 + 7], 0x101010u) << pool;
      Release(level0);
    }
    Release(texture);
  }
}

// A new level starts at zero whatever the memory held before: a large managed or
// system-memory texture made where one of its size was just filled and released reads back
// zero in every byte of both levels.
TEST_F(GpuD3D9, NewMemoryLevelsStartAtZeroAfterAFilledOneWasReleased) {
  constexpr UINT kSide = 1024;  // 4 MB a level: a block of its own from the system
  for (D3DPOOL pool : {D3DPOOL_MANAGED, D3DPOOL_SYSTEMMEM}) {
    for (int round = 0; round < 2; ++round) {
      IDirect3DTexture9* texture = nullptr;
      ASSERT_EQ(device->CreateTexture(kSide, kSide, 2, 0, D3DFMT_A8R8G8B8, pool, &texture, nullptr), S_OK) << pool;
      for (UINT level = 0; level < 2; ++level) {
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), S_OK);
        const UINT side = kSide >> level;
        std::size_t nonZero = 0;
        for (UINT y = 0; y < side; ++y) {
          auto* row = static_cast<unsigned char*>(locked.pBits) + std::size_t{y} * static_cast<std::size_t>(locked.Pitch);
          nonZero += static_cast<std::size_t>(std::count_if(row, row + side * 4, [](unsigned char b) { return b != 0; }));
          std::memset(row, 0xFF, side * 4);  // what the next round's texture must not see
        }
        EXPECT_EQ(nonZero, 0u) << "pool " << pool << ", round " << round << ", level " << level;
        ASSERT_EQ(texture->UnlockRect(level), S_OK);
      }
      Release(texture);
    }
  }
}

// A managed level keeps its pixels in GL alone, as a default-pool one does: making, writing and
// reading it hold no rows in memory beside GL's (a system-memory texture of the same size holds
// all of its levels' bytes, so the measure sees rows where there are any), and a lock that does
// not discard still finds what earlier unlocks sent, around the rectangle a later lock rewrites.
TEST_F(GpuD3D9, ManagedLevelsKeepNoCopyOfTheirRowsBesideGl) {
  constexpr UINT kWidth = 256, kHeight = 128;
  const std::size_t before = zd_gpu::zeroedBytesHeld;
  IDirect3DTexture9* memory = nullptr;
  ASSERT_EQ(device->CreateTexture(kWidth, kHeight, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &memory, nullptr), S_OK);
  EXPECT_EQ(zd_gpu::zeroedBytesHeld - before, std::size_t{kWidth} * kHeight * 4 + std::size_t{kWidth / 2} * (kHeight / 2) * 4);
  Release(memory);
  EXPECT_EQ(zd_gpu::zeroedBytesHeld, before);

  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(kWidth, kHeight, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
  EXPECT_EQ(zd_gpu::zeroedBytesHeld, before) << "made";
  const auto texel = [](UINT x, UINT y, std::uint32_t salt) { return 0xFF000000u | (y << 12) | x | salt; };
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), S_OK);
  for (UINT y = 0; y < kHeight; ++y)
    for (UINT x = 0; x < kWidth; ++x) {
      const std::uint32_t value = texel(x, y, 0);
      std::memcpy(static_cast<unsigned char*>(locked.pBits) + std::size_t{y} * locked.Pitch + x * 4, &value, 4);
    }
  ASSERT_EQ(texture->UnlockRect(0), S_OK);
  EXPECT_EQ(zd_gpu::zeroedBytesHeld, before) << "written";

  // A rectangle locked without DISCARD shows the level's pixels, and only what it rewrites changes.
  const RECT part{10, 20, 30, 24};
  ASSERT_EQ(texture->LockRect(0, &locked, &part, 0), S_OK);
  int stale = 0;
  for (LONG y = part.top; y < part.bottom; ++y)
    for (LONG x = part.left; x < part.right; ++x) {
      unsigned char* at = static_cast<unsigned char*>(locked.pBits) + std::size_t(y - part.top) * locked.Pitch +
                          std::size_t(x - part.left) * 4;
      std::uint32_t value = 0;
      std::memcpy(&value, at, 4);
      stale += value != texel(static_cast<UINT>(x), static_cast<UINT>(y), 0) ? 1 : 0;
      if (x < 20) {
        value = texel(static_cast<UINT>(x), static_cast<UINT>(y), 0x800);
        std::memcpy(at, &value, 4);
      }
    }
  EXPECT_EQ(stale, 0);
  ASSERT_EQ(texture->UnlockRect(0), S_OK);

  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), S_OK);
  int wrong = 0;
  for (UINT y = 0; y < kHeight; ++y)
    for (UINT x = 0; x < kWidth; ++x) {
      std::uint32_t value = 0;
      std::memcpy(&value, static_cast<unsigned char*>(locked.pBits) + std::size_t{y} * locked.Pitch + x * 4, 4);
      const bool rewritten = x >= 10 && x < 20 && y >= 20 && y < 24;
      wrong += value != texel(x, y, rewritten ? 0x800 : 0) ? 1 : 0;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(zd_gpu::zeroedBytesHeld, before) << "read";
  ASSERT_EQ(texture->UnlockRect(0), S_OK);
  Release(texture);
}

// Direct3D 9 samples an L8 texel as grey with full alpha and an A8L8 texel (bytes L, A) as grey
// with its alpha: a point-sampled quad of a 2 x 2 texture shows each texel's L in all three
// channels (A8L8's blended over black by its alpha, L x A / 255), while a lock reads the bytes
// back as they were written.
TEST_F(GpuD3D9, LuminanceTexturesSampleAsGreyWithTheirAlpha) {
  struct Case {
    D3DFORMAT format;
    int texelBytes;
    unsigned char bytes[8];
  };
  const Case cases[] = {{D3DFMT_L8, 1, {0x00, 0x40, 0xC0, 0xFF}},
                        {D3DFMT_A8L8, 2, {0x40, 0xFF, 0xC0, 0x00, 0xFF, 0x80, 0x80, 0xFF}}};
  for (const Case& c : cases)
    for (D3DPOOL pool : {D3DPOOL_MANAGED, D3DPOOL_DEFAULT}) {
      const bool withAlpha = c.format == D3DFMT_A8L8;
      const int rowBytes = 2 * c.texelBytes;
      IDirect3DTexture9* texture = nullptr;
      ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, c.format, pool, &texture, nullptr), S_OK) << pool;
      D3DLOCKED_RECT locked{};
      ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), S_OK);
      for (int y = 0; y < 2; ++y)
        std::memcpy(static_cast<unsigned char*>(locked.pBits) + y * locked.Pitch, c.bytes + y * rowBytes, rowBytes);
      ASSERT_EQ(texture->UnlockRect(0), S_OK);
      ASSERT_EQ(device->ColorFill(back, nullptr, withAlpha ? 0xFF000000 : 0xFF0000FF), S_OK);
      // ALPHABLENDENABLE; SRCBLEND SRCALPHA; DESTBLEND INVSRCALPHA.
      const auto state = [](DWORD number) { return static_cast<D3DRENDERSTATETYPE>(number); };
      ASSERT_EQ(device->SetRenderState(state(27), withAlpha ? TRUE : FALSE), S_OK);
      ASSERT_EQ(device->SetRenderState(state(19), 5), S_OK);
      ASSERT_EQ(device->SetRenderState(state(20), 6), S_OK);
      ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1), S_OK);
      ASSERT_EQ(device->SetTexture(0, texture), S_OK);
      ASSERT_EQ(device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT), S_OK);
      const TlVertex quad[4] = {{3.5f, 3.5f, 0, 1, 0xFFFFFFFF, 0, 0},
                                {7.5f, 3.5f, 0, 1, 0xFFFFFFFF, 1, 0},
                                {3.5f, 7.5f, 0, 1, 0xFFFFFFFF, 0, 1},
                                {7.5f, 7.5f, 0, 1, 0xFFFFFFFF, 1, 1}};
      ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TlVertex)), S_OK);
      device->SetRenderState(state(27), FALSE);
      const std::vector<std::uint32_t> pixels = Read(back);
      for (int y = 4; y < 8; ++y)
        for (int x = 4; x < 8; ++x) {
          const unsigned char* texel = c.bytes + ((y - 4) / 2 * 2 + (x - 4) / 2) * c.texelBytes;
          const int l = withAlpha ? (texel[0] * texel[1] + 127) / 255 : texel[0];
          const std::uint32_t pixel = pixels[static_cast<std::size_t>(y) * 64 + x];
          if (!withAlpha) {
            EXPECT_EQ(pixel, std::uint32_t(l) << 16 | std::uint32_t(l) << 8 | std::uint32_t(l)) << pool;
          }
          for (int shift : {16, 8, 0})
            EXPECT_NEAR(static_cast<int>(pixel >> shift & 0xFF), l, withAlpha ? 1 : 0)
                << c.format << " " << pool << ": " << x << "," << y << " 0x" << std::hex << pixel;
        }
      device->SetTexture(0, nullptr);
      ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), S_OK);
      for (int y = 0; y < 2; ++y)
        EXPECT_EQ(std::memcmp(static_cast<unsigned char*>(locked.pBits) + y * locked.Pitch, c.bytes + y * rowBytes,
                              rowBytes),
                  0)
            << c.format << " " << pool;
      ASSERT_EQ(texture->UnlockRect(0), S_OK);
      Release(texture);
    }
}

// DXT blocks: whole blocks lock at block corners, go to GL as S3TC through UpdateTexture and a
// partial unlock, and come back byte for byte.
TEST_F(GpuD3D9, DxtBlocksGoUpAsS3tcAndComeBackUnchanged) {
  if (object->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT1) != S_OK)
    GTEST_SKIP() << "no S3TC on this context";
  for (D3DFORMAT format : {D3DFMT_DXT1, D3DFMT_DXT5}) {
    const int blockBytes = format == D3DFMT_DXT1 ? 8 : 16;
    IDirect3DTexture9* staging = nullptr;
    IDirect3DTexture9* shown = nullptr;
    ASSERT_EQ(device->CreateTexture(12, 8, 1, 0, format, D3DPOOL_SYSTEMMEM, &staging, nullptr), S_OK);
    ASSERT_EQ(device->CreateTexture(12, 8, 1, 0, format, D3DPOOL_DEFAULT, &shown, nullptr), S_OK);
    D3DLOCKED_RECT locked{};
    const RECT offGrid{2, 0, 8, 4};
    EXPECT_EQ(staging->LockRect(0, &locked, &offGrid, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(staging->LockRect(0, &locked, nullptr, 0), S_OK);
    ASSERT_EQ(locked.Pitch, 3 * blockBytes);
    std::vector<unsigned char> blocks(static_cast<std::size_t>(6 * blockBytes));
    for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<unsigned char>(i * 29 + 5);
    std::memcpy(locked.pBits, blocks.data(), blocks.size());
    ASSERT_EQ(staging->UnlockRect(0), S_OK);
    ASSERT_EQ(device->UpdateTexture(staging, shown), S_OK);
    ASSERT_EQ(shown->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), S_OK);
    EXPECT_EQ(std::vector<unsigned char>(static_cast<unsigned char*>(locked.pBits),
                                         static_cast<unsigned char*>(locked.pBits) + blocks.size()),
              blocks)
        << format;
    ASSERT_EQ(shown->UnlockRect(0), S_OK);
    // The last block of the second row alone, locked at its corner.
    const RECT last{8, 4, 12, 8};
    ASSERT_EQ(shown->LockRect(0, &locked, &last, 0), S_OK);
    std::memset(locked.pBits, 0x5A, static_cast<std::size_t>(blockBytes));
    ASSERT_EQ(shown->UnlockRect(0), S_OK);
    ASSERT_EQ(shown->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), S_OK);
    const auto* read = static_cast<const unsigned char*>(locked.pBits);
    EXPECT_EQ(std::vector<unsigned char>(read, read + 5 * blockBytes),
              std::vector<unsigned char>(blocks.begin(), blocks.begin() + 5 * blockBytes));
    EXPECT_EQ(std::vector<unsigned char>(read + 5 * blockBytes, read + 6 * blockBytes),
              std::vector<unsigned char>(static_cast<std::size_t>(blockBytes), 0x5A));
    ASSERT_EQ(shown->UnlockRect(0), S_OK);
    Release(shown);
    Release(staging);
  }
}

// ---- the device's states in its clears and draws

using gpu_d3d9_test::ColourVertex;

// A box as two triangles, clockwise on the screen (reversed: counter-clockwise).
std::vector<ColourVertex> Box(float l, float t, float r, float b, DWORD colour,
                              bool reversed = false) {
  const ColourVertex a{l, t, 0, 1, colour}, c{r, t, 0, 1, colour}, d{l, b, 0, 1, colour},
      e{r, b, 0, 1, colour};
  if (reversed) return {a, d, c, c, d, e};
  return {a, c, d, c, e, d};
}

// Each pixel of the first `width` x `height` as inside the rectangle (colour) or not (other).
void ExpectRect(const std::vector<std::uint32_t>& pixels, int width, int height, RECT inside,
                std::uint32_t in, std::uint32_t out) {
  int wrong = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool isIn =
          x >= inside.left && x < inside.right && y >= inside.top && y < inside.bottom;
      wrong += pixels[static_cast<std::size_t>(y) * 64 + x] != (isIn ? in : out);
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(GpuD3D9, ViewportAndScissorRectangleLimitClearsAndDraws) {
  ASSERT_EQ(device->ColorFill(back, nullptr, 0xFF000000), S_OK);
  const D3DVIEWPORT9 viewport{10, 10, 20, 20, 0.0f, 1.0f};
  ASSERT_EQ(device->SetViewport(&viewport), S_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), S_OK);
  ExpectRect(Read(back), 64, 48, {10, 10, 30, 30}, 0xFF0000u, 0u);
  // Pre-transformed positions stay pixels of the target; the viewport only cuts.
  ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), S_OK);
  std::vector<ColourVertex> box = Box(0, 0, 20, 20, 0xFF00FF00);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, box.data(), sizeof(ColourVertex)), S_OK);
  std::vector<std::uint32_t> pixels = Read(back);
  EXPECT_EQ(pixels[10 * 64 + 10], 0x00FF00u);
  EXPECT_EQ(pixels[19 * 64 + 19], 0x00FF00u);
  EXPECT_EQ(pixels[20 * 64 + 20], 0xFF0000u);
  EXPECT_EQ(pixels[9 * 64 + 9], 0u);
  // The scissor rectangle counts only while its test is on.
  const RECT scissor{20, 0, 64, 25};
  ASSERT_EQ(device->SetScissorRect(&scissor), S_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), S_OK);
  ExpectRect(Read(back), 64, 48, {10, 10, 30, 30}, 0x0000FFu, 0u);
  ASSERT_EQ(device->SetRenderState(174, TRUE), S_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0), S_OK);
  pixels = Read(back);
  EXPECT_EQ(pixels[10 * 64 + 20], 0xFFFFFFu);
  EXPECT_EQ(pixels[24 * 64 + 29], 0xFFFFFFu);
  EXPECT_EQ(pixels[25 * 64 + 29], 0x0000FFu);
  EXPECT_EQ(pixels[10 * 64 + 19], 0x0000FFu);
  // A new render target 0 brings the viewport back to the whole surface.
  ASSERT_EQ(device->SetRenderState(174, FALSE), S_OK);
  ASSERT_EQ(device->SetRenderTarget(0, back), S_OK);
  D3DVIEWPORT9 whole{};
  ASSERT_EQ(device->GetViewport(&whole), S_OK);
  EXPECT_EQ(whole.Width, 64u);
  EXPECT_EQ(whole.Height, 48u);
}

TEST_F(GpuD3D9, CullModesFollowTheScreenWinding) {
  ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), S_OK);
  struct Case {
    DWORD cull;
    bool clockwiseShown, counterShown;
  } cases[] = {{1, true, true}, {2, false, true}, {3, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cull);
    ASSERT_EQ(device->ColorFill(back, nullptr, 0xFF000000), S_OK);
    ASSERT_EQ(device->SetRenderState(22, c.cull), S_OK);
    std::vector<ColourVertex> boxes = Box(0, 0, 10, 10, 0xFFFFFFFF);
    const std::vector<ColourVertex> reversed = Box(20, 0, 30, 10, 0xFFFFFFFF, true);
    boxes.insert(boxes.end(), reversed.begin(), reversed.end());
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 4, boxes.data(), sizeof(ColourVertex)),
              S_OK);
    const std::vector<std::uint32_t> pixels = Read(back);
    EXPECT_EQ(pixels[5 * 64 + 5], c.clockwiseShown ? 0xFFFFFFu : 0u);
    EXPECT_EQ(pixels[5 * 64 + 25], c.counterShown ? 0xFFFFFFu : 0u);
  }
}

TEST_F(GpuD3D9, AlphaTestDiscardsThePixelsItRefuses) {
  ASSERT_EQ(device->ColorFill(back, nullptr, 0xFF000000), S_OK);
  ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), S_OK);
  ASSERT_EQ(device->SetRenderState(15, TRUE), S_OK);  // ALPHATESTENABLE
  ASSERT_EQ(device->SetRenderState(24, 0x80), S_OK);  // ALPHAREF
  ASSERT_EQ(device->SetRenderState(25, 7), S_OK);     // GREATEREQUAL
  std::vector<ColourVertex> boxes = Box(0, 0, 10, 10, 0x80FF0000);
  const std::vector<ColourVertex> faint = Box(20, 0, 30, 10, 0x7F00FF00);
  boxes.insert(boxes.end(), faint.begin(), faint.end());
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 4, boxes.data(), sizeof(ColourVertex)),
            S_OK);
  std::vector<std::uint32_t> pixels = Read(back);
  EXPECT_EQ(pixels[5 * 64 + 5], 0xFF0000u);
  EXPECT_EQ(pixels[5 * 64 + 25], 0u);
  ASSERT_EQ(device->SetRenderState(15, FALSE), S_OK);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 4, boxes.data(), sizeof(ColourVertex)),
            S_OK);
  pixels = Read(back);
  EXPECT_EQ(pixels[5 * 64 + 25], 0x00FF00u);
}

// "Greater than 0" under a blend that keeps the target where the source alpha is 0 can change
// no pixel: such draws leave the test out of their program. Where the blend would write an
// alpha-0 pixel (no blend, another test, depth writes, an alpha channel blended otherwise)
// the test stays, and the pixels are the same either way.
TEST_F(GpuD3D9, AGreaterThanZeroTestIsLeftOutOnlyWhereItCanChangeNoPixel) {
  auto* x8 = dynamic_cast<zd_gpu::Surface*>(back);
  ASSERT_NE(x8, nullptr);
  IDirect3DSurface9* a8Surface = nullptr;
  ASSERT_EQ(device->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &a8Surface, nullptr),
            S_OK);
  auto* a8 = dynamic_cast<zd_gpu::Surface*>(a8Surface);
  ASSERT_NE(a8, nullptr);
  constexpr DWORD kTest = 15, kRef = 24, kFunc = 25, kBlend = 27, kSrc = 19, kDest = 20, kWrite = 168,
                  kSeparate = 206, kSrcAlpha = 207, kDestAlpha = 208;
  struct Case {
    const char* what;
    std::vector<std::pair<DWORD, DWORD>> states;
    zd_gpu::Surface* target;
    bool depthWrites, changesNothing;
  };
  const std::vector<std::pair<DWORD, DWORD>> overBlend = {{kTest, 1}, {kFunc, 5}, {kRef, 0}, {kBlend, 1}, {kSrc, 5}, {kDest, 6}};
  const auto with = [&](std::vector<std::pair<DWORD, DWORD>> more) {
    std::vector<std::pair<DWORD, DWORD>> all = overBlend;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  const Case cases[] = {
      {"test off", {{kTest, 0}, {kFunc, 1}}, x8, false, true},
      {"always", {{kTest, 1}, {kFunc, 8}, {kRef, 200}}, x8, true, true},
      {"greater 0 over source-alpha blend", overBlend, x8, false, true},
      {"additive blend", with({{kDest, 2}}), x8, false, true},
      {"no blend", with({{kBlend, 0}}), x8, false, false},
      {"greater 1", with({{kRef, 1}}), x8, false, false},
      {"greater-equal 0", with({{kFunc, 7}}), x8, false, false},
      {"one, zero", with({{kSrc, 2}, {kDest, 1}}), x8, false, false},
      {"depth writes", overBlend, x8, true, false},
      {"nothing written", with({{kBlend, 0}, {kWrite, 0}}), x8, false, true},
      {"alpha blended one, zero: hidden by X8", with({{kSeparate, 1}, {kSrcAlpha, 2}, {kDestAlpha, 1}}), x8, false, true},
      {"alpha blended one, zero into A8", with({{kSeparate, 1}, {kSrcAlpha, 2}, {kDestAlpha, 1}}), a8, false, false},
      {"alpha blended like colour into A8", overBlend, a8, false, true},
  };
  for (const Case& c : cases) {
    zd_gpu::D3D9States states;
    for (const auto& [state, value] : c.states)
      ASSERT_EQ(states.SetRenderState(static_cast<D3DRENDERSTATETYPE>(state), value), S_OK);
    EXPECT_EQ(zd_gpu::D3D9AlphaTestChangesNothing(states, c.target, c.depthWrites), c.changesNothing) << c.what;
  }
  a8Surface->Release();

  // Pixels: an alpha-0 red texel beside an opaque green one over grey, through the first stage
  // and through generated stages (alpha modulated by the diffuse colour).
  const std::uint32_t texels[2] = {0x00FF0000, 0xFF00FF00};
  IDirect3DTexture9* texture = MakeTexels(2, 1, texels);
  ASSERT_NE(texture, nullptr);
  ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1), S_OK);
  ASSERT_EQ(device->SetTexture(0, texture), S_OK);
  ASSERT_EQ(device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT), S_OK);
  const TlVertex quad[4] = {{3.5f, 3.5f, 0, 1, 0xFFFFFFFF, 0, 0},
                            {7.5f, 3.5f, 0, 1, 0xFFFFFFFF, 1, 0},
                            {3.5f, 5.5f, 0, 1, 0xFFFFFFFF, 0, 1},
                            {7.5f, 5.5f, 0, 1, 0xFFFFFFFF, 1, 1}};
  struct Draw {
    const char* what;
    DWORD test, blend;
    std::uint32_t left;
  };
  const Draw draws[] = {{"greater 0, blended", 1, 1, 0x404040}, {"greater 0, not blended", 1, 0, 0x404040},
                        {"no test, not blended", 0, 0, 0xFF0000}, {"no test, blended", 0, 1, 0x404040}};
  for (DWORD alphaOp : {DWORD{D3DTOP_SELECTARG1}, DWORD{D3DTOP_MODULATE}}) {
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_ALPHAOP, alphaOp), S_OK);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE), S_OK);
    for (const Draw& d : draws) {
      ASSERT_EQ(device->ColorFill(back, nullptr, 0xFF404040), S_OK);
      device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(kTest), d.test);
      device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(kFunc), 5);
      device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(kRef), 0);
      device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(kBlend), d.blend);
      device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(kSrc), 5);
      device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(kDest), 6);
      ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TlVertex)), S_OK);
      const std::vector<std::uint32_t> pixels = Read(back);
      for (int y = 4; y < 6; ++y) {
        EXPECT_EQ(pixels[static_cast<std::size_t>(y) * 64 + 4], d.left) << d.what << ", alpha op " << alphaOp;
        EXPECT_EQ(pixels[static_cast<std::size_t>(y) * 64 + 7], 0x00FF00u) << d.what << ", alpha op " << alphaOp;
      }
      EXPECT_EQ(pixels[3 * 64 + 3], 0x404040u) << d.what;
    }
  }
  device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(kTest), 0);
  device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(kBlend), 0);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTexture(0, nullptr);
  texture->Release();
}

// The 40-byte vertex of two coordinate sets with a specular colour: stage 0 reads the set its
// coordinate index names, through the sampler's address mode.
TEST_F(GpuD3D9, TwoSetVerticesSampleTheStagesCoordinateSetWithItsAddressMode) {
  const std::uint32_t texels[2] = {0xFFFF0000, 0xFF0000FF};
  IDirect3DTexture9* texture = MakeTexels(2, 1, texels);
  ASSERT_NE(texture, nullptr);
  struct Vertex40 {
    float x, y, z, rhw;
    DWORD diffuse, specular;
    float u0, v0, u1, v1;
  };
  static_assert(sizeof(Vertex40) == 40);
  // Set 0 spans the texture twice across the quad, set 1 once; pixel centres fall on texel
  // centres.
  const auto quad = [](float l, float r) {
    return std::vector<Vertex40>{
        {l, 0, 0, 1, 0xFFFFFFFF, 0, 0, 0, 0, 0}, {r, 0, 0, 1, 0xFFFFFFFF, 0, 2, 0, 1, 0},
        {l, 4, 0, 1, 0xFFFFFFFF, 0, 0, 1, 0, 1}, {r, 0, 0, 1, 0xFFFFFFFF, 0, 2, 0, 1, 0},
        {r, 4, 0, 1, 0xFFFFFFFF, 0, 2, 1, 1, 1}, {l, 4, 0, 1, 0xFFFFFFFF, 0, 0, 1, 0, 1}};
  };
  ASSERT_EQ(device->SetFVF(0x2C4), S_OK);
  ASSERT_EQ(device->SetTexture(0, texture), S_OK);
  ASSERT_EQ(device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT), S_OK);
  struct Case {
    DWORD coordinates, address;
    std::uint32_t expected[8];
  } cases[] = {
      {0,
       1,
       {0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF, 0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF}},  // wrap
      {0,
       3,
       {0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF}},  // clamp
      {1,
       1,
       {0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF}},  // set 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.coordinates * 10 + c.address);
    ASSERT_EQ(device->ColorFill(back, nullptr, 0xFF000000), S_OK);
    ASSERT_EQ(device->SetTextureStageState(0, 11, c.coordinates), S_OK);
    ASSERT_EQ(device->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address), S_OK);
    const std::vector<Vertex40> vertices = quad(-0.5f, 7.5f);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, vertices.data(), sizeof(Vertex40)),
              S_OK);
    const std::vector<std::uint32_t> pixels = Read(back);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(pixels[2 * 64 + x], c.expected[x]) << x;
  }
  // Three coordinate sets are not a format this device draws.
  std::vector<Vertex40> vertices = quad(-0.5f, 7.5f);
  ASSERT_EQ(device->SetFVF(0x3C4), S_OK);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, vertices.data(), sizeof(Vertex40)),
            D3DERR_INVALIDCALL);
  device->SetTexture(0, nullptr);
  texture->Release();
}

TEST_F(GpuD3D9, StatesLightsAndMaterialAreKeptAsSet) {
  DWORD value = 0;
  ASSERT_EQ(device->GetRenderState(22, &value), S_OK);
  EXPECT_EQ(value, 3u) << "Direct3D 9 culls counter-clockwise faces at first";
  ASSERT_EQ(device->SetSamplerState(258, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR), S_OK);
  ASSERT_EQ(device->GetSamplerState(258, D3DSAMP_MAGFILTER, &value), S_OK);
  EXPECT_EQ(value, D3DTEXF_LINEAR);
  EXPECT_EQ(device->SetSamplerState(16, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR), D3DERR_INVALIDCALL);
  D3DMATERIAL9 material{};
  material.Power = 12.0f;
  ASSERT_EQ(device->SetMaterial(&material), S_OK);
  D3DMATERIAL9 read{};
  ASSERT_EQ(device->GetMaterial(&read), S_OK);
  EXPECT_EQ(read.Power, 12.0f);
  D3DLIGHT9 light{};
  EXPECT_EQ(device->SetLight(0, &light), D3DERR_INVALIDCALL) << "a light needs a type";
  light.Type = 1;
  EXPECT_EQ(device->SetLight(0, &light), S_OK);
  EXPECT_EQ(device->LightEnable(7, TRUE), S_OK);
  D3DMATRIX identity{};
  EXPECT_EQ(device->SetTransform(256, &identity), S_OK);
  const float four[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(device->SetPixelShaderConstantF(222, four, 2), S_OK);
  EXPECT_EQ(device->SetPixelShaderConstantF(223, four, 2), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->SetVertexShaderConstantF(254, four, 2), S_OK);
  const BOOL flags[2] = {TRUE, FALSE};
  EXPECT_EQ(device->SetVertexShaderConstantB(15, flags, 2), D3DERR_INVALIDCALL);
}

// The six constant files reach a program as its uniform blocks: a pixel shader that reads the
// float, int and bool files of both stages paints what was set.
TEST_F(GpuD3D9, ConstantFilesAreTheProgramsUniformBlocks) {
  zd_gpu::D3D9States states;
  const float colour[4] = {64 / 255.0f, 128 / 255.0f, 192 / 255.0f, 1.0f};
  const int counts[4] = {0, 0, 3, 0};
  const BOOL on = TRUE;
  const float lift[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  ASSERT_EQ(states.SetConstants(3, 220, colour, 1), S_OK);  // pixel float 220
  ASSERT_EQ(states.SetConstants(4, 15, counts, 1), S_OK);   // pixel int 15
  ASSERT_EQ(states.SetConstants(5, 9, &on, 1), S_OK);       // pixel bool 9
  ASSERT_EQ(states.SetConstants(0, 255, lift, 1), S_OK);    // vertex float 255
  const BOOL vertexOn = TRUE;
  ASSERT_EQ(states.SetConstants(2, 1, &vertexOn, 1), S_OK);  // vertex bool 1
  const char* vertexSource = R"(#version 330 core
layout(std140) uniform VSConstants0 { vec4 VertexFloat[256]; };
layout(std140) uniform VSConstants2 { int VertexBool[16]; };
void main() {
  vec2 corner = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));
  gl_Position = vec4(corner + VertexFloat[255].xy, 0.0, VertexBool[1] != 0 ? 1.0 : 0.0);
}
)";
  const char* pixelSource = R"(#version 330 core
layout(std140) uniform PSConstants0 { vec4 PixelFloat[224]; };
layout(std140) uniform PSConstants1 { ivec4 PixelInt[16]; };
layout(std140) uniform PSConstants2 { int PixelBool[16]; };
out vec4 result;
void main() {
  result = PixelBool[9] != 0 && PixelInt[15].z == 3 ? PixelFloat[220] : vec4(1.0, 0.0, 1.0, 1.0);
}
)";
  const GLuint vs = zd_gpu::CompileSource(GL_VERTEX_SHADER, vertexSource);
  const GLuint ps = zd_gpu::CompileSource(GL_FRAGMENT_SHADER, pixelSource);
  ASSERT_NE(vs, 0u);
  ASSERT_NE(ps, 0u);
  {
    zd_gpu::ProgramCache programs;
    const GLuint program = programs.Link(vs, ps);
    ASSERT_NE(program, 0u);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<zd_gpu::Surface*>(back)->Framebuffer());
    glViewport(0, 0, 64, 48);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glUseProgram(program);
    states.BindConstants();
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glDeleteVertexArrays(1, &vao);
    zd_gpu::ForgetDrawState();
  }
  glDeleteShader(vs);
  glDeleteShader(ps);
  const std::vector<std::uint32_t> pixels = Read(back);
  EXPECT_EQ(pixels[20 * 64 + 30], 0x4080C0u);
}

}  // namespace

namespace {

// The lit pixels of the top-left 48 x 40.
std::set<std::pair<int, int>> LitPixels(const std::vector<std::uint32_t>& pixels) {
  std::set<std::pair<int, int>> lit;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 48; ++x)
      if (pixels[static_cast<std::size_t>(y) * 64 + x] != 0) lit.insert({x, y});
  return lit;
}

}  // namespace

// Lines light the pixels whose diamond (about the whole-coordinate centre) they leave; an end on
// a diamond's corner has left the one behind it and not entered the one ahead; a point lights
// its own pixel. Through the first-stage drawer and through the generated stages alike.
TEST_F(GpuD3D9, LinesLeaveTheirDiamondsAndPointsLightTheirPixel) {
  ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), S_OK);
  const DWORD white = 0xFFFFFFFF;
  const ColourVertex lines[] = {
      {0, 5, 0, 1, white},     {9.9f, 5, 0, 1, white},    // columns 0..9
      {10, 7, 0, 1, white},    {0.1f, 7, 0, 1, white},    // columns 1..10
      {20, 0, 0, 1, white},    {20, 9.9f, 0, 1, white},   // rows 0..9
      {5.5f, 12, 0, 1, white}, {26.5f, 12, 0, 1, white},  // a span: columns 6..26
  };
  const ColourVertex points[] = {{30, 30, 0, 1, white}, {31, 32, 0, 1, white}, {40, 20, 0, 1, white}};
  std::set<std::pair<int, int>> want;
  for (int x = 0; x <= 9; ++x) want.insert({x, 5});
  for (int x = 1; x <= 10; ++x) want.insert({x, 7});
  for (int y = 0; y <= 9; ++y) want.insert({20, y});
  for (int x = 6; x <= 26; ++x) want.insert({x, 12});
  want.insert({{30, 30}, {31, 32}, {40, 20}});
  for (const bool stages : {false, true}) {
    SCOPED_TRACE(stages ? "generated stages" : "first-stage drawer");
    // Diffuse alone on stage 0 is more than the first-stage drawer takes.
    ASSERT_EQ(device->SetTextureStageState(0, 1, stages ? 3 : 4), S_OK);
    ASSERT_EQ(device->ColorFill(back, nullptr, 0xFF000000), S_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_LINELIST, 4, lines, sizeof(ColourVertex)), S_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 3, points, sizeof(ColourVertex)), S_OK);
    EXPECT_EQ(LitPixels(Read(back)), want);
  }
}

// Culling of pre-transformed triangles through the generated stages too.
TEST_F(GpuD3D9, CullModesHoldForGeneratedStages) {
  ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), S_OK);
  ASSERT_EQ(device->SetTextureStageState(0, 1, 3), S_OK);
  for (DWORD cull : {1u, 2u, 3u}) {
    SCOPED_TRACE(cull);
    ASSERT_EQ(device->ColorFill(back, nullptr, 0xFF000000), S_OK);
    ASSERT_EQ(device->SetRenderState(22, cull), S_OK);
    std::vector<ColourVertex> boxes = Box(0, 0, 10, 10, 0xFFFFFFFF);
    const std::vector<ColourVertex> reversed = Box(20, 0, 30, 10, 0xFFFFFFFF, true);
    boxes.insert(boxes.end(), reversed.begin(), reversed.end());
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 4, boxes.data(), sizeof(ColourVertex)), S_OK);
    const std::vector<std::uint32_t> pixels = Read(back);
    EXPECT_EQ(pixels[5 * 64 + 5], cull != 2 ? 0xFFFFFFu : 0u);
    EXPECT_EQ(pixels[5 * 64 + 25], cull != 3 ? 0xFFFFFFu : 0u);
  }
}

// A 3 x 2 grid of vertices as one strip through 16-bit indices covers its rectangle; an index
// past the vertices is refused.
TEST_F(GpuD3D9, IndexedVerticesFromMemoryDrawAStrip) {
  ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), S_OK);
  ASSERT_EQ(device->SetRenderState(22, 1), S_OK);
  ASSERT_EQ(device->ColorFill(back, nullptr, 0xFF000000), S_OK);
  std::vector<ColourVertex> grid;
  for (int row = 0; row < 2; ++row)
    for (int column = 0; column < 3; ++column)
      grid.push_back({4.0f + 10.0f * column, 6.0f + 12.0f * row, 0, 1, 0xFF00FF00});
  const std::uint16_t indices[] = {3, 0, 4, 1, 5, 2};
  ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, 6, 4, indices, D3DFMT_INDEX16, grid.data(),
                                           sizeof(ColourVertex)),
            S_OK);
  ExpectRect(Read(back), 64, 48, {4, 6, 24, 18}, 0x00FF00u, 0u);
  const std::uint16_t past[] = {3, 0, 6};
  EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, 6, 1, past, D3DFMT_INDEX16, grid.data(),
                                           sizeof(ColourVertex)),
            D3DERR_INVALIDCALL);
}
