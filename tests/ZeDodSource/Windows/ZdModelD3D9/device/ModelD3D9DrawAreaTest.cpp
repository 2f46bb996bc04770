// 3D drawing into a draw area smaller than the screen on both devices of the player's library
// (the OpenGL core under Xvfb): the projection a Direct3D 9 draw uses comes from the device
// projection entry with the draw-area adjustment, so the cube lands where the test's own
// projection puts it, cut at the draw area, and where Direct3D 11 draws it. Two areas in one
// frame, with a 2D box between the cubes, also check that the adjustment follows an area
// change and comes back after the 2D screen projection.
//
// Pixels within one pixel of a projected cube edge are left out (Direct3D 9 puts pixel centres
// on whole coordinates and Direct3D 11 half a pixel further); the draw area's own edges lie
// between pixels on both devices and are compared exactly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu/Gpu.h"
#include "platform/user32/User32.h"
#include "tests/ZeDodSource/Windows/ZdModelD3D9/device/ModelLibraryStart.h"
#include "tests/ZeDodSource/ZdModel/ModelFiles.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/Connect/D3D11Connect.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdModelD3D11/ModelD3D11.h"
#include "ZeDodSource/Windows/ZdModelD3D9/ModelD3D9.h"
#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9Connect.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdModel/ZdModel.h"

namespace {
namespace drawarea {

using namespace ZeDod;

constexpr int kScreenWidth = 640, kScreenHeight = 480;
constexpr std::uint32_t kClearColour = 0x000060, kCubeColour = 0xFFFFFF, kBoxColour = 0x20C040;
constexpr int kAllowed = 2;  // per channel: one rounding of the 8-bit colours each way

using Matrix4 = std::array<std::array<double, 4>, 4>;

Matrix4 Product(const Matrix4& a, const Matrix4& b) {
  Matrix4 r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}

// The cube's local to world (row vectors): scale 80, turned 35 degrees about y and 25 about x,
// moved to (x, y, 0).
Matrix4 CubeAt(double x, double y) {
  const double ay = 35 * M_PI / 180, ax = 25 * M_PI / 180;
  const Matrix4 turnY{{{std::cos(ay), 0, -std::sin(ay), 0}, {0, 1, 0, 0}, {std::sin(ay), 0, std::cos(ay), 0}, {0, 0, 0, 1}}};
  const Matrix4 turnX{{{1, 0, 0, 0}, {0, std::cos(ax), std::sin(ax), 0}, {0, -std::sin(ax), std::cos(ax), 0}, {0, 0, 0, 1}}};
  Matrix4 r = Product(turnY, turnX);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] *= 80;
  r[3] = {x, y, 0, 1};
  return r;
}

// The camera to draw-screen pixels, as the front end keeps it.
Matrix4 CameraToPixels() {
  const Draw3DMatrices& m = GetDraw3DState().Matrices;
  Matrix4 view{}, pre{}, projection{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      view[i][j] = m.View.m[i][j];
      pre[i][j] = m.PreProjection.m[i][j];
      projection[i][j] = m.Projection.m[i][j];
    }
  return Product(Product(view, pre), projection);
}

struct Area {
  int left, top, right, bottom;
  bool Inside(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// What the test expects of a pixel: its colour, or none near a projected cube edge.
struct Expected {
  std::vector<std::uint32_t> colour = std::vector<std::uint32_t>(kScreenWidth * kScreenHeight, kClearColour);
  std::vector<std::uint8_t> skip = std::vector<std::uint8_t>(kScreenWidth * kScreenHeight, 0);
  int cubePixels = 0;
};

double Side(const std::array<double, 2>& a, const std::array<double, 2>& b, double x, double y) {
  return (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
}

double DistanceToSegment(const std::array<double, 2>& a, const std::array<double, 2>& b, double x, double y) {
  const double dx = b[0] - a[0], dy = b[1] - a[1];
  const double length = dx * dx + dy * dy;
  const double t = length > 0 ? std::clamp(((x - a[0]) * dx + (y - a[1]) * dy) / length, 0.0, 1.0) : 0.0;
  return std::hypot(a[0] + t * dx - x, a[1] + t * dy - y);
}

// The cube's triangles seen through `full` (local to pixels), cut at the area: inside the area
// the covered pixels take the cube's colour.
void AddCube(const ModelRecord* cube, const Matrix4& full, const Area& area, Expected& e) {
  const ModelTriangleList& list = cube->Base->Meshes[0].TriangleLists[0];
  for (int i = 0; i + 2 < list.IndexCount; i += 3) {
    std::array<double, 2> v[3];
    for (int k = 0; k < 3; ++k) {
      float p[3];
      std::memcpy(p, static_cast<const unsigned char*>(list.Vertices) +
                         static_cast<std::size_t>(list.Indices[i + k]) * list.RawStride,
                  sizeof p);
      double out[4] = {};
      for (int j = 0; j < 4; ++j) out[j] = p[0] * full[0][j] + p[1] * full[1][j] + p[2] * full[2][j] + full[3][j];
      v[k] = {out[0] / out[3], out[1] / out[3]};
    }
    if (Side(v[0], v[1], v[2][0], v[2][1]) < 0) std::swap(v[1], v[2]);
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) {
        const double px = x + 0.5, py = y + 0.5;
        bool inside = true, near = false;
        for (int k = 0; k < 3; ++k) {
          inside = inside && Side(v[(k + 1) % 3], v[(k + 2) % 3], px, py) >= 0;
          near = near || DistanceToSegment(v[k], v[(k + 1) % 3], px, py) <= 1.0;
        }
        const std::size_t at = static_cast<std::size_t>(y) * kScreenWidth + x;
        if (!area.Inside(x, y)) continue;
        if (near) e.skip[at] = 1;
        if (inside) e.colour[at] = kCubeColour;
      }
    }
  }
}

class ModelDrawAreaOnDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    if (!ZdGpuAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core context on this display";
  }
  void TearDown() override { Stop(); }

