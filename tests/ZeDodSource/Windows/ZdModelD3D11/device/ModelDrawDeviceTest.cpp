// Models drawn through MV1_DrawModelRecord by the Direct3D 11 model back end of the player's
// library (llvmpipe under Xvfb), read back from the window and compared with the test's own
// rasterisation: its own 4 x 4 products in doubles, coverage by edge functions with the
// top-left rule at pixel centres, the nearest depth winning, the colour from the material and
// the light worked out here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/process/Process.h"
#include "platform/user32/User32.h"
#include "tests/ZeDodSource/ZdModel/ModelDeviceDraw.h"
#include "tests/ZeDodSource/ZdModel/ModelFiles.h"
#include "tests/ZeDodSource/ZdModel/ModelWindowRaster.h"
#include "testkit/LibraryWindowJoin.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/Connect/D3D11Connect.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DeviceState.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11HandleParts.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11PlatformEntries.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D11Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdModelD3D11/ModelD3D11.h"
#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdModel/ZdModel.h"

namespace {

using namespace ZeDod;

using namespace zd_model_raster;

std::uint32_t Grey(double v) {
  const int c = static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
  return static_cast<std::uint32_t>(c << 16 | c << 8 | c);
}

std::uint32_t Rgb(double r, double g, double b) {
  const auto c = [](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  return c(r) << 16 | c(g) << 8 | c(b);
}

// The view-space depth of a world point under the front end's camera.
double ViewDepth(const std::array<double, 3>& p) {
  const MatrixD& v = GetDraw3DState().Matrices.View;
  return p[0] * v.m[0][2] + p[1] * v.m[1][2] + p[2] * v.m[2][2] + v.m[3][2];
}

class ModelDrawOnDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    ResetModelSystemForTest();
    zd_test::JoinLibraryWindowed("/tmp/zd-model-draw-" + std::to_string(::getpid()),
                                 {ConnectDirect3D11Backend});
    ASSERT_EQ(SetScreenSizeAndDepth(kWidth, kHeight, 32, 0), 0);
  }
  void TearDown() override {
    LibraryShutDown();
    SetScreenSizeAndDepth(640, 480, 16, 0);
    ResetLibraryParts();
    ResetModelSystemForTest();
    GetModelD3D11State() = {};
  }

  // The library started on the device; false (the test skips) without one.
  bool Start() {
    if (LibraryStartUp() != 0) return false;
    return IsSoftwareRendering() != 1;
  }

  ModelRecord* Load(const char* name) { return zd_model_test::LoadDepthTestedModel(name); }
  zd_test::WindowPixels Draw(ModelRecord* model) { return zd_model_test::DrawAndShowModel(model); }

  // The cube model, unlit, placed by `local` (model space to world); null when it does not load.
  ModelRecord* LoadUnlitCube(const M4& local) {
    ModelRecord* model = Load("cube");
    if (model == nullptr) return nullptr;
    SetLightingEnable(0);
    ToAffine(local, model->Frames[0].LocalToWorld.F);
    return model;
  }

  // The lit box in a full white ambient, one light along z of ambient 0.125; null when it does
  // not load.
  ModelRecord* LoadLitBox() {
    ModelRecord* model = Load("lit_box");
    if (model == nullptr) return nullptr;
    ModelMaterial& material = *model->Meshes[0].Material;
    for (int c = 0; c < 4; ++c) material.Ambient[c] = 1.0f;
    zd_model_test::LightAlongZ(0.125f);
    return model;
  }

