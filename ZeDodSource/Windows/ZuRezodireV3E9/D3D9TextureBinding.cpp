// The Direct3D 9 back end's texture binding and blend setup.
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9TextureBinding.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderPack.h"
#include "platform/d3d9/D3D9TextureStages.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"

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
Op Sel1(int a) { return {kSel1, a, -1}; }
Op Sel2(int b) { return {kSel2, -1, b}; }
Op Two(int op, int a, int b) { return {op, a, b}; }

TextureStageCache Stage(int coords, Op colour, Op alpha) {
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

TextureStageCache Unset() {
  TextureStageCache s{};
  s.TexCoordIndex = s.ResultArg = -1;
  s.AlphaArg1 = s.AlphaArg2 = s.AlphaOp = s.ColorArg1 = s.ColorArg2 = s.ColorOp = -1;
  return s;
}

TextureStageCache Disabling() {
  TextureStageCache s = Unset();
  s.ColorOp = s.AlphaOp = kDisable;
  return s;
}

// The stages, the disabling entry after the last one, the count in entry 0.
void Finish(const std::vector<TextureStageCache>& stages, TextureStageCache* out) {
  for (int i = 0; i < 16; ++i) out[i] = Unset();
  for (std::size_t i = 0; i < stages.size(); ++i) out[i] = stages[i];
  out[stages.size()] = Disabling();
  out[0].Handle = static_cast<std::intptr_t>(stages.size());
}

// The draw colour of a stage kind.
Op DrawColour(int kind, int d, int a) {
  const int tex = kind == 2 || kind == 5 ? kTex | kInv : kTex;
  switch (kind) {
    case 3:
    case 6: return Two(kMod4x, kTex, kDiff);
    case 4:
    case 5: return d ? Two(kMod, tex, kDiff) : a ? Two(kMod, tex, kDiff | kRepA) : Sel1(tex);
    default: return d ? Two(kMod, tex, kDiff) : Sel1(tex);
  }
}

void BuildSetup(int kind, int selector, int d, int a, int mode, TextureStageCache* out) {
  std::vector<TextureStageCache> s;
  const bool pm = ((kind == 4 || kind == 5) && d && a) || (kind == 6 && a);
  const TextureStageCache premultiply = Stage(0, Two(kMod, kCur, kDiff | kRepA), Sel1(kCur));
  const Op cd = DrawColour(kind, d, a);
  if (kind == 1 && selector != 0) {
    Finish(s, out);
    return;
  }
  switch (selector) {
    case 0:
      s.push_back(Stage(0, cd, mode == 0 ? Sel2(kDiff) : a ? Two(kMod, kTex, kDiff) : Sel1(kTex)));
      if (kind == 1) s.push_back(Stage(1, Two(kBlendCurrentAlpha, kCur, kTf), Sel1(kCur)));
      if (pm) s.push_back(premultiply);
      break;
    case 1:
      if (kind == 3 || kind == 6) {
        s.push_back(Stage(1, Sel1(kTex), Sel1(kTex)));
        s.push_back(Stage(0, Two(kSub, kCur, kTex), Two(kSub, kCur, kTex)));
        s.push_back(Stage(0, Two(kMod, kCur, kTf), Two(kMod, kCur, kTf)));
        s.push_back(Stage(0, Two(kAdd, kCur, kTex), Two(kAdd, kCur, kTex)));
        s.push_back(Stage(0, Two(kMod4x, kCur, kDiff), Two(kMod, kCur, kDiff)));
      } else {
        s.push_back(Stage(0, Sel1(kTex), Sel1(kTex)));
        s.push_back(Stage(1, Two(kBlendFactorAlpha, kCur, kTex), Two(kBlendFactorAlpha, kCur, kTex)));
        const bool inverted = kind == 2 || kind == 5;
        if (inverted || d || a) {
          const int x = (kind == 4 || kind == 5) && a && !d ? kDiff | kRepA : kDiff;
          s.push_back(Stage(0, Two(kMod, inverted ? kCur | kInv : kCur, x), Two(kMod, kCur, kDiff)));
        }
      }
      if (pm) s.push_back(premultiply);
      break;
    case 2: {
      s.push_back(Stage(0, Sel2(kDiff), Two(kAdd, kTex, kTf)));
      const Op further = pm ? Two(kMod, kCur, kDiff | kRepA) : Sel1(kCur);
      if (mode == 0) {
        s.push_back(Stage(1, cd, Two(kMod, kCur, kDiff)));
        if (pm) s.push_back(premultiply);
      } else if (mode == 2) {
        s.push_back(Stage(1, cd, Two(kMod, kTex, kCur)));
        if (a) s.push_back(Stage(1, further, Two(kMod, kDiff, kCur)));
      } else {
        s.push_back(Stage(1, Sel1(kCur), Two(kMod, kSpec, kCur)));
        s.push_back(Stage(1, cd, Two(kMod, kTex, kCur)));
        if (a) s.push_back(Stage(0, further, Two(kMod, kDiff, kCur)));
      }
      break;
    }
    default:
      if (kind == 0 || kind == 4) {
        s.push_back(Stage(1, kind == 4 && a ? Two(kMod, kTex, kDiff | kRepA) : Sel1(kTex), Sel1(kTex)));
        s.push_back(Stage(0, Sel1(kCur), Two(kMod, kCur, kTex)));
        if (d || a) s.push_back(Stage(0, Two(kMod, kCur, kDiff), Two(kMod, kCur, kDiff)));
      } else if (kind == 2 || kind == 5) {
        s.push_back(Stage(0, Sel1(kTex), Sel1(kTex)));
        s.push_back(Stage(1, Sel1(kCur), Two(kMod, kCur, kTex)));
        s.push_back(Stage(0, Two(kMod, kCur | kInv, kDiff), Two(kMod, kCur, kDiff)));
        if (kind == 5 && a) s.push_back(premultiply);
      } else {
        s.push_back(Stage(0, Sel1(kTex), Sel1(kTex)));
        if (d || a) {
          s.push_back(Stage(1, Sel1(kCur), Two(kMod, kCur, kTex)));
          s.push_back(Stage(0, Two(kMod4x, kCur, kDiff), Two(kMod, kCur, kDiff)));
        } else {
          s.push_back(Stage(1, Two(kMod4x, kCur, kDiff), Two(kMod, kCur, kTex)));
        }
        if (kind == 6 && a) s.push_back(premultiply);
      }
      break;
  }
  Finish(s, out);
}

struct SetupTable {
  TextureStageCache entries[kD3D9StageSetups][16];
  SetupTable() {
    for (int kind = 0; kind < 7; ++kind)
      for (int selector = 0; selector < 4; ++selector)
        for (int d = 0; d < 2; ++d)
          for (int a = 0; a < 2; ++a)
            for (int mode = 0; mode < 3; ++mode)
              BuildSetup(kind, selector, d, a, mode, entries[D3D9StageSetupIndex(kind, selector, d, a, mode)]);
  }
};

const SetupTable& Setups() {
  static const SetupTable table;
  return table;
}

// ---- the hooks and their fallbacks

D3D9TextureBindingHooks& H() { return GetD3D9TextureBindingHooks(); }
int ResendAll() { return H().ResendAll != nullptr ? H().ResendAll() : In.ResendAll; }
void DrawStateDirty() {
  if (H().SetDrawStateDirty != nullptr) {
    H().SetDrawStateDirty();
  } else {
    In.DrawStateDirty = 1;
  }
}
void Flush() {
  if (H().Flush != nullptr) H().Flush();
}
bool HasDevice() { return D3D9ApiState.Device != nullptr; }

IDirect3DBaseTexture9* ResolveHandle(std::intptr_t handle) {
  const int h = static_cast<int>(handle);
  if (h <= 0) return nullptr;
  if (H().GraphTexture != nullptr)
    if (IDirect3DBaseTexture9* t = H().GraphTexture(h); t != nullptr) return t;
  if (H().ShadowMapTexture != nullptr) return H().ShadowMapTexture(h);
  return nullptr;
}

void SendRenderState(int state, int value, int& cached, bool resend, bool minusOneStays = true) {
  if ((value == -1 && minusOneStays) || value == kUnknown) return;
  if (!resend && cached == value) return;
  D3D9Dev_SetRenderState(static_cast<D3DRENDERSTATETYPE>(state), static_cast<DWORD>(value));
  cached = value;
}

// A blend factor or operation: -1 leaves the device value, and under a full re-send the
// cached value is sent again when it is a real one (above 1).
void SendBlendValue(int state, int value, int& cached, bool resend) {
  if (value == -1) {
    if (resend && cached > 1) D3D9Dev_SetRenderState(static_cast<D3DRENDERSTATETYPE>(state), static_cast<DWORD>(cached));
    return;
  }
  SendRenderState(state, value, cached, resend);
}

// A stage state likewise: the cache starts from values the device was never sent (its own
// defaults differ: argument 2 is the current colour there), so a full re-send of a field the
// set-up leaves alone sends the cached value, and device and cache agree from then on.
void SendStageState(int stage, int state, int value, int& cached, bool resend) {
  if (value == -1) {
    if (resend && cached >= 0)
      D3D9Dev_SetTextureStageState(static_cast<DWORD>(stage), static_cast<D3DTEXTURESTAGESTATETYPE>(state),
                                   static_cast<DWORD>(cached));
    return;
  }
  if (!resend && cached == value) return;
  D3D9Dev_SetTextureStageState(static_cast<DWORD>(stage), static_cast<D3DTEXTURESTAGESTATETYPE>(state),
                               static_cast<DWORD>(value));
  cached = value;
}
void SendStageState16(int stage, int state, int value, std::int16_t& cached, bool resend) {
  int c = cached;
  SendStageState(stage, state, value, c, resend);
  cached = static_cast<std::int16_t>(c);
}

void BindStageTexture(int stage, IDirect3DBaseTexture9* texture, bool resend) {
  TextureStageCache& c = In.BlendStageCache.Stages[stage];
  const auto value = reinterpret_cast<std::intptr_t>(texture);
  if (!resend && c.Handle == value) return;
  D3D9Dev_SetTexture(static_cast<DWORD>(stage), texture);
  if (stage < 4) D3D9Dev_SetTexture(static_cast<DWORD>(kVertexSampler0 + stage), texture);
  c.Handle = value;
}

void ApplyStageOps(int stage, const TextureStageCache& s, bool resend) {
  TextureStageCache& c = In.BlendStageCache.Stages[stage];
  if (s.ResultArg != -1) {
    if (D3D9Device.StageTempRegister != 0) {
      SendStageState(stage, D3DTSS_RESULTARG, s.ResultArg == 0 ? kCur : kTemp, c.ResultArg, resend);
    }
  }
  SendStageState16(stage, D3DTSS_ALPHAOP, s.AlphaOp, c.AlphaOp, resend);
  SendStageState16(stage, D3DTSS_ALPHAARG1, s.AlphaArg1, c.AlphaArg1, resend);
  SendStageState16(stage, D3DTSS_ALPHAARG2, s.AlphaArg2, c.AlphaArg2, resend);
  SendStageState16(stage, D3DTSS_COLOROP, s.ColorOp, c.ColorOp, resend);
  SendStageState16(stage, D3DTSS_COLORARG1, s.ColorArg1, c.ColorArg1, resend);
  SendStageState16(stage, D3DTSS_COLORARG2, s.ColorArg2, c.ColorArg2, resend);
}

void DisableStageOps(int stage, bool resend) {
  TextureStageCache off{};
  off.ResultArg = 0;
  off.AlphaOp = off.ColorOp = kDisable;
  off.AlphaArg1 = off.AlphaArg2 = off.ColorArg1 = off.ColorArg2 = kDiff;
  off.TexCoordIndex = -1;
  ApplyStageOps(stage, off, resend);
}

void ForgetCache(BlendStageCache& c) {
  for (int* v : {&c.AlphaTestEnable, &c.AlphaRef, &c.AlphaFunc, &c.AlphaBlendEnable, &c.SeparateAlphaBlendEnable,
                 &c.TextureFactor, &c.SrcBlend, &c.DestBlend, &c.BlendOp, &c.SrcBlendAlpha, &c.DestBlendAlpha,
                 &c.BlendOpAlpha})
    *v = kUnknown;
  c.StagesInUse = 0;
  for (TextureStageCache& s : c.Stages) {
    s.Handle = -1;
    s.TexCoordIndex = s.ResultArg = kUnknown;
    s.AlphaArg1 = s.AlphaArg2 = s.AlphaOp = s.ColorArg1 = s.ColorArg2 = s.ColorOp = kUnknown;
  }
}

// The fast path: only the draw and blend textures change.
void RebindTexturesOnly(bool shaderPath) {
  IDirect3DBaseTexture9* draw = In.DrawTexture;
  IDirect3DBaseTexture9* blend = In.BlendTexture;
  if (blend == nullptr) {
    BindStageTexture(0, draw, false);
  } else if (shaderPath || In.BlendGraphKind == 2) {
    BindStageTexture(0, draw, false);
    BindStageTexture(1, blend, false);
  } else if (In.BlendGraphKind == 1) {
    BindStageTexture(0, blend, false);
    BindStageTexture(In.AlphaChannelFlag == 1 ? 2 : 1, draw, false);
  } else if (In.BlendGraphKind == 0) {
    BindStageTexture(0, blend, false);
    BindStageTexture(1, draw, false);
    BindStageTexture(3, draw, false);
  }
}

int ReplaceTextureArgument(int arg, int with) { return (arg & 0xF) == kTex ? (arg & ~0xF) | with : arg; }

}  // namespace

