// What the texture binding's two halves share (D3D9TextureBinding.cpp: the blend table, the
// stage setups and the recording setters; D3D9TextureBindingApply.cpp: the binding itself):
// Direct3D 9's numbers under short names, the stage-setup building blocks and the hooks with
// their fallbacks. Included by those two files only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9TextureBinding.h"
#include "platform/d3d9/D3D9TextureStages.h"

namespace ZeDod {

namespace {

// Direct3D 9's render states, stage states, operations, arguments, factors and comparisons.
enum : int {
  kRsAlphaTestEnable = 15,
  kRsSrcBlend = 19,
  kRsDestBlend = 20,
  kRsAlphaRef = 24,
  kRsAlphaFunc = 25,
  kRsAlphaBlendEnable = 27,
  kRsTextureFactor = 60,
  kRsBlendOp = 171,
  kRsSeparateAlpha = 206,
  kRsSrcBlendAlpha = 207,
  kRsDestBlendAlpha = 208,
  kRsBlendOpAlpha = 209,
};
// Short names of the stage operations and arguments, for the set-up rules below.
constexpr int kDisable = D3DTOP_DISABLE, kSel1 = D3DTOP_SELECTARG1, kSel2 = D3DTOP_SELECTARG2, kAdd = D3DTOP_ADD;
constexpr int kMod = D3DTOP_MODULATE, kMod2x = D3DTOP_MODULATE2X, kMod4x = D3DTOP_MODULATE4X, kSub = D3DTOP_SUBTRACT;
constexpr int kBlendDiffuseAlpha = D3DTOP_BLENDDIFFUSEALPHA, kBlendFactorAlpha = D3DTOP_BLENDFACTORALPHA;
constexpr int kBlendCurrentAlpha = D3DTOP_BLENDCURRENTALPHA;
constexpr int kDiff = D3DTA_DIFFUSE, kCur = D3DTA_CURRENT, kTex = D3DTA_TEXTURE, kTf = D3DTA_TFACTOR;
constexpr int kSpec = D3DTA_SPECULAR, kTemp = D3DTA_TEMP, kInv = D3DTA_COMPLEMENT, kRepA = D3DTA_ALPHAREPLICATE;
enum : int { kZero = 1, kOne = 2, kSrcColour = 3, kInvSrcColour = 4, kSrcAlpha = 5, kInvSrcAlpha = 6 };
enum : int { kDestAlpha = 7, kInvDestAlpha = 8, kDestColour = 9, kInvDestColour = 10 };
enum : int { kOpAdd = 1, kOpRevSub = 3 };
enum : int { kGreater = 5, kGreaterEqual = 7 };
constexpr int kVertexSampler0 = 257;
constexpr int kUnknown = -2;

D3D9TextureBindingState& St = D3D9TextureBinding;
// The blend description and the stage cache: the state record's.
D3D9DeviceStateRecord& In = D3D9DeviceState;

// ---- the stage setups

struct Op {
  int op = -1, arg1 = -1, arg2 = -1;
};
inline Op Sel1(int a) { return {kSel1, a, -1}; }
inline Op Sel2(int b) { return {kSel2, -1, b}; }
inline Op Two(int op, int a, int b) { return {op, a, b}; }

inline TextureStageCache Stage(int coords, Op colour, Op alpha) {
  TextureStageCache s{};
  s.TexCoordIndex = coords;
  s.ResultArg = 0;
  s.ColorOp = static_cast<std::int16_t>(colour.op);
  s.ColorArg1 = static_cast<std::int16_t>(colour.arg1);
  s.ColorArg2 = static_cast<std::int16_t>(colour.arg2);
  s.AlphaOp = static_cast<std::int16_t>(alpha.op);
  s.AlphaArg1 = static_cast<std::int16_t>(alpha.arg1);
  s.AlphaArg2 = static_cast<std::int16_t>(alpha.arg2);
  return s;
}

inline TextureStageCache Unset() {
  TextureStageCache s{};
  s.TexCoordIndex = s.ResultArg = -1;
  s.AlphaArg1 = s.AlphaArg2 = s.AlphaOp = s.ColorArg1 = s.ColorArg2 = s.ColorOp = -1;
  return s;
}

inline TextureStageCache Disabling() {
  TextureStageCache s = Unset();
  s.ColorOp = s.AlphaOp = kDisable;
  return s;
}

// The stages, the disabling entry after the last one, the count in entry 0.
inline void Finish(const std::vector<TextureStageCache>& stages, TextureStageCache* out) {
  for (int i = 0; i < 16; ++i) out[i] = Unset();
  for (std::size_t i = 0; i < stages.size(); ++i) out[i] = stages[i];
  out[stages.size()] = Disabling();
  out[0].Handle = static_cast<std::intptr_t>(stages.size());
}

// ---- the hooks and their fallbacks

inline D3D9TextureBindingHooks& H() { return GetD3D9TextureBindingHooks(); }
inline int ResendAll() { return H().ResendAll(); }
inline void DrawStateDirty() { H().SetDrawStateDirty(); }
inline void Flush() { H().Flush(); }
inline bool HasDevice() { return D3D9ApiState.Device != nullptr; }

}  // namespace

}  // namespace ZeDod
