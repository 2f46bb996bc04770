// Graph records: creation, cutting, lookup and deletion.
#include "ZeDodSource/ZdGraphics/GraphHandle.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdSystem/LibraryFlags.h"

namespace ZeDod {

namespace {

// Slot 0 falls back to a screen value and the other slots to -1, which stands for no target.
// DeleteGraphCallback puts a slot back to such a value when the graph it names is deleted, so no
// slot keeps a dead handle.
int DrawTargetSlots[GraphDrawTargetSlotCount] = {-2, -1, -1, -1};
// Read by KeepGraphOnDeleteAll: while it is nonzero, KeepUnlessEnding no longer saves a graph from
// DeleteAllGraphs.
int ModuleEnding = 0;

// Drops one use and frees the image with the last one. A graph with two cuts holds a count of 3,
// so the graphs may be deleted in any order and the third deletion frees the pixels. Null is
// accepted for graphs that were never set up.
void ReleaseSharedImage(GraphSharedImage* shared) {
  if (shared == nullptr || --shared->UseCount > 0) return;
  // The movie playing into the image goes with it.
  if (shared->MovieHandle >= 0) {
    const int movie = shared->MovieHandle;
    // The field is cleared before the call, so code reached from the close no longer finds the
    // movie attached to this image.
    shared->MovieHandle = -1;
    GetGraphLoadHost().CloseMovieGraph(movie);
  }
  if (shared->Request.DeviceTexture) {
    // The back end's textures go before the arrays below, because the pieces and their records are
    // what describe them.
    Graphics_Backend_GraphTexture_Release(shared);
  } else {
    ReleaseMemImg(&shared->Image);
  }
  // A software image never allocated these two; they are still null from calloc and free ignores
  // them.
  std::free(shared->Pieces);
  std::free(shared->TextureRecords);
  std::free(shared);
}

// Runs when a graph handle is released, including after a set-up that failed halfway, so a null
// Shared or LostFlag is expected here. The creation code relies on this instead of undoing its own
// steps.
int DeleteGraphCallback(HandleHeader* header) {
  auto* graph = reinterpret_cast<GraphRecord*>(header);
  for (int i = 0; i < GraphDrawTargetSlotCount; ++i) {
    if (DrawTargetSlots[i] == graph->Header.Handle) DrawTargetSlots[i] = i == 0 ? -4 : -1;
  }
  // The graph's view goes before the shared surface it looks into. Shared must also be read before
  // the next call, which may free it.
  if (graph->Shared != nullptr && !graph->Shared->Request.DeviceTexture) ReleaseMemImg(&graph->Image);
  ReleaseSharedImage(graph->Shared);
  graph->Shared = nullptr;
  std::free(graph->Tiles);
  graph->Tiles = nullptr;
  for (void*& owned : graph->OwnedBuffers) {
    std::free(owned);
    owned = nullptr;
  }
  // Reload sources carry their own use count, apart from the shared image's, so this gives up just
  // this graph's use.
  ReleaseGraphReloadSource(graph->ReloadSource);
  graph->ReloadSource = nullptr;
  if (graph->LostFlag != nullptr) *graph->LostFlag = 1;
  return 0;
}

// Next multiple of four, as block-compressed sides need: 5 gives 8, and 8 stays 8.
int RoundUp4(int v) { return (v + 3) & ~3; }

// The pieces of the shared image, row by row, from the split of both sides.
bool LayOutPieces(GraphSharedImage* shared, const GraphSetupSettings& settings, int width, int height) {
  const bool block = shared->Request.BlockCompressedType >= 1 && shared->Request.BlockCompressedType <= 7;
  // 64 entries match the piece limit in SplitTextureSize; the two must change together.
  std::uint16_t across[64], down[64];
  int columns = 1, rows = 1;
  // A texture supplied from outside already exists as one object, so it becomes a single piece of
  // the full size and is never split.
  if (settings.ExternalTexture != nullptr) {
    across[0] = static_cast<std::uint16_t>(width);
    down[0] = static_cast<std::uint16_t>(height);
  } else {
    columns = SplitTextureSize(width, across, settings.LargestPieceSize, block);
    rows = SplitTextureSize(height, down, settings.LargestPieceSize, block);
  }
  if (columns <= 0 || rows <= 0) return false;
  // A draw target has to be one texture, so a size that needs several pieces fails here.
  if (shared->Request.DrawTarget && columns * rows > 1) return false;
  // A device that takes only square textures gets each oblong piece as a line of squares of
  // its smaller side: stacked downwards from its top, or side by side from its left.
  const bool square = GetGraphicsBackendState().SquareTexturesOnly != 0 && settings.ExternalTexture == nullptr;
  // This counting pass must use the same rule as the filling pass below, since both arrays are
  // sized from it. With square textures a 256 x 64 piece counts as 256 / 64 = 4.
  int count = 0;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const int w = across[c], h = down[r];
      count += square && w != h ? std::max(w, h) / std::min(w, h) : 1;
    }
  }
  shared->Pieces = static_cast<GraphTexturePiece*>(std::calloc(count, sizeof(GraphTexturePiece)));
  shared->TextureRecords = std::calloc(count, 36);
  // Whichever array did get allocated stays attached to the shared image and is freed when the
  // handle is deleted.
  if (shared->Pieces == nullptr || shared->TextureRecords == nullptr) {
    WriteLogText(u"グラフィックのオリジナル画像データ保存用メモリの確保に失敗しました\n");
    return false;
  }
  int n = 0, y = 0;
  for (int r = 0; r < rows; ++r) {
    int x = 0;
    for (int c = 0; c < columns; ++c) {
      const int w = across[c], h = down[r];
      const int side = square ? std::min(w, h) : 0;
      const int parts = square && w != h ? std::max(w, h) / side : 1;
      for (int k = 0; k < parts; ++k) {
        GraphTexturePiece& p = shared->Pieces[n];
        p.TextureRecord = static_cast<std::uint8_t*>(shared->TextureRecords) + 36 * n;
        // The offset runs along the longer side: a 256 x 64 piece at x = 0 gives squares at 0, 64,
        // 128 and 192, all with the same Y.
        p.X = x + (parts > 1 && w > h ? k * side : 0);
        p.Y = y + (parts > 1 && w < h ? k * side : 0);
        p.TextureWidth = parts > 1 ? side : w;
        p.TextureHeight = parts > 1 ? side : h;
        // The used size leaves out the padding past the image edge. A width of 506 laid out as 256
        // + 256 uses 506 - 256 = 250 texels of the second piece. A square wholly past the edge
        // gets 0, and no graph's tiles include it.
        p.UsedWidth = std::max(0, std::min(p.TextureWidth, width - p.X));
        p.UsedHeight = std::max(0, std::min(p.TextureHeight, height - p.Y));
        ++n;
      }
      x += w;
    }
    y += down[r];
  }
  shared->PieceCount = count;
  return true;
}

}  // namespace

