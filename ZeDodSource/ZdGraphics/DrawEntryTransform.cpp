// The transformed, four-corner, tiled and source-rectangle graph entries.
#include <cmath>

#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawEntryFrame.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdGraphics/SoftwareDraw.h"

namespace ZeDod {

namespace {

// Beyond this many tiles a row the graph is too small for the rectangle to be worth tiling.
constexpr int MaxTilesPerRow = 8191;

// Step 4 of the transformed draws: the four corners about the origin, rotated, to the four-corner draw.
template <typename T>
int BlitTransformedCorners(T x, T y, T originX, T originY, HandleValue graph, T scaleX, T scaleY, T sine, T cosine,
                           int w, int h) {
  // Corner offsets are measured from the origin and scaled before the rotation, so the origin
  // itself lands on (x, y). With w 64, originX 32 and scaleX 2, left is -64 and right is 64.
  const T left = -originX * scaleX, right = (w - originX) * scaleX;
  const T top = -originY * scaleY, bottom = (h - originY) * scaleY;
  const T px[4] = {left, right, right, left}, py[4] = {top, top, bottom, bottom};
  float corners[8];
  // Devices whose pixel centres sit half a pixel off need every corner moved back by 0.5; the
  // others take the coordinates as computed.
  const float shift = HasNoHalfPixelOffset() ? 0.0f : 0.5f;
  for (int i = 0; i < 4; ++i) {
    // Screen y grows downwards, so a positive angle turns the graph clockwise.
    corners[i * 2] = static_cast<float>(px[i] * cosine - py[i] * sine + x) - shift;
    corners[i * 2 + 1] = static_cast<float>(px[i] * sine + py[i] * cosine + y) - shift;
  }
  // The corners go clockwise from top-left, the order BlitGraphDeformedF expects before it swaps
  // the last two.
  return BlitGraphDeformedF(corners, graph, 1, 1);
}

}  // namespace

int BlitGraphTransformed(int x, int y, HandleValue graph, double scaleX, double scaleY, double angle) {
  // An unchanged graph keeps its integer position here and never goes through the float path.
  if (angle == 0.0 && scaleX == 1.0 && scaleY == 1.0) return BlitGraphFlipped(x, y, graph, 1, 0, 0);
  return BlitGraphTransformedF(static_cast<float>(x), static_cast<float>(y), 0.0f, 0.0f, graph, scaleX, scaleY, angle);
}

// Picks the simplest draw that gives the same picture: plain, stretched, rotated about the centre,
// or four free corners. The size lookup comes before the choice, so a handle without a size
// returns -1 in every case.
int BlitGraphTransformedF(float x, float y, float originX, float originY, HandleValue graph, double scaleX,
                          double scaleY, double angle) {
  int w = 0, h = 0;
  if (QueryGraphSize(graph, &w, &h) < 0) return -1;
  if (angle == 0.0 && scaleX == 1.0 && scaleY == 1.0) {
    return BlitGraphFlippedF(x - originX, y - originY, graph, 1, 0, 0);
  }
  if (angle == 0.0) {
    // The origin's offset grows with the scale, which keeps the origin at (x, y). With x 100,
    // originX 16, scaleX 2 and w 32, the graph spans 68 to 132.
    const double left = x - scaleX * originX, top = y - scaleY * originY;
    return BlitGraphStretchedF(static_cast<float>(left), static_cast<float>(top), static_cast<float>(left + w * scaleX),
                               static_cast<float>(top + h * scaleY), graph, 1);
  }
  const double sine = std::sin(angle), cosine = std::cos(angle);
  if (scaleX == 1.0 && scaleY == 1.0) {
    // The point passed on is where the graph's centre lands after turning about the origin. For a
    // 64x32 graph with origin (0, 0) and a quarter turn, the offset (32, 16) becomes (-16, 32)
    // from (x, y).
    const double ox = w * 0.5 - originX, oy = h * 0.5 - originY;
    return BlitGraphRotated(static_cast<float>(cosine * ox - sine * oy + x),
                            static_cast<float>(sine * ox + cosine * oy + y), graph, 1.0, angle);
  }
  return BlitTransformedCorners<double>(x, y, originX, originY, graph, scaleX, scaleY, sine, cosine, w, h);
}

int BlitGraphTransformedAt(int x, int y, int originX, int originY, float scaleX, float scaleY, float angle,
                           HandleValue graph) {
  if (angle == 0.0f && scaleX == 1.0f && scaleY == 1.0f) {
    return BlitGraphFlipped(x - originX, y - originY, graph, 1, 0, 0);
  }
  return BlitGraphTransformedAtF(static_cast<float>(x), static_cast<float>(y), static_cast<float>(originX),
                                 static_cast<float>(originY), scaleX, scaleY, angle, graph);
}

// Single-precision counterpart of BlitGraphTransformedF with the same choice of draws; sine and
// cosine come from FastSinCos instead of the standard library.
int BlitGraphTransformedAtF(float x, float y, float originX, float originY, float scaleX, float scaleY, float angle,
                            HandleValue graph) {
  int w = 0, h = 0;
  if (QueryGraphSize(graph, &w, &h) < 0) return -1;
  if (angle == 0.0f && scaleX == 1.0f && scaleY == 1.0f) {
    return BlitGraphFlippedF(x - originX, y - originY, graph, 1, 0, 0);
  }
  if (angle == 0.0f) {
    const float left = x - scaleX * originX, top = y - scaleY * originY;
    return BlitGraphStretchedF(left, top, left + w * scaleX, top + h * scaleY, graph, 1);
  }
  float sine = 0, cosine = 1;
  FastSinCos(&sine, &cosine, angle);
  if (scaleX == 1.0f && scaleY == 1.0f) {
    const float ox = w * 0.5f - originX, oy = h * 0.5f - originY;
    return BlitGraphRotatedF(cosine * ox - sine * oy + x, sine * ox + cosine * oy + y, 1.0f, angle, graph);
  }
  return BlitTransformedCorners<float>(x, y, originX, originY, graph, scaleX, scaleY, sine, cosine, w, h);
}

int BlitGraphDeformedF(const float* corners, HandleValue graph, int transparent, int flag) {
  if (corners == nullptr) return -1;
  // Given top-left, top-right, bottom-right, bottom-left; drawn top-left, top-right,
  // bottom-left, bottom-right.
  const float c[8] = {corners[0], corners[1], corners[2], corners[3],
                      corners[6], corners[7], corners[4], corners[5]};
  // The bounding rectangle is passed unclamped, so a bracket may receive coordinates outside the
  // draw area.
  return RunGraph(
      graph, false, false,
      [&](const GraphRecord&) {
        // Left and top start very large so the corners replace them. Right and bottom start at 0
        // and so never become negative.
        RECT r{268435455, 268435455, 0, 0};
        for (int i = 0; i < 4; ++i) {
          const int x = static_cast<int>(c[i * 2]), y = static_cast<int>(c[i * 2 + 1]);
          r.left = std::min<LONG>(r.left, x);
          r.top = std::min<LONG>(r.top, y);
          r.right = std::max<LONG>(r.right, x);
          r.bottom = std::max<LONG>(r.bottom, y);
        }
        return r;
      },
      [&](GraphRecord* g, bool device) {
        (void)flag;
        // The device draw takes the handle, the software draw the record that RunGraph looked up.
        return device ? Graphics_Backend_BlitGraphDeformed(c, graph, transparent)
                      : SoftBlitGraphDeformedF(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], g, transparent);
      });
}

