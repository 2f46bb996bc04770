// The built-in "d3d11.dll" and "dxgi.dll": what serves them is a provider, the OpenGL
// device of platform/gpu in the program and a recording fake in unit tests. Registering
// again replaces the provider (modules already loaded keep their exports until freed).
#pragma once

#include "platform/d3d11/D3D11.h"

struct ZdD3D11Provider {
  // The attach check of d3d11.dll: FALSE makes its LoadLibraryW fail (no usable device).
  BOOL (*Available)();
  // Run when the last reference to d3d11.dll is given back; may be null.
  void (*Unloaded)();
  PFN_D3D11_CREATE_DEVICE CreateDevice;
  // A null creation function is not exported, so GetProcAddress answers null for it.
  PFN_CreateDXGIFactory CreateFactory;
  PFN_CreateDXGIFactory1 CreateFactory1;
  PFN_CreateDXGIFactory2 CreateFactory2;
};

void ZdD3D11RegisterModules(const ZdD3D11Provider& provider);
