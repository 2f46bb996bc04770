// The Direct3D 9 device's DrawPrimitiveUP of pre-transformed vertices: the 2D vertex formats
// (position with rhw, a diffuse colour, no, one or two coordinate sets, a specular colour with
// two) through the fixed function's first stage, limited to the viewport and the scissor
// rectangle, with the cull, fill, shade, alpha-test and blend states of the device.
#include <cstdint>
#include <cstring>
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
constexpr DWORD kCompareGreater = 5, kCompareAlways = 8;
constexpr DWORD kShadeFlat = 1;
constexpr DWORD kPositionMask = 0x00E, kTexCountShift = 8;
// The formats served here: XYZRHW with DIFFUSE, SPECULAR and up to two coordinate sets.
constexpr DWORD kServedBits = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | 0xF00;

// Pre-transformed vertices: Direct3D's pixel centres are whole coordinates, GL's lie at + 0.5;
// the shift (D3D9PreTransformedShift) adds that half pixel and settles ties Direct3D's way.
// A vertex without a diffuse colour is white. Each variant carries only the inputs and
// varyings its draws read: a software GL sets up and interpolates every varying of every
// triangle, and a constant attribute set for a missing input marks the vertex arrays changed
// at every draw.
// The colour goes out before the coordinates: with a four-channel texture the software GL's
// path for such simple programs took the coordinates, declared first, for the colour.
const char kVertexSource[] = R"(uniform vec2 TargetSize;
uniform vec2 CentreShift;
layout(location = 0) in vec4 Position;
#if DIFFUSE
layout(location = 1) in vec4 Diffuse;
#endif
FLAT out vec4 colour;
#if TEXTURED
layout(location = 2) in vec2 TexCoord;
out vec2 uv;
#endif
void main() {
  float w = Position.w != 0.0 ? 1.0 / Position.w : 1.0;
  vec2 window = Position.xy + CentreShift;
  vec2 ndc = window / TargetSize * 2.0 - 1.0;
  gl_Position = vec4(ndc * w, (Position.z * 2.0 - 1.0) * w, w);
#if DIFFUSE
  colour = Diffuse;
#else
  colour = vec4(1.0);
#endif
#if TEXTURED
  uv = TexCoord;
#endif
}
)";

// Stage 0: texture colour times diffuse with the texture's alpha, or the diffuse colour; then,
// in the variants of draws that test, the alpha test against the reference in 0..255.
const char kPixelSource[] = R"(#if TEXTURED
uniform sampler2D Texture0;
in vec2 uv;
#endif
#if ALPHA_TEST
uniform int AlphaFunc;
uniform float AlphaReference;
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
#endif
FLAT in vec4 colour;
out vec4 result;
void main() {
#if TEXTURED
  vec4 texel = texture(Texture0, uv);
  result = vec4(texel.rgb * colour.rgb, texel.a);
#if BOUNDED
  // Changes no value an 8-bit target keeps; keeps Mesa's llvmpipe off its eight-bit span
  // shaders, which drew a scaled nearest-filtered picture with red taken from blue.
  result = min(result, vec4(1.0));
#endif
#else
  result = colour;
#endif
#if ALPHA_TEST
  if (!Passes(result.a)) discard;
#endif
}
)";

// One variant's source: its switches defined after the version line.
GLuint CompileVariant(GLenum kind, const char* source, unsigned variant) {
  const auto on = [&](unsigned bit) { return (variant & bit) != 0 ? "1\n" : "0\n"; };
  std::string text = "#version 330 core\n#define FLAT ";
  text += (variant & D3D9Drawer::kFlat) != 0 ? "flat\n" : "\n";
  text += std::string("#define TEXTURED ") + on(D3D9Drawer::kTextured);
  text += std::string("#define DIFFUSE ") + on(D3D9Drawer::kDiffuse);
  text += std::string("#define ALPHA_TEST ") + on(D3D9Drawer::kAlphaTest);
  text += std::string("#define BOUNDED ") + on(D3D9Drawer::kBounded);
  text += source;
  return CompileSource(kind, text);
}

GLenum PolygonMode(DWORD fill) { return fill == 1 ? GL_POINT : fill == 2 ? GL_LINE : GL_FILL; }

}  // namespace

