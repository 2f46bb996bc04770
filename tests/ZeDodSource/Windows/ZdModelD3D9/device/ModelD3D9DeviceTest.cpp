// Models drawn through MV1_DrawModelRecord by the Direct3D 9 model back end of the player's
// library (the OpenGL core under Xvfb), read back from the window and compared, away from the
// triangles' edges, with the test's own rasterisation and with the Direct3D 11 model back
// end's drawing of the same file. The fixed-function path is the product's (the model shader
// arrays stay empty); the shader path runs with the test's own shaders put in the choice.
//
// Tolerance: 2 per channel against the Direct3D 11 picture. Both draw the same colours, but
// the fixed-function path carries its colours in 8-bit vertex colours and lights them on the
// CPU, where Direct3D 11 works in floats in its shaders; 2 covers one rounding each way.
// Pixels whose centre lies within one pixel of a projected edge are left out: Direct3D 9 puts
// pixel centres on whole coordinates and Direct3D 11 half a pixel further.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/gpu/Gpu.h"
#include "platform/process/Process.h"
#include "platform/user32/User32.h"
#include "tests/ZeDodSource/Windows/ZdModelD3D9/device/ModelLibraryStart.h"
#include "tests/ZeDodSource/ZdModel/ModelDeviceDraw.h"
#include "tests/ZeDodSource/ZdModel/ModelFiles.h"
#include "tests/ZeDodSource/ZdModel/ModelWindowRaster.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/Connect/D3D11Connect.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdModelD3D11/ModelD3D11.h"
#include "ZeDodSource/Windows/ZdModelD3D9/ModelD3D9.h"
#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9Connect.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderConstants.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderPack.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdMask/ZdMask.h"
#include "ZeDodSource/ZdModel/ZdModel.h"

namespace {

using namespace ZeDod;

using namespace zd_model_raster;

constexpr int kTolerance = 2;

// The rigid list 0 of mesh 0 placed by `local` and the camera.
std::vector<Triangle> RigidTriangles(const ModelRecord* model, const M4& local) {
  const ModelTriangleList& list = model->Base->Meshes[0].TriangleLists[0];
  const M4 full = Multiply(local, Camera());
  std::vector<Triangle> out;
  for (int i = 0; i + 2 < list.IndexCount; i += 3) {
    Triangle t{{}, 0xFFFFFFu};
    for (int k = 0; k < 3; ++k) {
      float p[3];
      std::memcpy(p, static_cast<const unsigned char*>(list.Vertices) +
                         static_cast<std::size_t>(list.Indices[i + k]) * list.RawStride,
                  12);
      t.v[k] = Project({p[0], p[1], p[2]}, full);
    }
    out.push_back(t);
  }
  return out;
}

// Test shaders in the Direct3D 9 device's blob form: rigid vertices by the world rows the back
// end writes (registers 32-34) and the view x projection the choice below writes (200-203).
std::vector<DWORD> Blob(DWORD version, const char* text) {
  std::vector<DWORD> blob = {version, 0x534C475Au};
  const std::size_t words = (std::strlen(text) + 4) / 4;
  const std::size_t at = blob.size();
  blob.resize(at + words, 0);
  std::memcpy(blob.data() + at, text, std::strlen(text));
  return blob;
}

const char kRigidVertex[] =
    "#version 330 core\n"
    "layout(std140) uniform VSConstants0 { vec4 c[256]; } vs;\n"
    "in vec3 POSITION0;\n"
    "void main() {\n"
    "  vec4 p = vec4(POSITION0, 1.0);\n"
    "  vec4 w = vec4(dot(p, vs.c[32]), dot(p, vs.c[33]), dot(p, vs.c[34]), 1.0);\n"
    "  gl_Position = vec4(dot(w, vs.c[200]), dot(w, vs.c[201]), dot(w, vs.c[202]), dot(w, vs.c[203]));\n"
    "}\n";
const char kWhitePixel[] =
    "#version 330 core\n"
    "out vec4 zdTarget;\n"
    "void main() { zdTarget = vec4(1.0); }\n";

struct TestShaders {
  IDirect3DVertexShader9* vertex = nullptr;
  IDirect3DPixelShader9* pixel = nullptr;
  std::vector<std::array<int, 4>> keys;
  bool rigidOnly = true;  // skinned keys (fallbacks from 8 up) are refused
};
TestShaders& Shaders() {
  static TestShaders shaders;
  return shaders;
}

// The model shader choice with the test's pair: records the key, writes the camera, binds them.
int ChooseTestShaders(int vertexCode, int vertexFallback, int pixelCode, int pixelFallback) {
  TestShaders& s = Shaders();
  if (s.rigidOnly && vertexFallback >= 8) return 0;
  s.keys.push_back({vertexCode, vertexFallback, pixelCode, pixelFallback});
  // The camera to pixels, then pixels (centres half a pixel in) to Direct3D's clip space.
  const M4 toClip{{{2.0 / kWidth, 0, 0, 0},
                   {0, -2.0 / kHeight, 0, 0},
                   {0, 0, 1, 0},
                   {-1 - 1.0 / kWidth, 1 + 1.0 / kHeight, 0, 1}}};
  const M4 camera = Multiply(Camera(), toClip);
  float columns[16];
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) columns[j * 4 + i] = static_cast<float>(camera[i][j]);
  Graphics_D3D9_ShaderConstants_Set(&D3D9ShaderConstants, kD3D9VertexFloat, 2, 200, columns, 4, 1);
  Graphics_D3D9_DeviceState_SetVertexShader(s.vertex, 0);
  Graphics_D3D9_DeviceState_SetPixelShader(s.pixel, 0);
  return 1;
}

