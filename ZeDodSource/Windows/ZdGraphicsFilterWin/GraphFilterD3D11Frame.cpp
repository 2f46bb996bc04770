// The frame of a filter run on Direct3D 11: the plan, each pass's textures (work textures where
// the destination cannot be drawn or the pass count asks for one, a copy of a source that is
// not one texture from its corner), the copy back at the end, the cached work textures and
// filter shaders, and the one routine that draws a pass. Either end of a pass may be a graph
// or a ShadowMap (blurred after it is drawn).
#include <algorithm>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Common.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DeviceState.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11HandleParts.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11PlatformEntries.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11ShaderPack.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11SwapChain.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Texture.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/GraphFilterD3D11.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/GraphFilterShaderCache.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/GraphFilterWorkTexture.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphSettings.h"
#include "ZeDodSource/ZdGraphics/GraphTransfer.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

namespace {

// Work textures by [float flag][width exponent][height exponent][slot]; sizes up to 2^17.
constexpr int kExponents = 18;

struct WorkTextureTable {
  int Handles[2][kExponents][kExponents][2];
  WorkTextureTable() { std::fill(&Handles[0][0][0][0], &Handles[0][0][0][0] + 2 * kExponents * kExponents * 2, -1); }
};

WorkTextureTable& WorkTextures() {
  static WorkTextureTable table;
  return table;
}

int Exponent(int size) {
  int e = 0;
  while (e < 31 && (1 << e) < size) ++e;
  return e;
}

GraphRecord* GraphOf(HandleValue handle) { return handle > 0 ? GetGraphRecord(handle, 0) : nullptr; }

bool HasTexture(const GraphRecord* graph) {
  return graph != nullptr && graph->Shared != nullptr && graph->TileCount >= 1 && graph->Tiles != nullptr &&
         graph->Tiles[0].Piece != nullptr && D3D11TextureObjectsOf(graph->Tiles[0].Piece) != nullptr;
}

int FloatFlagOf(const GraphRecord* graph) { return graph->Shared->Request.FloatChannels != 0 ? 1 : 0; }

// One texture piece whose corner is the graph's corner: the graph's pixels are the texture's.
bool OneTileFromCorner(const GraphRecord* graph) {
  return graph->TileCount == 1 && graph->Tiles[0].SourceX == 0 && graph->Tiles[0].SourceY == 0;
}

const D3D11TextureObjects* ObjectsOf(const GraphRecord* graph, int tile = 0) {
  return D3D11TextureObjectsOf(graph->Tiles[tile].Piece);
}

int DrawCount = 0;

// The graph's pixels inside the rectangle (graph coordinates), tile by tile, into the work
// texture at the same place.
int CopyGraphIntoWork(const GraphRecord* graph, const RECT& area, const D3D11TextureObjects* work) {
  for (int i = 0; i < graph->TileCount; ++i) {
    const GraphTileDrawRecord& tile = graph->Tiles[i];
    const D3D11TextureObjects* from = D3D11TextureObjectsOf(tile.Piece);
    if (from == nullptr) return -1;
    const RECT out{std::max<LONG>(area.left, tile.DestX), std::max<LONG>(area.top, tile.DestY),
                   std::min<LONG>(area.right, tile.DestX + tile.Width),
                   std::min<LONG>(area.bottom, tile.DestY + tile.Height)};
    if (out.left >= out.right || out.top >= out.bottom) continue;
    const LONG dx = tile.SourceX - tile.DestX, dy = tile.SourceY - tile.DestY;
    const RECT in{out.left + dx, out.top + dy, out.right + dx, out.bottom + dy};
    if (Graphics_D3D11_StretchRect(from->Texture, from->ResourceView, &in, work->Texture, work->TargetViews[0], &out,
                                   0, 0) < 0)
      return -1;
  }
  return 0;
}

D3D11ShadowMapRecord* ShadowMapOf(HandleValue handle) {
  if (handle <= 0 || HandleValueType(handle) != HANDLETYPE_SHADOWMAP) return nullptr;
  D3D11ShadowMapRecord* map = D3D11ShadowMapPartOf(GetShadowMapRecord(handle));
  return map != nullptr && map->Texture != nullptr ? map : nullptr;
}

// The kinds whose shader leaves some pixels undrawn (the brightness clip without a fill
// colour): their destination's pixels must be under them.
bool MayLeavePixels(const GraphFilterContext* context) { return context->Type == 3 || context->Type == 21; }

}  // namespace

