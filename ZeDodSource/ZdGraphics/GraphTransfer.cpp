// Image transfers into graphs, fills and copies from draw targets.
#include "ZeDodSource/ZdGraphics/GraphTransfer.h"

#include <algorithm>

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

namespace {

// Puts images and plain colours into graphs, and copies pixels from a draw target or the screen
// into a graph. Image transfers end in TransferBaseImageToGraph, which decodes block-compressed
// input where needed, then hands it to the graphics back end for a device texture or converts it
// into the software view. On the way there the graph records which part of the source image it
// shows. Fills take the same path when they have to go through an image. The flag below is shared
// state: once it is 1, the transfers without their own colour key argument stop asking for the
// key. The rectangle methods at the end touch no pixels.
int TransferWithoutColourKey = 0;

bool BlockCompressed(const BaseImage* image) {
  return image != nullptr && image->Format.CompressedType >= 1 && image->Format.CompressedType <= 7;
}
// Rounds up to a multiple of four, the edge of a compressed block: 5 gives 8, and 8 stays 8.
int RoundUp4(int v) { return (v + 3) & ~3; }
int Clamp255(int v) { return std::clamp(v, 0, 255); }

// Plain fill of the top-left width x height of a graph's software view. The blending fill of
// the software rasteriser is not in this build; with blend mode 0, parameter 255 and full
// brightness it stores the colour as this does.
void FillSoftwareView(GraphRecord* graph, int width, int height, int r, int g, int b) {
  MEMIMG* view = &graph->Image;
  // A graph without a usable view is passed over silently, so callers report success either way.
  if (!CheckValidMemImg(view) || view->Base->Format == nullptr) return;
  RECT rect{0, 0, width, height};
  FillMemImgRect(view, &rect, PackPixelColor(view->Base->Format, r, g, b, 255));
}

// An ARGB8 image of width x height, every pixel (r, g, b, a); false when it cannot be made.
bool MakeFilledImage(int width, int height, int r, int g, int b, int a, BaseImage* image) {
  // On true the caller owns the pixels and must release them with DisposeBaseImage.
  if (CreateArgb8BaseImage(width, height, image) < 0) return false;
  const std::uint32_t pixel = PackPixelColor(&image->Format, r, g, b, a);
  for (int y = 0; y < height; ++y) {
    // Pitch counts bytes, so the row's address is worked out on the byte pointer before the cast
    // to 32-bit pixels.
    auto* row = reinterpret_cast<std::uint32_t*>(image->Data + static_cast<std::ptrdiff_t>(y) * image->Pitch);
    std::fill_n(row, width, pixel);
  }
  return true;
}

// Fills a texture that takes whole writes (a Direct3D 9 movie graph's, Graphics_Backend_
// GraphTexture_LockWhole) where it is locked; false when the back end cannot lock it so.
bool FillWholeWritableTexture(GraphSharedImage* shared, int r, int g, int b, int a) {
  BaseImage rows{};
  if (Graphics_Backend_GraphTexture_LockWhole(shared, &rows) < 0 || rows.Data == nullptr) return false;
  // The colour is packed for the format the lock reports, not for the ARGB8 layout MakeFilledImage
  // uses.
  const std::uint32_t pixel = PackPixelColor(&rows.Format, r, g, b, a);
  for (int y = 0; y < rows.Height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(rows.Data + static_cast<std::ptrdiff_t>(y) * rows.Pitch);
    std::fill_n(row, rows.Width, pixel);
  }
  // Pairs with the successful lock above; a return added between the two would leave the texture
  // locked.
  Graphics_Backend_GraphTexture_UnlockWhole(shared);
  return true;
}

}  // namespace

int SetGraphTransferWaitFlag() {
  // The flag latches: nothing here sets it back to 0, so it holds for each later transfer that
  // reads it.
  TransferWithoutColourKey = 1;
  return 0;
}

int GetGraphTransferWaitFlag() { return TransferWithoutColourKey; }