class ModelD3D9OnDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    if (!ZdGpuAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core context on this display";
  }
  void TearDown() override { End(); }

  // The library started on the device of `api` (1 Direct3D 9, 2 Direct3D 11).
  bool Start(int api) {
    return zd_model_test::StartModelLibrary(api, kWidth, kHeight, "/tmp/zd-model-d3d9", &started_);
  }
  void End() {
    if (!started_) return;
    started_ = false;
    if (Shaders().vertex != nullptr) Shaders().vertex->Release();
    if (Shaders().pixel != nullptr) Shaders().pixel->Release();
    Shaders() = {};
    zd_model_test::StopModelLibrary();
  }

  ModelRecord* Load(const char* name) { return zd_model_test::LoadDepthTestedModel(name); }
  zd_test::WindowPixels Draw(ModelRecord* model) { return zd_model_test::DrawAndShowModel(model); }

  // The model placed by `local`, drawn and shown on the started device, and the start ended;
  // on Direct3D 11 (api 2) the reference of its triangles too.
  void DrawPlacedAndEnd(ModelRecord* model, const M4& local, int api, std::vector<zd_test::WindowPixels>& shown,
                        Reference& ref) {
    ToAffine(local, model->Frames[0].LocalToWorld.F);
    model->Frames[0].MatrixFValid = 0;
    shown.push_back(Draw(model));
    if (api == 2) ref = Rasterise(RigidTriangles(model, local));
    End();
  }

  // Binds the test's shaders into the model shader choice.
  bool UseTestShaders() {
    const std::vector<DWORD> vertex = Blob(0xFFFE0300u, kRigidVertex), pixel = Blob(0xFFFF0300u, kWhitePixel);
    if (D3D9Dev_CreateVertexShader(vertex.data(), &Shaders().vertex) != S_OK ||
        D3D9Dev_CreatePixelShader(pixel.data(), &Shaders().pixel) != S_OK)
      return false;
    GetModelD3D9State().CreateModelShaders = ChooseTestShaders;
    return D3D9Shaders.ShaderUsable != 0;
  }

  // Pixels away from edges that differ by more than the tolerance between two pictures, and
  // how many were compared.
  struct Comparison {
    int checked = 0, wrong = 0;
  };
  static Comparison Compare(const zd_test::WindowPixels& a, const zd_test::WindowPixels& b, const Reference& ref) {
    Comparison c;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        if (ref.nearEdge[static_cast<std::size_t>(y) * kWidth + x]) continue;
        ++c.checked;
        if (ChannelDifference(a.At(x, y), b.At(x, y)) > kTolerance) ++c.wrong;
      }
    }
    return c;
  }
  static Comparison CompareWithReference(const zd_test::WindowPixels& shown, const Reference& ref, std::uint32_t inside) {
    Comparison c;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const std::size_t at = static_cast<std::size_t>(y) * kWidth + x;
        if (ref.nearEdge[at]) continue;
        ++c.checked;
        if (ChannelDifference(shown.At(x, y), ref.covered[at] ? inside : kBackground) > kTolerance) ++c.wrong;
      }
    }
    return c;
  }

  bool started_ = false;
};

