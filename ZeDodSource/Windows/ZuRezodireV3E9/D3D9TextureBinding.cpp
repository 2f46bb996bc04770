// The Direct3D 9 back end's texture binding and blend setup: the blend table, the stage setups,
// the binding's defaults and hooks, and the recording setters (the binding itself:
// D3D9TextureBindingApply.cpp).
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9TextureBinding.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9TextureBindingRules.h"
#include "platform/d3d9/D3D9TextureStages.h"

namespace ZeDod {

namespace {

// ---- the stage setups

// The draw colour of a stage kind.
Op DrawColour(int kind, int d, int a) {
  // Kinds 2 and 5 read the texture through kInv, and the flag goes along into whichever
  // combination is picked below.
  const int tex = kind == 2 || kind == 5 ? kTex | kInv : kTex;
  switch (kind) {
    case 3:
    case 6: return Two(kMod4x, kTex, kDiff);
    case 4:
    // Here d comes before a. Kind 5 with d 0 and a 1 gives kTex | kInv times kDiff | kRepA; with
    // both set only kDiff is applied, and the kRepA factor is left to the premultiply stage of
    // BuildSetup.
    case 5: return d ? Two(kMod, tex, kDiff) : a ? Two(kMod, tex, kDiff | kRepA) : Sel1(tex);
    default: return d ? Two(kMod, tex, kDiff) : Sel1(tex);
  }
}

void BuildSetup(int kind, int selector, int d, int a, int mode, TextureStageCache* out) {
  std::vector<TextureStageCache> s;
  // True where DrawColour has used plain kDiff although a also asks for the kRepA factor. Kinds 4
  // and 5 with a alone already have that factor in their draw colour, so a further stage would
  // apply it twice; kind 6 uses kDiff in any case and needs the stage whenever a is set.
  const bool pm = ((kind == 4 || kind == 5) && d && a) || (kind == 6 && a);
  const TextureStageCache premultiply = Stage(0, Two(kMod, kCur, kDiff | kRepA), Sel1(kCur));
  const Op cd = DrawColour(kind, d, a);
  // Kind 1 is built for selector 0 only; its other setups come from an empty list.
  if (kind == 1 && selector != 0) {
    Finish(s, out);
    return;
  }
  switch (selector) {
    case 0:
      // Mode 0 takes alpha from kDiff alone. In the other modes alpha comes from the texture,
      // multiplied by kDiff when a is set.
      s.push_back(Stage(0, cd, mode == 0 ? Sel2(kDiff) : a ? Two(kMod, kTex, kDiff) : Sel1(kTex)));
      if (kind == 1) s.push_back(Stage(1, Two(kBlendCurrentAlpha, kCur, kTf), Sel1(kCur)));
      if (pm) s.push_back(premultiply);
      break;
    case 1:
      if (kind == 3 || kind == 6) {
        s.push_back(Stage(1, Sel1(kTex), Sel1(kTex)));
        // A blend spelled out in steps. With T1 and T0 for kTex in the entries made with 1 and 0,
        // the steps give (T1 - T0) * kTf + T0: for T1 0.8, T0 0.2 and kTf 0.5 that is 0.3 + 0.2 =
        // 0.5. The kMod4x step has to come last, so that it scales the blended result.
        s.push_back(Stage(0, Two(kSub, kCur, kTex), Two(kSub, kCur, kTex)));
        s.push_back(Stage(0, Two(kMod, kCur, kTf), Two(kMod, kCur, kTf)));
        s.push_back(Stage(0, Two(kAdd, kCur, kTex), Two(kAdd, kCur, kTex)));
        s.push_back(Stage(0, Two(kMod4x, kCur, kDiff), Two(kMod, kCur, kDiff)));
      } else {
        s.push_back(Stage(0, Sel1(kTex), Sel1(kTex)));
        s.push_back(Stage(1, Two(kBlendFactorAlpha, kCur, kTex), Two(kBlendFactorAlpha, kCur, kTex)));
        const bool inverted = kind == 2 || kind == 5;
        // The inversion is put on the blended result and not on the two inputs, so kinds 2 and 5
        // need this stage even when d and a are both 0.
        if (inverted || d || a) {
          // The same choice as in DrawColour: with a alone, kinds 4 and 5 multiply the colour by
          // the replicated alpha and not by the diffuse colour.
          const int x = (kind == 4 || kind == 5) && a && !d ? kDiff | kRepA : kDiff;
          s.push_back(Stage(0, Two(kMod, inverted ? kCur | kInv : kCur, x), Two(kMod, kCur, kDiff)));
        }
      }
      if (pm) s.push_back(premultiply);
      break;
    case 2: {
      s.push_back(Stage(0, Sel2(kDiff), Two(kAdd, kTex, kTf)));
      // Modes 1 and 2 have a last stage for the alpha product anyway, so the premultiply step
      // rides in its colour half. Mode 0 has no such stage and adds premultiply separately. As pm
      // implies a, the tests on a below do not lose it.
      const Op further = pm ? Two(kMod, kCur, kDiff | kRepA) : Sel1(kCur);
      if (mode == 0) {
        s.push_back(Stage(1, cd, Two(kMod, kCur, kDiff)));
        if (pm) s.push_back(premultiply);
      } else if (mode == 2) {
        s.push_back(Stage(1, cd, Two(kMod, kTex, kCur)));
        if (a) s.push_back(Stage(1, further, Two(kMod, kDiff, kCur)));
      } else {
        // Mode 1 differs from mode 2 by this extra alpha factor kSpec, which takes a stage of its
        // own and passes the colour through.
        s.push_back(Stage(1, Sel1(kCur), Two(kMod, kSpec, kCur)));
        s.push_back(Stage(1, cd, Two(kMod, kTex, kCur)));
        if (a) s.push_back(Stage(0, further, Two(kMod, kDiff, kCur)));
      }
      break;
    }
    default:
      if (kind == 0 || kind == 4) {
        s.push_back(Stage(1, kind == 4 && a ? Two(kMod, kTex, kDiff | kRepA) : Sel1(kTex), Sel1(kTex)));
        // Colour and alpha are worked out independently in a stage: the colour passes through
        // while the alphas of the two textures are multiplied.
        s.push_back(Stage(0, Sel1(kCur), Two(kMod, kCur, kTex)));
        if (d || a) s.push_back(Stage(0, Two(kMod, kCur, kDiff), Two(kMod, kCur, kDiff)));
      } else if (kind == 2 || kind == 5) {
        s.push_back(Stage(0, Sel1(kTex), Sel1(kTex)));
        s.push_back(Stage(1, Sel1(kCur), Two(kMod, kCur, kTex)));
        s.push_back(Stage(0, Two(kMod, kCur | kInv, kDiff), Two(kMod, kCur, kDiff)));
        // The test is on a alone and not on pm, because the stage above multiplies by kDiff
        // whatever d is, so the kRepA factor is still to come.
        if (kind == 5 && a) s.push_back(premultiply);
      } else {
        s.push_back(Stage(0, Sel1(kTex), Sel1(kTex)));
        // With neither d nor a, alpha needs no kDiff factor, so the colour scaling and the alpha
        // product share one stage and the setup is a stage shorter.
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
  // The longest list has six stages (selector 1, kind 6, a set), well within the 16 places of a
  // table row.
  Finish(s, out);
}

struct SetupTable {
  TextureStageCache entries[kD3D9StageSetups][16];
  // Builds 7 * 4 * 2 * 2 * 3 = 336 setups. A new kind, selector or mode must be added to these
  // loops and to D3D9StageSetupIndex together, or its row is never filled.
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
  // Built on the first call and kept until the program ends, so pointers into it stay good.
  static const SetupTable table;
  return table;
}

void ForgetCache(BlendStageCache& c) {
  // Each field gets a marker in place of a real setting, so that a comparison with a wanted value
  // finds a difference.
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

}  // namespace

namespace {
// The binding's defaults: its own results cleared, and in the state record the blend
// description at its defaults and the stage cache forgotten (so the first binding sends all).
D3D9TextureBindingState Defaults() {
  // Besides the value it returns, this writes straight into the shared state record, so a call
  // resets both.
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

// This runs during static initialisation, so the state record also gets its defaults then, without
// an explicit SetDefaults call.
D3D9TextureBindingState D3D9TextureBinding = Defaults();

D3D9TextureBindingHooks& GetD3D9TextureBindingHooks() {
  static D3D9TextureBindingHooks hooks;
  return hooks;
}

void D3D9Binding_ClearVertexShader(int keepBase) { H().ClearVertexShader(keepBase); }
void D3D9Binding_ClearPixelShader(int keepBase) { H().ClearPixelShader(keepBase); }
void D3D9Binding_SetShaderConstants(int pixel, int reg, const float value[4]) {
  H().SetShaderConstants(pixel, reg, value);
}

int D3D9Binding_OwnResendAll() { return In.ResendAll; }
void D3D9Binding_OwnSetDrawStateDirty() { In.DrawStateDirty = 1; }
int D3D9Binding_OwnSetPixelShader(IDirect3DPixelShader9* shader, int) {
  D3D9Dev_SetPixelShader(shader);
  return 0;
}
int D3D9Binding_OwnClearPixelShader(int) {
  // Without a device there is nothing to clear, and that still counts as success.
  if (HasDevice()) D3D9Dev_SetPixelShader(nullptr);
  return 0;
}
int D3D9Binding_OwnClearVertexShader(int) {
  if (HasDevice()) D3D9Dev_SetVertexShader(nullptr);
  return 0;
}
int D3D9Binding_OwnSetShaderConstants(int pixel, int reg, const float value[4]) {
  if (!HasDevice()) return 0;
  if (pixel != 0) {
    // The count of 1 is one register, that is the four floats of value.
    D3D9Dev_SetPixelShaderConstantF(static_cast<UINT>(reg), value, 1);
  } else {
    D3D9Dev_SetVertexShaderConstantF(static_cast<UINT>(reg), value, 1);
  }
  return 0;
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

// Turns a custom blend code into a Direct3D 9 factor; codes must be 0 to 10. The codes have the
// destination colour pair before the destination alpha pair, the reverse of Direct3D: code 6 gives
// 9 (DESTCOLOR) and code 8 gives 7 (DESTALPHA).
const int D3D9CustomBlendCodeMap[11] = {1, 2, 3, 4, 5, 6, 9, 10, 7, 8, 11};

const TextureStageCache* D3D9StageSetup(int index) {
  // Answers the first entry of the setup's row of 16. A bad index is turned away before the table
  // is even built.
  if (index < 0 || index >= kD3D9StageSetups) return nullptr;
  return Setups().entries[index];
}

void Graphics_D3D9_TextureBinding_SetDefaults() { St = Defaults(); }

namespace {
// The recording setters' common tail.
int Recorded() {
  // Marks the blend description as well as the draw state. The texture setters do not end here,
  // because a change of texture often leaves the description valid.
  In.BlendDescriptionDirty = 1;
  DrawStateDirty();
  return 0;
}
}  // namespace

int Graphics_D3D9_DeviceState_SetBlendMode(int mode, int customEnable, const int customCodes[6], int secondAlpha,
                                           int alphaChannel) {
  if (!HasDevice()) return -1;
  // No codes means six zeros, both for the comparison and for what is stored, so null and an array
  // of zeros count as the same request.
  int codes[6] = {};
  if (customCodes != nullptr) std::memcpy(codes, customCodes, sizeof codes);
  if (ResendAll() == 0 && In.BlendMode == mode && In.CustomBlendEnable == customEnable &&
      std::memcmp(In.CustomBlendValues, codes, sizeof codes) == 0 && In.SecondAlphaFlag == secondAlpha &&
      In.AlphaChannelFlag == alphaChannel)
    return 0;
  // Must stay ahead of the assignments: whatever it sends out then still goes with the old
  // settings.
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
  // An unchanged value costs nothing: no flush and no dirty mark. While ResendAll() is not 0 this
  // shortcut is off, and even an equal value is recorded again.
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
  // The layout of values depends on kind: 0 reads one int, 1 reads two, and 2 reads none, so only
  // there may the pointer be null. The kind is compared as well, so factor 128 set again after a
  // spell of kind 1 is still recorded.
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
  // Going from one texture to another keeps the blend description; only a change between none and
  // some makes it stale.
  if ((In.DrawTexture == nullptr) != (texture == nullptr)) In.BlendDescriptionDirty = 1;
  In.DrawTexture = texture;
  DrawStateDirty();
  return 0;
}

int Graphics_D3D9_DeviceState_SetBlendTexture(IDirect3DTexture9* texture, int width, int height) {
  if (!HasDevice()) return -1;
  // No blend texture before and none now is no change, and this holds even while ResendAll() is
  // not 0.
  if (In.BlendTexture == nullptr && texture == nullptr) {
    In.BlendTexture = nullptr;
    return 0;
  }
  if (ResendAll() == 0 && In.BlendTexture == texture) return 0;
  Flush();
  In.TexturesChanged = 1;
  if ((In.BlendTexture == nullptr) != (texture == nullptr)) In.BlendDescriptionDirty = 1;
  In.BlendTexture = texture;
  // Width and height, then their reciprocals: 256 by 128 gives 256, 128, 0.00390625 and 0.0078125.
  // A size of 0 gives a reciprocal of 0 instead of a division by zero. Taking the texture away
  // leaves the last sizes in place.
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
