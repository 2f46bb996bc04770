// The Direct3D 9 facade's fixed-function vertex stage as generated GLSL: untransformed FVF
// vertices go through world x view x projection on the GPU (so GL clips them against the near
// and far planes as Direct3D 9 does), are lit as Direct3D 9 lights them in view space (up to 8
// lights, colours from the material or the vertex by the material-source states, specular),
// get their vertex fog factor from their depth in view space (in the specular alpha),
// and their coordinate sets go through the texture transforms of stages 0-3. Each distinct
// set-up of what the vertex holds and of the states that change the program's text becomes one
// shader, kept by that key; the matrices, lights and material are uniforms.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/gpu/GpuD3D9.h"

namespace zd_gpu {

namespace {

// Turns Direct3D 9 state and an FVF into a GLSL vertex shader and feeds it. Shader() condenses
// both into a key, whose text finds a kept shader or has one generated and compiled. SetUniforms()
// then uploads matrices, fog, material and lights for the linked program, and PointAttributes()
// describes the vertex bytes to GL. The key of the last Shader() call is shared state:
// SetUniforms() reads it to decide what to upload, so the two calls must belong to the same draw.
constexpr DWORD kLighting = 137, kAmbient = 139, kNormalizeNormals = 143, kSpecularEnable = 29;
constexpr DWORD kDiffuseSource = 145, kSpecularSource = 146, kAmbientSource = 147,
                kEmissiveSource = 148;
constexpr DWORD kTexCoordIndex = 11, kTransformFlags = 24;
constexpr DWORD kFogEnable = 28, kFogTableMode = 35, kFogStart = 36, kFogEnd = 37, kFogDensity = 38,
                kFogVertexMode = 140;
// Transform state numbers. Texture matrices are consecutive, so stage n's matrix is kTexture0 + n.
constexpr DWORD kWorld = 256, kView = 2, kProjection = 3, kTexture0 = 16;
// kLights must equal the array size 8 written into the generated GLSL, since SetUniforms() uploads
// whole arrays of this length.
constexpr int kLights = 8, kTransformStages = 4;
// These repeat the layout(location = ...) numbers in the generated source. Sets take 3 to 10,
// which puts the normal at 11; a change on one side alone would feed attributes from the wrong
// bytes.
constexpr GLuint kPositionAt = 0, kDiffuseAt = 1, kSpecularAt = 2, kSetsAt = 3, kNormalAt = 11;

// The floats of coordinate set `set` (size code 0: two, 1: three, 2: four, 3: one).
int SetFloats(DWORD fvf, int set) {
  switch ((fvf >> (16 + 2 * set)) & 3) {
    case 1: return 3;
    case 2: return 4;
    case 3: return 1;
    default: return 2;
  }
}

// Sums into a local and copies at the end, so out may be the same matrix as a or b.
void Multiply(const D3DMATRIX& a, const D3DMATRIX& b, D3DMATRIX* out) {
  D3DMATRIX r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
  *out = r;
}

// The inverse transpose of the upper 3 x 3, which takes normals along with the surface under
// any scale; the 3 x 3 itself when it has no inverse.
void NormalMatrix(const D3DMATRIX& m, float out[9]) {
  // Worked in double from the nine cofactors. A scale of 2 along x alone gives cofactors 1, 2, 2
  // on the diagonal and a determinant of 2, so the result's diagonal is 0.5, 1, 1.
  const double a = m.m[0][0], b = m.m[0][1], c = m.m[0][2], d = m.m[1][0], e = m.m[1][1],
               f = m.m[1][2], g = m.m[2][0], h = m.m[2][1], i = m.m[2][2];
  const double cofactor[9] = {e * i - f * h, f * g - d * i, d * h - e * g,
                              c * h - b * i, a * i - c * g, b * g - a * h,
                              b * f - c * e, c * d - a * f, a * e - b * d};
  const double det = a * cofactor[0] + b * cofactor[1] + c * cofactor[2];
  // Row vectors: n' = n x inverse(M)^T, whose entry (r, k) is cofactor(r, k) / det. GL's
  // matrix of column vectors is its transpose, stored column by column: entry (r, k) of the
  // row-vector matrix lands at out[r * 3 + k].
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k)
      out[r * 3 + k] =
          std::fabs(det) > 1e-30 ? static_cast<float>(cofactor[r * 3 + k] / det) : m.m[r][k];
}

void Colour(const D3DCOLORVALUE& c, float out[4]) {
  out[0] = c.r;
  out[1] = c.g;
  out[2] = c.b;
  out[3] = c.a;
}

// Null stands for the material, and the generator then names a zdMaterial entry instead.
const char* SourceExpression(int source) {
  switch (source) {
    case 1: return "Diffuse";
    case 2: return "Specular";
    default: return nullptr;
  }
}

}  // namespace

