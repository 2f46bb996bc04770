// The frame of a filter run on Direct3D 11, with shaders of the test's own: which texture each
// pass reads and writes, the copy back at the end, work textures and the filter shader cache,
// the constants the kinds write, and a failing member or texture failing the filter.
#include <cmath>
#include <cstring>

#include "tests/ZeDodSource/Windows/ZdGraphicsFilterWin/GraphFilterD3D11/GraphFilterD3D11Fixture.h"
#include "tests/ZeDodSource/ZdGraphFilter/GaussReference.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DeviceState.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/GraphFilterSwitches.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphTransfer.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"

namespace {

using namespace ZeDod;
using namespace zd_filter_d3d11_test;
using zd_filter_test::GraphOf;
using zd_filter_test::Pixels;
using zd_filter_test::RandomPixels;
using zd_filter_test::ReadGraph;

// The eight-tap blur as the convention lays it out: weights in c0, offset pairs from c4.
const char* const kTestGauss =
    "  float w[4] = float[4](c[0].x, c[0].y, c[0].z, c[0].w);\n"
    "  vec2 o[4] = vec2[4](c[4].xy, c[4].zw, c[5].xy, c[5].zw);\n"
    "  vec4 sum = w[0] * texture(Texture0, zdTex0);\n"
    "  for (int k = 1; k < 4; ++k)\n"
    "    sum += w[k] * (texture(Texture0, zdTex0 + o[k]) + texture(Texture0, zdTex0 - o[k]));\n"
    "  zdTarget = sum;\n";
const char* const kTestInvert =
    "  vec4 s = texture(Texture0, zdTex0);\n"
    "  zdTarget = vec4(1.0 - s.rgb, s.a);\n";
// The second texture's colour.
const char* const kTestSecond = "  zdTarget = texture(Texture1, zdTex1);\n";

class GraphFilterD3D11Frame : public FilterLibrarySuite {
 protected:
  static void SetUpTestSuite() {
    if (!ZdHasDisplay()) return;
    const std::string blob = FilterArchiveBlob(
        {{"Gauss_08Pixel_PS.pso", kTestGauss}, {"Invert.pso", kTestInvert}, {"GradientMap.pso", kTestSecond}},
        {"Mono.pso"});
    StartSuite("frame", blob);
  }
  void SetUp() override {
    FilterLibrarySuite::SetUp();
    if (Stopped()) return;
    ASSERT_EQ(IsFilterShaderAvailable(), 1);
    RecordFilterSteps();
    Steps() = FilterSteps{};
  }
  static HandleValue DrawableGraph(int width, int height) {
    const HandleValue graph = CreateRenderTargetGraph(width, height, 1);
    EXPECT_GT(graph, 0);
    return graph;
  }
  static HandleValue Work(int width, int height, int slot) {
    return Graphics_D3D11_Filter_GetWorkTexture(0, width, height, slot);
  }
};

TEST_F(GraphFilterD3D11Frame, ABlurIntoItsOwnGraphGoesThroughBothWorkSlotsAndIsCopiedBack) {
  const Pixels start = RandomPixels(64, 64, 7, true);
  const HandleValue graph = GraphOf(start);
  ASSERT_GT(graph, 0);
  ASSERT_EQ(ApplyGraphFilter(graph, 1, 8, 300), 0);
  ASSERT_EQ(Steps().PassDests.size(), 2u);
  EXPECT_EQ(Steps().WorkFlags[0], 1);
  EXPECT_EQ(Steps().PassDests[0], Work(64, 64, 0));
  EXPECT_EQ(Steps().PassDests[1], Work(64, 64, 1));
  EXPECT_EQ(Steps().PassSources[1], Work(64, 64, 0));
  EXPECT_EQ(Steps().EndLastDest, Work(64, 64, 1));
  // What came back is the blur (the device's filtering differs from the integer form by
  // rounding only).
  const Pixels want = zd_filter_test::ReferenceGauss(start, 8, 3.0f);
  EXPECT_LE(LargestDifference(ReadGraph(graph), want), 2);
  DeleteGraph(graph);
}

TEST_F(GraphFilterD3D11Frame, ABlurIntoAnotherDrawableGraphWritesItInItsLastPass) {
  const Pixels start = RandomPixels(64, 32, 8, true);
  const HandleValue source = GraphOf(start);
  const HandleValue dest = DrawableGraph(64, 32);
  ASSERT_EQ(ApplyGraphFilterTo(source, dest, 1, 8, 150), 0);
  ASSERT_EQ(Steps().PassDests.size(), 2u);
  EXPECT_EQ(Steps().PassDests[0], Work(64, 32, 0));
  EXPECT_EQ(Steps().PassDests[1], dest);
  EXPECT_EQ(Steps().EndLastDest, dest);  // nothing to copy
  EXPECT_LE(LargestDifference(ReadGraph(dest), zd_filter_test::ReferenceGauss(start, 8, 1.5f)), 2);
  EXPECT_EQ(ReadGraph(source).Words, start.Words);
  DeleteGraph(source);
  DeleteGraph(dest);
}

TEST_F(GraphFilterD3D11Frame, ADestinationPointOffTheCornerNeedsWorkYetOnePassStillDrawsDirectly) {
  const Pixels start = RandomPixels(48, 40, 9, true);
  const HandleValue source = GraphOf(start);
  const HandleValue dest = DrawableGraph(64, 64);
  ASSERT_EQ(FillGraph(dest, 10, 20, 30, 255), 0);
  ASSERT_EQ(ApplyGraphFilterRect(source, dest, 4, 2, 36, 34, 20, 9, 6), 0);
  ASSERT_EQ(Steps().PassDests.size(), 1u);
  EXPECT_EQ(Steps().WorkFlags[0], 1);
  EXPECT_EQ(Steps().PassDests[0], dest);
  const Pixels shown = ReadGraph(dest);
  int wrong = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool inside = x >= 20 && x < 52 && y >= 9 && y < 41;
      const std::uint32_t want = inside ? start.At(x - 20 + 4, y - 9 + 2) ^ 0x00FFFFFFu : 0xFF0A141Eu;
      wrong += shown.At(x, y) != want;
    }
  EXPECT_EQ(wrong, 0);
  DeleteGraph(source);
  DeleteGraph(dest);
}