// Gives an empty graph record its pixels in one of three forms: device texture pieces, a
// single-channel blend surface, or an ordinary software surface. On -1 the record is left partly
// filled and the caller has to release the handle.
int SetupGraphFromBaseImageCore(const GraphSetupSettings& settings, GraphRecord* graph, int width, int height,
                                int alpha, int palette, int paletteBits, int blockType, int mipLevels,
                                int onLoaderThread) {
  TextureFormatRequest request =
      BuildTextureFormatRequest(settings, width, height, alpha, palette, paletteBits, blockType, mipLevels);
  auto* shared = static_cast<GraphSharedImage*>(std::calloc(1, sizeof(GraphSharedImage)));
  if (shared == nullptr) {
    WriteLogText(u"グラフィックのオリジナル画像データ保存用メモリの確保に失敗しました\n");
    return -1;
  }
  shared->Request = request;
  shared->ColourKey = settings.ColourKey;
  shared->ExternalTexture = settings.ExternalTexture;
  // The zero left by calloc would pass the >= 0 test in ReleaseSharedImage and look like a movie,
  // so "none" has to be written.
  shared->MovieHandle = -1;
  // This one use belongs to the graph being set up; DeriveGraphChecked adds one for each cut.
  shared->UseCount = 1;
  shared->Width = width;
  shared->Height = height;
  // Attached before the steps that can fail, so that deleting the handle also frees a half-built
  // image.
  graph->Shared = shared;
  graph->KeepOnDeleteAll = settings.KeepOnDeleteAll;
  graph->KeepUnlessEnding = settings.KeepUnlessEnding;
  graph->Width = width;
  graph->Height = height;
  graph->WidthF = static_cast<float>(width);
  graph->HeightF = static_cast<float>(height);
  if (request.DeviceTexture) {
    if (!LayOutPieces(shared, settings, width, height)) return -1;
    shared->FormatIndex = GetTextureFormatIndex(request);
    shared->MipLevels = request.MipLevels;
    if (request.DrawTarget && settings.DepthBuffer) {
      shared->DepthBuffer = 1;
      // Any depth other than 24 or 32 bits falls back to kind 0.
      shared->DepthKind = settings.DepthBits == 24 ? 1 : settings.DepthBits == 32 ? 2 : 0;
    }
    // The create call comes last because it works from the pieces, format index, mip count and
    // depth fields set above.
    if (Graphics_Backend_GraphTexture_Create(shared, onLoaderThread) < 0) return -1;
  } else if (request.BlendGraph) {
    if (SetupMemImg(&shared->Image, width, height, 0, MemImgColorSingle8, 0, 0) < 0) {
      WriteLogText(u"ブレンド画像用メモリイメージの作成に失敗しました\n");
      return -1;
    }
  } else {
    // Any depth but 16 is treated as 32 bits. The index is 51 or 52 for 16-bit surfaces and 53 or
    // 54 for 32-bit ones, the higher of each pair having alpha.
    const bool bits32 = request.ColourBits != 16;
    shared->FormatIndex = (bits32 ? 53 : 51) + (request.AlphaChannel ? 1 : 0);
    const int colourType = bits32 ? MemImgColorXrgb8 : MemImgColor565;
    // Palette surfaces keep this value. Otherwise the key's three colour bytes are packed into the
    // surface's own pixel format, so that it has the same form as the stored pixels.
    std::uint32_t key = 0xFFFF;
    if (!request.PaletteForm) {
      key = PackPixelColor(GetMemImgPixelFormat(colourType, request.AlphaChannel, 0),
                           static_cast<int>((settings.ColourKey >> 16) & 0xFF),
                           static_cast<int>((settings.ColourKey >> 8) & 0xFF), static_cast<int>(settings.ColourKey & 0xFF),
                           255);
    }
    if (SetupMemImg(&shared->Image, width, height, key, colourType, request.PaletteForm, request.AlphaChannel) < 0) {
      WriteLogText(u"メモリイメージの作成に失敗しました\n");
      return -1;
    }
  }
  // Tiles are built last: they are worked out from the pieces or the surface together with the
  // graph's size.
  return BuildGraphTextureTiles(graph, 0, onLoaderThread);
}

