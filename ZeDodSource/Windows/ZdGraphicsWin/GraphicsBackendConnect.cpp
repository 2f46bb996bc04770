// The switch's slots in the library's graphics table.
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackendConnect.h"

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"

namespace ZeDod {

// Joins the library's graphics table to the back-end switch, so calls made through its slots
// follow the path in use at that moment.
void ConnectGraphicsBackendParts(GraphicsParts& parts) {
  parts.SetupDisplayInfo = SetupDisplayInfo;
  parts.GraphicsApi = GetGraphicsApi;
  parts.Graphics_Backend_SysMemTexturePool_Trim = [] {
    Graphics_Backend_SysMemTexturePool_Trim();
    return 0;
  };
  // The release returns nothing, so the wrapper reports 0 whatever happened.
  parts.Graphics_Backend_Device_Release = [] {
    Graphics_Backend_Device_Release();
    return 0;
  };
  parts.Graphics_Backend_Device_CheckLost = [] {
    Graphics_Backend_Device_CheckLost();
    return 0;
  };
  parts.Graphics_D3D11_SetFullscreenState = Graphics_Backend_SetFullscreenState;
  // Asked at each call, so the answer follows DDraw_Create and DDraw_Release.
  parts.UsesDirectDrawPresent = [] { return DDraw_GetObject() != nullptr ? 1 : 0; };
}

}  // namespace ZeDod
