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
constexpr DWORD kAlphaBlendEnable = 27, kSrcBlend = 19, kDestBlend = 20, kBlendOp = 171;
constexpr DWORD kColourWriteEnable = 168, kCullMode = 22;
constexpr DWORD kSeparateAlpha = 206, kSrcBlendAlpha = 207, kDestBlendAlpha = 208, kBlendOpAlpha = 209;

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

// The device's alpha test after the pixel shader's own main.
std::string WrapD3D9Pixel(std::string source) {
  const auto at = source.find("void main(");
  const auto version = source.find('\n');
  if (at == std::string::npos || version == std::string::npos || source.find("zdTarget") == std::string::npos)
    return source;
  source.replace(at, 10, "void zd_shader_main(");
  source += "\nvoid main() { zd_shader_main(); if (!zd_AlphaPasses(zdTarget.a)) discard; }\n";
  source.insert(version + 1, kD3D9AlphaTestSource);
  return source;
}

// A shader keeps its GLSL and compiles it on its first draw: a device makes a few hundred
// shaders at its set-up and most of them never draw.
template <typename Interface, GLenum Kind>
class Shader9 : public Object<Interface> {
 public:
  explicit Shader9(std::string source) : source_(std::move(source)) {}
  ~Shader9() override {
    if (!OnOwnerThread()) return;
    for (GLuint shader : shader_) DeleteShaderName(shader);
  }
  // 0 when the text does not compile. Flat shading needs the colour passed between the stages
  // without interpolation on both sides of the link, so a shader that passes one has a second,
  // flat variant made when a flat draw first uses it.
  GLuint Name(bool flat = false) {
    const int i = flat ? 1 : 0;
    if (shader_[i] == 0 && !failed_[i]) {
      shader_[i] = CompileSource(Kind, flat ? FlatColour(source_) : source_);
      failed_[i] = shader_[i] == 0;
    }
    return shader_[i];
  }

 private:
  static std::string FlatColour(std::string text) {
    for (const char* declaration : {"in vec4 zdColour;", "out vec4 zdColour;"}) {
      const auto at = text.find(declaration);
      if (at != std::string::npos && (at == 0 || text[at - 1] == '\n')) text.insert(at, "flat ");
    }
    return text;
  }

  std::string source_;
  GLuint shader_[2] = {0, 0};
  bool failed_[2] = {false, false};
};
using VertexShader9 = Shader9<IDirect3DVertexShader9, GL_VERTEX_SHADER>;
using PixelShader9 = Shader9<IDirect3DPixelShader9, GL_FRAGMENT_SHADER>;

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

GLenum Primitive(D3DPRIMITIVETYPE type, UINT primitives, GLsizei* vertices) {
  switch (type) {
    case D3DPT_POINTLIST: *vertices = static_cast<GLsizei>(primitives); return GL_POINTS;
    case D3DPT_LINELIST: *vertices = static_cast<GLsizei>(primitives * 2); return GL_LINES;
    case D3DPT_LINESTRIP: *vertices = static_cast<GLsizei>(primitives + 1); return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP: *vertices = static_cast<GLsizei>(primitives + 2); return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: *vertices = static_cast<GLsizei>(primitives + 2); return GL_TRIANGLE_FAN;
    default: *vertices = static_cast<GLsizei>(primitives * 3); return GL_TRIANGLES;
  }
}

// Pre-transformed vertices of an FVF: positions in pixels of the viewport with the
// reciprocal of w; colours and up to eight coordinate pairs at fixed locations.
const char kFixedVertexSource[] = R"(#version 330 core
uniform vec2 TargetSize;
uniform vec2 zdCentreShift;
layout(location = 0) in vec4 Position;
layout(location = 1) in vec4 Diffuse;
layout(location = 2) in vec4 Specular;
layout(location = 3) in vec2 Tex0;
layout(location = 4) in vec2 Tex1;
layout(location = 5) in vec2 Tex2;
layout(location = 6) in vec2 Tex3;
layout(location = 7) in vec2 Tex4;
layout(location = 8) in vec2 Tex5;
layout(location = 9) in vec2 Tex6;
layout(location = 10) in vec2 Tex7;
FLAT out vec4 zdColour;
FLAT out vec4 zdSpecular;
out vec2 zdTex0;
out vec2 zdTex1;
out vec2 zdTex2;
out vec2 zdTex3;
out vec2 zdTex4;
out vec2 zdTex5;
out vec2 zdTex6;
out vec2 zdTex7;
void main() {
  float w = Position.w != 0.0 ? 1.0 / Position.w : 1.0;
  vec2 window = Position.xy + zdCentreShift;
  vec2 ndc = window / TargetSize * 2.0 - 1.0;
  gl_Position = vec4(ndc * w, (Position.z * 2.0 - 1.0) * w, w);
  zdColour = Diffuse;
  zdSpecular = Specular;
  zdTex0 = Tex0;
  zdTex1 = Tex1;
  zdTex2 = Tex2;
  zdTex3 = Tex3;
  zdTex4 = Tex4;
  zdTex5 = Tex5;
  zdTex6 = Tex6;
  zdTex7 = Tex7;
}
)";

