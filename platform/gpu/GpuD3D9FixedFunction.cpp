// The Direct3D 9 facade's fixed-function texture stages as generated GLSL: each distinct
// stage set-up (operations, arguments, result register, coordinate set, whether a texture is
// bound) and alpha test becomes one fragment shader, kept in a cache by that key. Every stage
// computes in float and clamps its result to 0..1, as the built-in shaders' maths do. Vertex
// fog blends the result towards the fog colour last.
#include <cstdio>
#include <string>

#include "platform/d3d9/D3D9TextureStages.h"
#include "platform/gpu/GpuD3D9.h"
#include "platform/gpu/GpuProgram.h"

namespace zd_gpu {

namespace {

bool ReadsTexture(DWORD op, DWORD arg1, DWORD arg2) {
  if (op == D3DTOP_BLENDTEXTUREALPHA || op == D3DTOP_BLENDTEXTUREALPHAPM) return true;
  return ((arg1 & 0xF) == D3DTA_TEXTURE && op != D3DTOP_SELECTARG2) || ((arg2 & 0xF) == D3DTA_TEXTURE && op != D3DTOP_SELECTARG1);
}

std::string Argument(DWORD arg, int stage) {
  std::string value;
  switch (arg & 0xF) {
    case D3DTA_DIFFUSE: value = "zdColour"; break;
    case D3DTA_CURRENT: value = "current"; break;
    case D3DTA_TEXTURE: value = "t" + std::to_string(stage); break;
    case D3DTA_TFACTOR: value = "zdTextureFactor"; break;
    case D3DTA_SPECULAR: value = "zdSpecular"; break;
    case D3DTA_TEMP: value = "temp"; break;
    default: value = "vec4(1.0)"; break;
  }
  if ((arg & D3DTA_ALPHAREPLICATE) != 0) value = "vec4(" + value + ".a)";
  if ((arg & D3DTA_COMPLEMENT) != 0) value = "(vec4(1.0) - " + value + ")";
  return value;
}

// One operation on vec4 arguments (the caller keeps .rgb or .a of it).
std::string Operation(DWORD op, const std::string& a, const std::string& b, int stage) {
  const std::string t = "t" + std::to_string(stage);
  switch (op) {
    case D3DTOP_SELECTARG1: return a;
    case D3DTOP_SELECTARG2: return b;
    case D3DTOP_MODULATE: return a + " * " + b;
    case D3DTOP_MODULATE2X: return a + " * " + b + " * 2.0";
    case D3DTOP_MODULATE4X: return a + " * " + b + " * 4.0";
    case D3DTOP_ADD: return a + " + " + b;
    case D3DTOP_ADDSIGNED: return a + " + " + b + " - vec4(0.5)";
    case D3DTOP_ADDSIGNED2X: return "(" + a + " + " + b + " - vec4(0.5)) * 2.0";
    case D3DTOP_SUBTRACT: return a + " - " + b;
    case D3DTOP_ADDSMOOTH: return a + " + " + b + " - " + a + " * " + b;
    case D3DTOP_BLENDDIFFUSEALPHA: return "mix(" + b + ", " + a + ", zdColour.a)";
    case D3DTOP_BLENDTEXTUREALPHA: return "mix(" + b + ", " + a + ", " + t + ".a)";
    case D3DTOP_BLENDFACTORALPHA: return "mix(" + b + ", " + a + ", zdTextureFactor.a)";
    case D3DTOP_BLENDTEXTUREALPHAPM: return a + " + " + b + " * (1.0 - " + t + ".a)";
    case D3DTOP_BLENDCURRENTALPHA: return "mix(" + b + ", " + a + ", current.a)";
    case D3DTOP_MODULATEALPHA_ADDCOLOR: return "vec4(" + a + ".rgb + " + a + ".a * " + b + ".rgb, " + a + ".a)";
    case D3DTOP_MODULATECOLOR_ADDALPHA: return "vec4(" + a + ".rgb * " + b + ".rgb + vec3(" + a + ".a), " + a + ".a)";
    case D3DTOP_DOTPRODUCT3: return "vec4(dot(" + a + ".rgb - vec3(0.5), " + b + ".rgb - vec3(0.5)) * 4.0)";
    default: return "current";
  }
}

}  // namespace

// The alpha test as Direct3D 9 runs it after the stages or the pixel shader: the alpha at 8
// bits against the reference, by the comparison in `zdAlphaFunc` (0: no test).
const char kD3D9AlphaTestSource[] = R"(uniform int zdAlphaFunc;
uniform float zdAlphaRef;
bool zd_AlphaPasses(float alpha) {
  int a = int(floor(clamp(alpha, 0.0, 1.0) * 255.0 + 0.5));
  int ref = int(zdAlphaRef);
  switch (zdAlphaFunc) {
    case 1: return false;
    case 2: return a < ref;
    case 3: return a == ref;
    case 4: return a <= ref;
    case 5: return a > ref;
    case 6: return a != ref;
    case 7: return a >= ref;
    default: return true;
  }
}
)";

