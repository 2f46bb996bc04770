// A recording stand-in for a device back end's batch as the point blit and the image draws
// use it, and graphs of side-by-side tiles to draw.
#pragma once

#include <cstring>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsWin/DevicePointBlit.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"

namespace zd_test {

using ZeDod::DevicePointBlitBatch;
using ZeDod::GraphRecord;
using ZeDod::GraphSharedImage;
using ZeDod::GraphTexturePiece;
using ZeDod::GraphTileDrawRecord;

// A recording batch: vertices land in a byte array, flushes move them to the sent list.
class PointBlitFakeBatch : public DevicePointBlitBatch {
 public:
  bool HasDevice() override { return hasDevice; }
  // Pieces are compared by address. Before the first bind drawTexture is null, so only a null
  // piece counts as bound.
  bool IsDrawTexture(const GraphTexturePiece* piece) override { return piece == drawTexture; }
  void SetDrawTexture(const GraphTexturePiece* piece) override {
    drawTexture = piece;
    // Repeated binds of the same piece are listed too, so a test can see whether a needless bind
    // was made.
    textureBinds.push_back(piece);
  }
  // Only a change of flags asks for preparation. As lastFlags starts at 0, a first draw with flags
  // of 0 needs none.
  bool PreparationNeeded(std::uint32_t flags) override { return flags != lastFlags; }
  void Prepare(std::uint32_t flags) override {
    lastFlags = flags;
    ++preparations;
  }
  int VertexKind() override { return kind; }
  void SetBlendTexture(const GraphTexturePiece* piece) override {
    blendBinds.push_back(piece);
    // The scales turn texels into texture coordinates: a width of 256 gives 1/256. The piece must
    // not be null.
    blendScaleU = 1.0f / static_cast<float>(piece->TextureWidth);
    blendScaleV = 1.0f / static_cast<float>(piece->TextureHeight);
  }
  float BlendScaleU() override { return blendScaleU; }
  float BlendScaleV() override { return blendScaleV; }
  void ReselectAfterTextureChange() override { ++reselections; }
  void DrawPendingModel() override {}
  bool BatchIndexed() override { return false; }
  bool BatchIsTriangleList() override { return true; }
  int BatchCount() override { return count; }
  // The requested kind is ignored; a test lowers capacity to force a flush.
  int BatchCapacity(int) override { return capacity; }
  void FlushAsTriangleList() override {
    ++flushes;
    // Sent vertices survive only as a number. Their bytes are dropped, so Float and Word can read
    // just what was committed since the last flush.
    sentVertices += count;
    count = 0;
    bytes.clear();
  }
  std::uint8_t* WritePointer() override {
    // Adds 240 bytes, room for six vertices of the larger 40-byte layout, which is two triangles.
    // The resize may move the array, so a pointer from an earlier call must not be used again.
    bytes.resize(bytes.size() + 6 * 40, 0xEE);  // untouched bytes keep 0xEE
    return bytes.data() + static_cast<std::size_t>(count) * Stride();
  }
  void Commit(int vertices) override {
    count += vertices;
    // Cuts off the room that was not used, so the next write starts right behind the committed
    // vertices. Six vertices of 28 bytes leave 168 of the 240 bytes.
    bytes.resize(static_cast<std::size_t>(count) * Stride());
  }
  std::uint32_t VertexColour() override { return 0x80FFFFFFu; }
  float Depth2D() override { return 0.25f; }
  void DrawArea(int out[4]) override { std::memcpy(out, area, sizeof area); }
  void DrawAreaF(float out[4]) override {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<float>(area[i]);
  }
  void BeginSceneIfNeeded() override { ++scenes; }
  // Copies the indices and the first vertex during the call, so the caller's arrays may go away
  // afterwards. The vertex data must hold at least 28 bytes.
  int DrawIndexedStrip(const void* vertices, int vertexCount, const std::uint16_t* indices, int indexCount) override {
    stripVertices = vertexCount;
    stripIndices.assign(indices, indices + indexCount);
    stripFirst.resize(28);
    std::memcpy(stripFirst.data(), vertices, 28);
    ++strips;
    return 0;
  }

