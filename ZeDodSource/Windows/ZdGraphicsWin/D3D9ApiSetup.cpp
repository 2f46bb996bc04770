// The Direct3D 9 set-up of a program whose drawing back end for Direct3D 9 does not exist yet:
// d3d9.dll loads, DirectDraw, the object and the device are made with the layer's log lines
// (the device retried on a plain object when no Ex device could be made), so the log shows
// what the machine offers and the Ex choice holds for the run; then everything is given back,
// the set-up answers -1 and the switch goes on to the software renderer.
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdMemImg/ZdMemImg.h"

namespace ZeDod {

int Direct3D9LayerDeviceSetup() {
  if (LoadD3D9Dll() < 0) return -1;
  // A windowed device takes the desktop's colour depth for the screen; the software path that
  // follows keeps the depth the program chose.
  GraphicsBackendState& state = GetGraphicsBackendState();
  const int colourBits = state.ScreenColourBits;
  const int colourType = MemImgDefaultColorType;
  DDraw_Create();
  if (D3D9_CreateObject() >= 0) {
    int result = D3D9_CreateDeviceObject();
    if (result == -2 && D3D9_CreateObject() >= 0) result = D3D9_CreateDeviceObject();
    if (result >= 0) DDraw_MeasureRefreshPeriod();
  }
  D3D9_ReleaseDeviceObject();
  D3D9_ReleaseObject();
  DDraw_Release();
  UnloadD3D9Dll();
  state.ScreenColourBits = colourBits;
  SetMemImgDefaultColorType(colourType);
  return -1;
}

}  // namespace ZeDod
