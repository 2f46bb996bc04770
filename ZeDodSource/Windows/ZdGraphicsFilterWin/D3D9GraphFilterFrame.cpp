// The frame of a graph filter run on Direct3D 9: plan, the begin of each pass (work textures
// and the copy of a cut or tiled source), the end's copy back, the saved draw state, the work
// textures and the filter shaders.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsFilterWin/D3D9GraphFilter.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/GraphFilterShaderCache.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/GraphFilterWorkTexture.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DrawTarget.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9GraphTextures.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9PlatformEntries.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderPack.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Shapes.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9VertexBatch.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphInternal.h"
#include "ZeDodSource/ZdGraphics/GraphSettings.h"
#include "ZeDodSource/ZdGraphics/GraphTransfer.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

D3D9FilterSavedDrawState D3D9FilterSavedState{};

namespace {

// Per filter type: whether the plan asks for a work target, and the passes (the blur and the
// two-step hue filter run two).
constexpr std::uint8_t kPlanWork[GraphFilterTypeCount] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr std::uint8_t kPlanPasses[GraphFilterTypeCount] = {1, 2, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                            1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1};

struct WorkTextureTable {
  HandleValue Entries[kD3D9FilterWorkTextures];
  WorkTextureTable() {
    for (HandleValue& e : Entries) e = -1;
  }
};
WorkTextureTable& WorkTextures() {
  static WorkTextureTable table;
  return table;
}

GraphRecord* GraphOf(HandleValue handle) {
  if (handle < 0 || HandleValueType(handle) != HANDLETYPE_GRAPH) return nullptr;
  GraphRecord* graph = GetGraphRecord(handle, 0);
  return graph != nullptr && graph->Shared != nullptr && graph->TileCount > 0 ? graph : nullptr;
}

D3D9ShadowMapRecord* ShadowMapOf(HandleValue handle) {
  if (handle < 0 || HandleValueType(handle) != HANDLETYPE_SHADOWMAP) return nullptr;
  return GetD3D9DrawTargetParts().ShadowMap(handle);
}

// The float flag and channel bits a pass reads or writes in; false for a handle that is
// neither a graph nor a shadow map (nor the screen where that is allowed).
bool KindOfTarget(HandleValue handle, bool screenAllowed, int* floatFlag, int* bits) {
  if (handle == GraphFilterScreen) {
    *floatFlag = 0;
    *bits = GetScreenColourBits();
    return screenAllowed;
  }
  if (const GraphRecord* graph = GraphOf(handle)) {
    const TextureFormatRequest& r = graph->Shared->Request;
    if (r.Direct3D9Format >= 17 && r.Direct3D9Format <= 22) {
      *floatFlag = 1;
      *bits = r.Direct3D9Format <= 19 ? 16 : 32;
    } else {
      *floatFlag = r.FloatChannels != 0 ? 1 : 0;
      *bits = r.ChannelBits;
    }
    return true;
  }
  if (const ShadowMapHandleRecord* map = GetShadowMapRecord(handle)) {
    *floatFlag = map->FloatFlag != 0 ? 1 : 0;
    *bits = 16;
    return true;
  }
  return false;
}

// The texture a pass samples: its size (false for an invalid handle).
bool SourceTextureSize(HandleValue handle, int* width, int* height) {
  if (const GraphRecord* graph = GraphOf(handle)) {
    const GraphTexturePiece* piece = graph->Tiles[0].Piece;
    if (piece == nullptr) return false;
    *width = piece->TextureWidth;
    *height = piece->TextureHeight;
    return *width > 0 && *height > 0;
  }
  if (const D3D9ShadowMapRecord* map = ShadowMapOf(handle)) {
    *width = map->Width;
    *height = map->Height;
    return *width > 0 && *height > 0;
  }
  return false;
}

// The surface a graph's draws go into: its separate render surface when it keeps one, else
// level 0 of its first texture.
IDirect3DSurface9* GraphTargetSurface(HandleValue handle, const GraphRecord* graph) {
  const D3D9TextureObjects* objects = D3D9TextureObjectsOf(graph->Tiles[0].Piece);
  if (objects == nullptr) return nullptr;
  if (TestGraphImageFlag(handle) && objects->MultisampleSurface != nullptr) return objects->MultisampleSurface;
  return objects->Surfaces[0];
}

// Draws every tile of a graph into the work texture at the tile's place in the graph.
int CopyTilesIntoWork(const GraphRecord* source, HandleValue work) {
  const GraphRecord* target = GraphOf(work);
  if (target == nullptr) return -1;
  IDirect3DSurface9* surface = GraphTargetSurface(work, target);
  if (surface == nullptr || Graphics_D3D9_DeviceState_SetRenderTarget(surface, 0) < 0) return -1;
  struct TileVertex {
    float X, Y, Z, Rhw;
    std::uint32_t Colour;
    float U, V;
  };
  static_assert(sizeof(TileVertex) == 28);
  for (int i = 0; i < source->TileCount; ++i) {
    const GraphTileDrawRecord& tile = source->Tiles[i];
    TileVertex v[4];
    for (int k = 0; k < 4; ++k) {
      const GraphTileDrawRecord::Corner& c = tile.Corners[k];
      v[k] = {c.X - 0.5f, c.Y - 0.5f, 0.0f, 1.0f, 0xFFFFFFFFu, c.U, c.V};
    }
    if (Graphics_D3D9_DrawTexturedQuadStrip(v, source, i) < 0) return -1;
  }
  return 0;
}

}  // namespace

