// What the model device tests of both back ends do with a started library: a Model of our
// files loaded with its buffers on the device, a frame of it drawn, shown and read back, and
// the skinned quad posed and skinned by the test itself.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdModel/ZdModel.h"
#include "tests/ZeDodSource/ZdModel/ModelFiles.h"
#include "tests/ZeDodSource/ZdModel/ModelWindowRaster.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"

namespace zd_model_test {

// A Model of the named file with its buffers on the device, drawn with depth test (less or
// equal) and write; null when it does not load or build.
inline ZeDod::ModelRecord* LoadDepthTestedModel(const char* name) {
  const auto [base, model] = zd_test::LoadModel(zd_test::ReadTestModel(name));
  if (model <= 0 || ZeDod::MV1_Backend_BuildBaseVertexBuffers(base, 0) != 0) return nullptr;
  ZeDod::ModelRecord* record = ZeDod::MV1_GetModelRecord(model, 0);
  record->DepthEnable = 1;
  record->DepthWrite = 1;
  record->DepthFunc = 4;
  return record;
}

// Clears the back screen to (0, 0, 0x60), draws the Model, shows it and reads the window
// (with ZD_SAVE_WINDOW_PNG set, also saved: the last picture, to look at).
inline zd_test::WindowPixels DrawAndShowModel(ZeDod::ModelRecord* model) {
  using namespace ZeDod;
  SetDrawTarget(BackScreenHandle);
  SetScreenClearColour(0, 0, 0x60, 255);
  ClearDrawTarget();
  EXPECT_EQ(MV1_DrawModelRecord(model), 0);
  EXPECT_EQ(PresentScreen(), 0);
  zd_test::WindowPixels shown = zd_test::ReadWindowPixels(GetLibraryWindowHandle());
  zd_test::SaveShownPng(shown);
  return shown;
}

// The light the front end sends: its default light turned to point along +z, white, without
// specular, with the given ambient; lighting on.
inline void LightAlongZ(float ambient) {
  using namespace ZeDod;
  LightTable& table = GetLightTable();
  LightRecord* light = GetLightRecord(table.DefaultLight);
  ASSERT_NE(light, nullptr);
  light->Light.Type = 3;
  const float direction[3] = {0, 0, 1};
  std::memcpy(light->Light.Direction, direction, sizeof direction);
  for (int c = 0; c < 4; ++c) {
    light->Light.Diffuse[c] = 1.0f;
    light->Light.Specular[c] = 0.0f;
    light->Light.Ambient[c] = c < 3 ? ambient : 1.0f;
  }
  light->Changed = 1;
  table.Changed = 1;
  SetLightingEnable(1);
}

// A toon picture against the reference, away from the edges: the colours shown inside the
// silhouette, and how many pixels outside it show the outline's red.
struct ToonColours {
  std::set<std::uint32_t> inside;
  int redOutside = 0;
};
inline ToonColours ToonColoursOf(const zd_test::WindowPixels& shown,
                                 const zd_model_raster::Reference& ref) {
  using namespace zd_model_raster;
  ToonColours out;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * kWidth + x;
      if (ref.nearEdge[at]) continue;
      if (ref.covered[at])
        out.inside.insert(shown.At(x, y));
      else
        out.redOutside += shown.At(x, y) == 0xFF0000u;
    }
  }
  return out;
}

// Along the middle row and column from the centre, each way: how many of the first pixels past
// the silhouette show the outline's red, and how many pixels three further show the background.
struct OutlineRing {
  int firsts = 0, beyond = 0;
};
inline OutlineRing OutlineRingOf(const zd_test::WindowPixels& shown,
                                 const zd_model_raster::Reference& ref) {
  using namespace zd_model_raster;
  OutlineRing ring;
  const auto firstOutside = [&](int x, int y, int dx, int dy) {
    while (x >= 0 && x < kWidth && y >= 0 && y < kHeight &&
           ref.covered[static_cast<std::size_t>(y) * kWidth + x]) {
      x += dx;
      y += dy;
    }
    ring.firsts += shown.At(x, y) == 0xFF0000u;
    ring.beyond += shown.At(x + 3 * dx, y + 3 * dy) == kBackground;
  };
  firstOutside(kWidth / 2, kHeight / 2, 1, 0);
  firstOutside(kWidth / 2, kHeight / 2, -1, 0);
  firstOutside(kWidth / 2, kHeight / 2, 0, 1);
  firstOutside(kWidth / 2, kHeight / 2, 0, -1);
  return ring;
}

// The skinned quad's pose: each of its list's four slots names a bone of its own (the file's
// table names bone 0 four times), the frame's four bones placed alike but bone 3 turned 90
// degrees about z; and the test's own skinning of the quad (each vertex the weighted sum of its
// bones' transforms). The Model keeps pointers into the pose while it is drawn.
struct SkinnedPose {
  zd_model_raster::M4 bones[4];
  ZeDod::ModelAffine affine[4];
  void* pointers[4];
  static constexpr int kTable[4] = {0, 1, 2, 3};
  void Apply(ZeDod::ModelRecord* model) {
    using namespace zd_model_raster;
    model->Base->Meshes[0].Culling = 0;
    ZeDod::ModelTriangleList& list = model->Base->Meshes[0].TriangleLists[0];
    list.BoneTable = kTable;
    model->Base->Frames[0].BoneCount = 4;
    for (int b = 0; b < 4; ++b) {
      bones[b] = Placement(100, 0, 0, 320, 240, 0);
      if (b == 3)
        bones[b] =
            Multiply(M4{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}, bones[b]);
      ToAffine(bones[b], affine[b].F);
      pointers[b] = &affine[b];
    }
    model->Frames[0].BoneMatrices = pointers;
  }
  // The test's own skinning of the quad, seen by `camera`.
  std::vector<zd_model_raster::Triangle> Triangles(const ZeDod::ModelRecord* model,
                                                   const zd_model_raster::M4& camera) const {
    using namespace zd_model_raster;
    const ZeDod::ModelTriangleList& list = model->Base->Meshes[0].TriangleLists[0];
    ScreenVertex screen[4];
    for (int v = 0; v < 4; ++v) {
      const auto* raw = static_cast<const unsigned char*>(list.Vertices) +
                        static_cast<std::size_t>(v) * list.RawStride;
      float p[3], weights[4];
      std::int32_t slots[4];
      std::memcpy(p, raw, 12);
      std::memcpy(weights, raw + 16, 16);
      std::memcpy(slots, raw + 32, 16);
      std::array<double, 3> world{};
      for (int i = 0; i < 4; ++i) {
        const M4& m = bones[kTable[slots[i]]];
        for (int c = 0; c < 3; ++c)
          world[c] += weights[i] * (p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c]);
      }
      screen[v] = Project(world, camera);
    }
    std::vector<Triangle> out;
    for (int i = 0; i + 2 < list.IndexCount; i += 3)
      out.push_back(
          {{screen[list.Indices[i]], screen[list.Indices[i + 1]], screen[list.Indices[i + 2]]},
           0xFFFFFFu});
    return out;
  }
};

}  // namespace zd_model_test