bool D3D11FilterSurfaceOf(HandleValue handle, D3D11FilterSurface* out) {
  *out = D3D11FilterSurface{};
  if (GraphRecord* graph = GraphOf(handle); HasTexture(graph)) {
    const D3D11TextureObjects* o = ObjectsOf(graph);
    out->Graph = graph;
    out->Texture = o->Texture;
    out->View = o->ResourceView;
    out->Target = o->TargetViewCount >= 1 ? o->TargetViews[0] : nullptr;
    out->Width = graph->Width;
    out->Height = graph->Height;
    out->TextureWidth = graph->Tiles[0].Piece->TextureWidth;
    out->TextureHeight = graph->Tiles[0].Piece->TextureHeight;
    out->FloatFlag = FloatFlagOf(graph);
    return true;
  }
  if (const D3D11ShadowMapRecord* map = ShadowMapOf(handle)) {
    out->Texture = map->Texture;
    out->View = map->ResourceView;
    out->Target = map->TargetView;
    out->Width = out->TextureWidth = map->Width;
    out->Height = out->TextureHeight = map->Height;
    out->FloatFlag = map->FloatFlag != 0 ? 1 : 0;
    return true;
  }
  return false;
}

int Graphics_D3D11_Filter_ShaderAvailable() { return d3d11_detail::HasDevice() && ShaderAvailableFlag == 1 ? 1 : 0; }

int Graphics_D3D11_Filter_Plan(GraphFilterContext* context, const GraphFilterParams*) {
  if (context == nullptr) return -1;
  if (context->Type == 1) {
    context->PassCount = 2;
    context->WorkFlag = 1;
  } else if (context->Type == 19) {
    context->PassCount = 3;
    context->WorkFlag = 1;
  } else {
    context->PassCount = 1;
    context->WorkFlag = 0;
  }
  if (context->Left != context->DestX || context->Top != context->DestY) context->WorkFlag = 1;
  return 0;
}

HandleValue Graphics_D3D11_Filter_GetWorkTexture(int floatFlag, int width, int height, int slot) {
  const int we = Exponent(width), he = Exponent(height);
  if (we >= kExponents || he >= kExponents || slot < 0 || slot > 1) return -1;
  int& entry = WorkTextures().Handles[floatFlag != 0 ? 1 : 0][we][he][slot];
  if (entry > 0 && GetGraphRecord(entry, 0) != nullptr) {
    WaitHandleLoad(entry);
    return entry;
  }
  GraphSetupSettings settings;
  InitTextureSetupSettings(&settings);
  settings.DrawTargetFloat = floatFlag != 0 ? 1 : 0;
  return MakeFilterWorkTexture(settings, we, he, entry);
}

