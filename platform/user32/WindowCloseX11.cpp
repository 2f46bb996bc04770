// The close of a program window on the X connection. Xlib comes from the copy SDL's X11 driver
// has loaded (no link of our own).
//
// A thread other than the video thread reads SDL's connection here. That is safe only on a
// connection that locks itself (Xlib's thread support, on before SDL opened its display), which
// is looked at below: every Xlib call then holds the display's lock, so the video thread's own
// calls meanwhile never meet these inside Xlib. A connection without its lock is left alone.
// Nothing else of SDL's is touched: only the one close looked for is taken out of Xlib's queue,
// and it goes back there before the video thread needs it.
#include <X11/Xlib.h>  // before SDL's window-manager header, which includes it too

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <dlfcn.h>

#include <cstring>

#include "platform/user32/WindowCloseX11.h"

// Last: the display's lock functions (whether it locks itself), and macros min and max that
// would break any header after it.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace zd_user32 {

namespace {

static_assert(sizeof(XEvent) <= sizeof(WindowCloseEvent::bytes), "the kept event must fit its room");

using InternAtomFunction = Atom (*)(Display*, const char*, Bool);
using CheckIfEventFunction = Bool (*)(Display*, XEvent*, Bool (*)(Display*, XEvent*, XPointer), XPointer);
using PutBackEventFunction = int (*)(Display*, XEvent*);
using EventsQueuedFunction = int (*)(Display*, int);

struct XlibCloseCalls {
  InternAtomFunction internAtom = nullptr;
  CheckIfEventFunction checkIfEvent = nullptr;
  PutBackEventFunction putBackEvent = nullptr;
  EventsQueuedFunction eventsQueued = nullptr;
};

const XlibCloseCalls& CloseCalls() {
  static const XlibCloseCalls calls = [] {
    XlibCloseCalls c;
    if (void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD)) {
      c.internAtom = reinterpret_cast<InternAtomFunction>(dlsym(library, "XInternAtom"));
      c.checkIfEvent = reinterpret_cast<CheckIfEventFunction>(dlsym(library, "XCheckIfEvent"));
      c.putBackEvent = reinterpret_cast<PutBackEventFunction>(dlsym(library, "XPutBackEvent"));
      c.eventsQueued = reinterpret_cast<EventsQueuedFunction>(dlsym(library, "XEventsQueued"));
    }
    return c;
  }();
  return calls;
}

// Runs inside Xlib with the display locked: it looks at the event and calls nothing.
Bool IsCloseOf(Display*, XEvent* event, XPointer argument) {
  const auto* wanted = reinterpret_cast<const WindowCloseSource*>(argument);
  return event->type == ClientMessage && event->xclient.window == wanted->window &&
                 event->xclient.message_type == wanted->protocols && event->xclient.format == 32 &&
                 static_cast<Atom>(event->xclient.data.l[0]) == wanted->deleteWindow
             ? True
             : False;
}

}  // namespace

bool WindowCloseSourceOf(SDL_Window* sdl, WindowCloseSource& source) {
  source = {};
  const XlibCloseCalls& xlib = CloseCalls();
  if (sdl == nullptr || xlib.internAtom == nullptr || xlib.checkIfEvent == nullptr || xlib.putBackEvent == nullptr ||
      xlib.eventsQueued == nullptr)
    return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  Display* display = info.info.x11.display;
  if (display == nullptr || display->lock_fns == nullptr) return false;
  const Atom protocols = xlib.internAtom(display, "WM_PROTOCOLS", True);
  const Atom deleteWindow = xlib.internAtom(display, "WM_DELETE_WINDOW", True);
  if (protocols == 0 || deleteWindow == 0) return false;
  source = {display, info.info.x11.window, protocols, deleteWindow};
  return true;
}

bool TakeWindowClose(const WindowCloseSource& source, WindowCloseEvent& event) {
  if (source.display == nullptr) return false;
  XEvent taken;
  WindowCloseSource wanted = source;
  if (!CloseCalls().checkIfEvent(static_cast<Display*>(source.display), &taken, IsCloseOf,
                                 reinterpret_cast<XPointer>(&wanted)))
    return false;
  std::memcpy(event.bytes, &taken, sizeof taken);
  return true;
}

void PutBackWindowClose(const WindowCloseSource& source, const WindowCloseEvent& event) {
  if (source.display == nullptr) return;
  XEvent back;
  std::memcpy(&back, event.bytes, sizeof back);
  CloseCalls().putBackEvent(static_cast<Display*>(source.display), &back);
}

int QueuedWindowEvents(const WindowCloseSource& source) {
  if (source.display == nullptr) return 0;
  return CloseCalls().eventsQueued(static_cast<Display*>(source.display), QueuedAlready);
}

}  // namespace zd_user32