GLenum D3D9GlPrimitive(D3DPRIMITIVETYPE type, UINT primitives, GLsizei* vertices) {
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

namespace {

// The blend states as the pipeline's blend description (the factor and operation numbers are
// the same in both interfaces); a target that hides its alpha is drawn without it.
D3D11_RENDER_TARGET_BLEND_DESC D3D9BlendDescription(const D3D9States& s, const Surface* target) {
  D3D11_RENDER_TARGET_BLEND_DESC b{};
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
  return b;
}

// A blend that leaves the target as it was where the source alpha is 0: the source scaled by
// 0 (zero, the source alpha or its saturated form), the target by 1 (one or one minus the
// source alpha), added or subtracted from the target.
bool ZeroAlphaKeepsTarget(DWORD source, DWORD target, DWORD op) {
  constexpr DWORD kZero = 1, kOne = 2, kSourceAlpha = 5, kInverseSourceAlpha = 6, kSourceAlphaSaturate = 11;
  constexpr DWORD kAdd = 1, kReverseSubtract = 3;
  const bool zeroSource = source == kZero || source == kSourceAlpha || source == kSourceAlphaSaturate;
  const bool keptTarget = target == kOne || target == kInverseSourceAlpha;
  return zeroSource && keptTarget && (op == kAdd || op == kReverseSubtract);
}

}  // namespace

void ApplyD3D9BlendStates(const D3D9States& s, const Surface* target) {
  BlendState blend;
  blend.desc.RenderTarget[0] = D3D9BlendDescription(s, target);
  ApplyBlend(&blend, nullptr);
}

bool D3D9AlphaTestChangesNothing(const D3D9States& s, const Surface* target, bool depthWrites) {
  if (s.Render(kRsAlphaTestEnable) == 0) return true;
  const DWORD func = s.Render(kRsAlphaFunc);
  if (func == kCompareAlways) return true;
  // "Greater than 0" drops the pixels whose alpha is 0 at 8 bits. Blended into an 8-bit target,
  // whose blend takes the source alpha at 8 bits too, those pixels leave it as it was.
  if (func != kCompareGreater || (s.Render(kRsAlphaRef) & 0xFF) != 0 || depthWrites) return false;
  if (target == nullptr || target->Gl() == nullptr || target->Gl()->gl.type != GL_UNSIGNED_BYTE) return false;
  const D3D11_RENDER_TARGET_BLEND_DESC b = D3D9BlendDescription(s, target);
  const bool colour = (b.RenderTargetWriteMask & 7) != 0, alpha = (b.RenderTargetWriteMask & 8) != 0;
  if (!colour && !alpha) return true;
  if (!b.BlendEnable) return false;
  return (!colour || ZeroAlphaKeepsTarget(b.SrcBlend, b.DestBlend, b.BlendOp)) &&
         (!alpha || ZeroAlphaKeepsTarget(b.SrcBlendAlpha, b.DestBlendAlpha, b.BlendOpAlpha));
}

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

bool ScissorD3D9DrawArea(const RECT& area, GLsizei width, GLsizei height) {
  // A draw area of the whole target needs no test: GL writes nothing outside the framebuffer,
  // and switching the test on and off around every draw makes the GL derive its rasterizer
  // state again at each.
  if (area.left <= 0 && area.top <= 0 && area.right >= width && area.bottom >= height) return false;
  glEnable(GL_SCISSOR_TEST);
  glScissor(area.left, area.top, area.right - area.left, area.bottom - area.top);
  return true;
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

D3D9Drawer::Program* D3D9Drawer::ProgramFor(unsigned variant) {
  Program& p = programs_[variant];
  if (p.program != 0) return &p;
  if (p.failed) return nullptr;
  p.failed = true;
  p.vertexShader = CompileVariant(GL_VERTEX_SHADER, kVertexSource, variant);
  p.pixelShader = CompileVariant(GL_FRAGMENT_SHADER, kPixelSource, variant);
  if (p.vertexShader == 0 || p.pixelShader == 0) return nullptr;
  p.program = linked_.Link(p.vertexShader, p.pixelShader);
  if (p.program == 0) return nullptr;
  p.failed = false;
  p.targetSize = glGetUniformLocation(p.program, "TargetSize");
  p.centreShift = glGetUniformLocation(p.program, "CentreShift");
  p.alphaTest = glGetUniformLocation(p.program, "AlphaFunc");
  p.alphaReference = glGetUniformLocation(p.program, "AlphaReference");
  return &p;
}

bool D3D9FlatDrawsAsGouraud(D3DPRIMITIVETYPE type, const void* data, UINT stride, GLsizei count,
                            UINT colourBytes, bool* spread) {
  *spread = false;
  if (colourBytes == 0) return true;
  if (type == D3DPT_TRIANGLELIST) {
    *spread = true;
    return true;
  }
  if (type != D3DPT_TRIANGLESTRIP && type != D3DPT_TRIANGLEFAN) return false;
  const auto* first = static_cast<const unsigned char*>(data) + kD3D9ColoursAt;
  for (GLsizei i = 1; i < count; ++i)
    if (std::memcmp(first + std::size_t{stride} * static_cast<std::size_t>(i), first,
                    colourBytes) != 0)
      return false;
  return true;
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
  auto* texture = coordinateSets > 0 && in.textures != nullptr
                      ? dynamic_cast<Texture*>(in.textures[0])
                      : nullptr;
  const bool textured = texture != nullptr && texture->Gl() != nullptr;
  GLsizei vertices = 0;
  const GLenum mode = D3D9GlPrimitive(type, primitives, &vertices);
  // Flat shading through the Gouraud program where it draws the same pixels; the drawer's
  // programs read the diffuse colour alone.
  const bool eightBitTarget = target->Gl()->gl.type == GL_UNSIGNED_BYTE;
  bool spread = false;
  const bool flat = s.Render(kRsShadeMode) == kShadeFlat &&
                    !(eightBitTarget && D3D9FlatDrawsAsGouraud(type, data, stride, vertices,
                                                               diffuse ? 4 : 0, &spread));
  // A test that can change no pixel of the draw is left out of its program.
  const GLint alphaFunc = D3D9AlphaTestChangesNothing(s, target, false) ? 0 : static_cast<GLint>(s.Render(kRsAlphaFunc));
  const bool bounded = alphaFunc == 0 && textured && eightBitTarget;
  const unsigned variant = (flat ? kFlat : 0u) | (textured ? kTextured : 0u) | (diffuse ? kDiffuse : 0u) |
                           (alphaFunc != 0 ? kAlphaTest : 0u) | (bounded ? kBounded : 0u);
  Program* program = ProgramFor(variant);
  if (program == nullptr) return D3DERR_INVALIDCALL;
  const RECT area = s.DrawArea();
  if (area.right <= area.left || area.bottom <= area.top)
    return S_OK;  // nothing of the target is drawable

  const GLsizei width = static_cast<GLsizei>(target->Desc().Width),
                height = static_cast<GLsizei>(target->Desc().Height);
  glBindFramebuffer(GL_FRAMEBUFFER, target->Framebuffer());
  // Positions are pixels of the target; the viewport (and the scissor rectangle) only limit
  // what is drawn.
  glViewport(0, 0, width, height);
  const bool scissored = ScissorD3D9DrawArea(area, width, height);
  if (!scissored) glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  ApplyD3D9Culling(s.Render(kRsCullMode));
  const GLenum polygonMode = PolygonMode(s.Render(kRsFillMode));
  glPolygonMode(GL_FRONT_AND_BACK, polygonMode);
  ApplyD3D9BlendStates(s, target);
  if (flat) glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  glUseProgram(program->program);
  // Only what changed since the program's last draw goes to it.
  SendUniform2f(program->targetSize, program->sentTargetSize, static_cast<float>(width),
                static_cast<float>(height));
  float shift[2];
  D3D9DrawCentreShift(type, data, stride, static_cast<UINT>(vertices), shift);
  SendUniform2f(program->centreShift, program->sentCentreShift, shift[0], shift[1]);
  SendUniform1i(program->alphaTest, program->sentAlphaTest, alphaFunc);
  SendUniform1f(program->alphaReference, program->sentAlphaReference,
                static_cast<float>(s.Render(kRsAlphaRef) & 0xFF));
  if (textured) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture->Gl()->name);
    s.ApplySamplers(1u);
  }

  glBindVertexArray(vertexArray_);
  const GLint first = stream_.Append(data, std::size_t{stride} * static_cast<std::size_t>(vertices),
                                     stride, spread ? 4 : 0);
  // The vertex array is the drawer's own and reads the one stream buffer: it is pointed again
  // only when the layout changes.
  DWORD index = 0;
  if (coordinateSets > 0) {
    // Stage 0 reads the coordinate set its TEXCOORDINDEX names.
    s.GetTextureStageState(0, kTssTexCoordIndex, &index);
    index &= 0xFFFF;
    if (index >= coordinateSets) index = 0;
  }
  const UINT coordinatesOffset = coordinateSets > 0 ? coordinatesAt + 8 * index : 0;
  if (arraysFvf_ != fvf || arraysStride_ != stride || arraysCoordinates_ != coordinatesOffset) {
    arraysFvf_ = fvf;
    arraysStride_ = stride;
    arraysCoordinates_ = coordinatesOffset;
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride), nullptr);
    if (diffuse) {
      glEnableVertexAttribArray(1);
      glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, static_cast<GLsizei>(stride),
                            reinterpret_cast<const void*>(std::uintptr_t{16}));
    } else {
      glDisableVertexAttribArray(1);
    }
    if (coordinateSets > 0) {
      glEnableVertexAttribArray(2);
      glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride),
                            reinterpret_cast<const void*>(std::uintptr_t{coordinatesOffset}));
    } else {
      glDisableVertexAttribArray(2);
    }
  }
  if (first >= 0) glDrawArrays(mode, first, vertices);
  // Left as GL keeps them outside the draws: the first-vertex colour and the fill mode, which
  // the other draws of the context take as GL's defaults, and no scissor test, which clears
  // and copies would obey. Culling is set by every draw.
  if (flat) glProvokingVertex(GL_LAST_VERTEX_CONVENTION);
  if (polygonMode != GL_FILL) glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  if (scissored) glDisable(GL_SCISSOR_TEST);
  return first >= 0 ? S_OK : D3DERR_OUTOFVIDEOMEMORY;
}

}  // namespace zd_gpu