// Returns 0 when the transfer is done or the source rectangle is empty, and -1 on failure.
// blendGraph matters only for device textures. With wholeSharedImage set, the destination is
// counted from the shared image's corner instead of the graph's own place in it.
int TransferBaseImageToGraph(const RECT* sourceRectIn, int destX, int destY, HandleValue handle,
                             const BaseImage* imageIn, const BaseImage* alphaIn, int blendGraph, int useColourKey,
                             int wholeSharedImage, int onLoaderThread) {
  GraphRecord* graph = GetGraphRecord(handle, onLoaderThread);
  if (graph == nullptr || imageIn == nullptr || sourceRectIn == nullptr || graph->Shared == nullptr) return -1;
  // Local copies of the headers, so the rounding and decoding below do not alter the caller's.
  // Their Data still points at the caller's pixels until a decode replaces it.
  BaseImage image = *imageIn, alpha{};
  if (alphaIn != nullptr) alpha = *alphaIn;
  RECT sourceRect = *sourceRectIn;
  // Compressed pixels exist only as whole 4 x 4 blocks, so the size and the rectangle are widened
  // to block edges: a 30 x 17 image with the rectangle (0, 0, 30, 17) becomes 32 x 20 with (0, 0,
  // 32, 20).
  if (BlockCompressed(&image)) {
    image.Width = RoundUp4(image.Width);
    image.Height = RoundUp4(image.Height);
    sourceRect = {RoundUp4(sourceRect.left), RoundUp4(sourceRect.top), RoundUp4(sourceRect.right),
                  RoundUp4(sourceRect.bottom)};
  }
  if (alphaIn != nullptr && BlockCompressed(&alpha)) {
    alpha.Width = RoundUp4(alpha.Width);
    alpha.Height = RoundUp4(alpha.Height);
  }
  GraphSharedImage* shared = graph->Shared;
  // Cube map graphs take only images whose GraphType is 6, and other graphs refuse such images.
  if ((shared->Request.CubeMap != 0) != (image.GraphType == 6)) return -1;
  // Nothing to copy counts as success. No decoding has happened yet, so there is nothing to
  // release.
  if (sourceRect.right - sourceRect.left < 1 || sourceRect.bottom - sourceRect.top < 1) return 0;

  bool decodeImage = false, decodeAlpha = false;
  // For a device texture the back end decides whether each compressed type must be decoded first;
  // -1 tells it there is no alpha image. The software path decodes all block-compressed input.
  if (shared->Request.DeviceTexture) {
    int di = 0, da = 0;
    Graphics_Backend_GetGraphTransferFormat(shared, image.Format.CompressedType,
                                            alphaIn ? alpha.Format.CompressedType : -1, &di, &da);
    decodeImage = di != 0;
    decodeAlpha = da != 0 && alphaIn != nullptr;
  } else {
    decodeImage = BlockCompressed(&image);
    decodeAlpha = alphaIn != nullptr && BlockCompressed(&alpha);
  }
  bool imageDecoded = false, alphaDecoded = false;
  // Later returns must go through this. It releases only what was decoded here; disposing of an
  // image that was not decoded would free the caller's pixels.
  auto cleanUp = [&](int result) {
    if (imageDecoded) DisposeBaseImage(&image);
    if (alphaDecoded) DisposeBaseImage(&alpha);
    return result;
  };
  if (decodeImage) {
    if (DecodeDxtBaseImage(&image, 0) < 0) {
      WriteLogText(u"標準イメージ用のメモリ確保に失敗しました\n");
      return cleanUp(-1);
    }
    imageDecoded = true;
  }
  if (decodeAlpha) {
    // If this fails after the colour image was decoded, cleanUp still releases that one.
    if (DecodeDxtBaseImage(&alpha, 0) < 0) {
      WriteLogText(u"標準イメージ用のメモリ確保に失敗しました\n");
      return cleanUp(-1);
    }
    alphaDecoded = true;
  }
  // Null rather than the empty local copy, so the code below can tell that there is no alpha
  // image.
  const BaseImage* alphaUsed = alphaIn ? &alpha : nullptr;
  // The back end gets the destination as the caller gave it; the cutting and the UseX, UseY shift
  // below are for the software path only.
  if (shared->Request.DeviceTexture) {
    int result = Graphics_Backend_BltBmpOrBaseImageToGraph3(&sourceRect, destX, destY, handle, &image, alphaUsed,
                                                            blendGraph, useColourKey, wholeSharedImage, onLoaderThread);
    return cleanUp(result >= 0 ? 0 : -1);
  }
  int width = sourceRect.right - sourceRect.left, height = sourceRect.bottom - sourceRect.top;
  int x = destX, y = destY;
  // Cuts the copy at the right and bottom edges of the target, then moves it to the graph's place
  // in the shared image. For a 64 wide graph with UseX 128, 32 pixels sent to destX 50 are cut to
  // 14 and land at x 178.
  if (wholeSharedImage) {
    width = std::min(width, shared->Width - destX);
    height = std::min(height, shared->Height - destY);
  } else {
    width = std::min(width, graph->Width - destX);
    height = std::min(height, graph->Height - destY);
    x += graph->UseX;
    y += graph->UseY;
  }
  // Unlike an empty source rectangle, a destination with no room left is a failure.
  if (width < 1 || height < 1) return cleanUp(-1);
  // A conversion that fails is the transfer's failure, not a silent success.
  if (BltBaseImageToMemImg(&image, alphaUsed, &shared->Image, sourceRect.left, sourceRect.top, width, height, x, y,
                           useColourKey) < 0) {
    return cleanUp(-1);
  }
  MemImgBase* base = shared->Image.Base;
  // A paletted image marks transparency by palette index, not by colour, so the transparent colour
  // has to be looked up in the palette.
  if (shared->Request.PaletteForm && base->PaletteFlag && base->Palette != nullptr) {
    int r = 0, g = 0, b = 0;
    GetGraphTransparentColour(&r, &g, &b);
    const bool bits32 = shared->Request.ColourBits != 16;
    // The key is packed in the layout of the palette's entries, 32-bit or 565, so the two can be
    // compared as plain numbers.
    const std::uint32_t key = PackPixelColor(GetMemImgPixelFormat(bits32 ? MemImgColorXrgb8 : MemImgColor565,
                                                                  shared->Request.AlphaChannel, 0),
                                             r, g, b, 255);
    // Stays 0 when no entry matches, which makes entry 0 the key.
    std::uint32_t index = 0;
    for (int i = 0; i < 256; ++i) {
      // The top byte of a 32-bit entry is masked off on both sides, so only the colour decides;
      // 16-bit entries are compared whole. The first match wins when the palette holds duplicates.
      const std::uint32_t entry = bits32 ? static_cast<const std::uint32_t*>(base->Palette)[i] & 0xFFFFFF
                                         : static_cast<const std::uint16_t*>(base->Palette)[i];
      if (entry == (bits32 ? key & 0xFFFFFF : key)) {
        index = static_cast<std::uint32_t>(i);
        break;
      }
    }
    base->ColorKey = index;
  }
  return cleanUp(0);
}

