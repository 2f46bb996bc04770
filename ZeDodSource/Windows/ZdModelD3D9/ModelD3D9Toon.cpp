// Toon lighting of the fixed-function path's CPU arrays on the Direct3D 9 back end: the
// device's lights applied to a list's work vertices, four vertices at a time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdModelD3D9/ModelD3D9.h"
#include "ZeDodSource/Windows/ZdModelD3D9/ModelD3D9Internal.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"

namespace ZeDod {

namespace {

std::uint8_t ToByte(float v) { return static_cast<std::uint8_t>(std::clamp(v * 255.0f, 0.0f, 255.0f)); }

float Component(const D3DVECTOR& v, int c) { return c == 0 ? v.x : c == 1 ? v.y : v.z; }
float Channel(const D3DCOLORVALUE& v, int c) { return c == 0 ? v.r : c == 1 ? v.g : v.b; }

// Vertices are lit four at a time: the same float operations as one vertex alone, in the
// lanes of a vector (GCC's vector extension, SSE on x86-64), so the results are the same.
typedef float F4 __attribute__((vector_size(16)));
typedef std::int32_t I4 __attribute__((vector_size(16)));
constexpr int kLanes = 4;

F4 Splat(float v) { return F4{v, v, v, v}; }
// std::max and std::min lane by lane (same results, NaN included).
F4 MaxOf(F4 a, F4 b) { return a < b ? b : a; }
F4 MinOf(F4 a, F4 b) { return b < a ? b : a; }

// The lights as the loops take them. Directional lights without a specular part (the usual
// toon lighting) need only N.L and their diffuse colour: those go side by side, their ambient
// parts summed once; the other lights are worked one by one.
struct ToonLights {
  int plainCount = 0;
  float towards[3][8] = {};  // axis, light: the unit vector towards the light
  float diffuse[3][8] = {};  // channel, light (0 for toon kind 2)
  float ambient[3] = {0, 0, 0};