int D3D9VertexFogMode(const D3D9States& s) {
  // Table fog takes precedence: with a table mode set the vertex stage computes none, even if a
  // vertex mode is set too.
  if (s.Render(kFogEnable) == 0 || s.Render(kFogTableMode) != 0) return 0;
  const DWORD mode = s.Render(kFogVertexMode);
  return mode <= 3 ? static_cast<int>(mode) : 0;
}

bool D3D9UntransformedLayout(DWORD fvf, UINT stride) {
  // These bits hold the position type. Pre-transformed positions and those with blend weights have
  // other values here and are refused.
  if ((fvf & 0x00E) != D3DFVF_XYZ) return false;
  const int sets = static_cast<int>((fvf >> 8) & 0xF);
  if (sets > 8) return false;
  // Example: position, normal and one set of two floats need 12 + 12 + 8 = 32 bytes. A larger
  // stride passes, the rest being padding.
  UINT size = 12 + ((fvf & D3DFVF_NORMAL) != 0 ? 12u : 0u) +
              ((fvf & D3DFVF_DIFFUSE) != 0 ? 4u : 0u) + ((fvf & D3DFVF_SPECULAR) != 0 ? 4u : 0u);
  for (int t = 0; t < sets; ++t) size += 4 * static_cast<UINT>(SetFloats(fvf, t));
  return stride >= size;
}

// Reduces the states to what alters the program's text, so draws that differ only in uniform
// values share a shader. The fvf should hold at most eight sets, the limit
// D3D9UntransformedLayout() enforces, because transformStage has eight entries.
D3D9VertexStageKey MakeD3D9VertexStageKey(const D3D9States& s, DWORD fvf, bool flat) {
  D3D9VertexStageKey key;
  const int sets = static_cast<int>((fvf >> 8) & 0xF);
  DWORD sizes = 0;
  // Copies size codes only for sets that exist. Leftover size bits of absent sets would otherwise
  // make separate keys for the same program.
  for (int t = 0; t < sets && t < 8; ++t) sizes |= ((fvf >> (16 + 2 * t)) & 3u) << (2 * t);
  // The sizes go back to bit 16, where an FVF has them, so SetFloats() works on the layout as
  // well. An fvf of 0x112 (position, normal, one set of two floats) becomes 0x110.
  key.layout = (fvf & (D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | 0xF00)) | (sizes << 16);
  key.flat = flat;
  key.lighting = s.Render(kLighting) != 0;
  // Without lighting these fields keep their defaults, so unlit draws with different
  // material-source states still share one shader.
  if (key.lighting) {
    key.normalise = s.Render(kNormalizeNormals) != 0;
    key.specular = s.Render(kSpecularEnable) != 0;
    // A source names a vertex colour only when the vertex has it; else the material's.
    const auto source = [&](DWORD state) -> std::uint8_t {
      const DWORD from = s.Render(state);
      if (from == 1 && (fvf & D3DFVF_DIFFUSE) != 0) return 1;
      if (from == 2 && (fvf & D3DFVF_SPECULAR) != 0) return 2;
      return 0;
    };
    key.diffuseSource = source(kDiffuseSource);
    key.ambientSource = source(kAmbientSource);
    key.specularSource = source(kSpecularSource);
    key.emissiveSource = source(kEmissiveSource);
  }
  // The coordinate set each of stages 0-3 reads, moved by the first such stage's transform.
  for (int stage = 0; stage < kTransformStages; ++stage) {
    // Zero means no transform, so a stage whose flags are not filled in moves nothing.
    DWORD flags = 0, index = 0;
    s.GetTextureStageState(static_cast<DWORD>(stage),
                           static_cast<D3DTEXTURESTAGESTATETYPE>(kTransformFlags), &flags);
    s.GetTextureStageState(static_cast<DWORD>(stage),
                           static_cast<D3DTEXTURESTAGESTATETYPE>(kTexCoordIndex), &index);
    const DWORD set = index & 0xFFFF;
    // The low byte of the flags is the component count, and zero disables the transform. The test
    // for an entry already set lets the lowest stage win: if stages 0 and 1 both transform set 0,
    // it gets stage 0's matrix.
    if ((flags & 0xFF) == 0 || set >= static_cast<DWORD>(sets) || key.transformStage[set] >= 0)
      continue;
    key.transformStage[set] = static_cast<std::int8_t>(stage);
  }
  return key;
}

