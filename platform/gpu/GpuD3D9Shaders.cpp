// The Direct3D 9 facade's programmable side: vertex and pixel shaders from our GLSL blobs,
// vertex declarations as GL attribute formats, and the draw of vertices from memory through
// either the bound shaders or the generated fixed-function stages.
#include <cstring>

#include "platform/gpu/GpuD3D9.h"
#include "platform/gpu/GpuState.h"

namespace zd_gpu {

namespace {

constexpr DWORD kPixelVersion = 0xFFFF0300u, kVertexVersion = 0xFFFE0300u;
constexpr DWORD kGlslToken = 0x534C475Au;  // "ZGLS"
constexpr DWORD kAlphaTestEnable = 15, kAlphaRef = 24, kAlphaFunc = 25, kShadeMode = 9, kTextureFactor = 60;
constexpr DWORD kCullMode = 22, kColourWriteEnable = 168, kFogColour = 34;
constexpr DWORD kZWriteEnable = 14, kAlphaBlendEnable = 27;

// The GLSL text of a blob of the kind; false for any other blob.
bool BlobText(const DWORD* function, DWORD version, std::string* text) {
  if (function == nullptr || function[0] != version || function[1] != kGlslToken) return false;
  const char* source = reinterpret_cast<const char*>(function + 2);
  const std::size_t length = std::strlen(source);
  if (length == 0) return false;
  text->assign(source, length);
  return true;
}

// Direct3D 9 puts pixel centres on whole window coordinates, GL half a pixel further: the
// vertex stage moves its output by that half pixel (less 1/512, so an edge on a centre falls
// on the side Direct3D's top-left rule gives it) after turning y over.
std::string WrapD3D9Vertex(std::string source) {
  const auto at = source.find("void main(");
  if (at == std::string::npos) return source;
  source.replace(at, 10, "void zd_shader_main(");
  source +=
      "\nuniform vec2 zdPixelShift;\n"
      "void main() { zd_shader_main(); gl_Position.y = -gl_Position.y; gl_Position.xy += zdPixelShift * "
      "gl_Position.w; }\n";
  return source;
}

// How a pixel shader's variant ends: the device's alpha test after the shader's own main, or,
// for draws whose test lets every pixel through, no test at all. A program that may discard
// keeps a software GL off its fast paths for every pixel, so the draws that cannot discard get
// a variant without it. On a fixed-point target that variant bounds the colour at 1, which
// changes no value such a target keeps; it keeps Mesa's llvmpipe off its eight-bit span
// shaders, which drew a scaled nearest-filtered picture with red taken from blue.
// An unblended draw into an X8R8G8B8 target, whose hidden alpha must stay 1, takes the bounded
// variant with that alpha written as 1 instead of a colour mask that keeps it: a software GL
// treats a partial colour mask as a read of the target, and a draw that writes every channel
// without blending as one that hides what it covers.
enum PixelEnd { kPixelTested = 0, kPixelBounded = 1, kPixelAsWritten = 2, kPixelBoundedOpaque = 3, kPixelEnds = 4 };

// Whether a pixel shader's text takes the variants' ends (a main to wrap, a zdTarget output).
bool WrapsD3D9Pixel(const std::string& source) {
  return source.find("void main(") != std::string::npos && source.find('\n') != std::string::npos &&
         source.find("zdTarget") != std::string::npos;
}

std::string WrapD3D9Pixel(std::string source, int end) {
  const auto at = source.find("void main(");
  const auto version = source.find('\n');
  if (at == std::string::npos || version == std::string::npos || source.find("zdTarget") == std::string::npos)
    return source;
  if (end == kPixelAsWritten) return source;
  source.replace(at, 10, "void zd_shader_main(");
  if (end == kPixelBounded) return source + "\nvoid main() { zd_shader_main(); zdTarget = min(zdTarget, vec4(1.0)); }\n";
  if (end == kPixelBoundedOpaque)
    return source + "\nvoid main() { zd_shader_main(); zdTarget = vec4(min(zdTarget.rgb, vec3(1.0)), 1.0); }\n";
  source += "\nvoid main() { zd_shader_main(); if (!zd_AlphaPasses(zdTarget.a)) discard; }\n";
  source.insert(version + 1, kD3D9AlphaTestSource);
  return source;
}

std::string WrapNothing(std::string source, int) { return source; }

// A shader keeps its GLSL and compiles it on its first draw: a device makes a few hundred
// shaders at its set-up and most of them never draw.
template <typename Interface, GLenum Kind, std::string (*Wrap)(std::string, int), int Ends>
class Shader9 : public Object<Interface> {
 public:
  explicit Shader9(std::string source) : source_(std::move(source)) {}
  ~Shader9() override {
    if (!OnOwnerThread()) return;
    for (auto& row : shader_)
      for (GLuint shader : row) DeleteShaderName(shader);
  }
  // 0 when the text does not compile. Flat shading needs the colour passed between the stages
  // without interpolation on both sides of the link, so a shader that passes one has a second,
  // flat variant made when a flat draw first uses it; `end` picks how the text is wrapped.
  GLuint Name(bool flat = false, int end = 0) {
    const int i = flat ? 1 : 0;
    if (end < 0 || end >= Ends) end = 0;
    if (shader_[i][end] == 0 && !failed_[i][end]) {
      const std::string text = Wrap(source_, end);
      shader_[i][end] = CompileSource(Kind, flat ? FlatColour(text) : text);
      failed_[i][end] = shader_[i][end] == 0;
    }
    return shader_[i][end];
  }
  const std::string& Source() const { return source_; }

