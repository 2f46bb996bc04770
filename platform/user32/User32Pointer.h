// The pointer's place as the window system has it now (User32Pointer.cpp); kept apart from the
// other sources because it reaches the X11 headers.
#pragma once

namespace zd_user32 {

// The pointer in screen coordinates, asked of the X server itself: SDL's own answer is what the
// last input events it pumped said, so a warp by another program (which sends the window no
// motion) would stay unseen until the next real motion or click. False under other video
// drivers, or when the pointer is on another X screen.
bool QueryWindowSystemPointer(int* x, int* y);

// Looks up the Xlib calls the query uses in the copy SDL's X11 driver has loaded, when SDL's
// video runs on it: a look-up waits for the dynamic loader, which a library loading on another
// thread holds (see ZdBeginLoadingOpenGlDriver), so the driver's load looks them up first.
void ResolveWindowSystemPointerCalls();

}  // namespace zd_user32
