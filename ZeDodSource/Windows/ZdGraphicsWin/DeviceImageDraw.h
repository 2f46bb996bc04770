// Graphs on a device back end (Direct3D 11 or 9) beyond the point blit: stretched into a
// rectangle, rotated and scaled about a centre, mapped onto four corners, or as the caller's
// list of quads. Each texture tile becomes one quad of the vertex batch (plain or with
// blend-graph coordinates), reached through the back end's DevicePointBlitBatch; a
// DeviceImageForm says where the back end's pixel centres lie and how it colours a quad.
#pragma once

#include <cstdint>

#include "ZeDodSource/Windows/ZdGraphicsWin/DevicePointBlit.h"

namespace ZeDod {

struct DrawParamsRecord;
struct GraphTileDrawRecord;

// The exact sine and cosine: the image draws' turn without the front end's table.
void DeviceExactSinCos(float* sine, float* cosine, float angle);

// Front-end settings the image draws read; every slot starts at the answer noted, that of a
// front end without draw settings.
struct DeviceImageSettings {
  int (*FilterMode)() = [] { return 0; };         // point
  int (*BlendPositionMode)() = [] { return 0; };
  void (*BlendPosition)(float* x, float* y) = [](float* x, float* y) {  // (0, 0)
    *x = 0.0f;
    *y = 0.0f;
  };
  // The table-based sine of the front end (without it: the exact one).
  void (*SinCos)(float* sine, float* cosine, float angle) = DeviceExactSinCos;
};

struct DeviceImageForm {
  // Added to every placed position (and to the clamp rectangle of the stretched draw):
  // Direct3D 9 samples texel centres at whole positions, so its quads sit half a pixel up-left.
  float Shift;
  // Colour at every vertex, or only at the first of each triangle (flat shading).
  bool ColourEveryVertex;
  bool WriteRhw;
};

// The frame every image draw shares: the flag word (with the graph's two alpha bits), the first
// tile's texture and the preparation, then one quad per tile with its texture (and blend
// texture) bound.
class DeviceImageFrame {
 public:
  DeviceImageFrame(DevicePointBlitBatch* batch, const DeviceImageForm& form, const DeviceImageSettings& settings,
                   const GraphRecord* graph, const GraphRecord* blendGraph, std::uint32_t flags);
  bool Ready() const { return ready_; }
  DevicePointBlitBatch* Batch() const { return batch_; }
  const DeviceImageForm& Form() const { return form_; }

  // The blend tile that goes with tile t: in step when both graphs have as many tiles, else
  // the blend graph's first tile.
  const GraphTileDrawRecord* BlendTile(int t) const;
  // Binds tile t's textures (from the second tile on) and answers the vertex kind.
  int BeginTile(int t);
  // Blend coordinates of the corners: position mode 1 from the placed positions, any other
  // mode from the tile corners inside the graph.
  void SetBlendCoordinates(int t, DeviceQuadCorner c[4]);
  void Write(int kind, const DeviceQuadCorner c[4], bool colourEveryVertex);
  void Write(int kind, const DeviceQuadCorner c[4]) { Write(kind, c, form_.ColourEveryVertex); }

 private:
  DevicePointBlitBatch* batch_;
  DeviceImageForm form_;
  const DeviceImageSettings& settings_;
  const GraphRecord* graph_;
  const GraphRecord* blend_;
  std::uint32_t colour_ = 0;
  float z_ = 0;
  bool ready_ = false;
};

// A tile's quad after placing: top-left, top-right, bottom-left, bottom-right. The adjustment
// (or null) sees each placed quad before its blend coordinates are made.
using DeviceQuadAdjust = void (*)(DeviceQuadCorner c[4], int kind);
// Every tile turned by (sine, cosine) and scaled about the graph point (hx, hy), which lands on
// (cx, cy).
int DrawDeviceRotatedTiles(DeviceImageFrame& frame, const GraphRecord* graph, double cx, double cy, double hx,
                           double hy, double scale, double sine, double cosine, DeviceQuadAdjust adjust);

// Draws a grid of columns x rows 28-byte points (row by row) as joined triangle strips, at
// most 1000 indices a draw, after a flush; -1 for fewer than 2 columns or rows.
int DrawDeviceVertexGrid(DevicePointBlitBatch* batch, const void* points, int columns, int rows);

// One tile mapped onto four corners (top-left, top-right, bottom-left, bottom-right): a
// near-parallelogram as one quad with its texture inset by a sixteenth of a texel, anything
// else as an 8 x 8 grid drawn at once.
void DrawDeviceDeformedTile(DeviceImageFrame& frame, const GraphTileDrawRecord& tile, int t, const float p[4][2]);

// The draws both back ends make alike (the form and settings carry what differs). Corners of
// the deformed draw: top-left, top-right, bottom-left, bottom-right as x, y pairs.
int DeviceBlitStretched(DevicePointBlitBatch* batch, const DeviceImageForm& form, const DeviceImageSettings& settings,
                        int x1, int y1, int x2, int y2, float x1F, float y1F, float x2F, float y2F,
                        const GraphRecord* graph, const GraphRecord* blendGraph, int transparent, int wholePixel,
                        bool noClip);
int DeviceBlitRotatedF(DevicePointBlitBatch* batch, const DeviceImageForm& form, const DeviceImageSettings& settings,
                       float centreX, float centreY, float scale, float angle, const GraphRecord* graph,
                       const GraphRecord* blendGraph);
int DeviceBlitDeformedTiles(DevicePointBlitBatch* batch, const DeviceImageForm& form,
                            const DeviceImageSettings& settings, const GraphRecord* graph,
                            const GraphRecord* blendGraph, const float corners[8], std::uint32_t flags);
int DeviceBlitByParams(DevicePointBlitBatch* batch, const DeviceImageForm& form, const DeviceImageSettings& settings,
                       const DrawParamsRecord& params, const GraphRecord* graph, const GraphRecord* blendGraph);

}  // namespace ZeDod