 private:
  static std::string FlatColour(std::string text) {
    for (const char* declaration : {"in vec4 zdColour;", "out vec4 zdColour;"}) {
      const auto at = text.find(declaration);
      if (at != std::string::npos && (at == 0 || text[at - 1] == '\n')) text.insert(at, "flat ");
    }
    return text;
  }

  std::string source_;
  GLuint shader_[2][Ends] = {};
  bool failed_[2][Ends] = {};
};
using VertexShader9 = Shader9<IDirect3DVertexShader9, GL_VERTEX_SHADER, WrapNothing, 1>;
using PixelShader9 = Shader9<IDirect3DPixelShader9, GL_FRAGMENT_SHADER, WrapD3D9Pixel, kPixelEnds>;

class VertexDeclaration9 : public Object<IDirect3DVertexDeclaration9> {
 public:
  explicit VertexDeclaration9(std::vector<D3DVERTEXELEMENT9> elements) : elements_(std::move(elements)) {
    for (const D3DVERTEXELEMENT9& e : elements_) names_.push_back(AttributeName(e));
  }
  const std::vector<D3DVERTEXELEMENT9>& Elements() const { return elements_; }
  const std::vector<std::string>& Names() const { return names_; }

 private:
  static std::string AttributeName(const D3DVERTEXELEMENT9& e) {
    static const char* const usages[] = {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL", "PSIZE",
                                         "TEXCOORD", "TANGENT",     "BINORMAL",     "TESSFACTOR", "POSITIONT",
                                         "COLOR",    "FOG",         "DEPTH",        "SAMPLE"};
    const char* usage = e.Usage < 14 ? usages[e.Usage] : "UNKNOWN";
    return usage + std::to_string(e.UsageIndex);
  }
  std::vector<D3DVERTEXELEMENT9> elements_;
  std::vector<std::string> names_;
};

// An element type as a GL attribute format; false for one the facade does not carry.
bool AttributeFormat(BYTE type, GLint* size, GLenum* glType, GLboolean* normalised) {
  *normalised = GL_FALSE;
  *glType = GL_FLOAT;
  switch (type) {
    case 0: *size = 1; return true;
    case 1: *size = 2; return true;
    case 2: *size = 3; return true;
    case 3: *size = 4; return true;
    case 4: *size = GL_BGRA; *glType = GL_UNSIGNED_BYTE; *normalised = GL_TRUE; return true;
    case 5: *size = 4; *glType = GL_UNSIGNED_BYTE; return true;
    case 6: *size = 2; *glType = GL_SHORT; return true;
    case 7: *size = 4; *glType = GL_SHORT; return true;
    case 8: *size = 4; *glType = GL_UNSIGNED_BYTE; *normalised = GL_TRUE; return true;
    default: return false;
  }
}

// Pre-transformed vertices of an FVF: positions in pixels of the viewport with the
// reciprocal of w; the colours and coordinate pairs the FVF holds at fixed locations. What it
// lacks the shader writes as a constant (white diffuse, black specular, zero coordinates)
// rather than reading a constant attribute, whose setting at each draw a GL takes for a change
// of the vertex arrays.
std::string FixedVertexSource(bool flat, bool diffuse, bool specular, UINT sets) {
  const std::string qualifier = flat ? "flat " : "";
  std::string s = "#version 330 core\nuniform vec2 TargetSize;\nuniform vec2 zdCentreShift;\n";
  s += "layout(location = 0) in vec4 Position;\n";
  if (diffuse) s += "layout(location = 1) in vec4 Diffuse;\n";
  if (specular) s += "layout(location = 2) in vec4 Specular;\n";
  for (UINT t = 0; t < sets; ++t)
    s += "layout(location = " + std::to_string(3 + t) + ") in vec2 Tex" + std::to_string(t) + ";\n";
  s += qualifier + "out vec4 zdColour;\n" + qualifier + "out vec4 zdSpecular;\n";
  for (int t = 0; t < 8; ++t) s += "out vec2 zdTex" + std::to_string(t) + ";\n";
  s += R"(void main() {
  float w = Position.w != 0.0 ? 1.0 / Position.w : 1.0;
  vec2 window = Position.xy + zdCentreShift;
  vec2 ndc = window / TargetSize * 2.0 - 1.0;
  gl_Position = vec4(ndc * w, (Position.z * 2.0 - 1.0) * w, w);
)";
  s += std::string("  zdColour = ") + (diffuse ? "Diffuse" : "vec4(1.0)") + ";\n";
  s += std::string("  zdSpecular = ") + (specular ? "Specular" : "vec4(0.0)") + ";\n";
  for (UINT t = 0; t < 8; ++t) {
    const std::string n = std::to_string(t);
    s += "  zdTex" + n + " = " + (t < sets ? "Tex" + n : std::string("vec2(0.0)")) + ";\n";
  }
  return s + "}\n";
}

void BindUnit(GLuint unit, GlTexture& texture) {
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, texture.name);
}

}  // namespace

