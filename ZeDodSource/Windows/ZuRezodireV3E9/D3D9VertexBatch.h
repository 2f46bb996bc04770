// The Direct3D 9 back end's CPU vertex batch: every 2D draw appends its vertices to one static
// buffer per vertex kind, and the batch goes to the device with a single DrawPrimitiveUP when
// something forces it out (a state change, a texture change, another vertex or primitive type,
// a full buffer, the present). Also the scene bracket the batch needs, and the batch as the
// point blit of DevicePointBlit.h sees it.
#pragma once

#include <cstdint>

#include "platform/d3d9/D3D9.h"

namespace ZeDod {

struct GraphTexturePiece;

// Vertex kind = vertex type + 3 x 3D flag (kind 5 has no buffer).
constexpr int kD3D9BatchKinds = 5;
constexpr int kD3D9VertexStride[kD3D9BatchKinds] = {20, 28, 40, 16, 24};
constexpr int kD3D9VertexCapacity[kD3D9BatchKinds] = {3225, 2340, 1638, 4096, 2730};
// The code the state cache's vertex-type setter takes for each kind.
constexpr int kD3D9VertexTypeCode[kD3D9BatchKinds] = {1, 2, 3, 5, 6};
constexpr int kD3D9VertexBufferBytes = 65536;

struct D3D9VertexBatchRecord {
  int Is3D;
  int PendingCount;
  int VertexType;     // 0 untextured, 1 textured, 2 textured with a blend texture
  int PrimitiveType;  // D3DPRIMITIVETYPE of the pending vertices
  std::uint32_t DiffuseColour;
  int SceneOpen;
  int SkipDraw;
  std::uint8_t* WriteCursor;
  std::uint8_t* Buffers[6];
  // The last flag word the preparation applied and whether a preparation is due regardless.
  std::uint32_t LastFlagWord;
  int PreparationDirty;
  int Flushing;  // a flush in progress (a setter it calls must not flush again)
};
extern D3D9VertexBatchRecord D3D9VertexBatch;

// The batch's own answers where nothing else is joined: the vertex-type code's FVF set on the
// device; the piece's texture on stage 0 drawn with the textured kind; the draw area in floats
// as the whole-number draw area gives it.
int D3D9VertexBatch_SetOwnVertexType(int code);
int D3D9VertexBatch_IsOwnDrawTexture(const GraphTexturePiece* piece);
void D3D9VertexBatch_SetOwnDrawTexture(const GraphTexturePiece* piece);
void D3D9VertexBatch_OwnDrawAreaF(float area[4]);

// What the batch reaches outside itself. Every slot starts at the batch's answer without it
// (noted at each), so callers never test a slot.
struct D3D9VertexBatchParts {
  // The state cache's vertex-type setter (at the start: the kind's FVF is set on the device).
  int (*SetVertexType)(int code) = D3D9VertexBatch_SetOwnVertexType;
  int (*IsWindowDestroyed)() = [] { return 0; };
  void (*CountDrawCall)() = [] {};  // the front end's draw-call counter
  // The point blit's texture part (at the start: the piece's texture on stage 0 and the
  // textured kind; no blend texture, a blend scale of 0, nothing bound again).
  int (*IsDrawTexture)(const GraphTexturePiece* piece) = D3D9VertexBatch_IsOwnDrawTexture;
  void (*SetDrawTexture)(const GraphTexturePiece* piece) = D3D9VertexBatch_SetOwnDrawTexture;
  void (*SetBlendTexture)(const GraphTexturePiece* piece) = [](const GraphTexturePiece*) {};
  void (*BlendScale)(float* u, float* v) = [](float*, float*) {};
  void (*RebindTextures)() = [] {};
  // The front end's draw area (left, top, right, bottom; at the start: 0, 0, 2^20, 2^20) and
  // the 2D depth (at the start: 0).
  void (*DrawArea)(int area[4]) = [](int area[4]) {
    area[0] = area[1] = 0;
    area[2] = area[3] = 1 << 20;
  };
  void (*DrawAreaF)(float area[4]) = D3D9VertexBatch_OwnDrawAreaF;
  float (*Depth2D)() = [] { return 0.0f; };
  int (*SettingsChanged)() = [] { return 0; };  // the front end's draw-settings-changed flag
  int (*StateDirty)() = [] { return 0; };       // the device state's dirty flag
};
D3D9VertexBatchParts& GetD3D9VertexBatchParts();

// Draws what the batch holds. handOff: the caller runs on a loader thread, so the flush runs
// on the main thread. 0, or -1 without a device.
int Graphics_D3D9_VertexBatch_Flush(int handOff);
int Graphics_D3D9_BeginScene();
int Graphics_D3D9_EndScene();

// The append protocol: room for n vertices of a primitive type (the batch is drawn first when
// it holds another type, 3D vertices, or would reach its capacity); the vertices go at the
// returned cursor and Commit counts them in.
std::uint8_t* Graphics_D3D9_VertexBatch_Reserve(int primitiveType, int count);
void Graphics_D3D9_VertexBatch_Commit(int count);
// The texture binding's choice of vertex type (0, 1, 2): what is pending is drawn first when
// the type changes, and the cursor moves to the new kind's buffer.
int Graphics_D3D9_VertexBatch_SetVertexType(int type);
// The device defaults' reset: every field back to its start, the 2D buffers pre-filled (z 0,
// rhw 1, specular white), then one vertex at the origin left pending.
int Graphics_D3D9_VertexBatch_Reset();
// The parts of that reset as the state cache's defaults call them: the pre-fill of the 2D
// buffers, the fields back to their start, an empty batch of points in the current kind's
// buffer, and the drop of what is pending.
int Graphics_D3D9_VertexBatch_Prefill();
int Graphics_D3D9_VertexBatch_ResetFields();
int Graphics_D3D9_VertexBatch_Start();
int Graphics_D3D9_VertexBatch_Discard();
// 3D vertices drawn directly (kinds 3 and 4 are never appended by the 2D draws).
int Graphics_D3D9_VertexBatch_Draw3D(int textured, int primitiveType, const void* vertices, int count);

// A texture about to be released stops being the point blit's draw texture (without the
// texture binding, the batch binds stage 0 itself).
void Graphics_D3D9_VertexBatch_ForgetTexture(IDirect3DBaseTexture9* texture);
// Installs this batch as the Direct3D 9 point blit's.
void InstallD3D9PointBlitBatch();

}  // namespace ZeDod
