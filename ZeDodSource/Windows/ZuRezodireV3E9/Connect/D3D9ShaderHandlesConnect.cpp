// Shader handles on Direct3D 9: the switch's creation and release of a handle's device shader
// and the state cache's look-up of a user shader (the device releases and makes again the
// handles' shaders around a re-creation itself, D3D9ShaderHandles.cpp).
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9Connect.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderPack.h"
#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdHandle/ZdHandle.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"

namespace ZeDod {

namespace {

// The live record of a Shader handle without waiting for its load (the creation runs inside
// the handle's own load).
ShaderHandleRecord* LiveShader(int handle) {
  if (handle <= 0 || HandleValueType(handle) != HANDLETYPE_SHADER) return nullptr;
  return reinterpret_cast<ShaderHandleRecord*>(LookupHandleRecord(handle));
}

D3D9ShaderHandlePart* PartOf(ShaderHandleRecord* record) {
  return reinterpret_cast<D3D9ShaderHandlePart*>(record->Device.Bytes);
}

int CreateShaderOfHandle(int handle, const void* code, int size) {
  const ShaderHandleRecord* record = LiveShader(handle);
  if (record == nullptr) return -1;
  // A shader queued to the loader is made here on a loader thread, inside its handle's load:
  // the handle is not waited for, and the device calls go to the main thread, whose device it
  // is, through the hand-off.
  const int loaderThread = IsASyncLoaderPrepared() && !IsLoaderMainThread() ? 1 : 0;
  return Graphics_D3D9_Shader_Create(handle, record->Kind, code, size, 0, loaderThread);
}

int ReleaseShaderOfHandle(int handle) {
  ShaderHandleRecord* record = LiveShader(handle);
  if (record == nullptr) return 0;
  D3D9ShaderHandlePart* part = PartOf(record);
  Graphics_D3D9_Shader_Release(part);
  if (part->Code != nullptr) ZD_FREE(part->Code);
  *part = D3D9ShaderHandlePart{};
  return 0;
}

}  // namespace

void ConnectD3D9ShaderHandles() {
  GraphicsDeviceBackend& backend = Direct3D9Backend();
  backend.Shader_Create = CreateShaderOfHandle;
  backend.Shader_Release = ReleaseShaderOfHandle;
  GetD3D9DeviceStateHooks().ResolveShaderHandle = [](int handle, int* kind, IUnknown** shader) {
    ShaderHandleRecord* record = LiveShader(handle);
    if (record == nullptr || FinishHandleLoads(handle) < 0) return -1;
    const D3D9ShaderHandlePart* part = PartOf(record);
    if (part->Object == nullptr) return -1;
    *kind = part->Kind;
    *shader = part->Object;
    return 0;
  };
}

}  // namespace ZeDod
