// Shader handles' device shaders around a device re-creation: released before the old device
// goes, made again from the code each handle keeps.
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderPack.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdHandle/ZdHandle.h"

namespace ZeDod {

namespace {

D3D9ShaderHandlePart* ShaderPartOf(ShaderHandleRecord* record) {
  return reinterpret_cast<D3D9ShaderHandlePart*>(record->Device.Bytes);
}

// Calls f for each occupied slot between the lowest and highest index in use, and does nothing
// while the handle type is not set up.
template <typename F>
void ForEachShaderHandle(F&& f) {
  HandleTypeInfo& info = HandleTypeTable[HANDLETYPE_SHADER];
  if (!info.UsedFlag || info.Slots == nullptr) return;
  for (int i = info.LowestIndex; i <= info.HighestIndex && i < info.MaxCount; ++i) {
    if (info.Slots[i] != nullptr) f(reinterpret_cast<ShaderHandleRecord*>(info.Slots[i]));
  }
}

}  // namespace

// Drops the device object but leaves kind, code and size in the handle, which is what the restore
// works from.
int Graphics_D3D9_ShaderHandles_ReleaseAll() {
  ForEachShaderHandle([](ShaderHandleRecord* record) { Graphics_D3D9_Shader_Release(ShaderPartOf(record)); });
  return 0;
}

// Expects the old objects to have been released first, since Object is overwritten without a
// release. A shader the device refuses keeps the null that the release left, and the loop goes on
// with the next handle; the result is 0 either way.
int Graphics_D3D9_ShaderHandles_RestoreAll() {
  ForEachShaderHandle([](ShaderHandleRecord* record) {
    D3D9ShaderHandlePart* part = ShaderPartOf(record);
    // A handle that holds no code has nothing to be made from.
    if (part->Code == nullptr || part->Size <= 0) return;
    IDirect3DVertexShader9* vertex = nullptr;
    IDirect3DPixelShader9* pixel = nullptr;
    if (part->Kind == 1 && SUCCEEDED(D3D9Dev_CreatePixelShader(static_cast<const DWORD*>(part->Code), &pixel))) {
      part->Object = pixel;
    } else if (part->Kind == 0 &&
               SUCCEEDED(D3D9Dev_CreateVertexShader(static_cast<const DWORD*>(part->Code), &vertex))) {
      part->Object = vertex;
    }
  });
  return 0;
}

}  // namespace ZeDod