enum class Path { FixedFunction, Shaders, Direct3D11 };

// The unlit white cube and the quad skinned by four bones, on each path: each Direct3D 9
// picture equals the test's rasterisation and the Direct3D 11 picture within the tolerance.
TEST_F(ModelD3D9OnDevice, CubeAndSkinnedQuadMatchTheReferenceAndDirect3D11) {
  const M4 cubePlace = Placement(90, 30, 30, 320, 240, 0);
  struct Shown {
    zd_test::WindowPixels cube, quad;
    Reference cubeRef, quadRef;
  };
  std::vector<Shown> shown;
  for (const Path path : {Path::Direct3D11, Path::FixedFunction, Path::Shaders}) {
    SCOPED_TRACE(static_cast<int>(path));
    if (!Start(path == Path::Direct3D11 ? 2 : 1)) GTEST_SKIP() << "no device of this kind here";
    if (path == Path::Shaders) {
      ASSERT_TRUE(UseTestShaders());
    }
    Shown s;
    SetLightingEnable(0);
    ModelRecord* cube = Load("cube");
    ASSERT_NE(cube, nullptr);
    ToAffine(cubePlace, cube->Frames[0].LocalToWorld.F);
    cube->Frames[0].MatrixFValid = 0;
    const int drawsBefore = GetModelD3D9State().DrawCalls;
    s.cube = Draw(cube);
    if (path != Path::Direct3D11) {
      EXPECT_GT(GetModelD3D9State().DrawCalls, drawsBefore);
    }
    if (path == Path::Shaders) {
      EXPECT_FALSE(Shaders().keys.empty()) << "the cube took the shader path";
    }
    s.cubeRef = Rasterise(RigidTriangles(cube, cubePlace));
    // The default camera of the 640 x 480 screen, which the quad's library has as well.
    const M4 camera = Camera();
    End();

    // The quad in a library of its own, as the cube.
    ASSERT_TRUE(Start(path == Path::Direct3D11 ? 2 : 1));
    if (path == Path::Shaders) {
      ASSERT_TRUE(UseTestShaders());
    }
    SetLightingEnable(0);
    ModelRecord* quad = Load("skinned_quad");
    ASSERT_NE(quad, nullptr);
    zd_model_test::SkinnedPose pose;
    pose.Apply(quad);
    s.quad = Draw(quad);
    s.quadRef = Rasterise(pose.Triangles(quad, camera));
    quad->Frames[0].BoneMatrices = nullptr;
    shown.push_back(std::move(s));
    End();
  }
  ASSERT_EQ(shown.size(), 3u);
  ASSERT_GT(shown[0].cubeRef.coveredCount, 10000);
  ASSERT_GT(shown[0].quadRef.coveredCount, 5000);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(shown[i].cube.width, kWidth);
    const Comparison cubeRef = CompareWithReference(shown[i].cube, shown[i].cubeRef, 0xFFFFFFu);
    EXPECT_EQ(cubeRef.wrong, 0) << std::hex << shown[i].cube.At(320, 240);
    const Comparison quadRef = CompareWithReference(shown[i].quad, shown[i].quadRef, 0xFFFFFFu);
    EXPECT_EQ(quadRef.wrong, 0) << std::hex << shown[i].quad.At(320, 240);
    if (i == 0) continue;
    const Comparison cube = Compare(shown[i].cube, shown[0].cube, shown[0].cubeRef);
    EXPECT_GT(cube.checked, 200000);
    EXPECT_EQ(cube.wrong, 0);
    // The quad takes the fixed-function path on both Direct3D 9 runs (the test's shaders are
    // rigid), skinned on the CPU.
    const Comparison quad = Compare(shown[i].quad, shown[0].quad, shown[0].quadRef);
    EXPECT_EQ(quad.wrong, 0);
  }
}

