// What the Direct3D 9 state cache reads of the front end, on the real device in a window: the
// render target its defaults record is the one the draw screen bound (so the next change of draw
// screen reaches the device), and the 2D vertex kinds go through the base vertex shader and the
// kinds' declarations only while the front end's screen projection is the applied one, drawing
// the same pixels as the fixed-function formats.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/Gpu.h"
#include "platform/process/Process.h"
#include "tests/ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9WindowStart.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderPack.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"

namespace d3d9_state_front_reads {

using namespace ZeDod;
using d3d9_window_start::FixtureColour;
using d3d9_window_start::Path;
using d3d9_window_start::ShownWhen;

constexpr std::uint32_t kFrontWhite = 0xFFFFFFu;
constexpr std::uint32_t kBoxColour = 0xC8285Au;  // 200, 40, 90

class D3D9StateFrontReadsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    if (!ZdGpuAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core context on this display";
  }
};

// The device's render target 0 now (the reference the query adds is given back).
IDirect3DSurface9* DeviceTarget() {
  IDirect3DSurface9* surface = nullptr;
  if (D3D9Dev_GetRenderTarget(0, &surface) != S_OK) return nullptr;
  if (surface != nullptr) surface->Release();
  return surface;
}

// The device defaults run while a render-target graph is the draw screen: the recorded target is
// that graph's surface, as the device holds it, so going back to the back screen rebinds the
// screen and a box drawn there shows in the window.
TEST_F(D3D9StateFrontReadsWindow, DefaultsRecordTheDrawScreensTargetSoTheBackScreenComesBack) {
  d3d9_window_start::StartedLibrary started;
  ASSERT_EQ(d3d9_window_start::StartLibraryInWindow(Path::Direct3D9, "d3d9-front-reads"), 0);
  ASSERT_EQ(GetGraphicsApi(), 1);
  const HandleValue target = CreateRenderTargetGraph(64, 64, 0);
  ASSERT_GT(target, 0);
  ASSERT_EQ(SetDrawTarget(target), 0);
  IDirect3DSurface9* graphSurface = DeviceTarget();
  ASSERT_NE(graphSurface, nullptr);
  ASSERT_NE(graphSurface, D3D9Device.SubBackBufferSurface);
  ASSERT_NE(graphSurface, D3D9Device.BackBufferSurface);

  ASSERT_EQ(Graphics_Backend_Device_SetDefaultStates(), 0);
  EXPECT_EQ(D3D9DeviceState.RenderTargets[0], graphSurface);
  EXPECT_EQ(DeviceTarget(), graphSurface);

  ASSERT_EQ(SetDrawTarget(BackScreenHandle), 0);
  EXPECT_EQ(DeviceTarget(), D3D9Device.SubBackBufferSurface != nullptr ? D3D9Device.SubBackBufferSurface
                                                                         : D3D9Device.BackBufferSurface);
  EXPECT_EQ(ClearDrawTarget(), 0);
  EXPECT_EQ(DrawBoxShape(100, 100, 140, 130, MakeScreenColor(255, 255, 255), 1), 0);
  d3d9_window_start::ShowFrame(Path::Direct3D9);
  const zd_test::WindowPixels shown = ShownWhen(120, 115, kFrontWhite);
  ASSERT_EQ(shown.width, 640);
  int white = 0;
  for (int y = 95; y < 135; ++y)
    for (int x = 95; x < 145; ++x) white += shown.At(x, y) == kFrontWhite;
  EXPECT_EQ(white, 40 * 30);
}

// Puts the state's shader-vertex answer to 1 for a test's time (the front end keeps no such
// setting), and back to the state's own answer after it.
struct ShaderVerticesOn {
  ShaderVerticesOn() { GetD3D9DeviceStateHooks().ShaderVertexSetting = [] { return 1; }; }
  ~ShaderVerticesOn() { GetD3D9DeviceStateHooks().ShaderVertexSetting = D3D9DeviceStateHooks{}.ShaderVertexSetting; }
};

struct VertexPathRun {
  zd_test::WindowPixels Shown;
  int BaseShaderDraws = 0;     // draws after which the base vertex shader was bound
  int DeclarationDraws = 0;    // ... and a declaration rather than an FVF code
  int ShadersUsable = 0;
};

