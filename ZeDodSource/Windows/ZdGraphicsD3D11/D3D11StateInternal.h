// Helpers shared by the state, cache, buffer and batch files of the Direct3D 11 back end.
#pragma once

#include <cstring>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DeviceState.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D11Api.h"

namespace ZeDod {

inline bool D3D11NoDevice() { return D3D11ApiState.Device == nullptr; }

// Flushes the pending batch before a state change, then any deferred model draw.
void D3D11FlushForChange();

// The steps the setters share.
namespace d3d11_state {
// A value equal to the cached one is left alone, except while the whole state is sent again.
inline bool Same() { return D3D11DeviceState.ResendFlag == 0; }
inline void RaiseDrawPreparation() { D3D11DeviceState.DrawPreparationNeeded = 1; }
// A plain cached value the draw preparation reads: flush on change, store, flags.
template <typename T>
bool ChangeValue(T& field, T value) {
  if (field == value && Same()) return false;
  D3D11FlushForChange();
  field = value;
  return true;
}
}  // namespace d3d11_state

// Constant writes: every buffer has a shadow copy here, so setters work before the buffers
// exist; the shadow goes into a buffer when it is created.
enum D3D11ConstantBufferId : int {
  kConstLight,
  kConstTransform,
  kConstExtraTransform,
  kConstLocalMatrix,
  kConstPixel2D,
  kConstShadowMap,
  kConstFilter,
  kConstBufferCount
};
inline constexpr int kD3D11ConstantSizes[kConstBufferCount] = {864, 256, 288, 2592, 80, 96, 1280};
unsigned char* D3D11ConstantShadow(int id);
ConstantBufferRecord*& D3D11ConstantRecord(int id);
void D3D11WriteConstant(int id, int offset, const void* data, int size);
inline void D3D11WriteConstantFloat(int id, int offset, float value) { D3D11WriteConstant(id, offset, &value, 4); }
inline void D3D11WriteConstantInt(int id, int offset, int value) { D3D11WriteConstant(id, offset, &value, 4); }
void D3D11ResetConstantShadows();

// Batch flush guard: a setter reached from inside a flush does not flush again.
extern int D3D11BatchFlushing;

// Counts one draw call in the front end's frame counter.
void Graphics_D3D11_CountDrawCall();

// Deferred model draws and model resources, through the model layer when it is joined.
inline int D3D11_FlushPendingModelDraw() {
  auto* hook = GetD3D11BackendHooks().FlushPendingModelDraw;
  return hook != nullptr ? hook() : 0;
}
inline int D3D11_ReleaseModelDeviceResources() {
  auto* hook = GetD3D11BackendHooks().ReleaseModelDeviceResources;
  return hook != nullptr ? hook() : 0;
}
inline int D3D11_RestoreModelVertexBuffers() {
  auto* hook = GetD3D11BackendHooks().RestoreModelVertexBuffers;
  return hook != nullptr ? hook() : -1;
}

}  // namespace ZeDod
