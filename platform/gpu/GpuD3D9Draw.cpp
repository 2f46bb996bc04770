// The Direct3D 9 device's DrawPrimitiveUP of pre-transformed vertices: the 2D vertex formats
// (position with rhw, a diffuse colour, no, one or two coordinate sets, a specular colour with
// two) through the fixed function's first stage, limited to the viewport and the scissor
// rectangle, with the cull, fill, shade, alpha-test and blend states of the device.
#include <cstdint>
#include <string>

#include "platform/gpu/GpuD3D9.h"
#include "platform/gpu/GpuProgram.h"
#include "platform/gpu/GpuState.h"

namespace zd_gpu {

namespace {

constexpr DWORD kRsFillMode = 8, kRsShadeMode = 9, kRsAlphaTestEnable = 15, kRsSrcBlend = 19,
                kRsDestBlend = 20, kRsCullMode = 22, kRsAlphaRef = 24, kRsAlphaFunc = 25,
                kRsAlphaBlendEnable = 27, kRsColorWriteEnable = 168, kRsBlendOp = 171,
                kRsSeparateAlphaBlendEnable = 206, kRsSrcBlendAlpha = 207, kRsDestBlendAlpha = 208,
                kRsBlendOpAlpha = 209;
constexpr DWORD kTssTexCoordIndex = 11;
constexpr DWORD kShadeFlat = 1;
constexpr DWORD kPositionMask = 0x00E, kTexCountShift = 8;
// The formats served here: XYZRHW with DIFFUSE, SPECULAR and up to two coordinate sets.
constexpr DWORD kServedBits = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | 0xF00;

// Pre-transformed vertices: Direct3D's pixel centres are whole coordinates, GL's lie at + 0.5;
// the shift (D3D9PreTransformedShift) adds that half pixel and settles ties Direct3D's way.
const char kVertexSource[] = R"(#version 330 core
uniform vec2 TargetSize;
uniform vec2 CentreShift;
layout(location = 0) in vec4 Position;
layout(location = 1) in vec4 Diffuse;
layout(location = 2) in vec2 TexCoord;
FLAT out vec4 colour;
out vec2 uv;
void main() {
  float w = Position.w != 0.0 ? 1.0 / Position.w : 1.0;
  vec2 window = Position.xy + CentreShift;
  vec2 ndc = window / TargetSize * 2.0 - 1.0;
  gl_Position = vec4(ndc * w, (Position.z * 2.0 - 1.0) * w, w);
  colour = Diffuse;
  uv = TexCoord;
}
)";

// Stage 0: texture colour times diffuse with the texture's alpha, or the diffuse colour; then
// the alpha test (function 0: off) against the reference in 0..255.
const char kPixelSource[] = R"(#version 330 core
uniform sampler2D Texture0;
uniform int Textured;
uniform int AlphaFunc;
uniform float AlphaReference;
FLAT in vec4 colour;
in vec2 uv;
out vec4 result;
bool Passes(float a) {
  float v = floor(a * 255.0 + 0.5);
  if (AlphaFunc == 1) return false;
  if (AlphaFunc == 2) return v < AlphaReference;
  if (AlphaFunc == 3) return v == AlphaReference;
  if (AlphaFunc == 4) return v <= AlphaReference;
  if (AlphaFunc == 5) return v > AlphaReference;
  if (AlphaFunc == 6) return v != AlphaReference;
  if (AlphaFunc == 7) return v >= AlphaReference;
  return true;
}
void main() {
  if (Textured != 0) {
    vec4 texel = texture(Texture0, uv);
    result = vec4(texel.rgb * colour.rgb, texel.a);
  } else {
    result = colour;
  }
  if (AlphaFunc != 0 && !Passes(result.a)) discard;
}
)";

GLuint CompileRaw(GLenum kind, const char* source, bool flat) {
  std::string text(source);
  const std::string qualifier = flat ? "flat" : "";
  for (std::size_t at = text.find("FLAT"); at != std::string::npos; at = text.find("FLAT"))
    text.replace(at, 4, qualifier);
  return CompileSource(kind, text);
}

GLenum Primitive(D3DPRIMITIVETYPE type, UINT primitives, GLsizei* vertices) {
  switch (type) {
    case D3DPT_POINTLIST: *vertices = static_cast<GLsizei>(primitives); return GL_POINTS;
    case D3DPT_LINELIST: *vertices = static_cast<GLsizei>(primitives * 2); return GL_LINES;
    case D3DPT_LINESTRIP: *vertices = static_cast<GLsizei>(primitives + 1); return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP:
      *vertices = static_cast<GLsizei>(primitives + 2);
      return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN:
      *vertices = static_cast<GLsizei>(primitives + 2);
      return GL_TRIANGLE_FAN;
    default: *vertices = static_cast<GLsizei>(primitives * 3); return GL_TRIANGLES;
  }
}

