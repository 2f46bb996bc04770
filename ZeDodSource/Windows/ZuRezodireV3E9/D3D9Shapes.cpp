/*
 * Draws one-colour shapes and caller-built vertices on the Direct3D 9 device. Boxes, frames,
 * lines, circles, ovals and triangles pass to the shared Device* shape routines, which work
 * through the single ShapeBatch adapter and the settings from Form. Quadrangles and the primitive
 * draws build or take their vertices here and go out through DrawAtOnce, which flushes the vertex
 * batch first so that earlier batched drawing stays underneath. Texture, preparation flags and
 * vertex format are state shared with the other 2D drawing, so each path sets them before it
 * draws.
 */
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Shapes.h"

#include <algorithm>
#include <utility>

#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/DevicePointBlit.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/DeviceShapeDraw.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9GraphBlits.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9TextureBinding.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9VertexBatch.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"

namespace ZeDod {

namespace {

// Indices into kD3D9VertexTypeCode and kD3D9VertexStride, so the vertices passed with a kind must
// have exactly that entry's layout and size.
constexpr int kUntextured = 0, kTextured = 1;
constexpr int kTriangleStrip = 5;

// Turns a vertex count into the primitive count Direct3D expects. Left-over vertices are dropped:
// 7 vertices make 2 triangles as a list but 5 as a strip. Counts too small for one primitive,
// negative ones included, give 0.
UINT PrimitivesOf(int type, int n) {
  switch (type) {
    case DeviceTopologyPointList: return static_cast<UINT>(std::max(n, 0));
    case DeviceTopologyLineList: return static_cast<UINT>(std::max(n / 2, 0));
    case 3: return static_cast<UINT>(std::max(n - 1, 0));  // line strip
    case DeviceTopologyTriangleList: return static_cast<UINT>(std::max(n / 3, 0));
    default: return static_cast<UINT>(std::max(n - 2, 0));  // strips and fans
  }
}

DevicePointBlitBatch* BlitBatch() { return GetDirect3D9PointBlitBatch(); }

// The kind's vertex format through the state cache (or the device when none is joined).
void SelectKind(int kind) {
  GetD3D9VertexBatchParts().SetVertexType(kD3D9VertexTypeCode[kind]);
}

// Draws vertices of a kind at once, outside the batch (what it holds goes first).
int DrawAtOnce(int kind, int type, const void* vertices, int count) {
  // The flush comes before the empty check, so even a call that draws nothing sends out the
  // pending batch and opens the scene.
  Graphics_D3D9_VertexBatch_Flush(0);
  Graphics_D3D9_BeginScene();
  const UINT primitives = PrimitivesOf(type, count);
  if (primitives == 0) return 0;
  SelectKind(kind);
  D3D9Dev_DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(type), primitives, vertices,
                          static_cast<UINT>(kD3D9VertexStride[kind]));
  GetD3D9VertexBatchParts().CountDrawCall();
  return 0;
}

// The vertex batch and device state as the shapes use them: the point blit's view for the
// texture, the preparation and the front end's state, the batch's untextured buffer for the
// vertices.
class ShapeBatch final : public DeviceShapeBatch {
 public:
  // The other members use BlitBatch() without a null check, so this must have returned true before
  // they are called.
  bool HasDevice() override { return BlitBatch() != nullptr && BlitBatch()->HasDevice(); }
  // The texture argument is ignored, as shapes are untextured: whatever texture is bound gets
  // unbound, and nothing is done when none is.
  void SetDrawTexture(const void*) override {
    DevicePointBlitBatch* b = BlitBatch();
    b->BeginSceneIfNeeded();
    if (D3D9DeviceState.DrawTexture != nullptr) Graphics_D3D9_DeviceState_SetDrawTexture(nullptr);
  }
  void PrepareIfNeeded(std::uint32_t flags) override {
    DevicePointBlitBatch* b = BlitBatch();
    if (b->PreparationNeeded(flags)) b->Prepare(flags);
  }
  std::uint32_t BatchColour() override { return D3D9VertexBatch.DiffuseColour; }
  bool SwapsRedBlue() override { return false; }
  float Depth2D() override { return BlitBatch()->Depth2D(); }
  void DrawArea(int area[4]) override { BlitBatch()->DrawArea(area); }
  void DrawAreaF(float area[4]) override { BlitBatch()->DrawAreaF(area); }
  bool NoClip() override { return GetD3D9DrawSettingsView().NoClip != 0; }
  int CullMode() override {
    const D3D9DrawSettingsView& s = GetD3D9DrawSettingsView();
    return s.CullMode != nullptr ? s.CullMode() : 0;
  }
  bool BatchIs3D() override { return D3D9VertexBatch.Is3D != 0; }
  int BatchTopology() override { return D3D9VertexBatch.PrimitiveType; }
  int BatchPending() override { return D3D9VertexBatch.PendingCount; }
  int BatchCapacity(int kind) override { return kD3D9VertexCapacity[std::clamp(kind, 0, 2)]; }
  // Only remembered here; it reaches the batch with the next AppendShapeVertices. BatchTopology
  // reports the batch's own type, which can differ until then.
  void SetBatchTopology(int topology) override { topology_ = topology; }
  void FlushBatch() override { Graphics_D3D9_VertexBatch_Flush(0); }
  // The vertices are counted as committed before the caller has written them, so the returned
  // space must be filled before anything flushes the batch.
  DeviceShapeVertex* AppendShapeVertices(int count) override {
    std::uint8_t* at = Graphics_D3D9_VertexBatch_Reserve(topology_, count);
    Graphics_D3D9_VertexBatch_Commit(count);
    return reinterpret_cast<DeviceShapeVertex*>(at);
  }
  int DrawUserVertices(int kind, int topology, const void* vertices, int count) override {
    return DrawAtOnce(kind, topology, vertices, count);
  }

