// What the Direct3D 11 drawing entries (shapes, images) need of the device state and of the
// vertex batch, as one small interface. The device-state module provides the real one; until
// it is wired in, the entries are driven through this interface alone, so they can be tested
// on a recording implementation.
#pragma once

#include <cstdint>

namespace ZeDod {

// Primitive topologies as Direct3D 11 numbers them.
inline constexpr int D3D11TopologyPointList = 1;
inline constexpr int D3D11TopologyLineList = 2;
inline constexpr int D3D11TopologyTriangleList = 4;

// Kind 0 of the batch: a shape vertex (x, y, z, rhw, colour), 20 bytes.
struct D3D11ShapeVertex {
  float X, Y, Z, Rhw;
  std::uint32_t Colour;
};
static_assert(sizeof(D3D11ShapeVertex) == 20);

class D3D11DrawDevice {
 public:
  virtual ~D3D11DrawDevice() = default;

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
  virtual D3D11ShapeVertex* AppendShapeVertices(int count) = 0;
  // Draws a vertex list at once through the common vertex buffer.
  virtual int DrawUserVertices(int kind, int topology, const void* vertices, int count) = 0;
};

// The device the Direct3D 11 entries draw with (none until the back end is set up).
D3D11DrawDevice* GetD3D11DrawDevice();
void SetD3D11DrawDevice(D3D11DrawDevice* device);

}  // namespace ZeDod
