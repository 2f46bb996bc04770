// The device back ends' records before a back end is joined. Direct3D 9 is not built: its
// record answers as unavailable. Direct3D 11's record, until ConnectDirect3D11Backend
// (Windows/ZdGraphicsD3D11/Connect) fills it with the back end, only tries the layer's modules
// and device and answers unavailable, so a program without the back end takes the software path.
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsDeviceEntries.h"

#include "ZeDodSource/Windows/ZdGraphicsWin/D3D11Api.h"

namespace ZeDod {

GraphicsDeviceBackend UnavailableGraphicsDeviceBackend() {
  GraphicsDeviceBackend backend{};
#define ZD_UNAVAILABLE_ENTRY(name, params, args) backend.name = [] params -> int { return 0; };
  ZD_GRAPHICS_DEVICE_ENTRIES(ZD_UNAVAILABLE_ENTRY)
#undef ZD_UNAVAILABLE_ENTRY
  backend.Device_Setup = [] { return -1; };
  return backend;
}

GraphicsDeviceBackend& Direct3D9Backend() {
  static GraphicsDeviceBackend backend = UnavailableGraphicsDeviceBackend();
  return backend;
}

// Direct3D 11 tries its modules and device (and logs them) before it answers unavailable.
GraphicsDeviceBackend Direct3D11LayerBackend() {
  GraphicsDeviceBackend backend = UnavailableGraphicsDeviceBackend();
  backend.Device_Setup = Direct3D11LayerDeviceSetup;
  return backend;
}

GraphicsDeviceBackend& Direct3D11Backend() {
  static GraphicsDeviceBackend backend = Direct3D11LayerBackend();
  return backend;
}

void ResetGraphicsDeviceBackends() {
  Direct3D9Backend() = UnavailableGraphicsDeviceBackend();
  Direct3D11Backend() = Direct3D11LayerBackend();
}

}  // namespace ZeDod
