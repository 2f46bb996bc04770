// The Direct3D 9 device's fixed-function vertex stage and depth test on the OpenGL core, read
// back from the shown window: untransformed vertices through world, view and projection with
// the near plane clipping them, Direct3D 9's lighting of a quad worked out here by its formula,
// a texture-coordinate transform, and ZENABLE / ZWRITEENABLE / ZFUNC on a depth surface.
//
// The window is 64 x 48 and the viewport covers it: clip-space (x, y) lands at pixel
// ((x + 1) * 32, (1 - y) * 24), and Direct3D 9 puts pixel centres on whole coordinates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gpu/GpuD3D9.h"
#include "tests/platform/gpu/GpuD3D9DeviceFixture.h"
#include "tests/support/WindowPixels.h"

namespace {

using gpu_d3d9_test::Release;

constexpr int kWidth = 64, kHeight = 48;
constexpr DWORD kBackground = 0xFF000060;

// Render states, transforms and stage states by their Direct3D 9 numbers.
constexpr DWORD kZEnable = 7, kZWriteEnable = 14, kZFunc = 23, kCullMode = 22, kScissorTestEnable = 174, kLighting = 137,
                kAmbient = 139;
constexpr DWORD kSpecularEnable = 29, kNormalizeNormals = 143, kDiffuseSource = 145,
                kAmbientSource = 147;
constexpr DWORD kWorld = 256, kView = 2, kProjection = 3, kTexture0 = 16;
constexpr DWORD kColourOp = 1, kColourArg1 = 2, kTransformFlags = 24;
constexpr DWORD kSelectArg1 = 2, kModulate = 4, kArgDiffuse = 0, kArgTexture = 2, kArgSpecular = 4;

struct Colour3 {
  double r, g, b;
};
std::uint32_t Packed(const Colour3& c) {
  const auto byte = [](double v) {
    return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
  };
  return byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

int ChannelDifference(std::uint32_t a, std::uint32_t b) {
  int worst = 0;
  for (int shift : {0, 8, 16})
    worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                     static_cast<int>((b >> shift) & 0xFF)));
  return worst;
}

D3DMATRIX Identity() {
  D3DMATRIX m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

// Direct3D's left-handed perspective (row vectors): x and y scaled by 1, depth 0 at `zn` and 1
// at `zf`, w the view-space z.
D3DMATRIX Perspective(float zn, float zf) {
  D3DMATRIX m{};
  m.m[0][0] = m.m[1][1] = 1.0f;
  m.m[2][2] = zf / (zf - zn);
  m.m[2][3] = 1.0f;
  m.m[3][2] = -zn * zf / (zf - zn);
  return m;
}

D3DCOLORVALUE Value(float r, float g, float b, float a = 1.0f) { return {r, g, b, a}; }

// A vertex with a position and a diffuse colour (FVF XYZ | DIFFUSE).
struct PlainVertex {
  float x, y, z;
  DWORD colour;
};
constexpr DWORD kPlainFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

class GpuD3D9VertexStage : public gpu_d3d9_test::DeviceOnWindow {
 protected:
  void SetUp() override {
    DeviceOnWindow::SetUp();
    if (device == nullptr) return;
    Render(kCullMode, 1);  // none
    Render(kLighting, FALSE);
    Transform(kWorld, Identity());
    Transform(kView, Identity());
    Transform(kProjection, Identity());
  }
  void Render(DWORD state, DWORD value) {
    ASSERT_EQ(device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(state), value), S_OK);
  }
  // A 24-bit depth, 8-bit stencil surface of the target's size, made the device's.
  void AttachDepthSurface(IDirect3DSurface9** depth) {
    ASSERT_EQ(device->CreateDepthStencilSurface(kWidth, kHeight, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0,
                                                FALSE, depth, nullptr),
              S_OK);
    ASSERT_EQ(device->SetDepthStencilSurface(*depth), S_OK);
  }
  void DetachDepthSurface(IDirect3DSurface9* depth) {
    device->SetDepthStencilSurface(nullptr);
    Release(depth);
  }
  void Transform(DWORD state, const D3DMATRIX& m) {
    ASSERT_EQ(device->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(state), &m), S_OK);
  }
  void Stage(DWORD stage, DWORD type, DWORD value) {
    ASSERT_EQ(
        device->SetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(type), value),
        S_OK);
  }
  template <typename Vertex>
  void Draw(DWORD fvf, D3DPRIMITIVETYPE type, UINT primitives, const Vertex* vertices) {
    ASSERT_EQ(device->SetFVF(fvf), S_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(type, primitives, vertices, sizeof(Vertex)), S_OK);
  }
  // Presents the back buffer and reads what the window shows.
  zd_test::WindowPixels Shown() {
    EXPECT_EQ(device->Present(nullptr, nullptr, window, nullptr), S_OK);
    zd_test::WindowPixels shown = zd_test::ReadWindowPixels(window);
    EXPECT_EQ(shown.width, kWidth);
    EXPECT_EQ(shown.height, kHeight);
    return shown;
  }
};