HRESULT CreateD3D9VertexShader(const DWORD* function, IDirect3DVertexShader9** shader) {
  if (shader == nullptr || !EnterGl()) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  std::string text;
  if (!BlobText(function, kVertexVersion, &text)) return D3DERR_INVALIDCALL;
  *shader = new VertexShader9(WrapD3D9Vertex(text));
  return S_OK;
}

HRESULT CreateD3D9PixelShader(const DWORD* function, IDirect3DPixelShader9** shader) {
  if (shader == nullptr || !EnterGl()) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  std::string text;
  if (!BlobText(function, kPixelVersion, &text)) return D3DERR_INVALIDCALL;
  *shader = new PixelShader9(std::move(text));
  return S_OK;
}

HRESULT CreateD3D9VertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** made) {
  if (made == nullptr || elements == nullptr || !EnterGl()) return D3DERR_INVALIDCALL;
  *made = nullptr;
  std::vector<D3DVERTEXELEMENT9> list;
  for (int i = 0; elements[i].Stream != 0xFF; ++i) {
    GLint size = 0;
    GLenum type = 0;
    GLboolean normalised = GL_FALSE;
    if (i >= 64 || elements[i].Stream != 0 || !AttributeFormat(elements[i].Type, &size, &type, &normalised))
      return D3DERR_INVALIDCALL;
    list.push_back(elements[i]);
  }
  *made = new VertexDeclaration9(std::move(list));
  return S_OK;
}

D3D9Pipeline::D3D9Pipeline() {
  glGenVertexArrays(1, &vertexArray_);
}

D3D9Pipeline::~D3D9Pipeline() {
  programs_.Clear();
  if (!OnOwnerThread()) return;
  for (auto& [key, shader] : fixedVertex_)
    if (shader != 0) glDeleteShader(shader);
  for (auto& [key, shader] : stageShaders_)
    if (shader != 0) glDeleteShader(shader);
  glDeleteVertexArrays(1, &vertexArray_);
}

GLuint D3D9Pipeline::FixedVertexShader(bool flat, DWORD fvf) {
  const bool diffuse = (fvf & D3DFVF_DIFFUSE) != 0, specular = (fvf & D3DFVF_SPECULAR) != 0;
  const UINT sets = (fvf >> 8) & 0xF;
  const unsigned key = (flat ? 1u : 0u) | (diffuse ? 2u : 0u) | (specular ? 4u : 0u) | sets << 3;
  GLuint& shader = fixedVertex_[key];
  if (shader == 0) shader = CompileSource(GL_VERTEX_SHADER, FixedVertexSource(flat, diffuse, specular, sets));
  return shader;
}

