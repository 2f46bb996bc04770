// Direct3D 11 and DXGI served by one OpenGL 3.3 core context through SDL2. The device owns
// the context (made on a hidden window of its own); a swap chain's buffer is a texture in a
// framebuffer object, copied to its window at Present, flipped, with the sync interval as the
// swap interval. Row 0 is the top row in every texture, target and read-back. Feature level
// 11_0; no multisampling.
//
// Every call checks that it runs on the thread that made the device: elsewhere it fails
// with DXGI_ERROR_ACCESS_DENIED (void methods do nothing) and, while breach assertions are
// on, the process stops on an assertion, so a call the design keeps on the main thread but
// that arrives from another thread is found at once.
#pragma once

#include "platform/d3d11/D3D11.h"
#include "platform/d3d9/D3D9.h"

// Whether an OpenGL 3.3 core context can be made here (cached for the video driver).
bool ZdGpuAvailable();
// Registers d3d11.dll and dxgi.dll served by this device (replacing another provider).
void ZdGpuRegisterD3D11Modules();
// Breach assertions (on by default in builds with assertions); tests that make a breach on
// purpose switch them off.
void ZdGpuSetThreadBreachAssert(bool on);
// The provider's creation functions, for tests that call them without the module registry.
HRESULT ZdGpuCreateDevice(IDXGIAdapter* adapter, UINT driverType, HMODULE software, UINT flags,
                          const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT sdkVersion, ID3D11Device** device,
                          D3D_FEATURE_LEVEL* obtained, ID3D11DeviceContext** context);
HRESULT ZdGpuCreateFactory(REFIID id, void** factory);
// Live gpu objects (every kind together), for leak checks in tests.
int ZdGpuLiveObjects();

// Direct3D 9 and 9Ex over the same context: d3d9.dll's provider (attach check ZdGpuAvailable).
void ZdGpuRegisterD3D9Module();
IDirect3D9* ZdGpuDirect3DCreate9(UINT sdkVersion);
HRESULT ZdGpuDirect3DCreate9Ex(UINT sdkVersion, IDirect3D9Ex** object);
// Test hook: TestCooperativeLevel answers D3DERR_DEVICELOST while set.
void ZdGpuD3D9SetDeviceLostForTest(bool lost);
// Test hook: "ps11" makes the Direct3D 9 caps those of a shader-1.1 adapter with two stages,
// one target and no blend operations; null (or any other name) the facade's own again.
void ZdGpuD3D9UseCapsProfileForTest(const char* profile);
