#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DrawPreparation.h"

#include <algorithm>

#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderPack.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9TextureBinding.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9VertexBatch.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"

namespace ZeDod {

namespace {

constexpr int kClamp = 3;
constexpr int kShadeFlat = 1, kShadeGouraud = 2;

// The result of the last setter called is the preparation's.
int g_last = 0;

// The front end's material when it changed since the last draw (its flag cleared then).
bool TakeMaterialChange(D3DMATERIAL9* material) {
  MaterialState& m = GetDraw3DState().Material;
  if (!m.Changed) return false;
  m.Changed = 0;
  *material = {{m.Diffuse[0], m.Diffuse[1], m.Diffuse[2], m.Diffuse[3]},
               {m.Ambient[0], m.Ambient[1], m.Ambient[2], m.Ambient[3]},
               {m.Specular[0], m.Specular[1], m.Specular[2], m.Specular[3]},
               {m.Emissive[0], m.Emissive[1], m.Emissive[2], m.Emissive[3]},
               m.Power};
  return true;
}

void PrepareLighting(std::uint32_t flags) {
  const LightTable& lights = GetLightTable();
  const bool lighting = (flags & kD3D9DrawLighting) != 0 && lights.LightingDisabled == 0;
  if (!lighting) {
    g_last = Graphics_D3D9_DeviceState_SetLighting(0);
    return;
  }
  if (lights.DeviceCount > 0 || lights.Changed != 0)
    ApplyLightsToDevice();
  else
    g_last = Graphics_D3D9_DeviceState_SetLighting(1);
  D3DMATERIAL9 material{};
  if (TakeMaterialChange(&material)) g_last = Graphics_D3D9_DeviceState_SetMaterial(material);
  // The front end names no vertex colour as a material source on this device.
  Graphics_D3D9_DeviceState_SetUseVertexDiffuse(0);
  g_last = Graphics_D3D9_DeviceState_SetUseVertexSpecular(0);
}

void PrepareDepth(std::uint32_t flags) {
  const bool threeD = (flags & kD3D9DrawDepth3D) != 0;
  const int* depth = threeD ? GetDrawSettings().Depth3D : GetDrawSettings().Depth2D;
  if (depth[0] != 0) {
    Graphics_D3D9_DeviceState_SetZEnable(depth[0]);
    Graphics_D3D9_DeviceState_SetZWriteEnable(depth[1]);
    Graphics_D3D9_DeviceState_SetZFunc(depth[2]);
    g_last = Graphics_D3D9_DeviceState_SetDepthBias(depth[3]);
    return;
  }
  g_last = Graphics_D3D9_DeviceState_SetZEnable(0);
  // The 3D case leaves write enable, function and bias as they are.
  if (!threeD) g_last = Graphics_D3D9_DeviceState_SetZWriteEnable(0);
}

// The blend part: each store records its values and marks the blend description dirty only
// when they differ from the state cache's copy. The front end keeps no custom blend codes and
// no text-drawing mark for this device: those read as off.
void PrepareBlendPart(std::uint32_t flags) {
  const DrawSettings& d = GetDrawSettings();
  int alphaChannel = 0, secondAlpha = 0;
  D3D9AlphaFlags(flags, d.BlendMode, d.SamplingMode, &alphaChannel, &secondAlpha);
  const bool useDiffuse = (flags & kD3D9DrawVertexColour) != 0 || (d.Brightness & 0xFFFFFFu) != 0xFFFFFFu;
  const bool useAlpha = (flags & kD3D9DrawAlwaysAlpha) != 0 || d.BlendMode != 0;
  const int customCodes[6] = {};
  Graphics_D3D9_DeviceState_SetUseDiffuseFlag(useDiffuse ? 1 : 0);
  Graphics_D3D9_DeviceState_SetUseAlphaFlag(useAlpha ? 1 : 0);
  Graphics_D3D9_DeviceState_SetBlendMode(d.BlendMode, 0, customCodes, secondAlpha, alphaChannel);
  g_last = Graphics_D3D9_DeviceState_SetAlphaTest(d.AlphaTestMode, d.AlphaTestRef);
}

bool OwnPixelShaderBound() {
  return D3D9DeviceState.PixelShader != nullptr && D3D9DeviceState.PixelShaderIsBase != 0;
}

// The preparation has unbound the shaders: where the draw may use the back end's own pixel
// shader and none is bound, a rebind of the textures alone would leave the draw to the
// fixed-function stages, which the shader path never set up; the binding runs whole.
void BindTexturesForDraw(int ownShaders) {
  if (ownShaders != 0 && D3D9Shaders.ShaderUsable != 0 && !OwnPixelShaderBound())
    D3D9DeviceState.BlendDescriptionDirty = 1;
  g_last = Graphics_D3D9_DeviceState_BindTextures(nullptr, 0, 1, ownShaders);
}

// The front end's cull modes (0 none, 1 counter-clockwise, 2 clockwise) as the state cache
// takes them; any other value culls counter-clockwise.
int CullModeOf(std::uint32_t flags) {
  if ((flags & kD3D9DrawCull) == 0) return 0;
  const int mode = GetDrawSettings().CullMode;
  return mode == 0 || mode == 2 ? mode : 1;
}

void SetAddressWhereItDiffers(int sampler, int u, int v) {
  if (D3D9DeviceState.AddressU[sampler] != u || D3D9DeviceState.AddressV[sampler] != v)
    g_last = Graphics_D3D9_DeviceState_SetTextureAddressUVW(u, v, u, sampler);
}

}  // namespace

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

bool Graphics_D3D9_DrawPreparation_KeepsStates(std::uint32_t flags) {
  const D3D9DeviceStateRecord& S = D3D9DeviceState;
  const DrawSettings& d = GetDrawSettings();
  // Lit and 3D draws send lights and materials without a flush; a re-send sends everything.
  if ((flags & (kD3D9DrawLighting | kD3D9DrawDepth3D | kD3D9DrawAddress3D)) != 0 || S.ResendAll != 0) return false;
  if (S.LightingEnable != 0 || S.SpecularEnable != ((flags & kD3D9DrawSpecular) != 0 ? 1 : 0)) return false;
  const int* depth = d.Depth2D;
  if (depth[0] != 0 ? S.ZEnable != depth[0] || S.ZWriteEnable != depth[1] || S.ZFunc != depth[2] || S.DepthBias != depth[3]
                    : S.ZEnable != 0 || S.ZWriteEnable != 0)
    return false;
  if (S.FillMode != d.FillMode || S.FogEnable != ((flags & kD3D9DrawFog) != 0 ? d.FogEnable : 0)) return false;
  if ((flags & kD3D9DrawKeepBlend) == 0) {
    int alphaChannel = 0, secondAlpha = 0;
    D3D9AlphaFlags(flags, d.BlendMode, d.SamplingMode, &alphaChannel, &secondAlpha);
    const int useDiffuse = (flags & kD3D9DrawVertexColour) != 0 || (d.Brightness & 0xFFFFFFu) != 0xFFFFFFu ? 1 : 0;
    const int useAlpha = (flags & kD3D9DrawAlwaysAlpha) != 0 || d.BlendMode != 0 ? 1 : 0;
    if (S.UseDiffuseFlag != useDiffuse || S.UseAlphaFlag != useAlpha || S.BlendMode != d.BlendMode ||
        S.CustomBlendEnable != 0 || S.SecondAlphaFlag != secondAlpha || S.AlphaChannelFlag != alphaChannel ||
        S.AlphaTestMode != d.AlphaTestMode || S.AlphaTestRef != d.AlphaTestRef)
      return false;
    for (int code : S.CustomBlendValues)
      if (code != 0) return false;
  }
  const int shade = (flags & kD3D9DrawGouraud) != 0 ? kShadeGouraud : kShadeFlat;
  if (S.ShadeMode != shade || S.FilterModeAll != d.SamplingMode || S.CullMode != CullModeOf(flags)) return false;
  // The setter raises an asked limit below 1 to 1 (and lowers one above the device's).
  if (S.MaxAnisotropyAll != std::max(d.MaxAnisotropy, 1)) return false;
  for (int sampler = 0; sampler < 4; ++sampler)
    if (S.AddressU[sampler] != kClamp || S.AddressV[sampler] != kClamp) return false;
  return true;
}

int Graphics_D3D9_DrawPreparation(std::uint32_t flags) {
  const DrawSettings& d = GetDrawSettings();
  g_last = 0;
  D3D9VertexBatch.PreparationDirty = 0;
  D3D9DeviceState.DrawStateDirty = 0;
  GetDrawStateExtras().SettingsChanged = 0;
  if ((flags & kD3D9DrawKeepShaders) == 0) {
    Graphics_D3D9_DeviceState_ClearVertexShader(0);
    Graphics_D3D9_DeviceState_ClearPixelShader(0);
  }
  Graphics_D3D9_DeviceState_SetIndices(nullptr);
  Graphics_D3D9_DeviceState_SetStreamSource(nullptr, 0);
  PrepareLighting(flags);
  // The front end has no setting that turns specular off on this device.
  const int specular = (flags & kD3D9DrawSpecular) != 0 ? 1 : 0;
  g_last = Graphics_D3D9_DeviceState_SetSpecularEnable(specular);
  PrepareDepth(flags);
  g_last = Graphics_D3D9_DeviceState_SetFillMode(d.FillMode);
  g_last = Graphics_D3D9_DeviceState_SetFogEnable((flags & kD3D9DrawFog) != 0 ? d.FogEnable : 0);
  const bool blendPart = (flags & kD3D9DrawKeepBlend) == 0;
  if (blendPart) PrepareBlendPart(flags);

  // A 3D draw with specular lighting takes the fixed function's specular, not the own shaders.
  const bool specular3D = (flags & kD3D9DrawDepth3D) != 0 && specular != 0;
  bool bind = blendPart && (D3D9DeviceState.BlendDescriptionDirty != 0 || D3D9DeviceState.TexturesChanged != 0);
  if (!bind && D3D9Shaders.ShaderUsable != 0) bind = OwnPixelShaderBound() == specular3D;
  if (bind) BindTexturesForDraw(specular3D ? 0 : 1);

  g_last = Graphics_D3D9_DeviceState_SetShadeMode((flags & kD3D9DrawGouraud) != 0 ? kShadeGouraud : kShadeFlat);
  g_last = Graphics_D3D9_DeviceState_SetFilterMode(d.SamplingMode);
  g_last = Graphics_D3D9_DeviceState_SetMaxAnisotropy(d.MaxAnisotropy, -1);
  g_last = Graphics_D3D9_DeviceState_SetCullMode(CullModeOf(flags));

  if ((flags & kD3D9DrawAddress3D) != 0) {
    for (int sampler = 0; sampler < 8; ++sampler)
      SetAddressWhereItDiffers(sampler, d.AddressU[sampler], d.AddressV[sampler]);
  } else {
    for (int sampler = 0; sampler < 4; ++sampler) SetAddressWhereItDiffers(sampler, kClamp, kClamp);
  }
  D3D9VertexBatch.LastFlagWord = flags;
  return g_last;
}

}  // namespace ZeDod