int D3D9FilterSizeExponent(int size) {
  int e = 0;
  while (e < 31 && (1 << e) < size) ++e;
  return e;
}

const HandleValue* D3D9FilterWorkTextureTable() { return WorkTextures().Entries; }

int D3D9FilterIsWorkTexture(HandleValue handle) {
  if (handle < 0) return 0;
  for (const HandleValue entry : WorkTextures().Entries)
    if (entry == handle) return 1;
  return 0;
}

void ResetGraphFilterD3D9ForTest() {
  WorkTextures() = WorkTextureTable{};
  D3D9FilterSavedState = D3D9FilterSavedDrawState{};
}

int D3D9FilterKeepDestinationUnderWork(const GraphFilterContext* context) {
  const HandleValue destination = D3D9FilterSavedState.Destination;
  if (D3D9FilterSavedState.Saved == 0 || destination == context->PassDest || !D3D9FilterIsWorkTexture(context->PassDest))
    return 0;
  const GraphRecord* graph = GraphOf(destination);
  return graph != nullptr ? CopyTilesIntoWork(graph, context->PassDest) : 0;
}

// ---------------------------------------------------------------- work textures and shaders

HandleValue Graphics_D3D9_Filter_GetWorkTexture(int floatFlag, int channelBits, int width, int height, int slot) {
  const int we = D3D9FilterSizeExponent(width), he = D3D9FilterSizeExponent(height);
  if (we >= kD3D9FilterSizeExponents || he >= kD3D9FilterSizeExponents || slot < 0 || slot > 1) return -1;
  const int f = floatFlag != 0 ? 1 : 0;
  const int wide = f != 0 && channelBits >= 32 ? 1 : 0;
  HandleValue& entry =
      WorkTextures().Entries[(((f * 2 + wide) * kD3D9FilterSizeExponents + we) * kD3D9FilterSizeExponents + he) * 2 +
                             slot];
  if (entry >= 0 && GetGraphRecord(entry, 0) != nullptr) {
    WaitHandleLoad(entry);
    return entry;
  }
  GraphSetupSettings settings;
  InitTextureSetupSettings(&settings);
  settings.DrawTargetFloat = f;
  if (f != 0) {
    settings.DrawTargetChannelCount = 4;
    settings.ChannelBits = wide != 0 ? 32 : 16;
  }
  return MakeFilterWorkTexture(settings, we, he, entry);
}

