// The Direct3D 9 texture binding itself: one run turns the caller's stages, or the blend
// description, into the blend render states, the samplers' textures and either a built-in
// pixel shader or the fixed-function stage setup, and sends what differs from the stage cache.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderPack.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9TextureBinding.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9TextureBindingRules.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"

namespace ZeDod {

namespace {

// Values of 0 and below give no texture. A handle is tried as a Graph first and only then as a
// ShadowMap, and the result can still be null, so callers have to cope with an empty slot.
IDirect3DBaseTexture9* ResolveHandle(std::intptr_t handle) {
  const int h = static_cast<int>(handle);
  if (h <= 0) return nullptr;
  if (IDirect3DBaseTexture9* t = H().GraphTexture(h); t != nullptr) return t;
  return H().ShadowMapTexture(h);
}

// `cached` must be the cache field of the same render state, since it both decides whether the
// call is needed and records what was sent. With `minusOneStays` false, -1 is an ordinary value,
// which the texture factor needs because opaque white has that bit pattern.
void SendRenderState(int state, int value, int& cached, bool resend, bool minusOneStays = true) {
  // `kUnknown` marks a cache field whose device value was not established. Skipping it matters
  // under a full re-send, where SendRun copies cached alpha-test values into the run and could
  // otherwise send the marker itself.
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
  // Without a re-send, -1 ends here with neither the device nor the cache touched.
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
// The cache keeps these fields in 16 bits while the sender takes an int reference, so the value
// goes through a local copy. Sign extension keeps a cached -1 as -1, so the `cached >= 0` test
// still works.
void SendStageState16(int stage, int state, int value, std::int16_t& cached, bool resend) {
  int c = cached;
  SendStageState(stage, state, value, c, resend);
  cached = static_cast<std::int16_t>(c);
}

// Binds through the cache: an unchanged texture costs no device call unless `resend` is set. Null
// is a valid argument and empties the sampler.
void BindStageTexture(int stage, IDirect3DBaseTexture9* texture, bool resend) {
  TextureStageCache& c = In.BlendStageCache.Stages[stage];
  const auto value = reinterpret_cast<std::intptr_t>(texture);
  if (!resend && c.Handle == value) return;
  D3D9Dev_SetTexture(static_cast<DWORD>(stage), texture);
  // Direct3D 9 has four vertex texture samplers beside the pixel ones, and stages 0..3 are
  // mirrored into them. One cached handle stands for both bindings, so the two calls have to stay
  // together.
  if (stage < 4) D3D9Dev_SetTexture(static_cast<DWORD>(kVertexSampler0 + stage), texture);
  c.Handle = value;
}

// Sends a stage's operations and arguments only. Its texture and texture coordinate index are sent
// separately by SendRun, so changing those fields of `s` has no effect here.
void ApplyStageOps(int stage, const TextureStageCache& s, bool resend) {
  TextureStageCache& c = In.BlendStageCache.Stages[stage];
  if (s.ResultArg != -1) {
    // The result argument is sent only where the device has the temporary register. A setup holds
    // 0 for the current register and another value for the temporary one, while the cache holds
    // the translated Direct3D argument.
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

// Built as an ordinary setup and sent through ApplyStageOps, so the cache records the disabled
// state as well. Writing to the device directly would leave later comparisons working on old
// values.
void DisableStageOps(int stage, bool resend) {
  TextureStageCache off{};
  off.ResultArg = 0;
  off.AlphaOp = off.ColorOp = kDisable;
  off.AlphaArg1 = off.AlphaArg2 = off.ColorArg1 = off.ColorArg2 = kDiff;
  off.TexCoordIndex = -1;
  ApplyStageOps(stage, off, resend);
}

// The fast path: only the draw and blend textures change.
void RebindTexturesOnly(bool shaderPath) {
  // The sampler layout has to match the one BlendTextureStages builds, because the stage
  // operations already on the device are kept. A change to the texture slots there needs the same
  // change here.
  IDirect3DBaseTexture9* draw = In.DrawTexture;
  IDirect3DBaseTexture9* blend = In.BlendTexture;
  if (blend == nullptr) {
    BindStageTexture(0, draw, false);
  } else if (shaderPath || In.BlendGraphKind == 2) {
    BindStageTexture(0, draw, false);
    BindStageTexture(1, blend, false);
  } else if (In.BlendGraphKind == 1) {
    BindStageTexture(0, blend, false);
    // With the alpha channel flag at 1 the border wipe reads the draw texture in stage 2 instead
    // of stage 1.
    BindStageTexture(In.AlphaChannelFlag == 1 ? 2 : 1, draw, false);
  } else if (In.BlendGraphKind == 0) {
    BindStageTexture(0, blend, false);
    BindStageTexture(1, draw, false);
    BindStageTexture(3, draw, false);
  }
}

// The low four bits of a Direct3D 9 texture argument select the source and the higher bits modify
// it. Only the source is swapped, so a complemented texture (0x12) replaced by the texture factor
// (3) becomes 0x13, still complemented. Arguments with another source come back unchanged.
int ReplaceTextureArgument(int arg, int with) { return (arg & 0xF) == kTex ? (arg & ~0xF) | with : arg; }

// What one run of the binding sends: the blend states, the sixteen stages' textures and
// setups, and on the shader path its pixel shader.
struct BindingRun {
  BlendStageCache work{};
  IDirect3DBaseTexture9* textures[16] = {};
  // BindTextures fills these with `Unset()` before either route writes to them, so entries that a
  // route leaves alone carry that setup.
  TextureStageCache setup[16];
  IDirect3DPixelShader9* pixelShader = nullptr;
  int stageCount = 0;
  // How many stages SendRun considers, which can exceed `stageCount`: a described draw adds one
  // stage behind the last active one, and shadow maps raise it to cover their samplers.
  int applyCount = 0;
  bool shadowMaps = false;
  bool shaderPath = false;
};

// The blend description as the stage choice reads it: the blend row, its stage kind, the
// diffuse, alpha and ignore-texture-colour flags and the alpha mode.
struct DescribedBlend {
  int row;
  const D3D9BlendRow* r;
  // These values index the stage setup and shader tables, so `d`, `a` and `ig` have to be exactly
  // 0 or 1 and `alphaMode` 0..2. DescribeStages reduces the raw flags to that range.
  int kind, d, a, ig, alphaMode;
};

// Copies everything in front of `Stages` in one block, so each blend field must stay ahead of that
// member in the record. The stage count is limited to 0..16, while all sixteen setups are copied
// whatever the count says.
void TakeCallerStages(BindingRun& run, const BlendStageCache* request, int resolveHandles) {
  BlendStageCache& work = run.work;
  IDirect3DBaseTexture9* (&textures)[16] = run.textures;
  TextureStageCache (&setup)[16] = run.setup;
  int& stageCount = run.stageCount;
  bool& shaderPath = run.shaderPath;
  int& applyCount = run.applyCount;
  // The caller's own stages, on the fixed-function path (its shaders, if any, stay with
  // userStages).
  std::memcpy(&work, request, offsetof(BlendStageCache, Stages));
  stageCount = std::clamp(request->StagesInUse, 0, 16);
  for (int i = 0; i < 16; ++i) {
    setup[i] = request->Stages[i];
    // `Texture` and `Handle` are views of the same field. `resolveHandles` says which one the
    // caller filled in, and a wrong flag would make a handle number pass for a pointer.
    textures[i] = resolveHandles != 0 ? ResolveHandle(request->Stages[i].Handle)
                                      : request->Stages[i].Texture;
  }
  shaderPath = false;
  applyCount = stageCount;
}

// A draw without a texture: the diffuse colour through the stage kind's untextured shader or
// stages (the kinds that need a texture take the front end's white graph).
void UntexturedStages(BindingRun& run, const DescribedBlend& blend) {
  BlendStageCache& work = run.work;
  IDirect3DBaseTexture9* (&textures)[16] = run.textures;
  TextureStageCache (&setup)[16] = run.setup;
  int& stageCount = run.stageCount;
  IDirect3DPixelShader9*& pixelShader = run.pixelShader;
  const bool shaderPath = run.shaderPath;
  const int row = blend.row, kind = blend.kind;
  St.VertexType = 0;
  H().SetVertexType(0);
  if (shaderPath) {
    stageCount = 0;
    pixelShader = D3D9Shaders.NoTexturePixelShaders[kind * 2];
  } else {
    std::vector<TextureStageCache> s;
    const Op alpha = Sel2(kDiff);
    IDirect3DBaseTexture9* white = nullptr;
    // Kinds 3 and 6 multiply the diffuse colour by a texture and scale the result by 4. A white
    // texture turns that into four times the diffuse colour, so 0.25 already reaches full
    // brightness.
    if (kind == 3 || kind == 6) white = ResolveHandle(H().WhiteTextureGraph());
    // Row 3 arrives here only on a device without blend operation support, since DescribeStages
    // replaces it by row 16 otherwise. It passes the diffuse colour through whatever its stage
    // kind is.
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
          // Kind 6 needs a second stage, which multiplies the brightened colour by the diffuse
          // alpha and hands the alpha on unchanged.
          if (kind == 6) s.push_back(Stage(0, Two(kMod, kCur, kDiff | kRepA), Sel1(kCur)));
          break;
        case 4: s.push_back(Stage(0, Two(kMod, kDiff, kDiff | kRepA), alpha)); break;
        case 5: s.push_back(Stage(0, Two(kMod, kDiff | kInv, kDiff | kRepA), alpha)); break;
        default: s.push_back(Stage(0, Sel2(kDiff), alpha)); break;
      }
    }
    Finish(s, setup);
    stageCount = static_cast<int>(s.size());
    // The texture field of entry 0 can double as a stage count, so it is cleared once `stageCount`
    // has been taken. The texture to bind travels in `textures`.
    setup[0].Handle = 0;
  }
  work.AlphaTestEnable = 0;
  St.SkipDraw = 0;
}

// A draw with its texture alone.
void DrawTextureStages(BindingRun& run, const DescribedBlend& blend) {
  BlendStageCache& work = run.work;
  IDirect3DBaseTexture9* (&textures)[16] = run.textures;
  TextureStageCache (&setup)[16] = run.setup;
  int& stageCount = run.stageCount;
  IDirect3DPixelShader9*& pixelShader = run.pixelShader;
  const bool shaderPath = run.shaderPath;
  const D3D9BlendRow& r = *blend.r;
  const int kind = blend.kind, d = blend.d, a = blend.a, ig = blend.ig, alphaMode = blend.alphaMode;
  St.VertexType = 1;
  H().SetVertexType(1);
  if (shaderPath) {
    stageCount = 1;
    // Each kind takes eight entries, four per ignore-colour setting and two per alpha choice. Kind
    // 2 with the texture colour ignored and alpha mode 0 gives 2 * 8 + 4 + 2 = 22. Alpha modes 1
    // and 2 share an entry.
    pixelShader = D3D9Shaders.BlendPixelShaders[kind * 8 + ig * 4 + (alphaMode == 0 ? 1 : 0) * 2];
  } else {
    // The copy covers all sixteen stages, so each table entry has to be a full block of sixteen
    // records. The stage count must be read from entry 0 before the next line clears it.
    std::memcpy(setup, D3D9StageSetup(D3D9StageSetupIndex(kind, 0, d, a, alphaMode)), sizeof setup);
    stageCount = static_cast<int>(setup[0].Handle);
    setup[0].Handle = 0;
    // The factor is white for a draw without a blend texture, so the texture's colour reads as
    // white. Its alpha argument is untouched and still shapes the draw.
    if (ig != 0) setup[0].ColorArg1 = static_cast<std::int16_t>(ReplaceTextureArgument(setup[0].ColorArg1, kTf));
  }
  // The second alpha flag takes priority and keeps only pixels with alpha above 16. Otherwise a
  // blending row can ask for a test against 0, which drops fully transparent pixels. An alpha test
  // set by the front end replaces either choice in FinishDescribedStages.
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
}

// A draw with a blend graph's texture beside its own (cross-fade, border wipe, or the blend
// texture's alpha).
void BlendTextureStages(BindingRun& run, const DescribedBlend& blend) {
  BlendStageCache& work = run.work;
  IDirect3DBaseTexture9* (&textures)[16] = run.textures;
  TextureStageCache (&setup)[16] = run.setup;
  int& stageCount = run.stageCount;
  IDirect3DPixelShader9*& pixelShader = run.pixelShader;
  const bool shaderPath = run.shaderPath;
  const int kind = blend.kind, d = blend.d, a = blend.a, ig = blend.ig, alphaMode = blend.alphaMode;
  St.VertexType = 2;
  H().SetVertexType(2);
  // An unknown graph kind becomes -1, and `graph + 1` then selects setup group 0, the one
  // DrawTextureStages uses. Such a draw shows its own texture alone but keeps vertex type 2.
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
  // Both of these graphs put the blend texture in stage 0, ahead of the draw texture, while graph
  // 2 has the opposite order. RebindTexturesOnly repeats this layout.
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
    // Any source of transparency turns the test on, so pixels whose alpha has faded to 0 are
    // dropped. With the test off, function and reference go back to -1 and the device keeps its
    // values.
    work.AlphaTestEnable = In.SecondAlphaFlag != 0 || work.AlphaBlendEnable != 0 || In.AlphaChannelFlag != 0;
    work.AlphaRef = 0;
    work.AlphaFunc = kGreater;
    if (work.AlphaTestEnable == 0) work.AlphaRef = work.AlphaFunc = -1;
    // The factor carries the cross-fade position in its top byte over white, so a graph factor of
    // 128 gives 0x80FFFFFF.
    work.TextureFactor = static_cast<int>((static_cast<unsigned>(In.BlendGraphFactor & 0xFF) << 24) | 0xFFFFFFu);
    // Ignoring the texture colour replaces only the colour operations: stage 0 takes the diffuse
    // colour and the later stages hand it on. The alpha operations stay, so the cross-fade still
    // works.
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
    // A range of 0 or 1 gives a hard edge made by the alpha test alone, with blending off. Pixels
    // whose alpha reaches the position are kept. At position 0 that would keep everything, so with
    // either alpha flag the reference becomes 1 and drops pixels with alpha 0.
    if (range <= 1) {
      work.AlphaTestEnable = 1;
      work.AlphaRef = position == 0 && (In.SecondAlphaFlag != 0 || In.AlphaChannelFlag != 0) ? 1 : position;
      work.AlphaFunc = kGreaterEqual;
      work.AlphaBlendEnable = 0;
      work.TextureFactor = 0x00FFFFFF;
    } else {
      work.AlphaTestEnable = 0;
      work.AlphaBlendEnable = 1;
      // A narrower border needs a steeper alpha slope, which comes from a stronger multiply in
      // stage 1. `gain` makes up for it: 64 times 4 and 128 times 2 both come to 256, so position
      // 0 reaches full alpha for each range.
      const int span = range <= 64 ? 1280 : range <= 128 ? 768 : 512;
      const int threshold = span - 256;
      const int gain = range <= 64 ? 64 : range <= 128 ? 128 : 255;
      // `w` runs from `span` at position 0 down to 0 at 255. For range 64, position 128 gives v =
      // 128 * 1280 / 255 = 642 and w = 638. That is below the threshold of 1024, so stage 0
      // subtracts with a factor alpha of 255 - 638 * 255 / 1024 = 97.
      const int v = position * span / 255, w = span - v;
      setup[1].AlphaOp = static_cast<std::int16_t>(range <= 64 ? kMod4x : range <= 128 ? kMod2x : kMod);
      int alpha = 0;
      if (w < threshold) {
        setup[0].AlphaOp = kSub;
        alpha = 255 - w * 255 / threshold;
      } else {
        // From the threshold upwards the factor is added instead. At the threshold itself the
        // alpha is 0, and just below it the subtracted amount is 1, so the wipe crosses the switch
        // without a jump.
        setup[0].AlphaOp = kAdd;
        alpha = (w - threshold) * gain / 256;
      }
      work.TextureFactor = static_cast<int>((static_cast<unsigned>(alpha & 0xFF) << 24) | 0xFFFFFFu);
    }
    if (ig != 0) {
      // This is the stage that reads the draw texture, chosen by the same flag as its sampler. A
      // plain selection of the texture becomes the current colour, complemented if it was before,
      // and a multiply keeps only its second argument.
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

// What every described draw shares after its stages: the skip-draw flag, the filters of new
// stages, the alpha test the front end asks for, the shadow maps and the kept destination alpha.
void FinishDescribedStages(BindingRun& run) {
  BlendStageCache& work = run.work;
  IDirect3DBaseTexture9* (&textures)[16] = run.textures;
  const int stageCount = run.stageCount;
  int& applyCount = run.applyCount;
  bool& shadowMaps = run.shadowMaps;
  // The batch discards what is drawn under a border wipe at its last position.
  H().SetSkipDraw(St.SkipDraw);

  // Common finish.
  if (stageCount != In.BlendStageCache.StagesInUse) {
    In.BlendStageCache.StagesInUse = stageCount;
    const int before = ResendAll();
    H().SetResendAll(1);
    H().ResendFilterAndAnisotropy();
    H().SetResendAll(before);
  }
  // One stage behind the last active one is included so that its setup is sent too, limited to the
  // sixteen that exist.
  applyCount = std::min(stageCount + 1, 16);
  // A mode of -1 means the front end asks for no test of its own. Any other value overrides what
  // the stage routines chose, so this has to come after them.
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
      // Shadow maps use the samplers from 8 upwards, clear of the stages of the draw itself. An
      // empty slot is skipped and leaves its sampler without a texture.
      textures[8 + i] = shadow;
      for (D3DSAMPLERSTATETYPE address : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, static_cast<D3DSAMPLERSTATETYPE>(3)})
        D3D9Dev_SetSamplerState(sampler, address, 3);
      for (D3DSAMPLERSTATETYPE filter : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER})
        D3D9Dev_SetSamplerState(sampler, filter, 2);
      // Raising the count keeps SendRun from emptying these samplers. A map in slot 1 uses sampler
      // 9, so at least ten stages are considered.
      applyCount = std::max(applyCount, 8 + i + 1);
    }
  }
  // Source alpha times zero plus destination alpha times one leaves the stored alpha as it was,
  // while the colour blends as chosen. This replaces the alpha factors taken from the row.
  if (In.KeepDestAlpha != 0) {
    work.SeparateAlphaBlendEnable = 1;
    work.SrcBlendAlpha = kZero;
    work.DestBlendAlpha = kOne;
    work.BlendOpAlpha = kOpAdd;
  }
}

// The stages of the blend description: -1 when nothing changed, 0 when only the textures were
// bound again, 1 when the run's stages are described.
int DescribeStages(BindingRun& run, bool resend) {
  BlendStageCache& work = run.work;
  const bool shaderPath = run.shaderPath;
  // A full re-send goes past both early exits, since the whole description has to reach the device
  // again. A `TexturesChanged` value other than 0 and 1 also leads to the full description.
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

  // A blend mode outside the table is treated as mode 0 instead of reading past the rows.
  int row = In.BlendMode >= 0 && In.BlendMode < kD3D9BlendRows ? In.BlendMode : 0;
  if (row == 3 && D3D9Device.BlendOpSupported != 0) row = 16;
  // Blend mode 0 takes row 14 when the draw settings ask for it (they hold no such setting in
  // this system: it reads 0); a texture whose alpha takes part blends by row 1 over either.
  const int row14Setting = 0;
  if (row == 0) {
    if (row14Setting != 0) row = 14;
    if (In.DrawTexture != nullptr) {
      const bool alphaFlag = In.SecondAlphaFlag == 1 || In.AlphaChannelFlag == 1;
      // With a blend texture, a border wipe takes row 1 in any case, and graphs 0 and 2 only if an
      // alpha flag is 1. Without one only the alpha channel flag counts, so the second alpha flag
      // alone stays on row 0 and relies on the alpha test.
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
  // Row 32 is the custom mode: the six codes and the blend switch come from the description. A
  // code outside 0..10 becomes -1 and leaves the device value, while the separate alpha switch
  // still comes from the row.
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
  // White is the neutral factor. Blend graphs 0 and 1 write their own value over it.
  work.TextureFactor = static_cast<int>(0xFFFFFFFFu);
  work.AlphaRef = work.AlphaFunc = -1;
  const int kind = r.StageKind;
  const int d = In.UseDiffuseFlag != 0 ? 1 : 0, a = In.UseAlphaFlag != 0 ? 1 : 0;
  const int ig = In.IgnoreTextureColour != 0 ? 1 : 0;
  const bool depthOn = H().DepthTestOn() != 0;
  // Mode 0 needs both alpha flags clear and either no depth test or a blend texture. An untouched
  // draw with the depth test on and no blend texture therefore gets mode 2, and the alpha channel
  // flag gives mode 1 ahead of the second alpha flag.
  const int alphaMode = In.SecondAlphaFlag == 0 && In.AlphaChannelFlag == 0 && (!depthOn || In.BlendTexture != nullptr)
                            ? 0
                        : In.AlphaChannelFlag != 0 ? 1
                                                   : 2;

  const DescribedBlend blend{row, &r, kind, d, a, ig, alphaMode};
  if (In.DrawTexture == nullptr) {
    UntexturedStages(run, blend);
  } else if (In.BlendTexture == nullptr) {
    DrawTextureStages(run, blend);
  } else {
    BlendTextureStages(run, blend);
  }
  FinishDescribedStages(run);
  return 1;
}

// Sends the run: the blend render states and pixel constant 5, the textures, and the pixel
// shader or the fixed-function stage operations, each compared with the stage cache.
void SendRun(BindingRun& run, const BlendStageCache* request, int userStages, bool resend) {
  BlendStageCache& work = run.work;
  IDirect3DBaseTexture9* (&textures)[16] = run.textures;
  const TextureStageCache (&setup)[16] = run.setup;
  IDirect3DPixelShader9* const pixelShader = run.pixelShader;
  const int applyCount = run.applyCount;
  const bool shadowMaps = run.shadowMaps;
  const bool shaderPath = run.shaderPath;
  // Apply.
  BlendStageCache& c = In.BlendStageCache;
  // SendRenderState skips -1 even under a re-send, so the cached alpha function and reference are
  // filled in first. Without this they would be missing from a full re-send.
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
  // The components go from the lowest byte up: blue, green, red, alpha. A factor of 0x80FFFFFF
  // gives 1, 1, 1 and about 0.502. The constant is written on the fixed-function path too.
  const float constant5[4] = {static_cast<float>(tf & 0xFF) / 255.0f, static_cast<float>((tf >> 8) & 0xFF) / 255.0f,
                              static_cast<float>((tf >> 16) & 0xFF) / 255.0f,
                              static_cast<float>((tf >> 24) & 0xFF) / 255.0f};
  // The written flag is needed because a constant of four zeros would compare equal to a cleared
  // record and not be sent the first time.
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

  // Textures go to all sixteen samplers, but stage states only to the blend stages the device has.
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
      // A disabled stage ends the fixed-function chain, so the samplers behind it are emptied by
      // the loop below. Shadow maps sit beyond that point and callers' stages follow their own
      // count, so both switch the early end off.
      if (stage >= 2 && !shadowMaps && userStages == 0 && setup[stage - 1].AlphaOp == kDisable) break;
      BindStageTexture(stage, textures[stage], false);
      if (fixedFunction && stage < deviceStages)
        SendStageState(stage, D3DTSS_TEXCOORDINDEX, setup[stage].TexCoordIndex, c.Stages[stage].TexCoordIndex, false);
    }
    for (; stage < 16; ++stage) BindStageTexture(stage, nullptr, false);
  }
  // With `userStages` set, only the blend states, textures and coordinate indices have been sent.
  // Stage operations and shaders remain as the caller set them.
  if (userStages == 0) {
    if (shaderPath) {
      H().SetPixelShader(pixelShader, 1);
    } else {
      // A bound pixel shader takes the place of the texture stage operations, so it has to be
      // removed for the stages below to have any effect.
      D3D9Binding_ClearPixelShader(0);
      const int opsCount = std::min(applyCount, deviceStages);
      for (int stage = 0; stage < deviceStages; ++stage) {
        if (stage < opsCount) {
          if (!resend && stage >= 2 && !shadowMaps && setup[stage - 1].AlphaOp == kDisable) continue;
          ApplyStageOps(stage, setup[stage], resend);
        } else if (resend) {
          // Stages outside the run are switched off only on a full re-send, when leftovers on the
          // device cannot be ruled out.
          DisableStageOps(stage, true);
        }
      }
    }
  }
}

}  // namespace

// A request neither reads nor clears the dirty flags, so a pending blend description waits for the
// next call without one. The re-send flag is read once at the start and holds for the whole run.
int Graphics_D3D9_DeviceState_BindTextures(const BlendStageCache* request, int userStages, int resolveHandles,
                                           int allowShader) {
  if (!HasDevice()) return -1;
  const bool resend = ResendAll() != 0;
  BindingRun run;
  run.shaderPath = D3D9Shaders.ShaderUsable != 0 && allowShader != 0 && In.BlendTexture == nullptr;
  for (TextureStageCache& s : run.setup) s = Unset();
  if (request != nullptr) {
    TakeCallerStages(run, request, resolveHandles);
  } else {
    const int described = DescribeStages(run, resend);
    // Both early results have to return before SendRun: -1 means there was nothing to do, and 0
    // means the textures are already bound. In either case the run describes no stages, and
    // sending it would empty the samplers.
    if (described <= 0) return described;
  }
  SendRun(run, request, userStages, resend);
  return 0;
}

}  // namespace ZeDod
