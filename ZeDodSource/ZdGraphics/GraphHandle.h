// Graph handles: the records of the library's images, their shared pixels (device texture
// pieces or one software surface), blank graphs, cut graphs that share their source's pixels,
// the texture-piece layout with the per-graph tile records the draw code walks, and deletion.
#pragma once

#include <cstdint>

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

struct GraphRecord {
  HandleHeader Header;
  int* LostFlag;
  void* ReloadSource;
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
GraphRecord* GetGraphRecord(HandleValue handle, int onLoaderThread);
int IsGraphHandleValid(HandleValue handle);
int GetGraphHandleCount();
int QueryGraphSize(HandleValue handle, int* width, int* height);
int QueryGraphTextureSize(HandleValue handle, int* width, int* height);
int SetGraphLostFlagPointer(HandleValue handle, int* flag);
int SetGraphDeleteOnDeviceLoss(HandleValue handle);
int DeleteGraph(HandleValue handle);
int DeleteAllGraphs();
int KeepGraphOnDeleteAll(const GraphRecord* record);
int DeleteGraphsMarkedForDeviceLoss();

// The texture layout.
int SplitTextureSize(int size, std::uint16_t* pieces, int maxOverride, int blockCompressed);
int BuildGraphTextureTiles(GraphRecord* graph, int floatMode, int onLoaderThread);

// The graphics module's draw-target slots (slot 0 the draw screen: -2 back, -4 front screen)
// and its ending flag, as graph deletion reads them.
int* GraphDrawTargetSlots();  // 4 slots
inline constexpr int GraphDrawTargetSlotCount = 4;
void SetGraphicsModuleEnding(int flag);

}  // namespace ZeDod
