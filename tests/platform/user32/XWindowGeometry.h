// Where the X display itself shows a window: SDL may already believe in a size that the
// display never gave the window. Kept apart from the tests, whose test macros Xlib's own
// macros would clash with.
#pragma once

struct SDL_Window;

namespace zd_test {

// False when the window is not on an X display.
bool XWindowGeometry(SDL_Window* window, int* x, int* y, int* width, int* height);

// The X window behind an SDL window, or 0.
unsigned long XWindowOf(SDL_Window* window);
// Moves the X window from a connection of its own, as a window manager would: the window's
// connection then receives the move. False without a display.
bool MoveXWindowFromOutside(unsigned long window, int x, int y);
// Sends the window the window manager's close request (WM_DELETE_WINDOW, as its close button
// does) from a connection of its own. False without a display.
bool CloseXWindowFromOutside(unsigned long window);

}  // namespace zd_test