// The blend states through the pipeline's blend description (the factor and operation numbers
// are the same in both interfaces); a target that hides its alpha is drawn without it.
void ApplyBlendStates(const D3D9States& s, const Surface* target) {
  BlendState blend;
  D3D11_RENDER_TARGET_BLEND_DESC& b = blend.desc.RenderTarget[0];
  b.BlendEnable = s.Render(kRsAlphaBlendEnable) != 0 ? TRUE : FALSE;
  b.SrcBlend = s.Render(kRsSrcBlend);
  b.DestBlend = s.Render(kRsDestBlend);
  b.BlendOp = s.Render(kRsBlendOp);
  const bool separate = s.Render(kRsSeparateAlphaBlendEnable) != 0;
  b.SrcBlendAlpha = separate ? s.Render(kRsSrcBlendAlpha) : b.SrcBlend;
  b.DestBlendAlpha = separate ? s.Render(kRsDestBlendAlpha) : b.DestBlend;
  b.BlendOpAlpha = separate ? s.Render(kRsBlendOpAlpha) : b.BlendOp;
  b.RenderTargetWriteMask = static_cast<decltype(b.RenderTargetWriteMask)>(
      D3D9TargetWriteMask(s.Render(kRsColorWriteEnable), target) & 0xF);
  ApplyBlend(&blend, nullptr);
}

GLenum PolygonMode(DWORD fill) { return fill == 1 ? GL_POINT : fill == 2 ? GL_LINE : GL_FILL; }

}  // namespace

// Direct3D 9 culls by the winding on the screen (y down). GL's window coordinates here are the
// screen's numbers (rows are stored top row first), so a face clockwise on the screen has the
// positive area GL calls counter-clockwise.
void D3D9PreTransformedShift(D3DPRIMITIVETYPE type, float shift[2]) {
  if (type == D3DPT_POINTLIST || type == D3DPT_LINELIST || type == D3DPT_LINESTRIP) {
    // A line lights the pixels whose diamond it leaves; an end on a diamond's corner (a span
    // from x - 0.5 to x + 0.5) has left the diamond behind it and not entered the one ahead.
    // A little past the half pixel, more across than down, GL's diamonds see the same.
    shift[0] = 0.5f + 1.0f / 256.0f;
    shift[1] = 0.5f + 1.0f / 512.0f;
    return;
  }
  // The 1/512 less puts a triangle edge that falls on a centre on the side Direct3D's top-left
  // rule gives it, whatever GL's rule for ties.
  shift[0] = shift[1] = 0.5f - 1.0f / 512.0f;
}

void ApplyD3D9Culling(DWORD mode) {
  if (mode != 2 && mode != 3) {
    glDisable(GL_CULL_FACE);
    return;
  }
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  // Counter-clockwise culling (3) keeps the screen's clockwise faces, GL's counter-clockwise.
  glFrontFace(mode == 3 ? GL_CCW : GL_CW);
}

D3D9Drawer::D3D9Drawer() {
  glGenVertexArrays(1, &vertexArray_);
}

D3D9Drawer::~D3D9Drawer() {
  linked_.Clear();
  if (!OnOwnerThread()) return;
  for (Program& p : programs_) {
    if (p.vertexShader != 0) glDeleteShader(p.vertexShader);
    if (p.pixelShader != 0) glDeleteShader(p.pixelShader);
  }
  glDeleteVertexArrays(1, &vertexArray_);
}

const D3D9Drawer::Program* D3D9Drawer::ProgramFor(bool flat) {
  Program& p = programs_[flat ? 1 : 0];
  if (p.program != 0) return &p;
  p.vertexShader = CompileRaw(GL_VERTEX_SHADER, kVertexSource, flat);
  p.pixelShader = CompileRaw(GL_FRAGMENT_SHADER, kPixelSource, flat);
  if (p.vertexShader == 0 || p.pixelShader == 0) return nullptr;
  p.program = linked_.Link(p.vertexShader, p.pixelShader);
  if (p.program == 0) return nullptr;
  p.targetSize = glGetUniformLocation(p.program, "TargetSize");
  p.centreShift = glGetUniformLocation(p.program, "CentreShift");
  p.textured = glGetUniformLocation(p.program, "Textured");
  p.alphaTest = glGetUniformLocation(p.program, "AlphaFunc");
  p.alphaReference = glGetUniformLocation(p.program, "AlphaReference");
  return &p;
}