int Graphics_D3D9_Filter_LoadShader(const char* member) {
  const void* image = nullptr;
  int bytes = 0;
  if (member == nullptr || Graphics_D3D9_ShaderPack_Load() == 0 ||
      Graphics_D3D9_ShaderPack_FilterMember(member, &image, &bytes) < 0 || bytes <= 0) {
    return -1;
  }
  // Members sit anywhere in the pack's image; the device reads the code as 32-bit words.
  std::vector<std::uint32_t> code((static_cast<std::size_t>(bytes) + 3) / 4 + 1, 0);
  std::memcpy(code.data(), image, static_cast<std::size_t>(bytes));
  return CreateShaderHandle(1, code.data(), bytes, 0);
}

int Graphics_D3D9_Filter_GetShader(const char* member) {
  return GetFilterShader(member, [](const char* name) -> HandleValue { return Graphics_D3D9_Filter_LoadShader(name); });
}

// ---------------------------------------------------------------- draw state

int Graphics_D3D9_Filter_SaveDrawState(const GraphFilterContext* context) {
  D3D9FilterSavedDrawState& s = D3D9FilterSavedState;
  if (s.Saved != 0 && s.DepthStencil != nullptr) s.DepthStencil->Release();
  s = D3D9FilterSavedDrawState{};
  int targets = static_cast<int>(D3D9Device.Caps.NumSimultaneousRTs);
  targets = targets < 1 ? 1 : targets > kD3D9RenderTargets ? kD3D9RenderTargets : targets;
  s.RenderTargetCount = targets;
  for (int i = 0; i < targets; ++i) s.RenderTargets[i] = D3D9DeviceState.RenderTargets[i];
  for (int i = 1; i < targets; ++i) {
    if (s.RenderTargets[i] != nullptr) Graphics_D3D9_DeviceState_SetRenderTarget(nullptr, i);
  }
  const DrawSettings& d = GetDrawSettings();
  GetBlendModeState(&s.BlendMode, &s.BlendParam);
  s.AlphaTestMode = d.AlphaTestMode;
  s.AlphaTestRef = d.AlphaTestRef;
  s.UseZBuffer3D = d.Depth3D[0];
  s.FilterMode = d.SamplingMode;
  s.FogEnable = d.FogEnable;
  s.LightingEnable = GetLightTable().LightingDisabled != 0 ? 0 : 1;
  s.Destination = context != nullptr ? context->PassDest : -1;
  // A pass copies colour and alpha as the shader writes them, bilinear unless the kind samples
  // by point, over no depth.
  SetUseZBuffer3D(0);
  SetBlendModeState(14, 255);
  SetTextureFilterMode(1);
  SetAlphaTestState(8, 0);
  SetFogEnable(0);
  SetLightingEnable(0);
  if (Graphics_D3D9_Device_Exists() > 0) {
    IDirect3DSurface9* depth = nullptr;
    if (D3D9Dev_GetDepthStencilSurface(&depth) == S_OK) s.DepthStencil = depth;
    D3D9Dev_SetDepthStencilSurface(nullptr);
  }
  s.Saved = 1;
  return 0;
}