// A lit box facing a white directional light: the fixed-function path's lighting on the
// device (ambient + diffuse x N.L) shows the Direct3D 11 picture's grey within the tolerance.
TEST_F(ModelD3D9OnDevice, ALitBoxShowsTheDirect3D11Grey) {
  std::vector<zd_test::WindowPixels> shown;
  const M4 local = Placement(90, 60, 0, 320, 240, 0);
  Reference ref;
  for (const int api : {2, 1}) {
    if (!Start(api)) GTEST_SKIP() << "no device of this kind here";
    ModelRecord* model = Load("lit_box");
    ASSERT_NE(model, nullptr);
    for (float& c : model->Meshes[0].Material->Ambient) c = 1.0f;
    ASSERT_NO_FATAL_FAILURE(zd_model_test::LightAlongZ(0.125f));
    DrawPlacedAndEnd(model, local, api, shown, ref);
  }
  ASSERT_EQ(shown.size(), 2u);
  const Comparison c = Compare(shown[1], shown[0], ref);
  EXPECT_GT(c.checked, 200000);
  EXPECT_EQ(c.wrong, 0) << std::hex << shown[1].At(320, 240) << " against " << shown[0].At(320, 240);
}

// A toon sphere on the fixed-function path: inside only the steps of the stepped ramp (lit on
// the CPU, the brightness through the ramp); its outline alone (main pass off) covers the
// first pixel past the silhouette on each side, and no outline is drawn with a zero width.
TEST_F(ModelD3D9OnDevice, AToonSphereShowsTheRampStepsAndItsOutlineRing) {
  if (!Start(1)) GTEST_SKIP() << "no Direct3D 9 device here";
  ModelRecord* model = Load("toon_sphere");
  ASSERT_NE(model, nullptr);
  ModelMaterial& material = *model->Meshes[0].Material;
  material.ToonGradation[0] = material.ToonGradation[1] = -1;
  const float red[4] = {1, 0, 0, 1};
  std::memcpy(material.OutlineColour, red, sizeof red);
  LightRecord* light = GetLightRecord(GetLightTable().DefaultLight);
  ASSERT_NE(light, nullptr);
  light->Light.Type = 3;
  const float direction[3] = {0, 0, 1};
  std::memcpy(light->Light.Direction, direction, sizeof direction);
  for (int c = 0; c < 4; ++c) {
    light->Light.Diffuse[c] = 1.0f;
    light->Light.Ambient[c] = c < 3 ? 0.0f : 1.0f;
  }
  light->Changed = 1;
  GetLightTable().Changed = 1;
  SetLightingEnable(1);
  const M4 local = Placement(150, 0, 0, 320, 240, 0);
  ToAffine(local, model->Frames[0].LocalToWorld.F);
  model->Frames[0].MatrixFValid = 0;
  const Reference ref = Rasterise(RigidTriangles(model, local));
  ASSERT_GT(ref.coveredCount, 20000);

  material.OutlineWidth = material.OutlineMinWidth = 0.0f;
  const zd_test::WindowPixels lit = Draw(model);
  ASSERT_EQ(lit.width, kWidth);
  const std::set<std::uint32_t> steps = {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF};
  const zd_model_test::ToonColours colours = zd_model_test::ToonColoursOf(lit, ref);
  for (std::uint32_t colour : colours.inside)
    EXPECT_EQ(steps.count(colour), 1u) << std::hex << colour;
  EXPECT_GE(colours.inside.size(), 3u);
  EXPECT_EQ(colours.redOutside, 0);

  model->MainPassOff = 1;
  material.OutlineWidth = 0.0001f;
  const zd_test::WindowPixels outline = Draw(model);
  // The ring is about 1.125 pixels wide: the first pixel past the silhouette is red, the fourth
  // is the background.
  const zd_model_test::OutlineRing ring = zd_model_test::OutlineRingOf(outline, ref);
  EXPECT_EQ(ring.firsts, 4);
  EXPECT_EQ(ring.beyond, 4);
}

