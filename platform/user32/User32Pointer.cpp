// The pointer query on the X connection. Xlib comes from the copy SDL's X11 driver has loaded
// (no link of our own); the query runs on a connection of its own, so it never competes with the
// video thread for SDL's.
#include <X11/Xlib.h>

#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <cstring>
#include <mutex>

#include "platform/user32/User32Pointer.h"

namespace zd_user32 {

namespace {

using OpenDisplayFunction = Display* (*)(const char*);
using QueryPointerFunction = Bool (*)(Display*, Window, Window*, Window*, int*, int*, int*, int*, unsigned*);

struct PointerConnection {
  std::mutex lock;
  bool resolved = false;
  bool tried = false;
  OpenDisplayFunction open = nullptr;
  Display* display = nullptr;
  QueryPointerFunction query = nullptr;
};

PointerConnection& Connection() {
  static PointerConnection connection;
  return connection;
}

bool VideoOnX11() {
  const char* driver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
  return driver != nullptr && std::strcmp(driver, "x11") == 0;
}

// With the connection's lock held.
void Resolve(PointerConnection& c) {
  if (c.resolved) return;
  c.resolved = true;
  if (void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD)) {
    c.open = reinterpret_cast<OpenDisplayFunction>(dlsym(library, "XOpenDisplay"));
    c.query = reinterpret_cast<QueryPointerFunction>(dlsym(library, "XQueryPointer"));
  }
}

}  // namespace

void ResolveWindowSystemPointerCalls() {
  if (!VideoOnX11()) return;
  PointerConnection& c = Connection();
  std::lock_guard guard(c.lock);
  Resolve(c);
}

bool QueryWindowSystemPointer(int* x, int* y) {
  if (!VideoOnX11()) return false;
  PointerConnection& c = Connection();
  std::lock_guard guard(c.lock);
  if (!c.tried) {
    c.tried = true;
    Resolve(c);
    // The display SDL opened: the one DISPLAY names.
    if (c.open != nullptr && c.query != nullptr) c.display = c.open(nullptr);
  }
  if (c.display == nullptr) return false;
  Window root = 0, child = 0;
  int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
  unsigned buttons = 0;
  if (!c.query(c.display, DefaultRootWindow(c.display), &root, &child, &rootX, &rootY, &windowX, &windowY, &buttons))
    return false;
  *x = rootX;
  *y = rootY;
  return true;
}

}  // namespace zd_user32