namespace {
// The binding's defaults: its own results cleared, and in the state record the blend
// description at its defaults and the stage cache forgotten (so the first binding sends all).
D3D9TextureBindingState Defaults() {
  D3D9DeviceStateRecord& r = D3D9DeviceState;
  r.AlphaChannelFlag = r.SecondAlphaFlag = 0;
  r.AlphaTestMode = -1;
  r.AlphaTestRef = 0;
  r.BlendMode = 0;
  r.CustomBlendEnable = 0;
  for (int& v : r.CustomBlendValues) v = 0;
  r.BlendDescriptionDirty = 1;
  r.TexturesChanged = 0;
  r.KeepDestAlpha = r.IgnoreTextureColour = 0;
  r.UseDiffuseFlag = r.UseAlphaFlag = 0;
  r.ShadowMapFlag = 0;
  r.BlendGraphKind = r.BlendGraphFactor = 0;
  r.BlendBorderPosition = -1;
  r.BlendBorderRange = 0;
  for (float& v : r.BlendTextureSize) v = 0.0f;
  r.DrawTexture = r.BlendTexture = nullptr;
  ForgetCache(r.BlendStageCache);
  return D3D9TextureBindingState{};
}
}  // namespace

D3D9TextureBindingState D3D9TextureBinding = Defaults();