std::string WithFlat(std::string text, bool flat) {
  const std::string qualifier = flat ? "flat" : "";
  for (std::size_t at = text.find("FLAT"); at != std::string::npos; at = text.find("FLAT"))
    text.replace(at, 4, qualifier);
  return text;
}

void BindUnit(GLuint unit, GlTexture& texture) {
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, texture.name);
}

// Colour and alpha blending, the alpha by its own factors when separate alpha is on; a target
// drawn alone that hides its alpha is drawn without it.
void ApplyBlendStates(const D3D9States& s, const Surface* target) {
  BlendState blend;
  D3D11_RENDER_TARGET_BLEND_DESC& b = blend.desc.RenderTarget[0];
  b.BlendEnable = s.Render(kAlphaBlendEnable) != 0 ? TRUE : FALSE;
  b.SrcBlend = s.Render(kSrcBlend);
  b.DestBlend = s.Render(kDestBlend);
  b.BlendOp = s.Render(kBlendOp);
  const bool separate = s.Render(kSeparateAlpha) != 0;
  b.SrcBlendAlpha = separate ? s.Render(kSrcBlendAlpha) : b.SrcBlend;
  b.DestBlendAlpha = separate ? s.Render(kDestBlendAlpha) : b.DestBlend;
  b.BlendOpAlpha = separate ? s.Render(kBlendOpAlpha) : b.BlendOp;
  b.RenderTargetWriteMask =
      static_cast<BYTE>(D3D9TargetWriteMask(s.Render(kColourWriteEnable), target) & 0xF);
  ApplyBlend(&blend, nullptr);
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
  *shader = new PixelShader9(WrapD3D9Pixel(text));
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
  for (GLuint shader : fixedVertex_)
    if (shader != 0) glDeleteShader(shader);
  for (auto& [key, shader] : stageShaders_)
    if (shader != 0) glDeleteShader(shader);
  glDeleteVertexArrays(1, &vertexArray_);
}

