// The Direct3D 9 back end's drawing half joined to the front end: the switch's entries of the
// vertex batch, the pools, the graph textures and uploads, fills, graph copies and the point
// blit (thin adapters turn the front end's handles into the back end's records), the device's
// parts for textures and pools around a re-creation, and the front end as the draw
// preparation and the batch read it.
#include "ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9Connect.h"

#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/DevicePointBlit.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdSystemWin/ZdSystemWin.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DrawPreparation.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9GraphTextures.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9SysMemPools.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9VertexBatch.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphTransfer.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"

namespace ZeDod {

namespace {

GraphRecord* GraphOf(int handle) { return handle > 0 ? GetGraphRecord(handle, 0) : nullptr; }

int BlitGraphEntry(int x, int y, int graph, int transparent) {
  return Graphics_D3D9_BlitGraph(x, y, static_cast<float>(x), static_cast<float>(y), GraphOf(graph),
                                 GraphOf(GetDrawSettings().BlendGraph), transparent, 1);
}

int BltImageToGraphEntry(const RECT* sourceRect, int destX, int destY, int graph, const void* image,
                         const void* alpha, int, int useColourKey, int wholeSharedImage, int onLoaderThread) {
  const GraphRecord* record = GetGraphRecord(graph, onLoaderThread);
  if (record == nullptr || record->Shared == nullptr) return -1;
  return Graphics_D3D9_BltBmpOrBaseImageToGraph3(sourceRect, destX, destY, record, static_cast<const BaseImage*>(image),
                                                 static_cast<const BaseImage*>(alpha), useColourKey, 0,
                                                 wholeSharedImage, onLoaderThread);
}

int BltGraphToGraphEntry(void* destination, void* source, int sourceHandle, int surface, int mipLevel, int x1, int y1,
                         int x2, int y2, int destX, int destY) {
  const RECT rect{x1, y1, x2, y2};
  return Graphics_D3D9_BltGraphToGraph(static_cast<const GraphRecord*>(destination),
                                       static_cast<const GraphRecord*>(source), sourceHandle, surface, mipLevel, rect,
                                       destX, destY);
}

void ConnectEntries() {
  GraphicsDeviceBackend& backend = Direct3D9Backend();
  // The pools keep their entries over a device re-creation; the end of the back end empties them.
  backend.Terminate = [] {
    const int result = Graphics_D3D9_Terminate();
    Graphics_D3D9_SysMemTexturePool_ReleaseAll();
    return result;
  };
  backend.VertexBatch_Flush = Graphics_D3D9_VertexBatch_Flush;
  backend.VertexBatch_FlushTarget = [](int, int onLoaderThread) { return Graphics_D3D9_VertexBatch_Flush(onLoaderThread); };
  backend.SysMemTexturePool_Trim = [] {
    Graphics_D3D9_SysMemTexturePool_TrimTextures();
    Graphics_D3D9_SysMemTexturePool_TrimSurfaces();
    return 0;
  };
  backend.SysMemTexturePool_ReleaseAll = Graphics_D3D9_SysMemTexturePool_ReleaseAll;
  backend.BlitGraph = BlitGraphEntry;
  backend.GraphTexture_Create = [](void* shared, int onLoaderThread) {
    return Graphics_D3D9_GraphTexture_Create(static_cast<GraphSharedImage*>(shared), onLoaderThread);
  };
  backend.GraphTexture_Release = [](void* shared) {
    return Graphics_D3D9_GraphTexture_Release(static_cast<GraphSharedImage*>(shared));
  };
  backend.BltBmpOrBaseImageToGraph3 = BltImageToGraphEntry;
  backend.GetGraphTransferFormat = [](void* shared, int imageFormat, int alphaFormat, int* decodeImage,
                                      int* decodeAlpha) {
    return Graphics_D3D9_GetGraphTransferFormat(static_cast<const GraphSharedImage*>(shared), imageFormat, decodeImage,
                                                alphaFormat, decodeAlpha);
  };
  backend.FillGraph = [](void* graph, int r, int g, int b, int a) {
    return Graphics_D3D9_FillGraph(static_cast<const GraphRecord*>(graph), r, g, b, a, 0);
  };
  backend.BltGraphToGraph = BltGraphToGraphEntry;
  backend.CopySurfaceToGraph = [](void* shared, const void* surface) {
    return Graphics_D3D9_CopySurfaceToGraph(static_cast<IDirect3DSurface9*>(const_cast<void*>(surface)),
                                            static_cast<const GraphSharedImage*>(shared));
  };
  backend.UpdateDiffuseColour = [] {
    const DrawSettings& d = GetDrawSettings();
    D3D9VertexBatch.DiffuseColour = GetDrawDiffuseColour(d.BlendMode, d.BlendParam, d.Brightness, 0);
    return 0;
  };
}

void ConnectDeviceParts() {
  D3D9DeviceParts& parts = GetD3D9DeviceParts();
  parts.GraphTextures_ReleaseAll = Graphics_D3D9_GraphTextures_ReleaseAllGraphs;
  parts.GraphTextures_RestoreAll = Graphics_D3D9_GraphTextures_RestoreAllGraphs;
  parts.SysMemPools_ReleaseAll = Graphics_D3D9_SysMemTexturePool_ReleaseObjects;
  parts.SysMemPools_RestoreAll = Graphics_D3D9_SysMemTexturePool_RecreateObjects;
  parts.EndScene = Graphics_D3D9_EndScene;
  // The defaults' batch part: the batch reset, the scene open and a preparation with flag word
  // 0 (the state cache's defaults take this slot over with their own, which does the same).
  if (parts.DeviceState_SetDefaults == nullptr) {
    parts.DeviceState_SetDefaults = [] {
      Graphics_D3D9_VertexBatch_Reset();
      const DrawSettings& d = GetDrawSettings();
      D3D9VertexBatch.DiffuseColour = GetDrawDiffuseColour(d.BlendMode, d.BlendParam, d.Brightness, 0);
      Graphics_D3D9_BeginScene();
      return Graphics_D3D9_DrawPreparation(0);
    };
  }

  D3D9ApiHooks& hooks = GetD3D9ApiHooks();
  hooks.BeginScene = Graphics_D3D9_BeginScene;
  hooks.EndScene = Graphics_D3D9_EndScene;
  hooks.ProcessWindowMessages = ProcessWindowMessages;
  hooks.GetTimeMilliseconds = GetTimeMilliseconds;
  hooks.SysMemPool_GetSurface = [](int width, int height, D3DFORMAT format, IDirect3DSurface9** surface) {
    const int entry = Graphics_D3D9_SysMemTexturePool_GetSurface(width, height, format, 0);
    if (entry >= 0) *surface = SysMemSurfacePool.Entries[entry].Object;
    return SysMemPoolWaitAnswer(entry, SysMemSurfacePool.LastRefusal);
  };
  hooks.SysMemPool_ReturnSurface = [](int entry) { Graphics_D3D9_SysMemTexturePool_ReturnSurface(entry, 0); };

  D3D9GraphTextureParts& textures = GetD3D9GraphTextureParts();
  textures.FlushBatch = Graphics_D3D9_VertexBatch_Flush;
  textures.EndScene = Graphics_D3D9_EndScene;
  textures.ForgetTexture = Graphics_D3D9_VertexBatch_ForgetTexture;
  textures.LockDrawTargetPixels = LockDrawTargetPixels;
  textures.UnlockDrawTargetPixels = UnlockDrawTargetPixels;
  textures.TransferImageToGraph = [](const BaseImage* image, int destX, int destY, const GraphRecord* graph) {
    const RECT all{0, 0, image->Width, image->Height};
    return TransferBaseImageToGraph(&all, destX, destY, graph->Header.Handle, image, nullptr, 0, 0, 0, 0);
  };
}

// The state cache's defaults reset the batch and run the preparation through these. The
// batch's vertex type and the preparation's setters join the cache together with its defaults
// and re-send (until then the cache would keep states of a device that is gone).
void ConnectStateCache() {
  D3D9DeviceStateHooks& hooks = GetD3D9DeviceStateHooks();
  hooks.PrefillBatch = Graphics_D3D9_VertexBatch_Prefill;
  hooks.ResetBatchFields = Graphics_D3D9_VertexBatch_ResetFields;
  hooks.StartBatch = Graphics_D3D9_VertexBatch_Start;
  hooks.DiscardBatch = Graphics_D3D9_VertexBatch_Discard;
  hooks.DrawPreparation = Graphics_D3D9_DrawPreparation;
}

void ConnectFrontEnd() {
  D3D9VertexBatchParts& batch = GetD3D9VertexBatchParts();
  batch.IsWindowDestroyed = IsWindowDestroyed;
  batch.CountDrawCall = [] { ++GetGraphicsState().FrameDrawCalls; };
  batch.SettingsChanged = [] { return GetDrawStateExtras().SettingsChanged; };
  batch.Depth2D = [] { return GetDrawSettings().Depth2DValue; };
  batch.DrawArea = [](int area[4]) {
    const DrawSettings& d = GetDrawSettings();
    for (int i = 0; i < 4; ++i) area[i] = d.DrawArea[i];
  };
  batch.DrawAreaF = [](float area[4]) {
    const DrawSettings& d = GetDrawSettings();
    for (int i = 0; i < 4; ++i) area[i] = d.DrawAreaF[i];
  };

  D3D9DrawFrontEnd& front = GetD3D9DrawFrontEnd();
  front.SettingsChanged = [] { return GetDrawStateExtras().SettingsChanged; };
  front.ClearSettingsChanged = [] { GetDrawStateExtras().SettingsChanged = 0; };
  front.BlendMode = [] { return GetDrawSettings().BlendMode; };
  front.Brightness = [] { return GetDrawSettings().Brightness; };
  front.FilterMode = [] { return GetDrawSettings().SamplingMode; };
  front.MaxAnisotropy = [] { return GetDrawSettings().MaxAnisotropy; };
  front.AlphaTestMode = [] { return GetDrawSettings().AlphaTestMode; };
  front.AlphaTestRef = [] { return GetDrawSettings().AlphaTestRef; };
  front.LightingOff = [] { return GetLightTable().LightingDisabled; };
  front.AnyLightEnabled = [] { return GetLightTable().DeviceCount > 0 || GetLightTable().Changed ? 1 : 0; };
  front.ApplyLights = [] { ApplyLightsToDevice(); };
  front.TakeMaterialChange = [](D3DMATERIAL9* material) {
    MaterialState& m = GetDraw3DState().Material;
    if (!m.Changed) return 0;
    m.Changed = 0;
    *material = {{m.Diffuse[0], m.Diffuse[1], m.Diffuse[2], m.Diffuse[3]},
                 {m.Ambient[0], m.Ambient[1], m.Ambient[2], m.Ambient[3]},
                 {m.Specular[0], m.Specular[1], m.Specular[2], m.Specular[3]},
                 {m.Emissive[0], m.Emissive[1], m.Emissive[2], m.Emissive[3]},
                 m.Power};
    return 1;
  };
  front.DepthSettings = [](int threeD, int settings[4]) {
    const DrawSettings& d = GetDrawSettings();
    for (int i = 0; i < 4; ++i) settings[i] = threeD ? d.Depth3D[i] : d.Depth2D[i];
  };
  front.FillMode = [] { return GetDrawSettings().FillMode; };
  front.FogEnable = [] { return GetDrawSettings().FogEnable; };
  front.CullMode = [] { return GetDrawSettings().CullMode; };
  front.AddressModes = [](int u[8], int v[8]) {
    const DrawSettings& d = GetDrawSettings();
    for (int i = 0; i < 8; ++i) {
      u[i] = d.AddressU[i];
      v[i] = d.AddressV[i];
    }
  };
}

}  // namespace

void ConnectDirect3D9DrawingHalf() {
  ConnectEntries();
  ConnectDeviceParts();
  ConnectFrontEnd();
  ConnectStateCache();
  InstallD3D9PointBlitBatch();
}

}  // namespace ZeDod