D3D9TextureBindingHooks& GetD3D9TextureBindingHooks() {
  static D3D9TextureBindingHooks hooks;
  return hooks;
}

void D3D9Binding_ClearVertexShader(int keepBase) {
  if (H().ClearVertexShader != nullptr) {
    H().ClearVertexShader(keepBase);
  } else if (HasDevice()) {
    D3D9Dev_SetVertexShader(nullptr);
  }
}
void D3D9Binding_ClearPixelShader(int keepBase) {
  if (H().ClearPixelShader != nullptr) {
    H().ClearPixelShader(keepBase);
  } else if (HasDevice()) {
    D3D9Dev_SetPixelShader(nullptr);
  }
}
void D3D9Binding_SetShaderConstants(int pixel, int reg, const float value[4]) {
  if (H().SetShaderConstants != nullptr) {
    H().SetShaderConstants(pixel, reg, value);
  } else if (HasDevice()) {
    if (pixel != 0) {
      D3D9Dev_SetPixelShaderConstantF(static_cast<UINT>(reg), value, 1);
    } else {
      D3D9Dev_SetVertexShaderConstantF(static_cast<UINT>(reg), value, 1);
    }
  }
}

// Factors and operations as Direct3D 9 numbers them: ZERO 1, ONE 2, SRCCOLOR 3, INVSRCCOLOR 4,
// SRCALPHA 5, INVSRCALPHA 6, DESTALPHA 7, INVDESTALPHA 8, DESTCOLOR 9, INVDESTCOLOR 10;
// ADD 1, REVSUBTRACT 3.
// Row 4 (multiply) keeps the alpha test with blending on: without it a texel of alpha 0 still
// multiplies the target by its own (black) colour, so a transparent graph's clear parts showed
// as a black box where Direct3D 11 and the software path leave the target as it was.
const D3D9BlendRow D3D9BlendTable[kD3D9BlendRows] = {
    {-1, -1, kOpAdd, -1, -1, kOpAdd, 0, 0, 0, 0, 1},
    {kSrcAlpha, kInvSrcAlpha, kOpAdd, kSrcAlpha, kInvSrcAlpha, kOpAdd, 0, 1, 0, 1, 1},
    {kSrcAlpha, kOne, kOpAdd, kSrcAlpha, kOne, kOpAdd, 0, 1, 0, 0, 1},
    {kInvDestColour, kZero, kOpAdd, kInvDestAlpha, kZero, kOpAdd, 0, 1, 0, 0, 1},
    {kZero, kSrcColour, kOpAdd, kZero, kSrcAlpha, kOpAdd, 0, 1, 0, 0, 1},
    {kSrcAlpha, kOne, kOpAdd, kSrcAlpha, kOne, kOpAdd, 0, 1, 0, 0, 1},
    {-1, -1, kOpAdd, -1, -1, kOpAdd, 0, 0, 0, 0, 1},
    {-1, -1, kOpAdd, -1, -1, kOpAdd, 0, 0, 0, 0, 1},
    {kZero, kOne, kOpAdd, kZero, kOne, kOpAdd, 0, 1, 0, 0, 0},
    {kInvDestColour, kZero, kOpAdd, kInvDestAlpha, kZero, kOpAdd, 0, 1, 0, 0, 0},
    {kSrcAlpha, kInvSrcAlpha, kOpAdd, kSrcAlpha, kInvSrcAlpha, kOpAdd, 2, 1, 0, 1, 1},
    {kZero, kSrcColour, kOpAdd, kZero, kSrcAlpha, kOpAdd, 1, 1, 0, 0, 1},
    {kSrcAlpha, kInvSrcAlpha, kOpAdd, kSrcAlpha, kInvSrcAlpha, kOpAdd, 3, 1, 0, 1, 1},
    {kSrcAlpha, kOne, kOpAdd, kSrcAlpha, kOne, kOpAdd, 3, 1, 0, 0, 1},
    {kOne, kZero, kOpAdd, kOne, kZero, kOpAdd, 0, 1, 0, 0, 0},
    {kOne, kInvSrcAlpha, kOpAdd, kOne, kInvSrcAlpha, kOpAdd, 0, 1, 0, 0, 0},
    {kSrcAlpha, kOne, kOpRevSub, kSrcAlpha, kOne, kOpRevSub, 0, 1, 0, 0, 1},
    {kOne, kInvSrcAlpha, kOpAdd, kOne, kInvSrcAlpha, kOpAdd, 4, 1, 0, 0, 1},
    {kOne, kOne, kOpAdd, kOne, kOne, kOpAdd, 4, 1, 0, 0, 1},
    {kOne, kOne, kOpRevSub, kOne, kOne, kOpRevSub, 4, 1, 0, 0, 1},
    {kOne, kInvSrcAlpha, kOpAdd, kOne, kInvSrcAlpha, kOpAdd, 5, 1, 0, 0, 1},
    {kOne, kInvSrcAlpha, kOpAdd, kOne, kInvSrcAlpha, kOpAdd, 6, 1, 0, 0, 1},
    {kOne, kOne, kOpAdd, kOne, kOne, kOpAdd, 6, 1, 0, 0, 1},
    {kZero, kZero, kOpAdd, kZero, kZero, kOpAdd, 0, 1, 0, 0, 0},
    {kOne, kInvSrcAlpha, kOpAdd, kOne, kInvSrcAlpha, kOpAdd, 0, 1, 0, 0, 0},
    {kOne, kOne, kOpAdd, kZero, kOne, kOpAdd, 0, 1, 0, 0, 0},
    {kDestColour, kInvSrcAlpha, kOpAdd, kZero, kOne, kOpAdd, 0, 1, 1, 0, 0},
    {kZero, kInvSrcColour, kOpAdd, kZero, kInvSrcAlpha, kOpAdd, 0, 1, 1, 0, 0},
    {kSrcAlpha, kInvSrcAlpha, kOpAdd, kOne, kInvSrcAlpha, kOpAdd, 0, 1, 1, 0, 0},
    {kSrcAlpha, kOne, kOpAdd, kOne, kOne, kOpAdd, 0, 1, 1, 0, 0},
    {kDestColour, kInvSrcAlpha, kOpAdd, kInvSrcAlpha, kInvSrcAlpha, kOpAdd, 0, 1, 1, 0, 0},
    {kOne, kInvSrcColour, kOpAdd, kInvSrcColour, kInvSrcColour, kOpAdd, 0, 1, 1, 0, 0},
    {kSrcAlpha, kInvSrcAlpha, kOpAdd, kSrcAlpha, kInvSrcAlpha, kOpAdd, 0, 1, 0, 1, 0},
    {kZero, kOne, kOpAdd, kOne, kZero, kOpAdd, 0, 1, 1, 0, 0},
    {kZero, kOne, kOpAdd, kInvDestAlpha, kZero, kOpAdd, 0, 1, 1, 0, 0},
    {kZero, kOne, kOpAdd, kZero, kSrcAlpha, kOpAdd, 0, 1, 1, 0, 0},
    {kZero, kSrcAlpha, kOpAdd, kInvDestAlpha, kZero, kOpAdd, 0, 1, 1, 0, 0},
    {kZero, kSrcAlpha, kOpAdd, kZero, kSrcAlpha, kOpAdd, 0, 1, 1, 0, 0},
};