  // Over the reference's pixels away from edges, how many the window shows in another colour;
  // over the whole window, how many show `fill`.
  struct CoverCheck {
    int covered = 0, wrong = 0;
  };
  static CoverCheck CompareWithReference(const zd_test::WindowPixels& shown, const Reference& ref, std::uint32_t fill) {
    CoverCheck r;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const std::size_t at = static_cast<std::size_t>(y) * kWidth + x;
        r.covered += shown.At(x, y) == fill;
        if (!ref.nearEdge[at] && shown.At(x, y) != ref.colour[at]) ++r.wrong;
      }
    }
    return r;
  }

  // The triangles of mesh 0's first list of `model` placed by `local` (model space to world)
  // and the front end's camera, each with the colour `shade` gives its world normal.
  template <typename Shade>
  static std::vector<Triangle> Triangles(const ModelRecord* model, const M4& local, Shade shade) {
    const ModelTriangleList& list = model->Base->Meshes[0].TriangleLists[0];
    const M4 full = Multiply(local, Camera());
    std::vector<Triangle> out;
    for (int i = 0; i + 2 < list.IndexCount; i += 3) {
      Triangle t{};
      std::array<double, 3> normal{};
      for (int k = 0; k < 3; ++k) {
        const auto* raw = static_cast<const unsigned char*>(list.Vertices) +
                          static_cast<std::size_t>(list.Indices[i + k]) * list.RawStride;
        float p[3], n[3];
        std::memcpy(p, raw, 12);
        std::memcpy(n, raw + 16, 12);
        t.v[k] = Project({p[0], p[1], p[2]}, full);
        for (int c = 0; c < 3; ++c) normal[c] += (n[0] * local[0][c] + n[1] * local[1][c] + n[2] * local[2][c]) / 3;
      }
      const double length = std::hypot(normal[0], normal[1], normal[2]);
      for (double& c : normal) c /= length;
      t.colour = shade(normal);
      out.push_back(t);
    }
    return out;
  }

  // Over the pixels of the face turned towards -z (the camera) in the reference, away from
  // edges: how many there are and how many read more than 2 off `want` in a channel.
  struct FaceCheck {
    int checked = 0, wrong = 0;
  };
  static FaceCheck CheckFrontFace(const zd_test::WindowPixels& shown, const ModelRecord* model, const M4& local,
                                  std::uint32_t want) {
    constexpr std::uint32_t kOtherFaces = 0x010203u;
    const Reference ref = Rasterise(Triangles(model, local, [&](const std::array<double, 3>& n) {
      return n[2] < -0.99 ? want : kOtherFaces;
    }));
    FaceCheck r;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const std::size_t at = static_cast<std::size_t>(y) * kWidth + x;
        if (ref.nearEdge[at] || ref.colour[at] != want) continue;
        ++r.checked;
        if (ChannelDifference(shown.At(x, y), want) > 2) ++r.wrong;
      }
    }
    return r;
  }
};

TEST_F(ModelDrawOnDevice, AnUnlitWhiteCubeCoversTheReferencesPixels) {
  if (!Start()) GTEST_SKIP() << "no Direct3D 11 device here";
  const M4 local = Placement(90, 30, 30, 320, 240, 0);
  ModelRecord* model = LoadUnlitCube(local);
  ASSERT_NE(model, nullptr);
  const zd_test::WindowPixels shown = Draw(model);
  ASSERT_EQ(shown.width, kWidth);
  const Reference ref = Rasterise(Triangles(model, local, [](const std::array<double, 3>&) { return 0xFFFFFFu; }));
  ASSERT_GT(ref.coveredCount, 10000);
  const CoverCheck check = CompareWithReference(shown, ref, 0xFFFFFFu);
  EXPECT_EQ(check.wrong, 0);
  EXPECT_LE(std::abs(check.covered - ref.coveredCount), ref.edgeBand) << check.covered << " " << ref.coveredCount;
}

TEST_F(ModelDrawOnDevice, ALitBoxShowsAmbientPlusDiffuseTimesNDotL) {
  if (!Start()) GTEST_SKIP() << "no Direct3D 11 device here";
  ModelRecord* model = LoadLitBox();
  ASSERT_NE(model, nullptr);
  // Facing the light, and turned 60 degrees about y so that the face shows half the diffuse.
  for (const double turn : {0.0, 60.0}) {
    const M4 local = Placement(90, turn, 0, 320, 240, 0);
    ToAffine(local, model->Frames[0].LocalToWorld.F);
    const zd_test::WindowPixels shown = Draw(model);
    ASSERT_EQ(shown.width, kWidth);
    const float* global = D3D11DeviceState.GlobalAmbient;
    const double ambient = 0.125 + global[0];
    const Reference ref = Rasterise(Triangles(model, local, [&](const std::array<double, 3>& n) {
      return Grey(ambient + 0.75 * std::max(0.0, -n[2]));
    }));
    int checked = 0, wrong = 0;
    std::set<std::uint32_t> seen;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const std::size_t at = static_cast<std::size_t>(y) * kWidth + x;
        if (ref.nearEdge[at] || !ref.covered[at]) continue;
        ++checked;
        seen.insert(ref.colour[at]);
        if (ChannelDifference(shown.At(x, y), ref.colour[at]) > 2) ++wrong;
      }
    }
    EXPECT_GT(checked, 5000) << turn;
    EXPECT_EQ(wrong, 0) << turn;
    // The face to the light (turn 0: N.L 1) or the one at 60 degrees (N.L one half).
    EXPECT_TRUE(seen.count(Grey(ambient + 0.75 * (turn == 0 ? 1.0 : 0.5))) == 1) << turn;
  }
}

