// The plain program player_start_bench compares the player's Direct3D starts with: SDL's video,
// a 640 x 480 OpenGL window (the sample game's size), a 3.3 core context, a clear and a swap,
// glFinish. It links only SDL2 and OpenGL, as such a program would, and answers the player's
// own benchmark protocol (FirstPresentStamp.h).
#include <SDL2/SDL.h>

#include "bench/player_start/plain/FirstPresentStamp.h"
#include "bench/support/PlainGlWindow.h"

int main() {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window = nullptr;
  if (zd_bench::OpenPlainGlWindow("plain", &window) == nullptr) return 1;
  zd_bench::ShowPlainBlackFrame(window);
  zd_bench::StampFirstPresentAndEnd("plain");
}