const int D3D9CustomBlendCodeMap[11] = {1, 2, 3, 4, 5, 6, 9, 10, 7, 8, 11};

const TextureStageCache* D3D9StageSetup(int index) {
  if (index < 0 || index >= kD3D9StageSetups) return nullptr;
  return Setups().entries[index];
}

void Graphics_D3D9_TextureBinding_SetDefaults() { St = Defaults(); }

int Graphics_D3D9_DeviceState_BindTextures(const BlendStageCache* request, int userStages, int resolveHandles,
                                           int allowShader) {
  if (!HasDevice()) return -1;
  const bool resend = ResendAll() != 0;
  bool shaderPath = D3D9Shaders.ShaderUsable != 0 && allowShader != 0 && In.BlendTexture == nullptr;

  BlendStageCache work{};
  IDirect3DBaseTexture9* textures[16] = {};
  TextureStageCache setup[16];
  for (TextureStageCache& s : setup) s = Unset();
  IDirect3DPixelShader9* pixelShader = nullptr;
  int stageCount = 0;
  int applyCount = 0;
  bool shadowMaps = false;

  if (request != nullptr) {
    // The caller's own stages, on the fixed-function path (its shaders, if any, stay with
    // userStages).
    std::memcpy(&work, request, offsetof(BlendStageCache, Stages));
    stageCount = std::clamp(request->StagesInUse, 0, 16);
    for (int i = 0; i < 16; ++i) {
      setup[i] = request->Stages[i];
      textures[i] = resolveHandles != 0 ? ResolveHandle(request->Stages[i].Handle)
                                        : request->Stages[i].Texture;
    }
    shaderPath = false;
    applyCount = stageCount;
  } else {
    if (!resend && In.BlendDescriptionDirty == 0) {
      if (In.TexturesChanged == 0) return -1;
      if (In.TexturesChanged == 1) {
        RebindTexturesOnly(shaderPath);
        In.TexturesChanged = 0;
        DrawStateDirty();
        return 0;
      }
    }
    In.TexturesChanged = 0;
    In.BlendDescriptionDirty = 0;
    DrawStateDirty();

    int row = In.BlendMode >= 0 && In.BlendMode < kD3D9BlendRows ? In.BlendMode : 0;
    if (row == 3 && D3D9Device.BlendOpSupported != 0) row = 16;
    // Blend mode 0 takes row 14 when the draw settings ask for it (they hold no such setting in
    // this system: it reads 0); a texture whose alpha takes part blends by row 1 over either.
    const int row14Setting = 0;
    if (row == 0) {
      if (row14Setting != 0) row = 14;
      if (In.DrawTexture != nullptr) {
        const bool alphaFlag = In.SecondAlphaFlag == 1 || In.AlphaChannelFlag == 1;
        if (In.BlendTexture != nullptr ? (In.BlendGraphKind == 1 ||
                                          ((In.BlendGraphKind == 0 || In.BlendGraphKind == 2) && alphaFlag))
                                       : In.AlphaChannelFlag == 1)
          row = 1;
      }
    }
    const D3D9BlendRow& r = D3D9BlendTable[row];
    work.SrcBlend = r.SrcBlend;
    work.DestBlend = r.DestBlend;
    work.BlendOp = r.BlendOp;
    work.SrcBlendAlpha = r.SrcBlendAlpha;
    work.DestBlendAlpha = r.DestBlendAlpha;
    work.BlendOpAlpha = r.BlendOpAlpha;
    work.AlphaBlendEnable = r.AlphaBlend;
    if (row == 32) {
      int* values[6] = {&work.SrcBlend, &work.DestBlend, &work.BlendOp, &work.SrcBlendAlpha, &work.DestBlendAlpha,
                        &work.BlendOpAlpha};
      for (int i = 0; i < 6; ++i) {
        const int code = In.CustomBlendValues[i];
        *values[i] = code >= 0 && code < 11 ? D3D9CustomBlendCodeMap[code] : -1;
      }
      work.AlphaBlendEnable = In.CustomBlendEnable;
    }
    work.SeparateAlphaBlendEnable = r.SeparateAlpha;
    work.TextureFactor = static_cast<int>(0xFFFFFFFFu);
    work.AlphaRef = work.AlphaFunc = -1;
    const int kind = r.StageKind;
    const int d = In.UseDiffuseFlag != 0 ? 1 : 0, a = In.UseAlphaFlag != 0 ? 1 : 0;
    const int ig = In.IgnoreTextureColour != 0 ? 1 : 0;
    const bool depthOn = H().DepthTestOn != nullptr && H().DepthTestOn() != 0;
    const int alphaMode = In.SecondAlphaFlag == 0 && In.AlphaChannelFlag == 0 && (!depthOn || In.BlendTexture != nullptr)
                              ? 0
                          : In.AlphaChannelFlag != 0 ? 1
                                                     : 2;

    if (In.DrawTexture == nullptr) {
      St.VertexType = 0;
      if (H().SetVertexType != nullptr) H().SetVertexType(0);
      if (shaderPath) {
        stageCount = 0;
        pixelShader = D3D9Shaders.NoTexturePixelShaders[kind * 2];
      } else {
        std::vector<TextureStageCache> s;
        const Op alpha = Sel2(kDiff);
        IDirect3DBaseTexture9* white = nullptr;
        if ((kind == 3 || kind == 6) && H().WhiteTextureGraph != nullptr) white = ResolveHandle(H().WhiteTextureGraph());
        if (row == 3) {
          s.push_back(Stage(0, Sel1(kDiff), alpha));
        } else {
          switch (kind) {
            case 1: s.push_back(Stage(0, Two(kBlendDiffuseAlpha, kDiff, kTf), alpha)); break;
            case 2: s.push_back(Stage(0, Sel1(kDiff | kInv), alpha)); break;
            case 3:
            case 6:
              s.push_back(Stage(0, Two(kMod4x, kDiff, kTex), alpha));
              textures[0] = white;
              if (kind == 6) s.push_back(Stage(0, Two(kMod, kCur, kDiff | kRepA), Sel1(kCur)));
              break;
            case 4: s.push_back(Stage(0, Two(kMod, kDiff, kDiff | kRepA), alpha)); break;
            case 5: s.push_back(Stage(0, Two(kMod, kDiff | kInv, kDiff | kRepA), alpha)); break;
            default: s.push_back(Stage(0, Sel2(kDiff), alpha)); break;
          }
        }
        Finish(s, setup);
        stageCount = static_cast<int>(s.size());
        setup[0].Handle = 0;
      }
      work.AlphaTestEnable = 0;
      St.SkipDraw = 0;
    } else if (In.BlendTexture == nullptr) {
      St.VertexType = 1;
      if (H().SetVertexType != nullptr) H().SetVertexType(1);
      if (shaderPath) {
        stageCount = 1;
        pixelShader = D3D9Shaders.BlendPixelShaders[kind * 8 + ig * 4 + (alphaMode == 0 ? 1 : 0) * 2];
      } else {
        std::memcpy(setup, D3D9StageSetup(D3D9StageSetupIndex(kind, 0, d, a, alphaMode)), sizeof setup);
        stageCount = static_cast<int>(setup[0].Handle);
        setup[0].Handle = 0;
        if (ig != 0) setup[0].ColorArg1 = static_cast<std::int16_t>(ReplaceTextureArgument(setup[0].ColorArg1, kTf));
      }
      if (In.SecondAlphaFlag != 0) {
        work.AlphaTestEnable = 1;
        work.AlphaRef = 16;
        work.AlphaFunc = kGreater;
      } else if (work.AlphaBlendEnable != 0 && r.AlphaTestWithBlending == 1) {
        work.AlphaTestEnable = 1;
        work.AlphaRef = 0;
        work.AlphaFunc = kGreater;
      } else {
        work.AlphaTestEnable = 0;
      }
      St.SkipDraw = 0;
      textures[0] = In.DrawTexture;
    } else {
      St.VertexType = 2;
      if (H().SetVertexType != nullptr) H().SetVertexType(2);
      const int graph = In.BlendGraphKind >= 0 && In.BlendGraphKind <= 2 ? In.BlendGraphKind : -1;
      if (shaderPath) {
        // Never reached: the shader path is chosen only without a blend texture.
        stageCount = 1;
        pixelShader = D3D9Shaders.BlendPixelShaders[(graph + 1) * 56 + kind * 8 + ig * 4 + (alphaMode == 0 ? 1 : 0) * 2];
      } else {
        std::memcpy(setup, D3D9StageSetup(D3D9StageSetupIndex(kind, graph + 1, d, a, alphaMode)), sizeof setup);
        stageCount = static_cast<int>(setup[0].Handle);
        setup[0].Handle = 0;
      }
      if (graph == 0 || graph == 1) {
        textures[0] = In.BlendTexture;
        if (graph == 1 && In.AlphaChannelFlag == 1) {
          textures[2] = In.DrawTexture;
        } else {
          textures[1] = In.DrawTexture;
        }
        if (graph == 0) textures[3] = In.DrawTexture;
      } else if (graph == 2) {
        textures[0] = In.DrawTexture;
        textures[1] = In.BlendTexture;
      } else {
        textures[0] = In.DrawTexture;
      }
      St.SkipDraw = 0;
      if (graph == 0) {
        work.AlphaTestEnable = In.SecondAlphaFlag != 0 || work.AlphaBlendEnable != 0 || In.AlphaChannelFlag != 0;
        work.AlphaRef = 0;
        work.AlphaFunc = kGreater;
        if (work.AlphaTestEnable == 0) work.AlphaRef = work.AlphaFunc = -1;
        work.TextureFactor = static_cast<int>((static_cast<unsigned>(In.BlendGraphFactor & 0xFF) << 24) | 0xFFFFFFu);
        if (ig != 0) {
          setup[0].ColorOp = kSel1;
          setup[0].ColorArg1 = kDiff;
          setup[0].ColorArg2 = -1;
          setup[1].ColorOp = kSel1;
          setup[1].ColorArg1 = kCur;
          setup[1].ColorArg2 = -1;
          if (stageCount == 3) {
            setup[2].ColorOp = kSel1;
            setup[2].ColorArg1 = kCur;
            setup[2].ColorArg2 = -1;
          }
        }
      } else if (graph == 1) {
        const int position = In.BlendBorderPosition, range = In.BlendBorderRange;
        St.SkipDraw = position == 255 ? 1 : 0;
        if (range <= 1) {
          work.AlphaTestEnable = 1;
          work.AlphaRef = position == 0 && (In.SecondAlphaFlag != 0 || In.AlphaChannelFlag != 0) ? 1 : position;
          work.AlphaFunc = kGreaterEqual;
          work.AlphaBlendEnable = 0;
          work.TextureFactor = 0x00FFFFFF;
        } else {
          work.AlphaTestEnable = 0;
          work.AlphaBlendEnable = 1;
          const int span = range <= 64 ? 1280 : range <= 128 ? 768 : 512;
          const int threshold = span - 256;
          const int gain = range <= 64 ? 64 : range <= 128 ? 128 : 255;
          const int v = position * span / 255, w = span - v;
          setup[1].AlphaOp = static_cast<std::int16_t>(range <= 64 ? kMod4x : range <= 128 ? kMod2x : kMod);
          int alpha = 0;
          if (w < threshold) {
            setup[0].AlphaOp = kSub;
            alpha = 255 - w * 255 / threshold;
          } else {
            setup[0].AlphaOp = kAdd;
            alpha = (w - threshold) * gain / 256;
          }
          work.TextureFactor = static_cast<int>((static_cast<unsigned>(alpha & 0xFF) << 24) | 0xFFFFFFu);
        }
        if (ig != 0) {
          TextureStageCache& s = setup[In.AlphaChannelFlag == 1 ? 2 : 1];
          if (s.ColorArg1 == kTex && s.ColorOp == kSel1) {
            s.ColorArg1 = kCur;
          } else if (s.ColorArg1 == (kTex | kInv) && s.ColorOp == kSel1) {
            s.ColorArg1 = kCur | kInv;
          } else if (s.ColorOp == kMod || s.ColorOp == kMod2x || s.ColorOp == kMod4x) {
            s.ColorOp = kSel2;
          }
        }
      } else if (graph == 2) {
        work.AlphaTestEnable = work.AlphaBlendEnable != 0 ? 1 : 0;
        work.AlphaRef = work.AlphaTestEnable != 0 ? 0 : -1;
        work.AlphaFunc = work.AlphaTestEnable != 0 ? kGreater : -1;
        if (ig != 0) setup[0].ColorArg1 = kDiff;
      }
    }

    // The batch discards what is drawn under a border wipe at its last position.
    if (H().SetSkipDraw != nullptr) H().SetSkipDraw(St.SkipDraw);

    // Common finish.
    if (stageCount != In.BlendStageCache.StagesInUse) {
      In.BlendStageCache.StagesInUse = stageCount;
      if (H().ResendFilterAndAnisotropy != nullptr) {
        const int before = ResendAll();
        if (H().SetResendAll != nullptr) H().SetResendAll(1);
        H().ResendFilterAndAnisotropy();
        if (H().SetResendAll != nullptr) H().SetResendAll(before);
      }
    }
    applyCount = std::min(stageCount + 1, 16);
    if (In.AlphaTestMode != -1) {
      work.AlphaTestEnable = 1;
      work.AlphaFunc = In.AlphaTestMode;
      work.AlphaRef = In.AlphaTestRef;
    }
    const UserShaderState& shaders = GetDraw3DState().Shaders;
    if (shaders.ShadowMapsInUse != 0) {
      shadowMaps = true;
      for (int i = 0; i < ShadowMapSlotCount; ++i) {
        IDirect3DBaseTexture9* shadow = ResolveHandle(shaders.ShadowMapSlots[i]);
        if (shadow == nullptr) continue;
        const DWORD sampler = static_cast<DWORD>(8 + i);
        textures[8 + i] = shadow;
        for (D3DSAMPLERSTATETYPE address : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, static_cast<D3DSAMPLERSTATETYPE>(3)})
          D3D9Dev_SetSamplerState(sampler, address, 3);
        for (D3DSAMPLERSTATETYPE filter : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER})
          D3D9Dev_SetSamplerState(sampler, filter, 2);
        applyCount = std::max(applyCount, 8 + i + 1);
      }
    }
    if (In.KeepDestAlpha != 0) {
      work.SeparateAlphaBlendEnable = 1;
      work.SrcBlendAlpha = kZero;
      work.DestBlendAlpha = kOne;
      work.BlendOpAlpha = kOpAdd;
    }
  }

  // Apply.
  BlendStageCache& c = In.BlendStageCache;
  if (resend) {
    if (work.AlphaFunc == -1) work.AlphaFunc = c.AlphaFunc;
    if (work.AlphaRef == -1) work.AlphaRef = c.AlphaRef;
  }
  SendRenderState(kRsAlphaFunc, work.AlphaFunc, c.AlphaFunc, resend);
  SendRenderState(kRsAlphaRef, work.AlphaRef, c.AlphaRef, resend);
  SendRenderState(kRsAlphaTestEnable, work.AlphaTestEnable, c.AlphaTestEnable, resend);
  SendRenderState(kRsAlphaBlendEnable, work.AlphaBlendEnable, c.AlphaBlendEnable, resend);
  // The factor is a colour: white is -1 as an int, and only a request uses -1 for "stays".
  if (!shaderPath) SendRenderState(kRsTextureFactor, work.TextureFactor, c.TextureFactor, resend, request != nullptr);
  const auto tf = static_cast<unsigned>(work.TextureFactor);
  const float constant5[4] = {static_cast<float>(tf & 0xFF) / 255.0f, static_cast<float>((tf >> 8) & 0xFF) / 255.0f,
                              static_cast<float>((tf >> 16) & 0xFF) / 255.0f,
                              static_cast<float>((tf >> 24) & 0xFF) / 255.0f};
  if (resend || St.PixelConstant5Written == 0 || std::memcmp(constant5, St.PixelConstant5, sizeof constant5) != 0) {
    D3D9Binding_SetShaderConstants(1, 5, constant5);
    std::memcpy(St.PixelConstant5, constant5, sizeof constant5);
    St.PixelConstant5Written = 1;
  }
  SendBlendValue(kRsSrcBlend, work.SrcBlend, c.SrcBlend, resend);
  SendBlendValue(kRsDestBlend, work.DestBlend, c.DestBlend, resend);
  SendBlendValue(kRsBlendOp, work.BlendOp, c.BlendOp, resend);
  SendRenderState(kRsSeparateAlpha, work.SeparateAlphaBlendEnable, c.SeparateAlphaBlendEnable, resend);
  SendBlendValue(kRsSrcBlendAlpha, work.SrcBlendAlpha, c.SrcBlendAlpha, resend);
  SendBlendValue(kRsDestBlendAlpha, work.DestBlendAlpha, c.DestBlendAlpha, resend);
  SendBlendValue(kRsBlendOpAlpha, work.BlendOpAlpha, c.BlendOpAlpha, resend);

  const int deviceStages = std::clamp(D3D9Device.TextureBlendStages, 0, 16);
  const bool fixedFunction = !shaderPath;
  if (resend) {
    for (int stage = 0; stage < 16; ++stage) {
      TextureStageCache& cs = c.Stages[stage];
      if (stage < applyCount) {
        BindStageTexture(stage, textures[stage], true);
        if (fixedFunction && stage < deviceStages)
          SendStageState(stage, D3DTSS_TEXCOORDINDEX, setup[stage].TexCoordIndex, cs.TexCoordIndex, true);
      } else {
        BindStageTexture(stage, nullptr, true);
        if (fixedFunction && stage < deviceStages) SendStageState(stage, D3DTSS_TEXCOORDINDEX, 0, cs.TexCoordIndex, true);
      }
    }
  } else {
    int stage = 0;
    for (; stage < applyCount; ++stage) {
      if (stage >= 2 && !shadowMaps && userStages == 0 && setup[stage - 1].AlphaOp == kDisable) break;
      BindStageTexture(stage, textures[stage], false);
      if (fixedFunction && stage < deviceStages)
        SendStageState(stage, D3DTSS_TEXCOORDINDEX, setup[stage].TexCoordIndex, c.Stages[stage].TexCoordIndex, false);
    }
    for (; stage < 16; ++stage) BindStageTexture(stage, nullptr, false);
  }
  if (userStages == 0) {
    if (shaderPath) {
      if (H().SetPixelShader != nullptr) {
        H().SetPixelShader(pixelShader, 1);
      } else {
        D3D9Dev_SetPixelShader(pixelShader);
      }
    } else {
      D3D9Binding_ClearPixelShader(0);
      const int opsCount = std::min(applyCount, deviceStages);
      for (int stage = 0; stage < deviceStages; ++stage) {
        if (stage < opsCount) {
          if (!resend && stage >= 2 && !shadowMaps && setup[stage - 1].AlphaOp == kDisable) continue;
          ApplyStageOps(stage, setup[stage], resend);
        } else if (resend) {
          DisableStageOps(stage, true);
        }
      }
    }
  }
  return 0;
}

