// The X server's keyboard (XTest), pressed into the player's window after giving it the input
// focus: what the run tests type and press as a player would. Include it after the project's
// headers, together with <X11/extensions/XTest.h>: the X headers' macros (CurrentTime, None
// ...) would break the project's headers.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>

#include "platform/user32/User32.h"

namespace text_input_keys {

class Keyboard {
 public:
  Keyboard() : display_(XOpenDisplay(std::getenv("DISPLAY"))) {}
  ~Keyboard() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;
  bool Usable() {
    int event = 0, error = 0, major = 0, minor = 0;
    return display_ != nullptr && XTestQueryExtension(display_, &event, &error, &major, &minor);
  }
  void Focus(HWND window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    SDL_Window* sdl = ZdGetSdlWindow(window);
    if (sdl == nullptr || !SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return;
    XSetInputFocus(display_, info.info.x11.window, RevertToParent, CurrentTime);
    XSync(display_, False);
  }
  void Key(const char* keysym, bool down) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XStringToKeysym(keysym)), down ? True : False, CurrentTime);
    XSync(display_, False);
  }
  void Tap(const char* keysym) {
    Key(keysym, true);
    Key(keysym, false);
  }

 private:
  Display* display_;
};

}  // namespace text_input_keys
