// The close watch of a message box on the X connection. Xlib comes from the copy SDL's X11
// driver has loaded (no link of our own).
//
// The watch thread reads SDL's connection while the video thread waits in the box call. That is
// safe only on a connection that locks itself (Xlib's thread support, on before SDL opened its
// display), which is looked at below: every Xlib call then holds the display's lock, so the
// few calls the box call itself makes meanwhile never meet the watch's inside Xlib. A connection
// without its lock is left alone. Nothing else of SDL's is touched: the watch takes out of
// Xlib's queue only the one close it looks for, and the video thread, which reads SDL's events,
// puts it back after the box before it reads anything.
#include <X11/Xlib.h>  // before SDL's window-manager header, which includes it too

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <dlfcn.h>

#include <cstring>

#include "platform/user32/CloseDuringBox.h"

// Last: the display's lock functions (whether it locks itself), and macros min and max that
// would break any header after it.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace zd_user32 {

namespace {

static_assert(sizeof(XEvent) <= 192, "the kept event must fit its room");

using InternAtomFunction = Atom (*)(Display*, const char*, Bool);
using CheckIfEventFunction = Bool (*)(Display*, XEvent*, Bool (*)(Display*, XEvent*, XPointer), XPointer);
using PutBackEventFunction = int (*)(Display*, XEvent*);

struct XlibCalls {
  InternAtomFunction internAtom = nullptr;
  CheckIfEventFunction checkIfEvent = nullptr;
  PutBackEventFunction putBackEvent = nullptr;
};

const XlibCalls& Xlib() {
  static const XlibCalls calls = [] {
    XlibCalls c;
    if (void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD)) {
      c.internAtom = reinterpret_cast<InternAtomFunction>(dlsym(library, "XInternAtom"));
      c.checkIfEvent = reinterpret_cast<CheckIfEventFunction>(dlsym(library, "XCheckIfEvent"));
      c.putBackEvent = reinterpret_cast<PutBackEventFunction>(dlsym(library, "XPutBackEvent"));
    }
    return c;
  }();
  return calls;
}

struct Wanted {
  ::Window window;
  Atom protocols;
  Atom deleteWindow;
};

// Runs inside Xlib with the display locked: it looks at the event and calls nothing.
Bool IsCloseOf(Display*, XEvent* event, XPointer argument) {
  const auto* wanted = reinterpret_cast<const Wanted*>(argument);
  return event->type == ClientMessage && event->xclient.window == wanted->window &&
                 event->xclient.message_type == wanted->protocols && event->xclient.format == 32 &&
                 static_cast<Atom>(event->xclient.data.l[0]) == wanted->deleteWindow
             ? True
             : False;
}

}  // namespace

CloseDuringBox::CloseDuringBox(SDL_Window* sdl) {
  const XlibCalls& xlib = Xlib();
  if (sdl == nullptr || xlib.internAtom == nullptr || xlib.checkIfEvent == nullptr ||
      xlib.putBackEvent == nullptr) {
    return;
  }
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  if (display == nullptr || display->lock_fns == nullptr) return;
  protocols_ = xlib.internAtom(display, "WM_PROTOCOLS", True);
  deleteWindow_ = xlib.internAtom(display, "WM_DELETE_WINDOW", True);
  if (protocols_ == 0 || deleteWindow_ == 0) return;
  window_ = info.info.x11.window;
  display_ = display;
}

bool CloseDuringBox::CloseArrived() {
  if (display_ == nullptr) return false;
  if (arrived_) return true;
  Wanted wanted{window_, protocols_, deleteWindow_};
  XEvent event;
  if (!Xlib().checkIfEvent(static_cast<Display*>(display_), &event, IsCloseOf, reinterpret_cast<XPointer>(&wanted)))
    return false;
  std::memcpy(event_, &event, sizeof event);
  arrived_ = true;
  return true;
}

CloseDuringBox::~CloseDuringBox() {
  if (!arrived_) return;
  XEvent event;
  std::memcpy(&event, event_, sizeof event);
  Xlib().putBackEvent(static_cast<Display*>(display_), &event);
}

}  // namespace zd_user32