TEST_F(GraphFilterD3D11Frame, ACutSourceIsFirstCopiedIntoAWorkTextureOfItsSize) {
  const Pixels start = RandomPixels(64, 64, 10, true);
  const HandleValue whole = GraphOf(start);
  const HandleValue cut = CutGraph(8, 12, 40, 30, whole);
  const HandleValue dest = DrawableGraph(40, 30);
  ASSERT_GT(cut, 0);
  ASSERT_EQ(ApplyGraphFilterTo(cut, dest, 6), 0);
  ASSERT_EQ(Steps().PassSources.size(), 1u);
  // The pass writes the destination, so the copy takes slot 0: 40 x 30 rounds up to 64 x 32.
  EXPECT_EQ(Steps().PassSources[0], Work(40, 30, 0));
  int width = 0, height = 0;
  ASSERT_EQ(QueryGraphSize(Steps().PassSources[0], &width, &height), 0);
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 32);
  const Pixels shown = ReadGraph(dest);
  int wrong = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) wrong += shown.At(x, y) != (start.At(8 + x, 12 + y) ^ 0x00FFFFFFu);
  EXPECT_EQ(wrong, 0);

  // The cut into itself: the copy and the output take the two slots and the end copies back.
  Steps() = FilterSteps{};
  ASSERT_EQ(ApplyGraphFilter(cut, 6), 0);
  EXPECT_EQ(Steps().PassSources[0], Work(40, 30, 0));
  EXPECT_EQ(Steps().PassDests[0], Work(40, 30, 1));
  const Pixels back = ReadGraph(whole);
  wrong = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool inside = x >= 8 && x < 48 && y >= 12 && y < 42;
      wrong += back.At(x, y) != (inside ? start.At(x, y) ^ 0x00FFFFFFu : start.At(x, y));
    }
  EXPECT_EQ(wrong, 0);
  DeleteGraph(cut);
  DeleteGraph(whole);
  DeleteGraph(dest);
}

TEST_F(GraphFilterD3D11Frame, WorkTexturesArePowersOfTwoKeptPerFloatFlagAndSlot) {
  const HandleValue work = Graphics_D3D11_Filter_GetWorkTexture(0, 300, 200, 0);
  ASSERT_GT(work, 0);
  int width = 0, height = 0;
  ASSERT_EQ(QueryGraphSize(work, &width, &height), 0);
  EXPECT_EQ(width, 512);
  EXPECT_EQ(height, 256);
  EXPECT_EQ(Graphics_D3D11_Filter_GetWorkTexture(0, 257, 129, 0), work);  // the same exponents
  const HandleValue other = Graphics_D3D11_Filter_GetWorkTexture(0, 300, 200, 1);
  const HandleValue floating = Graphics_D3D11_Filter_GetWorkTexture(1, 300, 200, 0);
  EXPECT_NE(other, work);
  EXPECT_NE(floating, work);
  EXPECT_NE(floating, other);
  // A deleted work texture is made again on its next use.
  ASSERT_EQ(DeleteGraph(work), 0);
  const HandleValue again = Graphics_D3D11_Filter_GetWorkTexture(0, 300, 200, 0);
  EXPECT_GT(again, 0);
  EXPECT_NE(again, work);
  EXPECT_EQ(Graphics_D3D11_Filter_GetWorkTexture(0, 1 << 18, 4, 0), -1);  // beyond the table
}

