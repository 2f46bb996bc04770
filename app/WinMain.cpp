#include "app/WinMain.h"

#include "app/PlayerServices.h"
#include "engine/core/QuitWatch.h"
#include "engine/core/StartUp.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand) {
  // A request to quit ends the player whatever it is doing, from the first moment on.
  engine::StartQuitWatch();
  static PlayerServices services;
  engine::SetEngineServices(&services);
  const int started = engine::StartUp(instance, previous, commandLine, showCommand);
  engine::Shutdown(started < 0 ? engine::kStartUpFailedExitCode : 0);
}