// A triangle from z = 3 in front of the eye to z = -3 behind it, under a perspective with its
// near plane at z = 1: the part in front of the near plane is drawn, a trapezoid worked out by
// hand. Its corners P0 (-1, -0.5, 3) and P1 (1, -0.5, 3) stay; the edges to P2 (0, 2, -3) meet
// z = 1 a third of the way along, at (-2/3, 1/3, 1) and (2/3, 1/3, 1). Projected (x / z, y / z):
// P0, P1 at (-1/3, -1/6) and (1/3, -1/6), the cut at (-2/3, 1/3) and (2/3, 1/3); in pixels, a
// bottom edge at y = 28 from x = 21.33 to 42.67 and a top edge at y = 16 from 10.67 to 53.33.
TEST_F(GpuD3D9VertexStage, ATriangleCrossingTheNearPlaneIsClippedThere) {
  Transform(kProjection, Perspective(1.0f, 101.0f));
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0), S_OK);
  const PlainVertex triangle[3] = {
      {-1, -0.5f, 3, 0xFFFFFFFF}, {1, -0.5f, 3, 0xFFFFFFFF}, {0, 2, -3, 0xFFFFFFFF}};
  Draw(kPlainFvf, D3DPT_TRIANGLELIST, 1, triangle);
  const zd_test::WindowPixels shown = Shown();
  ASSERT_EQ(shown.width, kWidth);
  // Signed distances to the trapezoid's four edges (positive inside). The slanted edges run
  // 32/3 pixels across for 12 down: from (32/3, 16) to (64/3, 28) and from (160/3, 16) to
  // (128/3, 28).
  const auto inside = [](double x, double y) {
    const double run = 32.0 / 3, leftX = run + (y - 16) * run / 12,
                 rightX = 5 * run - (y - 16) * run / 12;
    const double across = std::hypot(run, 12.0) / 12;  // pixels along x per pixel of distance
    return std::min({y - 16, 28 - y, (x - leftX) / across, (rightX - x) / across});
  };
  int in = 0, out = 0, wrong = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double d = inside(x, y);
      if (std::fabs(d) <= 1.0) continue;  // within a pixel of an edge
      const std::uint32_t want = d > 0 ? 0xFFFFFFu : (kBackground & 0xFFFFFF);
      (d > 0 ? in : out) += 1;
      if (ChannelDifference(shown.At(x, y), want) > 0) ++wrong;
    }
  }
  EXPECT_GT(in, 250);
  EXPECT_GT(out, 2000);
  EXPECT_EQ(wrong, 0) << std::hex << shown.At(32, 20) << " at the middle";
}

