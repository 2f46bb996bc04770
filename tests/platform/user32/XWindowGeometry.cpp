/*
 * Two of these functions use the X connection that SDL holds for the window: one reads the
 * window's geometry from the display, the other returns its X id. The other two take such an id
 * and act on it over a second connection, opened and closed within the call. The requests
 * therefore come from another client, and SDL learns of them only through its event queue.
 */
#include "tests/platform/user32/XWindowGeometry.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

namespace zd_test {

bool XWindowGeometry(SDL_Window* window, int* x, int* y, int* width, int* height) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  Display* display = info.info.x11.display;
  ::Window xwindow = info.info.x11.window;
  // Waits until the server has handled what SDL already sent on this connection, so a queued
  // resize is not missed.
  XSync(display, False);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, xwindow, &attributes)) return false;
  ::Window child = 0;
  // The attributes' own x and y are relative to the parent, which may be a window manager's frame,
  // so the window's origin is translated to the root instead.
  XTranslateCoordinates(display, xwindow, attributes.root, 0, 0, x, y, &child);
  *width = attributes.width;
  *height = attributes.height;
  return true;
}

unsigned long XWindowOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

bool MoveXWindowFromOutside(unsigned long window, int x, int y) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XMoveWindow(display, window, x, y);
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

bool CloseXWindowFromOutside(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

}  // namespace zd_test