int Graphics_D3D9_Filter_RestoreDrawState() {
  D3D9FilterSavedDrawState& s = D3D9FilterSavedState;
  if (s.Saved == 0) return 0;
  if (Graphics_D3D9_Device_Exists() > 0) {
    Graphics_Backend_VertexBatch_Flush(0);
    D3D9Dev_SetDepthStencilSurface(s.DepthStencil);
    for (int i = 0; i < s.RenderTargetCount; ++i) {
      if (i == 0 && s.RenderTargets[0] == nullptr) continue;
      Graphics_D3D9_DeviceState_SetRenderTarget(s.RenderTargets[i], i);
    }
    const int* area = GetDrawSettings().DrawArea;
    D3D9DeviceState.ResendAll = 1;
    Graphics_D3D9_DeviceState_SetViewportRect(area[0], area[1], area[2], area[3]);
    D3D9DeviceState.ResendAll = 0;
  }
  if (s.DepthStencil != nullptr) s.DepthStencil->Release();
  s.DepthStencil = nullptr;
  SetLightingEnable(s.LightingEnable);
  SetFogEnable(s.FogEnable);
  SetAlphaTestState(s.AlphaTestMode, s.AlphaTestRef);
  SetTextureFilterMode(s.FilterMode);
  SetBlendModeState(s.BlendMode, s.BlendParam);
  SetUseZBuffer3D(s.UseZBuffer3D);
  s.Saved = 0;
  return 0;
}

int Graphics_D3D9_Filter_SaveShaderBindings(D3D9FilterShaderBindings* bindings, int count) {
  const UserShaderState& u = GetDraw3DState().Shaders;
  count = count < 0 ? 0 : count > ShaderTextureSlotCount ? ShaderTextureSlotCount : count;
  bindings->VertexShader = u.Vertex;
  bindings->PixelShader = u.Pixel;
  for (int i = 0; i < count; ++i) bindings->Slots[i] = u.TextureSlots[i];
  bindings->Count = count;
  return 0;
}

int Graphics_D3D9_Filter_RestoreShaderBindings(const D3D9FilterShaderBindings* bindings) {
  // A binding whose handle went away meanwhile comes back empty.
  if (SetUserVertexShader(bindings->VertexShader) < 0) SetUserVertexShader(0);
  if (SetUserPixelShader(bindings->PixelShader) < 0) SetUserPixelShader(0);
  for (int i = 0; i < bindings->Count; ++i) {
    const int slot = bindings->Slots[i];
    if (slot <= 0 || SetShaderTextureSlot(i, slot) < 0) SetShaderTextureSlot(i, -1);
  }
  return 0;
}

// ---------------------------------------------------------------- the run

int Graphics_D3D9_Filter_ShaderAvailable() {
  return Graphics_D3D9_Device_Exists() > 0 && D3D9Shaders.ShaderUsable != 0 ? 1 : 0;
}

int Graphics_D3D9_Filter_Plan(GraphFilterContext* context, const GraphFilterParams* params) {
  const int type = context->Type;
  if (type < 0 || type >= GraphFilterTypeCount) return -1;
  int passes = kPlanPasses[type];
  if ((type == 5 || type == 23) && params != nullptr && params->HsbMode == 1) passes = 1;
  if ((type == 9 || type == 27) && params != nullptr && params->GradientGraph == GetDrawSettings().DrawTarget) {
    // The gradient is being drawn into: what its separate render surface holds is what it shows.
    if (const GraphRecord* gradient = GraphOf(params->GradientGraph);
        gradient != nullptr && TestGraphImageFlag(params->GradientGraph)) {
      Graphics_Backend_VertexBatch_Flush(0);
      Graphics_D3D9_EndScene();
      Graphics_D3D9_ResolveMultisampleSurface(gradient, 0);
    }
  }
  context->PassCount = passes;
  context->WorkFlag = kPlanWork[type];
  // Without in-place filtering every pass to a graph read in the same run needs a work texture.
  if (context->Left != context->DestX || context->Top != context->DestY || D3D9Device.FilterInPlace == 0)
    context->WorkFlag = 1;
  if (D3D9Shaders.ShaderUsable == 0) context->PassCount = 1;
  Graphics_D3D9_BeginScene();
  Graphics_D3D9_Filter_SaveDrawState(context);
  return 0;
}

