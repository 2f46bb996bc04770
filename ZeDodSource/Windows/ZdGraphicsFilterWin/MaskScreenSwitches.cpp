// The mask screen's switches to the active device, and the on-screen log's device check.
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/MaskScreen.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D11Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "platform/user32/User32.h"

namespace ZeDod {

// Like the switches below, this asks for the current API at each call and returns the device's own
// result; any value but 1 or 2 does nothing and returns 0, the same as success. On Direct3D 9 it
// moves the current textures aside and leaves their slots empty.
int Graphics_Backend_MaskScreen_SaveOld() {
  switch (GetGraphicsApi()) {
    case 1: return Graphics_D3D9_MaskScreen_SaveOld();
    case 2: return Graphics_D3D11_MaskScreen_SaveOld();
    default: return 0;
  }
}

// Direct3D 9 creates only what is missing, so a resize needs SaveOld first, or the textures of the
// former size stay.
int Graphics_Backend_MaskScreen_Create(int width, int height) {
  switch (GetGraphicsApi()) {
    case 1: return Graphics_D3D9_MaskScreen_Create(width, height);
    case 2: return Graphics_D3D11_MaskScreen_Create(width, height);
    default: return 0;
  }
}

// Takes the former size and, on Direct3D 9, ends by releasing the set SaveOld put aside.
int Graphics_Backend_MaskScreen_CopyOld(int oldWidth, int oldHeight) {
  switch (GetGraphicsApi()) {
    case 1: return Graphics_D3D9_MaskScreen_CopyOld(oldWidth, oldHeight);
    case 2: return Graphics_D3D11_MaskScreen_CopyOld(oldWidth, oldHeight);
    default: return 0;
  }
}

int Graphics_Backend_MaskScreen_Release() {
  switch (GetGraphicsApi()) {
    case 1: return Graphics_D3D9_MaskScreen_Release();
    case 2: return Graphics_D3D11_MaskScreen_Release();
    default: return 0;
  }
}

// The argument is ignored: Direct3D 9 reads the mask's state itself, so that state must be changed
// before this call.
int Graphics_Backend_MaskScreen_SetUse(int) {
  switch (GetGraphicsApi()) {
    case 1: return Graphics_D3D9_MaskScreen_SetUse();
    case 2: return Graphics_D3D11_MaskScreen_SetUse();
    default: return 0;
  }
}

// Only the first rectangle is used. On Direct3D 9 this records the target that Apply later draws
// back into.
int Graphics_Backend_MaskScreen_BeginDraw(const RECT* rect, const RECT*) {
  switch (GetGraphicsApi()) {
    case 1: return Graphics_D3D9_MaskScreen_BeginDraw(rect);
    case 2: return Graphics_D3D11_MaskScreen_BeginDraw(rect);
    default: return 0;
  }
}

int Graphics_Backend_MaskScreen_Apply(const RECT* rect) {
  switch (GetGraphicsApi()) {
    case 1: return Graphics_D3D9_MaskScreen_Apply(rect);
    case 2: return Graphics_D3D11_MaskScreen_Apply(rect);
    default: return 0;
  }
}

// The fill value reaches Direct3D 9 only, where any nonzero value is written as 0xFF bytes.
int Graphics_Backend_MaskImage_UploadAll(int fill) {
  switch (GetGraphicsApi()) {
    case 1: return Graphics_D3D9_MaskImage_UploadAll(fill);
    case 2: return Graphics_D3D11_MaskImage_UploadAll();
    default: return 0;
  }
}

int Graphics_Backend_MaskImage_UploadRect(const RECT* rect) {
  switch (GetGraphicsApi()) {
    case 1: return Graphics_D3D9_MaskImage_UploadRect(rect);
    case 2: return Graphics_D3D11_MaskImage_UploadRect(rect);
    default: return 0;
  }
}

int Graphics_Backend_DrawDeviceAvailable() {
  const GraphicsBackendHost& host = GetGraphicsBackendHost();
  const HWND window = host.GetLibraryWindowHandle();
  if (window == nullptr) return 0;
  // The loaded table entry is preferred; the direct call covers a null one.
  if (!(WinApiTable.IsWindowFunc != nullptr ? WinApiTable.IsWindowFunc(window) : IsWindow(window))) return 0;
  const int api = GetGraphicsApi();
  const bool devicePath = GetGraphicsBackendState().HardwareRenderingFlag != 0;
  if (devicePath && api == 2) return D3D11_DeviceExists() != 0 ? 1 : 0;
  // API 2 with hardware rendering off also lands here and is judged by the DirectDraw object, not
  // by its device.
  if (api == 1 || !devicePath) return Graphics_Backend_GetDirectDrawObject() != nullptr ? 1 : 0;
  return 0;
}

}  // namespace ZeDod