  struct Other {
    const D3DLIGHT9* light;
    float towards[3];
    float cosInner, cosOuter;
    bool shines;  // has a specular colour and the material a power
  };
  int otherCount = 0;
  Other others[8];
  bool anyShines = false;
};

ToonLights PrepareToonLights(const D3D9DeviceStateRecord& d, int kind, float power) {
  ToonLights out;
  int count = 0;
  for (int i = 0; i <= d.HighestEnabledLight && i < kD3D9Lights && count < 8; ++i) {
    const D3DLIGHT9& light = d.Lights[i];
    if (!d.LightEnabled[i] || light.Type < 1 || light.Type > 3) continue;
    ++count;
    float towards[3], length = 0;
    for (int c = 0; c < 3; ++c) {
      towards[c] = -Component(light.Direction, c);
      length += towards[c] * towards[c];
    }
    length = std::sqrt(length);
    if (length > 0) for (float& c : towards) c /= length;
    const bool shines = (light.Specular.r > 0 || light.Specular.g > 0 || light.Specular.b > 0) && power > 0;
    out.anyShines = out.anyShines || shines;
    if (light.Type == 3 && !shines) {
      const int at = out.plainCount++;
      for (int c = 0; c < 3; ++c) {
        out.towards[c][at] = towards[c];
        // Toon kind 2 sums the diffuse factors as one intensity instead.
        out.diffuse[c][at] = kind == 2 ? 0.0f : Channel(light.Diffuse, c);
        out.ambient[c] += Channel(light.Ambient, c);
      }
      continue;
    }
    ToonLights::Other& o = out.others[out.otherCount++];
    o.light = &light;
    std::memcpy(o.towards, towards, sizeof towards);
    o.cosInner = std::cos(light.Theta * 0.5f);
    o.cosOuter = std::cos(light.Phi * 0.5f);
    o.shines = shines;
  }
  return out;
}

// One light that is not plain directional on one vertex (position p, normal n in world
// space): its diffuse and ambient parts into `diffuse`, its specular part into `specular`, its
// diffuse factor into `intensity`.
void AddOtherLight(const ToonLights::Other& o, int kind, float power, const float eye[3], const float p[3],
                   const float n[3], float diffuse[3], float specular[3], float& intensity) {
  const D3DLIGHT9& l = *o.light;
  float toLight[3];
  float attenuation = 1.0f;
  if (l.Type == 3) {
    for (int c = 0; c < 3; ++c) toLight[c] = o.towards[c];
  } else {
    float distance2 = 0;
    for (int c = 0; c < 3; ++c) {
      toLight[c] = Component(l.Position, c) - p[c];
      distance2 += toLight[c] * toLight[c];
    }
    const float distance = std::sqrt(distance2);
    if (distance > l.Range) return;
    if (distance > 0) for (float& c : toLight) c /= distance;
    const float divisor = l.Attenuation0 + l.Attenuation1 * distance + l.Attenuation2 * distance2;
    attenuation = divisor > 0 ? 1.0f / divisor : 1.0f;
    if (l.Type == 2) {
      float rho = 0, length = 0;
      for (int c = 0; c < 3; ++c) length += Component(l.Direction, c) * Component(l.Direction, c);
      length = std::sqrt(length);
      for (int c = 0; c < 3; ++c) rho -= toLight[c] * Component(l.Direction, c) / (length > 0 ? length : 1.0f);
      if (rho <= o.cosOuter) {
        attenuation = 0;
      } else if (rho < o.cosInner) {
        const float span = o.cosInner - o.cosOuter;
        attenuation *= std::pow((rho - o.cosOuter) / (span > 0 ? span : 1.0f), l.Falloff);
      }
    }
  }
  const float nl = std::max(0.0f, n[0] * toLight[0] + n[1] * toLight[1] + n[2] * toLight[2]) * attenuation;
  intensity += nl;
  float spec = 0.0f;
  if (nl > 0 && o.shines) {
    // The half vector between the eye and the light.
    float h[3], toEye[3], eyeLength = 0;
    for (int c = 0; c < 3; ++c) {
      toEye[c] = eye[c] - p[c];
      eyeLength += toEye[c] * toEye[c];
    }
    eyeLength = std::sqrt(eyeLength);
    float hLength = 0;
    for (int c = 0; c < 3; ++c) {
      h[c] = (eyeLength > 0 ? toEye[c] / eyeLength : 0.0f) + toLight[c];
      hLength += h[c] * h[c];
    }
    hLength = std::sqrt(hLength);
    const float nh = hLength > 0 ? std::max(0.0f, (n[0] * h[0] + n[1] * h[1] + n[2] * h[2]) / hLength) : 0.0f;
    spec = std::pow(nh, power) * attenuation;
  }
  for (int c = 0; c < 3; ++c) {
    if (kind != 2) diffuse[c] += Channel(l.Diffuse, c) * nl;
    diffuse[c] += Channel(l.Ambient, c) * attenuation;
    specular[c] += Channel(l.Specular, c) * spec;
  }
}

// The summed light colours of the lanes brought to full brightness: the largest channel is
// the brightness (returned); each channel over the largest (1 when all sums are below 0.00001
// or the channels differ by less than that) scales the lane's colour (b, g, r, a; alpha kept),
// rounded half up.
F4 ScaleLanes(const F4 sum[3], I4 colours, I4& out) {
  const F4 largest = MaxOf(MaxOf(sum[0], sum[1]), sum[2]);
  const F4 smallest = MinOf(MinOf(sum[0], sum[1]), sum[2]);
  const I4 flat = (largest < Splat(0.00001f)) | (largest - smallest < Splat(0.00001f));
  const F4 inverse = Splat(1.0f) / (flat ? Splat(1.0f) : largest);
  I4 colour = colours & I4{-0x1000000, -0x1000000, -0x1000000, -0x1000000};  // alpha
  for (int c = 0; c < 3; ++c) {
    const int shift = 16 - 8 * c;  // red, green, blue
    const F4 factor = flat ? Splat(1.0f) : sum[c] * inverse;
    const F4 scaled = __builtin_convertvector((colours >> shift) & 0xFF, F4) * factor;
    colour |= __builtin_convertvector(MaxOf(Splat(0.0f), MinOf(scaled, Splat(255.0f))) + Splat(0.5f), I4) << shift;
  }
  out = colour;
  return largest;
}

// What the lighting of one list takes, fixed for all its vertices.
struct ToonList {
  const ModelBaseMesh* mesh;
  const ModelTriangleList* list;
  const float* world;  // 4 x 4 of row vectors, or null
  ToonLights lights;
  int kind;
  float power;
  float eye[3];
  std::uint32_t materialDiffuse, materialSpecular;
};

// Lights every vertex of the list's software array, four lanes at a time. The world
// transform and the renormalisation are chosen once for the list, not per vertex.
template <bool kWorld, bool kRenormalise>
void LightToonList(const ToonList& t) {
  const ModelBaseMesh& baseMesh = *t.mesh;
  const ModelTriangleList& list = *t.list;
  const ToonLights& lights = t.lights;
  const bool vertexDiffuse = baseMesh.UseVertexDiffuse != 0, vertexSpecular = baseMesh.UseVertexSpecular != 0;
  const std::size_t stride = static_cast<std::size_t>(MV1_D3D9_SoftwareStride(baseMesh));
  const std::size_t setsAt = 32 + 16 * static_cast<std::size_t>(MV1_D3D9_ChainSets(baseMesh));
  F4 w[3][3] = {};
  if constexpr (kWorld)
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) w[r][c] = Splat(t.world[r * 4 + c]);
  F4 towards[8][3], colour[8][3];
  for (int i = 0; i < lights.plainCount; ++i) {
    for (int c = 0; c < 3; ++c) {
      towards[i][c] = Splat(lights.towards[c][i]);
      colour[i][c] = Splat(lights.diffuse[c][i]);
    }
  }
  const F4 ambient[3] = {Splat(lights.ambient[0]), Splat(lights.ambient[1]), Splat(lights.ambient[2])};
  const std::int32_t materialDiffuse = static_cast<std::int32_t>(t.materialDiffuse);
  const std::int32_t materialSpecular = static_cast<std::int32_t>(t.materialSpecular);
  auto* out = static_cast<unsigned char*>(list.Work[0]);

