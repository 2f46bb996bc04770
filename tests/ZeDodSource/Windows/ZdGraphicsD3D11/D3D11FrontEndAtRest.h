// The front end's draw state at rest, where the Direct3D 11 draw preparation reads it: the
// values the front end's draw-settings reset gives (solid fill, no alpha test, depth off with
// LESS_EQUAL, clamped addressing, anisotropy 1, no cull, no fog), the whole screen as the draw
// area, and nothing changed: no settings, lights or material waiting to be sent.
#pragma once

#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"

namespace zd_test {

inline void SetD3D11FrontEndAtRest(int screenWidth, int screenHeight) {
  ZeDod::DrawSettings& d = ZeDod::GetDrawSettings();
  d = ZeDod::DrawSettings{};
  d.FillMode = 3;
  d.AlphaTestMode = -1;
  d.Depth2D[2] = d.Depth3D[2] = 4;
  d.MaxAnisotropy = 1;
  for (int i = 0; i < 16; ++i) d.AddressU[i] = d.AddressV[i] = d.AddressW[i] = 3;
  d.DrawArea[2] = screenWidth;
  d.DrawArea[3] = screenHeight;
  ZeDod::GetDrawStateExtras().SettingsChanged = 0;
  ZeDod::LightTable& lights = ZeDod::GetLightTable();
  lights.Changed = lights.ForceResend = lights.LightingDisabled = 0;
  ZeDod::GetDraw3DState().Material.Changed = 0;
}

}  // namespace zd_test