int* GraphDrawTargetSlots() { return DrawTargetSlots; }
void SetGraphicsModuleEnding(int flag) { ModuleEnding = flag; }

// Registering DeleteGraphCallback here is what lets the failure paths in this module clean up with
// a plain handle release.
int InitializeGraphHandle() {
  return RegisterHandleType(HANDLETYPE_GRAPH, sizeof(GraphRecord), MaxGraphHandles, nullptr, DeleteGraphCallback,
                            DumpGraphHandle, "Graph");
}

int TerminateGraphHandle() { return UnregisterHandleType(HANDLETYPE_GRAPH); }

HandleValue NewGraphHandle(int presetIndex, int onLoaderThread) {
  return NewHandle(HANDLETYPE_GRAPH, onLoaderThread, presetIndex);
}

// onLoaderThread nonzero skips the wait for a pending load. Set-up code needs that, because its
// own handle is still marked as loading and waiting would mean waiting for itself.
GraphRecord* GetGraphRecord(HandleValue handle, int onLoaderThread) {
  if (handle < 0 || HandleValueType(handle) != HANDLETYPE_GRAPH) return nullptr;
  // A pending load is run now (or waited for) so the caller sees the loaded graph; a load
  // that failed has deleted the handle.
  if (!onLoaderThread && IsHandleLoading(handle) == 1 && FinishHandleLoads(handle) < 0) return nullptr;
  return reinterpret_cast<GraphRecord*>(LookupHandleRecord(handle));
}

int IsGraphHandleValid(HandleValue handle) { return GetGraphRecord(handle, 0) != nullptr ? 1 : 0; }

int GetGraphHandleCount() {
  const HandleTypeInfo& info = HandleTypeTable[HANDLETYPE_GRAPH];
  return info.UsedFlag ? info.LiveCount : 0;
}

