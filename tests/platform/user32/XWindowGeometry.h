// Where the X display itself shows a window: SDL may already believe in a size that the
// display never gave the window. Kept apart from the tests, whose test macros Xlib's own
// macros would clash with.
#pragma once

struct SDL_Window;

namespace zd_test {

// False when the window is not on an X display.
bool XWindowGeometry(SDL_Window* window, int* x, int* y, int* width, int* height);

}  // namespace zd_test