// Two overlapping quads, red at depth 0.25 (left, x 16..40) and green at 0.75 (right, x 24..48),
// drawn in both orders, untransformed and pre-transformed. With ZENABLE the nearer red shows in
// the overlap whichever came last; without it the later one does; with ZWRITEENABLE off the
// first quad leaves no depth behind, so the later one shows again. Each quad's own part always
// shows its colour.
TEST_F(GpuD3D9VertexStage, DepthStatesDecideWhichOfTwoQuadsShows) {
  IDirect3DSurface9* depth = nullptr;
  AttachDepthSurface(&depth);
  ASSERT_NE(depth, nullptr);
  constexpr DWORD kRed = 0xFFFF0000, kGreen = 0xFF00FF00;
  // Clip-space x from pixels: x / 32 - 1; y from 12..36 is 0.5..-0.5.
  const auto untransformedQuad = [&](float left, float right, float z, DWORD colour) {
    const float l = left / 32 - 1, r = right / 32 - 1;
    const PlainVertex quad[4] = {
        {l, 0.5f, z, colour}, {r, 0.5f, z, colour}, {l, -0.5f, z, colour}, {r, -0.5f, z, colour}};
    Draw(kPlainFvf, D3DPT_TRIANGLESTRIP, 2, quad);
  };
  const auto preTransformedQuad = [&](float left, float right, float z, DWORD colour) {
    const gpu_d3d9_test::ColourVertex quad[4] = {{left, 12, z, 1, colour},
                                                 {right, 12, z, 1, colour},
                                                 {left, 36, z, 1, colour},
                                                 {right, 36, z, 1, colour}};
    Draw(D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DPT_TRIANGLESTRIP, 2, quad);
  };
  struct Case {
    bool preTransformed;
    DWORD zEnable, zWrite;
    bool redFirst;
    std::uint32_t overlap;
  };
  const Case cases[] = {
      {false, TRUE, TRUE, true, 0xFF0000u},  {false, TRUE, TRUE, false, 0xFF0000u},
      {false, FALSE, TRUE, true, 0x00FF00u}, {false, FALSE, TRUE, false, 0xFF0000u},
      {false, TRUE, FALSE, true, 0x00FF00u}, {true, TRUE, TRUE, true, 0xFF0000u},
      {true, TRUE, TRUE, false, 0xFF0000u},  {true, FALSE, TRUE, true, 0x00FF00u},
      {true, FALSE, TRUE, false, 0xFF0000u}, {true, TRUE, FALSE, true, 0x00FF00u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.preTransformed << c.zEnable << c.zWrite << c.redFirst);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0),
              S_OK);
    Render(kZEnable, c.zEnable);
    Render(kZWriteEnable, c.zWrite);
    Render(kZFunc, 4);  // less or equal
    const auto quad = [&](float left, float right, float z, DWORD colour) {
      if (c.preTransformed)
        preTransformedQuad(left, right, z, colour);
      else
        untransformedQuad(left, right, z, colour);
    };
    for (int i = 0; i < 2; ++i) {
      if ((i == 0) == c.redFirst)
        quad(16, 40, 0.25f, kRed);
      else
        quad(24, 48, 0.75f, kGreen);
    }
    const zd_test::WindowPixels shown = Shown();
    ASSERT_EQ(shown.width, kWidth);
    EXPECT_EQ(shown.At(20, 24), 0xFF0000u);
    EXPECT_EQ(shown.At(44, 24), 0x00FF00u);
    EXPECT_EQ(shown.At(32, 24), c.overlap);
    EXPECT_EQ(shown.At(32, 5), kBackground & 0xFFFFFF);
  }
  // A comparison that never passes draws nothing.
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0),
            S_OK);
  Render(kZEnable, TRUE);
  Render(kZFunc, 1);
  untransformedQuad(16, 40, 0.25f, kRed);
  EXPECT_EQ(Shown().At(20, 24), kBackground & 0xFFFFFF);
  Render(kZFunc, 4);
  Render(kZEnable, FALSE);
  DetachDepthSurface(depth);
}

