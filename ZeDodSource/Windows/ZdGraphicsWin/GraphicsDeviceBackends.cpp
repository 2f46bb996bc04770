// The device back ends' records before a back end is joined. Each record, until its back end
// fills it (ConnectDirect3D11Backend in Windows/ZdGraphicsD3D11/Connect for Direct3D 11; the
// Direct3D 9 drawing back end is not built yet), only tries the layer's modules and device and
// answers unavailable, so a program without the back end takes the software path.
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsDeviceEntries.h"

#include "ZeDodSource/Windows/ZdGraphicsWin/D3D11Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"

namespace ZeDod {

GraphicsDeviceBackend UnavailableGraphicsDeviceBackend() {
  GraphicsDeviceBackend backend{};
#define ZD_UNAVAILABLE_ENTRY(name, params, args) backend.name = [] params -> int { return 0; };
  ZD_GRAPHICS_DEVICE_ENTRIES(ZD_UNAVAILABLE_ENTRY)
#undef ZD_UNAVAILABLE_ENTRY
  backend.Device_Setup = [] { return -1; };
  return backend;
}

// Direct3D 9 loads d3d9.dll and makes its object and device (and logs them) before it answers
// unavailable.
GraphicsDeviceBackend Direct3D9LayerBackend() {
  GraphicsDeviceBackend backend = UnavailableGraphicsDeviceBackend();
  backend.Device_Setup = Direct3D9LayerDeviceSetup;
  return backend;
}

GraphicsDeviceBackend& Direct3D9Backend() {
  static GraphicsDeviceBackend backend = Direct3D9LayerBackend();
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
  Direct3D9Backend() = Direct3D9LayerBackend();
  Direct3D11Backend() = Direct3D11LayerBackend();
}

}  // namespace ZeDod
