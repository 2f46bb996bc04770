#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9GraphBlits.h"

#include <cmath>
#include <utility>

#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"

namespace ZeDod {

namespace {

D3D9DrawSettingsView g_settings;

// Half a pixel up-left; flat shading reads a triangle's colour from its first vertex, and the
// batch's slots keep z and rhw from their pre-fill.
constexpr DeviceImageForm kForm{-0.5f, false, false};

DevicePointBlitBatch* Batch() { return GetDirect3D9PointBlitBatch(); }

int FilterMode() { return g_settings.Image.FilterMode(); }

// A point-filtered quad turned about a fractional centre: where an edge runs along a pixel
// column or row through a whole coordinate, the texels would straddle the sampling point;
// half a pixel more puts them on it.
void AdjustFractionalCentre(DeviceQuadCorner c[4], int kind) {
  if (kind != 1) return;
  const auto whole = [](float v) {
    const float f = std::fabs(v - std::trunc(v));
    return f < 0.001f || f > 0.999f;
  };
  const auto along = [](float a, float b) { return std::fabs(a - b) < 0.01f; };
  if ((along(c[0].x, c[2].x) || along(c[0].x, c[1].x)) && whole(c[0].x))
    for (int i = 0; i < 4; ++i) c[i].x -= 0.5f;
  if ((along(c[0].y, c[2].y) || along(c[0].y, c[1].y)) && whole(c[0].y))
    for (int i = 0; i < 4; ++i) c[i].y -= 0.5f;
}

}  // namespace

D3D9DrawSettingsView& GetD3D9DrawSettingsView() { return g_settings; }

int Graphics_D3D9_BlitGraphStretched(int x1, int y1, int x2, int y2, float x1F, float y1F, float x2F, float y2F,
                                     const GraphRecord* graph, const GraphRecord* blendGraph, int transparent,
                                     int wholePixel) {
  return DeviceBlitStretched(Batch(), kForm, g_settings.Image, x1, y1, x2, y2, x1F, y1F, x2F, y2F, graph, blendGraph,
                             transparent, wholePixel, g_settings.NoClip != 0);
}

int Graphics_D3D9_BlitGraphRotated(int centreX, int centreY, float centreXF, float centreYF, const GraphRecord* graph,
                                   const GraphRecord* blendGraph, double scale, double angle) {
  DevicePointBlitBatch* batch = Batch();
  if (batch == nullptr || !batch->HasDevice() || scale == 0.0) return -1;
  DeviceImageFrame frame(batch, kForm, g_settings.Image, graph, blendGraph, 0x8000u | 0x1u);
  if (!frame.Ready()) return graph == nullptr ? -1 : 0;
  const double sine = angle == 0.0 ? 0.0 : std::sin(angle), cosine = angle == 0.0 ? 1.0 : std::cos(angle);
  const int w = graph->Width, h = graph->Height;
  double cx = centreXF - 0.5, cy = centreYF - 0.5, hx = w / 2.0, hy = h / 2.0;
  DeviceQuadAdjust adjust = nullptr;
  if (FilterMode() == 0) {
    const bool atInteger = std::fabs(centreXF - static_cast<float>(centreX)) < 1e-5f &&
                           std::fabs(centreYF - static_cast<float>(centreY)) < 1e-5f;
    cx = centreX;
    cy = centreY;
    if (!atInteger) {
      if (angle != 0.0) adjust = AdjustFractionalCentre;
    } else if (scale != 1.0 || (w % 2 == 0 && h % 2 == 0)) {
      // Texel centres of an even size fall on whole pixels half a pixel up-left of the centre.
      cx -= 0.5;
      cy -= 0.5;
    } else if (w % 2 == 0 || h % 2 == 0) {
      // One side even, one odd: the even side's half extent drops half a pixel instead.
      if (w % 2 == 0) hx -= 0.5;
      if (h % 2 == 0) hy -= 0.5;
    }
  }
  return DrawDeviceRotatedTiles(frame, graph, cx, cy, hx, hy, scale, sine, cosine, adjust);
}

int Graphics_D3D9_BlitGraphRotatedF(float centreX, float centreY, float scale, float angle, const GraphRecord* graph,
                                    const GraphRecord* blendGraph) {
  return DeviceBlitRotatedF(Batch(), kForm, g_settings.Image, centreX, centreY, scale, angle, graph, blendGraph);
}

int Graphics_D3D9_BlitGraphDeformed(const float corners[8], const GraphRecord* graph, const GraphRecord* blendGraph,
                                    int transparent) {
  DevicePointBlitBatch* batch = Batch();
  if (batch == nullptr || !batch->HasDevice() || graph == nullptr) return -1;
  if (blendGraph != nullptr) {
    int whole[8];
    for (int i = 0; i < 8; ++i) whole[i] = static_cast<int>(corners[i]);
    return Graphics_D3D9_BlitGraphDeformedBlend(whole, graph, blendGraph);
  }
  return DeviceBlitDeformedTiles(batch, kForm, g_settings.Image, graph, nullptr, corners, transparent ? 0x1u : 0u);
}

int Graphics_D3D9_BlitGraphDeformedBlend(const int corners[8], const GraphRecord* graph,
                                         const GraphRecord* blendGraph) {
  DevicePointBlitBatch* batch = Batch();
  if (batch == nullptr || !batch->HasDevice() || graph == nullptr) return -1;
  const int tlx = corners[0], tly = corners[1], trx = corners[2], try_ = corners[3];
  const int blx = corners[4], bly = corners[5], brx = corners[6], bry = corners[7];
  if (tlx == blx && trx == brx && tly == try_ && bly == bry) {
    // An axis-aligned rectangle: the stretched draw carries the blend graph exactly.
    return Graphics_D3D9_BlitGraphStretched(tlx, tly, brx, bry, static_cast<float>(tlx), static_cast<float>(tly),
                                            static_cast<float>(brx), static_cast<float>(bry), graph, blendGraph, 1, 1);
  }
  DeviceImageFrame frame(batch, kForm, g_settings.Image, graph, blendGraph, 0x8000u | 0x2u);
  if (!frame.Ready()) return 0;
  const float w = graph->WidthF, h = graph->HeightF;
  const float tl[2] = {static_cast<float>(tlx), static_cast<float>(tly)};
  const float tr[2] = {static_cast<float>(trx), static_cast<float>(try_)};
  const float bl[2] = {static_cast<float>(blx), static_cast<float>(bly)};
  const float br[2] = {static_cast<float>(brx), static_cast<float>(bry)};
  for (int t = 0; t < graph->TileCount; ++t) {
    const GraphTileDrawRecord& tile = graph->Tiles[t];
    const int kind = frame.BeginTile(t);
    DeviceQuadCorner c[4];
    for (int i = 0; i < 4; ++i) {
      const float x = tile.Corners[i].X, y = tile.Corners[i].Y;
      // Two affine maps, one for each triangle of the drawn shape: a corner on or above the
      // graph's diagonal from bottom-left to top-right follows the top-left corner's triangle.
      for (int axis = 0; axis < 2; ++axis) {
        const float p = tile.AboveDiagonal[i] != 0
                            ? tl[axis] - 0.5f + x * (tr[axis] - tl[axis]) / w + y * (bl[axis] - tl[axis]) / h
                            : br[axis] - 0.5f + (x - w) * (br[axis] - bl[axis]) / w + (y - h) * (br[axis] - tr[axis]) / h;
        (axis == 0 ? c[i].x : c[i].y) = p;
      }
      c[i].u = tile.Corners[i].U;
      c[i].v = tile.Corners[i].V;
      c[i].blendU = c[i].blendV = 0;
    }
    if (kind == 2) frame.SetBlendCoordinates(t, c);
    // A mirrored quad keeps its triangles' winding with its second and third corners exchanged.
    if ((c[1].x - c[0].x) * (c[2].y - c[0].y) - (c[2].x - c[0].x) * (c[1].y - c[0].y) <= 0) std::swap(c[1], c[2]);
    frame.Write(kind, c, true);
  }
  return 0;
}

int Graphics_D3D9_BlitGraphByParams(const DrawParamsRecord& params, const GraphRecord* graph,
                                    const GraphRecord* blendGraph) {
  return DeviceBlitByParams(Batch(), kForm, g_settings.Image, params, graph, blendGraph);
}

int Graphics_D3D9_DrawGridMesh(const void* vertices, int columns, int rows) {
  DevicePointBlitBatch* batch = Batch();
  if (batch == nullptr || !batch->HasDevice()) return -1;
  return DrawDeviceVertexGrid(batch, vertices, columns, rows);
}

}  // namespace ZeDod
