// The CPU toon lighting over whole lists (more vertices than one lighting step takes at once,
// with a remainder), against the test's own lighting in doubles written from the lighting
// rules: directional lights by max(0, N.L), a point light by its range and attenuation, the
// specular part by the half vector, ambient parts added; the largest summed channel is the
// gradation coordinate and each channel over the largest scales the vertex colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ZeDodSource/Windows/ZdModelD3D9/ModelD3D9.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"
#include "ZeDodSource/ZdModel/ZdModel.h"
#include "testkit/ToonLightMesh.h"

namespace {

using namespace ZeDod;

using V3 = std::array<double, 3>;

double Dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 Unit(const V3& a) {
  const double length = std::sqrt(Dot(a, a));
  return length > 0 ? V3{a[0] / length, a[1] / length, a[2] / length} : a;
}

struct ToonLight {
  UINT type;
  V3 direction, position;
  V3 diffuse, ambient, specular;
  double range, attenuation[3];
};

// The test's lighting of one vertex (p and n in world space): the summed diffuse and specular
// colours.
void ReferenceSums(const std::vector<ToonLight>& lights, int kind, double power, const V3& p, const V3& n,
                   V3& diffuse, V3& specular) {
  diffuse = specular = {0, 0, 0};
  double intensity = 0;
  for (const ToonLight& l : lights) {
    V3 toLight;
    double attenuation = 1;
    if (l.type == 3) {
      toLight = Unit({-l.direction[0], -l.direction[1], -l.direction[2]});
    } else {
      const V3 d{l.position[0] - p[0], l.position[1] - p[1], l.position[2] - p[2]};
      const double distance = std::sqrt(Dot(d, d));
      if (distance > l.range) continue;
      toLight = Unit(d);
      attenuation = 1 / (l.attenuation[0] + l.attenuation[1] * distance + l.attenuation[2] * distance * distance);
    }
    const double nl = std::max(0.0, Dot(n, toLight)) * attenuation;
    intensity += nl;
    double spec = 0;
    if (nl > 0 && power > 0 && (l.specular[0] > 0 || l.specular[1] > 0 || l.specular[2] > 0)) {
      const V3 toEye = Unit({-p[0], -p[1], -p[2]});  // the eye at the origin (identity view)
      const V3 h = Unit({toEye[0] + toLight[0], toEye[1] + toLight[1], toEye[2] + toLight[2]});
      spec = std::pow(std::max(0.0, Dot(n, h)), power) * attenuation;
    }
    for (int c = 0; c < 3; ++c) {
      if (kind != 2) diffuse[c] += l.diffuse[c] * nl;
      diffuse[c] += l.ambient[c] * attenuation;
      specular[c] += l.specular[c] * spec;
    }
  }
  if (kind == 2)
    for (double& c : diffuse) c += intensity;
}

// A colour (a, r, g, b) with each channel times the summed colour's channel over its largest.
std::uint32_t ReferenceColour(std::uint32_t colour, const V3& sum) {
  const double largest = std::max({sum[0], sum[1], sum[2]});
  const double smallest = std::min({sum[0], sum[1], sum[2]});
  const bool flat = largest < 0.00001 || largest - smallest < 0.00001;
  std::uint32_t out = colour & 0xFF000000u;
  for (int c = 0; c < 3; ++c) {
    const int shift = 16 - 8 * c;
    const double value = ((colour >> shift) & 0xFF) * (flat ? 1.0 : sum[c] / largest);
    out |= static_cast<std::uint32_t>(std::floor(std::clamp(value, 0.0, 255.0) + 0.5)) << shift;
  }
  return out;
}

int WorstChannel(std::uint32_t a, std::uint32_t b) {
  int worst = 0;
  for (int shift : {0, 8, 16, 24})
    worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  return worst;
}

TEST(ModelD3D9ToonLight, WholeListsMatchTheTestsOwnLighting) {
  constexpr int kVertices = 11;  // two steps of four and a remainder of three
  D3DLIGHT9 red{}, green{}, blue{}, point{}, shining{};
  red.Type = green.Type = blue.Type = shining.Type = 3;
  red.Direction = {0, 0, -1};
  red.Diffuse = {1, 0.25f, 0.125f, 1};
  red.Ambient = {0.0625f, 0, 0, 1};
  green.Direction = {2, 0, 0};  // not unit length
  green.Diffuse = {0.25f, 0.75f, 0.5f, 1};
  blue.Direction = {0, -0.6f, -0.8f};
  blue.Diffuse = {0.125f, 0.25f, 1, 1};
  blue.Ambient = {0, 0, 0.125f, 1};
  point.Type = 1;
  point.Position = {1, 2, -3};
  point.Diffuse = {0.5f, 0.5f, 0.25f, 1};
  point.Ambient = {0.0625f, 0.0625f, 0.0625f, 1};
  point.Range = 100;
  point.Attenuation0 = 0.5f;
  point.Attenuation1 = 0.125f;
  shining.Direction = {0, 0, 1};
  shining.Diffuse = {0.25f, 0.25f, 0.25f, 1};
  shining.Specular = {1, 0.5f, 0.25f, 1};

  const auto asTest = [](const D3DLIGHT9& l) {
    return ToonLight{l.Type,
                     {l.Direction.x, l.Direction.y, l.Direction.z},
                     {l.Position.x, l.Position.y, l.Position.z},
                     {l.Diffuse.r, l.Diffuse.g, l.Diffuse.b},
                     {l.Ambient.r, l.Ambient.g, l.Ambient.b},
                     {l.Specular.r, l.Specular.g, l.Specular.b},
                     l.Range,
                     {l.Attenuation0, l.Attenuation1, l.Attenuation2}};
  };
  struct Case {
    const char* name;
    int kind;
    std::vector<D3DLIGHT9> lights;
    double scale;  // of the world transform, turned 30 degrees about y and moved; 0: none
    int renormalise;
    bool vertexColours;
  };
  const Case cases[] = {
      {"three directional lights", 1, {red, green, blue}, 0, 0, false},
      {"three directional lights, kind 2", 2, {red, green, blue}, 0, 0, false},
      {"scaled world, renormalised", 1, {red, green, blue}, 3, 1, true},
      {"unscaled world", 1, {green, blue}, 1, 0, false},
      {"a point light and a shining light among directional ones", 1, {red, point, green, shining}, 1, 0, true},
      {"the same, kind 2", 2, {red, point, green, shining}, 0, 0, true},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zd_test::ToonLightMesh toon(kVertices, c.kind, c.vertexColours);
    for (int v = 0; v < kVertices; ++v) {
      toon.meshVertices[v] = {
          0, 0, 0xC0406080u + 0x000B0D03u * static_cast<std::uint32_t>(v), 0xFF204060u, 0, {0, 0}};
      toon.indices[v] =
          static_cast<std::uint32_t>(kVertices - 1 - v);  // list vertex v is mesh vertex 10 - v
    }
    ASSERT_EQ(toon.stride, 96);
    std::vector<V3> positions, normals;
    for (int v = 0; v < kVertices; ++v) {
      const double a = 0.7 * v, b = 0.3 + 0.25 * v;
      const float p[3] = {static_cast<float>(v) - 5, 0.5f * static_cast<float>(v), 4};
      const float n[3] = {static_cast<float>(std::cos(a) * std::sin(b)), static_cast<float>(std::sin(a) * std::sin(b)),
                          static_cast<float>(-std::cos(b))};
      toon.SetPosition(v, p);
      toon.SetNormal(v, n);
      positions.push_back({p[0], p[1], p[2]});
      normals.push_back({n[0], n[1], n[2]});
    }
    ModelMaterial& material = toon.material;
    const float diffuse[4] = {1, 0.5f, 0.75f, 1}, specular[4] = {0.5f, 1, 1, 1};
    std::memcpy(material.Diffuse, diffuse, sizeof diffuse);
    std::memcpy(material.Specular, specular, sizeof specular);
    material.Power = 8;

    // The world: scale, then 30 degrees about y, then moved (row vectors).
    float world[16] = {};
    if (c.scale > 0) {
      const double s = c.scale, co = std::cos(M_PI / 6), si = std::sin(M_PI / 6);
      const double m[16] = {s * co, 0, -s * si, 0, 0, s, 0, 0, s * si, 0, s * co, 0, 0.5, -1, 2, 1};
      for (int i = 0; i < 16; ++i) world[i] = static_cast<float>(m[i]);
    }
    D3D9DeviceStateRecord& d = D3D9DeviceState;
    for (int i = 0; i < 16; ++i) d.ViewMatrix[i] = i % 5 == 0 ? 1.0f : 0.0f;
    std::vector<ToonLight> lights;
    for (std::size_t i = 0; i < c.lights.size(); ++i) {
      d.Lights[i] = c.lights[i];
      d.LightEnabled[i] = 1;
      lights.push_back(asTest(c.lights[i]));
    }
    d.HighestEnabledLight = static_cast<int>(c.lights.size()) - 1;
    EXPECT_EQ(MV1_D3D9_LightToonVertices(toon.mesh, &toon.list, c.renormalise,
                                         c.scale > 0 ? world : nullptr),
              0);
    for (std::size_t i = 0; i < c.lights.size(); ++i) d.LightEnabled[i] = 0;
    d.HighestEnabledLight = -1;

    const std::uint32_t materialColour = 0xFFFF7FBFu;  // a, r, g, b of (1, 0.5, 0.75, 1) x 255, truncated
    for (int v = 0; v < kVertices; ++v) {
      SCOPED_TRACE(v);
      V3 p = positions[v], n = normals[v];
      if (c.scale > 0) {
        V3 wp, wn;
        for (int k = 0; k < 3; ++k) {
          wp[k] = p[0] * world[k] + p[1] * world[4 + k] + p[2] * world[8 + k] + world[12 + k];
          wn[k] = n[0] * world[k] + n[1] * world[4 + k] + n[2] * world[8 + k];
        }
        p = wp;
        n = c.renormalise ? Unit(wn) : wn;
      }
      V3 diffuseSum, specularSum;
      ReferenceSums(lights, c.kind, material.Power, p, n, diffuseSum, specularSum);
      const unsigned char* vertex = toon.Record(v);
      float sets[8];
      std::memcpy(sets, vertex + 64, sizeof sets);
      const double brightness = std::max({diffuseSum[0], diffuseSum[1], diffuseSum[2]});
      EXPECT_NEAR(sets[0], brightness, 1e-5 * std::max(1.0, brightness));
      EXPECT_EQ(sets[1], sets[0]);
      EXPECT_EQ(sets[2], 1.0f);
      EXPECT_EQ(sets[3], 1.0f);
      std::uint32_t colours[2];
      std::memcpy(colours, vertex + 24, sizeof colours);
      const std::uint32_t own =
          c.vertexColours ? toon.meshVertices[kVertices - 1 - v].diffuse : materialColour;
      EXPECT_LE(WorstChannel(colours[0], ReferenceColour(own, diffuseSum)), 1)
          << std::hex << colours[0] << " against " << ReferenceColour(own, diffuseSum);
      // The specular colour and coordinate: the material's specular colour (a, r, g, b of
      // (0.5, 1, 1, 1)) by the summed specular colour, when a light shines at all.
      const bool shines = std::find_if(c.lights.begin(), c.lights.end(),
                                       [](const D3DLIGHT9& l) { return l.Specular.r > 0; }) != c.lights.end();
      const double specularBrightness = shines ? std::max({specularSum[0], specularSum[1], specularSum[2]}) : 0.0;
      EXPECT_NEAR(sets[4], specularBrightness, 1e-4 * std::max(1.0, specularBrightness));
      EXPECT_EQ(sets[6], 1.0f);
      const std::uint32_t ownSpecular = 0xFF7FFFFFu;
      const std::uint32_t wantSpecular = shines ? ReferenceColour(ownSpecular, specularSum) : ownSpecular;
      EXPECT_LE(WorstChannel(colours[1], wantSpecular), 1) << std::hex << colours[1] << " against " << wantSpecular;
    }
  }
}

}  // namespace