namespace {
// The recording setters' common tail.
int Recorded() {
  In.BlendDescriptionDirty = 1;
  DrawStateDirty();
  return 0;
}
}  // namespace

int Graphics_D3D9_DeviceState_SetBlendMode(int mode, int customEnable, const int customCodes[6], int secondAlpha,
                                           int alphaChannel) {
  if (!HasDevice()) return -1;
  int codes[6] = {};
  if (customCodes != nullptr) std::memcpy(codes, customCodes, sizeof codes);
  if (ResendAll() == 0 && In.BlendMode == mode && In.CustomBlendEnable == customEnable &&
      std::memcmp(In.CustomBlendValues, codes, sizeof codes) == 0 && In.SecondAlphaFlag == secondAlpha &&
      In.AlphaChannelFlag == alphaChannel)
    return 0;
  Flush();
  In.BlendMode = mode;
  In.CustomBlendEnable = customEnable;
  std::memcpy(In.CustomBlendValues, codes, sizeof codes);
  In.SecondAlphaFlag = secondAlpha;
  In.AlphaChannelFlag = alphaChannel;
  return Recorded();
}

namespace {
int SetFlag(int& field, int value) {
  if (!HasDevice()) return -1;
  if (ResendAll() == 0 && field == value) return 0;
  Flush();
  field = value;
  return Recorded();
}
}  // namespace