std::vector<GraphSharedImage*> LiveDeviceSharedImages() {
  std::vector<GraphSharedImage*> images;
  HandleTypeInfo& info = HandleTypeTable[HANDLETYPE_GRAPH];
  if (!info.UsedFlag || info.Slots == nullptr) return images;
  // The set filters out images already taken through another cut, while the vector keeps the slot
  // order.
  std::unordered_set<const GraphSharedImage*> seen;
  for (int i = info.LowestIndex; i <= info.HighestIndex && i < info.MaxCount; ++i) {
    auto* graph = reinterpret_cast<GraphRecord*>(info.Slots[i]);
    // A live handle may have no image yet, for example while its load is still queued.
    if (graph == nullptr || graph->Shared == nullptr || graph->Shared->Pieces == nullptr) continue;
    if (graph->Shared->TextureRecords == nullptr) continue;  // a software graph
    if (seen.insert(graph->Shared).second) images.push_back(graph->Shared);
  }
  return images;
}

namespace {

// Sets the new graph up and ends its load on a loader thread; a failure deletes the handle.
int SetupNewGraph(const GraphSetupSettings& settings, HandleValue handle, int width, int height, int palette,
                  int paletteBits, int alpha, int onLoaderThread) {
  // Looked up with 1 so that a handle still marked as loading is returned without a wait.
  GraphRecord* graph = GetGraphRecord(handle, 1);
  const int result = graph != nullptr ? SetupGraphFromBaseImageCore(settings, graph, width, height, alpha, palette,
                                                                    paletteBits, 0, -1, onLoaderThread)
                                      : -1;
  // On a loader thread the handle's load is ended on success and on failure alike, since callers
  // of GetGraphRecord may be waiting for it.
  if (onLoaderThread) {
    if (result < 0) {
      EndHandleLoadAndRelease(handle);
    } else {
      EndHandleLoad(handle);
    }
  } else if (result < 0) {
    ReleaseHandle(handle, 0, 0);
  }
  return result;
}

// Unpacks in exactly the order PackCreateArguments writes; a change to one needs the same change
// in the other.
void CreateGraphAsyncWorker(AsyncLoadRecord* record) {
  int offset = 0, count = 0;
  GraphSetupSettings settings;
  std::memcpy(&settings, UnpackASyncArgBytes(record->Arguments, &offset, &count), sizeof settings);
  const HandleValue handle = UnpackASyncArgInt(record->Arguments, &offset);
  const int width = UnpackASyncArgInt(record->Arguments, &offset);
  const int height = UnpackASyncArgInt(record->Arguments, &offset);
  // This value is unused, but it must be read to keep the offset in step with the zero packed
  // after the height.
  UnpackASyncArgInt(record->Arguments, &offset);
  const int palette = UnpackASyncArgInt(record->Arguments, &offset);
  const int paletteBits = UnpackASyncArgInt(record->Arguments, &offset);
  const int alpha = UnpackASyncArgInt(record->Arguments, &offset);
  SetupNewGraph(settings, handle, width, height, palette, paletteBits, alpha, 1);
}

// Called twice per request: with a null target to add up the byte count, then with the record's
// buffer. One function for both keeps the size and the contents in agreement.
void PackCreateArguments(std::uint8_t* target, int* offset, const GraphSetupSettings& settings, HandleValue handle,
                         int width, int height, int palette, int paletteBits) {
  PackASyncArgBytes(target, offset, &settings, sizeof settings);
  PackASyncArgInt(target, offset, handle);
  PackASyncArgInt(target, offset, width);
  PackASyncArgInt(target, offset, height);
  PackASyncArgInt(target, offset, 0);
  PackASyncArgInt(target, offset, palette);
  PackASyncArgInt(target, offset, paletteBits);
  PackASyncArgInt(target, offset, settings.BlankGraphAlpha);
}

}  // namespace