D3D9Pipeline::Uniforms& D3D9Pipeline::UniformsOf(GLuint program) {
  const auto found = uniforms_.find(program);
  if (found != uniforms_.end()) return found->second;
  Uniforms u;
  u.viewportSize = glGetUniformLocation(program, "zdViewportSize");
  u.pixelShift = glGetUniformLocation(program, "zdPixelShift");
  u.targetSize = glGetUniformLocation(program, "TargetSize");
  u.centreShift = glGetUniformLocation(program, "zdCentreShift");
  u.textureFactor = glGetUniformLocation(program, "zdTextureFactor");
  u.alphaFunc = glGetUniformLocation(program, "zdAlphaFunc");
  u.alphaRef = glGetUniformLocation(program, "zdAlphaRef");
  u.fogOn = glGetUniformLocation(program, "zdFogOn");
  u.fogColour = glGetUniformLocation(program, "zdFogColour");
  GLint blocks = 0;
  glGetProgramiv(program, GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
  u.readsConstants = blocks > 0;
  // The units its samplers were given at the link: a draw binds textures and sampler objects
  // on those alone (a shader's draw would otherwise bind all twenty units at every draw).
  GLint active = 0;
  glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &active);
  std::uint32_t units = 0;
  bool known = true;
  for (GLint i = 0; i < active && known; ++i) {
    char name[128];
    GLsizei length = 0;
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(program, static_cast<GLuint>(i), sizeof name, &length, &size, &type, name);
    const bool sampler = type == GL_SAMPLER_1D || type == GL_SAMPLER_2D || type == GL_SAMPLER_3D ||
                         type == GL_SAMPLER_CUBE || type == GL_SAMPLER_1D_SHADOW || type == GL_SAMPLER_2D_SHADOW ||
                         type == GL_SAMPLER_2D_ARRAY || type == GL_SAMPLER_CUBE_SHADOW ||
                         type == GL_SAMPLER_2D_ARRAY_SHADOW || type == GL_SAMPLER_2D_RECT;
    // Any other sampler kind (integer, buffer, array, multisample) is not told apart here.
    const bool other = !sampler && (type == GL_SAMPLER_2D_RECT_SHADOW ||
                                    (type >= GL_SAMPLER_1D_ARRAY && type <= GL_UNSIGNED_INT_SAMPLER_2D_ARRAY) ||
                                    (type >= 0x900C && type <= 0x9017) || (type >= 0x9108 && type <= 0x910D));
    if (other || (sampler && size != 1)) {
      known = false;
      break;
    }
    if (!sampler) continue;
    const GLint location = glGetUniformLocation(program, name);
    GLint unit = -1;
    if (location >= 0) glGetUniformiv(program, location, &unit);
    if (unit < 0 || unit >= 32) {
      known = false;
      break;
    }
    units |= 1u << unit;
  }
  if (known) u.samplerUnits = units;
  return uniforms_[program] = u;
}