int Graphics_D3D9_DeviceState_SetIgnoreTextureColour(int flag) { return SetFlag(In.IgnoreTextureColour, flag); }
int Graphics_D3D9_DeviceState_SetKeepDestAlpha(int flag) { return SetFlag(In.KeepDestAlpha, flag); }
int Graphics_D3D9_DeviceState_SetUseAlphaFlag(int flag) { return SetFlag(In.UseAlphaFlag, flag); }
int Graphics_D3D9_DeviceState_SetUseDiffuseFlag(int flag) { return SetFlag(In.UseDiffuseFlag, flag); }

int Graphics_D3D9_DeviceState_SetAlphaTest(int mode, int reference) {
  if (!HasDevice()) return -1;
  if (ResendAll() == 0 && In.AlphaTestMode == mode && In.AlphaTestRef == reference) return 0;
  Flush();
  In.AlphaTestMode = mode;
  In.AlphaTestRef = reference;
  return Recorded();
}

int Graphics_D3D9_DeviceState_SetBlendGraphParams(int kind, const int* values) {
  if (!HasDevice()) return -1;
  const bool resend = ResendAll() != 0;
  if (kind == 0) {
    if (!resend && In.BlendGraphKind == 0 && In.BlendGraphFactor == values[0]) return 0;
    Flush();
    In.BlendGraphFactor = values[0];
  } else if (kind == 1) {
    if (!resend && In.BlendGraphKind == 1 && In.BlendBorderPosition == values[0] && In.BlendBorderRange == values[1])
      return 0;
    Flush();
    In.BlendBorderPosition = values[0];
    In.BlendBorderRange = values[1];
  } else if (kind == 2) {
    if (!resend && In.BlendGraphKind == 2) return 0;
    Flush();
  }
  In.BlendGraphKind = kind;
  return Recorded();
}

