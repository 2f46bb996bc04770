// The Direct3D 11 back end's set-up as far as this build has it: the modules load and the
// device is created with the layer's log lines, so a machine without a usable device shows
// why it falls back; the drawing back end is not built yet, so everything is given back and
// the set-up answers -1, and the switch goes on to Direct3D 9 and the software renderer.
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D11Api.h"

namespace ZeDod {

int Direct3D11LayerDeviceSetup() {
  if (LoadD3D11Dll() < 0 || LoadDXGIDll() < 0) return -1;
  D3D11_ReleaseDeviceAndContext();
  if (DXGI_CreateFactory() >= 0 && D3D11_EnumerateAdapters() >= 0) D3D11_CreateDeviceAndContext();
  D3D11_ReleaseDeviceAndContext();
  DXGI_ReleaseFactory();
  UnloadD3D11Dll();
  UnloadDXGIDll();
  return -1;
}

}  // namespace ZeDod