int BlitGraphDeformedAt(const float* corners, HandleValue graph) { return BlitGraphDeformedF(corners, graph, 1, 0); }

// Covers the rectangle with an n by n grid of tiles, turned about the rectangle's centre and cut
// off by a temporary clip. The lookup is done here rather than by RunGraph because the tile count
// needs the graph's size before the brackets open.
int TileGraphInRect(int x1, int y1, int x2, int y2, int scrollX, int scrollY, HandleValue graph, double scale,
                    double angle) {
  WaitWhileInactiveIfNeeded();
  GraphRecord* record = GetGraphRecord(graph, 0);
  if (record == nullptr || record->Shared == nullptr) return -1;
  if (x1 == x2 || y1 == y2) return 0;
  // A scale of zero or less has no tile size to count with (the count would be unbounded).
  if (!(scale > 0.0)) return -1;
  const RECT rect = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  const int w = record->Width, h = record->Height;
  if (w <= 0 || h <= 0) return -1;
  // The grid must reach the corners at any angle, so it is sized by the diagonal over the shorter
  // tile side, plus two spare tiles. A 640x480 rectangle with 64x64 tiles at scale 1 gives 800 /
  // 64 + 2 = 14.5, cut to 14 and then made odd, 15.
  const double diagonal = std::sqrt(static_cast<double>(rect.right - rect.left) * (rect.right - rect.left) +
                                    static_cast<double>(rect.bottom - rect.top) * (rect.bottom - rect.top));
  const double count = diagonal / (std::min(w, h) * scale) + 2.0;
  // Written as a negated test so that a NaN count is refused too; it also keeps the conversion to
  // int in range.
  if (!(count <= MaxTilesPerRow)) return -1;
  int n = static_cast<int>(count);
  if (n % 2 == 0) ++n;
  const double sine = std::sin(angle), cosine = std::cos(angle);
  // Step from one tile to the next along a row, and below it the step from one row to the next. At
  // angle 0 they are (w * scale, 0) and (0, h * scale).
  const double colX = w * cosine * scale, colY = w * sine * scale;
  const double rowX = -h * sine * scale, rowY = h * cosine * scale;
  const bool device = record->Shared->Request.DeviceTexture != 0;
  return RunBracketed(
      device, true, [&] { return rect; },
      [&](bool onDevice) {
        int saved[4];
        GetDrawArea(&saved[0], &saved[1], &saved[2], &saved[3]);
        // Changing the clip marks the 2D projection as stale, undoing the one RunBracketed
        // applied, so it has to be applied again before the device draws.
        SetDrawClipRect(rect.left, rect.top, rect.right, rect.bottom);
        if (onDevice) ApplyScreenProjection();
        // The product is widened so that a large graph times n cannot overflow an int. The
        // remainder keeps the scroll within one tile: width 64 and scrollX 70 move the pattern
        // left by 6 pixels before scaling.
        const double ox = (-(static_cast<long long>(w) * n / 2) - (scrollX % w)) * scale;
        const double oy = (-(static_cast<long long>(h) * n / 2) - (scrollY % h)) * scale;
        // Turns the grid's top-left corner about the rectangle's centre, giving the start of the
        // first row.
        double rowStartX = rect.left + (rect.right - rect.left) / 2 + ox * cosine - oy * sine;
        double rowStartY = rect.top + (rect.bottom - rect.top) / 2 + ox * sine + oy * cosine;
        for (int row = 0; row < n; ++row) {
          double px = rowStartX, py = rowStartY;
          for (int column = 0; column < n; ++column) {
            if (onDevice) {
              const float c[8] = {static_cast<float>(px), static_cast<float>(py),
                                  static_cast<float>(px + colX), static_cast<float>(py + colY),
                                  static_cast<float>(px + rowX), static_cast<float>(py + rowY),
                                  static_cast<float>(px + colX + rowX), static_cast<float>(py + colY + rowY)};
              Graphics_Backend_BlitGraphDeformed(c, graph, 1);
            } else if (angle == 0.0) {
              // The right and bottom edges are computed as the next tile's left and top are, so
              // after truncation neighbours share an edge without a gap.
              SoftBlitGraphStretched(static_cast<int>(px), static_cast<int>(py),
                                     static_cast<int>(px + w * cosine * scale),
                                     static_cast<int>(py + h * cosine * scale), record, 1);
            } else {
              SoftBlitGraphDeformed(static_cast<int>(px), static_cast<int>(py), static_cast<int>(px + colX),
                                    static_cast<int>(py + colY), static_cast<int>(px + rowX),
                                    static_cast<int>(py + rowY), static_cast<int>(px + colX + rowX),
                                    static_cast<int>(py + colY + rowY), record, 1);
            }
            px += colX;
            py += colY;
          }
          rowStartX += rowX;
          rowStartY += rowY;
        }
        // The caller's area comes back through the same setter, which again makes the projection
        // stale for whatever is drawn next.
        SetDrawClipRect(saved[0], saved[1], saved[2], saved[3]);
        if (onDevice) ApplyScreenProjection();
        return 0;
      });
}

