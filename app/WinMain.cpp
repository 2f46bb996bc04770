#include "app/WinMain.h"

#include "app/PlayerServices.h"
#include "engine/core/StartUp.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand) {
  static PlayerServices services;
  engine::SetEngineServices(&services);
  engine::StartUp(instance, previous, commandLine, showCommand);
  engine::Shutdown();
}
