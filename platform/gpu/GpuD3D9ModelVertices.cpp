// The Direct3D 9 facade's fixed-function vertex stage for untransformed vertices: each vertex
// through world x view x projection onto the viewport, lit as Direct3D 9 lights it (in view
// space, colours from the material or the vertex by the material-source states), its
// coordinate sets through the stage transforms, and handed on as a pre-transformed vertex.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "platform/gpu/GpuD3D9.h"

namespace zd_gpu {

namespace {

constexpr DWORD kLighting = 137, kAmbient = 139, kNormalizeNormals = 143, kSpecularEnable = 29;
constexpr DWORD kDiffuseSource = 145, kSpecularSource = 146, kAmbientSource = 147, kEmissiveSource = 148;
constexpr DWORD kTexCoordIndex = 11, kTransformFlags = 24;
constexpr int kLights = 8;

struct Vec3 {
  float x = 0, y = 0, z = 0;
};
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Normalised(Vec3 a) {
  const float length = std::sqrt(Dot(a, a));
  return length > 0 ? a * (1.0f / length) : a;
}

struct Colour {
  float r = 0, g = 0, b = 0, a = 0;
};
Colour FromValue(const D3DCOLORVALUE& c) { return {c.r, c.g, c.b, c.a}; }
Colour FromBgra(DWORD c) {
  return {((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f, ((c >> 24) & 0xFF) / 255.0f};
}
DWORD ToBgra(const Colour& c) {
  const auto byte = [](float v) { return static_cast<DWORD>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

void Multiply(const D3DMATRIX& a, const D3DMATRIX& b, D3DMATRIX* out) {
  D3DMATRIX r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
  *out = r;
}
Vec3 Point(const D3DMATRIX& m, Vec3 p) {
  return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
          p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
          p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}
Vec3 Direction(const D3DMATRIX& m, Vec3 d) {
  return {d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0], d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
          d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2]};
}

// A light taken to view space once a draw.
struct ViewLight {
  D3DLIGHT9 light;
  Vec3 position, direction;  // direction: towards where the light shines
  float cosInner, cosOuter;
};

// The floats of coordinate set `size` code (0: two, 1: three, 2: four, 3: one).
int SetFloats(DWORD fvf, int set) {
  switch ((fvf >> (16 + 2 * set)) & 3) {
    case 1: return 3;
    case 2: return 4;
    case 3: return 1;
    default: return 2;
  }
}

}  // namespace

bool TransformD3D9FixedVertices(const D3D9States& s, DWORD fvf, D3DPRIMITIVETYPE type, UINT primitives,
                                const void* data, UINT stride, D3D9TransformedVertices* out) {
  const bool hasNormal = (fvf & D3DFVF_NORMAL) != 0, hasDiffuse = (fvf & D3DFVF_DIFFUSE) != 0,
             hasSpecular = (fvf & D3DFVF_SPECULAR) != 0;
  const int sets = static_cast<int>((fvf >> 8) & 0xF);
  if ((fvf & 0x00E) != D3DFVF_XYZ || sets > 8 || data == nullptr) return false;
  // Where each field of an input vertex lies.
  UINT at = 12;
  const UINT normalAt = at;
  if (hasNormal) at += 12;
  const UINT diffuseAt = at;
  if (hasDiffuse) at += 4;
  const UINT specularAt = at;
  if (hasSpecular) at += 4;
  UINT setAt[8] = {};
  int setSize[8] = {};
  for (int t = 0; t < sets; ++t) {
    setAt[t] = at;
    setSize[t] = SetFloats(fvf, t);
    at += 4 * static_cast<UINT>(setSize[t]);
  }
  if (stride < at) return false;
  const std::size_t count = type == D3DPT_POINTLIST      ? primitives
                            : type == D3DPT_LINELIST     ? std::size_t{primitives} * 2
                            : type == D3DPT_LINESTRIP    ? std::size_t{primitives} + 1
                            : type == D3DPT_TRIANGLELIST ? std::size_t{primitives} * 3
                                                         : std::size_t{primitives} + 2;

  D3DMATRIX world, view, projection, worldView, full;
  s.GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(256), &world);
  s.GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(2), &view);
  s.GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(3), &projection);
  Multiply(world, view, &worldView);
  Multiply(worldView, projection, &full);
  const D3DVIEWPORT9& v = s.Viewport();

