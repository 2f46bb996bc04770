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
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9GraphBlits.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9GraphTextures.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderPack.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Shapes.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9SysMemPools.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9TextureBinding.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9VertexBatch.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphInternal.h"
#include "ZeDodSource/ZdGraphics/GraphTransfer.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdGraphics/SoftwareDraw.h"
#include "ZeDodSource/ZdMemImg/ZdMemImg.h"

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
  backend.GraphTexture_LockWhole = [](void* shared, void* rows) {
    return Graphics_D3D9_GraphTexture_LockWhole(static_cast<GraphSharedImage*>(shared), static_cast<BaseImage*>(rows));
  };
  backend.GraphTexture_UnlockWhole = [](void* shared) {
    return Graphics_D3D9_GraphTexture_UnlockWhole(static_cast<GraphSharedImage*>(shared));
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

// The state cache's defaults start the batch and run the preparation through these; the
// batch's formats, the point blit's textures and every state the preparation sets go through
// the cache, which sends only changes and sends everything again after a re-creation.
void ConnectStateCache() {
  D3D9DeviceStateHooks& hooks = GetD3D9DeviceStateHooks();
  hooks.StartBatch = Graphics_D3D9_VertexBatch_Start;
  hooks.DrawPreparation = Graphics_D3D9_DrawPreparation;

  D3D9VertexBatchParts& batch = GetD3D9VertexBatchParts();
  batch.SetVertexType = Graphics_D3D9_DeviceState_SetVertexType;
  // A changed texture or state marks the device state dirty: the next draw prepares again.
  batch.StateDirty = [] { return D3D9DeviceState.DrawStateDirty; };
  batch.IsDrawTexture = [](const GraphTexturePiece* piece) {
    return D3D9DeviceState.DrawTexture == D3D9PlainTextureOf(piece) ? 1 : 0;
  };
  batch.SetDrawTexture = [](const GraphTexturePiece* piece) {
    Graphics_D3D9_DeviceState_SetDrawTexture(D3D9PlainTextureOf(piece));
  };
  batch.SetBlendTexture = [](const GraphTexturePiece* piece) {
    const D3D9TextureObjects* objects = piece != nullptr ? D3D9TextureObjectsOf(piece) : nullptr;
    if (objects == nullptr) {
      Graphics_D3D9_DeviceState_SetBlendTexture(nullptr, 0, 0);
      return;
    }
    Graphics_D3D9_DeviceState_SetBlendTexture(D3D9PlainTextureOf(piece), objects->Width, objects->Height);
  };
  batch.BlendScale = [](float* u, float* v) {
    *u = D3D9DeviceState.BlendTextureSize[2];
    *v = D3D9DeviceState.BlendTextureSize[3];
  };
  // A changed draw or blend texture picks its stages (and the batch's vertex type) at once: the
  // blit reads the vertex type to lay out its vertices.
  batch.RebindTextures = [] {
    if (D3D9DeviceState.TexturesChanged != 0 || D3D9DeviceState.BlendDescriptionDirty != 0)
      Graphics_D3D9_DeviceState_BindTextures(nullptr, 0, 1, 1);
  };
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

  // A texture stage naming a graph handle takes the texture of the graph's first tile; the
  // blend kinds that need a white texture take the front end's white graph.
  D3D9TextureBindingHooks& binding = GetD3D9TextureBindingHooks();
  binding.GraphTexture = [](int handle) -> IDirect3DBaseTexture9* {
    const GraphRecord* graph = GraphOf(handle);
    if (graph == nullptr || graph->TileCount <= 0 || graph->Tiles == nullptr) return nullptr;
    const D3D9TextureObjects* objects = D3D9TextureObjectsOf(graph->Tiles[0].Piece);
    return objects != nullptr ? objects->Texture : nullptr;
  };
  binding.WhiteTextureGraph = [] { return static_cast<int>(GetWhiteTextureGraph()); };
}

const GraphRecord* BlendGraphOf() { return GraphOf(GetDrawSettings().BlendGraph); }

// The graph draws beyond the point blit and the shapes, as the switch hands them over.
void ConnectDrawEntries() {
  GraphicsDeviceBackend& backend = Direct3D9Backend();
  backend.BlitGraphStretched = [](int x1, int y1, int x2, int y2, int graph, int transparent) {
    return Graphics_D3D9_BlitGraphStretched(x1, y1, x2, y2, static_cast<float>(x1), static_cast<float>(y1),
                                            static_cast<float>(x2), static_cast<float>(y2), GraphOf(graph),
                                            BlendGraphOf(), transparent, 1);
  };
  backend.BlitGraphDeformed = [](const float* corners, int graph, int transparent) {
    if (corners == nullptr) return -1;
    return Graphics_D3D9_BlitGraphDeformed(corners, GraphOf(graph), BlendGraphOf(), transparent);
  };
  backend.BlitGraphByParams = [](const void* params) {
    const auto* p = static_cast<const DrawParamsRecord*>(params);
    if (p == nullptr) return -1;
    return Graphics_D3D9_BlitGraphByParams(*p, GraphOf(p->Graph), BlendGraphOf());
  };
  backend.BlitGraphRotated = [](int x, int y, double scale, double angle, int graph, int, int, int, int, int, int) {
    return Graphics_D3D9_BlitGraphRotated(x, y, static_cast<float>(x), static_cast<float>(y), GraphOf(graph),
                                          BlendGraphOf(), scale, angle);
  };
  backend.BlitGraphRotatedF = [](float x, float y, double scale, double angle, int graph, int, int, int, int, int,
                                 int) {
    return Graphics_D3D9_BlitGraphRotatedF(x, y, static_cast<float>(scale), static_cast<float>(angle), GraphOf(graph),
                                           BlendGraphOf());
  };
  backend.FillBox = [](int x1, int y1, int x2, int y2, unsigned colour) {
    return Graphics_D3D9_FillBox(x1, y1, x2, y2, colour);
  };
  backend.DrawBoxFrame = [](int x1, int y1, int x2, int y2, unsigned colour) {
    return Graphics_D3D9_DrawBoxFrame(x1, y1, x2, y2, colour);
  };
  backend.DrawLine = [](int x1, int y1, int x2, int y2, unsigned colour) {
    return Graphics_D3D9_DrawLine(x1, y1, x2, y2, colour);
  };
  backend.DrawTriangle = [](int x1, int y1, int x2, int y2, int x3, int y3, unsigned colour, int fill) {
    return Graphics_D3D9_DrawTriangle(x1, y1, x2, y2, x3, y3, colour, fill);
  };
  backend.DrawCircle = [](unsigned colour) { return Graphics_D3D9_DrawCircle(colour); };
  backend.DrawOval = [](int x, int y, int rx, int ry, unsigned colour, int fill, int, int) {
    return Graphics_D3D9_DrawOval(x, y, rx, ry, colour, fill);
  };
  // An outline quadrangle is its four sides as lines, corner to corner.
  backend.DrawQuadrangle = [](const float* c, unsigned colour, int fill) {
    if (c == nullptr) return -1;
    if (fill) return Graphics_D3D9_DrawQuadrangle(colour, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    int result = 0;
    for (int i = 0; i < 4; ++i) {
      const int j = (i + 1) % 4;
      result |= Graphics_D3D9_DrawLine(static_cast<int>(c[i * 2]), static_cast<int>(c[i * 2 + 1]),
                                       static_cast<int>(c[j * 2]), static_cast<int>(c[j * 2 + 1]), colour);
    }
    return result;
  };
  backend.DrawQuadrangleOption = [](const float* c, unsigned colour, int fill, int) {
    return Direct3D9Backend().DrawQuadrangle(c, colour, fill);
  };
  backend.DrawPrimitive = [](const void* vertices, int count, int type, int graph, int flags, int, int) {
    const GraphRecord* record = graph > 0 ? GraphOf(graph) : nullptr;
    if (graph > 0 && record == nullptr) return -1;
    return Graphics_D3D9_DrawPrimitive(vertices, count, type, record, static_cast<std::uint32_t>(flags), 0, 0);
  };

  D3D9DrawSettingsView& view = GetD3D9DrawSettingsView();
  view.Image.FilterMode = [] { return GetDrawSettings().SamplingMode; };
  view.Image.SinCos = FastSinCos;
  view.CullMode = [] { return GetDrawSettings().CullMode; };

  // The pixel-centre probe: the front end's circle in white, its left end (5, 16) and right end
  // (26, 16) read back, then erased in the background colour. A read the back end cannot
  // answer leaves the offset as it is (left unlit, right lit).
  GetD3D9DeviceParts().ProbeCircle = [](float offsetX, int* leftLit, int* rightLit) {
    D3D9Device.PixelCentreOffset[0] = offsetX;
    const std::uint32_t white = MakeScreenColor(255, 255, 255);
    DrawCircleShape(16, 16, 10, white, 1);
    const int left = GetDrawScreenPixel(5), right = GetDrawScreenPixel(26);
    const DrawStateExtras& extras = GetDrawStateExtras();
    DrawBoxShape(5, 5, 28, 28, MakeScreenColor(extras.ClearColour[0], extras.ClearColour[1], extras.ClearColour[2]), 1);
    const auto lit = [&](int pixel) {
      return (static_cast<std::uint32_t>(pixel) & 0xFFFFFFu) == (white & 0xFFFFFFu) ? 1 : 0;
    };
    if (left == -1 || right == -1) {
      *leftLit = 0;
      *rightLit = 1;
      return 0;
    }
    *leftLit = lit(left);
    *rightLit = lit(right);
    return 0;
  };
}

// The present's window state and settings: the window's (through the back-end host), the
// front end's screen-scaling filter, and the two transfers the present leaves to the library
// (a user-supplied screen image and a layered window's picture).

// The screen pixel-format number (GetScreenPixelFormat) of a sub back buffer format; -1: none.
int ScreenFormatNumberOf(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_R5G6B5: return 0;
    case D3DFMT_X1R5G5B5: return 2;
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8R8G8B8: return 4;
    default: return -1;
  }
}

int ConvertUserScreenImage(void* rows, int pitch, D3DFORMAT format, int width, int height) {
  const GraphicsBackendState& s = GetGraphicsBackendState();
  const int number = ScreenFormatNumberOf(format);
  const PixelFormat* to = number >= 0 ? GetScreenPixelFormat(number) : nullptr;
  const PixelFormat* from = GetScreenPixelFormat(s.UserScreenFormat);
  if (s.UserScreenPixels == nullptr || to == nullptr || from == nullptr || width <= 0 || height <= 0) return -1;
  const int bytes = s.UserScreenFormat >= 3 ? 4 : 2;
  const RECT all{0, 0, width, height};
  return ConvertPixelFormatRect(rows, pitch, to, s.UserScreenPixels, bytes * width, from, nullptr, 0, nullptr, &all, 0,
                                0, DitherNone, 0, 0, 0, 0, 0);
}

// The back screen's pixels into the layered window: bound as the draw target for the read,
// handed over as a 32-bit surface, and the draw target put back.
int UpdateLayeredWindowFromScreen() {
  GraphicsBackendHost& host = GetGraphicsBackendHost();
  const int kept = GetDrawTarget();
  if (kept != -2) SetDrawTarget(-2);
  int width = 0, height = 0;
  GetScreenSizeOrDefault(&width, &height);
  const RECT screen{0, 0, width, height};
  BaseImage image{};
  int result = -1;
  if (LockDrawTargetPixels(&screen, &image, -2, 0, 0) >= 0) {
    MEMIMG picture{};
    if (CreateMemImg(&picture, width, height, 1) >= 0) {
      if (BltBaseImageToMemImg(&image, nullptr, &picture, 0, 0, width, height, 0, 0, 0) >= 0)
        result = host.UpdateLayeredWindowImage(&picture, 0, 0, 0) < 0 ? -1 : 0;
      ReleaseMemImg(&picture);
    }
    UnlockDrawTargetPixels();
  }
  if (kept != -2) SetDrawTarget(kept);
  return result;
}

void ConnectPresentHooks() {
  D3D9ApiHooks& hooks = GetD3D9ApiHooks();
  // Only the value 1 asks for nearest-point scaling; any other is linear.
  hooks.ScreenScalingIsNearest = [] { return GetGraphicsState().ScalingFilter == 1 ? 1 : 0; };
  hooks.IsMinimised = [] { return GetGraphicsBackendHost().IsMinimised(); };
  hooks.IsMaximised = [] { return GetGraphicsBackendHost().IsMaximised(); };
  hooks.IsUserResizable = [] { return GetGraphicsBackendHost().IsUserResizable(); };
  hooks.HasExplicitScale = [] { return GetGraphicsBackendHost().HasExplicitScale(); };
  // The library draws into its own window unless the output window is another.
  hooks.IsOwnWindow = [] { return GetD3D9OutputWindow() == GetD3D9MainWindow() ? 1 : 0; };
  hooks.TakeFreshMaximisation = [] { return GetGraphicsBackendHost().TakeFreshMaximisation(); };
  hooks.RunsWhileInactive = [] { return GetGraphicsBackendHost().RunsWhileInactive(); };
  hooks.FpuPreserve = [] { return GetGraphicsBackendHost().FpuPreserve(); };
  hooks.SetGraphicsInterfaceName = [](const char16_t* name) {
    GetGraphicsBackendHost().SetGraphicsInterfaceName(name);
  };
  hooks.UpdateLayeredWindowFromScreen = UpdateLayeredWindowFromScreen;
  hooks.ConvertUserScreenImage = ConvertUserScreenImage;
}

}  // namespace

void ConnectDirect3D9DrawingHalf() {
  ConnectPresentHooks();
  ConnectEntries();
  ConnectDrawEntries();
  ConnectDeviceParts();
  ConnectFrontEnd();
  ConnectStateCache();
  InstallD3D9PointBlitBatch();
}

}  // namespace ZeDod
