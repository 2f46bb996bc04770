// The Direct3D 11 back end behind the front end's switch: its device entries fill the
// switch's record, and it reaches the front end's flush, state cache and draw-call counter.
// The set-up needs the swap-chain part of the back end; until that part has registered
// itself, the set-up fails and the switch goes on to Direct3D 9 and the software path.
#include "ZeDodSource/Windows/ZdGraphicsD3D11/Connect/D3D11Connect.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/ZdGraphicsD3D11.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdInputWin/ZdInputWin.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"

namespace ZeDod {

void ConnectDirect3D11Backend() {
  GraphicsDeviceBackend& backend = Direct3D11Backend();
  backend.Device_Setup = Graphics_D3D11_Device_Setup;
  backend.Device_Prepare = Graphics_D3D11_Device_Prepare;
  backend.Device_SetDefaultStates = Graphics_D3D11_Device_SetDefaultStates;
  backend.Device_Recreate = Graphics_D3D11_Device_Recreate;
  backend.Device_Release = Graphics_D3D11_Device_Release;
  backend.Device_Exists = Graphics_D3D11_Device_Exists;
  backend.Terminate = Graphics_D3D11_Terminate;
  backend.SetTextureFilterMode = Graphics_D3D11_DeviceState_SetTextureFilterMode;
  backend.SetMaxAnisotropy = [](int value) { return Graphics_D3D11_DeviceState_SetMaxAnisotropy(value, -1); };
  backend.SetFogEnable = Graphics_D3D11_DeviceState_SetFogEnable;
  backend.SetFogMode = Graphics_D3D11_DeviceState_SetFogMode;
  backend.SetFogColour = [](int r, int g, int b) {
    return Graphics_D3D11_DeviceState_SetFogColour(static_cast<unsigned>(((r & 0xFF) << 16) | ((g & 0xFF) << 8) |
                                                                          (b & 0xFF)));
  };
  backend.SetFogRange = Graphics_D3D11_DeviceState_SetFogRange;
  backend.SetLightingEnable = Graphics_D3D11_DeviceState_SetLightingEnable;
  backend.GetShaderModelVersion = Graphics_D3D11_GetShaderModelVersion;
  backend.VertexBatch_Flush = [](int onLoaderThread) { return Graphics_D3D11_VertexBatch_Flush(-1, onLoaderThread); };

  D3D11SetupParts& parts = GetD3D11SetupParts();
  parts.CloseInputDevices = CloseInputDevices;
  parts.OpenInputDevices = OpenInputDevices;
  parts.SetDrawClipRect = SetDrawClipRect;

  D3D11BackendHooks& hooks = GetD3D11BackendHooks();
  hooks.FlushBatch = [] { return Graphics_Backend_VertexBatch_Flush(0); };
  hooks.InvalidateStateCache = [] { InvalidateStateCache(); };
  hooks.CountDrawCall = [] { ++GetGraphicsState().FrameDrawCalls; };
}

}  // namespace ZeDod