// Instanced rigid lists on the shader path: the key from the 4-bone range, one draw per batch
// of at most the list's capacity (4); a failing user-shader binding takes the fixed-function
// path instead (the cube still drawn where the reference covers it).
TEST_F(ModelD3D9OnDevice, InstancesDrawInBatchesAndAFailingUserShaderFallsBack) {
  if (!Start(1)) GTEST_SKIP() << "no Direct3D 9 device here";
  ASSERT_TRUE(UseTestShaders());
  SetLightingEnable(0);
  ModelRecord* cube = Load("cube");
  ASSERT_NE(cube, nullptr);
  Draw(cube);
  ASSERT_FALSE(Shaders().keys.empty());
  const int rigidCode = Shaders().keys.back()[0];
  Shaders().rigidOnly = false;

  ModelRecord* boxes = Load("instanced_box");
  ASSERT_NE(boxes, nullptr);
  ASSERT_EQ(boxes->Base->Meshes[0].TriangleLists[0].InstanceCapacity, 4);
  std::vector<float> matrices(static_cast<std::size_t>(std::max(boxes->Base->InstanceBlockMatrices, 1)) * 12 * 10, 0.0f);
  boxes->InstanceMatrices = matrices.data();
  Shaders().keys.clear();
  for (const auto& [instances, draws] : {std::pair{10, 3}, std::pair{4, 1}}) {
    boxes->InstanceCount = instances;
    const int before = GetModelD3D9State().DrawCalls;
    Draw(boxes);
    EXPECT_EQ(GetModelD3D9State().DrawCalls - before, draws) << instances;
  }
  ASSERT_FALSE(Shaders().keys.empty());
  EXPECT_EQ(Shaders().keys.back()[0] - rigidCode, 320);
  boxes->InstanceMatrices = nullptr;

  // A user vertex shader that is no Shader handle: its binding fails.
  const M4 place = Placement(90, 30, 30, 320, 240, 0);
  ToAffine(place, cube->Frames[0].LocalToWorld.F);
  cube->Frames[0].MatrixFValid = 0;
  GetModelSystemState().UserShaderSelector = 1;
  GetDraw3DState().Shaders.Vertex = 0x7FFF;
  Shaders().keys.clear();
  const zd_test::WindowPixels shown = Draw(cube);
  GetDraw3DState().Shaders.Vertex = 0;
  GetModelSystemState().UserShaderSelector = 0;
  EXPECT_TRUE(Shaders().keys.empty()) << "the built-in choice is not asked";
  const Comparison c = CompareWithReference(shown, Rasterise(RigidTriangles(cube, place)), 0xFFFFFFu);
  EXPECT_EQ(c.wrong, 0);
}

// A cube seen by a camera of its own (off the screen's centre, looking down on it), the device
// re-created, the cube drawn again: the same pixels, both the test's rasterisation through that
// camera. The re-creation leaves the lights marked for sending again before the next 3D draw.
TEST_F(ModelD3D9OnDevice, ACameraSetBeforeADeviceRecreationStillPlacesTheCubeAfterIt) {
  if (!Start(1)) GTEST_SKIP() << "no Direct3D 9 device here";
  SetLightingEnable(0);
  ModelRecord* cube = Load("cube");
  ASSERT_NE(cube, nullptr);
  const M4 place = Placement(80, 20, 35, 300, 260, 0);
  ToAffine(place, cube->Frames[0].LocalToWorld.F);
  cube->Frames[0].MatrixFValid = 0;
  // The draw target first: it gives every new target the default camera.
  ASSERT_EQ(SetDrawTarget(BackScreenHandle), 0);
  ASSERT_EQ(SetCameraPositionAndTargetD({420, 60, -520}, {300, 260, 0}, {0, 1, 0}), 0);
  ASSERT_EQ(SetCameraPerspectiveD(0.8), 0);
  const Reference ref = Rasterise(RigidTriangles(cube, place));
  ASSERT_GT(ref.coveredCount, 5000);
  const auto show = [cube] {
    SetScreenClearColour(0, 0, 0x60, 255);
    ClearDrawTarget();
    EXPECT_EQ(MV1_DrawModelRecord(cube), 0);
    EXPECT_EQ(PresentScreen(), 0);
    zd_test::WindowPixels shown = zd_test::ReadWindowPixels(GetLibraryWindowHandle());
    zd_test::SaveShownPng(shown);
    return shown;
  };

  const zd_test::WindowPixels before = show();
  ASSERT_EQ(before.width, kWidth);
  EXPECT_EQ(CompareWithReference(before, ref, 0xFFFFFFu).wrong, 0) << "the camera took effect";

  GetLightTable().ForceResend = 0;
  ASSERT_EQ(RecreateGraphicsDevice(), 0);
  ASSERT_EQ(GetGraphicsApi(), 1);
  EXPECT_EQ(GetLightTable().ForceResend, 1);
  const zd_test::WindowPixels after = show();
  ASSERT_EQ(after.width, kWidth);
  EXPECT_EQ(CompareWithReference(after, ref, 0xFFFFFFu).wrong, 0);
  int differing = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) differing += before.At(x, y) != after.At(x, y);
  EXPECT_EQ(differing, 0);
  // The camera is still a perspective one: the re-sent projection did not fix it.
  EXPECT_EQ(GetDraw3DState().Camera.ProjectionKind, 0);
}

