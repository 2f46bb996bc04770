// The built-in "d3d9.dll": what serves it is a provider, the OpenGL device of platform/gpu in
// the program and a recording fake in unit tests. Registering again replaces the provider.
#pragma once

#include "platform/d3d9/D3D9.h"

struct ZdD3D9Provider {
  // The attach check: FALSE makes LoadLibraryW of d3d9.dll fail (no usable device). Unless
  // set, the device is always there.
  BOOL (*Available)() = [] { return TRUE; };
  // Run when the last reference to d3d9.dll is given back; unless set, nothing is run.
  void (*Unloaded)() = [] {};
  // A creation function left null is not exported (GetProcAddress answers null, as for 9Ex on
  // a system without it).
  PFN_Direct3DCreate9 Create9 = nullptr;
  PFN_Direct3DCreate9Ex Create9Ex = nullptr;
};

void ZdD3D9RegisterModule(const ZdD3D9Provider& provider);
