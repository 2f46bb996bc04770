// The Direct3D 9 back end behind the front end's switch: its device entries fill the switch's
// record, and the device reaches the front end's screen size, draw targets, clip, graph
// restore, mask screen and input devices through its parts; the draw targets, read-back,
// present and draw-setting entries read the draw settings through theirs; the drawing half
// (batch, pools, graph textures) joins in D3D9DrawingConnect.cpp. Drawing entries without a
// body yet stay the switch's "nothing drawn" answers.
#include "ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9Connect.h"

#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdInputWin/ZdInputWin.h"
#include "ZeDodSource/Windows/ZdModelD3D9/ModelD3D9.h"
#include <cstddef>
#include <cstring>

#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DrawTarget.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DrawTargetRead.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9GraphTextures.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9PlatformEntries.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Present.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderPack.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderConstants.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9TextureBinding.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdGraphics/GraphRestore.h"
#include "ZeDodSource/ZdMask/ZdMask.h"

namespace ZeDod {

// The front end's light goes to the device as it stands.
static_assert(sizeof(LightDescription) == sizeof(D3DLIGHT9));
// Equal sizes would still let two reordered fields through. SetLight copies the bytes unconverted,
// so an inner field and the closing one are pinned to their offsets as well.
static_assert(offsetof(LightDescription, Direction) == offsetof(D3DLIGHT9, Direction));
static_assert(offsetof(LightDescription, Phi) == offsetof(D3DLIGHT9, Phi));

namespace {

// Screen handles (zero or negative) and handles of another type give null, so callers can pass a
// draw target straight in and read null as "not a graph". The type is tested before the record is
// asked for.
GraphRecord* TargetGraphOf(int handle) {
  return handle > 0 && HandleValueType(handle) == HANDLETYPE_GRAPH ? GetGraphRecord(handle, 0) : nullptr;
}

}  // namespace

namespace {

// Works like TargetGraphOf for the other kind of target: at most one of the two finds a record for
// a given handle, which is why SetDrawTargetEntry can pass both results on.
D3D9ShadowMapRecord* ShadowMapOf(int handle) {
  if (handle <= 0 || HandleValueType(handle) != HANDLETYPE_SHADOWMAP) return nullptr;
  return D3D9ShadowMapPartOf(GetShadowMapRecord(handle));
}

// The graph bound as render target 0 last: its multisample surface is resolved when it goes.
int g_boundTarget = -2;

// Binds a target and tells the back end which graph is being left. The old record has to be looked
// up before g_boundTarget is overwritten, or the new graph would be reported as the old one. Going
// from a graph to screen -2, for example, passes null as the new graph and the old graph's record
// as the previous one. The third parameter, the mip level, is ignored.
int SetDrawTargetEntry(int target, int surface, int) {
  const GraphRecord* previous = TargetGraphOf(g_boundTarget);
  g_boundTarget = target;
  const int result = Graphics_D3D9_SetDrawTarget(surface, TargetGraphOf(target), previous, ShadowMapOf(target));
  // The alpha flag is refreshed after the bind, whatever the bind returned; the caller still gets
  // the bind's own result.
  Graphics_D3D9_UpdateDrawTargetAlphaFlag();
  return result;
}

// The lock of what the front end resolved: a screen handle locks the screen; a graph locks
// the texture piece its rectangle lies in, the rectangle moved from the graph's place into the
// piece's. Only level 0 of a graph's textures is a surface here.
int LockDrawTargetEntry(const RECT* area, void* image, int target, int surface, int mipLevel, int readOnly) {
  auto* out = static_cast<BaseImage*>(image);
  if (area == nullptr) return -1;
  // Screens have no pieces, so the rectangle goes on unmoved with no graph, surface 0 and piece 0.
  if (target <= 0) return Graphics_D3D9_LockDrawTarget(*area, out, nullptr, 0, readOnly, 0);
  const GraphRecord* graph = TargetGraphOf(target);
  if (graph == nullptr || graph->Shared == nullptr || mipLevel > 0) return -1;
  for (int i = 0; i < graph->TileCount; ++i) {
    const GraphTileDrawRecord& tile = graph->Tiles[i];
    // The rectangle must lie wholly inside one tile. Right and bottom are exclusive edges, so
    // touching the tile's end is allowed: a tile at DestX 0 with width 256 accepts right = 256 and
    // passes over right = 257.
    if (area->left < tile.DestX || area->top < tile.DestY || area->right > tile.DestX + tile.Width ||
        area->bottom > tile.DestY + tile.Height)
      continue;
    // Offset from graph coordinates to piece coordinates. With DestX 256 and SourceX 0, dx is
    // -256, and an area from 300 to 340 becomes 44 to 84 in the piece.
    const int dx = tile.SourceX - tile.DestX, dy = tile.SourceY - tile.DestY;
    const RECT inPiece{area->left + dx, area->top + dy, area->right + dx, area->bottom + dy};
    // The piece's index comes from pointer subtraction, so tile.Piece has to point into this same
    // Shared->Pieces array.
    const int piece = static_cast<int>(tile.Piece - graph->Shared->Pieces);
    return Graphics_D3D9_LockDrawTarget(inPiece, out, graph, surface, readOnly, piece);
  }
  // Reached when no single tile holds the area, which includes an area that straddles two tiles:
  // it is refused, not split.
  return -1;
}

// The front end releases a shadow map's device objects through one slot: the other back
// end's release (which answers only while its device is active) goes on after this one.
void (*g_otherShadowMapRelease)(ShadowMapHandleRecord*) = nullptr;
// Installed in the module host's slot by ConnectFrontEndReads. This back end's part is released
// only while the graphics interface in use is 1; the chained release is called in either case, if
// there is one.
void ReleaseShadowMapDevice(ShadowMapHandleRecord* record) {
  if (GetGraphicsApi() == 1) Graphics_D3D9_ShadowMap_Release(D3D9ShadowMapPartOf(record));
  if (g_otherShadowMapRelease != nullptr) g_otherShadowMapRelease(record);
}

// Kind 1 takes its first value from the stored border setting and ignores param; other kinds use
// param as given. The border range goes along in both cases. The array lives on this call's stack,
// so its address must not be kept.
int SetBlendGraphEntry(int graph, int param, int kind) {
  const DrawSettings& d = GetDrawSettings();
  const int values[2] = {kind == 1 ? d.BlendGraphBorderParam : param, d.BlendGraphBorderRange};
  return Graphics_D3D9_SetBlendGraph(TargetGraphOf(graph), kind, values);
}

void ConnectDrawTargetsAndEntries() {
  GraphicsDeviceBackend& backend = Direct3D9Backend();
  // The draw states are put back after the present even when it failed, and the present's result
  // is held over that step so the caller still sees it.
  backend.Present = [] {
    const int result = Graphics_D3D9_Present();
    Graphics_Backend_ReapplyDrawStatesAfterPresent();
    return result;
  };
  backend.ClearDrawTarget = Graphics_D3D9_ClearDrawTarget;
  backend.SetDrawTarget = SetDrawTargetEntry;
  backend.StartFrontScreenTimer = Graphics_D3D9_StartFrontScreenTimer;
  // The rectangle's four values are dropped because the back end's function takes none; the
  // DrawArea part set in ConnectFrontEndReads hands out the front end's current one.
  backend.SetDrawArea = [](int, int, int, int) { return Graphics_D3D9_SetDrawArea(); };
  backend.LockDrawTarget = LockDrawTargetEntry;
  backend.UnlockDrawTarget = Graphics_D3D9_UnlockDrawTarget;
  backend.GetPixel = [](int x, int y) { return static_cast<int>(Graphics_D3D9_GetPixel(x, y)); };
  backend.SetRenderTargetSlot = [](int slot, int graph) {
    // A slot out of range reads record 0 to stay inside the array, but the slot number itself is
    // passed on unchanged, so -1 still reaches the back end as -1.
    const RenderTargetSlot& kept = GetGraphicsState().Slots[slot >= 0 && slot < MaxRenderTargetSlots ? slot : 0];
    // Slot 0 is the draw target proper and takes the same path as SetDrawTarget, so that
    // g_boundTarget stays in step and the graph being left is handed over.
    if (slot == 0) return SetDrawTargetEntry(graph, kept.Surface, kept.MipLevel);
    const int result = Graphics_D3D9_SetRenderTargetSlot(slot, graph, kept.Surface);
    Graphics_D3D9_UpdateDrawTargetAlphaFlag();
    return result;
  };
  backend.SubBackBuffer_Setup = Graphics_D3D9_SubBackBuffer_Setup;
  // A depth graph: none, or a render target with its own depth surface.
  backend.ValidateDrawTargetGraph = [](void* shared) {
    const auto* image = static_cast<const GraphSharedImage*>(shared);
    if (image == nullptr) return 0;
    // The piece count is tested first so that an image without pieces never has Pieces[0] read; it
    // then fails the check below with -1. Only the first piece is examined.
    const D3D9TextureObjects* o = image->PieceCount > 0 ? D3D9TextureObjectsOf(&image->Pieces[0]) : nullptr;
    return image->Request.DrawTarget != 0 && o != nullptr && o->MultisampleDepth != nullptr ? 0 : -1;
  };
  backend.ReapplyDrawStates = Graphics_D3D9_ReapplyDrawStates;
  backend.InvalidateDrawStates = Graphics_D3D9_InvalidateDrawStates;
  backend.UpdateDiffuseColour = Graphics_D3D9_UpdateDiffuseColour;
  backend.SetTextureFilterMode = Graphics_D3D9_SetTextureFilterMode;
  backend.SetAdditiveColour = [](int, int, int) { return Graphics_D3D9_SetAdditiveColour(); };
  backend.SetBlendGraph = SetBlendGraphEntry;
  backend.SetMaxAnisotropy = Graphics_D3D9_SetMaxAnisotropy;
  backend.SetWorldMatrix = [](const void* m) { return Graphics_D3D9_SetWorldMatrix(static_cast<const float*>(m)); };
  backend.SetViewMatrix = [](const void* m) { return Graphics_D3D9_SetViewMatrix(static_cast<const float*>(m)); };
  // These two copy the slots filled just above, so they must stay after those assignments.
  backend.ApplyWorldMatrix = backend.SetWorldMatrix;
  backend.ApplyViewMatrix = backend.SetViewMatrix;
  // While Projection2DCurrent is set, null goes to the device in place of the caller's matrix.
  // Mark2DProjectionChanged, connected below, clears that flag, after which the caller's matrix is
  // passed again.
  backend.ApplyProjectionMatrix = [](const void* m) {
    return Graphics_D3D9_ApplyProjectionMatrix(GetDrawSettings().Projection2DCurrent ? nullptr
                                                                                      : static_cast<const float*>(m));
  };
  backend.SetTextureAddressModeUV = Graphics_D3D9_SetTextureAddressModeUV;
  backend.SetTextureCoordTransform = [](int enable, const void* m) {
    return Graphics_D3D9_SetTextureCoordTransform(enable, static_cast<const float*>(m), -1);
  };
  backend.SetFogEnable = Graphics_D3D9_SetFogEnable;
  backend.SetFogMode = Graphics_D3D9_SetFogMode;
  backend.SetFogColour = [](int r, int g, int b) {
    // Packs the colour as 0x00RRGGBB: 255, 128, 0 gives 0xFF8000. Each part is masked to 8 bits,
    // so 256 wraps to 0 instead of spilling into its neighbour.
    return Graphics_D3D9_SetFogColour(static_cast<unsigned>((r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF)));
  };
  backend.SetFogRange = Graphics_D3D9_SetFogRange;
  backend.SyncFogEnable = Graphics_D3D9_SyncFogEnable;
  backend.SetLightingEnable = Graphics_D3D9_SetLightingEnable;
  backend.SetLight = [](int index, const void* light) {
    if (light == nullptr) return -1;
    D3DLIGHT9 device{};
    // A byte copy into a real D3DLIGHT9, which holds only as long as the layout assertions at the
    // top of the file do.
    std::memcpy(&device, light, sizeof device);
    return Graphics_D3D9_SetLight(index, device);
  };
  backend.SetLightEnable = Graphics_D3D9_SetLightEnable;
  backend.UpdateShadowMapParams = Graphics_D3D9_UpdateShadowMapParams;
  backend.UpdateShadowMapTextures = Graphics_D3D9_UpdateShadowMapTextures;
  backend.UpdateShaderSelect = Graphics_D3D9_UpdateShaderSelect;
  backend.GetShaderModelVersion = Graphics_D3D9_GetShaderModelVersion;
}

// The draw targets, read-back, present and draw-setting entries read the front end through
// these.
void ConnectFrontEndReads() {
  // The functions stored here read the front end's state at the time of each call, so later
  // changes to the settings are seen without connecting again.
  D3D9DrawTargetParts& targets = GetD3D9DrawTargetParts();
  targets.DrawScreen = [](int* surface) {
    const DrawSettings& d = GetDrawSettings();
    *surface = d.DrawTargetSurface;
    return d.DrawTarget;
  };
  targets.Graph = TargetGraphOf;
  targets.ShadowMap = ShadowMapOf;
  targets.DrawScreenSize = [](int* width, int* height) {
    *width = GetGraphicsState().DrawScreenWidth;
    *height = GetGraphicsState().DrawScreenHeight;
  };
  targets.DrawArea = [](int area[4]) {
    const int* d = GetDrawSettings().DrawArea;
    for (int i = 0; i < 4; ++i) area[i] = d[i];
  };
  targets.BackgroundColour = [](int rgba[4]) {
    const DrawStateExtras& e = GetDrawStateExtras();
    for (int i = 0; i < 4; ++i) rgba[i] = e.ClearColour[i];
  };
  // The slot is used as an index unchecked, so the caller must keep it from 0 to
  // MaxRenderTargetSlots - 1.
  targets.RenderTargetSlot = [](int slot, int* graph, int* surface) {
    const RenderTargetSlot& s = GetGraphicsState().Slots[slot];
    *graph = s.Handle;
    *surface = s.Surface;
  };
  targets.StoreRenderTargetSlot = [](int slot, int graph, int surface) {
    // Replaces the whole record, so the mip level goes back to 0 and none is left over from an
    // earlier target.
    GetGraphicsState().Slots[slot] = {graph, surface, 0};
  };
  targets.DrawTargetAlpha = [] { return GetDrawSettings().DrawTargetAlpha; };
  targets.SetDrawTargetAlpha = [](int flag) { GetDrawSettings().DrawTargetAlpha = flag; };
  targets.MarkSettingsChanged = [] { GetDrawStateExtras().SettingsChanged = 1; };
  targets.Mark2DProjectionChanged = [] { GetDrawSettings().Projection2DCurrent = 0; };
  targets.MaskActive = IsMaskScreenActive;

  D3D9ReadParts& read = GetD3D9ReadParts();
  read.LockDrawTargetPixels = LockDrawTargetPixels;
  read.UnlockDrawTargetPixels = UnlockDrawTargetPixels;

  // The host's function is looked up on each call, not copied here, so the host may fill or change
  // its slot after this connection.
  GetD3D9PresentParts().IsAppActive = [] { return GetGraphicsModuleHost().IsAppActive(); };
  D3D9ApiHooks& api = GetD3D9ApiHooks();
  api.FrontScreenIsDrawTarget = [] { return GetDrawTarget() == FrontScreenHandle ? 1 : 0; };
  api.PresentScreenWithSubBackBuffer = PresentScreenWithSubBackBuffer;

  D3D9EntryParts& entries = GetD3D9EntryParts();
  entries.BlendModeAndParam = [](int* mode, int* param) {
    *mode = GetDrawSettings().BlendMode;
    *param = GetDrawSettings().BlendParam;
  };
  entries.Brightness = [] { return GetDrawSettings().Brightness; };
  entries.AdditiveColour = [](int rgb[3]) {
    for (int i = 0; i < 3; ++i) rgb[i] = GetDrawSettings().Additive[i];
  };
  // -1 stands for no blend graph; 0 is not used for it here.
  entries.ClearBlendGraph = [] { GetDrawSettings().BlendGraph = -1; };
  entries.FogEnable = [] { return GetDrawSettings().FogEnable; };
  entries.ShadowMapSlots = [](int handles[3]) {
    for (int i = 0; i < 3; ++i) handles[i] = GetDraw3DState().Shaders.ShadowMapSlots[i];
  };
  // The front end keeps no per-light choice of shadow maps: every enabled light uses them all.
  entries.EnabledLights = [](int lights[3], int slotUse[3]) {
    // Capped at 3 because both output arrays hold three entries. With a DeviceCount of 5 the
    // result is 3, with lights 0, 1 and 2.
    const int count = GetLightTable().DeviceCount < 3 ? GetLightTable().DeviceCount : 3;
    for (int i = 0; i < count; ++i) {
      lights[i] = i;
      // 7 sets the three low bits, one for each of the three shadow map slots.
      slotUse[i] = 7;
    }
    return count;
  };

  // Shadow maps: their textures in texture stages, their device objects around a re-creation
  // and at the handle's release.
  GetD3D9TextureBindingHooks().ShadowMapTexture = [](int handle) -> IDirect3DBaseTexture9* {
    const D3D9ShadowMapRecord* map = ShadowMapOf(handle);
    return map != nullptr ? map->Texture : nullptr;
  };
  GraphicsModuleHost& module = GetGraphicsModuleHost();
  // Guards against connecting twice: without the test, the second run would save
  // ReleaseShadowMapDevice as its own successor, and a release would then call itself without end.
  // What is saved is whatever the slot holds at this moment, so a release installed later replaces
  // this one instead of being chained.
  if (module.ReleaseShadowMapDevice != ReleaseShadowMapDevice) g_otherShadowMapRelease = module.ReleaseShadowMapDevice;
  module.ReleaseShadowMapDevice = ReleaseShadowMapDevice;
}

}  // namespace

// Connects both directions: the backend record holds what the front end calls, while the parts and
// hooks hold what the device calls back. The device entries are only stored here, not run.
void ConnectDirect3D9Backend() {
  GraphicsDeviceBackend& backend = Direct3D9Backend();
  backend.Device_Setup = Graphics_D3D9_Device_Setup;
  backend.Device_Prepare = Graphics_D3D9_Device_Prepare;
  backend.Device_SetDefaultStates = Graphics_D3D9_Device_SetDefaultStates;
  backend.Device_Recreate = Graphics_D3D9_Device_Recreate;
  backend.Device_Release = Graphics_D3D9_Device_Release;
  backend.Device_Exists = Graphics_D3D9_Device_Exists;
  backend.Device_CheckLost = Graphics_D3D9_Device_CheckLost;
  backend.Terminate = Graphics_D3D9_Terminate;
  backend.SetDialogBoxMode = Graphics_D3D9_SetDialogBoxMode;

  D3D9DeviceParts& parts = GetD3D9DeviceParts();
  parts.SetRenderTargetSlot = SetRenderTargetSlot;
  parts.GetRenderTargetSlot = [](int slot, int* graph, int* surface) {
    if (slot < 0 || slot >= MaxRenderTargetSlots) return -1;
    const RenderTargetSlot& s = GetGraphicsState().Slots[slot];
    // An empty slot above 0 answers -1 like one out of range, and the outputs are left untouched.
    // Slot 0 is answered even with handle 0, since that can be a screen.
    if (slot > 0 && s.Handle == 0) return -1;
    *graph = s.Handle;
    *surface = s.Surface;
    return 0;
  };
  parts.RunGraphRestore = [] {
    RunGraphRestore();
    return 0;
  };
  parts.SetDrawClipRect = SetDrawClipRect;
  parts.GetDrawArea = [](int area[4]) {
    const int* d = GetDrawSettings().DrawArea;
    for (int i = 0; i < 4; ++i) area[i] = d[i];
    return 0;
  };
  parts.CloseInputDevices = CloseInputDevices;
  parts.OpenInputDevices = OpenInputDevices;
  ConnectD3D9ShaderParts();

  D3D9DeviceStateHooks& state = GetD3D9DeviceStateHooks();
  state.InvalidateStateCache = InvalidateStateCache;
  // Hands out the front end's own array, not a copy, so writes through the pointer change the draw
  // settings. Any axis other than 0 or 1 gives W.
  state.FrontAddressModes = [](int axis) -> int* {
    DrawSettings& d = GetDrawSettings();
    return axis == 0 ? d.AddressU : axis == 1 ? d.AddressV : d.AddressW;
  };

  // The device's first clears show the program's background colour, as the other paths do.
  GetD3D9ApiHooks().GetBackgroundColour = [](int rgb[3]) {
    const DrawStateExtras& e = GetDrawStateExtras();
    for (int i = 0; i < 3; ++i) rgb[i] = e.ClearColour[i];
    // The colour is written in both cases; the result tells whether the program set one (0) or not
    // (-1).
    return e.ClearColourGiven ? 0 : -1;
  };

  ConnectDirect3D9DrawingHalf();
  ConnectDrawTargetsAndEntries();
  ConnectFrontEndReads();
  ConnectModelD3D9Backend();
  ConnectD3D9ShaderHandles();
  ConnectD3D9DrawStateParts();
}

}  // namespace ZeDod