// Serves as the map key in Shader(), so each field that changes the generated text has to be
// printed here; otherwise two set-ups would get the same shader. A lit key with layout 110 and no
// other options starts "110;0100;0000;-1,-1". The longest result is well below 96 characters.
std::string D3D9VertexStageKey::Text() const {
  char text[96];
  std::snprintf(text, sizeof text, "%lx;%d%d%d%d;%u%u%u%u;%d,%d,%d,%d,%d,%d,%d,%d",
                static_cast<unsigned long>(layout), flat, lighting, normalise, specular,
                diffuseSource, ambientSource, specularSource, emissiveSource, transformStage[0],
                transformStage[1], transformStage[2], transformStage[3], transformStage[4],
                transformStage[5], transformStage[6], transformStage[7]);
  return text;
}

// Appends the program piece by piece: inputs and uniforms first, then main() with position,
// colours, fog and coordinates. Inputs are declared only when the layout has them, so later pieces
// may name an input only under the same condition.
std::string D3D9FixedVertexStageSource(const D3D9VertexStageKey& key) {
  const bool normal = (key.layout & D3DFVF_NORMAL) != 0,
             diffuse = (key.layout & D3DFVF_DIFFUSE) != 0,
             specular = (key.layout & D3DFVF_SPECULAR) != 0;
  const int sets = static_cast<int>((key.layout >> 8) & 0xF);
  std::string s = "#version 330 core\n";
  s += "uniform mat4 zdWorldView;\nuniform mat4 zdProjection;\nuniform vec2 zdPixelShift;\n";
  s += "uniform vec4 zdFog;  // vertex fog mode (0 none, 1 exp, 2 exp2, 3 linear), start, end, density\n";
  s += "layout(location = 0) in vec3 Position;\n";
  if (diffuse) s += "layout(location = 1) in vec4 Diffuse;\n";
  if (specular) s += "layout(location = 2) in vec4 Specular;\n";
  // Declared as vec4 whatever the set's size, because GL fills the components that the attribute
  // pointer does not supply.
  for (int t = 0; t < sets; ++t)
    s += "layout(location = " + std::to_string(3 + t) + ") in vec4 Tex" + std::to_string(t) + ";\n";
  if (normal) s += "layout(location = 11) in vec3 Normal;\n";
  for (int t = 0; t < sets; ++t)
    if (key.transformStage[t] >= 0) s += "uniform mat4 zdTexMatrix" + std::to_string(t) + ";\n";
  const std::string flat = key.flat ? "flat " : "";
  s += flat + "out vec4 zdColour;\n" + flat + "out vec4 zdSpecular;\n";
  // All eight outputs exist for each key, and main() writes zero to those without a set, so the
  // next stage's inputs do not depend on the vertex layout.
  for (int t = 0; t < 8; ++t) s += "out vec2 zdTex" + std::to_string(t) + ";\n";
  if (key.lighting) {
    s += R"(uniform mat3 zdNormalMatrix;
uniform vec4 zdGlobalAmbient;
uniform vec4 zdMaterial[4];  // diffuse, ambient, specular, emissive
uniform float zdPower;
uniform int zdLightCount;
uniform int zdLightType[8];
uniform vec4 zdLightDiffuse[8];
uniform vec4 zdLightSpecular[8];
uniform vec4 zdLightAmbient[8];
uniform vec3 zdLightPosition[8];   // view space
uniform vec3 zdLightDirection[8];  // view space, normalised: where the light shines
uniform vec4 zdLightRange[8];      // range, attenuation 0, 1, 2
uniform vec4 zdLightCone[8];       // cosine of half the inner and outer angles, falloff
)";
  }
  // The view-space position is kept because lighting and fog below measure from the eye, which is
  // the origin of that space.
  s += "void main() {\n  vec4 viewPosition = zdWorldView * vec4(Position, 1.0);\n";
  // The depth remap that follows, z * 2 - w, sends z = 0 to -w and z = w to w, so both of
  // Direct3D's planes land on GL's.
  s += "  gl_Position = zdProjection * viewPosition;\n";
  // Direct3D 9's clip space keeps 0 <= z <= w (GL: -w..w) and has y upwards on the target
  // (GL's rows here run top first); its pixel centres lie half a pixel from GL's (less 1/512
  // so that an edge through a centre falls on the side Direct3D's top-left rule gives it).
  s +=
      "  gl_Position.z = gl_Position.z * 2.0 - gl_Position.w;\n  gl_Position.y = -gl_Position.y;\n";
  // Multiplied by w so that the perspective divide leaves the same shift on screen at any depth.
  s += "  gl_Position.xy += zdPixelShift * gl_Position.w;\n";
  // A vertex without colours counts as white with no specular. Only the unlit branch reads these
  // two; the lit one takes its colours from the key's sources.
  s += std::string("  vec4 vertexDiffuse = ") + (diffuse ? "Diffuse" : "vec4(1.0)") + ";\n";
  s += std::string("  vec4 vertexSpecular = ") + (specular ? "Specular" : "vec4(0.0)") + ";\n";
  if (key.lighting) {
    // The material indices 0 to 3 follow the order in which SetUniforms() packs the colours:
    // diffuse, ambient, specular, emissive. A vertex source is safe to name here because the key
    // holds one only when the vertex has that colour.
    const auto source = [&](int from, int material) {
      const char* vertex = SourceExpression(from);
      return vertex != nullptr ? std::string(vertex)
                               : "zdMaterial[" + std::to_string(material) + "]";
    };
    s += "  vec4 md = " + source(key.diffuseSource, 0) + ";\n";
    s += "  vec4 ma = " + source(key.ambientSource, 1) + ";\n";
    s += "  vec4 ms = " + source(key.specularSource, 2) + ";\n";
    s += "  vec4 me = " + source(key.emissiveSource, 3) + ";\n";
    // A zero normal makes every dot product zero, so such a vertex gets ambient and emissive light
    // but no diffuse or specular.
    s += std::string("  vec3 n = zdNormalMatrix * ") + (normal ? "Normal" : "vec3(0.0)") + ";\n";
    // The length test keeps a zero normal away from normalize(), whose result would be undefined.
    if (key.normalise) s += "  if (dot(n, n) > 0.0) n = normalize(n);\n";
    // Type 3 is directional, with neither range nor attenuation; type 2 is a spot. Attenuation
    // factors 1, 0, 0.01 at distance 10 give a divisor of 2, so half the light. In a spot, rho is
    // the cosine of the angle off its axis: with an inner cosine of 0.9, an outer of 0.7 and a
    // falloff of 1, a rho of 0.8 gives (0.8 - 0.7) / 0.2 = 0.5. Testing the outer edge first keeps
    // the base of pow() positive.
    s += R"(  vec3 p = viewPosition.xyz;
  vec3 lit = me.rgb + ma.rgb * zdGlobalAmbient.rgb;
  vec3 shine = vec3(0.0);
  for (int k = 0; k < zdLightCount; ++k) {
    vec3 toLight;
    float attenuation = 1.0;
    if (zdLightType[k] == 3) {
      toLight = -zdLightDirection[k];
    } else {
      vec3 d = zdLightPosition[k] - p;
      float distance = length(d);
      if (distance > zdLightRange[k].x) continue;
      toLight = distance > 0.0 ? d / distance : d;
      float divisor = zdLightRange[k].y + zdLightRange[k].z * distance + zdLightRange[k].w * distance * distance;
      attenuation = divisor > 0.0 ? 1.0 / divisor : 1.0;
      if (zdLightType[k] == 2) {
        float rho = -dot(toLight, zdLightDirection[k]);
        vec3 cone = zdLightCone[k].xyz;
        if (rho <= cone.y) attenuation = 0.0;
        else if (rho < cone.x && cone.x > cone.y) attenuation *= pow((rho - cone.y) / (cone.x - cone.y), cone.z);
      }
    }
    float nl = max(0.0, dot(n, toLight));
    lit += attenuation * (ma.rgb * zdLightAmbient[k].rgb + md.rgb * zdLightDiffuse[k].rgb * nl);
)";
    // Adds the highlight inside the light loop, which is still open here. The half vector lies
    // between the light and the eye, found along -p. Requiring nl > 0 keeps highlights off
    // surfaces turned from the light, and requiring a positive power avoids pow(0, 0).
    if (key.specular) {
      s += R"(    if (nl > 0.0 && zdPower > 0.0) {
      vec3 h = normalize((dot(p, p) > 0.0 ? normalize(-p) : vec3(0.0)) + toLight);
      shine += ms.rgb * zdLightSpecular[k].rgb * pow(max(0.0, dot(n, h)), zdPower) * attenuation;
    }
)";
    }
    // Closes the loop. Alpha comes from the diffuse source alone, as lights add no alpha; the
    // specular alpha stays 0 unless fog replaces it.
    s +=
        "  }\n  zdColour = clamp(vec4(lit, md.a), 0.0, 1.0);\n  zdSpecular = clamp(vec4(shine, 0.0), 0.0, 1.0);\n";
  } else {
    s += "  zdColour = vertexDiffuse;\n  zdSpecular = vertexSpecular;\n";
  }
  // Vertex fog by the depth in view space, into the specular alpha.
  s += R"(  if (zdFog.x > 0.5) {
    float z = viewPosition.z, f = 1.0;
    if (zdFog.x < 1.5) f = 1.0 / exp(z * zdFog.w);
    else if (zdFog.x < 2.5) f = 1.0 / exp((z * zdFog.w) * (z * zdFog.w));
    else if (zdFog.z != zdFog.y) f = (zdFog.z - z) / (zdFog.z - zdFog.y);
    zdSpecular.a = clamp(f, 0.0, 1.0);
  }
)";
  for (int t = 0; t < 8; ++t) {
    const std::string n = std::to_string(t);
    if (t >= sets) {
      s += "  zdTex" + n + " = vec2(0.0);\n";
      continue;
    }
    if (key.transformStage[t] < 0) {
      s += "  zdTex" + n + " = Tex" + n + ".xy;\n";
      continue;
    }
    // A set of one or two floats enters the transform as (u, v, 1, 0), so that the third row
    // moves it; three floats as (u, v, w, 0).
    const int floats = SetFloats(key.layout, t);
    const std::string in = floats <= 2   ? "vec4(Tex" + n + ".xy, 1.0, 0.0)"
                           : floats == 3 ? "vec4(Tex" + n + ".xyz, 0.0)"
                                         : "Tex" + n;
    s += "  zdTex" + n + " = (zdTexMatrix" + n + " * " + in + ").xy;\n";
  }
  s += "}\n";
  return s;
}