TEST_F(GraphFilterD3D11Frame, AMissingMemberIsLoggedByNameAndFailsTheFilter) {
  const Pixels start = RandomPixels(16, 16, 11, true);
  const HandleValue graph = GraphOf(start);
  EXPECT_EQ(ApplyGraphFilter(graph, 0, 10, 20), -1);
  EXPECT_EQ(ReadGraph(graph).Words, start.Words);
  EXPECT_EQ(PeekFilterShader("Mono.pso"), -1);
  const std::string log = ReadWholeFile("Log.txt");
  EXPECT_NE(log.find("フィルター用シェーダーの作成に失敗しました Mono.pso"), std::string::npos) << log;
  // A member that is there is made once and kept; deleting its handle empties the entry.
  ASSERT_EQ(ApplyGraphFilter(graph, 6), 0);
  const HandleValue shader = PeekFilterShader("Invert.pso");
  ASSERT_GT(shader, 0);
  ASSERT_EQ(ApplyGraphFilter(graph, 6), 0);
  EXPECT_EQ(PeekFilterShader("Invert.pso"), shader);
  EXPECT_EQ(ReadGraph(graph).Words, start.Words);  // inverted twice
  ASSERT_EQ(ReleaseHandle(shader, 0, 0), 0);
  EXPECT_EQ(PeekFilterShader("Invert.pso"), -1);
  ASSERT_EQ(ApplyGraphFilter(graph, 6), 0);
  EXPECT_GT(PeekFilterShader("Invert.pso"), 0);
  DeleteGraph(graph);
}

TEST_F(GraphFilterD3D11Frame, ASecondTextureThatIsNoGraphFailsTheFilter) {
  const Pixels start = RandomPixels(16, 16, 12, true);
  const HandleValue graph = GraphOf(start);
  const Pixels other = RandomPixels(16, 16, 13, true);
  const HandleValue gradient = GraphOf(other);
  // The test's member copies the second texture, here of the graph's own size.
  ASSERT_EQ(ApplyGraphFilter(graph, 9, gradient, 0), 0);
  EXPECT_EQ(ReadGraph(graph).Words, other.Words);
  DeleteGraph(gradient);
  const Pixels before = ReadGraph(graph);
  EXPECT_EQ(ApplyGraphFilter(graph, 9, gradient, 0), -1);
  EXPECT_EQ(ReadGraph(graph).Words, before.Words);
  DeleteGraph(graph);
}

// The registers of the filter constant buffer as the last kind left them.
const float* FilterRegisters() { return static_cast<const float*>(D3D11ConstantBuffers.Filter->SystemCopy); }

