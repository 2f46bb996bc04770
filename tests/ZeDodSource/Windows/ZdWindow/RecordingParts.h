// Recording fakes for the library's other parts: every slot notes its name (and, for the
// input slots, its arguments) in one call list, so tests see the exact order of the calls.
// A slot can be told to fail. The clock and the 1 ms sleep are simulated.
#pragma once

#include <SDL2/SDL.h>

#include <functional>
#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"

namespace zd_test {

struct Recorder {
  std::vector<std::string> Calls;
  std::vector<std::string> Failing;  // slots that answer -1
  int Now = 100000;
  int Sleeps = 0;
  std::function<void(int)> OnSleep;  // runs at each simulated sleep, with the sleep count
  int ScreenW = 640, ScreenH = 480;
  int FullScreenKind = 0;
  int ColourBits = 32;

  bool Fails(const char* name) const {
    for (auto& f : Failing) {
      if (f == name) return true;
    }
    return false;
  }
  int Note(const char* name) {
    Calls.push_back(name);
    return Fails(name) ? -1 : 0;
  }
  std::vector<std::string> Only(const std::vector<std::string>& names) const {
    std::vector<std::string> out;
    for (auto& c : Calls) {
      for (auto& n : names) {
        if (c == n) out.push_back(c);
      }
    }
    return out;
  }
};

Recorder& R();

// A game folder of this test process: test processes run side by side, and the double-start
// lock must not take them for copies of one game.
std::string UniqueGameFolder(const char* name);

// Fills every slot with its recording fake; display focus changes are ignored from then on (the log slots only keep the text).
void InstallRecordingParts();
// The texts the library logged, in order.
std::vector<std::string>& LoggedTexts();

// A synthetic SDL event for the library's window.
SDL_Event WindowEvent(Uint8 event);
SDL_Event KeyDownEvent(SDL_Scancode scancode);
SDL_Event TextEvent(const char* utf8);
SDL_Event ButtonEvent(Uint8 button, bool down, int x, int y);
SDL_Event WheelEvent(int y);
void Push(SDL_Event event);

}  // namespace zd_test
