// The window of the plain SDL2 + OpenGL programs the library's start and frame pacing are
// compared with: only SDL2 and OpenGL, as such a program would use them.
#pragma once

#include <SDL2/SDL.h>

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>

namespace zd_bench {

// A shown 640 x 480 OpenGL window titled `title` (null in `*window` when it cannot be made) and
// its 3.3 core context, made current; null when there is none. SDL's video is already started.
inline SDL_GLContext OpenPlainGlWindow(const char* title, SDL_Window** window) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  *window = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 640, 480,
                             SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  return *window != nullptr ? SDL_GL_CreateContext(*window) : nullptr;
}

// One black frame cleared, swapped to the window and finished.
inline void ShowPlainBlackFrame(SDL_Window* window) {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  SDL_GL_SwapWindow(window);
  glFinish();
}

}  // namespace zd_bench
