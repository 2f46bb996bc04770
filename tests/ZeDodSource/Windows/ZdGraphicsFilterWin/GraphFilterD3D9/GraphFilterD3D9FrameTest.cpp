// The frame of a Direct3D 9 filter run on a real device: the plan's passes and work flag, the
// draw state a run changes and puts back, the work textures and their table, and the filter
// shaders' cache and log line.
#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel32/Kernel32Debug.h"
#include "tests/ZeDodSource/Windows/ZdGraphicsFilterWin/GraphFilterD3D9/GraphFilterD3D9Support.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace graph_filter_d3d9 {
namespace {

using namespace ZeDod;

class Direct3D9FilterFrame : public Direct3D9Filters {};

TEST_F(Direct3D9FilterFrame, ThePlanCountsThePassesAndTheRunPutsTheDrawStateBack) {
  struct Case {
    int type, hsbMode, left, destX, passes;
  };
  // The blur and the two-step hue filter run two passes, the hue filter's locked mode one;
  // every run has the work flag, whether the destination point moves or not.
  const Case cases[] = {{1, 0, 0, 0, 2}, {5, 0, 0, 0, 2}, {5, 1, 0, 0, 1}, {23, 0, 0, 0, 2},
                        {23, 1, 0, 0, 1}, {6, 0, 0, 0, 1}, {2, 0, 0, 0, 1},  {0, 0, 4, 9, 1}};
  SetBlendModeState(1, 128);
  SetTextureFilterMode(0);
  SetAlphaTestState(5, 16);
  IDirect3DSurface9* const target = D3D9DeviceState.RenderTargets[0];
  ASSERT_NE(target, nullptr);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.type);
    GraphFilterContext context{};
    context.Type = k.type;
    context.Left = k.left;
    context.Right = k.left + 16;
    context.Bottom = 16;
    context.DestX = k.destX;
    GraphFilterParams params{};
    params.HsbMode = k.hsbMode;
    ASSERT_EQ(Graphics_D3D9_Filter_Plan(&context, &params), 0);
    EXPECT_EQ(context.PassCount, k.passes);
    EXPECT_EQ(context.WorkFlag, 1);
    // During the run: colour and alpha copied, bilinear, every pixel passes the alpha test.
    int mode = 0, parameter = 0;
    GetBlendModeState(&mode, &parameter);
    EXPECT_EQ(mode, 14);
    EXPECT_EQ(parameter, 255);
    EXPECT_EQ(GetDrawSettings().SamplingMode, 1);
    EXPECT_EQ(GetDrawSettings().AlphaTestMode, 8);
    ASSERT_EQ(Graphics_D3D9_Filter_ReleaseWork(&context), 0);
    GetBlendModeState(&mode, &parameter);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(parameter, 128);
    EXPECT_EQ(GetDrawSettings().SamplingMode, 0);
    EXPECT_EQ(GetDrawSettings().AlphaTestMode, 5);
    EXPECT_EQ(GetDrawSettings().AlphaTestRef, 16);
    EXPECT_EQ(D3D9DeviceState.RenderTargets[0], target);
  }
}

TEST_F(Direct3D9FilterFrame, AWorkTextureIsMadeAtPowersOfTwoAndReusedUntilDeleted) {
  const HandleValue work = Graphics_D3D9_Filter_GetWorkTexture(0, 32, 300, 200, 0);
  ASSERT_GE(work, 0);
  int width = 0, height = 0;
  ASSERT_EQ(QueryGraphSize(work, &width, &height), 0);
  EXPECT_EQ(width, 512);
  EXPECT_EQ(height, 256);
  EXPECT_EQ(GetGraphRecord(work, 0)->Shared->Request.DrawTarget, 1);
  // Any size of the same powers, the same slot and kind: the same texture.
  EXPECT_EQ(Graphics_D3D9_Filter_GetWorkTexture(0, 32, 512, 129, 0), work);
  // The other slot, a float texture and 32-bit float channels are entries of their own.
  const HandleValue other = Graphics_D3D9_Filter_GetWorkTexture(0, 32, 300, 200, 1);
  const HandleValue half = Graphics_D3D9_Filter_GetWorkTexture(1, 16, 300, 200, 0);
  const HandleValue full = Graphics_D3D9_Filter_GetWorkTexture(1, 32, 300, 200, 0);
  for (const HandleValue h : {other, half, full}) {
    EXPECT_GE(h, 0);
    EXPECT_NE(h, work);
  }
  EXPECT_NE(half, full);
  // The table's entry: [float][32-bit][9][8][slot].
  EXPECT_EQ(D3D9FilterWorkTextureTable()[((0 * 2 + 0) * 18 + 9) * 18 * 2 + 8 * 2 + 0], work);
  EXPECT_EQ(D3D9FilterWorkTextureTable()[((1 * 2 + 1) * 18 + 9) * 18 * 2 + 8 * 2 + 0], full);
  // A deleted work texture leaves its entry empty, and the next request makes a new one.
  ASSERT_EQ(DeleteGraph(work), 0);
  EXPECT_EQ(D3D9FilterWorkTextureTable()[(9 * 18 + 8) * 2], -1);
  const HandleValue again = Graphics_D3D9_Filter_GetWorkTexture(0, 32, 300, 200, 0);
  EXPECT_GE(again, 0);
  EXPECT_NE(again, work);
  // Beyond the table's sizes: none.
  EXPECT_EQ(Graphics_D3D9_Filter_GetWorkTexture(0, 32, 262145, 4, 0), -1);
}