TEST_F(GraphFilterD3D11Frame, KindsPickTheirMembersAndWriteTheirConstants) {
  const HandleValue graph = GraphOf(RandomPixels(64, 64, 14, true));
  const HandleValue dest = DrawableGraph(64, 64);
  // Pixel width 10 is the 16-tap member, 40 the 32-tap one; the offsets of the first pass run
  // across the source texture in texels 0, 1.5, 3.5 ...
  ASSERT_EQ(ApplyGraphFilterTo(graph, dest, 1, 10, 100), 0);
  EXPECT_GT(PeekFilterShader("Gauss_16Pixel_PS.pso"), 0);
  EXPECT_EQ(PeekFilterShader("Gauss_32Pixel_PS.pso"), -1);
  ASSERT_EQ(ApplyGraphFilterTo(graph, dest, 1, 40, 100), 0);
  EXPECT_GT(PeekFilterShader("Gauss_32Pixel_PS.pso"), 0);

  GraphFilterContext context{};
  context.Type = 1;
  context.PassSource = graph;
  context.PassDest = dest;
  context.Right = context.Bottom = 64;
  context.Divisor = 1;
  context.PassCount = 1;
  float weights[16];
  for (int i = 0; i < 16; ++i) weights[i] = 0.5f / static_cast<float>(i + 1);
  ASSERT_EQ(Graphics_Backend_Filter_Gauss(&context, 16, weights), 0);
  const float* c = FilterRegisters();
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(c[i], weights[i]);
  const float across[8] = {0.0f, 0.0f, 1.5f / 64, 0.0f, 3.5f / 64, 0.0f, 5.5f / 64, 0.0f};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(c[16 + i], across[i]) << i;
  EXPECT_FLOAT_EQ(c[16 + 31], 0.0f);
  EXPECT_FLOAT_EQ(c[16 + 30], 29.5f / 64);
  context.PassIndex = 1;
  ASSERT_EQ(Graphics_Backend_Filter_Gauss(&context, 16, weights), 0);
  EXPECT_FLOAT_EQ(c[16 + 3], 1.5f / 64);
  EXPECT_FLOAT_EQ(c[16 + 2], 0.0f);

  // The shrink by 1 takes the member of 2 with the one offset (0, 0) and draws at scale 1.
  std::memset(D3D11ConstantBuffers.Filter->SystemCopy, 0x7F, 16);
  context.Type = 2;
  context.PassIndex = 0;
  ASSERT_EQ(Graphics_Backend_Filter_DownScale(&context, 1), 0);
  EXPECT_GT(PeekFilterShader("DownScaleX2.pso"), 0);
  EXPECT_EQ(PeekFilterShader("DownScaleX4.pso"), -1);
  EXPECT_FLOAT_EQ(c[0], 0.0f);
  EXPECT_FLOAT_EQ(c[1], 0.0f);
  EXPECT_EQ(ReadGraph(dest).Words, ReadGraph(graph).Words);  // the plain copy at scale 1
  ASSERT_EQ(Graphics_Backend_Filter_DownScale(&context, 8), 0);
  EXPECT_FLOAT_EQ(c[0], -3.0f / 64);  // the first of sixteen: (-3, -3)
  EXPECT_FLOAT_EQ(c[2], -1.0f / 64);  // then (-1, -3)
  EXPECT_FLOAT_EQ(c[31], 3.0f / 64);  // the last (3, 3)

  // Any compare but 5 is the "less" form.
  context.Type = 3;
  const float fill[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  ASSERT_EQ(Graphics_Backend_Filter_BrightClip(&context, 3, 0.5f, 1, fill, 0), 0);
  EXPECT_GT(PeekFilterShader("BrightClipFillLess.pso"), 0);
  EXPECT_EQ(PeekFilterShader("BrightClipFillGreater.pso"), -1);
  EXPECT_FLOAT_EQ(c[3], 0.5f);
  EXPECT_FLOAT_EQ(c[4], 0.299f);
  EXPECT_FLOAT_EQ(c[10], 0.75f);

  // YUV type 13 writes no constant; type 15 writes (0, 0, half the width ratio, 0).
  std::vector<float> sentinel(8, 42.0f);
  std::memcpy(D3D11ConstantBuffers.Filter->SystemCopy, sentinel.data(), 32);
  context.Type = 13;
  ASSERT_EQ(Graphics_Backend_Filter_Y2uvToRgb(&context, -1), 0);
  EXPECT_GT(PeekFilterShader("Y2uv2ToRgb.pso"), 0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(c[i], 42.0f);
  const HandleValue odd = GraphOf(RandomPixels(48, 20, 15, true));
  context.Type = 15;
  context.PassSource = odd;
  context.Right = 48;
  context.Bottom = 20;
  ASSERT_EQ(Graphics_Backend_Filter_Y2uvToRgb(&context, -1), 0);
  EXPECT_GT(PeekFilterShader("Y2uv2ToRgb_RRA.pso"), 0);
  int textureWidth = 48;
  if (GraphRecord* record = GetGraphRecord(odd, 0)) textureWidth = record->Tiles[0].Piece->TextureWidth;
  const float want[4] = {0.0f, 0.0f, 48.0f / static_cast<float>(textureWidth) * 0.5f, 0.0f};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(c[i], want[i]) << i;
  DeleteGraph(odd);
  DeleteGraph(graph);
  DeleteGraph(dest);
}

TEST_F(GraphFilterD3D11Frame, TheAmbientOcclusionKernelGrowsFromTheCentreOverTheUpperHalf) {
  const float* kernel = SsaoSampleKernel();
  const float first[4][3] = {{-0.079099f, 0.057714f, 0.020306f},
                             {-0.026312f, 0.096703f, 0.000505f},
                             {0.071966f, -0.070681f, 0.001288f},
                             {-0.053523f, -0.057718f, 0.064833f}};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(kernel[4 * i + k], first[i][k]);
  for (int i = 0; i < 64; ++i) {
    const float* v = kernel + 4 * i;
    const float t = static_cast<float>(i) / 64.0f;
    EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 0.1f + 0.9f * t * t, 0.0005f) << i;
    EXPECT_GE(v[2], 0.0f) << i;
    EXPECT_EQ(v[3], 1.0f);
  }
  EXPECT_NEAR(std::sqrt(kernel[252] * kernel[252] + kernel[253] * kernel[253] + kernel[254] * kernel[254]), 0.972f,
              0.001f);
}

}  // namespace