int TransferImageToGraphRect(const BaseImage* image, const BaseImage* alphaImage, const RECT* sourceRect, int destX,
                             int destY, HandleValue handle, int useColourKey) {
  GraphRecord* graph = GetGraphRecord(handle, 0);
  if (graph == nullptr || sourceRect == nullptr) return -1;
  // The image position that falls on the graph's pixel 0. With a source left edge of 100 and destX
  // 30 it is 70, so graph pixel 30 shows image pixel 100.
  graph->SourceX = sourceRect->left - destX;
  graph->SourceY = sourceRect->top - destY;
  graph->SourceXF = static_cast<float>(graph->SourceX);
  graph->SourceYF = static_cast<float>(graph->SourceY);
  return TransferBaseImageToGraph(sourceRect, destX, destY, handle, image, alphaImage, graph->Shared->Request.BlendGraph,
                                  useColourKey, 0, 0);
}

// Takes the image from (x, y) onwards and puts it at the graph's top-left corner, recording (x, y)
// as the graph's source position.
int TransferImageToGraphAt(const BaseImage* image, const BaseImage* alphaImage, int x, int y, HandleValue handle,
                           int useColourKey, int onLoaderThread) {
  GraphRecord* graph = GetGraphRecord(handle, onLoaderThread);
  if (graph == nullptr || image == nullptr) return -1;
  graph->SourceX = x;
  graph->SourceY = y;
  graph->SourceXF = static_cast<float>(x);
  graph->SourceYF = static_cast<float>(y);
  RECT rect{x, y, x + image->Width, y + image->Height};
  return TransferBaseImageToGraph(&rect, 0, 0, handle, image, alphaImage, graph->Shared->Request.BlendGraph,
                                  useColourKey, 0, onLoaderThread);
}

int TransferBaseImageRectToGraph(const BaseImage* image, const RECT* sourceRect, int destX, int destY,
                                 HandleValue graph) {
  // There is no alpha image here, and the colour key is applied unless SetGraphTransferWaitFlag
  // was called.
  return TransferImageToGraphRect(image, nullptr, sourceRect, destX, destY, graph, TransferWithoutColourKey ? 0 : 1);
}

