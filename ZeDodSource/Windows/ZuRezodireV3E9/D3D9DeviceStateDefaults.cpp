// The whole-state operations of the Direct3D 9 state record: the defaults of a new device, the
// base states every draw path relies on, the re-send of everything cached (after a device set-
// up or a present) and the restore after the device was re-created.
#include <cstring>

#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderConstants.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9TextureBinding.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9VertexBatch.h"

namespace ZeDod {

namespace {

D3D9DeviceStateRecord& S = D3D9DeviceState;

bool NoDevice() { return D3D9ApiState.Device == nullptr; }
D3D9DeviceStateHooks& Hooks() { return GetD3D9DeviceStateHooks(); }

// Direct3D 9 takes float render states as a DWORD holding the same bits, so the value is copied
// bit for bit and not converted: 1.0f becomes 0x3F800000, not 1.
DWORD FloatBits(float value) {
  DWORD bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The texture binding twice with no request, without and with the back end's own pixel shaders.
void BindTexturesTwice() {
  Hooks().BindTextures(nullptr, 0, 1, 0);
  Hooks().BindTextures(nullptr, 0, 1, 1);
}

// Changes the record only and sends nothing. The memset also clears the twelve blend states,
// `StagesInUse` and each `TexCoordIndex`; the loop then gives every stage the same disabled setup.
// The cache need not match the device at this point, because SetDefaults ends with a re-send that
// ignores it.
void ResetStageCache() {
  std::memset(&S.BlendStageCache, 0, sizeof S.BlendStageCache);
  for (D3D9TextureStageCache& stage : S.BlendStageCache.Stages) {
    stage.Texture = nullptr;
    stage.ResultArg = 0;
    stage.AlphaArg1 = kD3D9TaTexture;
    stage.AlphaArg2 = kD3D9TaDiffuse;
    stage.AlphaOp = 1;  // disable
    stage.ColorArg1 = kD3D9TaTexture;
    stage.ColorArg2 = kD3D9TaDiffuse;
    stage.ColorOp = 1;
  }
}

// Maps 0..1 to a byte, cutting off the fraction: 0.5 gives 127 and 1.0 gives 255. Results outside
// the byte are limited, so 2.0 (510) gives 255 and a negative component gives 0, which keeps one
// channel from spilling into the next when Restore packs them.
int ClampColour(float component) {
  const int value = static_cast<int>(component * 255.0f);
  return value < 0 ? 0 : value > 255 ? 255 : value;
}

}  // namespace

// The result is null when neither surface exists, since the back buffer's pointer is returned
// untested.
IDirect3DSurface9* D3D9State_OwnCurrentTargetSurface() {
  return D3D9Device.SubBackBufferSurface != nullptr ? D3D9Device.SubBackBufferSurface
                                                    : D3D9Device.BackBufferSurface;
}

// The table is built on the first call, so it is ready even for code that runs during static
// initialisation. Callers share this one object, and a slot replaced through the reference is seen
// by all of them.
D3D9DeviceStateHooks& GetD3D9DeviceStateHooks() {
  static D3D9DeviceStateHooks hooks;
  return hooks;
}

void ResetD3D9DeviceStateForTest() {
  std::memset(&S, 0, sizeof S);
  // The blend description the record holds starts at the texture binding's defaults; the stage
  // cache of a fresh record stays all zero.
  Graphics_D3D9_TextureBinding_SetDefaults();
  std::memset(&S.BlendStageCache, 0, sizeof S.BlendStageCache);
  // Assigning a fresh object puts each slot back to its default answer from the header, which
  // drops whatever a test or the connect step had filled in.
  GetD3D9DeviceStateHooks() = D3D9DeviceStateHooks{};
  Graphics_D3D9_ShaderConstants_Init(&D3D9ShaderConstants);
}

// Pointers are dropped without a Release and without a device call. This matters because setters
// compare with the cache: an object of the new device that happens to have the same address as an
// old one would look already bound and would not be sent.
int Graphics_D3D9_DeviceState_ClearBindings() {
  S.PixelShader = nullptr;
  S.VertexShader = nullptr;
  S.VertexDeclaration = nullptr;
  S.StreamSource = nullptr;
  S.StreamStride = 0;
  S.IndexBuffer = nullptr;
  S.VertexShaderIsBase = S.PixelShaderIsBase = 0;
  S.FVF = 0;
  // The old device's surfaces are gone; a new surface at an old address must still be sent.
  for (IDirect3DSurface9*& target : S.RenderTargets) target = nullptr;
  // Neither 0 nor 1: the first material-source call always reaches the device.
  S.UseVertexDiffuse = S.UseVertexSpecular = 0xFF;
  return 0;
}

// Sends straight to the device, past the setters' comparison, so each value either comes from the
// record or, for the stage states, is written into it alongside.
int Graphics_D3D9_DeviceState_ApplyBaseStates() {
  if (NoDevice()) return -1;
  // The direct calls below do not flush by themselves, so pending vertices must be drawn here with
  // the old state. During a re-send the flag is already up and no flush is made here.
  if (S.ResendAll == 0) D3D9FlushForChange();
  for (DWORD i = 0; i < 4; ++i) {
    D3D9Dev_SetSamplerState(i, kD3D9SampAddressU, static_cast<DWORD>(S.AddressU[i]));
    D3D9Dev_SetSamplerState(i, kD3D9SampAddressV, static_cast<DWORD>(S.AddressV[i]));
  }
  // Stages 0 and 3 read texture coordinate set 0, stages 1 and 2 read set 1. The cache takes the
  // same numbers, or a later stage-state call could skip a change the device needs.
  static constexpr int kCoordinates[4] = {0, 1, 1, 0};
  for (DWORD i = 0; i < 4; ++i) {
    D3D9Dev_SetTextureStageState(i, kD3D9TssTexCoordIndex, static_cast<DWORD>(kCoordinates[i]));
    S.BlendStageCache.Stages[i].TexCoordIndex = kCoordinates[i];
  }
  // The result argument is sent only where the device has the temporary register. The device is
  // given `kD3D9TaCurrent` (1), but the cache stores 0, its own mark for current.
  if (D3D9Device.StageTempRegister) {
    for (DWORD i = 0; i < 4; ++i) {
      D3D9Dev_SetTextureStageState(i, kD3D9TssResultArg, kD3D9TaCurrent);
      S.BlendStageCache.Stages[i].ResultArg = 0;
    }
  }
  D3D9Dev_SetRenderState(kD3D9RsShadeMode, static_cast<DWORD>(S.ShadeMode));
  D3D9Dev_SetRenderState(kD3D9RsLighting, static_cast<DWORD>(S.LightingEnable));
  // The record's `CullMode` is left alone here; Resend sends the recorded mode after this function
  // has run.
  D3D9Dev_SetRenderState(kD3D9RsCullMode, 1);
  D3D9Dev_SetRenderState(kD3D9RsDitherEnable, 0);
  static constexpr float kVertexZero[4] = {0.0f, 1.0f, 0.0f, 0.0f};
  static constexpr float kPixelZero[4] = {0.0f, 0.5f, 1.0f, 2.0f};
  D3D9SetVertexFloat(0, kVertexZero, 1);
  D3D9SetPixelFloat(0, kPixelZero, 1);
  Graphics_D3D9_DeviceState_ClearVertexShader(0);
  Graphics_D3D9_DeviceState_ClearPixelShader(0);
  Graphics_D3D9_DeviceState_SetStreamSource(nullptr, 0);
  Graphics_D3D9_DeviceState_SetIndices(nullptr);
  return 0;
}

// Works in three steps: sampler and render states go directly to the device, the record's fields
// are then filled without their setters, and Resend pushes the finished record out. Only after
// that does the scene begin and the first batch start, so both meet a complete state.
int Graphics_D3D9_DeviceState_SetDefaults() {
  if (NoDevice()) return -1;
  D3D9DeviceStateHooks& h = Hooks();
  h.InvalidateStateCache();
  Graphics_D3D9_VertexBatch_Prefill();

  // The front end's address settings: 0 is not an address mode, it stands for clamp.
  int* front[3] = {nullptr, nullptr, nullptr};
  for (int axis = 0; axis < 3; ++axis) {
    front[axis] = h.FrontAddressModes(axis);
    if (front[axis] == nullptr) continue;
    // The replacement is written into the front end's own array, so the front end also sees 3
    // (clamp) from now on. An axis without an array is skipped and gets clamp in the loop below.
    for (int i = 0; i < kD3D9Samplers; ++i)
      if (front[axis][i] == 0) front[axis][i] = 3;
  }
  int* caches[3] = {S.AddressU, S.AddressV, S.AddressW};
  const D3DSAMPLERSTATETYPE addressStates[3] = {kD3D9SampAddressU, kD3D9SampAddressV,
                                                kD3D9SampAddressW};
  for (int i = 0; i < kD3D9Samplers; ++i) {
    for (int axis = 0; axis < 3; ++axis) {
      // The cache is set first and the device is fed from it, so the two agree for all sixteen
      // samplers.
      caches[axis][i] = front[axis] != nullptr ? front[axis][i] : 3;
      D3D9Dev_SetSamplerState(static_cast<DWORD>(i), addressStates[axis],
                              static_cast<DWORD>(caches[axis][i]));
    }
    // Turns the overall mode in force on entry into device filters: 0 gives 1 (point), 1 gives 2
    // (linear). Mode 2 uses 3 (anisotropic) for magnification and minification but linear between
    // mip levels, as Direct3D 9 has no anisotropic mip filter. Any other mode keeps the
    // per-sampler values already cached.
    switch (S.FilterModeAll) {
      case 0: S.MagFilter[i] = S.MinFilter[i] = S.MipFilter[i] = 1; break;
      case 1: S.MagFilter[i] = S.MinFilter[i] = S.MipFilter[i] = 2; break;
      case 2:
        S.MagFilter[i] = S.MinFilter[i] = 3;
        S.MipFilter[i] = 2;
        break;
      default: break;
    }
    D3D9Dev_SetSamplerState(static_cast<DWORD>(i), kD3D9SampMagFilter,
                            static_cast<DWORD>(S.MagFilter[i]));
    D3D9Dev_SetSamplerState(static_cast<DWORD>(i), kD3D9SampMinFilter,
                            static_cast<DWORD>(S.MinFilter[i]));
    D3D9Dev_SetSamplerState(static_cast<DWORD>(i), kD3D9SampMipFilter,
                            static_cast<DWORD>(S.MipFilter[i]));
    // Recorded without a device call; 1 is also what a new Direct3D 9 device starts with.
    S.MaxAnisotropy[i] = 1;
  }
  // The per-sampler caches have sixteen entries, for samplers 0..15, so the vertex samplers are
  // sent without being recorded. They get clamp, point filtering and no mip filter.
  for (DWORD sampler = kD3D9VertexSampler0; sampler < kD3D9VertexSampler0 + 4; ++sampler) {
    for (D3DSAMPLERSTATETYPE state : addressStates) D3D9Dev_SetSamplerState(sampler, state, 3);
    D3D9Dev_SetSamplerState(sampler, kD3D9SampMagFilter, 1);
    D3D9Dev_SetSamplerState(sampler, kD3D9SampMinFilter, 1);
    D3D9Dev_SetSamplerState(sampler, kD3D9SampMipFilter, 0);
  }

  static constexpr struct {
    D3DRENDERSTATETYPE state;
    DWORD value;
  } kRenderStates[] = {{kD3D9RsCullMode, 1},         {kD3D9RsLighting, 1},
                       {kD3D9RsShadeMode, 1},        {kD3D9RsDitherEnable, 0},
                       {kD3D9RsSpecularEnable, 1},   {kD3D9RsAmbientMaterialSource, 0},
                       {kD3D9RsNormalizeNormals, 1}, {kD3D9RsFogEnable, 0},
                       {kD3D9RsFogVertexMode, 0},    {kD3D9RsFogColor, 0}};
  for (const auto& rs : kRenderStates) D3D9Dev_SetRenderState(rs.state, rs.value);
  D3D9Dev_SetRenderState(kD3D9RsFogStart, FloatBits(0.0f));
  D3D9Dev_SetRenderState(kD3D9RsFogEnd, FloatBits(1.0f));

  // Reads the device's current material into the record, so that the re-send below returns those
  // same values instead of whatever the record held before.
  D3D9Dev_GetMaterial(&S.Material);
  ResetStageCache();

  // The rest of the table's defaults.
  const GraphicsBackendState& screen = GetGraphicsBackendState();
  S.Viewport = {
      0,    0,   static_cast<DWORD>(screen.ScreenWidth), static_cast<DWORD>(screen.ScreenHeight),
      0.0f, 1.0f};
  for (IDirect3DSurface9*& target : S.RenderTargets) target = nullptr;
  S.RenderTargets[0] = h.CurrentTargetSurface();
  S.LastDrawFlags = 0;
  S.DrawStateDirty = 1;
  S.ResendAll = 0;
  // The record numbers cull modes in its own way: 0 here is none, which was sent to the device
  // above as 1.
  S.CullMode = 0;
  S.DepthBias = 0;
  S.FillMode = 3;
  S.FogEnable = 0;
  S.FogMode = 0;
  S.FogColour = 0;
  S.FogStart = 0.0f;
  S.FogEnd = 1.0f;
  S.HighestEnabledLight = 0;
  std::memset(S.LightEnabled, 0, sizeof S.LightEnabled);
  // Zeroing sets every light's Type to 0, the mark for never set, by which Restore skips it.
  std::memset(S.Lights, 0, sizeof S.Lights);
  S.LightingEnable = 1;
  S.MaxAnisotropyAll = 1;
  S.IndexBuffer = nullptr;
  S.VertexShaderIsBase = S.PixelShaderIsBase = 0;
  S.PixelShader = nullptr;
  S.VertexDeclaration = nullptr;
  S.VertexShader = nullptr;
  S.StreamSource = nullptr;
  S.StreamStride = 0;
  S.FVF = 0;
  S.ShadeMode = 1;
  std::memset(S.TexTransformEnable, 0, sizeof S.TexTransformEnable);
  S.SpecularEnable = 1;
  // The depth test starts on and depth writing off. These fields reach the device through Resend.
  S.ZEnable = 1;
  S.ZFunc = 4;
  S.ZWriteEnable = 0;
  // The texture binding's inputs.
  S.AlphaChannelFlag = S.SecondAlphaFlag = 0;
  S.AlphaTestMode = -1;
  S.AlphaTestRef = 0;
  S.BlendMode = 0;
  S.BlendDescriptionDirty = 1;
  S.TexturesChanged = 0;
  S.UseDiffuseFlag = S.UseAlphaFlag = 0;
  S.BlendGraphKind = 0;
  S.BlendBorderPosition = -1;
  S.DrawTexture = nullptr;
  S.BlendTexture = nullptr;
  Graphics_D3D9_VertexBatch_ResetFields();
  // Must stay after the sampler loop, which still needs the earlier mode to choose its filters.
  // From here on the per-sampler filters count.
  S.FilterModeAll = 3;

  Graphics_D3D9_DeviceState_Resend();
  GetD3D9ApiHooks().BeginScene();
  // The flags equal the `LastDrawFlags` of 0 set above; it is the raised `DrawStateDirty` that
  // makes the preparation run anyway.
  h.DrawPreparation(0);
  // The batch starts empty: no stray point waits at the screen origin.
  h.StartBatch();
  return 0;
}

// Hands setters their own cached values. Normally such a call would return at once, but
// `ResendAll` makes it reach the device. Matrices, lights and the fog mode, colour, range and
// density have no setter call here; Restore makes those calls.
int Graphics_D3D9_DeviceState_Resend() {
  if (NoDevice()) return -1;
  S.ResendAll = 1;
  S.DrawStateDirty = 1;
  Graphics_D3D9_DeviceState_SetFogEnable(S.FogEnable);
  Graphics_D3D9_DeviceState_SetViewport(S.Viewport);
  Graphics_D3D9_DeviceState_SetScissorRect(S.ScissorRect);
  Graphics_D3D9_DeviceState_SetDrawTexture(S.DrawTexture);
  // Comes before the texture binding and the cull mode because it overwrites stage states, clears
  // the shaders and sends cull mode 1; the later calls put the recorded state back on top.
  Graphics_D3D9_DeviceState_ApplyBaseStates();
  Graphics_D3D9_DeviceState_SetFilterMode(S.FilterModeAll);
  BindTexturesTwice();
  Graphics_D3D9_DeviceState_SetZEnable(S.ZEnable);
  Graphics_D3D9_DeviceState_SetZWriteEnable(S.ZWriteEnable);
  Graphics_D3D9_DeviceState_SetZFunc(S.ZFunc);
  Graphics_D3D9_DeviceState_SetDepthBias(S.DepthBias);
  Graphics_D3D9_DeviceState_SetFillMode(S.FillMode);
  Graphics_D3D9_DeviceState_SetCullMode(S.CullMode);
  Graphics_D3D9_DeviceState_SetShadeMode(S.ShadeMode);
  // The setter takes a reference and also writes `S.Material`, so it is given a copy that does not
  // change under it.
  const D3DMATERIAL9 material = S.Material;
  Graphics_D3D9_DeviceState_SetMaterial(material);
  Graphics_D3D9_DeviceState_SetSpecularEnable(S.SpecularEnable);
  Graphics_D3D9_DeviceState_SetUseVertexDiffuse(S.UseVertexDiffuse);
  Graphics_D3D9_DeviceState_SetUseVertexSpecular(S.UseVertexSpecular);
  // Comes after the setters, which mirror their state into these constants, so the block goes out
  // with final values.
  Graphics_D3D9_ShaderConstants_ResendAll(&D3D9ShaderConstants);
  // If the flag stayed up, every later setter would send its value even when nothing had changed.
  S.ResendAll = 0;
  return 0;
}

// Replays the record onto a re-created device, including what Resend leaves out, and then runs
// Resend itself. The order matters: the old batch goes first, matrices come before lights, and the
// full re-send comes last.
int Graphics_D3D9_DeviceState_Restore() {
  if (NoDevice()) return -1;
  D3D9DeviceStateHooks& h = Hooks();
  D3D9Dev_SetRenderState(kD3D9RsDitherEnable, 0);
  S.ResendAll = 1;
  S.DrawStateDirty = 1;
  // Cleared early because Resend passes this pointer to the draw texture's setter at the end.
  S.DrawTexture = nullptr;
  // Must come before the first setter call. Setters flush the pending batch, which would draw old
  // vertices on a device whose state is only partly restored.
  Graphics_D3D9_VertexBatch_Discard();

  S.BlendDescriptionDirty = 1;
  h.RestoreBlendDescription();
  Graphics_D3D9_DeviceState_SetCullMode(S.CullMode);
  Graphics_D3D9_DeviceState_SetFilterMode(S.FilterModeAll);
  Graphics_D3D9_DeviceState_SetShadeMode(S.ShadeMode);
  Graphics_D3D9_DeviceState_SetMaxAnisotropy(S.MaxAnisotropyAll, -1);
  Graphics_D3D9_DeviceState_SetCullMode(S.CullMode);
  for (int i = 0; i < 8; ++i) {
    Graphics_D3D9_DeviceState_SetTextureAddressU(S.AddressU[i], i);
    Graphics_D3D9_DeviceState_SetTextureAddressV(S.AddressV[i], i);
    Graphics_D3D9_DeviceState_SetTextureAddressW(S.AddressW[i], i);
  }
  // `TexTransform` holds eight matrices although `TexTransformEnable` has sixteen entries, so the
  // index must not pass 7. Each matrix is copied out first because the setter records into the
  // same array.
  for (int i = 0; i < 8; ++i) {
    float matrix[16];
    std::memcpy(matrix, S.TexTransform[i], sizeof matrix);
    Graphics_D3D9_DeviceState_SetTextureCoordTransform(S.TexTransformEnable[i], matrix, i);
  }
  Graphics_D3D9_DeviceState_SetFogEnable(S.FogEnable);
  Graphics_D3D9_DeviceState_SetFogMode(S.FogMode);
  Graphics_D3D9_DeviceState_SetFogColour(S.FogColour);
  Graphics_D3D9_DeviceState_SetFogRange(S.FogStart, S.FogEnd);
  Graphics_D3D9_DeviceState_SetFogDensity(S.FogDensity);
  Graphics_D3D9_DeviceState_SetZEnable(S.ZEnable);
  Graphics_D3D9_DeviceState_SetZWriteEnable(S.ZWriteEnable);
  Graphics_D3D9_DeviceState_SetZFunc(S.ZFunc);
  Graphics_D3D9_DeviceState_SetDepthBias(S.DepthBias);
  Graphics_D3D9_DeviceState_SetFillMode(S.FillMode);

  // The front end sends its world, view, pre-projection and projection matrices again.
  D3D9DeviceParts& parts = GetD3D9DeviceParts();
  // Of these matrices the record keeps only the view matrix, so they are asked for again. A kind
  // whose query returns a negative number is skipped. This has to precede the lights below, whose
  // view-space positions and directions are computed with the view matrix.
  for (int kind = 0; kind < 4; ++kind) {
    double matrix[16];
    if (parts.GetMatrix(kind, matrix) >= 0) parts.ResendMatrix(kind, matrix);
  }

  const D3DMATERIAL9 material = S.Material;
  Graphics_D3D9_DeviceState_SetMaterial(material);
  Graphics_D3D9_DeviceState_SetSpecularEnable(S.SpecularEnable);
  Graphics_D3D9_DeviceState_SetUseVertexDiffuse(S.UseVertexDiffuse);
  Graphics_D3D9_DeviceState_SetUseVertexSpecular(S.UseVertexSpecular);
  // Packs 0xAARRGGBB from an array that starts with red and ends with alpha, unlike
  // `TextureFactorColour`, which starts with blue. For example {1, 0.5, 0, 1} becomes 0xFFFF7F00.
  const unsigned ambient = static_cast<unsigned>(ClampColour(S.AmbientColour[3])) << 24 |
                           static_cast<unsigned>(ClampColour(S.AmbientColour[0])) << 16 |
                           static_cast<unsigned>(ClampColour(S.AmbientColour[1])) << 8 |
                           static_cast<unsigned>(ClampColour(S.AmbientColour[2]));
  Graphics_D3D9_DeviceState_SetAmbientColour(ambient);
  Graphics_D3D9_DeviceState_SetLighting(S.LightingEnable);
  for (int i = 0; i < kD3D9Lights; ++i) {
    if (S.Lights[i].Type == 0) continue;
    const D3DLIGHT9 light = S.Lights[i];
    // Properties go before the enable flag, because Direct3D 9 gives an index that is enabled
    // without properties a default light. Lights that are switched off are sent too, so they can
    // be enabled later without being set again.
    Graphics_D3D9_DeviceState_SetLight(i, light);
    Graphics_D3D9_DeviceState_SetLightEnable(i, S.LightEnabled[i]);
  }

  // Left, top, right and bottom. The cached viewport size is the starting answer, for example {0,
  // 0, 640, 480}, and holds if the call leaves the array untouched. Viewport and scissor then
  // share the same area.
  int area[4] = {0, 0, static_cast<int>(S.Viewport.Width), static_cast<int>(S.Viewport.Height)};
  parts.GetDrawArea(area);
  Graphics_D3D9_DeviceState_SetViewportRect(area[0], area[1], area[2], area[3]);
  const RECT scissor{area[0], area[1], area[2], area[3]};
  Graphics_D3D9_DeviceState_SetScissorRect(scissor);
  Graphics_D3D9_DeviceState_ResetTexCoordIndex();
  BindTexturesTwice();
  // Runs last because it reads the viewport, scissor rectangle and material that the calls above
  // have just recorded.
  Graphics_D3D9_DeviceState_Resend();
  S.ResendAll = 0;
  return 0;
}

}  // namespace ZeDod