// Makes the handle, then either sets it up at once or queues the work. A queued handle is returned
// before its pixels exist; GetGraphRecord finishes the load when the graph is first needed. A call
// already on a loader thread does the work directly.
HandleValue CreateGraphCore(const GraphSetupSettings& settingsIn, int width, int height, int palette, int paletteBits,
                            int async, int onLoaderThread) {
  if (width <= 0 || height <= 0) return -1;
  if (!onLoaderThread) GetGraphLoadHost().WaitWhileInactive();
  // A preset index of 0 or less counts as not given and is passed on as -1.
  HandleValue handle =
      NewGraphHandle(settingsIn.PresetHandleIndex > 0 ? settingsIn.PresetHandleIndex : -1, onLoaderThread);
  if (handle < 0) return -1;
  if (!async || onLoaderThread) {
    return SetupNewGraph(settingsIn, handle, width, height, palette, paletteBits, settingsIn.BlankGraphAlpha,
                         onLoaderThread) < 0
               ? -1
               : handle;
  }
  // The loader's copy owns no handle array: that belongs to the caller's settings.
  GraphSetupSettings settings = settingsIn;
  settings.HandleArray = nullptr;
  settings.HandleArrayCount = 0;
  int bytes = 0;
  PackCreateArguments(nullptr, &bytes, settings, handle, width, height, palette, paletteBits);
  AsyncLoadRecord* record = CreateASyncLoadRecord(bytes);
  if (record != nullptr) {
    int offset = 0;
    PackCreateArguments(record->Arguments, &offset, settings, handle, width, height, palette, paletteBits);
    record->Procedure = CreateGraphAsyncWorker;
    // Once queued, the record is the loader's and the worker ends the load. If queueing fails, the
    // record and the handle are both still ours to release.
    if (QueueHandleLoad(handle, record) == 0) return handle;
    FreeASyncLoadRecord(record);
  }
  ReleaseHandle(handle, 0, 0);
  return -1;
}

HandleValue CreateBlankGraph(int width, int height) {
  GraphSetupSettings settings;
  InitGraphSetupSettings(&settings);
  HandleValue handle = CreateGraphCore(settings, width, height, 0, 0, IsASyncLoadEnabled(), 0);
  FreeGraphSetupSettings(&settings);
  return handle;
}

// Passes async as 0 whatever the loading switch says, so the target is ready when the handle is
// returned. An alpha target is refused when GetGraphicsApi returns 0.
HandleValue CreateRenderTargetGraph(int width, int height, int alpha) {
  if (alpha && GetGraphicsApi() == 0) return -1;
  GraphSetupSettings settings;
  InitGraphSetupSettings(&settings);
  settings.DrawTargetFormat = 1;
  settings.DrawTargetAlpha = alpha;
  HandleValue handle = CreateGraphCore(settings, width, height, 0, 0, 0, 0);
  FreeGraphSetupSettings(&settings);
  return handle;
}

HandleValue CutGraph(int x, int y, int width, int height, HandleValue sourceGraph) {
  return CutGraphCore(sourceGraph, x, y, static_cast<float>(x), static_cast<float>(y), width, height,
                      static_cast<float>(width), static_cast<float>(height), 0);
}

HandleValue CutGraphCore(HandleValue sourceGraph, int x, int y, float xF, float yF, int width, int height, float widthF,
                         float heightF, int onLoaderThread) {
  // This lookup also finishes a pending load of the source. DeriveGraphChecked looks the source up
  // without waiting, so leaving this out could cut from a graph that has no pixels yet.
  if (GetGraphRecord(sourceGraph, onLoaderThread) == nullptr || width <= 0 || height <= 0) return -1;
  HandleValue handle = NewGraphHandle(-1, onLoaderThread);
  if (handle < 0) return -1;
  if (DeriveGraphChecked(handle, sourceGraph, x, y, xF, yF, width, height, widthF, heightF, onLoaderThread) < 0) {
    ReleaseHandle(handle, 0, 0);
    return -1;
  }
  return handle;
}