GLuint D3D9Pipeline::FixedVertexShader(bool flat) {
  GLuint& shader = fixedVertex_[flat ? 1 : 0];
  if (shader == 0) shader = CompileSource(GL_VERTEX_SHADER, WithFlat(kFixedVertexSource, flat));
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
  GLint blocks = 0;
  glGetProgramiv(program, GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
  u.readsConstants = blocks > 0;
  return uniforms_[program] = u;
}

HRESULT D3D9Pipeline::DrawUP(const D3D9PipelineInputs& in, D3DPRIMITIVETYPE type, UINT primitives, const void* data,
                             UINT stride) {
  if (data == nullptr || primitives == 0 || in.states == nullptr) return D3DERR_INVALIDCALL;
  Surface* target = in.target;
  if (target == nullptr || target->Gl() == nullptr) return D3DERR_INVALIDCALL;
  D3D9States& s = *in.states;
  const bool flat = s.Render(kShadeMode) == 1;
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

  GLuint vertex = programmableVertex ? vertexShader->Name(flat)
                  : untransformed    ? vertexStage_.Shader(s, fvf, flat)
                                     : FixedVertexShader(flat);
  GLuint pixel = 0;
  if (pixelShader != nullptr) {
    pixel = pixelShader->Name(flat);
  } else {
    bool textured[D3D9States::kStages];
    for (DWORD stage = 0; stage < D3D9States::kStages; ++stage) {
      auto* texture = in.textures != nullptr ? dynamic_cast<Texture*>(in.textures[stage]) : nullptr;
      textured[stage] = texture != nullptr && texture->Gl() != nullptr;
    }
    const D3D9StageStateKey states = ReadD3D9StageStateKey(s, textured, flat);
    const auto known = stageShaderOf_.find(states);
    if (known != stageShaderOf_.end()) {
      pixel = known->second;
    } else {
      const D3D9StageKey key = MakeD3D9StageKey(s, textured, flat);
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
  const RECT area = s.DrawArea();
  if (area.right <= area.left || area.bottom <= area.top) return S_OK;  // nothing drawable
  GLsizei vertices = 0;
  const GLenum mode = Primitive(type, primitives, &vertices);

  const GLsizei width = static_cast<GLsizei>(target->Desc().Width), height = static_cast<GLsizei>(target->Desc().Height);
  const D3DVIEWPORT9& v = s.Viewport();
  std::unique_ptr<GlTexture> copies[16];
  for (GLuint unit = 0; unit < 16 && in.textures != nullptr; ++unit)
    copies[unit] = D3D9CopyIfDrawnInto(in.textures[unit], target);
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
  glEnable(GL_SCISSOR_TEST);
  glScissor(area.left, area.top, area.right - area.left, area.bottom - area.top);
  ApplyD3D9DepthStates(s, depthBound, clipSpace);
  glDisable(GL_STENCIL_TEST);
  // Pre-transformed triangles are culled by their winding on the screen.
  if (programmableVertex)
    glDisable(GL_CULL_FACE);
  else
    ApplyD3D9Culling(s.Render(kCullMode));
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  ApplyBlendStates(s, manyBound ? nullptr : target);
  if (manyBound) MaskD3D9HiddenAlpha(in.targets, s.Render(kColourWriteEnable));
  if (flat) glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  glUseProgram(program);

  // Only the values that changed since the program's last draw go to it.
  Uniforms& u = UniformsOf(program);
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
  SendUniform1i(u.alphaFunc, u.sentAlphaFunc,
                s.Render(kAlphaTestEnable) != 0 ? static_cast<GLint>(s.Render(kAlphaFunc)) : 0);
  SendUniform1f(u.alphaRef, u.sentAlphaRef, static_cast<float>(s.Render(kAlphaRef) & 0xFF));
  for (GLuint unit = 0; unit < 16 && in.textures != nullptr; ++unit) {
    auto* texture = dynamic_cast<Texture*>(in.textures[unit]);
    if (texture != nullptr && texture->Gl() != nullptr) BindUnit(unit, copies[unit] ? *copies[unit] : *texture->Gl());
    // A cube texture: its cube map, for a shader's samplerCube on this unit.
    if (const GLuint cube = D3D9CubeTextureName(in.textures[unit]); cube != 0) {
      glActiveTexture(GL_TEXTURE0 + unit);
      glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    }
  }
  s.ApplySamplers();
  // The constant files go to programs that read them: uploading and binding them for the stages'
  // own programs costs GL a copy of every file at each draw.
  if (u.readsConstants) s.BindConstants();

  glBindVertexArray(vertexArray_);
  const GLint first = stream_.Append(data, std::size_t{stride} * static_cast<std::size_t>(vertices), stride);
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
    if (diffuse) {
      pointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, offset);
      offset += 4;
    } else {
      glVertexAttrib4f(1, 1, 1, 1, 1);
    }
    if (specular) {
      pointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, offset);
      offset += 4;
    } else {
      glVertexAttrib4f(2, 0, 0, 0, 0);
    }
    for (UINT t = 0; t < 8; ++t) {
      if (t < texCount) {
        pointer(3 + t, 2, GL_FLOAT, GL_FALSE, offset);
        offset += 8;
      } else {
        glVertexAttrib4f(3 + t, 0, 0, 0, 1);
      }
    }
  }
  if (first >= 0) glDrawArrays(mode, first, vertices);
  if (depthBound) {
    if (manyBound) AttachD3D9Depth(nullptr);
    else depthFramebuffer_.Release();
  }
  EndD3D9DepthStates();
  if (manyTargets) in.targetFramebuffer->Release();
  if (flat) glProvokingVertex(GL_LAST_VERTEX_CONVENTION);
  glDisable(GL_CULL_FACE);
  glActiveTexture(GL_TEXTURE0);
  glDisable(GL_SCISSOR_TEST);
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