// Linear fog as the draw-state reset leaves it (mode 3, range 0 to 1500), only turned on and
// made black: the white cube's front face, 90 from its centre, seen by the default camera
// 240 / tan 30 degrees in front of the screen, is 415.692 - 90 = 325.692 deep, so its pixels
// are white x (1500 - 325.692) / 1500 = 199.6 of 255, on both devices.
TEST_F(ModelD3D9OnDevice, LinearFogAfterTheResetDarkensTheCubeByItsDepth) {
  const double depth = 240.0 / 0.57735026 - 90.0;
  const double want = 255.0 * (1500.0 - depth) / 1500.0;
  for (const int api : {2, 1}) {
    SCOPED_TRACE(api);
    if (!Start(api)) GTEST_SKIP() << "no device of this kind here";
    SetLightingEnable(0);
    ModelRecord* cube = Load("cube");
    ASSERT_NE(cube, nullptr);
    ToAffine(Placement(90, 0, 0, 320, 240, 0), cube->Frames[0].LocalToWorld.F);
    cube->Frames[0].MatrixFValid = 0;
    ASSERT_EQ(SetFogEnable(1), 0);
    ASSERT_EQ(SetFogMode(3), 0);  // already the reset's mode: nothing new is sent here
    ASSERT_EQ(SetFogColour(0), 0);
    const zd_test::WindowPixels shown = Draw(cube);
    ASSERT_EQ(shown.width, kWidth);
    for (const auto& [x, y] : {std::pair{320, 240}, std::pair{260, 190}, std::pair{380, 290}}) {
      const std::uint32_t p = shown.At(x, y);
      for (const int shift : {0, 8, 16})
        EXPECT_NEAR(static_cast<double>(p >> shift & 0xFF), want, 1.0) << std::hex << p << " at " << std::dec << x
                                                                        << "," << y;
    }
    SetFogEnable(0);
    End();
  }
}

