// The 3D draw state on the recording back end: the default light and the light table, the
// camera of a new draw target against matrices written out here, the frustum, the lazy sending
// of transforms, lights and fog, user shader and texture slots, buffer uploads and shadow maps.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/ZeDodSource/ZdGraphics/GraphicsModuleFixture.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"

namespace {

using namespace ZeDod;
using zd_test::CountCalls;
using zd_test::GraphicsModuleTest;

// Fixture for the 3D draw state. The shadow-map, buffer and shader records that the tests create
// through handles hang on the types registered here, so registration follows the base set-up and
// is undone before the base tear-down. The tests change state through the module's setters, then
// read both the stored state and the list of recorded device calls.
class Draw3DTest : public GraphicsModuleTest {
 protected:
  void SetUp() override {
    GraphicsModuleTest::SetUp();
    RegisterDraw3DHandleTypes();
  }
  void TearDown() override {
    UnregisterDraw3DHandleTypes();
    GraphicsModuleTest::TearDown();
  }
  // The module as the graphics start leaves it, on the recording device.
  static void StartOnDevice() {
    // The order matters: the screen has to be in use before the settings are reset, and the draw
    // target comes last because setting it gives the camera its defaults. Clearing the recorded
    // calls at the end means a test's counts start at zero, without the calls of this start-up.
    UseScreen(true);
    ASSERT_EQ(ResetDrawSettings(), 0);
    ASSERT_EQ(SetDrawTarget(BackScreenHandle), 0);
    zd_test::BackendCalls().clear();
  }
};

// ---------------------------------------------------------------- reference matrices

using M4 = std::array<std::array<double, 4>, 4>;

// The camera as a left-handed look-at, a perspective with the height / width ratio and the
// mapping of [-1, 1] onto the draw screen, written out from their definitions.
M4 LookAt(Vector3D eye, Vector3D at, Vector3D up) {
  // Divides by the length, so a zero vector gives NaN. LookAt therefore needs eye and at to
  // differ, and up must not be parallel to the view direction, or the cross product below is zero.
  auto norm = [](Vector3D v) {
    const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return Vector3D{v.x / l, v.y / l, v.z / l};
  };
  auto cross = [](Vector3D a, Vector3D b) {
    return Vector3D{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  };
  auto dot = [](Vector3D a, Vector3D b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
  // Left-handed basis: z points from the eye to the target, x is up cross z and y is z cross x.
  // The matrix is for row vectors, so the basis vectors stand in its columns and the translation
  // in the last row.
  const Vector3D z = norm({at.x - eye.x, at.y - eye.y, at.z - eye.z});
  const Vector3D x = norm(cross(up, z));
  const Vector3D y = cross(z, x);
  return {{{x.x, y.x, z.x, 0}, {x.y, y.y, z.y, 0}, {x.z, y.z, z.z, 0}, {-dot(x, eye), -dot(y, eye), -dot(z, eye), 1}}};
}

// The angle is the vertical one, in radians; x is scaled further by height / width. The third
// column maps depth n to 0 and f to 1 after the division by w: at z = n it gives (n * q - q * n) /
// n = 0, at z = f it gives (f - n) * q / f = 1.
M4 Perspective(double fov, double n, double f, double heightOverWidth) {
  const double yScale = 1 / std::tan(fov / 2);
  const double q = f / (f - n);
  return {{{yScale * heightOverWidth, 0, 0, 0}, {0, yScale, 0, 0}, {0, 0, q, 1}, {0, 0, -q * n, 0}}};
}

// The y scale is negative because screen y runs downwards. With centre (320, 240) and size 640 x
// 480, the point (-1, 1) lands at (320 - 320, 240 - 240) = (0, 0), the top left corner.
M4 Viewport(double cx, double cy, double w, double h) {
  return {{{w / 2, 0, 0, 0}, {0, -h / 2, 0, 0}, {0, 0, 1, 0}, {cx, cy, 0, 1}}};
}

// Row vector times matrix, without the division by w. The caller divides by the fourth component
// once the whole chain has been applied.
std::array<double, 4> Times(std::array<double, 4> v, const M4& m) {
  std::array<double, 4> out{};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out[c] += v[r] * m[r][c];
  return out;
}

// ---------------------------------------------------------------- lights

TEST_F(Draw3DTest, TheResetMakesOneDirectionalDefaultLight) {
  StartOnDevice();
  const LightTable& t = GetLightTable();
  EXPECT_EQ(t.Count, 1);
  const LightRecord* light = GetLightRecord(t.DefaultLight);
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->Light.Type, 3);
  EXPECT_TRUE(light->Enabled);
  // The direction is (1, -1, 1) brought to unit length; 1 / sqrt(3) is 0.57735.
  EXPECT_NEAR(light->Light.Direction[0], 0.57735, 1e-5);
  EXPECT_NEAR(light->Light.Direction[1], -0.57735, 1e-5);
  EXPECT_NEAR(light->Light.Direction[2], 0.57735, 1e-5);
  const int slot = t.DefaultLight & 0x3FFFF;
  // Layout of a light handle: the slot in the low 18 bits, the check id in the 8 bits from bit 18,
  // and 0xB, the handle type, from bit 26, since 0xB00 << 18 equals 0xB << 26.
  EXPECT_EQ(t.DefaultLight, slot | ((light->CheckId | 0xB00) << 18));
  // A second reset replaces the default light.
  ASSERT_EQ(ResetDrawSettings(), 0);
  EXPECT_EQ(GetLightTable().Count, 1);
}

TEST_F(Draw3DTest, LightIdsCountToTwoHundredFiftyFourAndWrap) {
  StartOnDevice();
  int previous = GetLightRecord(GetLightTable().DefaultLight)->CheckId;
  // 300 rounds exceed the 255 ids from 0 to 254, so the wrap is passed whatever id the default
  // light had. Each light is deleted within its round, which keeps the table from filling up.
  for (int i = 0; i < 300; ++i) {
    const HandleValue light = CreateDirectionalLight(0, 0, 1);
    ASSERT_NE(light, -1);
    const int id = (light >> 18) & 0xFF;
    // 254 is followed by 0, so 255 is not given out although the 8-bit field could hold it.
    EXPECT_EQ(id, previous == 254 ? 0 : previous + 1) << i;
    EXPECT_EQ((light >> 26) & 0x1F, 11);
    previous = id;
    ASSERT_EQ(DeleteLight(light), 0);
    EXPECT_EQ(DeleteLight(light), -1);  // gone: the same value is refused
  }
}

TEST_F(Draw3DTest, AFullLightTableAnswersMinusOneUntilASlotIsFree) {
  StartOnDevice();
  std::vector<HandleValue> lights;
  // Starts at 1 because the default light already holds one slot; MaxLights - 1 more fill the
  // table.
  for (int i = 1; i < MaxLights; ++i) lights.push_back(CreateDirectionalLight(1, 0, 0));
  for (HandleValue light : lights) ASSERT_NE(light, -1);
  EXPECT_EQ(CreateLightRecord(), -1);
  EXPECT_EQ(CreateDirectionalLight(1, 0, 0), -1);
  ASSERT_EQ(DeleteLight(lights[100]), 0);
  const HandleValue again = CreateDirectionalLight(1, 0, 0);
  // The freed slot is used again. The comparison stops at the slot bits because the new light
  // carries a check id of its own in the bits above them.
  EXPECT_EQ(again & 0x3FFFF, lights[100] & 0x3FFFF);
  DeleteAllLightsButDefault();
  EXPECT_EQ(GetLightTable().Count, 1);
}

TEST_F(Draw3DTest, LightsReachTheDeviceInTypeOrderAndOnlyWhenChanged) {
  StartOnDevice();
  const LightTable& t = GetLightTable();
  const HandleValue point = CreateLightRecord();
  const HandleValue spot = CreateLightRecord();
  const HandleValue second = CreateDirectionalLight(0, -1, 0);
  // The types are set on the raw records before the first apply, because the type decides the
  // device index: directional (3) comes first, then spot (2), then point (1), whatever the order
  // of creation.
  GetLightRecord(point)->Light.Type = 1;
  GetLightRecord(spot)->Light.Type = 2;
  ASSERT_EQ(ApplyLightsToDevice(), 0);
  EXPECT_EQ(GetLightRecord(t.DefaultLight)->DeviceIndex, 0);
  EXPECT_EQ(GetLightRecord(second)->DeviceIndex, 1);
  EXPECT_EQ(GetLightRecord(spot)->DeviceIndex, 2);
  EXPECT_EQ(GetLightRecord(point)->DeviceIndex, 3);
  EXPECT_EQ(CountCalls("D3D11_SetLight"), 4);
  EXPECT_EQ(CountCalls("D3D11_UpdateShadowMapTextures"), 1);

  zd_test::BackendCalls().clear();
  ASSERT_EQ(ApplyLightsToDevice(), 0);
  EXPECT_EQ(CountCalls("D3D11_SetLight"), 0);
  EXPECT_EQ(CountCalls("D3D11_SetLightEnable"), 0);

  // The two highest slots go: the high-water index falls past the empty one below them.
  ASSERT_EQ(DeleteLight(spot), 0);
  // HighWater is one past the highest slot in use. The slots are default 0, point 1, spot 2 and
  // second 3, so removing the spot light leaves it at 4. Removing the second light then drops it
  // to 2, as slot 2 is empty already.
  EXPECT_EQ(t.HighWater, 4);
  ASSERT_EQ(DeleteLight(second), 0);
  EXPECT_EQ(t.HighWater, 2);
  zd_test::BackendCalls().clear();
  ASSERT_EQ(ApplyLightsToDevice(), 0);
  EXPECT_EQ(GetLightRecord(point)->DeviceIndex, 1);
  std::vector<std::vector<double>> sets, enables;
  for (const auto& call : zd_test::BackendCalls()) {
    if (call.name == "D3D11_SetLight") sets.push_back(call.args);
    if (call.name == "D3D11_SetLightEnable") enables.push_back(call.args);
  }
  // With two lights gone the point light moves from device index 3 to 1 and has to be sent again
  // there. The default light keeps index 0 and is not sent. Indices 2 and 3, left over from the
  // earlier apply, are switched off; otherwise the device would go on lighting with them.
  EXPECT_EQ(sets, (std::vector<std::vector<double>>{{1, 1}}));
  EXPECT_EQ(enables, (std::vector<std::vector<double>>{{1, 1}, {2, 0}, {3, 0}}));
}

// ---------------------------------------------------------------- camera and transforms

TEST_F(Draw3DTest, ANewDrawTargetGetsTheDefaultCameraThatMapsOneUnitToOnePixel) {
  StartOnDevice();
  const CameraState& c = GetDraw3DState().Camera;
  // Half the screen height over tan(30 degrees), about 415.69: at this distance a 60 degree
  // vertical angle (1.0471976 radians) covers exactly 480 units on the plane z = 0. The near plane
  // follows at about 41.57 and the far plane at about 20415.69 from the camera.
  const double d = 240 / 0.57735026;
  EXPECT_NEAR(c.Position.x, 320, 1e-9);
  EXPECT_NEAR(c.Position.y, 240, 1e-9);
  EXPECT_NEAR(c.Position.z, -d, 1e-3);
  EXPECT_NEAR(c.Target.z, -d + 1, 1e-3);
  EXPECT_NEAR(c.Up.x, 0, 1e-12);
  EXPECT_NEAR(c.Up.y, 1, 1e-12);
  EXPECT_NEAR(c.Up.z, 0, 1e-12);
  EXPECT_NEAR(c.FieldOfView, 1.0471976, 1e-6);
  EXPECT_NEAR(c.Near, d * 0.1, 1e-3);
  EXPECT_NEAR(c.Far, d + 20000, 1e-2);
  EXPECT_EQ(c.ProjectionKind, 0);

  const Vector3D centre = ProjectToScreen({320, 240, 0});
  EXPECT_NEAR(centre.x, 320, 1e-9);
  EXPECT_NEAR(centre.y, 240, 1e-9);
  const Vector3D back = UnprojectFromScreen(centre);
  EXPECT_NEAR(back.x, 320, 1e-9);
  EXPECT_NEAR(back.y, 240, 1e-9);
  EXPECT_NEAR(back.z, 0, 1e-9);

  // Any point lands where the written-out matrices put it (the camera values as stored).
  const M4 view = LookAt(c.Position, c.Target, {0, 1, 0});
  const M4 projection = Perspective(c.FieldOfView, c.Near, c.Far, 480.0 / 640.0);
  const M4 viewport = Viewport(320, 240, 640, 480);
  // The points lie on the screen plane, behind it and in front of it. The last one, at z = -300,
  // is still about 116 units ahead of the camera and so beyond the near plane; a point at the
  // camera's own depth would divide by w = 0.
  const Vector3D points[] = {{0, 0, 0}, {640, 480, 0}, {100, 50, 300}, {-200, 700, 1500}, {320, 240, -300}};
  for (const Vector3D& p : points) {
    std::array<double, 4> v = Times(Times(Times({p.x, p.y, p.z, 1}, view), projection), viewport);
    const Vector3D shown = ProjectToScreen(p);
    EXPECT_NEAR(shown.x, v[0] / v[3], 1e-9) << p.x << "," << p.y << "," << p.z;
    EXPECT_NEAR(shown.y, v[1] / v[3], 1e-9);
    EXPECT_NEAR(shown.z, v[2] / v[3], 1e-9);
  }
  // On the screen plane a unit is a pixel.
  const Vector3D corner = ProjectToScreen({0, 0, 0});
  // World y runs upwards and screen y downwards, so the world origin appears at the bottom left,
  // (0, 480).
  EXPECT_NEAR(corner.x, 0, 1e-3);
  EXPECT_NEAR(corner.y, 480, 1e-3);

  // A transform that cannot be inverted gives (-1, -1, -1).
  MatrixD zero{};
  // An all-zero world matrix makes the whole product singular, so no inverse exists; the failure
  // is also kept in InverseValid.
  ASSERT_EQ(SetWorldMatrixD(&zero), 0);
  const Vector3D none = UnprojectFromScreen({320, 240, 0});
  EXPECT_EQ(none.x, -1);
  EXPECT_EQ(none.y, -1);
  EXPECT_EQ(none.z, -1);
  EXPECT_EQ(GetDraw3DState().Matrices.InverseValid, 0);
}

TEST_F(Draw3DTest, ViewAnglesFrustumPlanesAndTheBoxTest) {
  StartOnDevice();
  const double d = 240 / 0.57735026;
  // The bits of i pick the corner: bit 0 chooses x, bit 1 y and bit 2 z. For i = 5 the corner is
  // (x1, y0, z1).
  const auto box = [](double x0, double y0, double z0, double x1, double y1, double z1) {
    std::array<std::array<float, 3>, 8> corners{};
    for (int i = 0; i < 8; ++i)
      corners[i] = {float(i & 1 ? x1 : x0), float(i & 2 ? y1 : y0), float(i & 4 ? z1 : z0)};
    return corners;
  };
  const auto outside = [](const std::array<std::array<float, 3>, 8>& corners) {
    float raw[8][3];
    for (int i = 0; i < 8; ++i)
      for (int a = 0; a < 3; ++a) raw[i][a] = corners[i][a];
    return TestBoxInViewFrustum(raw);
  };
  // The answer is 1 for a box wholly outside and 0 for one at least partly inside. The camera
  // stands at z = -d, the near plane about 41.57 ahead of it and the far plane at z = 20000. The
  // second box runs from 50 behind the camera to 100 ahead, so it crosses the near plane and
  // counts as visible.
  EXPECT_EQ(outside(box(300, 220, -d - 300, 340, 260, -d - 100)), 1);  // behind the camera
  EXPECT_EQ(outside(box(300, 220, -d - 50, 340, 260, -d + 100)), 0);   // across the near plane
  EXPECT_EQ(outside(box(300, 220, 0, 340, 260, 40)), 0);                // in view
  EXPECT_EQ(outside(box(-5000, 220, 0, -4900, 260, 40)), 1);            // far to the left
  EXPECT_EQ(outside(box(300, 220, 30000, 340, 260, 30100)), 1);         // beyond the far plane

  // Straight down.
  ASSERT_EQ(SetCameraPositionAndTargetD({0, 100, 0}, {0, 0, 0}, {0, 0, 1}), 0);
  // Looking straight down leaves no horizontal part to measure, and the angle is then exactly 0.
  // The up vector given for this view is +z because +y would be parallel to the view direction.
  EXPECT_EQ(GetDraw3DState().Camera.HorizontalAngle, 0);
  EXPECT_EQ(GetDraw3DState().Camera.VerticalAngle, 1.5707963267948966);
  // Level, looking along +x: a quarter turn.
  ASSERT_EQ(SetCameraPositionAndTargetD({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), 0);
  EXPECT_NEAR(GetDraw3DState().Camera.HorizontalAngle, 1.5707963267948966, 1e-12);
  EXPECT_NEAR(GetDraw3DState().Camera.VerticalAngle, 0, 1e-12);

  // An empty draw area: every plane zero.
  ASSERT_EQ(SetDrawClipRect(10, 10, 10, 50), 0);
  MatrixD identity;
  MatrixIdentityD(&identity);
  ASSERT_EQ(SetWorldMatrixD(&identity), 0);
  for (const PlaneD& p : GetDraw3DState().Matrices.Frustum) {
    EXPECT_EQ(p.a, 0);
    EXPECT_EQ(p.b, 0);
    EXPECT_EQ(p.c, 0);
    EXPECT_EQ(p.d, 0);
  }
}

TEST_F(Draw3DTest, PendingTransformsGoOnceAndTheDeviceWorldMakesTheStoredOneGoAgain) {
  StartOnDevice();
  ASSERT_EQ(ResetDrawSettings(), 0);  // the matrices as the reset leaves them: none sent
  zd_test::BackendCalls().clear();
  ASSERT_EQ(ApplyPendingTransforms(), 0);
  EXPECT_EQ(CountCalls("D3D11_SetWorldMatrix"), 1);
  EXPECT_EQ(CountCalls("D3D11_SetViewMatrix"), 1);
  EXPECT_EQ(CountCalls("D3D11_ApplyProjectionMatrix"), 1);
  zd_test::BackendCalls().clear();
  ASSERT_EQ(ApplyPendingTransforms(), 0);
  EXPECT_TRUE(zd_test::BackendCalls().empty());

  Matrix turned;
  MatrixIdentity(&turned);
  turned.m[3][0] = 5;
  // This goes straight to the device and leaves the stored world matrix alone. The device then no
  // longer holds the stored one, so the next apply sends the world matrix again, but not the view
  // or the projection.
  ASSERT_EQ(SetDeviceWorldTransform(&turned), 0);
  EXPECT_EQ(CountCalls("D3D11_SetWorldMatrix"), 1);
  zd_test::BackendCalls().clear();
  ASSERT_EQ(ApplyPendingTransforms(), 0);
  EXPECT_EQ(CountCalls("D3D11_SetWorldMatrix"), 1);
  EXPECT_EQ(CountCalls("D3D11_SetViewMatrix"), 0);
  EXPECT_EQ(CountCalls("D3D11_ApplyProjectionMatrix"), 0);

  // A matrix setter on the device sends at once and leaves the 2D projection to be re-applied.
  zd_test::BackendCalls().clear();
  ApplyScreenProjection();
  ASSERT_EQ(GetDrawSettings().Projection2DCurrent, 1);
  ASSERT_EQ(SetCameraPerspectiveD(0.5), 0);
  EXPECT_EQ(GetDrawSettings().Projection2DCurrent, 0);
  // Counted since the clear before ApplyScreenProjection, so the 2D projection and the camera
  // setter share this total.
  EXPECT_EQ(CountCalls("D3D11_ApplyProjectionMatrix"), 2);
}

TEST_F(Draw3DTest, FogSettersStoreAndSendOnlyChanges) {
  StartOnDevice();
  struct Step {
    const char* call;
    int (*set)();
    int sent;
  };
  // The order of the steps is part of the test, since each setter compares with what is stored at
  // that moment. The first SetFogEnable(1) is sent and the second is not; a range of 0 to 1500 is
  // not sent because it is what the reset left.
  const Step steps[] = {
      {"D3D11_SetFogEnable", [] { return SetFogEnable(1); }, 1},
      {"D3D11_SetFogEnable", [] { return SetFogEnable(1); }, 0},
      {"D3D11_SetFogMode", [] { return SetFogMode(3); }, 0},  // the reset's mode
      {"D3D11_SetFogColour", [] { return SetFogColour(-1); }, 0},
      {"D3D11_SetFogColour", [] { return SetFogColour(0x102030); }, 1},
      {"D3D11_SetFogRange", [] { return SetFogRange(0.0f, 1500.0f); }, 0},
      {"D3D11_SetFogRange", [] { return SetFogRange(10.0f, 100.0f); }, 1},
  };
  for (const Step& s : steps) {
    zd_test::BackendCalls().clear();
    EXPECT_EQ(s.set(), 0);
    EXPECT_EQ(CountCalls(s.call), s.sent) << s.call;
  }
  const DrawSettings& d = GetDrawSettings();
  EXPECT_EQ(d.FogEnable, 1);
  EXPECT_EQ(d.FogColour, 0x102030);
  EXPECT_EQ(d.FogStart, 10.0f);
  EXPECT_EQ(d.FogEnd, 100.0f);
  // The loop clears the calls before each step and not after it, so the calls of the last step,
  // the range 10 to 100, are still there to read.
  std::vector<double> range;
  for (const auto& call : zd_test::BackendCalls())
    if (call.name == "D3D11_SetFogRange") range = call.args;
  EXPECT_EQ(range, (std::vector<double>{10, 100}));
}

// ---------------------------------------------------------------- shaders, slots and buffers

TEST_F(Draw3DTest, UserShaderAndTextureSlots) {
  StartOnDevice();
  const char code[] = "void main() {}";
  const HandleValue vertex = CreateShaderHandle(0, code, sizeof code, 0);
  const HandleValue pixel = CreateShaderHandle(1, code, sizeof code, 0);
  ASSERT_GT(vertex, 0);
  ASSERT_GT(pixel, 0);
  EXPECT_EQ(CountCalls("D3D11_Shader_Create"), 2);
  EXPECT_EQ(CreateShaderHandle(3, code, sizeof code, 0), -1);

  UserShaderState& s = GetDraw3DState().Shaders;
  EXPECT_EQ(SetUserPixelShader(pixel), 0);
  // A shader of the wrong kind is refused and the slot keeps the one it had.
  EXPECT_EQ(SetUserPixelShader(vertex), -1);
  EXPECT_EQ(s.Pixel, pixel);
  EXPECT_EQ(SetUserVertexShader(vertex), 0);
  EXPECT_EQ(s.Vertex, vertex);

  const HandleValue graph = CreateBlankGraph(8, 8);
  ASSERT_GT(graph, 0);
  EXPECT_EQ(SetShaderTextureSlot(16, graph), -1);
  EXPECT_EQ(SetShaderTextureSlot(-1, graph), -1);
  EXPECT_EQ(SetShaderTextureSlot(3, vertex), -1);  // neither a graph nor a shadow map
  EXPECT_EQ(SetShaderTextureSlot(3, graph), 0);
  EXPECT_EQ(s.TextureSlots[3], graph);
  // Passing -1 empties the slot, and an empty slot is stored as 0, not as -1.
  EXPECT_EQ(SetShaderTextureSlot(3, -1), 0);
  EXPECT_EQ(s.TextureSlots[3], 0);

  // A deleted shader leaves no slot behind; its device part goes with it.
  zd_test::BackendCalls().clear();
  ASSERT_EQ(ReleaseHandle(pixel, 0, 0), 0);
  EXPECT_EQ(s.Pixel, 0);
  EXPECT_EQ(s.Vertex, vertex);
  EXPECT_EQ(CountCalls("D3D11_Shader_Release"), 1);
  ASSERT_EQ(SetUserPixelShader(0), 0);
  ASSERT_GT(DeleteAllShaders(), -1);
  EXPECT_EQ(s.Vertex, 0);

  // No device: no shader.
  GetGraphicsPlatformSettings().GraphicsApi = 0;
  EXPECT_EQ(CreateShaderHandle(0, code, sizeof code, 0), -1);
}

TEST_F(Draw3DTest, BufferUploadsAreBoundedByTheCapacity) {
  StartOnDevice();
  const HandleValue buffer = NewHandle(HANDLETYPE_VERTEX_BUFFER, 0, -1);
  ASSERT_GT(buffer, 0);
  // Elements of 16 bytes and room for 10 of them, 160 bytes together. The source array holds 11,
  // so the refused count of 11 would not read past its end either.
  ASSERT_EQ(PrepareBufferRecord(buffer, 16, 10), 0);
  std::vector<std::uint8_t> data(16 * 11);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i * 7 + 1);
  struct Case {
    int count;
    int result;
    int uploads;
  };
  // Counts above the capacity or below zero are refused before anything reaches the device;
  // INT32_MIN is there because multiplying it by the element size would overflow. A count of 0
  // succeeds without an upload.
  const Case cases[] = {{11, -1, 0}, {-1, -1, 0}, {INT32_MIN, -1, 0}, {10, 0, 1}, {0, 0, 0}};
  for (const Case& c : cases) {
    zd_test::BackendCalls().clear();
    EXPECT_EQ(SetVertexBufferData(data.data(), c.count, buffer), c.result) << c.count;
    EXPECT_EQ(CountCalls("D3D11_VertexBuffer_SetData"), c.uploads) << c.count;
  }
  const BufferHandleRecord* record = GetBufferRecord(buffer);
  ASSERT_NE(record, nullptr);
  // Still the ten elements of the one accepted upload: neither the refused calls nor the later
  // count of 0 changed the system copy.
  EXPECT_EQ(std::memcmp(record->SystemCopy, data.data(), 160), 0);
  // Not an index buffer.
  EXPECT_EQ(SetIndexBufferData(data.data(), 1, buffer), -1);
  zd_test::BackendCalls().clear();
  ASSERT_EQ(DeleteAllVertexBuffers(), 0);
  EXPECT_EQ(CountCalls("D3D11_VertexBufferHandle_Terminate"), 1);
  EXPECT_EQ(GetBufferRecord(buffer), nullptr);
}

// A snapshot taken under a changed camera brings the transforms and the camera projection
// back after a restore, although the restore's draw-target change resets the camera first.
TEST_F(Draw3DTest, ASnapshotBringsBackTheTransformsAndTheCameraProjection) {
  StartOnDevice();
  struct Case {
    const char* name;
    int kind;
  };
  const Case cases[] = {{"perspective", 0}, {"orthographic", 1}, {"user matrix", 2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_EQ(SetDrawTarget(BackScreenHandle), 0);
    MatrixD world, view;
    MatrixIdentityD(&world);
    world.m[3][0] = 12;
    world.m[0][0] = 2;
    ASSERT_EQ(SetWorldMatrixD(&world), 0);
    MatrixIdentityD(&view);
    view.m[3][2] = 400;
    view.m[1][1] = -1;
    ASSERT_EQ(SetViewMatrixD(&view), 0);
    ASSERT_EQ(SetCameraNearFarD(5, 900), 0);
    ASSERT_EQ(SetCameraDotAspectD(1.5), 0);
    ASSERT_EQ(SetCameraScreenCenterD(100, 80), 0);
    const double user[16] = {0.5, 0, 0, 0, 0, 0.25, 0, 0, 0, 0, 0.001, 1, 3, 4, 0.2, 0};
    const int set = k.kind == 0   ? SetCameraPerspectiveD(0.7)
                    : k.kind == 1 ? SetCameraOrthoD(300)
                                  : SetCameraUserProjectionD(user);
    ASSERT_EQ(set, 0);
    // A copy, because the changes below overwrite the live matrices; after, further down, is a
    // reference to the live ones.
    const Draw3DMatrices before = GetDraw3DState().Matrices;
    DrawStateSnapshot snapshot{};
    ASSERT_EQ(CaptureDrawStateSnapshot(&snapshot), 0);

    // Another camera altogether: the reset of a draw target, then more changes.
    ASSERT_EQ(SetDrawTarget(BackScreenHandle), 0);
    ASSERT_EQ(SetCameraOrthoD(7), 0);
    MatrixD other;
    MatrixIdentityD(&other);
    other.m[3][1] = -50;
    ASSERT_EQ(SetWorldMatrixD(&other), 0);
    ASSERT_EQ(RestoreDrawStateSnapshot(&snapshot), 0);

    const Draw3DMatrices& after = GetDraw3DState().Matrices;
    const CameraState& c = GetDraw3DState().Camera;
    EXPECT_EQ(c.ProjectionKind, k.kind);
    EXPECT_EQ(c.Near, 5);
    EXPECT_EQ(c.Far, 900);
    EXPECT_EQ(c.DotAspect, 1.5);
    for (int r = 0; r < 4; ++r)
      for (int col = 0; col < 4; ++col) {
        EXPECT_EQ(after.World.m[r][col], world.m[r][col]) << r << col;
        EXPECT_EQ(after.View.m[r][col], view.m[r][col]) << r << col;
        EXPECT_EQ(after.Projection.m[r][col], before.Projection.m[r][col]) << r << col;
        EXPECT_NEAR(after.PreProjection.m[r][col], before.PreProjection.m[r][col], 1e-15) << r << col;
      }
    // The viewport of centre (100, 80) over the 640 x 480 screen.
    const M4 viewport = Viewport(100, 80, 640, 480);
    // The Projection member holds just the mapping onto the draw screen. The camera's perspective,
    // orthographic or user matrix is kept apart in PreProjection, which is why the two are
    // compared with different references.
    for (int r = 0; r < 4; ++r)
      for (int col = 0; col < 4; ++col) EXPECT_NEAR(after.Projection.m[r][col], viewport[r][col], 1e-12);
    if (k.kind == 0) {
      // The dot aspect multiplies the height / width ratio: 0.75 * 1.5 = 1.125 is the extra factor
      // on the x scale.
      const M4 perspective = Perspective(0.7, 5, 900, 480.0 / 640.0 * 1.5);
      for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col) EXPECT_NEAR(after.PreProjection.m[r][col], perspective[r][col], 1e-12);
    }
    if (k.kind == 2) {
      for (int i = 0; i < 16; ++i) EXPECT_EQ(after.PreProjection.m[i / 4][i % 4], user[i]) << i;
    }
  }
}

// ---------------------------------------------------------------- shadow maps

TEST_F(Draw3DTest, ShadowMapDefaultsDirectionBasisAndFittedCamera) {
  StartOnDevice();
  const HandleValue map = NewHandle(HANDLETYPE_SHADOWMAP, 0, -1);
  ShadowMapHandleRecord* record = GetShadowMapRecord(map);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Biases[0], 0.002f);
  EXPECT_EQ(record->Biases[1], 0.0007f);
  EXPECT_EQ(record->Textures[0], -1);
  EXPECT_EQ(record->Views[0].Direction.y, -1);
  EXPECT_EQ(record->Views[0].Direction.x, 0);

  // A direction this short is not normalised; the default (-1, -1, -1) / sqrt(3) takes its place.
  // The checks read two different views because the setter writes the direction to more than the
  // first.
  ASSERT_EQ(SetShadowMapLightDirection({0, 0, 1e-5}, map), 0);
  const double third = 1 / std::sqrt(3.0);
  EXPECT_NEAR(record->Views[0].Direction.x, -third, 1e-12);
  EXPECT_NEAR(record->Views[1].Direction.z, -third, 1e-12);
  EXPECT_EQ(SetShadowMapLightDirection({0, 0, 1}, 12345), -1);

  ASSERT_EQ(SetShadowMapLightDirection({0, 0, 1}, map), 0);
  const double lo[3] = {-10, -20, 5}, hi[3] = {30, 40, 25};
  for (int a = 0; a < 3; ++a) {
    record->AreaMin[a] = lo[a];
    record->AreaMax[a] = hi[a];
  }
  // The light looks along +z, so its axes match the world's and the area of 40 x 60 x 20 units can
  // be read off the scales: 2 / 40 and 2 / 60 for the range [-1, 1], 1 / 20 for the depth range
  // [0, 1].
  ASSERT_EQ(FitShadowMapCamera(record), 0);
  EXPECT_NEAR(record->LightProjection.m[0][0], 2.0 / 40, 1e-12);
  EXPECT_NEAR(record->LightProjection.m[1][1], 2.0 / 60, 1e-12);
  EXPECT_NEAR(record->LightProjection.m[2][2], 1.0 / 20, 1e-12);
  // The box's corners land in [-1, 1] x [-1, 1] x [0, 1].
  Vector3D far;
  const Vector3D corner{30, 40, 25};
  VectorTransform4D(&far, nullptr, &corner, 1, &record->LightViewProjection);
  EXPECT_NEAR(far.x, 1, 1e-12);
  EXPECT_NEAR(far.y, 1, 1e-12);
  EXPECT_NEAR(far.z, 1, 1e-12);

  EXPECT_EQ(EndShadowMapDrawSetup(), -1);
  EXPECT_EQ(ClearShadowMapSlot(3), -1);
  ASSERT_EQ(SetShadowMapSlot(1, map), 0);
  EXPECT_EQ(GetDraw3DState().Shaders.ShadowMapsInUse, 1);
  // A shadow map is accepted in a shader texture slot as well, so releasing it has to empty both
  // its shadow-map slot and this one, or a stale handle would stay behind.
  EXPECT_EQ(SetShaderTextureSlot(5, map), 0);
  ASSERT_EQ(ReleaseHandle(map, 0, 0), 0);
  EXPECT_EQ(GetDraw3DState().Shaders.ShadowMapSlots[1], 0);
  EXPECT_EQ(GetDraw3DState().Shaders.ShadowMapsInUse, 0);
  EXPECT_EQ(GetDraw3DState().Shaders.TextureSlots[5], 0);
}

// The end of a shadow-map draw puts back the camera its start saved, and a map that asks for
// soft edges is blurred (Gaussian, 8 pixels wide, at its strength) after that.
std::vector<std::vector<int>> BlurCalls;

TEST_F(Draw3DTest, TheEndOfAShadowMapDrawRestoresTheCameraAndBlursWhenAsked) {
  StartOnDevice();
  // The hook is a plain function without captures, so it reports through the namespace-level
  // BlurCalls, which is emptied at the start of each round.
  GetGraphicsModuleHost().ApplyGraphFilter2 = [](int graph, int type, int first, int second) {
    BlurCalls.push_back({graph, type, first, second});
    return 0;
  };
  const HandleValue map = NewHandle(HANDLETYPE_SHADOWMAP, 0, -1);
  ShadowMapHandleRecord* record = GetShadowMapRecord(map);
  ASSERT_NE(record, nullptr);
  for (const int strength : {0, 300}) {
    SCOPED_TRACE(strength);
    BlurCalls.clear();
    ASSERT_EQ(SetDrawTarget(BackScreenHandle), 0);
    ASSERT_EQ(SetCameraPerspectiveD(0.9), 0);
    ASSERT_EQ(SetCameraScreenCenterD(200, 100), 0);
    // A full copy of the state, taken before the light's camera replaces it; it fills the draw
    // record below and is the reference for the checks after the end.
    const Draw3DState saved = GetDraw3DState();
    // What the start of the draw keeps, as it would keep it.
    ShadowMapDrawSetup& draw = GetDraw3DState().ShadowDraw;
    draw = ShadowMapDrawSetup{};
    draw.Active = 1;
    draw.ShadowMap = map;
    draw.RenderTargets[0] = BackScreenHandle;
    for (int i = 1; i < 8; ++i) draw.RenderTargets[i] = -1;
    draw.MaskUse = 1;
    draw.Position = saved.Camera.Position;
    draw.Target = saved.Camera.Target;
    draw.Up = saved.Camera.Up;
    draw.View = saved.Matrices.View;
    draw.ScreenCentreX = saved.Camera.ScreenCentreX;
    draw.ScreenCentreY = saved.Camera.ScreenCentreY;
    draw.ProjectionKind = saved.Camera.ProjectionKind;
    draw.FieldOfView = saved.Camera.FieldOfView;
    draw.OrthoSize = saved.Camera.OrthoSize;
    draw.Near = saved.Camera.Near;
    draw.Far = saved.Camera.Far;
    draw.DotAspect = saved.Camera.DotAspect;
    draw.PreProjection = saved.Matrices.PreProjection;
    // The map's own mark goes with draw.Active: the end of the draw clears both.
    record->Drawing = 1;
    record->BlurStrength = strength;
    // The light's camera while the map is drawn.
    ASSERT_EQ(SetShadowMapLightDirection({1, -2, 0.5}, map), 0);
    ASSERT_EQ(FitShadowMapCamera(record), 0);
    // Makes sure the light's camera really replaced the perspective one. Without this, finding
    // kind 0 after the end would prove nothing about the restore.
    ASSERT_NE(GetDraw3DState().Camera.ProjectionKind, 0);

    ASSERT_EQ(EndShadowMapDrawSetup(), 0);
    EXPECT_EQ(GetDraw3DState().ShadowDraw.Active, 0);
    EXPECT_EQ(record->Drawing, 0);
    const Draw3DState& now = GetDraw3DState();
    EXPECT_EQ(now.Camera.ProjectionKind, 0);
    EXPECT_EQ(now.Camera.FieldOfView, 0.9);
    for (int r = 0; r < 4; ++r)
      for (int col = 0; col < 4; ++col) {
        EXPECT_EQ(now.Matrices.View.m[r][col], saved.Matrices.View.m[r][col]);
        EXPECT_EQ(now.Matrices.PreProjection.m[r][col], saved.Matrices.PreProjection.m[r][col]);
        EXPECT_NEAR(now.Matrices.Projection.m[r][col], Viewport(200, 100, 640, 480)[r][col], 1e-12);
      }
    // A strength of 0 asks for no filter call at all; 300 gives exactly one, {map, 1, 8, 300}.
    const std::vector<std::vector<int>> want =
        strength > 0 ? std::vector<std::vector<int>>{{map, 1, 8, strength}} : std::vector<std::vector<int>>{};
    EXPECT_EQ(BlurCalls, want);
    EXPECT_EQ(EndShadowMapDrawSetup(), -1);  // nothing active any more
  }
  ASSERT_EQ(ReleaseHandle(map, 0, 0), 0);
}

}  // namespace
