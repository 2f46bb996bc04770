// The Direct3D 11 set-up of a program that has not joined the back end (the player joins it
// with ConnectDirect3D11Backend, which replaces this entry): the modules load and the device is
// created with the layer's log lines, so the log shows what the machine offers; then everything
// is given back, the set-up answers -1 and the switch goes on to the software renderer.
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
