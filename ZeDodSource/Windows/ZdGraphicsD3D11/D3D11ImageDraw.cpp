#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11ImageDraw.h"

#include <algorithm>
#include <cmath>

#include "ZeDodSource/Windows/ZdGraphicsWin/DevicePointBlit.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"

namespace ZeDod {

namespace {

D3D11ImageDrawSettings g_imageSettings;

int FilterMode() { return g_imageSettings.FilterMode != nullptr ? g_imageSettings.FilterMode() : 0; }

float TexelOf(int size) { return size > 0 ? 1.0f / static_cast<float>(size) : 0.0f; }

// The frame every image draw shares: the flag word, the first tile's texture and the
// preparation, then one quad per tile with its texture (and blend texture) bound.
class ImageDrawFrame {
 public:
  ImageDrawFrame(const GraphRecord* graph, const GraphRecord* blendGraph, std::uint32_t flags)
      : batch_(GetDirect3D11PointBlitBatch()), graph_(graph), blend_(blendGraph) {
    if (batch_ == nullptr || !batch_->HasDevice() || graph == nullptr || graph->TileCount <= 0 || graph->Tiles == nullptr)
      return;
    if (graph->Shared != nullptr && graph->Shared->Request.AlphaChannel) flags |= 0x10000u;
    if (graph->Shared != nullptr && graph->Shared->Request.AlphaTest) flags |= 0x20000u;
    flags_ = flags;
    if (!batch_->IsDrawTexture(graph->Tiles[0].Piece)) batch_->SetDrawTexture(graph->Tiles[0].Piece);
    if (batch_->PreparationNeeded(flags)) batch_->Prepare(flags);
    colour_ = batch_->VertexColour();
    z_ = batch_->Depth2D();
    ready_ = true;
  }
  bool Ready() const { return ready_; }
  DevicePointBlitBatch* Batch() const { return batch_; }