TEST_F(Direct3D9FilterFrame, AFilterShaderIsCachedAndAMissingOneIsLogged) {
  const int mono = Graphics_D3D9_Filter_GetShader("Mono.pso");
  ASSERT_GT(mono, 0);
  EXPECT_EQ(Graphics_D3D9_Filter_GetShader("Mono.pso"), mono);
  ASSERT_NE(GetShaderRecord(mono), nullptr);
  EXPECT_EQ(GetShaderRecord(mono)->Kind, 1);
  std::string seen;
  SetLogOutputEnabled(1);
  ZdSetDebugOutputCapture([&](std::string_view text) { seen += text; });
  EXPECT_EQ(Graphics_D3D9_Filter_GetShader("Missing_PS.pso"), -1);
  ZdSetDebugOutputCapture({});
  SetLogOutputEnabled(0);
  EXPECT_NE(seen.find("フィルター用シェーダーの作成に失敗しました Missing_PS.pso"), std::string::npos) << seen;
  // A deleted shader is loaded again.
  ASSERT_EQ(ReleaseHandle(mono, 0, 0), 0);
  const int again = Graphics_D3D9_Filter_GetShader("Mono.pso");
  EXPECT_GT(again, 0);
  EXPECT_NE(again, mono);
}


// A kind puts back the user-shader bindings it used: after the level filter (curve in slot 1)
// slots 0 and 1 and the user pixel shader hold what they held before.
TEST_F(Direct3D9FilterFrame, TheLevelFilterLeavesTheUserSlotsAsTheyWere) {
  const HandleValue first = zd_filter_test::GraphOf(zd_filter_test::RandomPixels(8, 8, 1));
  const HandleValue second = zd_filter_test::GraphOf(zd_filter_test::RandomPixels(8, 8, 2));
  const HandleValue graph = zd_filter_test::GraphOf(zd_filter_test::RandomPixels(64, 64, 3));
  ASSERT_EQ(SetShaderTextureSlot(0, first), 0);
  ASSERT_EQ(SetShaderTextureSlot(1, second), 0);
  ASSERT_EQ(ApplyGraphFilter(graph, 7, 20, 230, 150, 10, 240), 0);
  const UserShaderState& user = GetDraw3DState().Shaders;
  EXPECT_EQ(user.TextureSlots[0], first);
  EXPECT_EQ(user.TextureSlots[1], second);
  EXPECT_EQ(user.Pixel, 0);
  // Empty slots stay empty.
  SetShaderTextureSlot(0, -1);
  SetShaderTextureSlot(1, -1);
  ASSERT_EQ(ApplyGraphFilter(graph, 7, 20, 230, 150, 10, 240), 0);
  EXPECT_EQ(user.TextureSlots[0], 0);
  EXPECT_EQ(user.TextureSlots[1], 0);
  for (const HandleValue h : {first, second, graph}) DeleteGraph(h);
}

// YUV to RGB without a chroma graph: type 13 writes no constant; type 15 (alpha in the right
// half) writes c0 = (0, 0, half the used width fraction, 0) into the filters' set and gives
// the register up after its draw.
TEST_F(Direct3D9FilterFrame, YuvConstantsAreWrittenOnlyForTheAlphaFormAndGivenUp) {
  const auto& block = D3D9ShaderConstants.Files[kD3D9PixelFloat][1];
  const float marker[4] = {7.0f, 7.0f, 7.0f, 7.0f};
  Graphics_D3D9_ShaderConstants_Set(&D3D9ShaderConstants, kD3D9PixelFloat, 1, 0, marker, 1, 1);
  Graphics_D3D9_ShaderConstants_Release(&D3D9ShaderConstants, kD3D9PixelFloat, 1, 0, 1);
  const auto registerZero = [&] {
    float v[4];
    std::memcpy(v, block.Values, sizeof v);
    return std::vector<float>(v, v + 4);
  };
  const HandleValue luma = zd_filter_test::GraphOf(zd_filter_test::RandomPixels(40, 16, 4));
  ASSERT_GE(luma, 0);
  int textureWidth = 0, textureHeight = 0;
  ASSERT_EQ(QueryGraphTextureSize(luma, &textureWidth, &textureHeight), 0);
  ASSERT_EQ(ApplyGraphFilter(luma, 13), 0);
  EXPECT_EQ(registerZero(), std::vector<float>(4, 7.0f));
  ASSERT_EQ(ApplyGraphFilterRect(luma, luma, 0, 0, 20, 16, 0, 0, 15), 0);
  EXPECT_EQ(registerZero(), (std::vector<float>{0.0f, 0.0f, 40.0f / static_cast<float>(textureWidth) * 0.5f, 0.0f}));
  EXPECT_EQ(block.RangeCount, 0);
  EXPECT_EQ(D3D9ShaderConstants.UsedMap[kD3D9PixelFloat][1][0], 0);
  DeleteGraph(luma);
}

}  // namespace
}  // namespace graph_filter_d3d9