int DeriveGraphChecked(HandleValue handle, HandleValue sourceGraph, int x, int y, float xF, float yF, int width,
                       int height, float widthF, float heightF, int onLoaderThread) {
  GraphRecord* source = GetGraphRecord(sourceGraph, 1);
  GraphRecord* graph = GetGraphRecord(handle, 1);
  // The target must not have an image yet, or overwriting Shared would lose a counted use. The
  // position has to lie inside the source, but the size may run over its edge and is clipped
  // below.
  if (source == nullptr || graph == nullptr || graph == source || graph->Shared != nullptr || width <= 0 ||
      height <= 0 || x < 0 || y < 0 || x >= source->Width || y >= source->Height || xF < 0 || yF < 0 ||
      xF >= source->WidthF || yF >= source->HeightF) {
    return -1;
  }
  // With a source 100 wide, x = 80 and width = 50 reach 130, so the width becomes 20.
  if (x + width > source->Width) width = source->Width - x;
  if (y + height > source->Height) height = source->Height - y;
  if (xF + widthF > source->WidthF) widthF = source->WidthF - xF;
  if (yF + heightF > source->HeightF) heightF = source->HeightF - yF;
  // No pixels are copied, so a change to them shows in every graph on this image. Both uses are
  // counted before the tile build, so that deleting the handle after a failure drops them
  // correctly.
  graph->Shared = source->Shared;
  ++graph->Shared->UseCount;
  graph->ReloadSource = source->ReloadSource;
  if (graph->ReloadSource != nullptr) ++graph->ReloadSource->UseCount;
  graph->SourceX = source->SourceX + x;
  graph->SourceY = source->SourceY + y;
  graph->SourceXF = source->SourceXF + xF;
  graph->SourceYF = source->SourceYF + yF;
  // Positions add up to stay relative to the shared image: a cut at 10 from a graph that itself
  // starts at 30 starts at 40.
  graph->UseX = source->UseX + x;
  graph->UseY = source->UseY + y;
  graph->UseXF = source->UseXF + xF;
  graph->UseYF = source->UseYF + yF;
  graph->Width = width;
  graph->Height = height;
  graph->WidthF = widthF;
  graph->HeightF = heightF;
  graph->KeepOnDeleteAll = source->KeepOnDeleteAll;
  graph->KeepUnlessEnding = source->KeepUnlessEnding;
  return BuildGraphTextureTiles(graph, 0, onLoaderThread);
}

// Accepts the screen values -2 and -4 and shadow maps as well as graphs. Either pointer may be
// null, and on -1 neither is written.
int QueryGraphSize(HandleValue handle, int* width, int* height) {
  if (handle == -2 || handle == -4) {
    if (width) *width = GetGraphicsBackendState().ScreenWidth;
    if (height) *height = GetGraphicsBackendState().ScreenHeight;
    return 0;
  }
  if (handle > 0 && HandleValueType(handle) == HANDLETYPE_SHADOWMAP) {
    const ShadowMapHandleRecord* map = GetShadowMapRecord(handle);
    if (map == nullptr) return -1;
    if (width) *width = map->Width;
    if (height) *height = map->Height;
    return 0;
  }
  GraphRecord* graph = GetGraphRecord(handle, 0);
  if (graph == nullptr) return -1;
  if (width) *width = graph->Width;
  if (height) *height = graph->Height;
  return 0;
}

int QueryGraphTextureSize(HandleValue handle, int* width, int* height) {
  GraphRecord* graph = GetGraphRecord(handle, 0);
  if (graph == nullptr) return -1;
  const GraphSharedImage* shared = graph->Shared;
  const bool device = shared && shared->Request.DeviceTexture && shared->PieceCount > 0;
  // The size of the first texture only, padding included: a graph 100 wide on a 128-wide texture
  // reports 128. Software graphs report their own size.
  if (width) *width = device ? shared->Pieces[0].TextureWidth : graph->Width;
  if (height) *height = device ? shared->Pieces[0].TextureHeight : graph->Height;
  return 0;
}

int SetGraphLostFlagPointer(HandleValue handle, int* flag) {
  GraphRecord* graph = GetGraphRecord(handle, 0);
  if (graph == nullptr) return -1;
  // The graph keeps this pointer and writes 1 through it on deletion, so the int must outlive the
  // graph or be detached first by passing null.
  graph->LostFlag = flag;
  if (flag) *flag = 0;
  return 0;
}

int SetGraphDeleteOnDeviceLoss(HandleValue handle) {
  GraphRecord* graph = GetGraphRecord(handle, 0);
  if (graph == nullptr) return -1;
  graph->DeleteOnDeviceLoss = 1;
  return 0;
}

int DeleteGraph(HandleValue handle) {
  // The lookup first finishes a pending load; if that load fails, the handle is already gone and
  // the result is -1.
  if (GetGraphRecord(handle, 0) == nullptr) return -1;
  return ReleaseHandle(handle, 0, 0);
}

int KeepGraphOnDeleteAll(const GraphRecord* record) {
  if (record->KeepOnDeleteAll) return 1;
  return record->KeepUnlessEnding && !ModuleEnding ? 1 : 0;
}

