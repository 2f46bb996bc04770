// The Direct3D 11 back end behind the front end's switch: its entries fill the switch's record
// (thin adapters turn the front end's handles and argument lists into the back end's), the
// drawing half joins the device-state half, and the back end reaches the front end's flush,
// state cache, draw settings and draw-call counter.
#include "ZeDodSource/Windows/ZdGraphicsD3D11/Connect/D3D11Connect.h"

#include <cstddef>
#include <cstring>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Device.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DrawConnect.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DrawPreparation.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DrawTarget.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DrawTargetRead.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11HandleParts.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11ImageDraw.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11PlatformEntries.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11ShapeDraw.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11StateEntries.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11SwapChain.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Texture.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11VertexBatch.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/ZdGraphicsD3D11.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/DevicePointBlit.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdInputWin/ZdInputWin.h"
#include "ZeDodSource/Windows/ZdModelD3D11/ModelD3D11.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdGraphics/GraphRestore.h"
#include "ZeDodSource/ZdGraphics/SoftwareDraw.h"
#include "ZeDodSource/ZdModel/ZdModel.h"

namespace ZeDod {

// The front end's light goes to the device as it stands.
static_assert(sizeof(LightDescription) == sizeof(D3D11LightRecord));
static_assert(offsetof(LightDescription, Direction) == offsetof(D3D11LightRecord, Direction));
static_assert(offsetof(LightDescription, Phi) == offsetof(D3D11LightRecord, Phi));

namespace {

// A graph handle as the back end takes it; screens and stale handles give none.
GraphRecord* GraphOf(int handle) { return handle > 0 ? GetGraphRecord(handle, 0) : nullptr; }
GraphSharedImage* SharedOf(int handle) {
  GraphRecord* graph = GraphOf(handle);
  return graph != nullptr ? graph->Shared : nullptr;
}
// The blend graph the front end has set for the next draws (none: -1 or 0).
const GraphRecord* CurrentBlendGraph() { return GraphOf(GetDrawSettings().BlendGraph); }

std::uint32_t TransparentFlag(int transparent) { return transparent ? kDrawFlagTransparent : 0u; }

int ClearDrawTargetEntry(const RECT*) { return Graphics_D3D11_ClearDrawTarget(GetDrawStateExtras().ClearColour); }

int SetDrawTargetEntry(int target, int surface, int mipLevel) {
  // The screen (-2, -4) binds the sub back buffer or the window's buffer: no graph.
  return Graphics_D3D11_SetDrawTarget(SharedOf(target), surface, mipLevel, nullptr);
}

// The lock of what the front end resolved: a screen handle locks the screen; a graph locks the
// texture piece its rectangle lies in, the rectangle moved from the graph's place into the
// piece's (a graph cut from a bigger one starts inside its texture). A rectangle across two
// pieces has no one texture to read: -1.
int LockDrawTargetEntry(const RECT* area, void* image, int target, int surface, int mipLevel, int) {
  auto* out = static_cast<BaseImage*>(image);
  if (target <= 0) return Graphics_D3D11_LockDrawTarget(area, out, nullptr, surface, mipLevel, 0);
  GraphRecord* graph = GraphOf(target);
  if (graph == nullptr || graph->Shared == nullptr || area == nullptr) return -1;
  const GraphSharedImage* shared = graph->Shared;
  // The tile and the rectangle at mip level 0; both scale down together by the level.
  const int scale = 1 << (mipLevel > 0 ? mipLevel : 0);
  for (int i = 0; i < graph->TileCount; ++i) {
    const GraphTileDrawRecord& tile = graph->Tiles[i];
    const RECT inGraph{tile.DestX / scale, tile.DestY / scale, (tile.DestX + tile.Width) / scale,
                       (tile.DestY + tile.Height) / scale};
    if (area->left < inGraph.left || area->top < inGraph.top || area->right > inGraph.right ||
        area->bottom > inGraph.bottom)
      continue;
    const int dx = (tile.SourceX - tile.DestX) / scale, dy = (tile.SourceY - tile.DestY) / scale;
    const RECT inPiece{area->left + dx, area->top + dy, area->right + dx, area->bottom + dy};
    const int piece = static_cast<int>(tile.Piece - shared->Pieces);
    return Graphics_D3D11_LockDrawTarget(&inPiece, out, shared, surface, mipLevel, piece);
  }
  return -1;
}

int BltGraphToGraphEntry(void* destination, void* source, int, int surface, int mipLevel, int x1, int y1, int x2,
                         int y2, int destX, int destY) {
  auto* dest = static_cast<GraphRecord*>(destination);
  auto* from = static_cast<GraphRecord*>(source);
  if (dest == nullptr || dest->Shared == nullptr) return -1;
  // The rectangle and the point are the graphs' own: a graph cut from another lies inside the
  // shared image at its use position.
  const int fromX = from != nullptr ? from->UseX : 0, fromY = from != nullptr ? from->UseY : 0;
  const RECT rect{x1 + fromX, y1 + fromY, x2 + fromX, y2 + fromY};
  return Graphics_D3D11_BltGraphToGraph(dest->Shared, from != nullptr ? from->Shared : nullptr, surface, mipLevel, 0,
                                        rect, destX + dest->UseX, destY + dest->UseY);
}

int BltImageToGraphEntry(const RECT* sourceRect, int destX, int destY, int graph, const void* image,
                         const void* alpha, int blendGraph, int useColourKey, int, int onLoaderThread) {
  GraphRecord* record = GetGraphRecord(graph, onLoaderThread);
  if (record == nullptr || record->Shared == nullptr) return -1;
  return Graphics_D3D11_BltBmpOrBaseImageToGraph3(sourceRect, destX, destY, record->Shared,
                                                  static_cast<const BaseImage*>(image),
                                                  static_cast<const BaseImage*>(alpha), blendGraph, useColourKey,
                                                  onLoaderThread);
}

int BlitGraphEntry(int x, int y, int graph, int transparent) {
  return Graphics_D3D11_BlitGraph(x, y, static_cast<float>(x), static_cast<float>(y), GraphOf(graph),
                                  CurrentBlendGraph(), transparent, 1);
}

int BlitGraphStretchedEntry(int x1, int y1, int x2, int y2, int graph, int transparent) {
  return Graphics_D3D11_BlitGraphStretched(x1, y1, x2, y2, static_cast<float>(x1), static_cast<float>(y1),
                                           static_cast<float>(x2), static_cast<float>(y2), GraphOf(graph),
                                           CurrentBlendGraph(), transparent, 1);
}

int BlitGraphDeformedEntry(const float* corners, int graph, int transparent) {
  return Graphics_D3D11_BlitGraphDeformed(GraphOf(graph), CurrentBlendGraph(), corners, TransparentFlag(transparent));
}

int BlitGraphByParamsEntry(const void* params) {
  const auto* p = static_cast<const DrawParamsRecord*>(params);
  if (p == nullptr) return -1;
  return Graphics_D3D11_BlitGraphByParams(*p, GraphOf(p->Graph), CurrentBlendGraph());
}

int BlitGraphRotatedEntry(int x, int y, double scale, double angle, int graph, int, int, int, int, int, int) {
  return Graphics_D3D11_BlitGraphRotated(x, y, static_cast<float>(x), static_cast<float>(y), GraphOf(graph),
                                         CurrentBlendGraph(), scale, angle);
}

int BlitGraphRotatedFEntry(float x, float y, double scale, double angle, int graph, int, int, int, int, int, int) {
  return Graphics_D3D11_BlitGraphRotatedF(x, y, static_cast<float>(scale), static_cast<float>(angle), GraphOf(graph),
                                          CurrentBlendGraph());
}

// The front end's one circle: centre (16, 16), radius 10, filled.
int DrawCircleEntry(unsigned colour) { return Graphics_D3D11_DrawCircle(16, 16, 10, colour, 1); }

int DrawOvalEntry(int x, int y, int radiusX, int radiusY, unsigned colour, int fill, int, int) {
  return Graphics_D3D11_DrawOval(x, y, radiusX, radiusY, colour, fill);
}

int DrawQuadrangleEntry(const float* c, unsigned colour, int fill) {
  if (!fill) {
    // The outline as four lines, corner to corner around the shape.
    int result = 0;
    for (int i = 0; i < 4; ++i) {
      const int j = (i + 1) % 4;
      result |= Graphics_D3D11_DrawLine(static_cast<int>(c[i * 2]), static_cast<int>(c[i * 2 + 1]),
                                        static_cast<int>(c[j * 2]), static_cast<int>(c[j * 2 + 1]), colour);
    }
    return result;
  }
  return Graphics_D3D11_DrawQuadrangle(colour, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
}

int DrawQuadrangleOptionEntry(const float* corners, unsigned colour, int fill, int) {
  return DrawQuadrangleEntry(corners, colour, fill);
}

// The primitive draw swaps red and blue in place, so it gets a copy of the caller's vertices.
int DrawPrimitiveEntry(const void* vertices, int count, int type, int graph, int flags, int, int) {
  if (vertices == nullptr || count <= 0 || count > 4) return -1;
  Vertex2D copy[4];
  std::memcpy(copy, vertices, sizeof(Vertex2D) * static_cast<std::size_t>(count));
  const void* texture = nullptr;
  int hasAlpha = 0;
  if (graph > 0) {
    GraphRecord* record = GraphOf(graph);
    if (record == nullptr || record->Shared == nullptr || record->TileCount <= 0 || record->Tiles == nullptr) return -1;
    texture = record->Tiles[0].Piece;
    hasAlpha = record->Shared->Request.AlphaChannel != 0 ? 1 : 0;
  }
  return Graphics_D3D11_DrawPrimitive(copy, count, type, texture, hasAlpha, 0, static_cast<std::uint32_t>(flags), 0);
}

int SetBlendGraphEntry(int graph, int param, int kind) {
  const DrawSettings& d = GetDrawSettings();
  return Graphics_D3D11_SetBlendGraph(SharedOf(graph), kind, param, d.BlendGraphBorderRange);
}

int FillGraphEntry(void* graph, int r, int g, int b, int a) {
  auto* record = static_cast<GraphRecord*>(graph);
  if (record == nullptr || record->Shared == nullptr) return -1;
  return Graphics_D3D11_FillGraph(record->Shared, r, g, b, a);
}

int GetGraphTransferFormatEntry(void* shared, int imageFormat, int alphaFormat, int* decodeImage, int* decodeAlpha) {
  return Graphics_D3D11_GetGraphTransferFormat(static_cast<const GraphSharedImage*>(shared), imageFormat, alphaFormat,
                                               decodeImage, decodeAlpha);
}

// The draw bright and alpha packed as the vertex colour: alpha is the blend parameter while a
// blend mode is on, else opaque; red and blue trade places when the vertex format is R8G8B8A8.
int UpdateDiffuseColourEntry() {
  const DrawSettings& d = GetDrawSettings();
  VertexBatch.Colour = GetDrawDiffuseColour(d.BlendMode, d.BlendParam, d.Brightness,
                                            D3D11Limits.VertexColourBgr == 0 ? 1 : 0);
  return 0;
}

}  // namespace

void ConnectDirect3D11Backend() {
  GraphicsDeviceBackend& backend = Direct3D11Backend();
  backend.Device_Setup = Graphics_D3D11_Device_Setup;
  // A new device's vertex colour starts from the front end's bright and alpha, not from zero.
  backend.Device_Prepare = [] {
    UpdateDiffuseColourEntry();
    return Graphics_D3D11_Device_Prepare();
  };
  backend.Device_SetDefaultStates = [] {
    const int result = Graphics_D3D11_Device_SetDefaultStates();
    UpdateDiffuseColourEntry();
    return result;
  };
  backend.Device_Recreate = Graphics_D3D11_Device_Recreate;
  backend.Device_Release = Graphics_D3D11_Device_Release;
  backend.Device_Exists = Graphics_D3D11_Device_Exists;
  backend.Terminate = Graphics_D3D11_Terminate;
  backend.Present = Graphics_D3D11_Present;
  backend.SetFullscreenState = Graphics_D3D11_SetFullscreenState;
  backend.SetTextureFilterMode = Graphics_D3D11_DeviceState_SetTextureFilterMode;
  backend.SetAdditiveColour = Graphics_D3D11_SetAdditiveColour;
  backend.SetBlendGraph = SetBlendGraphEntry;
  backend.UpdateDiffuseColour = UpdateDiffuseColourEntry;
  backend.SetMaxAnisotropy = [](int value) { return Graphics_D3D11_DeviceState_SetMaxAnisotropy(value, -1); };
  backend.SetFogEnable = Graphics_D3D11_DeviceState_SetFogEnable;
  backend.SetFogMode = Graphics_D3D11_DeviceState_SetFogMode;
  backend.SetFogColour = [](int r, int g, int b) {
    return Graphics_D3D11_DeviceState_SetFogColour(static_cast<unsigned>(((r & 0xFF) << 16) | ((g & 0xFF) << 8) |
                                                                          (b & 0xFF)));
  };
  backend.SetFogRange = Graphics_D3D11_DeviceState_SetFogRange;
  backend.SetLightingEnable = Graphics_D3D11_DeviceState_SetLightingEnable;
  backend.SetLightEnable = Graphics_D3D11_DeviceState_SetLightEnable;
  backend.GetShaderModelVersion = Graphics_D3D11_GetShaderModelVersion;
  backend.VertexBatch_Flush = [](int onLoaderThread) { return Graphics_D3D11_VertexBatch_Flush(-1, onLoaderThread); };
  // The switch's flush for Direct3D 11 comes here (-1: as the batch stands, 2D or 3D).
  backend.VertexBatch_FlushTarget = Graphics_D3D11_VertexBatch_Flush;

  backend.ClearDrawTarget = ClearDrawTargetEntry;
  backend.SetDrawTarget = SetDrawTargetEntry;
  backend.StartFrontScreenTimer = Graphics_D3D11_StartFrontScreenTimer;
  backend.SetDrawArea = Graphics_D3D11_SetDrawArea;
  backend.LockDrawTarget = LockDrawTargetEntry;
  backend.UnlockDrawTarget = Graphics_D3D11_UnlockDrawTarget;
  backend.GetPixel = [](int x, int y) { return static_cast<int>(Graphics_D3D11_GetPixel(x, y)); };
  backend.FillGraph = FillGraphEntry;
  backend.BltGraphToGraph = BltGraphToGraphEntry;
  backend.BltBmpOrBaseImageToGraph3 = BltImageToGraphEntry;
  backend.GetGraphTransferFormat = GetGraphTransferFormatEntry;
  backend.GraphTexture_Create = [](void* shared, int onLoaderThread) {
    return Graphics_D3D11_GraphTexture_Create(static_cast<GraphSharedImage*>(shared), onLoaderThread);
  };
  backend.GraphTexture_Release = [](void* shared) {
    return Graphics_D3D11_GraphTexture_Release(static_cast<GraphSharedImage*>(shared));
  };

  backend.BlitGraph = BlitGraphEntry;
  backend.BlitGraphStretched = BlitGraphStretchedEntry;
  backend.BlitGraphDeformed = BlitGraphDeformedEntry;
  backend.BlitGraphByParams = BlitGraphByParamsEntry;
  backend.BlitGraphRotated = BlitGraphRotatedEntry;
  backend.BlitGraphRotatedF = BlitGraphRotatedFEntry;
  backend.FillBox = [](int x1, int y1, int x2, int y2, unsigned colour) {
    return Graphics_D3D11_FillBox(x1, y1, x2, y2, colour);
  };
  backend.DrawBoxFrame = [](int x1, int y1, int x2, int y2, unsigned colour) {
    return Graphics_D3D11_DrawBoxFrame(x1, y1, x2, y2, colour);
  };
  backend.DrawLine = [](int x1, int y1, int x2, int y2, unsigned colour) {
    return Graphics_D3D11_DrawLine(x1, y1, x2, y2, colour);
  };
  backend.DrawTriangle = [](int x1, int y1, int x2, int y2, int x3, int y3, unsigned colour, int fill) {
    return Graphics_D3D11_DrawTriangle(x1, y1, x2, y2, x3, y3, colour, fill);
  };
  backend.DrawCircle = DrawCircleEntry;
  backend.DrawOval = DrawOvalEntry;
  backend.DrawQuadrangle = DrawQuadrangleEntry;
  backend.DrawQuadrangleOption = DrawQuadrangleOptionEntry;
  backend.DrawPrimitive = DrawPrimitiveEntry;
  // The image draws place and turn by the front end's filter mode and table sine, as its
  // software path and Direct3D 9 do: a bilinear turn centres on the float centre, a turn by
  // float angle takes the table's sine.
  D3D11ImageDrawSettings& image = GetD3D11ImageDrawSettings();
  image.FilterMode = [] { return GetDrawSettings().SamplingMode; };
  image.SinCos = FastSinCos;

  backend.ReapplyDrawStates = Graphics_D3D11_ReapplyDrawStates;
  backend.InvalidateDrawStates = Graphics_D3D11_InvalidateDrawStates;
  backend.SetRenderTargetSlot = [](int slot, int graph) {
    // The front end keeps the slot's face and mip level beside the handle.
    const RenderTargetSlot& kept = GetGraphicsState().Slots[slot >= 0 && slot < MaxRenderTargetSlots ? slot : 0];
    return Graphics_D3D11_SetRenderTargetSlot(slot, SharedOf(graph), kept.Surface, kept.MipLevel);
  };
  backend.SetWorldMatrix = [](const void* m) { return Graphics_D3D11_SetWorldMatrix(static_cast<const float*>(m)); };
  backend.SetViewMatrix = [](const void* m) { return Graphics_D3D11_SetViewMatrix(static_cast<const float*>(m)); };
  backend.ApplyWorldMatrix = backend.SetWorldMatrix;
  backend.ApplyViewMatrix = backend.SetViewMatrix;
  backend.ApplyProjectionMatrix = [](const void* m) {
    return Graphics_D3D11_ApplyProjectionMatrix(static_cast<const float*>(m), GetDrawSettings().Projection2DCurrent);
  };
  backend.SetTextureAddressModeUV = Graphics_D3D11_SetTextureAddressModeUV;
  backend.SetTextureCoordTransform = [](int enable, const void* m) {
    return Graphics_D3D11_SetTextureCoordTransform(enable, static_cast<const float*>(m));
  };
  // The front end has one fog; its second fog stays off.
  backend.SyncFogEnable = [] { return Graphics_D3D11_SyncFogEnable(GetDrawSettings().FogEnable, 0); };
  backend.SetLight = [](int index, const void* light) {
    return Graphics_D3D11_SetLight(index, static_cast<const D3D11LightRecord*>(light));
  };
  backend.SubBackBuffer_Setup = Graphics_D3D11_SubBackBuffer_Setup;
  // Buffer, shader and shadow-map handles: their device parts live in the front end's records.
  backend.UpdateShadowMapParams = [] {
    FillD3D11ShadowMapUse();
    return Graphics_D3D11_UpdateShadowMapParams();
  };
  backend.UpdateShadowMapTextures = [] {
    FillD3D11ShadowMapUse();
    return Graphics_D3D11_UpdateShadowMapTextures();
  };
  backend.VertexBuffer_SetData = Graphics_D3D11_VertexBuffer_SetDataOfHandle;
  backend.IndexBuffer_SetData = Graphics_D3D11_IndexBuffer_SetDataOfHandle;
  backend.VertexBufferHandle_Terminate = Graphics_D3D11_VertexBufferHandle_TerminateOfHandle;
  backend.Shader_Create = Graphics_D3D11_Shader_CreateOfHandle;
  backend.Shader_Release = Graphics_D3D11_Shader_ReleaseOfHandle;
  backend.ShaderConstantBuffer_Release = Graphics_D3D11_ShaderConstantBuffer_ReleaseOfHandle;
  GetGraphicsModuleHost().ReleaseShadowMapDevice = [](ShadowMapHandleRecord* record) {
    if (GetGraphicsApi() == 2) ReleaseD3D11ShadowMapDevice(record);
  };

  D3D11SetupParts& parts = GetD3D11SetupParts();
  parts.ReopenInputDevices = [] {
    CloseInputDevices();
    return OpenInputDevices();
  };
  // A re-creation while the library ends leaves the device to the end; one inside a switch
  // between window and full screen makes the swap chain anew instead of resizing it.
  parts.IsWindowSystemEnding = [] { return GetWindowPumpState().EndingFlag; };
  parts.IsWindowModeChanging = IsWindowModeChanging;
  parts.RunGraphRestore = [] {
    // The new device's defaults bound the screen: the front end's draw target comes first.
    const DrawSettings& d = GetDrawSettings();
    SetDrawTargetEntry(d.DrawTarget, d.DrawTargetSurface, d.DrawTargetMipLevel);
    RunGraphRestore();
  };

  D3D11BackendHooks& hooks = GetD3D11BackendHooks();
  hooks.FlushPendingModelDraw = MV1_FlushPendingModelDraw;
  hooks.ReleaseModelDeviceResources = MV1_ReleaseModelDeviceResources;
  hooks.RestoreModelVertexBuffers = MV1_RestoreModelVertexBuffers;
  ConnectModelD3D11Backend();

  ConnectD3D11DrawingHalf();
}

}  // namespace ZeDod
