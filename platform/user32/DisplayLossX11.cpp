// The handlers of a lost X connection. Xlib is the copy SDL's X11 driver loads (no link of our
// own): loaded here by its so-name, it is the same library SDL finds, with the same handlers.
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "platform/base/ProcessEnd.h"
#include "platform/user32/DisplayLoss.h"

namespace zd_user32 {
namespace {

using IoErrorHandlerSetter = XIOErrorHandler (*)(XIOErrorHandler);
using ErrorHandlerSetter = XErrorHandler (*)(XErrorHandler);

// Called with the connection gone: Xlib must not get the call back (its own end follows).
int OnConnectionLost(Display*) {
  std::fputs("The connection to the display was lost: the program ends.\n", stderr);
  ZdEndProcess(1);
}

int OnProtocolError(Display*, XErrorEvent* error) {
  std::fprintf(stderr, "An error of the display (code %d, request %d.%d): the program ends.\n",
               static_cast<int>(error->error_code), static_cast<int>(error->request_code),
               static_cast<int>(error->minor_code));
  ZdEndProcess(1);
}

}  // namespace

void EndOnDisplayLoss() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') return;
  void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (xlib == nullptr) return;
  const auto setIoErrorHandler =
      reinterpret_cast<IoErrorHandlerSetter>(dlsym(xlib, "XSetIOErrorHandler"));
  const auto setErrorHandler =
      reinterpret_cast<ErrorHandlerSetter>(dlsym(xlib, "XSetErrorHandler"));
  if (setIoErrorHandler != nullptr) setIoErrorHandler(OnConnectionLost);
  if (setErrorHandler != nullptr) setErrorHandler(OnProtocolError);
  // The library stays loaded: SDL's driver takes the same copy.
}

}  // namespace zd_user32