// The toon sphere of each toon kind under a white light from the front, its first gradation
// blended by a mode other than 2: both devices light it by one rule (the fixed function's:
// the material times the light's hue times the ramp's step at the light's brightest
// channel), so the pictures agree within the tolerance.
TEST_F(ModelD3D9OnDevice, ToonSpheresOfEachKindLookTheSameOnBothDevices) {
  const M4 local = Placement(150, 0, 0, 320, 240, 0);
  for (const int kind : {1, 2}) {
    SCOPED_TRACE(kind);
    std::vector<zd_test::WindowPixels> shown;
    Reference ref;
    for (const int api : {2, 1}) {
      if (!Start(api)) GTEST_SKIP() << "no device of this kind here";
      ModelRecord* model = Load("toon_sphere");
      ASSERT_NE(model, nullptr);
      ModelMaterial& material = *model->Meshes[0].Material;
      ASSERT_NE(material.BaseMaterial, nullptr);
      material.BaseMaterial->Kind = kind;
      material.ToonGradation[0] = material.ToonGradation[1] = -1;
      material.ToonGradationBlend[0] = 0;
      material.OutlineWidth = material.OutlineMinWidth = 0.0f;
      // A reddish material, so the hue shows through the steps.
      const float diffuse[4] = {1.0f, 0.6f, 0.4f, 1.0f};
      std::memcpy(material.Diffuse, diffuse, sizeof diffuse);
      ASSERT_NO_FATAL_FAILURE(zd_model_test::LightAlongZ(0.0f));
      DrawPlacedAndEnd(model, local, api, shown, ref);
    }
    ASSERT_EQ(shown.size(), 2u);
    ASSERT_GT(ref.coveredCount, 20000);
    // Direct3D 9 interpolates the ramp coordinate from the vertices, Direct3D 11 the light
    // sums: where a step's edge passes a pixel centre they may put it one pixel apart, so a
    // pixel also agrees with a neighbour of its counterpart.
    int checked = 0, wrong = 0;
    for (int y = 1; y + 1 < kHeight; ++y) {
      for (int x = 1; x + 1 < kWidth; ++x) {
        if (ref.nearEdge[static_cast<std::size_t>(y) * kWidth + x]) continue;
        ++checked;
        bool agrees = false;
        for (int dy = -1; dy <= 1 && !agrees; ++dy)
          for (int dx = -1; dx <= 1 && !agrees; ++dx)
            agrees = ChannelDifference(shown[1].At(x, y), shown[0].At(x + dx, y + dy)) <= kTolerance;
        if (!agrees) ++wrong;
      }
    }
    EXPECT_GT(checked, 200000);
    EXPECT_EQ(wrong, 0) << std::hex << shown[1].At(320, 240) << " against " << shown[0].At(320, 240);
    // Where the light falls straight on, the material itself: (1.0, 0.6, 0.4) x 255; kind 1
    // shows the ramp's steps around it, kind 2 (a white ramp by default) the material alone.
    EXPECT_LE(ChannelDifference(shown[1].At(320, 240), 0xFF9966u), kTolerance);
    const std::size_t colours = zd_model_test::ToonColoursOf(shown[1], ref).inside.size();
    if (kind == 1) EXPECT_GE(colours, 3u);
    else EXPECT_LE(colours, 2u);
  }
}

// The draw start puts (alpha-test flag, additive r, g, b) into pixel constant 22 of set 3, and
// with the mask screen in use opens one masked draw over the draw area.
TEST_F(ModelD3D9OnDevice, DrawStartSetsConstant22AndOpensOneMaskedDraw) {
  if (!Start(1)) GTEST_SKIP() << "no Direct3D 9 device here";
  // The player's Direct3D 9 back end releases and rebuilds model buffers around a re-creation.
  EXPECT_EQ(GetD3D9DeviceParts().ReleaseModelDeviceResources, &MV1_ReleaseModelDeviceResources);
  EXPECT_EQ(GetD3D9DeviceParts().RestoreModelVertexBuffers, &MV1_RestoreModelVertexBuffers);
  ModelRecord* cube = Load("cube");
  ASSERT_NE(cube, nullptr);
  SetLightingEnable(0);
  struct Case {
    std::uint8_t alphaTest;
    int add[3];
    float want[4];
  };
  for (const Case& c : {Case{1, {10, 20, 30}, {1, 10, 20, 30}}, Case{0, {0, 0, 0}, {0, 0, 0, 0}}}) {
    cube->AlphaTest = c.alphaTest;
    SetAdditiveColourRGB(c.add[0], c.add[1], c.add[2]);
    ASSERT_EQ(MV1_DrawModelRecord(cube), 0);
    float got[4];
    std::memcpy(got, D3D9ShaderConstants.Files[kD3D9PixelFloat][3].Values + 22 * 16, sizeof got);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], c.want[i]) << i;
  }
  SetAdditiveColourRGB(0, 0, 0);

  ASSERT_EQ(AllocateMaskScreen(), 0);
  ASSERT_EQ(IsMaskScreenActive(), 1);
  EXPECT_EQ(GetMaskScreen().OpenMaskedDraw, 0);
  const int nesting = GetMaskScreen().Nesting;
  ASSERT_EQ(MV1_DrawModelRecord(cube), 0);
  EXPECT_EQ(GetMaskScreen().OpenMaskedDraw, 1);
  EXPECT_EQ(GetMaskScreen().Nesting, nesting + 1);
  // A second Model draw finds it open and opens no other.
  ASSERT_EQ(MV1_DrawModelRecord(cube), 0);
  EXPECT_EQ(GetMaskScreen().Nesting, nesting + 1);
  CloseOpenMaskedDraw();
  ReleaseMaskScreen();
}

}  // namespace