HRESULT D3D9Pipeline::DrawUP(const D3D9PipelineInputs& in, D3DPRIMITIVETYPE type, UINT primitives, const void* data,
                             UINT stride) {
  if (data == nullptr || primitives == 0 || in.states == nullptr) return D3DERR_INVALIDCALL;
  Surface* target = in.target;
  if (target == nullptr || target->Gl() == nullptr) return D3DERR_INVALIDCALL;
  D3D9States& s = *in.states;
  bool flat = s.Render(kShadeMode) == 1;
  auto* vertexShader = dynamic_cast<VertexShader9*>(in.vertexShader);
  auto* declaration = dynamic_cast<VertexDeclaration9*>(in.declaration);
  auto* pixelShader = dynamic_cast<PixelShader9*>(in.pixelShader);
  const bool programmableVertex = vertexShader != nullptr && declaration != nullptr;

  // Pre-transformed vertices: the FVF says what each vertex holds.
  const DWORD fvf = in.fvf;
  const UINT texCount = (fvf >> 8) & 0xF;
  const bool diffuse = (fvf & D3DFVF_DIFFUSE) != 0, specular = (fvf & D3DFVF_SPECULAR) != 0;
  // Untransformed vertices without a vertex shader: the generated fixed-function vertex stage.
  const bool untransformed = !programmableVertex && (fvf & 0x00E) == D3DFVF_XYZ;
  if (untransformed && !D3D9UntransformedLayout(fvf, stride)) return D3DERR_INVALIDCALL;
  if (!programmableVertex && !untransformed) {
    if ((fvf & 0x00E) != D3DFVF_XYZRHW || texCount > 8) return D3DERR_INVALIDCALL;
    if (stride < 16 + (diffuse ? 4u : 0u) + (specular ? 4u : 0u) + texCount * 8) return D3DERR_INVALIDCALL;
  }

  // Flat shading through the Gouraud program where it draws the same pixels: the colours reach
  // the pixel stage as the vertices hold them (pre-transformed vertices through the fixed vertex
  // shader), into one 8-bit target.
  GLsizei vertices = 0;
  const GLenum mode = D3D9GlPrimitive(type, primitives, &vertices);
  const bool severalTargets =
      in.targetFramebuffer != nullptr && D3D9TargetFramebuffer::HasExtra(in.targets);
  const UINT colourBytes = (diffuse ? 4u : 0u) + (specular ? 4u : 0u);
  bool spread = false;
  if (flat && !programmableVertex && !untransformed && !severalTargets &&
      target->Gl()->gl.type == GL_UNSIGNED_BYTE)
    flat = !D3D9FlatDrawsAsGouraud(type, data, stride, vertices, colourBytes, &spread);
  GLuint vertex = programmableVertex ? vertexShader->Name(flat)
                  : untransformed    ? vertexStage_.Shader(s, fvf, flat)
                                     : FixedVertexShader(flat, fvf);
  GLuint pixel = 0;
  // A test that can change no pixel of the draw is left out of its program (with several
  // targets it stays: their blends are not looked at).
  const bool depthWrites = D3D9DepthInUse(s, target, in.depth) && s.Render(kZWriteEnable) != 0;
  const GLint alphaFunc = !severalTargets && D3D9AlphaTestChangesNothing(s, target, depthWrites)
                              ? 0
                              : s.Render(kAlphaTestEnable) != 0 ? static_cast<GLint>(s.Render(kAlphaFunc)) : 0;
  // The texture units the draw samples: every unit for shaders, the textured stages' for the
  // stages' own programs.
  std::uint32_t sampled = (1u << (D3D9States::kPixelSamplers + D3D9States::kVertexSamplers)) - 1;
  bool opaqueAlpha = false;
  if (pixelShader != nullptr) {
    const bool eightBit = target->Gl()->gl.type == GL_UNSIGNED_BYTE;
    opaqueAlpha = eightBit && alphaFunc == 0 && !severalTargets && target->HidesAlpha() &&
                  s.Render(kAlphaBlendEnable) == 0 && WrapsD3D9Pixel(pixelShader->Source());
    pixel = pixelShader->Name(flat, alphaFunc != 0 ? kPixelTested
                                    : opaqueAlpha  ? kPixelBoundedOpaque
                                    : eightBit     ? kPixelBounded
                                                   : kPixelAsWritten);
  } else {
    bool textured[D3D9States::kStages];
    for (DWORD stage = 0; stage < D3D9States::kStages; ++stage) {
      auto* texture = in.textures != nullptr ? dynamic_cast<Texture*>(in.textures[stage]) : nullptr;
      textured[stage] = texture != nullptr && texture->Gl() != nullptr;
    }
    const D3D9StageStateKey states = ReadD3D9StageStateKey(s, textured, flat, alphaFunc != 0);
    if (!programmableVertex) sampled = states.SampledUnits();
    const auto known = stageShaderOf_.find(states);
    if (known != stageShaderOf_.end()) {
      pixel = known->second;
    } else {
      const D3D9StageKey key = MakeD3D9StageKey(s, textured, flat, alphaFunc != 0);
      const std::string text = key.Text();
      const auto found = stageShaders_.find(text);
      if (found != stageShaders_.end()) {
        pixel = found->second;
      } else {
        pixel = CompileSource(GL_FRAGMENT_SHADER, D3D9FixedFunctionSource(key));
        stageShaders_[text] = pixel;
      }
      stageShaderOf_.emplace(states, pixel);
    }
  }
  if (vertex == 0 || pixel == 0) return D3DERR_INVALIDCALL;
  const GLuint program = programs_.Link(vertex, pixel);
  if (program == 0) return D3DERR_INVALIDCALL;
  Uniforms& u = UniformsOf(program);
  sampled &= u.samplerUnits;
  const RECT area = s.DrawArea();
  if (area.right <= area.left || area.bottom <= area.top) return S_OK;  // nothing drawable

  const GLsizei width = static_cast<GLsizei>(target->Desc().Width), height = static_cast<GLsizei>(target->Desc().Height);
  const D3DVIEWPORT9& v = s.Viewport();
  std::unique_ptr<GlTexture> copies[16];
  for (GLuint unit = 0; unit < 16 && in.textures != nullptr; ++unit)
    if ((sampled >> unit & 1u) != 0) copies[unit] = D3D9CopyIfDrawnInto(in.textures[unit], target);
  const bool manyTargets =
      pixelShader != nullptr && in.targetFramebuffer != nullptr && D3D9TargetFramebuffer::HasExtra(in.targets);
  const bool depth = D3D9DepthInUse(s, target, in.depth);
  bool depthBound = false;
  const bool manyBound = manyTargets && in.targetFramebuffer->Bind(in.targets);
  if (manyBound) {
    depthBound = depth && AttachD3D9Depth(in.depth);
  } else if (!depth || !(depthBound = depthFramebuffer_.Bind(target, in.depth))) {
    glBindFramebuffer(GL_FRAMEBUFFER, target->Framebuffer());
  }
  const bool clipSpace = programmableVertex || untransformed;
  // A vertex shader's clip space maps onto the viewport; pre-transformed positions are pixels
  // of the target, which the viewport (and the scissor rectangle) only limit.
  if (clipSpace) {
    glViewport(static_cast<GLint>(v.X), static_cast<GLint>(v.Y), static_cast<GLsizei>(v.Width),
               static_cast<GLsizei>(v.Height));
  } else {
    glViewport(0, 0, width, height);
  }
  const bool scissored = ScissorD3D9DrawArea(area, width, height);
  if (!scissored) glDisable(GL_SCISSOR_TEST);
  ApplyD3D9DepthStates(s, depthBound, clipSpace);
  glDisable(GL_STENCIL_TEST);
  // Pre-transformed triangles are culled by their winding on the screen.
  if (programmableVertex)
    glDisable(GL_CULL_FACE);
  else
    ApplyD3D9Culling(s.Render(kCullMode));
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  // A target's hidden alpha is masked unless the draw writes it as 1 itself.
  ApplyD3D9BlendStates(s, manyBound || opaqueAlpha ? nullptr : target);
  if (manyBound) MaskD3D9HiddenAlpha(in.targets, s.Render(kColourWriteEnable));
  if (flat) glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  glUseProgram(program);

  // Only the values that changed since the program's last draw go to it.
  if (untransformed) vertexStage_.SetUniforms(program, s);
  const float vw = static_cast<float>(v.Width != 0 ? v.Width : 1), vh = static_cast<float>(v.Height != 0 ? v.Height : 1);
  SendUniform2f(u.viewportSize, u.sentViewportSize, vw, vh);
  SendUniform2f(u.pixelShift, u.sentPixelShift, (1.0f - 1.0f / 256.0f) / vw, (1.0f - 1.0f / 256.0f) / vh);
  SendUniform2f(u.targetSize, u.sentTargetSize, static_cast<float>(width), static_cast<float>(height));
  if (u.centreShift >= 0) {
    float shift[2];
    D3D9DrawCentreShift(type, data, stride, static_cast<UINT>(vertices), shift);
    SendUniform2f(u.centreShift, u.sentCentreShift, shift[0], shift[1]);
  }
  if (u.textureFactor >= 0) {
    const DWORD f = s.Render(kTextureFactor);
    SendUniform4f(u.textureFactor, u.sentTextureFactor, ((f >> 16) & 0xFF) / 255.0f, ((f >> 8) & 0xFF) / 255.0f,
                  (f & 0xFF) / 255.0f, ((f >> 24) & 0xFF) / 255.0f);
  }
  SendUniform1i(u.alphaFunc, u.sentAlphaFunc, alphaFunc);
  // Vertex fog on the stages' own programs, for vertices the fixed-function stage transformed.
  if (u.fogOn >= 0) glUniform1i(u.fogOn, untransformed && D3D9VertexFogMode(s) != 0 ? 1 : 0);
  if (u.fogColour >= 0) {
    const DWORD c = s.Render(kFogColour);
    glUniform3f(u.fogColour, ((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f);
  }
  SendUniform1f(u.alphaRef, u.sentAlphaRef, static_cast<float>(s.Render(kAlphaRef) & 0xFF));
  for (GLuint unit = 0; unit < 16 && in.textures != nullptr; ++unit) {
    if ((sampled >> unit & 1u) == 0 || in.textures[unit] == nullptr) continue;
    auto* texture = dynamic_cast<Texture*>(in.textures[unit]);
    if (texture != nullptr && texture->Gl() != nullptr) BindUnit(unit, copies[unit] ? *copies[unit] : *texture->Gl());
    // A cube texture: its cube map, for a shader's samplerCube on this unit.
    if (const GLuint cube = D3D9CubeTextureName(in.textures[unit]); cube != 0) {
      glActiveTexture(GL_TEXTURE0 + unit);
      glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    }
  }
  s.ApplySamplers(sampled);
  // The constant files go to programs that read them: uploading and binding them for the stages'
  // own programs costs GL a copy of every file at each draw.
  if (u.readsConstants) s.BindConstants();

  glBindVertexArray(vertexArray_);
  const GLint first = stream_.Append(data, std::size_t{stride} * static_cast<std::size_t>(vertices),
                                     stride, spread ? colourBytes : 0);
  // The vertex array is this pipeline's own: pre-transformed vertices of the last draw's
  // layout find it pointing where they need it.
  const bool samePointers = !programmableVertex && arraysStride_ == stride && arraysFvf_ == fvf;
  if (!samePointers)
    for (GLuint attribute = 0; attribute < 16; ++attribute) glDisableVertexAttribArray(attribute);
  arraysFvf_ = programmableVertex ? 0 : fvf;
  arraysStride_ = programmableVertex ? 0 : stride;
  const auto pointer = [&](GLuint location, GLint size, GLenum glType, GLboolean normalised, UINT offset) {
    if (samePointers) return;
    glEnableVertexAttribArray(location);
    glVertexAttribPointer(location, size, glType, normalised, static_cast<GLsizei>(stride),
                          reinterpret_cast<const void*>(std::uintptr_t{offset}));
  };
  if (programmableVertex) {
    const std::vector<D3DVERTEXELEMENT9>& elements = declaration->Elements();
    for (std::size_t i = 0; i < elements.size(); ++i) {
      const GLint location = glGetAttribLocation(program, declaration->Names()[i].c_str());
      GLint size = 0;
      GLenum glType = 0;
      GLboolean normalised = GL_FALSE;
      if (location < 0 || !AttributeFormat(elements[i].Type, &size, &glType, &normalised)) continue;
      pointer(static_cast<GLuint>(location), size, glType, normalised, elements[i].Offset);
    }
  } else if (untransformed) {
    if (!samePointers) D3D9VertexStage::PointAttributes(fvf, stride);
  } else {
    UINT offset = 16;
    pointer(0, 4, GL_FLOAT, GL_FALSE, 0);
    // What the FVF lacks, its vertex shader writes as constants.
    if (diffuse) {
      pointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, offset);
      offset += 4;
    }
    if (specular) {
      pointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, offset);
      offset += 4;
    }
    for (UINT t = 0; t < texCount; ++t) {
      pointer(3 + t, 2, GL_FLOAT, GL_FALSE, offset);
      offset += 8;
    }
  }
  if (first >= 0) glDrawArrays(mode, first, vertices);
  if (depthBound) {
    if (manyBound) AttachD3D9Depth(nullptr);
    else depthFramebuffer_.Release();
  }
  EndD3D9DepthStates(clipSpace);
  if (manyTargets) in.targetFramebuffer->Release();
  // Left as the other draws of the context take them: the last-vertex colour, texture unit 0
  // active and no scissor test (which clears and copies obey). Culling is set by every draw.
  if (flat) glProvokingVertex(GL_LAST_VERTEX_CONVENTION);
  glActiveTexture(GL_TEXTURE0);
  if (scissored) glDisable(GL_SCISSOR_TEST);
  return first >= 0 ? S_OK : D3DERR_OUTOFVIDEOMEMORY;
}

}  // namespace zd_gpu

namespace zd_gpu {

GLuint D3D9ShaderName(IUnknown* shader) {
  if (auto* vertex = dynamic_cast<VertexShader9*>(shader)) return vertex->Name();
  if (auto* pixel = dynamic_cast<PixelShader9*>(shader)) return pixel->Name();
  return 0;
}

}  // namespace zd_gpu
