// Putting pixels into existing graphs: image transfers (whole, rectangles, divided graphs),
// fills, copies from a draw target, and the rectangle arithmetic of per-texture uploads.
#pragma once

#include "platform/base/WinTypes.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"

namespace ZeDod {

int TransferBaseImageToGraph(const RECT* sourceRect, int destX, int destY, HandleValue graph, const BaseImage* image,
                             const BaseImage* alphaImage, int blendGraph, int useColourKey, int wholeSharedImage,
                             int onLoaderThread);
int TransferImageToGraphRect(const BaseImage* image, const BaseImage* alphaImage, const RECT* sourceRect, int destX,
                             int destY, HandleValue graph, int useColourKey);
int TransferImageToGraphAt(const BaseImage* image, const BaseImage* alphaImage, int x, int y, HandleValue graph,
                           int useColourKey, int onLoaderThread);
int TransferBaseImageRectToGraph(const BaseImage* image, const RECT* sourceRect, int destX, int destY,
                                 HandleValue graph);
// ReplaceGraphImage: the image at (x, y) into the graph, kept as the graph's reload source.
int ReplaceGraphImage(const BaseImage* image, int x, int y, HandleValue graph);
int TransferImageToDivGraphs(const BaseImage* image, const BaseImage* alphaImage, int count, int across, int down,
                             int stepX, float stepXF, int stepY, float stepYF, const HandleValue* handles,
                             int mirror, int useColourKey, int onLoaderThread);
// SetGraphTransferWaitFlag: later transfers of the two calls above go without the colour key.
int SetGraphTransferWaitFlag();
int GetGraphTransferWaitFlag();
int FillGraph(HandleValue graph, int r, int g, int b, int a);
int FillGraphArea(HandleValue graph, int width, int height, int r, int g, int b, int a);
int CopyRenderTargetRectToGraph(HandleValue source, int surface, int mipLevel, int x1, int y1, int x2, int y2,
                                int destX, int destY, HandleValue destGraph);
int CopyDrawScreenToGraph(int width, int height, HandleValue graph);
int ConvertImageRectForTexture(const GraphTexturePiece* piece, POINT sourceOrigin, int width, int height, int destX,
                               int destY, RECT* destRect, RECT* sourceRect, int blockCompressed);
int ConvertImageRectForTextureAlpha(const GraphTileDrawRecord* tile, POINT sourceOrigin, int width, int height,
                                    int destX, int destY, RECT* destRect, RECT* sourceRect, int blockCompressed);

}  // namespace ZeDod