TEST_F(ModelDrawOnDevice, AToonSphereShowsOnlyTheStepsAndItsOutlineRing) {
  if (!Start()) GTEST_SKIP() << "no Direct3D 11 device here";
  ModelRecord* model = Load("toon_sphere");
  ASSERT_NE(model, nullptr);
  ModelMaterial& material = *model->Meshes[0].Material;
  material.ToonGradation[0] = material.ToonGradation[1] = -1;
  material.ToonGradationBlend[0] = 2;
  const float red[4] = {1, 0, 0, 1};
  std::memcpy(material.OutlineColour, red, sizeof red);
  zd_model_test::LightAlongZ(0.0f);
  const M4 local = Placement(150, 0, 0, 320, 240, 0);
  ToAffine(local, model->Frames[0].LocalToWorld.F);
  const Reference ref = Rasterise(Triangles(model, local, [](const std::array<double, 3>&) { return 0xFFFFFFu; }));
  const std::set<std::uint32_t> steps = {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF};
  struct Case {
    float width, minimum;
    bool ring;
  };
  for (const Case c : {Case{0.0001f, 0.0f, true}, Case{0.0f, 0.0f, false}}) {
    material.OutlineWidth = c.width;
    material.OutlineMinWidth = c.minimum;
    const zd_test::WindowPixels shown = Draw(model);
    ASSERT_EQ(shown.width, kWidth);
    const zd_model_test::ToonColours colours = zd_model_test::ToonColoursOf(shown, ref);
    for (std::uint32_t colour : colours.inside)
      EXPECT_EQ(steps.count(colour), 1u) << std::hex << colour;
    EXPECT_GE(colours.inside.size(), 3u);
    if (!c.ring) {
      EXPECT_EQ(colours.redOutside, 0);
      continue;
    }
    // Along the middle row and column, the first pixel past the silhouette is the outline's.
    EXPECT_EQ(zd_model_test::OutlineRingOf(shown, ref).firsts, 4);
  }
}

TEST_F(ModelDrawOnDevice, ASkinnedQuadWithATurnedBoneIsTheQuadSkinnedByTheTest) {
  if (!Start()) GTEST_SKIP() << "no Direct3D 11 device here";
  ModelRecord* model = Load("skinned_quad");
  ASSERT_NE(model, nullptr);
  SetLightingEnable(0);
  ASSERT_EQ(model->Base->Meshes[0].TriangleLists[0].BoneCount, 4);
  zd_model_test::SkinnedPose pose;
  pose.Apply(model);
  const zd_test::WindowPixels shown = Draw(model);
  model->Frames[0].BoneMatrices = nullptr;
  ASSERT_EQ(shown.width, kWidth);

  const Reference ref = Rasterise(pose.Triangles(model, Camera()));
  ASSERT_GT(ref.coveredCount, 5000);
  EXPECT_EQ(CompareWithReference(shown, ref, 0xFFFFFFu).wrong, 0);
}

