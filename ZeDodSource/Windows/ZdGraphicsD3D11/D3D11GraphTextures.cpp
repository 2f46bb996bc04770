// The device objects of every live graph around a device re-creation: released before the old
// device goes (a texture of a dead device can neither be drawn nor freed later) and made
// again, empty, on the new one; the graph restore then refills their contents. Buffer, shader
// and shadow-map handles go and come back with them (D3D11HandleParts.h).
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11GraphTextures.h"

#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DeviceState.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11HandleParts.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Texture.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdHandle/ZdHandle.h"

namespace ZeDod {

int Graphics_D3D11_GraphTextures_ReleaseAll() {
  for (GraphSharedImage* shared : LiveDeviceSharedImages()) {
    Graphics_D3D11_GraphTexture_Release(shared);
    if (shared->MovieHandle >= 0) GetGraphicsModuleHost().InvalidateMovieSurface(shared->MovieHandle);
  }
  Graphics_D3D11_HandleParts_ReleaseAll();
  Graphics_D3D11_DeviceState_ForgetBindings();
  return 0;
}

int Graphics_D3D11_GraphTextures_RestoreAll() {
  int result = 0;
  for (GraphSharedImage* shared : LiveDeviceSharedImages()) {
    if (Graphics_D3D11_GraphTexture_Create(shared, 0) < 0) result = -1;
  }
  if (Graphics_D3D11_HandleParts_RestoreAll() < 0) result = -1;
  return result;
}

}  // namespace ZeDod