int Graphics_D3D11_Filter_Begin(GraphFilterContext* context, HandleValue* passDest) {
  if (context == nullptr || passDest == nullptr) return -1;
  // Either end may be a shadow map (its blur after it is drawn): one texture from its corner.
  D3D11FilterSurface from;
  if (!D3D11FilterSurfaceOf(context->PassSource, &from)) return -1;
  GraphRecord* source = from.Graph;
  GraphRecord* dest = nullptr;
  int destFloat = 0;
  if (context->PassDest != GraphFilterScreen) {
    D3D11FilterSurface to;
    if (!D3D11FilterSurfaceOf(context->PassDest, &to)) return -1;
    dest = to.Graph;
    destFloat = to.FloatFlag;
  }
  const int width = context->Right - context->Left, height = context->Bottom - context->Top;
  if (context->PassIndex > 0) {
    // A later pass reads what the one before wrote, at the destination point.
    context->Left = context->DestX;
    context->Top = context->DestY;
    context->Right = context->DestX + width;
    context->Bottom = context->DestY + height;
  }
  // A destination the pass cannot draw into: the source itself (or a graph on the source's
  // texture: GL samples no texture it draws into), a graph that is no draw target, or one
  // whose pixels do not start at its texture's corner.
  const bool unusable =
      context->PassDest != GraphFilterScreen &&
      (context->PassDest == context->PassSource ||
       (dest != nullptr && ((source != nullptr && dest->Shared == source->Shared) ||
                            !dest->Shared->Request.DrawTarget || !OneTileFromCorner(dest))));
  // With an even number of passes left, this one goes to a work texture.
  const bool toWork = context->WorkFlag == 1 && context->PassIndex % 2 == context->PassCount % 2;
  const bool copy = source != nullptr && context->PassIndex == 0 && !OneTileFromCorner(source);
  int slot = -1, copySlot = 0;
  if (toWork) {
    slot = 0;
    copySlot = 1;
  } else if (unusable) {
    slot = 1;
  }
  HandleValue target = context->PassDest;
  if (slot >= 0) {
    int w = copy ? source->Width : from.TextureWidth;
    int h = copy ? source->Height : from.TextureHeight;
    // The pass writes at the destination point: the work texture holds it there (and the whole
    // rectangle a shrink in place copies back).
    w = std::max(w, context->DestX + width);
    h = std::max(h, context->DestY + height);
    target = Graphics_D3D11_Filter_GetWorkTexture(destFloat, w, h, slot);
    if (target < 0) return -1;
    if (slot == 1 && context->ShrinkInPlace && context->PassDest == context->PassSource) {
      // A shrink in place leaves transparent black where the full-size pixels were: the end
      // copies the whole rectangle back from here.
      if (FillGraph(target, 0, 0, 0, 0) < 0) return -1;
    } else if (slot == 1 && MayLeavePixels(context) && dest != nullptr) {
      // What the pass leaves undrawn keeps the destination's pixels through the copy back.
      GraphRecord* work = GraphOf(target);
      if (!HasTexture(work) || ObjectsOf(work)->TargetViewCount < 1) return -1;
      const RECT area{context->DestX, context->DestY, context->DestX + width, context->DestY + height};
      if (CopyGraphIntoWork(dest, area, ObjectsOf(work)) < 0) return -1;
    }
  }
  if (copy) {
    const HandleValue work = Graphics_D3D11_Filter_GetWorkTexture(FloatFlagOf(source), source->Width, source->Height,
                                                                  copySlot);
    GraphRecord* into = GraphOf(work);
    if (!HasTexture(into)) return -1;
    const D3D11TextureObjects* to = ObjectsOf(into);
    if (to->TargetViewCount < 1) return -1;
    if (CopyGraphIntoWork(source, RECT{0, 0, source->Width, source->Height}, to) < 0) return -1;
    context->PassSource = work;
  }
  *passDest = target;
  return 0;
}

int Graphics_D3D11_Filter_End(GraphFilterContext* context, HandleValue lastPassDest, int lastResult) {
  if (context == nullptr || lastResult < 0) return 0;
  const bool sameGraph = context->PassDest == context->PassSource;
  if (!(context->WorkFlag == 1 && sameGraph) && lastPassDest == context->PassDest) return 0;
  // A shadow map: the last pass drew into it, or its work texture goes into it.
  if (ShadowMapOf(context->PassDest) != nullptr) {
    D3D11FilterSurface from, to;
    if (lastPassDest == context->PassDest) return 0;
    if (!D3D11FilterSurfaceOf(lastPassDest, &from) || !D3D11FilterSurfaceOf(context->PassDest, &to) ||
        to.Target == nullptr)
      return -1;
    const int width = (context->Right - context->Left) / std::max(1, context->Divisor);
    const int height = (context->Bottom - context->Top) / std::max(1, context->Divisor);
    const RECT area{context->DestX, context->DestY, context->DestX + width, context->DestY + height};
    return Graphics_D3D11_StretchRect(from.Texture, from.View, &area, to.Texture, to.Target, &area, 0, 0) < 0 ? -1 : 0;
  }
  // A shrink in place copies back the whole rectangle, its cleared part with it.
  const int scale = sameGraph && context->ShrinkInPlace ? 1 : std::max(1, context->Divisor);
  const int width = (context->Right - context->Left) / scale, height = (context->Bottom - context->Top) / scale;
  if (width <= 0 || height <= 0) return 0;
  return CopyRenderTargetRectToGraph(lastPassDest, 0, 0, context->DestX, context->DestY, context->DestX + width,
                                     context->DestY + height, context->DestX, context->DestY, context->PassDest);
}

HandleValue Graphics_D3D11_Filter_LoadShaderHandle(const char* member) {
  const void* code = nullptr;
  int size = 0;
  if (Graphics_D3D11_Filter_LoadShader(member, &code, &size) < 0 || code == nullptr || size <= 0) return -1;
  return CreateShaderHandle(1, code, size, 0);
}

int Graphics_D3D11_Filter_GetShader(const char* member) {
  return GetFilterShader(member, Graphics_D3D11_Filter_LoadShaderHandle);
}