// Fog mixes the colour towards the fog colour by a factor of the view depth: the white cube's
// face towards the camera (one depth) reads fog x (1 - f) + white x f, f worked out here.
TEST_F(ModelDrawOnDevice, FogMixesTheFaceTowardsTheFogColourByItsDepth) {
  if (!Start()) GTEST_SKIP() << "no Direct3D 11 device here";
  const M4 local = Placement(90, 0, 0, 320, 240, 0);
  ModelRecord* model = LoadUnlitCube(local);
  ASSERT_NE(model, nullptr);
  const double z = ViewDepth({320, 240, -90});  // the face nearer the camera
  ASSERT_GT(z, 100.0);
  ASSERT_LT(z, ViewDepth({320, 240, 90}));
  struct Case {
    const char* name;
    int mode;  // 1 exp, 2 exp2, 3 linear
    float start, end, density;
    double factor;  // of the surface's colour
  };
  const Case cases[] = {
      {"linear", 3, static_cast<float>(z - 150), static_cast<float>(z + 50), 0.0f, 0.25},
      // e^-(z d) = 1/2 and e^-((z d)^2) = 3/4.
      {"exp", 1, 0, 1, static_cast<float>(std::log(2.0) / z), 0.5},
      {"exp2", 2, 0, 1, static_cast<float>(std::sqrt(std::log(4.0 / 3.0)) / z), 0.75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetFogEnable(1);
    // The front end's reset leaves its mode at linear without telling the device (whose own
    // reset is mode 0), so asking for linear again would not reach it: another mode first.
    SetFogMode(0);
    SetFogMode(c.mode);
    SetFogColour(0x0000FF);
    SetFogRange(c.start, c.end);
    Graphics_D3D11_DeviceState_SetFogDensity(c.density);
    const zd_test::WindowPixels shown = Draw(model);
    ASSERT_EQ(shown.width, kWidth);
    const std::uint32_t fogged = Rgb(c.factor, c.factor, 1.0);
    const FaceCheck face = CheckFrontFace(shown, model, local, fogged);
    EXPECT_GT(face.checked, 10000);
    EXPECT_EQ(face.wrong, 0) << std::hex << shown.At(320, 240) << " want " << fogged;
  }
  SetFogEnable(0);
}

// A shadow map in slot 0 darkens light 0 where its depth (plus its bias) is nearer than the
// point's depth in the map's view-projection; the two other slots are empty and darken
// nothing. The lit box faces the light along +z behind the origin (z > 1 in world units), by
// the per-vertex pair (one light) and the per-pixel pair (three more lights without colour).
TEST_F(ModelDrawOnDevice, AShadowMapDarkensItsLightWhereItsDepthIsNearer) {
  if (!Start()) GTEST_SKIP() << "no Direct3D 11 device here";
  ModelRecord* model = LoadLitBox();
  ASSERT_NE(model, nullptr);
  const M4 local = Placement(90, 0, 0, 320, 240, 300);
  ToAffine(local, model->Frames[0].LocalToWorld.F);

  const HandleValue map = NewHandle(HANDLETYPE_SHADOWMAP, 0, -1);
  ShadowMapHandleRecord* record = GetShadowMapRecord(map);
  ASSERT_NE(record, nullptr);
  record->Width = record->Height = 16;
  // The map's view-projection (row vectors): x and y around the box into -1..1, z / 1000 + 0.5
  // (the face towards the light, at z 210, lies at depth 0.71).
  Matrix& m = record->LightViewProjectionF;
  std::memset(&m, 0, sizeof m);
  m.m[0][0] = m.m[1][1] = 1.0f / 400;
  m.m[2][2] = 1.0f / 1000;
  m.m[3][0] = -320.0f / 400;
  m.m[3][1] = -240.0f / 400;
  m.m[3][2] = 0.5f;
  m.m[3][3] = 1.0f;
  // The first depth format the device offers (0.0 and 1.0 are exact in each).
  D3D11ShadowMapRecord* part = nullptr;
  for (const auto& [floatFlag, bits] : {std::pair{1, 32}, std::pair{1, 16}, std::pair{0, 16}, std::pair{0, 32}}) {
    record->FloatFlag = floatFlag;
    record->BitDepth = bits;
    part = D3D11ShadowMapPartOf(record);
    if (Graphics_D3D11_ShadowMap_Create(part) == 0) break;
    part = nullptr;
  }
  ASSERT_NE(part, nullptr) << "no shadow-map format on this device";
  part->LightUse[0] = 1;
  ASSERT_EQ(SetShadowMapSlot(0, map), 0);
  UpdateShadowMapParams();

  // Three more directional lights of no colour make four: the per-pixel pair.
  HandleValue dark[3];
  for (HandleValue& light : dark) {
    light = CreateDirectionalLight(0, 0, 1);
    LightRecord* r = GetLightRecord(light);
    ASSERT_NE(r, nullptr);
    std::memset(r->Light.Diffuse, 0, sizeof r->Light.Diffuse);
    std::memset(r->Light.Specular, 0, sizeof r->Light.Specular);
    std::memset(r->Light.Ambient, 0, sizeof r->Light.Ambient);
    EnableLightRecord(light);
  }
  const double ambient = 0.125 + D3D11DeviceState.GlobalAmbient[0];
  struct Case {
    const char* name;
    bool fourLights;
    float mapDepth;
    double diffuse;  // of the face towards the light
  };
  const Case cases[] = {
      {"per vertex, map far", false, 1.0f, 0.75},
      {"per vertex, map near", false, 0.0f, 0.0},
      {"per pixel, map far", true, 1.0f, 0.75},
      {"per pixel, map near", true, 0.0f, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const HandleValue light : dark) {
      LightRecord* r = GetLightRecord(light);
      r->Enabled = c.fourLights ? 1 : 0;
      r->Changed = 1;
    }
    GetLightTable().Changed = 1;
    const FLOAT depth[4] = {c.mapDepth, c.mapDepth, c.mapDepth, 1.0f};
    D3D11Ctx_ClearRenderTargetView(part->TargetView, depth);
    const zd_test::WindowPixels shown = Draw(model);
    ASSERT_EQ(shown.width, kWidth);
    const std::uint32_t want = Grey(ambient + c.diffuse);
    const FaceCheck face = CheckFrontFace(shown, model, local, want);
    EXPECT_GT(face.checked, 5000);
    EXPECT_EQ(face.wrong, 0) << std::hex << shown.At(320, 240) << " want " << want;
  }
  ClearShadowMapSlot(0);
  EXPECT_EQ(ReleaseHandle(map, 0, 0), 0);
}

// With the user-shader selector on, the user's vertex and pixel shaders draw the mesh (the
// built-in pair stays unbound) and a user texture slot past the built-in ones (12) replaces
// its view: every covered pixel is that texture's colour.
TEST_F(ModelDrawOnDevice, UserShadersAndAUserTextureSlotDrawTheMesh) {
  if (!Start()) GTEST_SKIP() << "no Direct3D 11 device here";
  const M4 local = Placement(90, 30, 30, 320, 240, 0);
  ModelRecord* model = LoadUnlitCube(local);
  ASSERT_NE(model, nullptr);
  // The texture: a render target filled with one colour.
  const HandleValue texture = CreateRenderTargetGraph(8, 8, 0);
  ASSERT_GT(texture, 0);
  ASSERT_EQ(SetDrawTarget(texture), 0);
  SetBlendModeState(0, 255);
  DrawBoxShape(0, 0, 8, 8, MakeScreenColor(40, 160, 220), 1);
  const char vertex[] =
      "#version 330 core\n"
      "layout(std140) uniform VSConstants1 { vec4 DrawArea[4]; vec4 Projection[4]; vec4 ViewRows[3];"
      " vec4 WorldRows[3]; };\n"
      "in vec3 POSITION0;\n"
      "void main() {\n"
      "  vec4 p = vec4(POSITION0, 1.0);\n"
      "  vec4 w = vec4(dot(p, WorldRows[0]), dot(p, WorldRows[1]), dot(p, WorldRows[2]), 1.0);\n"
      "  vec4 v = vec4(dot(w, ViewRows[0]), dot(w, ViewRows[1]), dot(w, ViewRows[2]), 1.0);\n"
      "  vec4 s = vec4(dot(v, Projection[0]), dot(v, Projection[1]), dot(v, Projection[2]), dot(v, Projection[3]));\n"
      "  gl_Position = vec4(dot(s, DrawArea[0]), dot(s, DrawArea[1]), dot(s, DrawArea[2]), dot(s, DrawArea[3]));\n"
      "}\n";
  const char pixel[] =
      "#version 330 core\n"
      "uniform sampler2D Texture12;\n"
      "out vec4 colour;\n"
      "void main() { colour = vec4(texture(Texture12, vec2(0.5)).rgb, 1.0); }\n";
  const HandleValue vs = CreateShaderHandle(0, vertex, sizeof vertex - 1, 0);
  const HandleValue ps = CreateShaderHandle(1, pixel, sizeof pixel - 1, 0);
  ASSERT_GT(vs, 0);
  ASSERT_GT(ps, 0);
  ASSERT_EQ(SetUserVertexShader(vs), 0);
  ASSERT_EQ(SetUserPixelShader(ps), 0);
  ASSERT_EQ(SetShaderTextureSlot(12, texture), 0);
  GetModelSystemState().UserShaderSelector = 1;
  const zd_test::WindowPixels shown = Draw(model);
  GetModelSystemState().UserShaderSelector = 0;
  ASSERT_EQ(shown.width, kWidth);
  const std::uint32_t want = 0x28A0DCu;
  const Reference ref = Rasterise(Triangles(model, local, [&](const std::array<double, 3>&) { return want; }));
  ASSERT_GT(ref.coveredCount, 10000);
  const CoverCheck check = CompareWithReference(shown, ref, want);
  EXPECT_EQ(check.wrong, 0) << std::hex << shown.At(320, 240);
  EXPECT_LE(std::abs(check.covered - ref.coveredCount), ref.edgeBand);
  SetShaderTextureSlot(12, -1);
}

}  // namespace