int ReplaceGraphImage(const BaseImage* image, int x, int y, HandleValue graph) {
  const int result = TransferImageToGraphAt(image, nullptr, x, y, graph, TransferWithoutColourKey ? 0 : 1, 0);
  // A failed transfer returns before ReloadGraphFromSource, so the reload side is never given an
  // image the graph did not take.
  if (result < 0) return result;
  ReloadGraphFromSource(graph, image, nullptr, -1, 0);
  return result;
}

// Spreads one image over a grid of graphs, filled row by row. It first records each piece's source
// position, then uploads once if the pieces all share one image, or piece by piece if not.
int TransferImageToDivGraphs(const BaseImage* image, const BaseImage* alphaImage, int count, int across, int down,
                             int stepX, float stepXF, int stepY, float stepYF, const HandleValue* handles,
                             int mirror, int useColourKey, int onLoaderThread) {
  // The grid may have unused cells at its end, but never fewer cells than pieces.
  if (image == nullptr || handles == nullptr || count < 1 || across < 1 || count > across * down ||
      !HandleTypeTable[HANDLETYPE_GRAPH].UsedFlag) {
    return -1;
  }
  GraphRecord* first = GetGraphRecord(handles[0], onLoaderThread);
  if (first == nullptr) return -1;
  int sharing = 0;
  for (int i = 0; i < count; ++i) {
    GraphRecord* piece = GetGraphRecord(handles[i], onLoaderThread);
    if (piece == nullptr) return -1;
    // Mirroring reverses the order of the columns in a row; it does not flip pixels. With 4
    // across, piece 5 is in row 1 and moves from column 1 to column 2.
    const int column = mirror ? across - 1 - i % across : i % across;
    const int row = i / across;
    piece->SourceX = column * stepX;
    piece->SourceY = row * stepY;
    // Multiplied from the float step rather than converted from SourceX, so a fractional step
    // keeps its fraction: column 3 at 10.5 gives 31.5.
    piece->SourceXF = static_cast<float>(column) * stepXF;
    piece->SourceYF = static_cast<float>(row) * stepYF;
    // The first piece counts itself, so the total equals count only when every piece uses the same
    // shared image.
    sharing += piece->Shared == first->Shared ? 1 : 0;
  }
  GraphSharedImage* shared = first->Shared;
  if (sharing == count) {
    // One upload for the whole image rather than one per piece.
    RECT rect{0, 0, shared->Width, shared->Height};
    // The 1 for wholeSharedImage matters: without it the copy would be cut to the size of piece 0
    // and shifted by its UseX and UseY.
    TransferBaseImageToGraph(&rect, 0, 0, handles[0], image, alphaImage, shared->Request.BlendGraph, useColourKey, 1,
                             onLoaderThread);
    return 0;
  }
  for (int i = 0; i < count; ++i) {
    GraphRecord* piece = GetGraphRecord(handles[i], onLoaderThread);
    if (piece == nullptr) return -1;
    // Uses the position recorded in the first loop and the piece's own size, which may differ from
    // the step between pieces.
    RECT rect{piece->SourceX, piece->SourceY, piece->SourceX + piece->Width, piece->SourceY + piece->Height};
    TransferBaseImageToGraph(&rect, 0, 0, handles[i], image, alphaImage, piece->Shared->Request.BlendGraph,
                             useColourKey, 0, onLoaderThread);
  }
  return 0;
}

// Fills the whole graph. Colour parts outside 0 to 255 are clamped, so 300 counts as 255 and -5 as
// 0.
int FillGraph(HandleValue handle, int r, int g, int b, int a) {
  GraphRecord* graph = GetGraphRecord(handle, 0);
  if (graph == nullptr || graph->Shared == nullptr) return -1;
  // A graph that is only part of a shared image must not fill its neighbours. FillGraphArea calls
  // back here only when the sizes are equal, so the two cannot call each other endlessly.
  if (graph->Width != graph->Shared->Width || graph->Height != graph->Shared->Height) {
    return FillGraphArea(handle, graph->Width, graph->Height, r, g, b, a);
  }
  r = Clamp255(r), g = Clamp255(g), b = Clamp255(b), a = Clamp255(a);
  if (!graph->Shared->Request.DeviceTexture) {
    FillSoftwareView(graph, graph->Width, graph->Height, r, g, b);
    return 0;
  }
  const int result = Graphics_Backend_FillGraph(graph, r, g, b, a);
  // A result of 2 is not an error: the fill is then done here, by writing the texture directly or
  // by transferring an image of the colour.
  if (result == 2) {
    // A movie's graph is filled in the texture its frames are written into: no image of the
    // colour, no system-memory copy and no reload source (the movie writes the graph again
    // after a device's re-creation). At 4K each of them was a 33 MB allocation at the show.
    if (graph->Shared->MovieHandle >= 0 && FillWholeWritableTexture(graph->Shared, r, g, b, a)) return 0;
    BaseImage image{};
    if (!MakeFilledImage(graph->Width, graph->Height, r, g, b, a, &image)) return -1;
    int transfer = ReplaceGraphImage(&image, 0, 0, handle);
    // The temporary image is released whether or not the transfer worked, which is why the result
    // is kept first.
    DisposeBaseImage(&image);
    return transfer < 0 ? -1 : 0;
  }
  return result < 0 ? -1 : 0;
}