int Graphics_D3D11_Filter_Draw(int shader, GraphFilterContext* context, int linear, int scaleDivisor,
                               HandleValue second, int secondDepth, const D3D11TransferVertexBlock* vertices,
                               HandleValue third, int thirdSampler) {
  if (context == nullptr || !d3d11_detail::HasDevice()) return -1;
  D3D11FilterSurface from;
  if (!D3D11FilterSurfaceOf(context->PassSource, &from)) return -1;
  ID3D11Texture2D* targetTexture = nullptr;
  ID3D11RenderTargetView* targetView = nullptr;
  if (context->PassDest == GraphFilterScreen) {
    const D3D11SwapChainState& chains = GetD3D11SwapChainState();
    const SubBackBufferRecord& sub = chains.SubBackBuffer;
    targetTexture = sub.Texture != nullptr ? sub.Texture : chains.Slots[0].Buffer;
    targetView = sub.Texture != nullptr ? sub.TargetView : chains.Slots[0].BufferTarget;
  } else {
    D3D11FilterSurface to;
    if (!D3D11FilterSurfaceOf(context->PassDest, &to) || to.Target == nullptr) return -1;
    targetTexture = to.Texture;
    targetView = to.Target;
  }
  const D3D11ShaderHandleRecord* pixel = GetShaderRecord(shader) != nullptr ? D3D11ShaderPartOf(shader) : nullptr;
  if (pixel == nullptr || pixel->Object == nullptr || pixel->Kind != 1) return -1;

  // A shrink reads whole blocks of the scale: a side that is no multiple of it loses its
  // last pixels, as the destination does.
  const int scale = scaleDivisor > 1 ? scaleDivisor : 1;
  const int width = (context->Right - context->Left) / scale, height = (context->Bottom - context->Top) / scale;
  const RECT sourceRect{context->Left, context->Top, context->Left + width * scale, context->Top + height * scale};
  const RECT destRect{context->DestX, context->DestY, context->DestX + width, context->DestY + height};
  if (vertices == nullptr && (width <= 0 || height <= 0)) return 0;  // nothing to draw

  ID3D11Texture2D* secondTexture = nullptr;
  ID3D11ShaderResourceView* secondView = nullptr;
  RECT secondRect{};
  if (second >= 0) {
    GraphRecord* graph = GraphOf(second);
    if (!HasTexture(graph)) return -1;
    const D3D11TextureObjects* o = ObjectsOf(graph);
    secondTexture = secondDepth ? o->DepthTexture : o->Texture;
    secondView = secondDepth ? o->DepthResourceView : o->ResourceView;
    if (secondTexture == nullptr || secondView == nullptr) return -1;
    const GraphTileDrawRecord& tile = graph->Tiles[0];
    secondRect = RECT{tile.SourceX, tile.SourceY, tile.SourceX + graph->Width, tile.SourceY + graph->Height};
  }
  ID3D11Texture2D* thirdTexture = nullptr;
  ID3D11ShaderResourceView* thirdView = nullptr;
  if (third >= 0) {
    GraphRecord* graph = GraphOf(third);
    if (!HasTexture(graph)) return -1;
    thirdTexture = ObjectsOf(graph)->Texture;
    thirdView = ObjectsOf(graph)->ResourceView;
  }
  Graphics_D3D11_DeviceState_SetConstantBuffer(3, D3D11ConstantBuffers.Filter);
  ++DrawCount;
  return Graphics_D3D11_StretchRect(from.Texture, from.View, &sourceRect, targetTexture, targetView,
                                    &destRect, linear, 0, 0, static_cast<ID3D11PixelShader*>(pixel->Object),
                                    secondTexture, secondView, secondTexture != nullptr ? &secondRect : nullptr,
                                    vertices, thirdTexture, thirdView, thirdSampler);
}

int GraphFilterD3D11DrawCount() { return DrawCount; }

void ResetGraphFilterD3D11ForTest() {
  WorkTextureTable& table = WorkTextures();
  for (auto& f : table.Handles)
    for (auto& w : f)
      for (auto& h : w)
        for (int& entry : h) {
          if (entry > 0 && GetGraphRecord(entry, 0) != nullptr) SetHandleDeletedFlagPointer(entry, nullptr);
          entry = -1;
        }
  ResetFilterShaderCacheForTest();
}

}  // namespace ZeDod