  // The library as the player starts it, on Direct3D 9 (1) or Direct3D 11 (2).
  bool Begin(int api) {
    return zd_model_test::StartModelLibrary(api, kScreenWidth, kScreenHeight, "/tmp/zd-model-area", &running_);
  }
  void Stop() {
    if (!running_) return;
    running_ = false;
    zd_model_test::StopModelLibrary();
  }

  bool running_ = false;
};

// The cube twice in one frame, each in its own draw area that cuts it, with a 2D box between
// them: on each device the picture is the test's own projection cut at the areas, and the
// Direct3D 9 picture is the Direct3D 11 picture.
TEST_F(ModelDrawAreaOnDevices, CubesInSmallerDrawAreasLandWhereDirect3D11PutsThem) {
  const Area first{100, 90, 300, 260}, second{330, 250, 600, 430}, box{20, 300, 120, 400};
  // World y points up the screen: the cubes show about (130, 120) and (560, 400) on the screen.
  const Matrix4 firstPlace = CubeAt(130, 360), secondPlace = CubeAt(560, 80);
  std::vector<zd_test::WindowPixels> shown;
  Expected expected;
  for (const int api : {2, 1}) {
    SCOPED_TRACE(api);
    if (!Begin(api)) GTEST_SKIP() << "no device of this kind here";
    SetLightingEnable(0);
    const auto [base, handle] = zd_test::LoadModel(zd_test::ReadTestModel("cube"));
    ASSERT_GT(handle, 0);
    ASSERT_EQ(MV1_Backend_BuildBaseVertexBuffers(base, 0), 0);
    ModelRecord* cube = MV1_GetModelRecord(handle, 0);
    ASSERT_NE(cube, nullptr);
    cube->DepthEnable = cube->DepthWrite = 1;
    cube->DepthFunc = 4;
    const auto place = [&](const Matrix4& m) {
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) cube->Frames[0].LocalToWorld.F[i][j] = static_cast<float>(m[j][i]);
      cube->Frames[0].MatrixFValid = 0;
    };

    SetDrawTarget(BackScreenHandle);
    SetScreenClearColour(0, 0, 0x60, 255);
    ClearDrawTarget();
    ASSERT_EQ(SetDrawClipRect(first.left, first.top, first.right, first.bottom), 0);
    place(firstPlace);
    EXPECT_EQ(MV1_DrawModelRecord(cube), 0);
    ASSERT_EQ(SetDrawClipRect(0, 0, kScreenWidth, kScreenHeight), 0);
    EXPECT_EQ(DrawBoxShape(box.left, box.top, box.right, box.bottom, kBoxColour, 1), 0);
    ASSERT_EQ(SetDrawClipRect(second.left, second.top, second.right, second.bottom), 0);
    place(secondPlace);
    EXPECT_EQ(MV1_DrawModelRecord(cube), 0);
    EXPECT_EQ(PresentScreen(), 0);
    shown.push_back(zd_test::ReadWindowPixels(GetLibraryWindowHandle()));
    zd_test::SaveShownPng(shown.back());
    if (api == 2) {
      const Matrix4 camera = CameraToPixels();
      AddCube(cube, Product(firstPlace, camera), first, expected);
      AddCube(cube, Product(secondPlace, camera), second, expected);
      for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) expected.colour[static_cast<std::size_t>(y) * kScreenWidth + x] = kBoxColour;
    }
    Stop();
  }
  ASSERT_EQ(shown.size(), 2u);
  for (std::uint32_t c : expected.colour) expected.cubePixels += c == kCubeColour;
  // Each cube reaches over two edges of its area.
  ASSERT_GT(expected.cubePixels, 8000);

  const auto worst = [](std::uint32_t a, std::uint32_t b) {
    int w = 0;
    for (int shift : {0, 8, 16})
      w = std::max(w, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return w;
  };
  for (std::size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(i == 0 ? "Direct3D 11" : "Direct3D 9");
    ASSERT_EQ(shown[i].width, kScreenWidth);
    ASSERT_EQ(shown[i].height, kScreenHeight);
    int checked = 0, wrongAgainstTest = 0, wrongAgainstD3D11 = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) {
        const std::size_t at = static_cast<std::size_t>(y) * kScreenWidth + x;
        if (expected.skip[at]) continue;
        ++checked;
        if (worst(shown[i].At(x, y), expected.colour[at]) > kAllowed) {
          if (wrongAgainstTest++ == 0) firstX = x, firstY = y;
        }
        if (worst(shown[i].At(x, y), shown[0].At(x, y)) > kAllowed) ++wrongAgainstD3D11;
      }
    }
    EXPECT_GT(checked, kScreenWidth * kScreenHeight - 5000);
    EXPECT_EQ(wrongAgainstTest, 0) << "first at " << firstX << ", " << firstY << ": " << std::hex
                                   << (firstX >= 0 ? shown[i].At(firstX, firstY) : 0u);
    EXPECT_EQ(wrongAgainstD3D11, 0);
  }
}

}  // namespace drawarea
}  // namespace