int DeleteAllGraphs() {
  if (!HandleTypeTable[HANDLETYPE_GRAPH].UsedFlag) return -1;
  // Graphs for which KeepGraphOnDeleteAll returns 1 survive; shadow maps are deleted without such
  // a test.
  DeleteAllHandles(HANDLETYPE_GRAPH,
                   [](HandleHeader* h) { return KeepGraphOnDeleteAll(reinterpret_cast<GraphRecord*>(h)); });
  if (HandleTypeTable[HANDLETYPE_SHADOWMAP].UsedFlag) DeleteAllHandles(HANDLETYPE_SHADOWMAP, nullptr);
  Graphics_Backend_SysMemTexturePool_ReleaseAll();
  return 0;
}

int DeleteGraphsMarkedForDeviceLoss() {
  HandleTypeInfo& info = HandleTypeTable[HANDLETYPE_GRAPH];
  if (!info.UsedFlag) return -1;
  for (int i = info.LowestIndex; i <= info.HighestIndex && i < info.MaxCount; ++i) {
    auto* graph = reinterpret_cast<GraphRecord*>(info.Slots[i]);
    // The slot is read afresh on each pass, because the release below takes graphs out of the
    // table being walked.
    if (graph != nullptr && graph->Shared != nullptr && graph->DeleteOnDeviceLoss) {
      ReleaseHandle(graph->Header.Handle, 0, 0);
    }
  }
  return 0;
}

// Splits one side into texture sizes, writes them to pieces and returns their count, or 0 for an
// empty side. The sum may exceed the size; LayOutPieces records how much of each piece is used.
int SplitTextureSize(int size, std::uint16_t* pieces, int maxOverride, int blockCompressed) {
  const GraphicsBackendState& device = GetGraphicsBackendState();
  // The caller's limit wins, then the device's, then 256.
  const int max = maxOverride > 0 ? maxOverride : device.MaxTextureSize > 0 ? device.MaxTextureSize : 256;
  const int min = blockCompressed ? 4 : 1;
  if (size <= 0) return 0;
  if (device.AnySizeTextures && size <= max) {
    pieces[0] = static_cast<std::uint16_t>(blockCompressed ? RoundUp4(size) : size);
    return 1;
  }
  if (size <= min) {
    pieces[0] = static_cast<std::uint16_t>(min);
    return 1;
  }
  int e = max;
  bool halved = false;
  // Halving happens only when the side is below the limit, and then one piece is enough. With a
  // limit of 256, a side of 100 stops at 64 and takes 128, while a side of 64 takes exactly 64.
  while (e > min && e > size) {
    e /= 2;
    halved = true;
  }
  if (halved) {
    pieces[0] = static_cast<std::uint16_t>(size <= e ? e : 2 * e);
    return 1;
  }
  int count = 0;
  // At most 64 pieces per side: far beyond any 16-bit image.
  while (count < 64) {
    pieces[count++] = static_cast<std::uint16_t>(e);
    size -= e;
    if (size <= 0) break;
    // When the rest would fill over three quarters of another such piece, the last one is doubled
    // instead. For 506 with a limit of 256, 250 remain after the first piece; 128 leaves 122, more
    // than 96, so the result is 256 and 256.
    if (size > 3 * e / 4 && e < max) {
      pieces[count - 1] = static_cast<std::uint16_t>(2 * e);
      break;
    }
    while (e > size && e > min) e /= 2;
  }
  // Two equal pieces at the end are merged if the limit allows. A block-compressed side of 262
  // gives 256, 4 and 4, which becomes 256 and 8.
  if (count >= 2 && pieces[count - 1] == pieces[count - 2] && 2 * pieces[count - 1] <= max) {
    pieces[count - 2] = static_cast<std::uint16_t>(2 * pieces[count - 1]);
    --count;
  }
  return count;
}

