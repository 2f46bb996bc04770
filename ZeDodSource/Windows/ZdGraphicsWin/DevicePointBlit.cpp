/*
 * Draws a graph unscaled at a point by appending its tiles to a vertex batch, six vertices per
 * tile. The two entry points differ only in the registered batch and the constant form they pass
 * to one shared body, which binds textures, computes the corners, clips them when the graph isn't
 * wholly inside the draw area, and writes them. The functions for clipping, making room and
 * writing a quad also serve the other image draws. Room has to be made before a quad is written,
 * since the writer checks no capacity.
 */
#include "ZeDodSource/Windows/ZdGraphicsWin/DevicePointBlit.h"

#include <cstring>

#include "ZeDodSource/ZdGraphics/GraphHandle.h"

namespace ZeDod {

namespace {

// Both pointers are null until their setters are called, and the matching draw returns -1 while
// they are. They are only stored here; nothing in this code deletes the batches.
DevicePointBlitBatch* g_d3d11Batch = nullptr;
DevicePointBlitBatch* g_d3d9Batch = nullptr;

// What differs between the two bodies.
struct PointBlitForm {
  float shift;          // added to the position before the tile corners
  bool colourAllCorners;  // Direct3D 11 colours every vertex; Direct3D 9 the first of each triangle
  bool writeRhw;
};

// Moves one coordinate into [low, high], its texture coordinates by the same distance.
void ClipBlitAxis(float& position, float& texture, float& blend, float low, float high, float texel, float blendTexel) {
  // With low 0 and texel 1/256, a position of -10 moves by d = 10 and its texture coordinate by
  // 10/256, so the visible part keeps its texels in place. If both edges lie beyond the same limit
  // they end on the same position, and the quad is written with no area.
  float d = 0.0f;
  if (position < low) d = low - position;
  else if (position > high) d = high - position;
  position += d;
  texture += d * texel;
  blend += d * blendTexel;
}


// Copying bytes avoids any demand on the alignment of the output pointer.
void WriteFloat(std::uint8_t* at, float value) { std::memcpy(at, &value, sizeof value); }

// One vertex of the plain (28 bytes) or blend (40 bytes) kind.
std::uint8_t* WriteBlitVertex(std::uint8_t* out, const DeviceQuadCorner& c, int kind, float z, const std::uint32_t* colour,
                              bool writeRhw) {
  WriteFloat(out + 0, c.x);
  WriteFloat(out + 4, c.y);
  WriteFloat(out + 8, z);
  if (writeRhw) WriteFloat(out + 12, 1.0f);
  // A null colour leaves these four bytes as they were in the slot, just as the rhw is left when
  // writeRhw is false.
  if (colour != nullptr) std::memcpy(out + 16, colour, 4);
  if (kind == 2) {
    // This kind has the blend coordinates before the graph's own, and bytes 20 to 23 are not
    // written.
    WriteFloat(out + 24, c.blendU);
    WriteFloat(out + 28, c.blendV);
    WriteFloat(out + 32, c.u);
    WriteFloat(out + 36, c.v);
    return out + 40;
  }
  WriteFloat(out + 20, c.u);
  WriteFloat(out + 24, c.v);
  return out + 28;
}

int DevicePointBlit(DevicePointBlitBatch* batch, const PointBlitForm& form, int x, int y, float xF, float yF,
                    const GraphRecord* graph, const GraphRecord* blendGraph, int transparent,
                    int integerCoordinates) {
  if (batch == nullptr || !batch->HasDevice()) return -1;
  // An empty graph counts as drawn, whereas a missing device is an error.
  if (graph == nullptr || graph->TileCount <= 0 || graph->Tiles == nullptr) return 0;
  // Bit 0x2 stands for integer coordinates and 0x1 for transparency: both set give 0x8003, and a
  // graph with an alpha channel raises that to 0x18003.
  std::uint32_t flags = 0x8000u | (static_cast<std::uint32_t>(integerCoordinates != 0) << 1) |
                        static_cast<std::uint32_t>(transparent != 0);
  if (graph->Shared != nullptr && graph->Shared->Request.AlphaChannel) flags |= 0x10000u;
  if (graph->Shared != nullptr && graph->Shared->Request.AlphaTest) flags |= 0x20000u;

  batch->BeginSceneIfNeeded();
  if (!batch->IsDrawTexture(graph->Tiles[0].Piece)) batch->SetDrawTexture(graph->Tiles[0].Piece);
  if (batch->PreparationNeeded(flags)) batch->Prepare(flags);

  const bool withBlend = blendGraph != nullptr && blendGraph->TileCount > 0 && blendGraph->Tiles != nullptr;
  // With equal tile counts the blend tiles advance together with the graph's; otherwise blend tile
  // 0 serves throughout.
  const bool blendInStep = withBlend && blendGraph->TileCount == graph->TileCount;

  int area[4];
  float areaF[4];
  batch->DrawArea(area);
  batch->DrawAreaF(areaF);
  // Tests the whole graph by its integer position, so clipping is skipped for all tiles at once.
  // In an area from 0 to 640, a graph 64 wide at x 600 ends at 664 and takes the clipping path.
  const bool inside = x >= area[0] && y >= area[1] && x + graph->Width <= area[2] && y + graph->Height <= area[3];
  const std::uint32_t colour = batch->VertexColour();
  const float z = batch->Depth2D();
  const float baseX = xF + form.shift, baseY = yF + form.shift;

  for (int t = 0; t < graph->TileCount; ++t) {
    const GraphTileDrawRecord& tile = graph->Tiles[t];
    const GraphTileDrawRecord* blendTile = withBlend ? &blendGraph->Tiles[blendInStep ? t : 0] : nullptr;
    int kind = batch->VertexKind();
    if (t > 0) {
      batch->SetDrawTexture(tile.Piece);
      if (kind == 2 && blendTile != nullptr) batch->SetBlendTexture(blendTile->Piece);
      batch->ReselectAfterTextureChange();
      // Asked again because the new texture selection can change the vertex kind.
      kind = batch->VertexKind();
    }
    batch->DrawPendingModel();
    MakeRoomForDeviceQuad(batch, kind);

    const auto& tl = tile.Corners[0];
    const auto& tr = tile.Corners[1];
    const auto& bl = tile.Corners[2];
    // Three corners are enough, as the quad stays parallel to the axes: the bottom-right one takes
    // its x and u from the top-right and its y and v from the bottom-left.
    const float left = baseX + tl.X, right = baseX + tr.X, top = baseY + tl.Y, bottom = baseY + bl.Y;
    DeviceQuadCorner c[4] = {{left, top, tl.U, tl.V, 0, 0},
                       {right, top, tr.U, tl.V, 0, 0},
                       {left, bottom, tl.U, bl.V, 0, 0},
                       {right, bottom, tr.U, bl.V, 0, 0}};
    float blendU = 0.0f, blendV = 0.0f;
    if (kind == 2 && blendTile != nullptr) {
      blendU = batch->BlendScaleU();
      blendV = batch->BlendScaleV();
      const float bx = blendTile->Corners[0].X, by = blendTile->Corners[0].Y;
      const float localX[4] = {tl.X, tr.X, tl.X, tr.X}, localY[4] = {tl.Y, tl.Y, bl.Y, bl.Y};
      for (int i = 0; i < 4; ++i) {
        // Measured inside the graph from the blend tile's top-left corner, so the blend picture
        // moves with the graph.
        c[i].blendU = (localX[i] - bx) * blendU;
        c[i].blendV = (localY[i] - by) * blendV;
      }
    }
    if (!inside) {
      const GraphTexturePiece* piece = tile.Piece;
      const float texelU = piece != nullptr && piece->TextureWidth > 0 ? 1.0f / static_cast<float>(piece->TextureWidth) : 0.0f;
      const float texelV = piece != nullptr && piece->TextureHeight > 0 ? 1.0f / static_cast<float>(piece->TextureHeight) : 0.0f;
      // Comes after the blend coordinates are filled in, because clipping shifts them by the same
      // distance as the position.
      for (DeviceQuadCorner& corner : c) ClipDeviceQuadCorner(corner, areaF, texelU, texelV, blendU, blendV);
    }
    // Any kind other than 2 is written in the plain layout.
    WriteDeviceQuad(batch, c, kind == 2 ? 2 : 1, z, colour, form.colourAllCorners, form.writeRhw);
  }
  return 0;
}

}  // namespace

void ClipDeviceQuadCorner(DeviceQuadCorner& c, const float area[4], float texelU, float texelV, float blendU,
                          float blendV) {
  // The area is ordered left, top, right, bottom, so x uses entries 0 and 2 and y uses 1 and 3.
  ClipBlitAxis(c.x, c.u, c.blendU, area[0], area[2], texelU, blendU);
  ClipBlitAxis(c.y, c.v, c.blendV, area[1], area[3], texelV, blendV);
}

void MakeRoomForDeviceQuad(DevicePointBlitBatch* batch, int kind) {
  // The six vertices can only join an unindexed triangle list. The comparison flushes even on an
  // exact fit: with capacity 12 and 6 vertices held, 6 + 6 >= 12 flushes.
  if (batch->BatchIndexed() || !batch->BatchIsTriangleList() || batch->BatchCount() + 6 >= batch->BatchCapacity(kind))
    batch->FlushAsTriangleList();
}

void WriteDeviceQuad(DevicePointBlitBatch* batch, const DeviceQuadCorner corners[4], int kind, float z,
                     std::uint32_t colour, bool colourEveryVertex, bool writeRhw) {
  // Triangles 0, 1, 2 and 3, 2, 1 share the diagonal and have the same winding. Their first
  // vertices, at i 0 and 3, are the ones coloured when colourEveryVertex is false.
  static const int order[6] = {0, 1, 2, 3, 2, 1};
  std::uint8_t* out = batch->WritePointer();
  for (int i = 0; i < 6; ++i) {
    const bool coloured = colourEveryVertex || i == 0 || i == 3;
    out = WriteBlitVertex(out, corners[order[i]], kind, z, coloured ? &colour : nullptr, writeRhw);
  }
  // The batch is told of the vertices only once all six are in place at its write pointer.
  batch->Commit(6);
}

DevicePointBlitBatch* GetDirect3D11PointBlitBatch() { return g_d3d11Batch; }
void SetDirect3D11PointBlitBatch(DevicePointBlitBatch* batch) { g_d3d11Batch = batch; }
DevicePointBlitBatch* GetDirect3D9PointBlitBatch() { return g_d3d9Batch; }
void SetDirect3D9PointBlitBatch(DevicePointBlitBatch* batch) { g_d3d9Batch = batch; }

int Graphics_D3D11_BlitGraph(int x, int y, float xF, float yF, const GraphRecord* graph,
                             const GraphRecord* blendGraph, int transparent, int integerCoordinates) {
  // No shift is needed here, since Direct3D 11 has its pixel centres at half positions.
  static const PointBlitForm form{0.0f, true, true};
  return DevicePointBlit(g_d3d11Batch, form, x, y, xF, yF, graph, blendGraph, transparent, integerCoordinates);
}

int Graphics_D3D9_BlitGraph(int x, int y, float xF, float yF, const GraphRecord* graph,
                            const GraphRecord* blendGraph, int transparent, int integerCoordinates) {
  // Shifted by half a pixel: Direct3D 9 samples texel centres at whole positions. Flat shading
  // takes a triangle's colour from its first vertex, and z 0 / rhw 1 stay in every batch slot
  // from the default states.
  static const PointBlitForm form{-0.5f, false, false};
  return DevicePointBlit(g_d3d9Batch, form, x, y, xF, yF, graph, blendGraph, transparent, integerCoordinates);
}

}  // namespace ZeDod
