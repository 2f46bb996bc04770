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
  return available == nullptr || available() ? TRUE : FALSE;
}

void DetachD3D11() {
  void (*unloaded)() = nullptr;
  {
    std::lock_guard lock(providerMutex);
    unloaded = current.Unloaded;
  }
  if (unloaded != nullptr) unloaded();
}

}  // namespace

void ZdD3D11RegisterModules(const ZdD3D11Provider& provider) {
  std::lock_guard lock(providerMutex);
  current = provider;
  int d3d11Count = 0;
  if (provider.CreateDevice != nullptr)
    d3d11Exports[d3d11Count++] = {"D3D11CreateDevice", reinterpret_cast<FARPROC>(provider.CreateDevice)};
  int dxgiCount = 0;
  if (provider.CreateFactory != nullptr)
    dxgiExports[dxgiCount++] = {"CreateDXGIFactory", reinterpret_cast<FARPROC>(provider.CreateFactory)};
  if (provider.CreateFactory1 != nullptr)
    dxgiExports[dxgiCount++] = {"CreateDXGIFactory1", reinterpret_cast<FARPROC>(provider.CreateFactory1)};
  if (provider.CreateFactory2 != nullptr)
    dxgiExports[dxgiCount++] = {"CreateDXGIFactory2", reinterpret_cast<FARPROC>(provider.CreateFactory2)};
  ZdRegisterModule({"d3d11.dll", d3d11Exports, d3d11Count, &AttachD3D11, &DetachD3D11});
  ZdRegisterModule({"dxgi.dll", dxgiExports, dxgiCount, nullptr, nullptr});
}