// Works out how a graph maps onto its shared pixels: a view for a software surface, or one tile
// record for each piece the graph overlaps. It replaces what the graph had, so it can be run
// again.
int BuildGraphTextureTiles(GraphRecord* graph, int, int) {
  GraphSharedImage* shared = graph->Shared;
  if (!shared->Request.DeviceTexture) {
    ReleaseMemImg(&graph->Image);
    DeriveMemImg(&graph->Image, &shared->Image, graph->UseX, graph->UseY, graph->Width, graph->Height);
    return CheckValidMemImg(&graph->Image) ? 0 : -1;
  }
  // Compares against the used area, so a graph that merely touches a piece's edge or its padding
  // gets no tile from it.
  auto overlaps = [&](const GraphTexturePiece& p) {
    return p.X < graph->UseX + graph->Width && graph->UseX < p.X + p.UsedWidth && p.Y < graph->UseY + graph->Height &&
           graph->UseY < p.Y + p.UsedHeight;
  };
  int count = 0;
  for (int i = 0; i < shared->PieceCount; ++i) count += overlaps(shared->Pieces[i]) ? 1 : 0;
  if (count == 0) {
    WriteLogText(u"テクスチャ描画情報の作成に失敗しました\n");
    return -1;
  }
  // The new array is allocated before the old one is freed, so a failure leaves the graph's
  // existing tiles in place.
  auto* tiles = static_cast<GraphTileDrawRecord*>(std::calloc(count, sizeof(GraphTileDrawRecord)));
  if (tiles == nullptr) {
    WriteLogText(u"画像描画情報格納用メモリの確保に失敗しました\n");
    return -1;
  }
  std::free(graph->Tiles);
  graph->Tiles = tiles;
  graph->TileCount = count;
  // One axis: where the tile lies in the graph and in the piece's texture, and its size.
  auto axis = [](int graphStart, int graphSize, int pieceStart, int pieceUsed, int* dest, int* source, int* size) {
    // For a graph starting at 200 and 100 wide over two 256-wide pieces, the first gives dest 0,
    // source 200, size 56 and the second dest 56, source 0, size 44.
    if (graphStart < pieceStart) {
      *dest = pieceStart - graphStart;
      *source = 0;
      *size = std::min(pieceUsed, graphStart + graphSize - pieceStart);
    } else {
      *dest = 0;
      *source = graphStart - pieceStart;
      *size = std::min(graphSize, pieceStart + pieceUsed - graphStart);
    }
  };
  const float w = graph->WidthF, h = graph->HeightF;
  GraphTileDrawRecord* t = tiles;
  for (int i = 0; i < shared->PieceCount; ++i) {
    GraphTexturePiece& p = shared->Pieces[i];
    if (!overlaps(p)) continue;
    axis(graph->UseX, graph->Width, p.X, p.UsedWidth, &t->DestX, &t->SourceX, &t->Width);
    axis(graph->UseY, graph->Height, p.Y, p.UsedHeight, &t->DestY, &t->SourceY, &t->Height);
    t->DestXF = static_cast<float>(t->DestX);
    t->DestYF = static_cast<float>(t->DestY);
    t->SourceXF = static_cast<float>(t->SourceX);
    t->SourceYF = static_cast<float>(t->SourceY);
    t->WidthF = static_cast<float>(t->Width);
    t->HeightF = static_cast<float>(t->Height);
    const float xs[4] = {t->DestXF, t->DestXF + t->WidthF, t->DestXF, t->DestXF + t->WidthF};
    const float ys[4] = {t->DestYF, t->DestYF, t->DestYF + t->HeightF, t->DestYF + t->HeightF};
    const float us[4] = {t->SourceXF, t->SourceXF + t->WidthF, t->SourceXF, t->SourceXF + t->WidthF};
    const float vs[4] = {t->SourceYF, t->SourceYF, t->SourceYF + t->HeightF, t->SourceYF + t->HeightF};
    for (int k = 0; k < 4; ++k) {
      // Texture coordinates divide by the full texture size, not the used size: the right edge of
      // a 100-wide image in a 128-wide texture is 100 / 128 = 0.78125.
      t->Corners[k] = {xs[k], ys[k], us[k] / static_cast<float>(p.TextureWidth), vs[k] / static_cast<float>(p.TextureHeight)};
      // Tests the corner against the line from the graph's bottom-left to its top-right; points on
      // the line count as above. In a 100 x 50 graph, (40, 30) gives 50 - 20 = 30 and passes,
      // while (60, 30) gives 20 and does not.
      t->AboveDiagonal[k] = ys[k] <= h - xs[k] * h / w ? 1 : 0;
    }
    // Points into the shared image's array, which lasts as long as this graph holds its use of
    // that image.
    t->Piece = &p;
    ++t;
  }
  return 0;
}

}  // namespace ZeDod
