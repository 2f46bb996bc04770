// Graph handles: the records of the library's images, their shared pixels (device texture
// pieces or one software surface), blank graphs, cut graphs that share their source's pixels,
// the texture-piece layout with the per-graph tile records the draw code walks, and deletion.
#pragma once

#include <cstdint>
#include <vector>

#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/GraphSettings.h"
#include "ZeDodSource/ZdHandle/ZdHandle.h"
#include "ZeDodSource/ZdMemImg/ZdMemImg.h"

namespace ZeDod {

inline constexpr int MaxGraphHandles = 262144;

// One device texture of a shared image.
struct GraphTexturePiece {
  void* TextureRecord;  // filled by the back end
  int X, Y;
  int UsedWidth, UsedHeight;
  int TextureWidth, TextureHeight;
};

// One texture piece as one graph sees it.
struct GraphTileDrawRecord {
  int DestX, DestY;
  float DestXF, DestYF;
  int SourceX, SourceY;
  float SourceXF, SourceYF;
  int Width, Height;
  float WidthF, HeightF;
  struct Corner {
    float X, Y, U, V;
  } Corners[4];  // top-left, top-right, bottom-left, bottom-right
  std::uint8_t AboveDiagonal[4];
  GraphTexturePiece* Piece;
};

// The pixels of a graph and of every graph cut from it.
struct GraphSharedImage {
  int UseCount;
  int FormatIndex;  // device: 0-48; software: 51-54
  TextureFormatRequest Request;
  std::uint32_t ColourKey;
  int Width, Height;
  int DepthBuffer;
  int DepthKind;
  void* ExternalTexture;
  int MovieHandle;
  MEMIMG Image;  // software path
  int MipLevels;  // device path
  int PieceCount;
  GraphTexturePiece* Pieces;
  void* TextureRecords;  // 36 bytes per piece, the back end's
};

// What a graph needs to refill its pixels after the device lost them: one of a full path, a
// memory image (with its alpha image) or a base image (with its alpha image), copied behind
// the head. Counted: shared by every graph of one load and by graphs cut from them.
struct GraphReloadSource {
  int Reserved;
  char16_t* Path;
  BaseImage* Image;
  BaseImage* AlphaImage;
  void* MemoryImage;
  int MemoryImageSize;
  void* AlphaMemoryImage;
  int AlphaMemoryImageSize;
  int Mirror;
  int LoadOption;
  int NoColourKey;
  int UseCount;
};

struct GraphRecord {
  HandleHeader Header;
  int* LostFlag;
  GraphReloadSource* ReloadSource;
  int SourceX, SourceY;
  float SourceXF, SourceYF;
  GraphSharedImage* Shared;
  int UseX, UseY;
  float UseXF, UseYF;
  int Width, Height;
  float WidthF, HeightF;
  void* OwnedBuffers[2];
  int KeepOnDeleteAll;
  int KeepUnlessEnding;
  int DeleteOnDeviceLoss;
  MEMIMG Image;  // software path: a view of the shared surface at the use position
  int TileCount;
  GraphTileDrawRecord* Tiles;
};

// The Graph handle type's registration (the graphics module's start and end).
int InitializeGraphHandle();
int TerminateGraphHandle();

// Graph creation and lookup.
HandleValue NewGraphHandle(int presetIndex, int onLoaderThread);
HandleValue CreateBlankGraph(int width, int height);
HandleValue CreateRenderTargetGraph(int width, int height, int alpha);
HandleValue CreateGraphCore(const GraphSetupSettings& settings, int width, int height, int palette, int paletteBits,
                            int async, int onLoaderThread);
HandleValue CutGraph(int x, int y, int width, int height, HandleValue sourceGraph);
HandleValue CutGraphCore(HandleValue sourceGraph, int x, int y, float xF, float yF, int width, int height,
                         float widthF, float heightF, int onLoaderThread);
// Sets up a new graph's shared image of width x height (pixels or textures) and its tiles.
int SetupGraphFromBaseImageCore(const GraphSetupSettings& settings, GraphRecord* graph, int width, int height,
                                int alpha, int palette, int paletteBits, int blockType, int mipLevels,
                                int onLoaderThread);
// Makes the empty graph `handle` a view of the (x, y, width, height) part of sourceGraph,
// clipped to the source; -1 when the position lies outside it. The delete step undoes a
// partial set-up.
int DeriveGraphChecked(HandleValue handle, HandleValue sourceGraph, int x, int y, float xF, float yF, int width,
                       int height, float widthF, float heightF, int onLoaderThread);
GraphRecord* GetGraphRecord(HandleValue handle, int onLoaderThread);
int IsGraphHandleValid(HandleValue handle);
int GetGraphHandleCount();
// Every shared image with device textures of a live graph, once each (graphs cut from one
// image share it), in slot order: what a device back end's release and restore walk.
std::vector<GraphSharedImage*> LiveDeviceSharedImages();
int QueryGraphSize(HandleValue handle, int* width, int* height);
int QueryGraphTextureSize(HandleValue handle, int* width, int* height);
int SetGraphLostFlagPointer(HandleValue handle, int* flag);
int SetGraphDeleteOnDeviceLoss(HandleValue handle);
int DeleteGraph(HandleValue handle);
int DeleteAllGraphs();
int KeepGraphOnDeleteAll(const GraphRecord* record);
int DeleteGraphsMarkedForDeviceLoss();

// Reload sources. StoreGraphReloadSource replaces the graph's reload source by a new one made
// from the path, memory image or base image given, or by shareFromGraph's when that is a graph
// and none is given (none at all otherwise). 0 or -1.
int StoreGraphReloadSource(HandleValue graph, const char16_t* path, const void* memoryImage, int size,
                           const void* alphaMemoryImage, int alphaSize, const BaseImage* baseImage,
                           const BaseImage* alphaBaseImage, int mirror, int loadOption, int noColourKey,
                           HandleValue shareFromGraph, int onLoaderThread);
int ReloadGraphFromSource(HandleValue graph, const BaseImage* image, const BaseImage* alphaImage,
                          HandleValue shareFromGraph, int onLoaderThread);
int ShareGraphReloadSource(HandleValue graph, HandleValue otherGraph);
// Drops one use of a reload source; frees it with its last use.
void ReleaseGraphReloadSource(GraphReloadSource* source);
// The Graph type's dump step: one log line per graph.
int DumpGraphHandle(HandleHeader* header);

// The texture layout.
int SplitTextureSize(int size, std::uint16_t* pieces, int maxOverride, int blockCompressed);
int BuildGraphTextureTiles(GraphRecord* graph, int floatMode, int onLoaderThread);

// The graphics module's draw-target slots (slot 0 the draw screen: -2 back, -4 front screen)
// and its ending flag, as graph deletion reads them.
int* GraphDrawTargetSlots();  // 4 slots
inline constexpr int GraphDrawTargetSlotCount = 4;
void SetGraphicsModuleEnding(int flag);

}  // namespace ZeDod