void D3D9VertexStage::Clear() {
  // GL names can be deleted only where the context is current, so on another thread the maps are
  // emptied without any GL call.
  if (OnOwnerThread())
    for (auto& [text, shader] : shaders_)
      if (shader != 0) glDeleteShader(shader);
  shaders_.clear();
  uniforms_.clear();
}

GLuint D3D9VertexStage::Shader(const D3D9States& states, DWORD fvf, bool flat) {
  // Set even when the shader is already kept, because SetUniforms() goes by key_ and not by the
  // program.
  key_ = MakeD3D9VertexStageKey(states, fvf, flat);
  const std::string text = key_.Text();
  const auto found = shaders_.find(text);
  if (found != shaders_.end()) return found->second;
  const GLuint shader = CompileSource(GL_VERTEX_SHADER, D3D9FixedVertexStageSource(key_));
  // Whatever CompileSource() returned is stored, 0 included, so a set-up that gave 0 is not
  // compiled again for each draw.
  shaders_[text] = shader;
  return shader;
}

// Looks the names up once per program. Names the program does not use give -1, which glUniform
// calls silently ignore, so one table serves lit and unlit programs. References into the map stay
// valid as further programs are added.
const D3D9VertexStage::Locations& D3D9VertexStage::LocationsOf(GLuint program) {
  const auto found = uniforms_.find(program);
  if (found != uniforms_.end()) return found->second;
  Locations l;
  const auto at = [&](const char* name) { return glGetUniformLocation(program, name); };
  l.worldView = at("zdWorldView");
  l.projection = at("zdProjection");
  l.fog = at("zdFog");
  l.normalMatrix = at("zdNormalMatrix");
  l.globalAmbient = at("zdGlobalAmbient");
  l.material = at("zdMaterial");
  l.power = at("zdPower");
  l.lightCount = at("zdLightCount");
  l.lightType = at("zdLightType");
  l.lightDiffuse = at("zdLightDiffuse");
  l.lightSpecular = at("zdLightSpecular");
  l.lightAmbient = at("zdLightAmbient");
  l.lightPosition = at("zdLightPosition");
  l.lightDirection = at("zdLightDirection");
  l.lightRange = at("zdLightRange");
  l.lightCone = at("zdLightCone");
  for (int t = 0; t < 8; ++t) l.texMatrix[t] = at(("zdTexMatrix" + std::to_string(t)).c_str());
  return uniforms_[program] = l;
}

