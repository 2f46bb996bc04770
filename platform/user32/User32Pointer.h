// The pointer's place as the window system has it now (User32Pointer.cpp); kept apart from the
// other sources because it reaches the X11 headers.
#pragma once

namespace zd_user32 {

// The pointer in screen coordinates, asked of the X server itself: SDL's own answer is what the
// last input events it pumped said, so a warp by another program (which sends the window no
// motion) would stay unseen until the next real motion or click. False under other video
// drivers, or when the pointer is on another X screen.
bool QueryWindowSystemPointer(int* x, int* y);

}  // namespace zd_user32