 private:
  int topology_ = DeviceTopologyTriangleList;
};

ShapeBatch g_shapes;

// Whole pixels; row spans from the measured pixel-centre offsets, points exactly at (x, y).
DeviceShapeForm Form() {
  return {0.0f, false, D3D9Device.PixelCentreOffset[0], D3D9Device.PixelCentreOffset[1], 0.0f, 0.0f, true, D3D9ShapeColour};
}

// The start the primitive draws share: the batch out, the scene open, no blend texture, the
// tile's texture (or none) and the preparation for the flag word.
bool BeginPrimitive(const GraphRecord* graph, int tile, std::uint32_t flags) {
  DevicePointBlitBatch* b = BlitBatch();
  if (b == nullptr || !b->HasDevice()) return false;
  Graphics_D3D9_VertexBatch_Flush(0);
  b->BeginSceneIfNeeded();
  Graphics_D3D9_DeviceState_SetBlendTexture(nullptr, 0, 0);
  const GraphTexturePiece* piece = nullptr;
  // A tile index outside the graph's range is drawn untextured rather than refused, and adds no
  // flags.
  if (graph != nullptr && graph->Tiles != nullptr && tile >= 0 && tile < graph->TileCount) {
    piece = graph->Tiles[tile].Piece;
    // For example 0x5078 becomes 0xD078 with a tile, and 0x1D078 when the graph also has an alpha
    // channel.
    flags |= 0x8000u;
    if (graph->Shared != nullptr && graph->Shared->Request.AlphaChannel) flags |= 0x10000u;
    if (graph->Shared != nullptr && graph->Shared->Request.AlphaTest) flags |= 0x20000u;
  }
  if (piece != nullptr) {
    if (!b->IsDrawTexture(piece)) b->SetDrawTexture(piece);
  } else if (D3D9DeviceState.DrawTexture != nullptr) {
    Graphics_D3D9_DeviceState_SetDrawTexture(nullptr);
  }
  if (b->PreparationNeeded(flags)) b->Prepare(flags);
  return true;
}

}  // namespace

std::uint32_t D3D9ShapeColour(std::uint32_t colour) {
  int r = 0, g = 0, b = 0;
  SplitScreenColor(colour, &r, &g, &b);
  return DeviceShapeColour(&g_shapes, r, g, b);
}

