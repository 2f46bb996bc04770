// The built player's window as the X server shows it, for run tests that drive the player with
// the X server's own pointer and keys (XTest). Include it after the project's headers: the X
// headers' macros (CurrentTime, None ...) would break them.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>

#include <cstdlib>

#include "platform/user32/User32.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "tests/support/PollUntil.h"

namespace probe_game {

// The display DISPLAY names, with its XTest extension; without a display the case is skipped,
// without XTest it fails (`display` stays null or the case has a fatal failure).
inline void OpenXTestDisplay(Display** display) {
  *display = nullptr;
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr) GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
  // A server busy with many clients starting at once can turn a connection away for a moment.
  zd_test::PollUntil(
      [&] {
        *display = XOpenDisplay(name);
        return *display != nullptr;
      },
      std::chrono::seconds(10), std::chrono::milliseconds(100));
  ASSERT_NE(*display, nullptr);
  int event = 0, error = 0, major = 0, minor = 0;
  ASSERT_TRUE(XTestQueryExtension(*display, &event, &error, &major, &minor));
}

// The X window of a window of this process (0 while SDL has made none for it).
inline Window X11WindowOf(HWND window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  SDL_Window* sdl = ZdGetSdlWindow(window);
  if (sdl != nullptr && SDL_GetWindowWMInfo(sdl, &info) && info.subsystem == SDL_SYSWM_X11) return info.info.x11.window;
  return 0;
}

// The mapped top-level window of the process with the given client size, and where it lies on
// the screen.
inline bool FindPlayerWindow(Display* display, pid_t pid, Window& found, int& x, int& y, int width = 640,
                             int height = 480) {
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
  if (pidAtom == 0) return false;
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) return false;
  bool ok = false;
  for (unsigned i = 0; i < count && !ok; ++i) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data != nullptr && items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) {
      XWindowAttributes a;
      if (XGetWindowAttributes(display, children[i], &a) != 0 && a.map_state == IsViewable && a.width == width &&
          a.height == height) {
        Window child = 0;
        XTranslateCoordinates(display, children[i], root, 0, 0, &x, &y, &child);
        found = children[i];
        ok = true;
      }
    }
    if (data != nullptr) XFree(data);
  }
  if (children != nullptr) XFree(children);
  return ok;
}

// Sends the window manager's close request (WM_DELETE_WINDOW) to the window, as its close
// button does.
inline void RequestWindowClose(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

}  // namespace probe_game
