// The Direct3D 9 device's draws from memory one after the other: thousands of small draws,
// more than the vertex stream holds at once, each keep their own vertices, stage set-up and
// texture factor, whether the first-stage drawer or the generated stages draw them; and no
// draw's scissor rectangle, alpha test or colour source reaches the draws and clears after it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/d3d9/D3D9TextureStages.h"
#include "tests/platform/gpu/GpuD3D9DeviceFixture.h"

namespace {

using gpu_d3d9_test::ColourVertex;

constexpr auto kTextureFactor = static_cast<D3DRENDERSTATETYPE>(60);

class GpuD3D9DrawStream : public gpu_d3d9_test::DeviceOnWindow {};

// A colour of its own for every pixel of the 64 x 48 target (no two alike).
std::uint32_t ColourOf(std::uint32_t index) { return (index * 0x050A0Fu + 0x102030u) & 0xFFFFFFu; }

TEST_F(GpuD3D9DrawStream, EveryPixelOfThousandsOfSmallDrawsKeepsItsOwnDrawsColour) {
  ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), S_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), S_OK);
  ASSERT_EQ(device->BeginScene(), S_OK);
  // 3072 one-pixel boxes of 80 bytes: the stream fills several times over. Three kinds take
  // turns: the initial stages (the first-stage drawer), stage 0 selecting the diffuse colour,
  // and stage 0 selecting the texture factor, set anew for each draw.
  for (std::uint32_t i = 0; i < 64 * 48; ++i) {
    const float x = static_cast<float>(i % 64), y = static_cast<float>(i / 64);
    const std::uint32_t colour = ColourOf(i);
    const int kind = static_cast<int>(i % 3);
    const DWORD diffuse = kind == 2 ? 0xFF808080u : 0xFF000000u | colour;
    if (kind == 0) {
      ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE), S_OK);
      ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE), S_OK);
    } else {
      ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), S_OK);
      ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLORARG1, kind == 1 ? D3DTA_DIFFUSE : D3DTA_TFACTOR), S_OK);
      if (kind == 2) {
        ASSERT_EQ(device->SetRenderState(kTextureFactor, 0xFF000000u | colour), S_OK);
      }
    }
    const ColourVertex box[4] = {
        {x, y, 0, 1, diffuse}, {x + 1, y, 0, 1, diffuse}, {x, y + 1, 0, 1, diffuse}, {x + 1, y + 1, 0, 1, diffuse}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, box, sizeof(ColourVertex)), S_OK);
  }
  ASSERT_EQ(device->EndScene(), S_OK);
  const std::vector<std::uint32_t> pixels = Read();
  ASSERT_EQ(pixels.size(), std::size_t{64 * 48});
  int wrong = 0;
  for (std::uint32_t i = 0; i < 64 * 48; ++i)
    if (pixels[i] != ColourOf(i) && ++wrong <= 5)
      ADD_FAILURE() << "pixel (" << i % 64 << ", " << i / 64 << "): " << std::hex << pixels[i] << " instead of "
                    << ColourOf(i);
  EXPECT_EQ(wrong, 0);
}

// Whole-target boxes in turn through the first-stage drawer (the initial stages, no texture)
// and the generated stages (stage 0 selecting the diffuse colour), each after a clear to black.
// Pixel (10, 10) lies inside the scissor rectangle (the left half), (50, 10) outside.
TEST_F(GpuD3D9DrawStream, NoDrawKeepsTheScissorAlphaTestOrColourOfTheDrawBefore) {
  constexpr auto kScissorTestEnable = static_cast<D3DRENDERSTATETYPE>(174);
  constexpr auto kAlphaTestEnable = static_cast<D3DRENDERSTATETYPE>(15);
  constexpr auto kAlphaRef = static_cast<D3DRENDERSTATETYPE>(24);
  constexpr auto kAlphaFunc = static_cast<D3DRENDERSTATETYPE>(25);
  constexpr DWORD kGreater = 5;
  struct Case {
    bool stages, scissor, alphaTest, diffuse;
    DWORD colour;  // of the vertices with a diffuse colour
    std::uint32_t inside, outside;
  };
  // Alpha 0x40 fails "greater than 0x80"; a vertex without a diffuse colour is opaque white.
  const Case cases[] = {
      {false, true, false, true, 0xFFFF0000u, 0xFF0000u, 0u},
      {false, false, false, true, 0xFF00FF00u, 0x00FF00u, 0x00FF00u},
      {true, true, true, true, 0x400000FFu, 0u, 0u},
      {true, false, false, true, 0x400000FFu, 0x0000FFu, 0x0000FFu},
      {false, false, true, false, 0, 0xFFFFFFu, 0xFFFFFFu},
      {true, true, false, false, 0, 0xFFFFFFu, 0u},
      {false, false, true, true, 0x40FFFF00u, 0u, 0u},
      {false, false, false, true, 0x40FFFF00u, 0xFFFF00u, 0xFFFF00u},
      {true, false, true, false, 0, 0xFFFFFFu, 0xFFFFFFu},
      {true, false, false, true, 0xFF00FFFFu, 0x00FFFFu, 0x00FFFFu},
  };
  const RECT leftHalf{0, 0, 32, 48};
  ASSERT_EQ(device->SetScissorRect(&leftHalf), S_OK);
  ASSERT_EQ(device->SetRenderState(kAlphaRef, 0x80), S_OK);
  ASSERT_EQ(device->SetRenderState(kAlphaFunc, kGreater), S_OK);
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(row++);
    ASSERT_EQ(device->SetRenderState(kScissorTestEnable, FALSE), S_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), S_OK);
    ASSERT_EQ(device->SetRenderState(kScissorTestEnable, c.scissor ? TRUE : FALSE), S_OK);
    ASSERT_EQ(device->SetRenderState(kAlphaTestEnable, c.alphaTest ? TRUE : FALSE), S_OK);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, c.stages ? D3DTOP_SELECTARG1 : D3DTOP_MODULATE), S_OK);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLORARG1, c.stages ? D3DTA_DIFFUSE : D3DTA_TEXTURE), S_OK);
    if (c.diffuse) {
      const ColourVertex box[4] = {{0, 0, 0, 1, c.colour}, {64, 0, 0, 1, c.colour}, {0, 48, 0, 1, c.colour},
                                   {64, 48, 0, 1, c.colour}};
      ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), S_OK);
      ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, box, sizeof(ColourVertex)), S_OK);
    } else {
      const float box[4][4] = {{0, 0, 0, 1}, {64, 0, 0, 1}, {0, 48, 0, 1}, {64, 48, 0, 1}};
      ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW), S_OK);
      ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, box, sizeof box[0]), S_OK);
    }
    const std::vector<std::uint32_t> pixels = Read();
    ASSERT_EQ(pixels.size(), std::size_t{64 * 48});
    EXPECT_EQ(pixels[10 * 64 + 10], c.inside);
    EXPECT_EQ(pixels[10 * 64 + 50], c.outside);
  }
}

}  // namespace
