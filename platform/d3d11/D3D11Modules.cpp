#include "platform/d3d11/D3D11Modules.h"

#include <mutex>

#include "platform/kernel32/Kernel32Module.h"

namespace {

std::mutex providerMutex;
ZdD3D11Provider current{};
// The registry keeps pointers to these tables; they are rewritten at each registration.
ZdModuleExport d3d11Exports[1];
ZdModuleExport dxgiExports[3];

BOOL AttachD3D11() {
  BOOL (*available)() = nullptr;
  {
    std::lock_guard lock(providerMutex);
    available = current.Available;
  }
  return available() ? TRUE : FALSE;
}

void DetachD3D11() {
  void (*unloaded)() = nullptr;
  {
    std::lock_guard lock(providerMutex);
    unloaded = current.Unloaded;
  }
  unloaded();
}

}  // namespace

void ZdD3D11RegisterModules(const ZdD3D11Provider& provider) {
  std::lock_guard lock(providerMutex);
  current = provider;
  // Every export is listed: one whose function the provider leaves null is not found.
  d3d11Exports[0] = {"D3D11CreateDevice", reinterpret_cast<FARPROC>(provider.CreateDevice)};
  dxgiExports[0] = {"CreateDXGIFactory", reinterpret_cast<FARPROC>(provider.CreateFactory)};
  dxgiExports[1] = {"CreateDXGIFactory1", reinterpret_cast<FARPROC>(provider.CreateFactory1)};
  dxgiExports[2] = {"CreateDXGIFactory2", reinterpret_cast<FARPROC>(provider.CreateFactory2)};
  ZdRegisterModule({"d3d11.dll", d3d11Exports, 1, &AttachD3D11, &DetachD3D11});
  ZdRegisterModule({"dxgi.dll", dxgiExports, 3, nullptr, nullptr});
}
