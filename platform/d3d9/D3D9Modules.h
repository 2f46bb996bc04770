// The built-in "d3d9.dll": what serves it is a provider, the OpenGL device of platform/gpu in
// the program and a recording fake in unit tests. Registering again replaces the provider.
#pragma once

#include "platform/d3d9/D3D9.h"

struct ZdD3D9Provider {
  // The attach check: FALSE makes LoadLibraryW of d3d9.dll fail (no usable device).
  BOOL (*Available)();
  // Run when the last reference to d3d9.dll is given back; may be null.
  void (*Unloaded)();
  PFN_Direct3DCreate9 Create9;
  // Null: not exported (GetProcAddress answers null, as on a system without 9Ex).
  PFN_Direct3DCreate9Ex Create9Ex;
};

void ZdD3D9RegisterModule(const ZdD3D9Provider& provider);