  for (int first = 0; first < list.VertexCount; first += kLanes) {
    const int lanes = std::min(kLanes, list.VertexCount - first);
    unsigned char* const block = out + stride * static_cast<std::size_t>(first);
    // The lanes past the list's end hold zeros and are never written back.
    float normals[kLanes][3] = {};
    std::int32_t colours[kLanes], speculars[kLanes];
    for (int j = 0; j < lanes; ++j) {
      std::memcpy(normals[j], block + stride * j + 12, 12);
      colours[j] = materialDiffuse;
      speculars[j] = materialSpecular;
      if (!vertexDiffuse && !vertexSpecular) continue;
      const unsigned char* mv = MeshVertexOf(baseMesh, list, first + j);
      if (vertexDiffuse) std::memcpy(&colours[j], mv + 8, 4);
      if (vertexSpecular) std::memcpy(&speculars[j], mv + 12, 4);
    }
    for (int j = lanes; j < kLanes; ++j) colours[j] = speculars[j] = 0;
    F4 n[3];
    for (int c = 0; c < 3; ++c) n[c] = F4{normals[0][c], normals[1][c], normals[2][c], normals[3][c]};
    if constexpr (kWorld) {
      const F4 x = n[0], y = n[1], z = n[2];
      for (int c = 0; c < 3; ++c) n[c] = x * w[0][c] + y * w[1][c] + z * w[2][c];
    }
    if constexpr (kRenormalise) {
      F4 length = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
      for (int j = 0; j < kLanes; ++j) length[j] = std::sqrt(length[j]);
      const F4 divisor = length > Splat(0.0f) ? length : Splat(1.0f);
      for (F4& c : n) c /= divisor;
    }
    // Directional lights without a specular part; their ambient sum is the same everywhere.
    F4 diffuse[3] = {ambient[0], ambient[1], ambient[2]}, specular[3] = {};
    F4 intensity = Splat(0.0f);
    for (int i = 0; i < lights.plainCount; ++i) {
      const F4 nl = MaxOf(Splat(0.0f), n[0] * towards[i][0] + n[1] * towards[i][1] + n[2] * towards[i][2]);
      intensity += nl;
      for (int c = 0; c < 3; ++c) diffuse[c] += colour[i][c] * nl;
    }
    // The other lights, vertex by vertex, need the position in world space too.
    if (lights.otherCount > 0) {
      for (int j = 0; j < lanes; ++j) {
        float p[3];
        std::memcpy(p, block + stride * j, 12);
        if constexpr (kWorld) {
          const float* m = t.world;
          float wp[3];
          for (int c = 0; c < 3; ++c) wp[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
          std::memcpy(p, wp, sizeof p);
        }
        const float normal[3] = {n[0][j], n[1][j], n[2][j]};
        float dsum[3] = {diffuse[0][j], diffuse[1][j], diffuse[2][j]}, ssum[3] = {0, 0, 0};
        float lit = intensity[j];
        for (int i = 0; i < lights.otherCount; ++i)
          AddOtherLight(lights.others[i], t.kind, t.power, t.eye, p, normal, dsum, ssum, lit);
        intensity[j] = lit;
        for (int c = 0; c < 3; ++c) {
          diffuse[c][j] = dsum[c];
          specular[c][j] = ssum[c];
        }
      }
    }
    if (t.kind == 2)
      for (F4& c : diffuse) c += intensity;
    I4 litColours, litSpeculars = I4{speculars[0], speculars[1], speculars[2], speculars[3]};
    const F4 brightness = ScaleLanes(diffuse, I4{colours[0], colours[1], colours[2], colours[3]}, litColours);
    const F4 specularBrightness =
        lights.anyShines ? ScaleLanes(specular, litSpeculars, litSpeculars) : Splat(0.0f);
    for (int j = 0; j < lanes; ++j) {
      unsigned char* vertex = block + stride * j;
      const std::int32_t values[2] = {litColours[j], litSpeculars[j]};
      std::memcpy(vertex + 24, values, sizeof values);
      // Float by float: a block put together on the stack and copied at once would stall on
      // its partial stores.
      const float sets[8] = {brightness[j], brightness[j], 1, 1, specularBrightness[j], specularBrightness[j], 1, 1};
      for (int k = 0; k < 8; ++k) std::memcpy(vertex + setsAt + 4 * k, &sets[k], 4);
    }
  }
}

}  // namespace

int MV1_D3D9_LightToonVertices(const ModelMesh& mesh, ModelTriangleList* list, int renormalise, const float* world) {
  if (list->Work[0] == nullptr) return 0;
  const ModelMaterial& m = *mesh.Material;
  ToonList t{};
  t.mesh = mesh.BaseMesh;
  t.list = list;
  t.world = world;
  t.kind = m.BaseMaterial != nullptr ? m.BaseMaterial->Kind : 0;
  t.power = m.Power;
  // The material's colours as bytes, with the inherited colour scale.
  const auto bytes = [&](const float* colour, int which) {
    std::uint8_t c[4];
    for (int i = 0; i < 4; ++i) {
      const float s = mesh.InheritedHasColourScale ? mesh.InheritedColourScale[which * 4 + i] : 1.0f;
      c[i] = ToByte(colour[i] * s);
    }
    return static_cast<std::uint32_t>(c[3]) << 24 | static_cast<std::uint32_t>(c[0]) << 16 |
           static_cast<std::uint32_t>(c[1]) << 8 | static_cast<std::uint32_t>(c[2]);
  };
  t.materialDiffuse = bytes(m.Diffuse, 0);
  t.materialSpecular = bytes(m.Specular, 2);
  const D3D9DeviceStateRecord& d = D3D9DeviceState;
  t.lights = PrepareToonLights(d, t.kind, m.Power);
  // The eye in world space: the inverse of the view's rotation applied to minus its translation.
  const float* view = d.ViewMatrix;
  for (int c = 0; c < 3; ++c)
    t.eye[c] = -(view[12] * view[c * 4 + 0] + view[13] * view[c * 4 + 1] + view[14] * view[c * 4 + 2]);
  if (world != nullptr) {
    if (renormalise) LightToonList<true, true>(t);
    else LightToonList<true, false>(t);
  } else {
    if (renormalise) LightToonList<false, true>(t);
    else LightToonList<false, false>(t);
  }
  return 0;
}

}  // namespace ZeDod