  const bool lighting = s.Render(kLighting) != 0;
  D3DMATERIAL9 material{};
  s.GetMaterial(&material);
  ViewLight lights[kLights];
  int lightCount = 0;
  if (lighting) {
    for (DWORD i = 0; i < kLights; ++i) {
      BOOL enabled = FALSE;
      D3DLIGHT9 light{};
      if (s.GetLightEnable(i, &enabled) != S_OK || !enabled || s.GetLight(i, &light) != S_OK) continue;
      ViewLight& l = lights[lightCount++];
      l.light = light;
      l.position = Point(view, {light.Position.x, light.Position.y, light.Position.z});
      l.direction = Normalised(Direction(view, {light.Direction.x, light.Direction.y, light.Direction.z}));
      l.cosInner = std::cos(light.Theta * 0.5f);
      l.cosOuter = std::cos(light.Phi * 0.5f);
    }
  }
  const Colour globalAmbient = FromBgra(s.Render(kAmbient));
  const bool normalise = s.Render(kNormalizeNormals) != 0, specularOn = s.Render(kSpecularEnable) != 0;
  // A material source: 0 the material, 1 the vertex's first colour, 2 its second.
  const auto source = [&](DWORD state, const D3DCOLORVALUE& own, DWORD diffuse, DWORD specular) {
    const DWORD from = s.Render(state);
    if (from == 1 && hasDiffuse) return FromBgra(diffuse);
    if (from == 2 && hasSpecular) return FromBgra(specular);
    return FromValue(own);
  };

