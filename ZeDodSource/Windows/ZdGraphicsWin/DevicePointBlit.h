// Drawing a graph unscaled at a point on a device back end (Direct3D 11 or 9): the graph's
// texture tiles become quads of the back end's vertex batch, clipped to the draw area when the
// graph is not wholly inside it, with blend-graph texture coordinates when the draw
// preparation chose the blended vertex kind. Both bodies walk the same steps; each reaches its
// back end's state and batch through a DevicePointBlitBatch.
#pragma once

#include <cstdint>

namespace ZeDod {

struct GraphRecord;
struct GraphTexturePiece;

class DevicePointBlitBatch {
 public:
  virtual ~DevicePointBlitBatch() = default;

  virtual bool HasDevice() = 0;
  // The draw texture: the piece's texture is bound unless it already is.
  virtual bool IsDrawTexture(const GraphTexturePiece* piece) = 0;
  virtual void SetDrawTexture(const GraphTexturePiece* piece) = 0;
  // Settings changed, preparation pending, or a flag word other than the last prepared one.
  virtual bool PreparationNeeded(std::uint32_t flags) = 0;
  virtual void Prepare(std::uint32_t flags) = 0;
  virtual int VertexKind() = 0;  // 1 plain, 2 with blend coordinates
  // Binds the blend tile's texture; its reciprocal size becomes the blend scale.
  virtual void SetBlendTexture(const GraphTexturePiece* piece) = 0;
  virtual float BlendScaleU() = 0;
  virtual float BlendScaleV() = 0;
  // Between tiles: Direct3D 11 selects its pixel shader again when that is pending; Direct3D 9
  // binds the textures to their stages again.
  virtual void ReselectAfterTextureChange() = 0;
  virtual void DrawPendingModel() = 0;

  virtual bool BatchIndexed() = 0;
  virtual bool BatchIsTriangleList() = 0;
  virtual int BatchCount() = 0;
  virtual int BatchCapacity(int kind) = 0;
  // Sends what the batch holds and makes it an empty triangle list.
  virtual void FlushAsTriangleList() = 0;
  // Where the next vertices go; Commit adds them to the batch.
  virtual std::uint8_t* WritePointer() = 0;
  virtual void Commit(int vertices) = 0;

  virtual std::uint32_t VertexColour() = 0;
  virtual float Depth2D() = 0;
  virtual void DrawArea(int area[4]) = 0;  // left, top, right, bottom (exclusive)
  virtual void DrawAreaF(float area[4]) = 0;
  virtual void BeginSceneIfNeeded() = 0;  // Direct3D 9 only
  // Draws plain-kind vertices (28 bytes each) as an indexed triangle strip at once (after a
  // flush); -1 where the back end has no such draw.
  virtual int DrawIndexedStrip(const void* vertices, int vertexCount, const std::uint16_t* indices, int indexCount) {
    (void)vertices, (void)vertexCount, (void)indices, (void)indexCount;
    return -1;
  }
};

// One corner of a textured quad: position, texture and blend-texture coordinates.
struct DeviceQuadCorner {
  float x, y, u, v, blendU, blendV;
};

// Flushes the batch first when it holds indexed vertices, is no triangle list, or would reach
// its capacity with six more vertices of the kind.
void MakeRoomForDeviceQuad(DevicePointBlitBatch* batch, int kind);
// Writes a quad (corners top-left, top-right, bottom-left, bottom-right) as the six vertices
// TL, TR, BL, BR, BL, TR of the plain (1) or blend (2) kind, coloured at every vertex or only at
// the first of each triangle, with or without the rhw field.
void WriteDeviceQuad(DevicePointBlitBatch* batch, const DeviceQuadCorner corners[4], int kind, float z,
                     std::uint32_t colour, bool colourEveryVertex, bool writeRhw);
// Moves a corner into the float draw area, its texture coordinates by the same distance times
// the texel sizes given.
void ClipDeviceQuadCorner(DeviceQuadCorner& corner, const float area[4], float texelU, float texelV, float blendU,
                          float blendV);

// The batches the two bodies use (none until the back end provides one).
DevicePointBlitBatch* GetDirect3D11PointBlitBatch();
void SetDirect3D11PointBlitBatch(DevicePointBlitBatch* batch);
DevicePointBlitBatch* GetDirect3D9PointBlitBatch();
void SetDirect3D9PointBlitBatch(DevicePointBlitBatch* batch);

// 0, or -1 without a device. blendGraph is the selected blend graph's record or null.
int Graphics_D3D11_BlitGraph(int x, int y, float xF, float yF, const GraphRecord* graph,
                             const GraphRecord* blendGraph, int transparent, int integerCoordinates);
int Graphics_D3D9_BlitGraph(int x, int y, float xF, float yF, const GraphRecord* graph,
                            const GraphRecord* blendGraph, int transparent, int integerCoordinates);

}  // namespace ZeDod