  // The blend tile that goes with tile t: in step when both graphs have as many tiles, else
  // the blend graph's first tile.
  const GraphTileDrawRecord* BlendTile(int t) const {
    if (blend_ == nullptr || blend_->TileCount <= 0 || blend_->Tiles == nullptr) return nullptr;
    return &blend_->Tiles[blend_->TileCount == graph_->TileCount ? t : 0];
  }
  // Binds tile t's textures (from the second tile on) and answers the vertex kind.
  int BeginTile(int t) {
    const GraphTileDrawRecord* blendTile = BlendTile(t);
    if (t > 0) {
      batch_->SetDrawTexture(graph_->Tiles[t].Piece);
      if (blendTile != nullptr) batch_->SetBlendTexture(blendTile->Piece);
      batch_->ReselectAfterTextureChange();
    }
    const int kind = batch_->VertexKind();
    if (kind == 1 || kind == 2) MakeRoomForDeviceQuad(batch_, kind);
    return kind;
  }
  // Blend coordinates of the corners: position mode 1 from the placed positions, mode 0 from
  // the tile corners inside the graph.
  void SetBlendCoordinates(int t, DeviceQuadCorner c[4]) {
    const GraphTileDrawRecord* blendTile = BlendTile(t);
    if (blendTile == nullptr) return;
    const float scaleU = batch_->BlendScaleU(), scaleV = batch_->BlendScaleV();
    float bx = 0, by = 0;
    if (g_imageSettings.BlendPosition != nullptr) g_imageSettings.BlendPosition(&bx, &by);
    const bool screenMode = g_imageSettings.BlendPositionMode != nullptr && g_imageSettings.BlendPositionMode() == 1;
    const auto& corners = graph_->Tiles[t].Corners;
    const float tx = blendTile->Corners[0].X, ty = blendTile->Corners[0].Y;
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
  void Write(int kind, const DeviceQuadCorner c[4]) {
    if (kind == 1 || kind == 2) WriteDeviceQuad(batch_, c, kind, z_, colour_, true, true);
  }

 private:
  DevicePointBlitBatch* batch_;
  const GraphRecord* graph_;
  const GraphRecord* blend_;
  std::uint32_t flags_ = 0;
  std::uint32_t colour_ = 0;
  float z_ = 0;
  bool ready_ = false;
};

// The tile's corners with its own texture coordinates, placed by a function of the tile corner.
template <typename Place>
void PlaceTileCorners(const GraphTileDrawRecord& tile, DeviceQuadCorner c[4], Place place) {
  for (int i = 0; i < 4; ++i) {
    place(tile.Corners[i].X, tile.Corners[i].Y, &c[i].x, &c[i].y);
    c[i].u = tile.Corners[i].U;
    c[i].v = tile.Corners[i].V;
    c[i].blendU = c[i].blendV = 0;
  }
}

// Draws every tile placed by place(tileX, tileY, &x, &y) after the frame was made.
template <typename Place>
int DrawPlacedTiles(ImageDrawFrame& frame, const GraphRecord* graph, Place place) {
  for (int t = 0; t < graph->TileCount; ++t) {
    const int kind = frame.BeginTile(t);
    DeviceQuadCorner c[4];
    PlaceTileCorners(graph->Tiles[t], c, place);
    if (kind == 2) frame.SetBlendCoordinates(t, c);
    frame.Write(kind, c);
  }
  return 0;
}

struct GridPoint {
  float x, y, z, rhw;
  std::uint32_t colour;
  float u, v;
};
static_assert(sizeof(GridPoint) == 28);

// Draws a grid of columns x rows points (row by row) as joined triangle strips, 1000 indices at
// most a draw.
int DrawVertexGrid(DevicePointBlitBatch* batch, const GridPoint* points, int columns, int rows) {
  if (columns < 2 || rows < 2) return -1;
  batch->FlushAsTriangleList();
  std::uint16_t indices[1000];
  int count = 0;
  for (int r = 0; r + 1 < rows; ++r) {
    const int pair = 2 * columns + (count > 0 ? 2 : 0);
    if (count + pair > 1000) {
      batch->DrawIndexedStrip(points, columns * rows, indices, count);
      count = 0;
    }
    if (count > 0) {
      // Degenerate triangles join this pair of rows to the last one.
      indices[count] = indices[count - 1];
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

// One tile mapped onto four corners: a near-parallelogram as one quad with its texture inset by
// a sixteenth of a texel, anything else as an 8 x 8 grid.
void DrawDeformedCell(ImageDrawFrame& frame, const GraphTileDrawRecord& tile, int t, const float p[4][2]) {
  DevicePointBlitBatch* batch = frame.Batch();
  const int kind = frame.BeginTile(t);
  const auto near = [](float a, float b) { return std::fabs(a - b) < 1.0f; };
  const bool parallelogram = near(p[1][0] - p[0][0], p[3][0] - p[2][0]) && near(p[1][1] - p[0][1], p[3][1] - p[2][1]) &&
                             near(p[2][0] - p[0][0], p[3][0] - p[1][0]) && near(p[2][1] - p[0][1], p[3][1] - p[1][1]);
  const GraphTexturePiece* piece = tile.Piece;
  const float texelU = piece != nullptr ? TexelOf(piece->TextureWidth) : 0.0f;
  const float texelV = piece != nullptr ? TexelOf(piece->TextureHeight) : 0.0f;
  const float uL = tile.Corners[0].U, uR = tile.Corners[1].U, vT = tile.Corners[0].V, vB = tile.Corners[2].V;
  if (parallelogram) {
    const float l = uL + 0.0625f * texelU, r = uR - 0.0625f * texelU;
    const float top = vT + 0.0625f * texelV, bottom = vB - 0.0625f * texelV;
    DeviceQuadCorner c[4] = {{p[0][0], p[0][1], l, top, 0, 0},
                             {p[1][0], p[1][1], r, top, 0, 0},
                             {p[2][0], p[2][1], l, bottom, 0, 0},
                             {p[3][0], p[3][1], r, bottom, 0, 0}};
    const float c0 = (p[2][1] - p[0][1]) * (p[1][0] - p[0][0]) - (p[1][1] - p[0][1]) * (p[2][0] - p[0][0]);
    const float c3 = (p[2][0] - p[3][0]) * (p[1][1] - p[3][1]) - (p[1][0] - p[3][0]) * (p[2][1] - p[3][1]);
    if (kind == 2) frame.SetBlendCoordinates(t, c);
    if (c0 <= 0 && c3 <= 0) std::swap(c[1], c[2]);  // P0, P2, P1, P3, P1, P2 keeps one winding
    frame.Write(kind, c);
    return;
  }
  const float xL = tile.Corners[0].X, xR = tile.Corners[1].X, yT = tile.Corners[0].Y, yB = tile.Corners[2].Y;
  const float dL = uL < 1e-6f ? 0.0f : (uR - uL) / (xR - xL) * 0.001f;
  const float dR = uR > 0.99999f ? 0.0f : -(uR - uL) / (xR - xL) * 0.001f;
  const float dT = vT < 1e-6f ? 0.0f : (vB - vT) / (yB - yT) * 0.001f;
  const float dB = vB > 0.99999f ? 0.0f : -(vB - vT) / (yB - yT) * 0.001f;
  GridPoint grid[64];
  const std::uint32_t colour = batch->VertexColour();
  const float z = batch->Depth2D();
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
  DrawVertexGrid(batch, grid, 8, 8);
}

int DrawRotated(ImageDrawFrame& frame, const GraphRecord* graph, double cx, double cy, double hx, double hy,
                double scale, double sine, double cosine) {
  return DrawPlacedTiles(frame, graph, [&](float x, float y, float* px, float* py) {
    const double dx = (x - hx) * scale, dy = (y - hy) * scale;
    *px = static_cast<float>(cx + dx * cosine - dy * sine);
    *py = static_cast<float>(cy + dx * sine + dy * cosine);
  });
}

}  // namespace

D3D11ImageDrawSettings& GetD3D11ImageDrawSettings() { return g_imageSettings; }

int Graphics_D3D11_BlitGraphStretched(int x1, int y1, int x2, int y2, float x1F, float y1F, float x2F, float y2F,
                                      const GraphRecord* graph, const GraphRecord* blendGraph, int transparent,
                                      int wholePixel) {
  DevicePointBlitBatch* batch = GetDirect3D11PointBlitBatch();
  if (batch == nullptr || !batch->HasDevice() || x1 == x2 || y1 == y2) return -1;
  const std::uint32_t flags = 0x8000u | (transparent ? 0x1u : 0u) | (wholePixel && FilterMode() != 1 ? 0x2u : 0u);
  ImageDrawFrame frame(graph, blendGraph, flags);
  if (!frame.Ready()) return graph == nullptr ? -1 : 0;
  int area[4];
  float areaF[4];
  batch->DrawArea(area);
  batch->DrawAreaF(areaF);
  const bool inside = std::min(x1, x2) >= area[0] && std::min(y1, y2) >= area[1] && std::max(x1, x2) <= area[2] &&
                      std::max(y1, y2) <= area[3];
  const float sx = (x2F - x1F) / graph->WidthF, sy = (y2F - y1F) / graph->HeightF;
  for (int t = 0; t < graph->TileCount; ++t) {
    const int kind = frame.BeginTile(t);
    DeviceQuadCorner c[4];
    PlaceTileCorners(graph->Tiles[t], c, [&](float x, float y, float* px, float* py) {
      *px = x1F + sx * x;
      *py = y1F + sy * y;
    });
    if (kind == 2) frame.SetBlendCoordinates(t, c);
    if (!inside) {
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

int Graphics_D3D11_BlitGraphRotated(int centreX, int centreY, float centreXF, float centreYF, const GraphRecord* graph,
                                    const GraphRecord* blendGraph, double scale, double angle) {
  DevicePointBlitBatch* batch = GetDirect3D11PointBlitBatch();
  if (batch == nullptr || !batch->HasDevice() || scale == 0.0) return -1;
  ImageDrawFrame frame(graph, blendGraph, 0x8000u | 0x1u);
  if (!frame.Ready()) return graph == nullptr ? -1 : 0;
  const double sine = angle == 0.0 ? 0.0 : std::sin(angle), cosine = angle == 0.0 ? 1.0 : std::cos(angle);
  const int w = graph->Width, h = graph->Height;
  double hx = w / 2.0, hy = h / 2.0, cx = centreXF, cy = centreYF;
  if (FilterMode() == 0) {
    const bool atInteger = std::fabs(centreXF - static_cast<float>(centreX)) < 1e-5f &&
                           std::fabs(centreYF - static_cast<float>(centreY)) < 1e-5f;
    if (!atInteger) {
      // Half a pixel over: texel centres land on pixel centres.
      cx = centreX + 0.5;
      cy = centreY + 0.5;
    } else {
      cx = centreX;
      cy = centreY;
      const bool oddW = w % 2 != 0, oddH = h % 2 != 0;
      if (scale != 1.0) {
      } else if (!oddW && !oddH) {
        hx = w / 2;
        hy = h / 2;
      } else if (oddW && oddH) {
        cx -= 0.5;
        cy -= 0.5;
      } else {
        hx = oddW ? w / 2.0 - 0.5 : w / 2.0;
        hy = oddH ? h / 2.0 - 0.5 : h / 2.0;
      }
    }
  }
  return DrawRotated(frame, graph, cx, cy, hx, hy, scale, sine, cosine);
}

int Graphics_D3D11_BlitGraphRotatedF(float centreX, float centreY, float scale, float angle, const GraphRecord* graph,
                                     const GraphRecord* blendGraph) {
  DevicePointBlitBatch* batch = GetDirect3D11PointBlitBatch();
  if (batch == nullptr || !batch->HasDevice() || scale == 0.0f) return -1;
  ImageDrawFrame frame(graph, blendGraph, 0x8000u | 0x1u);
  if (!frame.Ready()) return graph == nullptr ? -1 : 0;
  float sine = 0.0f, cosine = 1.0f;
  if (angle != 0.0f) {
    if (g_imageSettings.SinCos != nullptr) {
      g_imageSettings.SinCos(&sine, &cosine, angle);
    } else {
      sine = std::sin(angle);
      cosine = std::cos(angle);
    }
  }
  return DrawRotated(frame, graph, centreX, centreY, graph->Width / 2.0, graph->Height / 2.0, scale, sine, cosine);
}

int Graphics_D3D11_BlitGraphDeformed(const GraphRecord* graph, const GraphRecord* blendGraph, const float corners[8],
                                     std::uint32_t callerFlags) {
  DevicePointBlitBatch* batch = GetDirect3D11PointBlitBatch();
  if (batch == nullptr || !batch->HasDevice() || graph == nullptr) return -1;
  const float tlx = corners[0], tly = corners[1], trx = corners[2], try_ = corners[3];
  const float blx = corners[4], bly = corners[5], brx = corners[6], bry = corners[7];
  if (blendGraph != nullptr && tlx == blx && trx == brx && tly == try_ && bly == bry) {
    // An axis-aligned rectangle: the stretched draw carries the blend graph exactly.
    return Graphics_D3D11_BlitGraphStretched(static_cast<int>(tlx), static_cast<int>(tly), static_cast<int>(brx),
                                             static_cast<int>(bry), tlx, tly, brx, bry, graph, blendGraph, 1, 1);
  }
  ImageDrawFrame frame(graph, blendGraph, 0x8000u | callerFlags);
  if (!frame.Ready()) return 0;
  const double w = graph->WidthF, h = graph->HeightF;
  for (int t = 0; t < graph->TileCount; ++t) {
    const GraphTileDrawRecord& tile = graph->Tiles[t];
    float p[4][2];
    for (int i = 0; i < 4; ++i) {
      // Each tile corner by bilinear interpolation between the four corners of the graph.
      const double a = tile.Corners[i].X / w, b = tile.Corners[i].Y / h;
      const double topX = tlx + a * (trx - tlx), topY = tly + a * (try_ - tly);
      const double bottomX = blx + a * (brx - blx), bottomY = bly + a * (bry - bly);
      p[i][0] = static_cast<float>(topX + b * (bottomX - topX));
      p[i][1] = static_cast<float>(topY + b * (bottomY - topY));
    }
    DrawDeformedCell(frame, tile, t, p);
  }
  return 0;
}

int Graphics_D3D11_BlitGraphByParams(const DrawParamsRecord& params, const GraphRecord* graph,
                                     const GraphRecord* blendGraph) {
  DevicePointBlitBatch* batch = GetDirect3D11PointBlitBatch();
  if (batch == nullptr || !batch->HasDevice() || graph == nullptr || graph->TileCount > 1) return -1;
  ImageDrawFrame frame(graph, blendGraph, 0x8000u | static_cast<std::uint32_t>(params.Flag));
  if (!frame.Ready() || params.Vertices == nullptr) return 0;
  for (int q = 0; q < params.QuadCount; ++q) {
    const int kind = frame.BeginTile(0);
    DeviceQuadCorner c[4];
    for (int i = 0; i < 4; ++i) {
      const float* v = params.Vertices + (q * 4 + i) * 4;
      c[i] = {v[0], v[1], v[2], v[3], 0, 0};
    }
    if (kind == 2) frame.SetBlendCoordinates(0, c);
    frame.Write(kind, c);
  }
  return 0;
}

}  // namespace ZeDod
