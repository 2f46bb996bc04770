// The plain program startup_bench compares the library's start with: SDL's video, a 640 x 480
// OpenGL window, a 3.3 core context, a clear and a swap, glFinish. It links only SDL2 and
// OpenGL, as such a program would, so its start pays only their loading. When the frame is
// shown it writes one byte to the descriptor named by ZD_STARTUP_REPORT_FD (if any) and ends.
#include <SDL2/SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "bench/support/PlainGlWindow.h"

int main() {
  bool shown = false;
  if (SDL_Init(SDL_INIT_VIDEO) == 0) {
    SDL_Window* window = nullptr;
    if (zd_bench::OpenPlainGlWindow("start", &window) != nullptr) {
      zd_bench::ShowPlainBlackFrame(window);
      shown = true;
    }
  }
  const char ok = shown ? 1 : 0;
  if (const char* fd = std::getenv("ZD_STARTUP_REPORT_FD")) {
    if (::write(std::atoi(fd), &ok, 1) != 1) _exit(2);
  } else {
    std::fprintf(stderr, "plain start: %s\n", shown ? "frame shown" : "failed");
  }
  // What SDL leaves at its end is not part of the start.
  _exit(shown ? 0 : 1);
}