// A filled box, the fixture blitted (the textured kind), a triangle and a line, on a black
// screen; after each draw has gone to the device the bound vertex shader and declaration are
// noted.
VertexPathRun DrawVertexScene(bool shaderVertices) {
  VertexPathRun run;
  d3d9_window_start::StartedLibrary started;
  EXPECT_EQ(d3d9_window_start::StartLibraryInWindow(Path::Direct3D9, "d3d9-vertex-path"), 0);
  EXPECT_EQ(GetGraphicsApi(), 1);
  run.ShadersUsable = D3D9Shaders.ShaderUsable;
  const std::vector<std::uint8_t> png = d3d9_window_start::FixturePng();
  const HandleValue fixture = LoadGraphFromMemoryImage(png.data(), static_cast<int>(png.size()));
  EXPECT_GT(fixture, 0);
  std::unique_ptr<ShaderVerticesOn> on;
  if (shaderVertices) on = std::make_unique<ShaderVerticesOn>();
  // What the batch gathered goes out with the vertex type it sets at the flush.
  const auto note = [&run] {
    Graphics_Backend_VertexBatch_Flush(0);
    const D3D9DeviceStateRecord& s = D3D9DeviceState;
    const bool base = s.VertexShader != nullptr && s.VertexShader == D3D9Shaders.Base2DVertexShader;
    run.BaseShaderDraws += base ? 1 : 0;
    run.DeclarationDraws += base && s.VertexDeclaration != nullptr && s.FVF == 0 ? 1 : 0;
  };
  EXPECT_EQ(ClearDrawTarget(), 0);
  EXPECT_EQ(DrawBoxShape(20, 20, 120, 80, MakeScreenColor(200, 40, 90), 1), 0);
  note();
  EXPECT_EQ(BlitGraph(200, 100, fixture, 0), 0);
  note();
  EXPECT_EQ(DrawTriangleShape(400, 300, 460, 300, 400, 360, MakeScreenColor(255, 255, 255), 1), 0);
  note();
  EXPECT_EQ(DrawLineShape(20, 200, 120, 200, MakeScreenColor(255, 255, 255), 1), 0);
  note();
  d3d9_window_start::ShowFrame(Path::Direct3D9);
  run.Shown = ShownWhen(250, 130, FixtureColour(50, 30));
  return run;
}

TEST_F(D3D9StateFrontReadsWindow, TheShaderVertexPathRunsUnderTheScreenProjectionAndDrawsAsTheFormats) {
  const VertexPathRun formats = DrawVertexScene(false);
  const VertexPathRun shaders = DrawVertexScene(true);
  ASSERT_EQ(shaders.ShadersUsable, 1) << "the shader set is needed for the shader vertex path";
  // Without the setting the formats draw; with it every 2D draw ran under the screen projection
  // through the base shader and a declaration.
  EXPECT_EQ(formats.BaseShaderDraws, 0);
  EXPECT_EQ(shaders.BaseShaderDraws, 4);
  EXPECT_EQ(shaders.DeclarationDraws, 4);

  ASSERT_EQ(shaders.Shown.width, 640);
  ASSERT_EQ(formats.Shown.width, 640);
  zd_test::SaveShownPng(shaders.Shown);
  // The hand-worked pixels: the box's 100 x 60, the fixture texel for texel, the triangle's
  // right-angled half (60 + 59 + ... + 1), the line's 100 pixels without its end.
  int box = 0, fixtureWrong = 0, triangle = 0, line = 0;
  for (int y = 15; y < 85; ++y)
    for (int x = 15; x < 125; ++x) box += shaders.Shown.At(x, y) == kBoxColour;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x) fixtureWrong += shaders.Shown.At(200 + x, 100 + y) != FixtureColour(x, y);
  for (int y = 295; y < 365; ++y)
    for (int x = 395; x < 465; ++x) triangle += shaders.Shown.At(x, y) == kFrontWhite;
  for (int x = 10; x < 130; ++x) line += shaders.Shown.At(x, 200) == kFrontWhite;
  EXPECT_EQ(box, 100 * 60);
  EXPECT_EQ(fixtureWrong, 0);
  EXPECT_EQ(triangle, 1830);
  EXPECT_EQ(line, 100);
  // And nothing anywhere differs from the formats' picture.
  int differ = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) differ += shaders.Shown.At(x, y) != formats.Shown.At(x, y);
  EXPECT_EQ(differ, 0);
}

}  // namespace d3d9_state_front_reads