HRESULT D3D9Drawer::DrawUP(const D3D9DrawInputs& in, D3DPRIMITIVETYPE type, UINT primitives,
                           const void* data, UINT stride) {
  if (data == nullptr || primitives == 0 || in.states == nullptr) return D3DERR_INVALIDCALL;
  const DWORD fvf = in.fvf;
  if ((fvf & kPositionMask) != D3DFVF_XYZRHW || (fvf & ~kServedBits) != 0)
    return D3DERR_INVALIDCALL;
  const UINT coordinateSets = (fvf >> kTexCountShift) & 0xF;
  if (coordinateSets > 2) return D3DERR_INVALIDCALL;
  const bool diffuse = (fvf & D3DFVF_DIFFUSE) != 0, specular = (fvf & D3DFVF_SPECULAR) != 0;
  const UINT coordinatesAt = 16 + (diffuse ? 4 : 0) + (specular ? 4 : 0);
  if (stride < coordinatesAt + 8 * coordinateSets) return D3DERR_INVALIDCALL;
  Surface* target = in.target;
  if (target == nullptr || target->Gl() == nullptr) return D3DERR_INVALIDCALL;
  D3D9States& s = *in.states;
  const Program* program = ProgramFor(s.Render(kRsShadeMode) == kShadeFlat);
  if (program == nullptr) return D3DERR_INVALIDCALL;
  const RECT area = s.DrawArea();
  if (area.right <= area.left || area.bottom <= area.top)
    return S_OK;  // nothing of the target is drawable
  GLsizei vertices = 0;
  const GLenum mode = Primitive(type, primitives, &vertices);

  const GLsizei width = static_cast<GLsizei>(target->Desc().Width),
                height = static_cast<GLsizei>(target->Desc().Height);
  glBindFramebuffer(GL_FRAMEBUFFER, target->Framebuffer());
  // Positions are pixels of the target; the viewport (and the scissor rectangle) only limit
  // what is drawn.
  glViewport(0, 0, width, height);
  glEnable(GL_SCISSOR_TEST);
  glScissor(area.left, area.top, area.right - area.left, area.bottom - area.top);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  ApplyD3D9Culling(s.Render(kRsCullMode));
  glPolygonMode(GL_FRONT_AND_BACK, PolygonMode(s.Render(kRsFillMode)));
  ApplyBlendStates(s, target);
  glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  glUseProgram(program->program);
  glUniform2f(program->targetSize, static_cast<float>(width), static_cast<float>(height));
  float shift[2];
  D3D9DrawCentreShift(type, data, stride, static_cast<UINT>(vertices), shift);
  glUniform2f(program->centreShift, shift[0], shift[1]);
  glUniform1i(program->alphaTest,
              s.Render(kRsAlphaTestEnable) != 0 ? static_cast<GLint>(s.Render(kRsAlphaFunc)) : 0);
  glUniform1f(program->alphaReference, static_cast<float>(s.Render(kRsAlphaRef) & 0xFF));

  auto* texture = coordinateSets > 0 && in.textures != nullptr
                      ? dynamic_cast<Texture*>(in.textures[0])
                      : nullptr;
  const bool textured = texture != nullptr && texture->Gl() != nullptr;
  glUniform1i(program->textured, textured ? 1 : 0);
  if (textured) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture->Gl()->name);
  }
  s.ApplySamplers();

  glBindVertexArray(vertexArray_);
  const GLint first =
      stream_.Append(data, std::size_t{stride} * static_cast<std::size_t>(vertices), stride);
  for (GLuint attribute = 0; attribute < 3; ++attribute) glDisableVertexAttribArray(attribute);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride), nullptr);
  if (diffuse) {
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, static_cast<GLsizei>(stride),
                          reinterpret_cast<const void*>(std::uintptr_t{16}));
  } else {
    glVertexAttrib4f(1, 1, 1, 1, 1);
  }
  if (coordinateSets > 0) {
    // Stage 0 reads the coordinate set its TEXCOORDINDEX names.
    DWORD index = 0;
    s.GetTextureStageState(0, kTssTexCoordIndex, &index);
    index &= 0xFFFF;
    if (index >= coordinateSets) index = 0;
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride),
                          reinterpret_cast<const void*>(std::uintptr_t{coordinatesAt + 8 * index}));
  } else {
    glVertexAttrib2f(2, 0, 0);
  }
  if (first >= 0) glDrawArrays(mode, first, vertices);
  glProvokingVertex(GL_LAST_VERTEX_CONVENTION);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glDisable(GL_CULL_FACE);
  glDisable(GL_SCISSOR_TEST);
  return first >= 0 ? S_OK : D3DERR_OUTOFVIDEOMEMORY;
}

}  // namespace zd_gpu
