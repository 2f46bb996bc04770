// Pipeline state objects on the GL context.
#include "platform/gpu/GpuState.h"

#include <cstring>

namespace zd_gpu {

namespace {

// Numbers without a case, 0 from a zeroed description among them, become GL_ONE. KeepsSource
// compares these translated results, so a change here also changes which blends it skips.
GLenum BlendFactor(UINT blend) {
  // Direct3D 11 numbering.
  switch (blend) {
    case 1: return GL_ZERO;
    case 2: return GL_ONE;
    case 3: return GL_SRC_COLOR;
    case 4: return GL_ONE_MINUS_SRC_COLOR;
    case 5: return GL_SRC_ALPHA;
    case 6: return GL_ONE_MINUS_SRC_ALPHA;
    case 7: return GL_DST_ALPHA;
    case 8: return GL_ONE_MINUS_DST_ALPHA;
    case 9: return GL_DST_COLOR;
    case 10: return GL_ONE_MINUS_DST_COLOR;
    case 11: return GL_SRC_ALPHA_SATURATE;
    case 14: return GL_CONSTANT_COLOR;
    case 15: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
  }
}

// Add covers 1 and all unlisted numbers. GL_MIN and GL_MAX ignore the blend factors, which is why
// KeepsSource does not accept them.
GLenum BlendOp(UINT op) {
  switch (op) {
    case 2: return GL_FUNC_SUBTRACT;
    case 3: return GL_FUNC_REVERSE_SUBTRACT;
    case 4: return GL_MIN;
    case 5: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

// 4 and 5 stop at the ends of the stencil range, while 7 and 8 wrap around. Keep covers 1 and
// unlisted numbers.
GLenum StencilOp(UINT op) {
  switch (op) {
    case 2: return GL_ZERO;
    case 3: return GL_REPLACE;
    case 4: return GL_INCR;
    case 5: return GL_DECR;
    case 6: return GL_INVERT;
    case 7: return GL_INCR_WRAP;
    case 8: return GL_DECR_WRAP;
    default: return GL_KEEP;
  }
}

// Mode 3 and unlisted numbers clamp to the edge texel. Only mode 4 makes the sampler's border
// colour visible.
GLenum AddressMode(UINT mode) {
  switch (mode) {
    case 1: return GL_REPEAT;
    case 2: return GL_MIRRORED_REPEAT;
    case 4: return GL_CLAMP_TO_BORDER;
    case 5: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_CLAMP_TO_EDGE;
  }
}

// Walks the context's indexed extension list and compares whole names, so a longer name that
// merely starts the same does not match. It needs a current context; callers keep the answer in a
// static so that the walk is not repeated.
bool HasExtension(const char* name) {
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i) {
    const auto* extension = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    if (extension != nullptr && std::strcmp(extension, name) == 0) return true;
  }
  return false;
}

constexpr GLenum kMaxAnisotropy = 0x84FE;  // GL_TEXTURE_MAX_ANISOTROPY

}  // namespace

// 8 and unlisted numbers, 0 included, pass always, so a zeroed description rejects nothing.
GLenum GlComparison(UINT func) {
  switch (func) {
    case 1: return GL_NEVER;
    case 2: return GL_LESS;
    case 3: return GL_EQUAL;
    case 4: return GL_LEQUAL;
    case 5: return GL_GREATER;
    case 6: return GL_NOTEQUAL;
    case 7: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

// Turns the description into sampler parameters once, so that a draw only has to bind the name.
// The context must be current.
SamplerState::SamplerState(const D3D11_SAMPLER_DESC& d) : desc(d) {
  glGenSamplers(1, &name);
  const UINT f = desc.Filter;
  // The filter is a bit set: 0x01 linear between mips, 0x04 linear magnification, 0x10 linear
  // minification, 0x40 anisotropic, which forces all three linear. Filter 0x14 thus gives
  // GL_LINEAR_MIPMAP_NEAREST for minification and GL_LINEAR for magnification; 0x15 adds the mip
  // bit and gives GL_LINEAR_MIPMAP_LINEAR.
  const bool anisotropic = (f & 0x40) != 0;
  const bool minLinear = anisotropic || (f & 0x10) != 0;
  const bool magLinear = anisotropic || (f & 0x04) != 0;
  const bool mipLinear = anisotropic || (f & 0x01) != 0;
  glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER,
                      minLinear ? (mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                : (mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST));
  glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
  glSamplerParameteri(name, GL_TEXTURE_WRAP_S, static_cast<GLint>(AddressMode(desc.AddressU)));
  glSamplerParameteri(name, GL_TEXTURE_WRAP_T, static_cast<GLint>(AddressMode(desc.AddressV)));
  glSamplerParameteri(name, GL_TEXTURE_WRAP_R, static_cast<GLint>(AddressMode(desc.AddressW)));
  glSamplerParameterfv(name, GL_TEXTURE_BORDER_COLOR, desc.BorderColor);
  glSamplerParameterf(name, GL_TEXTURE_LOD_BIAS, desc.MipLODBias);
  // Descriptions often pass plus or minus FLT_MAX for no limit; both ends are cut to -1000 and
  // 1000, GL's own defaults. A MinLOD of 0 or a MaxLOD of 4 passes unchanged.
  glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, desc.MinLOD < -1000.0f ? -1000.0f : desc.MinLOD);
  glSamplerParameterf(name, GL_TEXTURE_MAX_LOD, desc.MaxLOD > 1000.0f ? 1000.0f : desc.MaxLOD);
  // Bit 0x80 marks a comparison filter. Without it the compare mode stays at GL's default of none
  // and ComparisonFunc has no effect.
  if ((f & 0x80) != 0) {
    glSamplerParameteri(name, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glSamplerParameteri(name, GL_TEXTURE_COMPARE_FUNC,
                        static_cast<GLint>(GlComparison(desc.ComparisonFunc)));
  }
  // Asked when the first sampler is made and kept for the rest of the process.
  static const bool anisotropy = HasExtension("GL_EXT_texture_filter_anisotropic") ||
                                 HasExtension("GL_ARB_texture_filter_anisotropic");
  if (anisotropy) {
    // GL rejects an anisotropy below 1, so 0 is raised to 1. Filters that are not anisotropic also
    // get 1, which means off.
    const float value = anisotropic ? static_cast<float>(desc.MaxAnisotropy < 1 ? 1 : desc.MaxAnisotropy) : 1.0f;
    glSamplerParameterf(name, kMaxAnisotropy, value);
  }
}

// The GL name may only be deleted on the owner's thread; the draw state is forgotten on either
// path.
SamplerState::~SamplerState() {
  if (name != 0 && OnOwnerThread()) glDeleteSamplers(1, &name);
  ForgetDrawState();
}

// Looks the attributes up once per program and answers from the map afterwards. This relies on
// program names not being reused while layouts live, which ProgramCache::Forget ensures by
// retiring programs instead of deleting them. Map entries do not move, so the returned reference
// survives later lookups for other programs.
const std::vector<GLint>& InputLayout::LocationsFor(GLuint program) {
  const auto found = locations.find(program);
  if (found != locations.end()) return found->second;
  std::vector<GLint>& made = locations[program];
  bool anyNamed = false;
  for (const std::string& n : names) {
    made.push_back(glGetAttribLocation(program, n.c_str()));
    // One match is enough to trust the names: elements the program lacks then keep -1. With no
    // match at all, three elements get locations 0, 1 and 2.
    anyNamed = anyNamed || made.back() >= 0;
  }
  // A program whose inputs carry no semantic names takes the elements in order.
  if (!anyNamed)
    for (std::size_t i = 0; i < made.size(); ++i) made[i] = static_cast<GLint>(i);
  return made;
}

namespace {

// A blend that writes the shader's colour as it stands (one times the source plus or minus zero
// times the target, colour and alpha alike) is no blend: a software GL would still read every
// target pixel back and run the blend for each, at several times the cost of a plain write.
bool KeepsSource(const D3D11_RENDER_TARGET_BLEND_DESC& b) {
  // Works on the translated GL values, so different numbers with the same meaning compare equal.
  // Source 2, target 1, op 1 gives 1 * source + 0 * target, which is the source; op 2 subtracts
  // the zero and gives the same. Op 3 would negate the source, so it does not count.
  const auto plain = [](UINT source, UINT target, UINT op) {
    return BlendFactor(source) == GL_ONE && BlendFactor(target) == GL_ZERO &&
           (BlendOp(op) == GL_FUNC_ADD || BlendOp(op) == GL_FUNC_SUBTRACT);
  };
  // GL switches blending on for colour and alpha together, so both halves must be plain before it
  // can be left off.
  return plain(b.SrcBlend, b.DestBlend, b.BlendOp) && plain(b.SrcBlendAlpha, b.DestBlendAlpha, b.BlendOpAlpha);
}

}  // namespace

// Render target 0's description drives the whole context: the calls used here are not indexed, so
// they set every draw buffer alike.
void ApplyBlend(const BlendState* state, const FLOAT factor[4]) {
  if (state == nullptr || !state->desc.RenderTarget[0].BlendEnable || KeepsSource(state->desc.RenderTarget[0])) {
    glDisable(GL_BLEND);
  } else {
    const D3D11_RENDER_TARGET_BLEND_DESC& b = state->desc.RenderTarget[0];
    glEnable(GL_BLEND);
    glBlendFuncSeparate(BlendFactor(b.SrcBlend), BlendFactor(b.DestBlend), BlendFactor(b.SrcBlendAlpha),
                        BlendFactor(b.DestBlendAlpha));
    glBlendEquationSeparate(BlendOp(b.BlendOp), BlendOp(b.BlendOpAlpha));
    if (factor != nullptr) glBlendColor(factor[0], factor[1], factor[2], factor[3]);
  }
  // Set on both paths, since the write mask applies without blending too. Bits 1, 2, 4 and 8 are
  // red, green, blue and alpha, so 7 leaves the target's alpha untouched. The mask also limits a
  // later glClear.
  const BYTE mask = state != nullptr ? state->desc.RenderTarget[0].RenderTargetWriteMask : 0xF;
  glColorMask((mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
}

// The reference value is only used when the state enables the stencil test.
void ApplyDepthStencil(const DepthStencilState* state, UINT stencilRef) {
  if (state == nullptr) {
    // Direct3D's default: depth test LESS with writes, no stencil.
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    glDisable(GL_STENCIL_TEST);
    return;
  }
  const D3D11_DEPTH_STENCIL_DESC& d = state->desc;
  if (d.DepthEnable) {
    glEnable(GL_DEPTH_TEST);
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  // With the depth test off GL writes no depth whatever this mask says, so the mask can be set
  // regardless of DepthEnable.
  glDepthMask(d.DepthWriteMask != 0 ? GL_TRUE : GL_FALSE);
  glDepthFunc(GlComparison(d.DepthFunc));
  if (!d.StencilEnable) {
    glDisable(GL_STENCIL_TEST);
    return;
  }
  glEnable(GL_STENCIL_TEST);
  // Both faces share the reference and the read and write masks; only the comparison and the
  // operations differ.
  const auto face = [&](GLenum which, const D3D11_DEPTH_STENCILOP_DESC& op) {
    glStencilFuncSeparate(which, GlComparison(op.StencilFunc), static_cast<GLint>(stencilRef),
                          d.StencilReadMask);
    glStencilOpSeparate(which, StencilOp(op.StencilFailOp), StencilOp(op.StencilDepthFailOp),
                        StencilOp(op.StencilPassOp));
    glStencilMaskSeparate(which, d.StencilWriteMask);
  };
  face(GL_FRONT, d.FrontFace);
  face(GL_BACK, d.BackFace);
}

void ApplyRasterizer(const RasterizerState* state) {
  // Direct3D's default in field order: solid fill, back faces culled, clockwise front, no bias,
  // depth clip on.
  D3D11_RASTERIZER_DESC d{3, 3, FALSE, 0, 0, 0, TRUE, FALSE, FALSE, FALSE};
  if (state != nullptr) d = state->desc;
  // 2 culls front faces and 3 back faces; other values cull nothing.
  if (d.CullMode == 2 || d.CullMode == 3) {
    glEnable(GL_CULL_FACE);
    glCullFace(d.CullMode == 2 ? GL_FRONT : GL_BACK);
  } else {
    glDisable(GL_CULL_FACE);
  }
  // Rows run top-down in every target, which mirrors the winding GL sees.
  glFrontFace(d.FrontCounterClockwise ? GL_CW : GL_CCW);
  glPolygonMode(GL_FRONT_AND_BACK, d.FillMode == 2 ? GL_LINE : GL_FILL);
  // Either bias alone is enough to need the offset. GL takes the slope factor first and the
  // constant units second.
  if (d.DepthBias != 0 || d.SlopeScaledDepthBias != 0.0f) {
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(d.SlopeScaledDepthBias, static_cast<GLfloat>(d.DepthBias));
  } else {
    glDisable(GL_POLYGON_OFFSET_FILL);
  }
  // The senses are opposite: GL's depth clamp replaces clipping at the near and far planes, so it
  // is on exactly when depth clipping is off.
  if (d.DepthClipEnable) {
    glDisable(GL_DEPTH_CLAMP);
  } else {
    glEnable(GL_DEPTH_CLAMP);
  }
}

// The array must hold count entries, each of which may be null. Units from count on keep their
// binding.
void ApplySamplers(SamplerState* const* samplers, UINT count) {
  for (UINT unit = 0; unit < count; ++unit) glBindSampler(unit, samplers[unit] != nullptr ? samplers[unit]->name : 0);
}

// Block-compressed formats depend on an extension and are reported for sampling only, not as
// render targets. Other formats are supported when GlFormatOf knows them. The first call needs a
// current context whatever the format, as both extension answers are fetched before the switch.
UINT FormatSupport(DXGI_FORMAT format) {
  constexpr UINT kTexture =
      D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_SHADER_SAMPLE | D3D11_FORMAT_SUPPORT_MIP;
  static const bool s3tc = HasExtension("GL_EXT_texture_compression_s3tc");
  static const bool bptc = HasExtension("GL_ARB_texture_compression_bptc");
  switch (format) {
    case DXGI_FORMAT_BC1_UNORM:
    case DXGI_FORMAT_BC2_UNORM:
    case DXGI_FORMAT_BC3_UNORM: return s3tc ? kTexture : 0;
    case DXGI_FORMAT_BC7_UNORM:
    case DXGI_FORMAT_BC7_UNORM_SRGB: return bptc ? kTexture : 0;
    default: break;
  }
  GlFormat gl;
  if (!GlFormatOf(format, &gl)) return 0;  // 16-bit packed colours among them: slots fall back
  // Depth formats report depth-stencil use without shader sampling; colour formats report
  // sampling, mips, rendering and blending.
  const bool depth = gl.format == GL_DEPTH_COMPONENT || gl.format == GL_DEPTH_STENCIL;
  return D3D11_FORMAT_SUPPORT_TEXTURE2D |
         (depth ? D3D11_FORMAT_SUPPORT_DEPTH_STENCIL
                : D3D11_FORMAT_SUPPORT_SHADER_SAMPLE | D3D11_FORMAT_SUPPORT_MIP | D3D11_FORMAT_SUPPORT_RENDER_TARGET |
                      D3D11_FORMAT_SUPPORT_BLENDABLE);
}

}  // namespace zd_gpu