// Depth clears are made when the depth surface is next used, in the order they were asked. A
// quad at depth 0.5 with "less or equal" shows where the depth is 1 and not where it is 0:
// - a whole clear to 1 then a clear of the left half to 0: red on the right only (the depth
//   before them, 0 everywhere, must not show through on the right);
// - a whole clear to 0 then a whole clear to 1: red everywhere (the later value stands);
// - a whole clear of the depth to 0 then one of the stencil alone: no red (the depth clear is
//   not lost when the second asks for another buffer of the same area);
// - a clear pending when a scissored draw comes: red inside the scissor rectangle only, the
//   target's clear colour outside it.
TEST_F(GpuD3D9VertexStage, DepthClearsMadeAtTheNextUseKeepTheirOrder) {
  IDirect3DSurface9* depth = nullptr;
  AttachDepthSurface(&depth);
  ASSERT_NE(depth, nullptr);
  constexpr DWORD kRed = 0xFFFF0000;
  const gpu_d3d9_test::ColourVertex quad[4] = {
      {0, 12, 0.5f, 1, kRed}, {64, 12, 0.5f, 1, kRed}, {0, 36, 0.5f, 1, kRed}, {64, 36, 0.5f, 1, kRed}};
  Render(kZEnable, TRUE);
  Render(kZWriteEnable, FALSE);
  Render(kZFunc, 4);  // less or equal
  const auto drawQuad = [&] { Draw(D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DPT_TRIANGLESTRIP, 2, quad); };
  const std::uint32_t background = kBackground & 0xFFFFFF;

  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 0.0f, 0), S_OK);
  drawQuad();
  EXPECT_EQ(Shown().At(50, 24), background);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0), S_OK);
  const D3DRECT left{0, 0, 32, 48};
  ASSERT_EQ(device->Clear(1, &left, D3DCLEAR_ZBUFFER, 0, 0.0f, 0), S_OK);
  drawQuad();
  zd_test::WindowPixels shown = Shown();
  EXPECT_EQ(shown.At(10, 24), background);
  EXPECT_EQ(shown.At(50, 24), 0xFF0000u);
  EXPECT_EQ(shown.At(50, 5), background);

  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 0.0f, 0), S_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), S_OK);
  drawQuad();
  shown = Shown();
  EXPECT_EQ(shown.At(10, 24), 0xFF0000u);
  EXPECT_EQ(shown.At(50, 24), 0xFF0000u);

  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 0.0f, 0), S_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 7), S_OK);
  drawQuad();
  shown = Shown();
  EXPECT_EQ(shown.At(10, 24), background);
  EXPECT_EQ(shown.At(50, 24), background);

  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF00FF00, 1.0f, 0), S_OK);
  const RECT scissor{16, 0, 48, 48};
  ASSERT_EQ(device->SetScissorRect(&scissor), S_OK);
  Render(kScissorTestEnable, TRUE);
  drawQuad();
  Render(kScissorTestEnable, FALSE);
  shown = Shown();
  EXPECT_EQ(shown.At(20, 24), 0xFF0000u);
  EXPECT_EQ(shown.At(8, 24), 0x00FF00u);
  EXPECT_EQ(shown.At(56, 24), 0x00FF00u);
  EXPECT_EQ(shown.At(20, 5), 0x00FF00u);

  Render(kZWriteEnable, TRUE);
  Render(kZEnable, FALSE);
  DetachDepthSurface(depth);
}