int Graphics_D3D9_FillBox(int x1, int y1, int x2, int y2, std::uint32_t colour) {
  return DeviceFillBox(&g_shapes, Form(), x1, y1, x2, y2, colour);
}

int Graphics_D3D9_DrawBoxFrame(int x1, int y1, int x2, int y2, std::uint32_t colour) {
  return DeviceDrawBoxFrame(&g_shapes, Form(), x1, y1, x2, y2, colour);
}

int Graphics_D3D9_DrawLine(int x1, int y1, int x2, int y2, std::uint32_t colour) {
  return DeviceDrawLine(&g_shapes, Form(), x1, y1, x2, y2, colour);
}

int Graphics_D3D9_DrawCircle(std::uint32_t colour) { return DeviceDrawCircle(&g_shapes, Form(), 16, 16, 10, colour, 1); }

int Graphics_D3D9_DrawOval(int centreX, int centreY, int radiusX, int radiusY, std::uint32_t colour, int fill) {
  return DeviceDrawOval(&g_shapes, Form(), centreX, centreY, radiusX, radiusY, colour, fill);
}

int Graphics_D3D9_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t colour, int fill) {
  return DeviceDrawTriangle(&g_shapes, Form(), x1, y1, x2, y2, x3, y3, colour, fill);
}

int Graphics_D3D9_DrawQuadrangle(std::uint32_t colour, float x1, float y1, float x2, float y2, float x3, float y3,
                                 float x4, float y4) {
  if (BeginDeviceShape(&g_shapes) == nullptr) return -1;
  const std::uint32_t c = D3D9ShapeColour(colour);
  const float z = g_shapes.Depth2D();
  // The strip runs P1, P2, P4, P3; its middle pair trades places when P1, P2, P4 turn the other
  // way, so both triangles keep one winding.
  const float w = (x2 - x1) * (y4 - y1) - (y2 - y1) * (x4 - x1);
  // Takes over when P1, P2 and P4 lie on one line and w is 0: it measures the turn at P3 instead,
  // with the same sign as w for the same direction round.
  const float a = (y2 - y3) * (x4 - x3) - (x2 - x3) * (y4 - y3);
  // Corners (0,0), (10,0), (10,10), (0,10) give w = 100 and keep the order P1, P2, P4, P3. The
  // same square listed the other way round gives w = -100 and is sent as P1, P4, P2, P3. Both
  // orders share the edge P2-P4, so the covered area is the same.
  const bool exchange = static_cast<double>(w) < 0.0 || (static_cast<double>(w) == 0.0 && static_cast<double>(a) <= 0.0);
  DeviceShapeVertex v[4] = {{x1, y1, z, 1.0f, c}, {x2, y2, z, 1.0f, c}, {x4, y4, z, 1.0f, c}, {x3, y3, z, 1.0f, c}};
  if (exchange) std::swap(v[1], v[2]);
  return DrawAtOnce(kUntextured, kTriangleStrip, v, 4);
}

int Graphics_D3D9_DrawPrimitive(const void* vertices, int count, int primitiveType, const GraphRecord* graph,
                                std::uint32_t extraFlags, int is3D, int tile) {
  // The state is set up before the vertices are looked at, so a missing device gives -1 even for
  // an empty draw, and an empty draw still flushes the batch and changes the texture.
  if (!BeginPrimitive(graph, tile, (is3D ? 0x58F8u : 0x5078u) | extraFlags)) return -1;
  if (vertices == nullptr || count <= 0) return 0;
  return DrawAtOnce(kTextured, primitiveType, vertices, count);
}

// The caller must supply four full vertices, 112 bytes, since no count is passed to check against.
int Graphics_D3D9_DrawTexturedQuadStrip(const void* vertices, const GraphRecord* graph, int tile) {
  if (!BeginPrimitive(graph, tile, 0x5079u)) return -1;
  if (vertices == nullptr) return 0;
  return DrawAtOnce(kTextured, kTriangleStrip, vertices, 4);
}

}  // namespace ZeDod