void D3D9VertexStage::SetUniforms(GLuint program, const D3D9States& s) {
  const Locations& l = LocationsOf(program);
  D3DMATRIX world, view, projection, worldView;
  s.GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(kWorld), &world);
  s.GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(kView), &view);
  s.GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(kProjection), &projection);
  // World comes first because Direct3D multiplies row vectors from the left. The product takes
  // vertices to view space, and its upper 3 x 3 gives the normal matrix below.
  Multiply(world, view, &worldView);
  // Row vectors times a row-major matrix are GL's column-major matrix times column vectors.
  glUniformMatrix4fv(l.worldView, 1, GL_FALSE, &worldView.m[0][0]);
  glUniformMatrix4fv(l.projection, 1, GL_FALSE, &projection.m[0][0]);
  const int fogMode = D3D9VertexFogMode(s);
  // Direct3D 9 passes float render states as their bits in a DWORD, so the bits are copied, not
  // converted: 0x3F800000 becomes 1.0.
  const auto asFloat = [&](DWORD state) {
    const DWORD bits = s.Render(state);
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  };
  // The shader tests the mode against 0.5, 1.5 and 2.5 since it travels as a float. For linear fog
  // from 10 to 50, a depth of 30 gives (50 - 30) / (50 - 10) = 0.5; equal start and end leave the
  // factor at 1.
  glUniform4f(l.fog, static_cast<float>(fogMode), asFloat(kFogStart), asFloat(kFogEnd), asFloat(kFogDensity));
  for (int t = 0; t < 8; ++t) {
    // t counts coordinate sets while the matrix belongs to a stage: if stage 0 transforms set 1,
    // zdTexMatrix1 receives stage 0's matrix.
    if (l.texMatrix[t] < 0 || key_.transformStage[t] < 0) continue;
    D3DMATRIX m;
    s.GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(kTexture0 + key_.transformStage[t]), &m);
    glUniformMatrix4fv(l.texMatrix[t], 1, GL_FALSE, &m.m[0][0]);
  }
  // An unlit program declares none of the uniforms below, so the light and material work is
  // skipped.
  if (!key_.lighting) return;
  float normal[9];
  NormalMatrix(worldView, normal);
  glUniformMatrix3fv(l.normalMatrix, 1, GL_FALSE, normal);
  const DWORD ambient = s.Render(kAmbient);
  // The state is packed as ARGB: 0xFF804000 gives red 128 / 255, green 64 / 255, blue 0 and alpha
  // 1.
  glUniform4f(l.globalAmbient, ((ambient >> 16) & 0xFF) / 255.0f, ((ambient >> 8) & 0xFF) / 255.0f,
              (ambient & 0xFF) / 255.0f, ((ambient >> 24) & 0xFF) / 255.0f);
  D3DMATERIAL9 material{};
  s.GetMaterial(&material);
  float colours[16];
  Colour(material.Diffuse, colours);
  Colour(material.Ambient, colours + 4);
  Colour(material.Specular, colours + 8);
  Colour(material.Emissive, colours + 12);
  glUniform4fv(l.material, 4, colours);
  glUniform1f(l.power, material.Power);

  // Filled from the front and zeroed beyond, as the arrays are uploaded whole while the shader
  // reads only the first zdLightCount entries.
  GLint types[kLights] = {};
  float diffuse[kLights * 4] = {}, specular[kLights * 4] = {}, lightAmbient[kLights * 4] = {};
  float position[kLights * 3] = {}, direction[kLights * 3] = {}, range[kLights * 4] = {},
                           cone[kLights * 4] = {};
  int count = 0;
  // The first 8 enabled lights by index.
  for (const auto& [index, enabled] : s.LightEnables()) {
    D3DLIGHT9 light{};
    if (count == kLights) break;
    // A light that is off or cannot be fetched takes no slot, so the filled entries stay
    // contiguous.
    if (!enabled || s.GetLight(index, &light) != S_OK) continue;
    types[count] = static_cast<GLint>(light.Type);
    Colour(light.Diffuse, diffuse + 4 * count);
    Colour(light.Specular, specular + 4 * count);
    Colour(light.Ambient, lightAmbient + 4 * count);
    // Lights are set in world space, and the shader lights in view space. Positions take the view
    // matrix's translation row, directions do not.
    const float p[3] = {light.Position.x, light.Position.y, light.Position.z};
    const float d[3] = {light.Direction.x, light.Direction.y, light.Direction.z};
    float dl = 0;
    for (int j = 0; j < 3; ++j) {
      position[3 * count + j] =
          p[0] * view.m[0][j] + p[1] * view.m[1][j] + p[2] * view.m[2][j] + view.m[3][j];
      direction[3 * count + j] = d[0] * view.m[0][j] + d[1] * view.m[1][j] + d[2] * view.m[2][j];
      dl += direction[3 * count + j] * direction[3 * count + j];
    }
    // The spot test needs a unit vector for its cosine. A zero direction is left as it is, which
    // avoids dividing by zero.
    if (dl > 0)
      for (int j = 0; j < 3; ++j) direction[3 * count + j] /= std::sqrt(dl);
    const float r[4] = {light.Range, light.Attenuation0, light.Attenuation1, light.Attenuation2};
    // Theta and Phi are whole cone angles, hence the halving: a Phi of 90 degrees gives cos(45) =
    // 0.707. The last entry only pads to a vec4.
    const float c[4] = {std::cos(light.Theta * 0.5f), std::cos(light.Phi * 0.5f), light.Falloff,
                        0.0f};
    for (int j = 0; j < 4; ++j) {
      range[4 * count + j] = r[j];
      cone[4 * count + j] = c[j];
    }
    ++count;
  }
  glUniform1i(l.lightCount, count);
  glUniform1iv(l.lightType, kLights, types);
  glUniform4fv(l.lightDiffuse, kLights, diffuse);
  glUniform4fv(l.lightSpecular, kLights, specular);
  glUniform4fv(l.lightAmbient, kLights, lightAmbient);
  glUniform3fv(l.lightPosition, kLights, position);
  glUniform3fv(l.lightDirection, kLights, direction);
  glUniform4fv(l.lightRange, kLights, range);
  glUniform4fv(l.lightCone, kLights, cone);
}

