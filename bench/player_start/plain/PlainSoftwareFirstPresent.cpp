// The plain program player_start_bench compares the player's software start with: SDL's video,
// a 640 x 480 window (the sample game's size) without OpenGL, SDL's software renderer on it, a
// clear and a present. The player's software path never loads a GL driver, so a GL program as
// its reference would pay for one (190-400 ms here) that the player does not. It links only
// SDL2 and answers the player's benchmark protocol (FirstPresentStamp.h).
#include <SDL2/SDL.h>

#include "bench/player_start/plain/FirstPresentStamp.h"

int main() {
  // Without this SDL backs an X11 window's surface with an OpenGL texture, loading the very GL
  // driver this reference is meant to leave out; the player's software path sets it too.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window = SDL_CreateWindow("plain", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 640, 480,
                                        SDL_WINDOW_SHOWN);
  if (window == nullptr) return 1;
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (renderer == nullptr) return 1;
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  SDL_RenderPresent(renderer);
  zd_bench::StampFirstPresentAndEnd("plain software");
}
