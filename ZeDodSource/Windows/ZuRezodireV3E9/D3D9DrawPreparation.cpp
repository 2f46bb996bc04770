#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DrawPreparation.h"

#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9VertexBatch.h"

namespace ZeDod {

namespace {

D3D9DrawFrontEnd g_front;
D3D9DrawStateSetters g_set;

constexpr int kClamp = 3;
// Direct3D 9's numbers of the states the preparation sets on the device itself.
constexpr int kShadeFlat = 1, kShadeGouraud = 2;
constexpr int kCullNone = 1;
constexpr D3DRENDERSTATETYPE kRenderStateCullMode = 22;
constexpr D3DSAMPLERSTATETYPE kSamplerAddressW = 3;

int FrontInt(int (*read)(), int fallback) { return read != nullptr ? read() : fallback; }

// A setter call: the cached setter when there is one, else `direct` (or nothing); the result
// of the last one called is the preparation's.
int g_last = 0;
template <typename Setter, typename... Args>
void Set(Setter setter, Args... args) {
  if (setter != nullptr) g_last = setter(args...);
}

// The few states a 2D draw needs when no state cache is connected go to the device as they are.
void SetShadeMode(int mode) {
  if (g_set.SetShadeMode != nullptr) {
    g_last = g_set.SetShadeMode(mode);
    return;
  }
  g_last = D3D9Dev_SetRenderState(D3DRS_SHADEMODE, static_cast<DWORD>(mode)) == S_OK ? 0 : -1;
}

void SetTextureFilter(int filterMode) {
  if (g_set.SetTextureFilter != nullptr) {
    g_last = g_set.SetTextureFilter(filterMode);
    return;
  }
  const DWORD filter = filterMode == 1 ? D3DTEXF_LINEAR : D3DTEXF_POINT;
  for (DWORD sampler = 0; sampler < 4; ++sampler) {
    D3D9Dev_SetSamplerState(sampler, D3DSAMP_MAGFILTER, filter);
    D3D9Dev_SetSamplerState(sampler, D3DSAMP_MINFILTER, filter);
  }
  g_last = 0;
}

void SetCullMode(int mode) {
  if (g_set.SetCullMode != nullptr) {
    g_last = g_set.SetCullMode(mode);
    return;
  }
  g_last = D3D9Dev_SetRenderState(kRenderStateCullMode, static_cast<DWORD>(mode)) == S_OK ? 0 : -1;
}

void Address(int sampler, int* u, int* v) {
  if (g_set.GetAddress != nullptr) {
    g_set.GetAddress(sampler, u, v);
    return;
  }
  DWORD du = 0, dv = 0;
  D3D9Dev_GetSamplerState(static_cast<DWORD>(sampler), D3DSAMP_ADDRESSU, &du);
  D3D9Dev_GetSamplerState(static_cast<DWORD>(sampler), D3DSAMP_ADDRESSV, &dv);
  *u = static_cast<int>(du);
  *v = static_cast<int>(dv);
}

void SetAddress(int sampler, int u, int v, int w) {
  if (g_set.SetAddress != nullptr) {
    g_last = g_set.SetAddress(sampler, u, v, w);
    return;
  }
  const auto s = static_cast<DWORD>(sampler);
  D3D9Dev_SetSamplerState(s, D3DSAMP_ADDRESSU, static_cast<DWORD>(u));
  D3D9Dev_SetSamplerState(s, D3DSAMP_ADDRESSV, static_cast<DWORD>(v));
  D3D9Dev_SetSamplerState(s, kSamplerAddressW, static_cast<DWORD>(w));
  g_last = 0;
}

void PrepareLighting(std::uint32_t flags) {
  const bool lighting = (flags & kD3D9DrawLighting) != 0 && FrontInt(g_front.LightingOff, 1) == 0;
  if (!lighting) {
    Set(g_set.SetLightingEnable, 0);
    return;
  }
  if (FrontInt(g_front.AnyLightEnabled, 0) != 0 && g_front.ApplyLights != nullptr)
    g_front.ApplyLights();
  else
    Set(g_set.SetLightingEnable, 1);
  D3DMATERIAL9 material{};
  if (g_front.TakeMaterialChange != nullptr && g_front.TakeMaterialChange(&material) != 0 && g_set.SetMaterial != nullptr)
    g_last = g_set.SetMaterial(material);
  int diffuse = 0, specular = 0;
  if (g_front.MaterialSources != nullptr) g_front.MaterialSources(&diffuse, &specular);
  Set(g_set.SetMaterialSources, diffuse, specular);
}

void PrepareDepth(std::uint32_t flags) {
  const bool threeD = (flags & kD3D9DrawDepth3D) != 0;
  int depth[4] = {0, 0, 4, 0};
  if (g_front.DepthSettings != nullptr) g_front.DepthSettings(threeD ? 1 : 0, depth);
  if (depth[0] != 0) {
    Set(g_set.SetDepthEnable, depth[0]);
    Set(g_set.SetDepthWriteEnable, depth[1]);
    Set(g_set.SetDepthFunc, depth[2]);
    Set(g_set.SetDepthBias, depth[3]);
    return;
  }
  Set(g_set.SetDepthEnable, 0);
  // The 3D case leaves write enable, function and bias as they are.
  if (!threeD) Set(g_set.SetDepthWriteEnable, 0);
}

void PrepareBlendPart(std::uint32_t flags) {
  D3D9BlendInputs in{};
  in.BlendMode = FrontInt(g_front.BlendMode, 0);
  D3D9AlphaFlags(flags, in.BlendMode, FrontInt(g_front.FilterMode, 0), &in.AlphaChannel, &in.SecondAlpha);
  const std::uint32_t bright = g_front.Brightness != nullptr ? g_front.Brightness() : 0xFFFFFFu;
  in.UseDiffuse = (flags & kD3D9DrawVertexColour) != 0 || (bright & 0xFFFFFFu) != 0xFFFFFFu ||
                          FrontInt(g_front.TextDrawing, 0) != 0
                      ? 1
                      : 0;
  in.UseAlpha = (flags & kD3D9DrawAlwaysAlpha) != 0 || in.BlendMode != 0 ? 1 : 0;
  if (g_front.Mirror != nullptr) g_front.Mirror(in.Mirror);
  if (g_front.CustomBlend != nullptr) g_front.CustomBlend(in.CustomBlend);
  in.AlphaTestMode = FrontInt(g_front.AlphaTestMode, -1);
  in.AlphaTestRef = FrontInt(g_front.AlphaTestRef, 0);
  Set(g_set.StoreBlendInputs, in);
}

}  // namespace

D3D9DrawFrontEnd& GetD3D9DrawFrontEnd() { return g_front; }
D3D9DrawStateSetters& GetD3D9DrawStateSetters() { return g_set; }

void D3D9AlphaFlags(std::uint32_t flags, int blendMode, int filterMode, int* alphaChannel, int* secondAlpha) {
  *alphaChannel = 0;
  *secondAlpha = 0;
  const bool keyed = (flags & kD3D9DrawGraph) != 0 && (flags & kD3D9DrawTransparent) != 0 &&
                     (flags & (kD3D9DrawTextureAlpha | kD3D9DrawTextureAlphaTest)) != 0;
  if (!keyed) return;
  if ((blendMode == 0 || blendMode == 8) && ((flags & kD3D9DrawWholePixel) != 0 || filterMode != 1)) {
    *alphaChannel = (flags & kD3D9DrawTextureAlpha) != 0 ? 1 : 0;
    *secondAlpha = (flags & kD3D9DrawTextureAlphaTest) != 0 ? 1 : 0;
  } else {
    *alphaChannel = 1;
  }
}

int Graphics_D3D9_DrawPreparation(std::uint32_t flags) {
  g_last = 0;
  D3D9VertexBatch.PreparationDirty = 0;
  if (g_set.ClearStateDirty != nullptr) g_set.ClearStateDirty();
  if (g_front.ClearSettingsChanged != nullptr) g_front.ClearSettingsChanged();
  if ((flags & kD3D9DrawKeepShaders) == 0 && g_set.UnbindShaders != nullptr) g_set.UnbindShaders();
  if (g_set.UnbindBuffers != nullptr) g_set.UnbindBuffers();
  PrepareLighting(flags);
  const int specular = (flags & kD3D9DrawSpecular) != 0 && FrontInt(g_front.SpecularOff, 0) == 0 ? 1 : 0;
  Set(g_set.SetSpecularEnable, specular);
  PrepareDepth(flags);
  Set(g_set.SetFillMode, FrontInt(g_front.FillMode, 3));
  Set(g_set.SetFogEnable, (flags & kD3D9DrawFog) != 0 ? FrontInt(g_front.FogEnable, 0) : 0);
  const bool blendPart = (flags & kD3D9DrawKeepBlend) == 0;
  if (blendPart) PrepareBlendPart(flags);

  // A 3D draw with specular lighting takes the fixed function's specular, not the own shaders.
  const bool specular3D = (flags & kD3D9DrawDepth3D) != 0 && specular != 0;
  bool bind = blendPart && FrontInt(g_set.BlendOrBindingDirty, 0) != 0;
  if (!bind && FrontInt(g_set.ShadersUsable, 0) != 0) {
    const bool ownBound = FrontInt(g_set.OwnPixelShaderBound, 0) != 0;
    bind = ownBound == specular3D;
  }
  if (bind) Set(g_set.BindTextures, specular3D ? 0 : 1);

  SetShadeMode((flags & kD3D9DrawGouraud) != 0 ? kShadeGouraud : kShadeFlat);
  SetTextureFilter(FrontInt(g_front.FilterMode, 0));
  Set(g_set.SetMaxAnisotropy, FrontInt(g_front.MaxAnisotropy, 1));
  SetCullMode((flags & kD3D9DrawCull) != 0 ? FrontInt(g_front.CullMode, kCullNone) : kCullNone);

  int transformEnable = 0;
  float transform[16];
  if (g_front.TakeTextureTransform != nullptr && g_front.TakeTextureTransform(&transformEnable, transform) != 0) {
    Set(g_set.SetTextureTransform, transformEnable, static_cast<const float*>(transform));
    D3D9VertexBatch.PreparationDirty = 1;
  }

  if ((flags & kD3D9DrawAddress3D) != 0) {
    int u[8], v[8];
    for (int i = 0; i < 8; ++i) u[i] = v[i] = kClamp;
    if (g_front.AddressModes != nullptr) g_front.AddressModes(u, v);
    for (int sampler = 0; sampler < 8; ++sampler) {
      int cu = 0, cv = 0;
      Address(sampler, &cu, &cv);
      if (cu != u[sampler] || cv != v[sampler]) SetAddress(sampler, u[sampler], v[sampler], u[sampler]);
    }
  } else {
    for (int sampler = 0; sampler < 4; ++sampler) {
      int cu = 0, cv = 0;
      Address(sampler, &cu, &cv);
      if (cu != kClamp || cv != kClamp) SetAddress(sampler, kClamp, kClamp, kClamp);
    }
  }
  D3D9VertexBatch.LastFlagWord = flags;
  return g_last;
}

}  // namespace ZeDod
