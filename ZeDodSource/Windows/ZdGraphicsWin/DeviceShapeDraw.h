// Untextured shapes in one colour on a device back end (Direct3D 11 or 9): filled rectangles,
// one-pixel outlines, lines, circles, ellipses and triangles. Rectangles, outlines, lines and
// triangles go through the vertex batch; circles and ellipses gather horizontal spans (or
// points), each row of the draw area at most once, and draw them at once. Both back ends walk
// the same steps; where their rasterisers put pixel centres differently, a DeviceShapeForm
// says by how much each kind of vertex moves. All return 0 when drawn or when there is
// nothing to draw, -1 without a device.
#pragma once

#include <cstdint>

namespace ZeDod {

// Primitive topologies (Direct3D 11 and Direct3D 9 number these three alike).
inline constexpr int DeviceTopologyPointList = 1;
inline constexpr int DeviceTopologyLineList = 2;
inline constexpr int DeviceTopologyTriangleList = 4;

// Kind 0 of the batch: a shape vertex (x, y, z, rhw, colour), 20 bytes.
struct DeviceShapeVertex {
  float X, Y, Z, Rhw;
  std::uint32_t Colour;
};
static_assert(sizeof(DeviceShapeVertex) == 20);

// What the shapes need of the device state and of the vertex batch.
class DeviceShapeBatch {
 public:
  virtual ~DeviceShapeBatch() = default;

  virtual bool HasDevice() = 0;
  // The draw texture (none removes it), and the draw preparation run when the front end's
  // settings changed, the preparation is pending, or the flag word differs from the last one.
  virtual void SetDrawTexture(const void* texture) = 0;
  virtual void PrepareIfNeeded(std::uint32_t flags) = 0;

  // Front-end state the draws read.
  virtual std::uint32_t BatchColour() = 0;  // packed 0xAARRGGBB: brightness and alpha
  virtual bool SwapsRedBlue() = 0;          // the device reads vertex colours as R8G8B8A8
  virtual float Depth2D() = 0;
  virtual void DrawArea(int area[4]) = 0;   // left, top, right, bottom (exclusive)
  virtual void DrawAreaF(float area[4]) = 0;
  virtual bool NoClip() = 0;
  virtual int CullMode() = 0;

  // The vertex batch.
  virtual bool BatchIs3D() = 0;
  virtual int BatchTopology() = 0;
  virtual int BatchPending() = 0;
  virtual int BatchCapacity(int kind) = 0;
  virtual void SetBatchTopology(int topology) = 0;
  virtual void FlushBatch() = 0;
  // Room for count vertices of kind 0 at the batch's end; the count is added to the pending ones.
  virtual DeviceShapeVertex* AppendShapeVertices(int count) = 0;
  // Draws a vertex list at once, outside the batch.
  virtual int DrawUserVertices(int kind, int topology, const void* vertices, int count) = 0;
};

// Where each kind of shape vertex lands relative to the whole-pixel positions.
struct DeviceShapeForm {
  // Added to both ends of a line.
  float LineShift;
  // An axis-parallel line is pulled back a tenth of a pixel towards its start, so its end pixel
  // stays unlit: both ends move (the whole line shifts), or only the end point.
  bool PullBackBothEnds;
  // A row span of columns a..b (inclusive) runs from (a + SpanStart, y + SpanRow) to
  // (b + 1 + SpanEnd, y + SpanRow).
  float SpanStart, SpanEnd, SpanRow;
  // An outline point (x, y) is drawn at (x + PointShift, y + PointShift).
  float PointShift;
  // An ellipse outline puts the points of every step of the walk (no gaps where the curve runs
  // steeply), or only each row's two ends.
  bool SteppedOutline;
  // The vertex colour of a colour value (its channels scaled by the batch colour).
  std::uint32_t (*Colour)(std::uint32_t value);
};

int DeviceFillBox(DeviceShapeBatch* batch, const DeviceShapeForm& form, int x1, int y1, int x2, int y2,
                  std::uint32_t colour);
int DeviceDrawBoxFrame(DeviceShapeBatch* batch, const DeviceShapeForm& form, int x1, int y1, int x2, int y2,
                       std::uint32_t colour);
int DeviceDrawLine(DeviceShapeBatch* batch, const DeviceShapeForm& form, int x1, int y1, int x2, int y2,
                   std::uint32_t colour);
int DeviceDrawCircle(DeviceShapeBatch* batch, const DeviceShapeForm& form, int centreX, int centreY, int radius,
                     std::uint32_t colour, int fill);
int DeviceDrawOval(DeviceShapeBatch* batch, const DeviceShapeForm& form, int centreX, int centreY, int radiusX,
                   int radiusY, std::uint32_t colour, int fill);
// The passes the last ellipse draw's walk made: it keeps to the columns and rows of the draw area
// (about their count, whatever the radii or how far off the centre lies).
long long DeviceLastOvalWalkMoves();
// The second and third corners trade places where the cull setting would drop the triangle.
int DeviceDrawTriangle(DeviceShapeBatch* batch, const DeviceShapeForm& form, int x1, int y1, int x2, int y2, int x3,
                       int y3, std::uint32_t colour, int fill);

// The packed vertex colour of a colour value already split into channels: each scaled by the
// batch colour's, the batch's alpha, red and blue exchanged where the device asks for it.
std::uint32_t DeviceShapeColour(DeviceShapeBatch* batch, int r, int g, int b);

// Removes the draw texture and prepares the device for an untextured shape; null without a
// device.
DeviceShapeBatch* BeginDeviceShape(DeviceShapeBatch* batch);
// Room for count shape vertices of one topology in the batch, flushing first when the batch
// holds 3D vertices, another topology or too many to take count more.
DeviceShapeVertex* AppendDeviceShape(DeviceShapeBatch* batch, int topology, int count);

}  // namespace ZeDod
