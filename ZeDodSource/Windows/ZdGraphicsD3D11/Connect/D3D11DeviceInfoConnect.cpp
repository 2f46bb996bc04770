// What every Direct3D 11 device creation tells the front end of itself: its render-target
// count and its adapter's description, kept as the driver description (the device has no
// driver name of its own to tell).
#include "ZeDodSource/Windows/ZdGraphicsD3D11/Connect/D3D11Connect.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Device.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"

namespace ZeDod {

void ConnectD3D11DeviceInfoParts() {
  D3D11SetupParts& parts = GetD3D11SetupParts();
  parts.SetRenderTargetCount = SetRenderTargetCount;
  parts.SetAdapterDescription = [](const char16_t* description) {
    GraphicsState& s = GetGraphicsState();
    s.DriverName[0] = 0;
    s.DriverDescription[0] = 0;
    if (description == nullptr) return;
    int length = 0;  // the adapter record's 128 units, terminated or not
    while (length < 128 && description[length] != 0) ++length;
    if (ConvertStringCharCode(description, length, CHARCODE_UTF16LE, s.DriverDescription, sizeof s.DriverDescription,
                              GetTextCharCode()) <= 0)
      s.DriverDescription[0] = 0;
    s.DriverDescription[sizeof s.DriverDescription - 1] = 0;
  };
}

}  // namespace ZeDod