  // Coordinate sets the stage transforms move: the set each of stages 0-3 reads.
  D3DMATRIX texture[4];
  int transformed[8];
  std::fill(std::begin(transformed), std::end(transformed), -1);
  for (int stage = 0; stage < 4; ++stage) {
    DWORD flags = 0, index = 0;
    s.GetTextureStageState(static_cast<DWORD>(stage), static_cast<D3DTEXTURESTAGESTATETYPE>(kTransformFlags), &flags);
    s.GetTextureStageState(static_cast<DWORD>(stage), static_cast<D3DTEXTURESTAGESTATETYPE>(kTexCoordIndex), &index);
    if ((flags & 0xFF) == 0 || (index & 0xFFFF) >= 8 || transformed[index & 0xFFFF] >= 0) continue;
    s.GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(16 + stage), &texture[stage]);
    transformed[index & 0xFFFF] = stage;
  }

  const UINT outStride = 16 + 8 + 8 * static_cast<UINT>(sets);
  out->fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | (static_cast<DWORD>(sets) << 8);
  out->stride = outStride;
  out->bytes.assign(count * outStride, 0);
  std::vector<bool> behind(count, false);
  const auto* in = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* vertex = in + i * stride;
    unsigned char* o = out->bytes.data() + i * outStride;
    Vec3 p;
    std::memcpy(&p, vertex, 12);
    float clip[4];
    for (int j = 0; j < 4; ++j) clip[j] = p.x * full.m[0][j] + p.y * full.m[1][j] + p.z * full.m[2][j] + full.m[3][j];
    behind[i] = clip[3] <= 1e-6f;
    const float w = behind[i] ? 1.0f : clip[3];
    const float screen[4] = {(clip[0] / w + 1.0f) * 0.5f * static_cast<float>(v.Width) + static_cast<float>(v.X),
                             (1.0f - clip[1] / w) * 0.5f * static_cast<float>(v.Height) + static_cast<float>(v.Y),
                             v.MinZ + clip[2] / w * (v.MaxZ - v.MinZ), 1.0f / w};
    std::memcpy(o, screen, 16);

    DWORD diffuse = 0xFFFFFFFFu, specular = 0;
    if (hasDiffuse) std::memcpy(&diffuse, vertex + diffuseAt, 4);
    if (hasSpecular) std::memcpy(&specular, vertex + specularAt, 4);
    if (lighting) {
      Vec3 normal;
      if (hasNormal) std::memcpy(&normal, vertex + normalAt, 12);
      normal = Direction(worldView, normal);
      if (normalise) normal = Normalised(normal);
      const Vec3 position = Point(worldView, p);
      const Colour md = source(kDiffuseSource, material.Diffuse, diffuse, specular);
      const Colour ma = source(kAmbientSource, material.Ambient, diffuse, specular);
      const Colour ms = source(kSpecularSource, material.Specular, diffuse, specular);
      const Colour me = source(kEmissiveSource, material.Emissive, diffuse, specular);
      Colour lit{me.r + ma.r * globalAmbient.r, me.g + ma.g * globalAmbient.g, me.b + ma.b * globalAmbient.b, md.a};
      Colour shine{};
      for (int k = 0; k < lightCount; ++k) {
        const ViewLight& l = lights[k];
        Vec3 toLight;
        float attenuation = 1.0f;
        if (l.light.Type == 3) {
          toLight = l.direction * -1.0f;
        } else {
          const Vec3 d = l.position - position;
          const float distance = std::sqrt(Dot(d, d));
          if (distance > l.light.Range) continue;
          toLight = Normalised(d);
          const float divisor = l.light.Attenuation0 + l.light.Attenuation1 * distance +
                                l.light.Attenuation2 * distance * distance;
          attenuation = divisor > 0 ? 1.0f / divisor : 1.0f;
          if (l.light.Type == 2) {
            const float rho = -Dot(toLight, l.direction);
            if (rho <= l.cosOuter) attenuation = 0;
            else if (rho < l.cosInner && l.cosInner > l.cosOuter)
              attenuation *= std::pow((rho - l.cosOuter) / (l.cosInner - l.cosOuter), l.light.Falloff);
          }
        }
        const float nl = std::max(0.0f, Dot(normal, toLight));
        lit.r += attenuation * (ma.r * l.light.Ambient.r + md.r * l.light.Diffuse.r * nl);
        lit.g += attenuation * (ma.g * l.light.Ambient.g + md.g * l.light.Diffuse.g * nl);
        lit.b += attenuation * (ma.b * l.light.Ambient.b + md.b * l.light.Diffuse.b * nl);
        if (specularOn && nl > 0 && material.Power > 0) {
          const Vec3 half = Normalised(Normalised(position * -1.0f) + toLight);
          const float power = std::pow(std::max(0.0f, Dot(normal, half)), material.Power) * attenuation;
          shine.r += ms.r * l.light.Specular.r * power;
          shine.g += ms.g * l.light.Specular.g * power;
          shine.b += ms.b * l.light.Specular.b * power;
        }
      }
      diffuse = ToBgra(lit);
      specular = ToBgra(shine);
    }
    std::memcpy(o + 16, &diffuse, 4);
    std::memcpy(o + 20, &specular, 4);
    for (int t = 0; t < sets; ++t) {
      float c[4] = {0, 0, 1, 1};
      std::memcpy(c, vertex + setAt[t], 4 * static_cast<std::size_t>(setSize[t]));
      if (setSize[t] < 3) c[2] = 1.0f;  // a two-float set enters the transform as (u, v, 1, 0)
      if (setSize[t] < 4) c[3] = 0.0f;
      if (transformed[t] >= 0) {
        const D3DMATRIX& m = texture[transformed[t]];
        float moved[2];
        for (int j = 0; j < 2; ++j) moved[j] = c[0] * m.m[0][j] + c[1] * m.m[1][j] + c[2] * m.m[2][j] + c[3] * m.m[3][j];
        c[0] = moved[0];
        c[1] = moved[1];
      }
      std::memcpy(o + 24 + 8 * t, c, 8);
    }
  }
  // Triangles of a list with a corner behind the eye are left out (no clipping here).
  out->primitives = primitives;
  if (type == D3DPT_TRIANGLELIST) {
    std::size_t kept = 0;
    for (std::size_t tri = 0; tri < primitives; ++tri) {
      if (behind[3 * tri] || behind[3 * tri + 1] || behind[3 * tri + 2]) continue;
      if (kept != tri)
        std::memmove(out->bytes.data() + kept * 3 * outStride, out->bytes.data() + tri * 3 * outStride, 3 * outStride);
      ++kept;
    }
    out->primitives = static_cast<UINT>(kept);
    out->bytes.resize(kept * 3 * outStride);
  }
  return true;
}

}  // namespace zd_gpu
