/*
 * Places the tiles of a graph on the target and hands them to a vertex batch. A draw function
 * checks its arguments, builds the flag word and constructs a DeviceImageFrame, which binds the
 * first texture, runs the preparation and keeps colour and depth for the quads that follow. Then,
 * tile by tile, BeginTile binds and makes room, the corners are placed, blend coordinates are
 * added for vertex kind 2, and Write appends the quad. That order matters: blend coordinates may
 * depend on placed positions, and clipping moves them along with the corner. A deformed tile that
 * is no near-parallelogram leaves this path and is drawn as an indexed grid.
 */
#include "ZeDodSource/Windows/ZdGraphicsWin/DeviceImageDraw.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"

namespace ZeDod {

void DeviceExactSinCos(float* sine, float* cosine, float angle) {
  *sine = std::sin(angle);
  *cosine = std::cos(angle);
}

namespace {

// A size of zero or less gives 0 instead of a division by zero, so insets and clipping then leave
// the texture coordinate where it is.
float TexelOf(int size) { return size > 0 ? 1.0f / static_cast<float>(size) : 0.0f; }

int FilterMode(const DeviceImageSettings& s) { return s.FilterMode(); }

// The tile's corners with its own texture coordinates, placed by a function of the tile corner.
template <typename Place>
void PlaceTileCorners(const GraphTileDrawRecord& tile, DeviceQuadCorner c[4], Place place) {
  for (int i = 0; i < 4; ++i) {
    place(tile.Corners[i].X, tile.Corners[i].Y, &c[i].x, &c[i].y);
    c[i].u = tile.Corners[i].U;
    c[i].v = tile.Corners[i].V;
    // Vertex kind 2 gets its real values later from SetBlendCoordinates; the plain kind doesn't
    // write these two at all.
    c[i].blendU = c[i].blendV = 0;
  }
}

// Same byte layout as the plain vertex of WriteBlitVertex: position at 0, rhw at 12, colour at 16,
// u and v at 20 and 24. The grid goes to the batch as raw memory, so field order and size must not
// change.
struct GridPoint {
  float x, y, z, rhw;
  std::uint32_t colour;
  float u, v;
};
static_assert(sizeof(GridPoint) == 28);

}  // namespace

DeviceImageFrame::DeviceImageFrame(DevicePointBlitBatch* batch, const DeviceImageForm& form,
                                   const DeviceImageSettings& settings, const GraphRecord* graph,
                                   const GraphRecord* blendGraph, std::uint32_t flags)
    : batch_(batch), form_(form), settings_(settings), graph_(graph), blend_(blendGraph) {
  // Leaving early keeps ready_ false with no scene begun and no texture bound. Callers have to
  // test Ready() before they touch the graph's tiles, because the tile methods repeat none of
  // these checks.
  if (batch_ == nullptr || !batch_->HasDevice() || graph == nullptr || graph->TileCount <= 0 || graph->Tiles == nullptr)
    return;
  if (graph->Shared != nullptr && graph->Shared->Request.AlphaChannel) flags |= 0x10000u;
  if (graph->Shared != nullptr && graph->Shared->Request.AlphaTest) flags |= 0x20000u;
  batch_->BeginSceneIfNeeded();
  if (!batch_->IsDrawTexture(graph->Tiles[0].Piece)) batch_->SetDrawTexture(graph->Tiles[0].Piece);
  if (batch_->PreparationNeeded(flags)) batch_->Prepare(flags);
  // Colour and depth are read once, after the preparation, and reused for the quads this frame
  // writes.
  colour_ = batch_->VertexColour();
  z_ = batch_->Depth2D();
  ready_ = true;
}

const GraphTileDrawRecord* DeviceImageFrame::BlendTile(int t) const {
  // Null means there is no usable blend graph; BeginTile then binds no blend texture and
  // SetBlendCoordinates leaves the corners alone.
  if (blend_ == nullptr || blend_->TileCount <= 0 || blend_->Tiles == nullptr) return nullptr;
  return &blend_->Tiles[blend_->TileCount == graph_->TileCount ? t : 0];
}

int DeviceImageFrame::BeginTile(int t) {
  const GraphTileDrawRecord* blendTile = BlendTile(t);
  // Tile 0 was bound by the constructor, so a caller can pass 0 repeatedly, once per quad, without
  // binding a texture again.
  if (t > 0) {
    batch_->SetDrawTexture(graph_->Tiles[t].Piece);
    if (blendTile != nullptr) batch_->SetBlendTexture(blendTile->Piece);
    batch_->ReselectAfterTextureChange();
  }
  batch_->DrawPendingModel();
  // The kind is asked for after the reselection, since changing textures can change the answer.
  // For a kind other than 1 or 2 no room is made, and Write drops the quad as well.
  const int kind = batch_->VertexKind();
  if (kind == 1 || kind == 2) MakeRoomForDeviceQuad(batch_, kind);
  return kind;
}

void DeviceImageFrame::SetBlendCoordinates(int t, DeviceQuadCorner c[4]) {
  const GraphTileDrawRecord* blendTile = BlendTile(t);
  if (blendTile == nullptr) return;
  const float scaleU = batch_->BlendScaleU(), scaleV = batch_->BlendScaleV();
  float bx = 0, by = 0;
  settings_.BlendPosition(&bx, &by);
  // The blend position counts with opposite signs in the two modes. With tx 0, bx 100 and scaleU
  // 0.01, a corner placed at x 110 gets (110 - 100) * 0.01 = 0.1 in mode 1, while a corner at X 10
  // inside the graph gets (10 + 100) * 0.01 = 1.1 in the other modes.
  const bool screenMode = settings_.BlendPositionMode() == 1;
  const auto& corners = graph_->Tiles[t].Corners;
  const float tx = blendTile->Corners[0].X, ty = blendTile->Corners[0].Y;
  // Corner i of c is paired with corner i of the tile, so c must still be in tile order here; any
  // reordering has to come afterwards.
  for (int i = 0; i < 4; ++i) {
    if (screenMode) {
      c[i].blendU = (c[i].x - tx - bx) * scaleU;
      c[i].blendV = (c[i].y - ty - by) * scaleV;
    } else {
      c[i].blendU = (corners[i].X - tx + bx) * scaleU;
      c[i].blendV = (corners[i].Y - ty + by) * scaleV;
    }
  }
}

void DeviceImageFrame::Write(int kind, const DeviceQuadCorner c[4], bool colourEveryVertex) {
  if (kind == 1 || kind == 2) WriteDeviceQuad(batch_, c, kind, z_, colour_, colourEveryVertex, form_.WriteRhw);
}

// Two neighbouring rows form one zigzag strip, and strips are chained until the index array is
// full. One pair of rows has to fit by itself, which limits columns to 500, and the 16-bit indices
// limit the grid to 65536 points.
int DrawDeviceVertexGrid(DevicePointBlitBatch* batch, const void* points, int columns, int rows) {
  if (columns < 2 || rows < 2) return -1;
  batch->FlushAsTriangleList();
  std::uint16_t indices[1000];
  int count = 0;
  for (int r = 0; r + 1 < rows; ++r) {
    // Two indices per column, plus two for the join when a strip is already under way. An 8 x 8
    // grid needs 16 + 6 * 18 = 124 indices and so goes out in one draw.
    const int pair = 2 * columns + (count > 0 ? 2 : 0);
    if (count + pair > 1000) {
      // The whole point array is passed even for a partial strip, because the indices count from
      // its start and stay valid after a split.
      batch->DrawIndexedStrip(points, columns * rows, indices, count);
      count = 0;
    }
    if (count > 0) {
      // Degenerate triangles join this pair of rows to the last one.
      indices[count] = indices[count - 1];
      // With 8 columns the first pair ends in 15, 7; the join adds 7, 16 and the next pair starts
      // 16, 8. Joins and pairs both have an even length, so the strip's alternating winding is the
      // same in each pair of rows.
      indices[count + 1] = static_cast<std::uint16_t>((r + 1) * columns);
      count += 2;
    }
    for (int c = 0; c < columns; ++c) {
      indices[count++] = static_cast<std::uint16_t>((r + 1) * columns + c);
      indices[count++] = static_cast<std::uint16_t>(r * columns + c);
    }
  }
  if (count > 0) batch->DrawIndexedStrip(points, columns * rows, indices, count);
  return 0;
}

// Expects a frame that is Ready(), as the tile array is read without a check.
int DrawDeviceRotatedTiles(DeviceImageFrame& frame, const GraphRecord* graph, double cx, double cy, double hx,
                           double hy, double scale, double sine, double cosine, DeviceQuadAdjust adjust) {
  for (int t = 0; t < graph->TileCount; ++t) {
    const int kind = frame.BeginTile(t);
    DeviceQuadCorner c[4];
    PlaceTileCorners(graph->Tiles[t], c, [&](float x, float y, float* px, float* py) {
      // The pivot is subtracted first, so scaling and turning leave it fixed. With pivot (16, 16),
      // centre (100, 100), scale 2, sine 1 and cosine 0, the corner (0, 0) gives dx = dy = -32 and
      // lands on (132, 68): a clockwise quarter turn, as y runs downwards.
      const double dx = (x - hx) * scale, dy = (y - hy) * scale;
      *px = static_cast<float>(cx + dx * cosine - dy * sine);
      *py = static_cast<float>(cy + dx * sine + dy * cosine);
    });
    if (adjust != nullptr) adjust(c, kind);
    if (kind == 2) frame.SetBlendCoordinates(t, c);
    frame.Write(kind, c);
  }
  return 0;
}

void DrawDeviceDeformedTile(DeviceImageFrame& frame, const GraphTileDrawRecord& tile, int t, const float p[4][2]) {
  DevicePointBlitBatch* batch = frame.Batch();
  const int kind = frame.BeginTile(t);
  const auto near = [](float a, float b) { return std::fabs(a - b) < 1.0f; };
  // Opposite edges have to agree within one pixel on both axes. A top edge of (10, 0) against a
  // bottom edge of (10.5, 0) passes, one of (12, 0) doesn't. Two triangles map a texture evenly
  // only onto a parallelogram; on other shapes the picture would break along the diagonal, which
  // the grid's 98 small triangles keep down.
  const bool parallelogram = near(p[1][0] - p[0][0], p[3][0] - p[2][0]) && near(p[1][1] - p[0][1], p[3][1] - p[2][1]) &&
                             near(p[2][0] - p[0][0], p[3][0] - p[1][0]) && near(p[2][1] - p[0][1], p[3][1] - p[1][1]);
  const GraphTexturePiece* piece = tile.Piece;
  const float texelU = piece != nullptr ? TexelOf(piece->TextureWidth) : 0.0f;
  const float texelV = piece != nullptr ? TexelOf(piece->TextureHeight) : 0.0f;
  const float uL = tile.Corners[0].U, uR = tile.Corners[1].U, vT = tile.Corners[0].V, vB = tile.Corners[2].V;
  if (parallelogram) {
    // The inset keeps filtering from reaching across the tile's edge into neighbouring texels. For
    // a texture 256 wide it is 0.0625 / 256, about 0.00024.
    const float l = uL + 0.0625f * texelU, r = uR - 0.0625f * texelU;
    const float top = vT + 0.0625f * texelV, bottom = vB - 0.0625f * texelV;
    DeviceQuadCorner c[4] = {{p[0][0], p[0][1], l, top, 0, 0},
                             {p[1][0], p[1][1], r, top, 0, 0},
                             {p[2][0], p[2][1], l, bottom, 0, 0},
                             {p[3][0], p[3][1], r, bottom, 0, 0}};
    // Cross products of the edges at corners 0 and 3, whose sign tells the winding. Corners (0,
    // 0), (10, 0), (0, 10), (10, 10) give 100 for both; mirrored in x, both become -100 and the
    // middle corners are swapped.
    const float c0 = (p[2][1] - p[0][1]) * (p[1][0] - p[0][0]) - (p[1][1] - p[0][1]) * (p[2][0] - p[0][0]);
    const float c3 = (p[2][0] - p[3][0]) * (p[1][1] - p[3][1]) - (p[1][0] - p[3][0]) * (p[2][1] - p[3][1]);
    if (kind == 2) frame.SetBlendCoordinates(t, c);
    // Must follow SetBlendCoordinates, which relies on tile order. Each corner takes its texture
    // and blend coordinates along, so the swap alters the winding but not the picture.
    if (c0 <= 0 && c3 <= 0) std::swap(c[1], c[2]);  // P0, P2, P1, P3, P1, P2 keeps one winding
    frame.Write(kind, c, true);
    return;
  }
  const float xL = tile.Corners[0].X, xR = tile.Corners[1].X, yT = tile.Corners[0].Y, yB = tile.Corners[2].Y;
  // Moves the texture edges inwards by a thousandth of a graph pixel, unless the edge already lies
  // on the texture's border. A tile 64 wide spanning u 0.25 to 0.5 moves by 0.25 / 64 * 0.001,
  // about 0.000004. The tile must have a width and height other than zero.
  const float dL = uL < 1e-6f ? 0.0f : (uR - uL) / (xR - xL) * 0.001f;
  const float dR = uR > 0.99999f ? 0.0f : -(uR - uL) / (xR - xL) * 0.001f;
  const float dT = vT < 1e-6f ? 0.0f : (vB - vT) / (yB - yT) * 0.001f;
  const float dB = vB > 0.99999f ? 0.0f : -(vB - vT) / (yB - yT) * 0.001f;
  GridPoint grid[64];
  const std::uint32_t colour = batch->VertexColour();
  const float z = batch->Depth2D();
  // Each row runs between a point on the left edge and one on the right edge at the same fraction.
  // Dividing by 7 makes the last row and column reach 1 exactly, so the outer points meet the
  // given corners.
  for (int r = 0; r < 8; ++r) {
    const float f = static_cast<float>(r) / 7.0f;
    const float lx = p[0][0] + (p[2][0] - p[0][0]) * f, ly = p[0][1] + (p[2][1] - p[0][1]) * f;
    const float rx = p[1][0] + (p[3][0] - p[1][0]) * f, ry = p[1][1] + (p[3][1] - p[1][1]) * f;
    const float v = (vT + dT) + ((vB + dB) - (vT + dT)) * f;
    for (int c = 0; c < 8; ++c) {
      const float g = static_cast<float>(c) / 7.0f;
      grid[r * 8 + c] = {lx + (rx - lx) * g, ly + (ry - ly) * g, z, 1.0f, colour, (uL + dL) + ((uR + dR) - (uL + dL)) * g, v};
    }
  }
  DrawDeviceVertexGrid(batch, grid, 8, 8);
}

int DeviceBlitStretched(DevicePointBlitBatch* batch, const DeviceImageForm& form, const DeviceImageSettings& settings,
                        int x1, int y1, int x2, int y2, float x1F, float y1F, float x2F, float y2F,
                        const GraphRecord* graph, const GraphRecord* blendGraph, int transparent, int wholePixel,
                        bool noClip) {
  // An empty rectangle is refused, but reversed edges are allowed: x1 greater than x2 gives a
  // negative stretch factor and a mirrored picture.
  if (batch == nullptr || !batch->HasDevice() || x1 == x2 || y1 == y2) return -1;
  // Bit 0x2 needs wholePixel and a filter mode other than 1. With transparent and wholePixel set,
  // mode 0 gives 0x8003 and mode 1 gives 0x8001.
  const std::uint32_t flags =
      0x8000u | (transparent ? 0x1u : 0u) | (wholePixel && FilterMode(settings) != 1 ? 0x2u : 0u);
  DeviceImageFrame frame(batch, form, settings, graph, blendGraph, flags);
  // The batch has passed its check above, so this tells a null graph (-1) from one without tiles
  // (0, nothing to draw).
  if (!frame.Ready()) return graph == nullptr ? -1 : 0;
  int area[4];
  float areaF[4];
  batch->DrawArea(area);
  batch->DrawAreaF(areaF);
  // The corners carry the same shift, so the clamp compares like with like. The inside test below
  // uses unshifted integers on both sides.
  for (float& side : areaF) side += form.Shift;
  const bool inside = noClip || (std::min(x1, x2) >= area[0] && std::min(y1, y2) >= area[1] &&
                                 std::max(x1, x2) <= area[2] && std::max(y1, y2) <= area[3]);
  // A graph 64 wide drawn from 100 to 228 has sx = 2, so a tile corner at X 32 lands on 100 + 2 *
  // 32 = 164, before the shift.
  const float sx = (x2F - x1F) / graph->WidthF, sy = (y2F - y1F) / graph->HeightF;
  const float left = x1F + form.Shift, top = y1F + form.Shift;
  for (int t = 0; t < graph->TileCount; ++t) {
    const int kind = frame.BeginTile(t);
    DeviceQuadCorner c[4];
    PlaceTileCorners(graph->Tiles[t], c, [&](float x, float y, float* px, float* py) {
      *px = left + sx * x;
      *py = top + sy * y;
    });
    if (kind == 2) frame.SetBlendCoordinates(t, c);
    if (!inside) {
      // For a texture 256 wide and sx = 2, a corner moved by 10 pixels changes u by 10 / 512. In a
      // mirrored draw the factor is negative, and u moves the other way.
      const GraphTexturePiece* piece = graph->Tiles[t].Piece;
      // A distance on the target is a distance / stretch factor in the graph; u and v move by it
      // over the texture's size, in the direction the stretch runs.
      const float texelU = piece != nullptr ? TexelOf(piece->TextureWidth) / sx : 0.0f;
      const float texelV = piece != nullptr ? TexelOf(piece->TextureHeight) / sy : 0.0f;
      const float blendU = kind == 2 ? batch->BlendScaleU() : 0.0f, blendV = kind == 2 ? batch->BlendScaleV() : 0.0f;
      for (DeviceQuadCorner& corner : c) ClipDeviceQuadCorner(corner, areaF, texelU, texelV, blendU, blendV);
    }
    frame.Write(kind, c);
  }
  return 0;
}

int DeviceBlitRotatedF(DevicePointBlitBatch* batch, const DeviceImageForm& form, const DeviceImageSettings& settings,
                       float centreX, float centreY, float scale, float angle, const GraphRecord* graph,
                       const GraphRecord* blendGraph) {
  if (batch == nullptr || !batch->HasDevice() || scale == 0.0f) return -1;
  DeviceImageFrame frame(batch, form, settings, graph, blendGraph, 0x8000u | 0x1u);
  if (!frame.Ready()) return graph == nullptr ? -1 : 0;
  float sine = 0.0f, cosine = 1.0f;
  // Angle 0 keeps sine 0 and cosine 1 exactly, whatever the SinCos setting would answer.
  if (angle != 0.0f) {
    settings.SinCos(&sine, &cosine, angle);
  }
  // Dividing by 2.0 keeps the half of an odd size: a width of 33 turns about 16.5.
  return DrawDeviceRotatedTiles(frame, graph, centreX + form.Shift, centreY + form.Shift, graph->Width / 2.0,
                                graph->Height / 2.0, scale, sine, cosine, nullptr);
}

int DeviceBlitDeformedTiles(DevicePointBlitBatch* batch, const DeviceImageForm& form,
                            const DeviceImageSettings& settings, const GraphRecord* graph,
                            const GraphRecord* blendGraph, const float corners[8], std::uint32_t flags) {
  DeviceImageFrame frame(batch, form, settings, graph, blendGraph, 0x8000u | flags);
  // A missing device or graph ends here with 0 too; this draw has no -1 result.
  if (!frame.Ready()) return 0;
  const float tlx = corners[0], tly = corners[1], trx = corners[2], try_ = corners[3];
  const float blx = corners[4], bly = corners[5], brx = corners[6], bry = corners[7];
  const double w = graph->WidthF, h = graph->HeightF;
  for (int t = 0; t < graph->TileCount; ++t) {
    const GraphTileDrawRecord& tile = graph->Tiles[t];
    float p[4][2];
    for (int i = 0; i < 4; ++i) {
      // Each tile corner by bilinear interpolation between the four corners of the graph (and
      // the back end's shift, as every blit's corner).
      const double a = tile.Corners[i].X / w, b = tile.Corners[i].Y / h;
      const double topX = tlx + a * (trx - tlx), topY = tly + a * (try_ - tly);
      const double bottomX = blx + a * (brx - blx), bottomY = bly + a * (bry - bly);
      p[i][0] = static_cast<float>(topX + b * (bottomX - topX)) + form.Shift;
      p[i][1] = static_cast<float>(topY + b * (bottomY - topY)) + form.Shift;
    }
    DrawDeviceDeformedTile(frame, tile, t, p);
  }
  return 0;
}

int DeviceBlitByParams(DevicePointBlitBatch* batch, const DeviceImageForm& form, const DeviceImageSettings& settings,
                       const DrawParamsRecord& params, const GraphRecord* graph, const GraphRecord* blendGraph) {
  // The caller's texture coordinates refer to a single texture, so a graph split into several
  // tiles is refused.
  if (batch == nullptr || !batch->HasDevice() || graph == nullptr || graph->TileCount > 1) return -1;
  DeviceImageFrame frame(batch, form, settings, graph, blendGraph, 0x8000u | static_cast<std::uint32_t>(params.Flag));
  if (!frame.Ready() || params.Vertices == nullptr) return 0;
  for (int q = 0; q < params.QuadCount; ++q) {
    // Called for each quad, not once, because it also makes room in the batch.
    const int kind = frame.BeginTile(0);
    DeviceQuadCorner c[4];
    for (int i = 0; i < 4; ++i) {
      // Sixteen floats per quad, as x, y, u, v for each corner in tile order. Quad 1, corner 2
      // starts at float (1 * 4 + 2) * 4 = 24.
      const float* v = params.Vertices + (q * 4 + i) * 4;
      c[i] = {v[0], v[1], v[2], v[3], 0, 0};
    }
    if (kind == 2) frame.SetBlendCoordinates(0, c);
    frame.Write(kind, c, true);
  }
  return 0;
}

}  // namespace ZeDod