D3D9StageKey MakeD3D9StageKey(const D3D9States& states, const bool* textured, bool flat, bool alphaTest) {
  D3D9StageKey key;
  key.flat = flat;
  key.alphaTest = alphaTest;
  for (int s = 0; s < static_cast<int>(D3D9States::kStages); ++s) {
    DWORD st[D3DTSS_RESULTARG + 1] = {};
    for (DWORD type : {D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2, D3DTSS_TEXCOORDINDEX, D3DTSS_RESULTARG})
      states.GetTextureStageState(static_cast<DWORD>(s), static_cast<D3DTEXTURESTAGESTATETYPE>(type), &st[type]);
    if (st[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
    D3D9StageKey::Stage stage;
    stage.colourOp = static_cast<std::uint8_t>(st[D3DTSS_COLOROP]);
    stage.colourArg1 = static_cast<std::uint8_t>(st[D3DTSS_COLORARG1]);
    stage.colourArg2 = static_cast<std::uint8_t>(st[D3DTSS_COLORARG2]);
    stage.alphaOp = static_cast<std::uint8_t>(st[D3DTSS_ALPHAOP]);
    stage.alphaArg1 = static_cast<std::uint8_t>(st[D3DTSS_ALPHAARG1]);
    stage.alphaArg2 = static_cast<std::uint8_t>(st[D3DTSS_ALPHAARG2]);
    stage.resultTemp = st[D3DTSS_RESULTARG] == D3DTA_TEMP ? 1 : 0;
    stage.texCoord = static_cast<std::uint8_t>(st[D3DTSS_TEXCOORDINDEX] & 7);
    stage.textured = textured[s] ? 1 : 0;
    // An operation that reads a stage without a texture passes the current value on.
    if (!stage.textured) {
      if (ReadsTexture(stage.colourOp, stage.colourArg1, stage.colourArg2)) {
        stage.colourOp = D3DTOP_SELECTARG1;
        stage.colourArg1 = D3DTA_CURRENT;
      }
      if (stage.alphaOp != D3DTOP_DISABLE && ReadsTexture(stage.alphaOp, stage.alphaArg1, stage.alphaArg2)) {
        stage.alphaOp = D3DTOP_SELECTARG1;
        stage.alphaArg1 = D3DTA_CURRENT;
      }
    }
    key.stages.push_back(stage);
  }
  return key;
}

bool D3D9FirstStageOnly(const D3D9States& states) {
  const auto state = [&](DWORD stage, DWORD type) {
    DWORD value = 0;
    states.GetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(type), &value);
    return value;
  };
  return state(0, D3DTSS_COLOROP) == D3DTOP_MODULATE && state(0, D3DTSS_COLORARG1) == D3DTA_TEXTURE &&
         state(0, D3DTSS_COLORARG2) == D3DTA_CURRENT && state(0, D3DTSS_ALPHAOP) == D3DTOP_SELECTARG1 &&
         state(0, D3DTSS_ALPHAARG1) == D3DTA_TEXTURE && state(0, D3DTSS_RESULTARG) == D3DTA_CURRENT && state(1, D3DTSS_COLOROP) == D3DTOP_DISABLE;
}

std::string D3D9StageKey::Text() const {
  std::string text;
  char part[48];
  for (const Stage& s : stages) {
    std::snprintf(part, sizeof part, "%u,%u,%u,%u,%u,%u,%u,%u,%u;", s.colourOp, s.colourArg1, s.colourArg2, s.alphaOp,
                  s.alphaArg1, s.alphaArg2, s.resultTemp, s.texCoord, s.textured);
    text += part;
  }
  return text + (flat ? "f" : "g") + (alphaTest ? "a" : "");
}

std::string D3D9FixedFunctionSource(const D3D9StageKey& key) {
  std::string s = "#version 330 core\n";
  // Without the test the program has no discard: a software GL shades such a program's pixels
  // with less work.
  if (key.alphaTest) s += kD3D9AlphaTestSource;
  const std::string flat = key.flat ? "flat " : "";
  s += "uniform vec4 zdTextureFactor;\n" + flat + "in vec4 zdColour;\n" + flat + "in vec4 zdSpecular;\n";
  // Vertex fog: the vertex stage's factor in the specular alpha, as Direct3D 9 carries it.
  s += "uniform int zdFogOn;\nuniform vec3 zdFogColour;\n";
  for (int i = 0; i < 8; ++i) s += "in vec2 zdTex" + std::to_string(i) + ";\n";
  for (std::size_t i = 0; i < key.stages.size(); ++i)
    if (key.stages[i].textured) s += "uniform sampler2D Texture" + std::to_string(i) + ";\n";
  s += "out vec4 zdTarget;\nvoid main() {\n  vec4 current = zdColour;\n  vec4 temp = vec4(0.0);\n";
  for (std::size_t i = 0; i < key.stages.size(); ++i) {
    const D3D9StageKey::Stage& st = key.stages[i];
    const int n = static_cast<int>(i);
    const std::string t = "t" + std::to_string(n);
    if (st.textured)
      s += "  vec4 " + t + " = texture(Texture" + std::to_string(n) + ", zdTex" + std::to_string(st.texCoord) + ");\n";
    else
      s += "  vec4 " + t + " = vec4(1.0);\n";
    const std::string colour =
        Operation(st.colourOp, Argument(st.colourArg1, n), Argument(st.colourArg2, n), n);
    const std::string alpha = st.alphaOp == D3DTOP_DISABLE
                                  ? std::string("current")
                                  : Operation(st.alphaOp, Argument(st.alphaArg1, n), Argument(st.alphaArg2, n), n);
    s += "  vec4 r" + std::to_string(n) + " = clamp(vec4((" + colour + ").rgb, (" + alpha + ").a), 0.0, 1.0);\n";
    s += std::string("  ") + (st.resultTemp ? "temp" : "current") + " = r" + std::to_string(n) + ";\n";
  }
  if (key.alphaTest) s += "  if (!zd_AlphaPasses(current.a)) discard;\n";
  s += "  if (zdFogOn != 0) current.rgb = mix(zdFogColour, current.rgb, clamp(zdSpecular.a, 0.0, 1.0));\n";
  s += "  zdTarget = current;\n}\n";
  return s;
}

}  // namespace zd_gpu
