// The built-in "d3d11.dll" and "dxgi.dll": what serves them is a provider, the OpenGL
// device of platform/gpu in the program and a recording fake in unit tests. Registering
// again replaces the provider (modules already loaded keep their exports until freed).
#pragma once

#include "platform/d3d11/D3D11.h"

struct ZdD3D11Provider {
  // The attach check of d3d11.dll: FALSE makes its LoadLibraryW fail (no usable device).
  // Unless set, the device is always there.
  BOOL (*Available)() = [] { return TRUE; };
  // Run when the last reference to d3d11.dll is given back; unless set, nothing is run.
  void (*Unloaded)() = [] {};
  // A creation function left null is not exported (the module registry answers null for an
  // export without a function), so GetProcAddress answers null for it.
  PFN_D3D11_CREATE_DEVICE CreateDevice = nullptr;
  PFN_CreateDXGIFactory CreateFactory = nullptr;
  PFN_CreateDXGIFactory1 CreateFactory1 = nullptr;
  PFN_CreateDXGIFactory2 CreateFactory2 = nullptr;
};

void ZdD3D11RegisterModules(const ZdD3D11Provider& provider);