  // Vertex kind 2 takes 40 bytes, others 28. Changing kind while vertices are pending would make
  // the offsets of those already written wrong.
  std::size_t Stride() const { return kind == 2 ? 40 : 28; }
  // The offset is in bytes within the vertex. There is no range check, so vertex must be below
  // count.
  float Float(int vertex, int offset) const {
    float f;
    std::memcpy(&f, bytes.data() + static_cast<std::size_t>(vertex) * Stride() + offset, 4);
    return f;
  }
  std::uint32_t Word(int vertex, int offset) const {
    std::uint32_t w;
    std::memcpy(&w, bytes.data() + static_cast<std::size_t>(vertex) * Stride() + offset, 4);
    return w;
  }

  bool hasDevice = true;
  const GraphTexturePiece* drawTexture = nullptr;
  std::vector<const GraphTexturePiece*> textureBinds, blendBinds;
  std::uint32_t lastFlags = 0;
  int preparations = 0, reselections = 0, flushes = 0, scenes = 0, sentVertices = 0;
  int kind = 1;
  float blendScaleU = 0, blendScaleV = 0;
  int count = 0;
  int capacity = 1000;
  // Left, top, right and bottom of the area, the order in which DrawArea hands them out.
  int area[4] = {0, 0, 640, 480};
  std::vector<std::uint8_t> bytes;
  int strips = 0, stripVertices = 0;
  std::vector<std::uint16_t> stripIndices;
  std::vector<std::uint8_t> stripFirst;  // the first vertex of the last strip draw
};

// A graph of tiles laid side by side, each tileWidth x height from its own texture piece.
struct PointBlitGraph {
  PointBlitGraph(int tiles, int tileWidth, int height, int textureWidth, int textureHeight) {
    // Both arrays get their final size before addresses are taken from them; growing them later
    // would leave Piece and Tiles pointing at freed memory.
    pieces.resize(static_cast<std::size_t>(tiles));
    records.resize(static_cast<std::size_t>(tiles));
    for (int i = 0; i < tiles; ++i) {
      pieces[i] = {nullptr, i * tileWidth, 0, tileWidth, height, textureWidth, textureHeight};
      GraphTileDrawRecord& r = records[i];
      r = {};
      const float l = static_cast<float>(i * tileWidth), rr = l + static_cast<float>(tileWidth);
      // The part of the texture the tile fills: a tile 100 wide in a texture 128 wide ends at u =
      // 0.78125.
      const float u1 = static_cast<float>(tileWidth) / static_cast<float>(textureWidth);
      const float v1 = static_cast<float>(height) / static_cast<float>(textureHeight);
      // Corners run top-left, top-right, bottom-left, bottom-right, each as x, y, u, v.
      // Neighbouring tiles share an edge: with width 100, tile 0 ends at x = 100, where tile 1
      // begins.
      r.Corners[0] = {l, 0, 0, 0};
      r.Corners[1] = {rr, 0, u1, 0};
      r.Corners[2] = {l, static_cast<float>(height), 0, v1};
      r.Corners[3] = {rr, static_cast<float>(height), u1, v1};
      r.Piece = &pieces[i];
    }
    shared = {};
    shared.Request.AlphaChannel = 1;
    graph = {};
    // The graph points into this same object, so a copy of the struct would still refer to the
    // original's shared image and tiles.
    graph.Shared = &shared;
    graph.Width = tiles * tileWidth;
    graph.Height = height;
    graph.WidthF = static_cast<float>(graph.Width);
    graph.HeightF = static_cast<float>(height);
    graph.TileCount = tiles;
    graph.Tiles = records.data();
  }
  std::vector<GraphTexturePiece> pieces;
  std::vector<GraphTileDrawRecord> records;
  GraphSharedImage shared;
  GraphRecord graph;
};

}  // namespace zd_test