int Graphics_D3D9_DeviceState_SetDrawTexture(IDirect3DTexture9* texture) {
  if (!HasDevice()) return -1;
  if (ResendAll() == 0 && In.DrawTexture == texture) return 0;
  Flush();
  In.TexturesChanged = 1;
  if ((In.DrawTexture == nullptr) != (texture == nullptr)) In.BlendDescriptionDirty = 1;
  In.DrawTexture = texture;
  DrawStateDirty();
  return 0;
}

int Graphics_D3D9_DeviceState_SetBlendTexture(IDirect3DTexture9* texture, int width, int height) {
  if (!HasDevice()) return -1;
  if (In.BlendTexture == nullptr && texture == nullptr) {
    In.BlendTexture = nullptr;
    return 0;
  }
  if (ResendAll() == 0 && In.BlendTexture == texture) return 0;
  Flush();
  In.TexturesChanged = 1;
  if ((In.BlendTexture == nullptr) != (texture == nullptr)) In.BlendDescriptionDirty = 1;
  In.BlendTexture = texture;
  if (texture != nullptr) {
    In.BlendTextureSize[0] = static_cast<float>(width);
    In.BlendTextureSize[1] = static_cast<float>(height);
    In.BlendTextureSize[2] = width != 0 ? 1.0f / static_cast<float>(width) : 0.0f;
    In.BlendTextureSize[3] = height != 0 ? 1.0f / static_cast<float>(height) : 0.0f;
  }
  DrawStateDirty();
  return 0;
}

}  // namespace ZeDod