// Walks the FVF's fixed order: position, normal, diffuse, specular, sets. With all but specular
// and one set of two floats, the normal is at 12, the diffuse at 24 and the set at 28. The order
// must match the size sum in D3D9UntransformedLayout().
void D3D9VertexStage::PointAttributes(DWORD fvf, UINT stride) {
  // With a vertex buffer bound, GL takes the pointer argument as a byte offset into it, hence the
  // cast from an integer.
  const auto pointer = [&](GLuint location, GLint size, GLenum type, GLboolean normalised,
                           UINT offset) {
    glEnableVertexAttribArray(location);
    glVertexAttribPointer(location, size, type, normalised, static_cast<GLsizei>(stride),
                          reinterpret_cast<const void*>(std::uintptr_t{offset}));
  };
  UINT offset = 12;
  pointer(kPositionAt, 3, GL_FLOAT, GL_FALSE, 0);
  if ((fvf & D3DFVF_NORMAL) != 0) {
    pointer(kNormalAt, 3, GL_FLOAT, GL_FALSE, offset);
    offset += 12;
  }
  if ((fvf & D3DFVF_DIFFUSE) != 0) {
    // A D3DCOLOR lies in memory as blue, green, red, alpha. GL_BGRA puts the channels back in
    // order, and normalising maps 0..255 to 0..1.
    pointer(kDiffuseAt, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, offset);
    offset += 4;
  }
  if ((fvf & D3DFVF_SPECULAR) != 0) {
    pointer(kSpecularAt, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, offset);
    offset += 4;
  }
  const int sets = static_cast<int>((fvf >> 8) & 0xF);
  for (int t = 0; t < sets && t < 8; ++t) {
    const int floats = SetFloats(fvf, t);
    // Missing components read as GL's (0, 0, 0, 1) defaults.
    pointer(kSetsAt + static_cast<GLuint>(t), floats, GL_FLOAT, GL_FALSE, offset);
    offset += 4 * static_cast<UINT>(floats);
  }
}

}  // namespace zd_gpu