// Fills the top-left width x height of the graph. An area larger than the graph is refused, not
// cut, while an empty one succeeds without doing anything.
int FillGraphArea(HandleValue handle, int width, int height, int r, int g, int b, int a) {
  GraphRecord* graph = GetGraphRecord(handle, 0);
  if (graph == nullptr || graph->Shared == nullptr || width > graph->Width || height > graph->Height) return -1;
  if (width < 1 || height < 1) return 0;
  r = Clamp255(r), g = Clamp255(g), b = Clamp255(b), a = Clamp255(a);
  const bool whole = graph->Width == graph->Shared->Width && graph->Height == graph->Shared->Height;
  // Only a graph that covers its entire shared image may take the whole fill, because that one
  // clears everything in the texture.
  if (whole && width == graph->Width && height == graph->Height) return FillGraph(handle, r, g, b, a);
  if (!graph->Shared->Request.DeviceTexture) {
    FillSoftwareView(graph, width, height, r, g, b);
    return 0;
  }
  BaseImage image{};
  if (!MakeFilledImage(width, height, r, g, b, a, &image)) return -1;
  RECT rect{0, 0, width, height};
  // Goes through the plain rectangle transfer rather than ReplaceGraphImage, so a partial fill is
  // not handed to ReloadGraphFromSource as the graph's image.
  TransferBaseImageRectToGraph(&image, &rect, 0, 0, handle);
  DisposeBaseImage(&image);
  return 0;
}

// Copies x1 to x2 and y1 to y2, the end values excluded, to (destX, destY). surface and mipLevel
// are used only when the destination is a device texture.
int CopyRenderTargetRectToGraph(HandleValue sourceHandle, int surface, int mipLevel, int x1, int y1, int x2, int y2,
                                int destX, int destY, HandleValue destHandle) {
  GraphRecord* dest = GetGraphRecord(destHandle, 0);
  if (dest == nullptr || dest->Shared == nullptr) return -1;
  // A negative handle stands for the screen; the size and software image then come from the back
  // end's state.
  GraphRecord* source = sourceHandle >= 0 ? GetGraphRecord(sourceHandle, 0) : nullptr;
  int sourceWidth = 0, sourceHeight = 0;
  const MEMIMG* sourceImage = nullptr;
  if (source != nullptr) {
    sourceWidth = source->Width;
    sourceHeight = source->Height;
    sourceImage = &source->Image;
  } else {
    sourceWidth = GetGraphicsBackendState().ScreenWidth;
    sourceHeight = GetGraphicsBackendState().ScreenHeight;
    sourceImage = GetGraphicsBackendState().ScreenImage;
  }
  // A rectangle that runs past the source, or past the destination's right or bottom edge, is
  // refused rather than cut. 64 columns fit a 64 wide graph at destX 0 but fail at destX 1.
  if (x1 < 0 || x1 >= x2 || y1 < 0 || y1 >= y2 || sourceWidth < x2 || sourceHeight < y2 ||
      dest->Width < destX + x2 - x1 || dest->Height < destY + y2 - y1) {
    return -1;
  }
  if (!dest->Shared->Request.DeviceTexture) {
    // The screen may have no software image, and a software graph can only be copied from one.
    if (sourceImage == nullptr || !CheckValidMemImg(sourceImage)) return -1;
    RECT rect{x1, y1, x2, y2};
    return CopyMemImgRect(&dest->Image, sourceImage, &rect, destX, destY) < 0 ? -1 : 0;
  }
  return Graphics_Backend_BltGraphToGraph(dest, source, sourceHandle, surface, mipLevel, x1, y1, x2, y2, destX,
                                          destY) >= 0
             ? 0
             : -1;
}

