/*
 * Makes sure the sub back buffer exists when the current screen mode needs it and then hands the
 * frame to the transfer; the mode is read afresh from the shared backend state, and the questions
 * about window activity go through replaceable slots.
 */
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Present.h"

#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"

namespace ZeDod {

namespace {

D3D9PresentParts g_parts;

constexpr int kFrontScreen = -4;

}  // namespace

D3D9PresentParts& GetD3D9PresentParts() { return g_parts; }

int Graphics_D3D9_Present() {
  if (g_parts.IsAppActive() == 0 && g_parts.ShowsInactiveImage() != 0) return 0;
  const GraphicsBackendState& s = GetGraphicsBackendState();
  // Only exclusive full screen of kind 2 without a source rectangle draws into the back buffer.
  if (D3D9_IsWindowed() != 0 || s.ActiveResolutionKind != 2 || s.PresentRectFlag != 0 || s.UserScreenPixels != nullptr)
    Graphics_D3D9_SubBackBuffer_Create();
  return Graphics_D3D9_SubBackBuffer_Transfer();
}

int Graphics_D3D9_SubBackBuffer_Setup() {
  if (D3D9_IsWindowed() == 0 && GetGraphicsBackendState().ActiveResolutionKind != 0) Graphics_D3D9_SubBackBuffer_Create();
  return 0;
}

int Graphics_D3D9_StartFrontScreenTimer(int drawScreen) {
  // Other draw screens pass 0 rather than skipping the call, so the timer code hears of those too.
  Graphics_D3D9_FrontScreenTimer_Start(drawScreen == kFrontScreen ? 1 : 0);
  return 0;
}

}  // namespace ZeDod