int Graphics_D3D9_Filter_Begin(GraphFilterContext* context, HandleValue* passDest) {
  const HandleValue source = context->PassSource, dest = context->PassDest;
  int sourceFloat = 0, sourceBits = 0, destFloat = 0, destBits = 0;
  if (!KindOfTarget(source, false, &sourceFloat, &sourceBits) || !KindOfTarget(dest, true, &destFloat, &destBits))
    return -1;
  *passDest = dest;
  if (D3D9Shaders.ShaderUsable == 0) return 0;
  if (context->PassIndex > 0) {
    // A later pass reads the previous pass's output where that pass wrote it.
    const int width = context->Right - context->Left, height = context->Bottom - context->Top;
    context->Left = context->DestX;
    context->Top = context->DestY;
    context->Right = context->DestX + width;
    context->Bottom = context->DestY + height;
  }
  const GraphRecord* sourceGraph = GraphOf(source);
  const GraphRecord* destGraph = GraphOf(dest);
  const bool destUnusable = sourceGraph != nullptr && dest != GraphFilterScreen &&
                            (dest == source || (destGraph != nullptr && destGraph->Shared->Request.DrawTarget == 0));
  const bool toWork = context->WorkFlag != 0 && context->PassIndex % 2 == context->PassCount % 2;
  const bool copySource = sourceGraph != nullptr && context->PassIndex == 0 &&
                          !(sourceGraph->TileCount == 1 && sourceGraph->Tiles[0].SourceX == 0 &&
                            sourceGraph->Tiles[0].SourceY == 0);
  int slot = -1, copySlot = 0;
  if (toWork) {
    slot = 0;
    copySlot = 1;
  } else if (destUnusable) {
    slot = 1;
  }
  HandleValue target = dest;
  if (slot >= 0) {
    int width = 0, height = 0;
    if (copySource) {
      width = sourceGraph->Width;
      height = sourceGraph->Height;
    } else if (!SourceTextureSize(source, &width, &height)) {
      return -1;
    }
    // The pass writes at the destination point: the work texture holds it there (and the
    // whole rectangle a shrink in place copies back).
    width = std::max(width, context->DestX + (context->Right - context->Left));
    height = std::max(height, context->DestY + (context->Bottom - context->Top));
    target = Graphics_D3D9_Filter_GetWorkTexture(destFloat, destBits, width, height, slot);
    if (target < 0) return -1;
    // A shrink in place leaves transparent black where the full-size pixels were: the end
    // copies the whole rectangle back from here.
    if (slot == 1 && context->ShrinkInPlace && dest == source && FillGraph(target, 0, 0, 0, 0) < 0) return -1;
  }
  if (copySource) {
    const HandleValue copy =
        Graphics_D3D9_Filter_GetWorkTexture(sourceFloat, sourceBits, sourceGraph->Width, sourceGraph->Height, copySlot);
    if (copy < 0 || CopyTilesIntoWork(GraphOf(source), copy) < 0) return -1;
    context->PassSource = copy;
  }
  *passDest = target;
  return 0;
}

int Graphics_D3D9_Filter_ReleaseWork(GraphFilterContext*) { return Graphics_D3D9_Filter_RestoreDrawState(); }

int Graphics_D3D9_Filter_End(GraphFilterContext* context, HandleValue lastPassDest, int lastResult) {
  if (lastResult < 0 || D3D9Shaders.ShaderUsable == 0) return 0;
  const HandleValue dest = context->PassDest;
  if (lastPassDest == dest) return 0;
  // A shrink in place copies back the whole rectangle, its cleared part with it.
  const int divisor = context->Divisor > 1 && !(context->ShrinkInPlace && dest == context->PassSource)
                          ? context->Divisor
                          : 1;
  const int width = (context->Right - context->Left) / divisor, height = (context->Bottom - context->Top) / divisor;
  if (width <= 0 || height <= 0) return 0;
  return CopyRenderTargetRectToGraph(lastPassDest, 0, 0, context->DestX, context->DestY, context->DestX + width,
                                     context->DestY + height, context->DestX, context->DestY, dest);
}

}  // namespace ZeDod
