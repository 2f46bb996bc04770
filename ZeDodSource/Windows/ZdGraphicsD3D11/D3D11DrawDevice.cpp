/*
 * Keeps one plain pointer to the drawing device; null until set, and never freed here.
 */
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DrawDevice.h"

namespace ZeDod {

namespace {
D3D11DrawDevice* g_drawDevice = nullptr;
}

D3D11DrawDevice* GetD3D11DrawDevice() { return g_drawDevice; }
void SetD3D11DrawDevice(D3D11DrawDevice* device) { g_drawDevice = device; }

}  // namespace ZeDod