// Draws the whole graph shifted so that the source corner falls on (x, y), with the draw area
// narrowed to the wanted part. With x 100 and sourceX 32 the graph starts at 68 and its column 32
// appears at 100.
int BlitGraphRect(int x, int y, int sourceX, int sourceY, int width, int height, HandleValue graph, int transparent) {
  if (width <= 0 || height <= 0) return -1;
  DrawSettings& d = GetDrawSettings();
  int saved[4];
  float savedF[4];
  std::copy(d.DrawArea, d.DrawArea + 4, saved);
  std::copy(d.DrawAreaF, d.DrawAreaF + 4, savedF);
  const int narrowed[4] = {std::max(x, saved[0]), std::max(y, saved[1]), std::min(x + width, saved[2]),
                           std::min(y + height, saved[3])};
  // Nothing of the source rectangle is inside the draw area.
  if (narrowed[0] >= narrowed[2] || narrowed[1] >= narrowed[3]) return 0;
  // The area is written directly instead of through SetDrawClipRect, so the viewport and
  // projection stay as they are.
  std::copy(narrowed, narrowed + 4, d.DrawArea);
  for (int i = 0; i < 4; ++i) d.DrawAreaF[i] = static_cast<float>(narrowed[i]);
  if (!DeviceRendering()) SetMemImgDrawArea(d.DrawArea);
  const int result = BlitGraph(x - sourceX, y - sourceY, graph, transparent);
  // With a mask screen active the full setter restores the area, which also flushes the batch and
  // closes an open masked draw. Otherwise the saved integers and floats are copied back exactly.
  if (IsMaskScreenActive()) {
    SetDrawClipRect(saved[0], saved[1], saved[2], saved[3]);
  } else {
    std::copy(saved, saved + 4, d.DrawArea);
    if (!DeviceRendering()) SetMemImgDrawArea(d.DrawArea);
    std::copy(savedF, savedF + 4, d.DrawAreaF);
  }
  return result;
}