// A lit quad facing the eye (normal -z) at z = 4 in the world, corners (+-1, +-1), under the
// perspective: pixels 24..40 across and 18..30 down. Each case lights it with one light and compares the
// middle of the quad with Direct3D 9's lighting worked out here:
//   colour = emissive + ambient_m x global ambient
//            + sum of attenuation x (ambient_m x ambient_l + diffuse_m x diffuse_l x max(0, N.L))
//   specular = sum of attenuation x specular_m x specular_l x max(0, N.H)^power,
//   H = normalise(normalise(eye - vertex) + L), attenuation 1 / (a0 + a1 d + a2 d^2).
// A point light at the eye meets every corner at the same distance and angle, so the quad is
// one colour. The specular colour is shown through stage 0 selecting it.
TEST_F(GpuD3D9VertexStage, ALitQuadShowsDirect3D9sLightingFormula) {
  struct NormalVertex {
    float x, y, z, nx, ny, nz;
    DWORD colour;
  };
  constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE;
  constexpr DWORD kVertexColour = 0xFF336699;  // (0.2, 0.4, 0.6)
  // In the model's own space the quad lies in the plane x = -4 facing +x; the world turns it
  // 90 degrees about y, (x, y, z) to (z, y, -x), which brings its normal to -z.
  const NormalVertex quad[4] = {{-4, 1, -1, 1, 0, 0, kVertexColour},
                                {-4, 1, 1, 1, 0, 0, kVertexColour},
                                {-4, -1, -1, 1, 0, 0, kVertexColour},
                                {-4, -1, 1, 1, 0, 0, kVertexColour}};
  D3DMATRIX turn{};
  turn.m[0][2] = -1;
  turn.m[1][1] = 1;
  turn.m[2][0] = 1;
  turn.m[3][3] = 1;
  Transform(kWorld, turn);
  Transform(kProjection, Perspective(1.0f, 101.0f));
  Render(kLighting, TRUE);
  Render(kNormalizeNormals, TRUE);
  Render(kAmbient, 0xFF202020);  // 32 / 255
  D3DMATERIAL9 material{};
  material.Diffuse = Value(0.5f, 0.25f, 0.75f);
  material.Ambient = Value(1.0f, 0.5f, 0.25f);
  material.Specular = Value(0.5f, 0.5f, 0.5f);
  material.Emissive = Value(0.0f, 0.0f, 0.125f);
  material.Power = 4.0f;
  ASSERT_EQ(device->SetMaterial(&material), S_OK);
  Render(kAmbientSource, 0);

  const double ga = 32.0 / 255;
  const double pointDistance = std::sqrt(18.0);  // from the eye to each corner
  const double pointAttenuation = 1.0 / (0.25 * pointDistance);
  const double pointNL = 4.0 / pointDistance;  // the corner's direction against -z
  struct Case {
    const char* name;
    UINT type;
    DWORD diffuseSource;  // 0 material, 1 the vertex colour
    bool specular;
    Colour3 want;
  };
  const Case cases[] = {
      // Directional along (0.6, 0, 0.8): N.L = 0.8; light ambient 0.1.
      {"directional",
       3,
       0,
       false,
       {0 + 1.0 * ga + (1.0 * 0.1 + 0.5 * 0.8), 0 + 0.5 * ga + (0.5 * 0.1 + 0.25 * 0.8),
        0.125 + 0.25 * ga + (0.25 * 0.1 + 0.75 * 0.8)}},
      // Point at the eye, a1 = 0.25, diffuse from the vertex colour.
      {"point, vertex diffuse",
       1,
       1,
       false,
       {1.0 * ga + pointAttenuation * (1.0 * 0.1 + 0.2 * pointNL),
        0.5 * ga + pointAttenuation * (0.5 * 0.1 + 0.4 * pointNL),
        0.125 + 0.25 * ga + pointAttenuation * (0.25 * 0.1 + 0.6 * pointNL)}},
      // The point light's specular: H is the direction to the eye, N.H = N.L.
      {"point, specular",
       1,
       0,
       true,
       {pointAttenuation * 0.5 * std::pow(pointNL, 4.0),
        pointAttenuation * 0.5 * std::pow(pointNL, 4.0),
        pointAttenuation * 0.5 * std::pow(pointNL, 4.0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    D3DLIGHT9 light{};
    light.Type = c.type;
    light.Diffuse = Value(1, 1, 1);
    light.Ambient = Value(0.1f, 0.1f, 0.1f);
    light.Specular = Value(1, 1, 1);
    light.Direction = {0.6f, 0.0f, 0.8f};
    light.Position = {0, 0, 0};
    light.Range = 100;
    light.Attenuation1 = c.type == 3 ? 0.0f : 0.25f;
    ASSERT_EQ(device->SetLight(0, &light), S_OK);
    ASSERT_EQ(device->LightEnable(0, TRUE), S_OK);
    Render(kDiffuseSource, c.diffuseSource);
    Render(kSpecularEnable, c.specular ? TRUE : FALSE);
    Stage(0, kColourOp, kSelectArg1);
    Stage(0, kColourArg1, c.specular ? kArgSpecular : kArgDiffuse);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0), S_OK);
    Draw(kFvf, D3DPT_TRIANGLESTRIP, 2, quad);
    const zd_test::WindowPixels shown = Shown();
    ASSERT_EQ(shown.width, kWidth);
    const std::uint32_t want = Packed(c.want);
    for (const auto& [x, y] : {std::pair{32, 24}, std::pair{27, 21}, std::pair{37, 27}})
      EXPECT_LE(ChannelDifference(shown.At(x, y), want), 1)
          << std::hex << shown.At(x, y) << " for " << want << " at " << std::dec << x << ", " << y;
    EXPECT_EQ(shown.At(20, 24), kBackground & 0xFFFFFF);
  }
  // Two lights add up: the point one and a directional one at index 9 (any index may hold a
  // light; the first 8 enabled by index light the vertex).
  D3DLIGHT9 second{};
  second.Type = 3;
  second.Diffuse = Value(0.25f, 0.25f, 0.25f);
  second.Direction = {0.6f, 0.0f, 0.8f};
  ASSERT_EQ(device->SetLight(9, &second), S_OK);
  ASSERT_EQ(device->LightEnable(9, TRUE), S_OK);
  Render(kSpecularEnable, FALSE);
  Render(kDiffuseSource, 0);
  Stage(0, kColourArg1, kArgDiffuse);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0), S_OK);
  Draw(kFvf, D3DPT_TRIANGLESTRIP, 2, quad);
  // Light 9 adds its diffuse term only (no ambient, no specular).
  const Colour3 want{
      1.0 * ga + pointAttenuation * (1.0 * 0.1 + 0.5 * pointNL) + 0.5 * 0.25 * 0.8,
      0.5 * ga + pointAttenuation * (0.5 * 0.1 + 0.25 * pointNL) + 0.25 * 0.25 * 0.8,
      0.125 + 0.25 * ga + pointAttenuation * (0.25 * 0.1 + 0.75 * pointNL) + 0.75 * 0.25 * 0.8};
  EXPECT_LE(ChannelDifference(Shown().At(32, 24), Packed(want)), 1);
  Stage(0, kColourOp, kModulate);
  Stage(0, kColourArg1, kArgTexture);
  device->LightEnable(0, FALSE);
  device->LightEnable(9, FALSE);
}

