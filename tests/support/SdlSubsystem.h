#pragma once
// SDL subsystems started by a test itself, as the platform layer starts them: the state SDL's
// start leaves in system libraries for the process's life (D-Bus's) is left out of the leak
// check, so that a clean exit finds no leak to match against the suppressions.

#include <SDL.h>

#include "platform/base/LibraryStateAllocations.h"

namespace zd_test {

inline int InitSdlSubSystem(Uint32 flags) {
  ZdLibraryStateAllocations libraryState;
  return SDL_InitSubSystem(flags);
}

}  // namespace zd_test