int BlitGraphRectF(float x, float y, int sourceX, int sourceY, int width, int height, HandleValue graph) {
  GraphRecord* record = GetGraphRecord(graph, 0);
  if (record == nullptr || record->Shared == nullptr) return -1;
  // A graph held in a single texture piece can be drawn straight from its texture, with no
  // temporary graph.
  if (record->Shared->Request.DeviceTexture && record->TileCount == 1 && record->Tiles != nullptr &&
      record->Tiles[0].Piece != nullptr) {
    const GraphTexturePiece& piece = *record->Tiles[0].Piece;
    const float tw = static_cast<float>(piece.TextureWidth), th = static_cast<float>(piece.TextureHeight);
    // The piece may begin inside a larger texture, so its offset is added before dividing by the
    // texture size. With piece.X 16, sourceX 8, width 32 and a 256-wide texture, u runs from
    // 24/256 to 56/256.
    const float u0 = (sourceX + piece.X) / tw, u1 = (sourceX + piece.X + width) / tw;
    const float v0 = (sourceY + piece.Y) / th, v1 = (sourceY + piece.Y + height) / th;
    const float right = x + width, bottom = y + height;
    // Four vertices of x, y, u, v, in the order top-left, top-right, bottom-left, bottom-right.
    const float vertices[16] = {x, y, u0, v0, right, y, u1, v0, x, bottom, u0, v1, right, bottom, u1, v1};
    const DrawParamsRecord params{1, vertices, graph, 1};
    BlitGraphByParams(&params);
    return 0;
  }
  // Other graphs are drawn through a temporary cut graph that this function owns and must delete.
  // A failed cut draws nothing but still returns 0.
  const HandleValue cut = CutGraph(sourceX, sourceY, width, height, graph);
  if (cut < 0) return 0;
  BlitGraphF(x, y, cut, 1);
  DeleteGraph(cut);
  return 0;
}

int BlitGraphRectStretchedF(float x1, float y1, float x2, float y2, int sourceX, int sourceY, int width, int height,
                            HandleValue graph) {
  if (width <= 0 || height <= 0) return -1;
  const HandleValue cut = CutGraph(sourceX, sourceY, width, height, graph);
  if (cut < 0) return 0;
  BlitGraphStretchedF(x1, y1, x2, y2, cut, 1);
  DeleteGraph(cut);
  return 0;
}

}  // namespace ZeDod
