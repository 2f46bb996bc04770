// Inside platform/gpu: the pipeline state objects (blend, depth-stencil, rasterizer,
// sampler), their application to the GL context before a draw, input layouts matched to a
// program's attributes by semantic name, and the format support the device reports.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/gpu/GpuCore.h"

namespace zd_gpu {

struct BlendState : Object<ID3D11BlendState> {
  D3D11_BLEND_DESC desc{};
};
struct DepthStencilState : Object<ID3D11DepthStencilState> {
  D3D11_DEPTH_STENCIL_DESC desc{};
};
struct RasterizerState : Object<ID3D11RasterizerState> {
  D3D11_RASTERIZER_DESC desc{};
};
// A GL sampler object made from the description.
struct SamplerState : Object<ID3D11SamplerState> {
  explicit SamplerState(const D3D11_SAMPLER_DESC& d);
  ~SamplerState() override;
  D3D11_SAMPLER_DESC desc;
  GLuint name = 0;
};

// An input layout: its elements and, per program, the attribute location of each element
// (the GLSL input named by semantic and index, as "TEXCOORD1"; -1 when the program has none;
// a program with no input of those names takes the elements in order, location 0 first).
struct InputLayout : Object<ID3D11InputLayout> {
  ~InputLayout() override { ForgetDrawState(); }  // a new layout may come at this address
  std::vector<D3D11_INPUT_ELEMENT_DESC> elements;
  std::vector<std::string> names;  // semantic + index per element
  std::map<GLuint, std::vector<GLint>> locations;
  const std::vector<GLint>& LocationsFor(GLuint program);
};

// Applies a state to the context; null means the Direct3D default.
void ApplyBlend(const BlendState* state, const FLOAT factor[4]);
void ApplyDepthStencil(const DepthStencilState* state, UINT stencilRef);
void ApplyRasterizer(const RasterizerState* state);
// Binds the sampler objects of units 0..count-1 (null: unit's texture parameters).
void ApplySamplers(SamplerState* const* samplers, UINT count);

// A comparison function as GL's depth, stencil and sampler tests take it; Direct3D 9's
// D3DCMPFUNC and Direct3D 11's comparison numbering agree (1 never .. 8 always).
GLenum GlComparison(UINT func);

// The CheckFormatSupport bits this context serves for a format (0: unsupported).
UINT FormatSupport(DXGI_FORMAT format);

}  // namespace zd_gpu
