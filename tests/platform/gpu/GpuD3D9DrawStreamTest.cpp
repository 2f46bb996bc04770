// The Direct3D 9 device's draws from memory one after the other: thousands of small draws,
// more than the vertex stream holds at once, each keep their own vertices, stage set-up and
// texture factor, whether the first-stage drawer or the generated stages draw them.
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

}  // namespace
