#include "platform/d3d9/D3D9Modules.h"

#include <mutex>

#include "platform/kernel32/Kernel32Module.h"

namespace {

std::mutex providerMutex;
ZdD3D9Provider current{};
// The registry keeps a pointer to this table; it is rewritten at each registration.
ZdModuleExport exports[2];

BOOL Attach() {
  BOOL (*available)() = nullptr;
  {
    std::lock_guard lock(providerMutex);
    available = current.Available;
  }
  return available() ? TRUE : FALSE;
}

void Detach() {
  void (*unloaded)() = nullptr;
  {
    std::lock_guard lock(providerMutex);
    unloaded = current.Unloaded;
  }
  unloaded();
}

}  // namespace

void ZdD3D9RegisterModule(const ZdD3D9Provider& provider) {
  std::lock_guard lock(providerMutex);
  current = provider;
  // Both exports are listed: one whose function the provider leaves null is not found.
  exports[0] = {"Direct3DCreate9", reinterpret_cast<FARPROC>(provider.Create9)};
  exports[1] = {"Direct3DCreate9Ex", reinterpret_cast<FARPROC>(provider.Create9Ex)};
  ZdRegisterModule({"d3d9.dll", exports, 2, &Attach, &Detach});
}
