// The Direct3D 9 present: the frame goes to the window through the sub back buffer (made on
// demand), except in exclusive full screen of resolution kind 2 without a source rectangle,
// which draws straight into the back buffer; the sub back buffer set-up on a screen-mode
// change; and the front screen's redraw timer.
#pragma once

namespace ZeDod {

// What the present asks of the library (at the start: active, no picture for inactive times).
struct D3D9PresentParts {
  int (*IsAppActive)() = [] { return 1; };
  // An image is set to show while the window is inactive and is not being drawn now.
  int (*ShowsInactiveImage)() = [] { return 0; };
};
D3D9PresentParts& GetD3D9PresentParts();

// 0, or -1 when the transfer or the swap chain's Present fails; 0 without presenting while
// the window is inactive and shows its inactive image.
int Graphics_D3D9_Present();
// Makes the sub back buffer in full screen with a resolution kind other than 0; 0.
int Graphics_D3D9_SubBackBuffer_Setup();
// Arms the front screen's redraw timer when the draw screen is the front screen (-4); 0.
int Graphics_D3D9_StartFrontScreenTimer(int drawScreen);

}  // namespace ZeDod