int CopyDrawScreenToGraph(int width, int height, HandleValue handle) {
  GraphRecord* graph = GetGraphRecord(handle, 0);
  // The graph must be exactly the size asked for; a larger one is refused too.
  if (graph == nullptr || graph->Width != width || graph->Height != height) return -1;
  return CopyRenderTargetRectToGraph(GraphDrawTargetSlots()[0], 0, 0, 0, 0, width, height, 0, 0, handle);
}

namespace {

// The overlap of a transfer of w x h placed at (dx, dy) with a rectangle (x, y, uw, uh): the
// destination rectangle relative to (x, y) and the source rectangle relative to the transfer,
// moved by origin; -1 when they do not overlap.
int CutTransferRect(int x, int y, int uw, int uh, POINT origin, int w, int h, int dx, int dy, RECT* destRect,
                    RECT* sourceRect) {
  // The end edges are exclusive, so rectangles that merely touch do not overlap: a transfer
  // covering 0 to 64 misses a piece starting at 64.
  if (x >= dx + w || y >= dy + h || dx >= x + uw || dy >= y + uh) return -1;
  // Cuts one axis. For a piece at 100 with 50 used and a transfer of 40 at 90, the destination is
  // 0 to 30 and the source 10 to 40. Both spans have the same length.
  auto axis = [](int p, int used, int d, int size, LONG* destLow, LONG* destHigh, LONG* srcLow, LONG* srcHigh) {
    *destLow = d < p ? 0 : d - p;
    *srcLow = d < p ? p - d : 0;
    // The transfer ends inside the piece, so it is used to its end; otherwise the piece's used
    // size sets the limit. With a size of 80 in the example above, the destination is 0 to 50 and
    // the source 10 to 60.
    if (p + used >= d + size) {
      *destHigh = d + size - p;
      *srcHigh = size;
    } else {
      *destHigh = used;
      *srcHigh = p + used - d;
    }
  };
  axis(x, uw, dx, w, &destRect->left, &destRect->right, &sourceRect->left, &sourceRect->right);
  axis(y, uh, dy, h, &destRect->top, &destRect->bottom, &sourceRect->top, &sourceRect->bottom);
  // Only the source moves by origin; the destination stays relative to the piece. This comes after
  // the cut because the cut counts from the transfer's own corner.
  sourceRect->left += origin.x;
  sourceRect->right += origin.x;
  sourceRect->top += origin.y;
  sourceRect->bottom += origin.y;
  return 0;
}

// Takes in a block that is only partly used at the end: an edge of 30 becomes 32. Where the low
// edges are already multiples of four, the two rectangles stay equal in size.
void RoundRectsUp4(RECT* destRect, RECT* sourceRect) {
  for (LONG* v : {&destRect->left, &destRect->top, &destRect->right, &destRect->bottom, &sourceRect->left,
                  &sourceRect->top, &sourceRect->right, &sourceRect->bottom}) {
    *v = RoundUp4(*v);
  }
}

}  // namespace

// Gives the part of a transfer that falls on one piece, with the destination counted from the
// piece's corner. On -1 there is no overlap and the rectangles are not set.
int ConvertImageRectForTexture(const GraphTexturePiece* piece, POINT origin, int w, int h, int dx, int dy,
                               RECT* destRect, RECT* sourceRect, int blockCompressed) {
  if (CutTransferRect(piece->X, piece->Y, piece->UsedWidth, piece->UsedHeight, origin, w, h, dx, dy, destRect,
                      sourceRect) < 0) {
    return -1;
  }
  if (blockCompressed) RoundRectsUp4(destRect, sourceRect);
  return 0;
}

// Works as ConvertImageRectForTexture does, but for a tile that may start anywhere inside its
// texture, so the destination is shifted by the tile's SourceX and SourceY as well.
int ConvertImageRectForTextureAlpha(const GraphTileDrawRecord* tile, POINT origin, int w, int h, int dx, int dy,
                                    RECT* destRect, RECT* sourceRect, int blockCompressed) {
  if (CutTransferRect(tile->DestX, tile->DestY, tile->Width, tile->Height, origin, w, h, dx, dy, destRect,
                      sourceRect) < 0) {
    return -1;
  }
  // The tile's place inside its texture.
  destRect->left += tile->SourceX;
  destRect->right += tile->SourceX;
  destRect->top += tile->SourceY;
  destRect->bottom += tile->SourceY;
  // Rounding has to follow the shift, since the block edges are those of the texture and not of
  // the tile.
  if (blockCompressed) RoundRectsUp4(destRect, sourceRect);
  return 0;
}

}  // namespace ZeDod