// A quad (clip x -0.5..0.5: pixels 16..48) with u from 0 to 1 on a 4 x 1 texture of red, green,
// blue and yellow texels, point sampled: without a transform its quarters show the four
// texels; stage 0's transform u' = 0.5 u + 0.5 (a two-float set moved by the third row) shows
// the blue texel on the left half and the yellow one on the right.
TEST_F(GpuD3D9VertexStage, StageZerosTextureTransformMovesTheCoordinates) {
  const std::uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
  IDirect3DTexture9* texture = MakeTexels(4, 1, texels);
  ASSERT_NE(texture, nullptr);
  ASSERT_EQ(device->SetTexture(0, texture), S_OK);
  ASSERT_EQ(device->SetSamplerState(0, D3DSAMP_MINFILTER, 1), S_OK);
  ASSERT_EQ(device->SetSamplerState(0, D3DSAMP_MAGFILTER, 1), S_OK);
  struct TexturedVertex {
    float x, y, z;
    DWORD colour;
    float u, v;
  };
  const TexturedVertex quad[4] = {{-0.5f, 0.5f, 0.5f, 0xFFFFFFFF, 0, 0},
                                  {0.5f, 0.5f, 0.5f, 0xFFFFFFFF, 1, 0},
                                  {-0.5f, -0.5f, 0.5f, 0xFFFFFFFF, 0, 1},
                                  {0.5f, -0.5f, 0.5f, 0xFFFFFFFF, 1, 1}};
  D3DMATRIX move = Identity();
  move.m[0][0] = 0.5f;
  move.m[2][0] = 0.5f;
  Transform(kTexture0, move);
  struct Case {
    DWORD flags;            // 0 no transform, 2 two coordinates
    std::uint32_t want[4];  // at x = 20, 28, 36, 44
  };
  for (const Case& c : {Case{0, {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFF00u}},
                        Case{2, {0x0000FFu, 0x0000FFu, 0xFFFF00u, 0xFFFF00u}}}) {
    SCOPED_TRACE(c.flags);
    Stage(0, kTransformFlags, c.flags);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0), S_OK);
    Draw(kPlainFvf | D3DFVF_TEX1, D3DPT_TRIANGLESTRIP, 2, quad);
    const zd_test::WindowPixels shown = Shown();
    ASSERT_EQ(shown.width, kWidth);
    for (int i = 0; i < 4; ++i)
      for (int y : {14, 24, 34})
        EXPECT_EQ(shown.At(20 + 8 * i, y), c.want[i]) << 20 + 8 * i << ", " << y;
    EXPECT_EQ(shown.At(10, 24), kBackground & 0xFFFFFF);
  }
  Stage(0, kTransformFlags, 0);
  device->SetTexture(0, nullptr);
  Release(texture);
}

}  // namespace
