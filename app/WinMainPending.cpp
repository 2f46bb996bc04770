// Stands in until the engine's start-up is built: it says so and ends.
#include <cstdio>

#include "app/WinMain.h"
#include "platform/process/Process.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
  std::fprintf(stderr, "player: game folder %s, options \"%s\"\n", ZdModuleFolder().c_str(),
               commandLine);
  std::fprintf(stderr, "player: the engine start-up is not built yet; nothing to run.\n");
  return 0;
}
