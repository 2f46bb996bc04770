// The Direct3D 9 set-up of a program whose drawing back end for Direct3D 9 does not exist yet:
// d3d9.dll loads and DirectDraw and the object (Ex unless switched off) are made with the
// layer's log lines, so the log shows what the machine offers; then everything is given back,
// the set-up answers -1 and the switch goes on to the software renderer. The device itself is
// not made here: a device takes the window's pixels from GDI for the rest of its life, and the
// software path that follows paints them through GDI.
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"

namespace ZeDod {

int Direct3D9LayerDeviceSetup() {
  if (LoadD3D9Dll() < 0) return -1;
  DDraw_Create();
  if (D3D9_CreateObject() >= 0) {
    D3DCAPS9 caps{};
    D3D9_GetDeviceCaps(0, &caps);
  }
  D3D9_ReleaseObject();
  DDraw_Release();
  UnloadD3D9Dll();
  return -1;
}

}  // namespace ZeDod
