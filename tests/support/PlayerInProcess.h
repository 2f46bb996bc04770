// The whole player started in the test's own process: its services installed with fresh
// Game.ini settings, message boxes answered without a window and an exit that throws
// engine::testing::ProgramExited; and the window-system events a test sends the game's window.
// Link tests/engine/core/TestSupport.cpp.
#pragma once

#include <SDL.h>

#include <string>

#include "ZeDodSource/Windows/ZdLogWin/ZdLogWin.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "engine/core/EngineServices.h"
#include "engine/core/GameIni.h"
#include "engine/core/ProgramExit.h"
#include "platform/user32/User32.h"
#include "tests/engine/core/TestSupport.h"

namespace zd_test {

// Makes `player` the engine's services for a start in this process.
inline void InstallPlayer(engine::EngineServices& player) {
  ZdSetMessageBoxHeadless(true);
  engine::GameIni() = engine::GameIniSettings();
  engine::SetEngineServices(&player);
  engine::SetExitHandler([](int code) { throw engine::testing::ProgramExited{code}; });
}

inline void RemovePlayer() {
  engine::SetEngineServices(nullptr);
  engine::SetExitHandler(nullptr);
}

// One whole start of the player in this process, with the log in the folder current now (the
// log settles in the folder of its first use in the process): the exit code, as
// engine::testing::RunStartUpAndShutdown gives it.
inline int RunPlayerInProcess(engine::EngineServices& player, const std::string& commandLine = "") {
  ZeDod::ResetLogFolder();
  InstallPlayer(player);
  const int code = engine::testing::RunStartUpAndShutdown(commandLine);
  RemovePlayer();
  return code;
}

// A key as the window system sends it to the window.
inline void PushWindowKey(HWND window, SDL_Scancode scancode, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = SDL_GetWindowID(ZdGetSdlWindow(window));
  e.key.keysym.scancode = scancode;
  e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
  SDL_PushEvent(&e);
}

// The window's activation as the window system reports it: keys count only while the game's
// window is active, and a window made after another in the same process may not have been
// told it is.
inline void PushWindowFocus(HWND window) {
  if (ZeDod::IsAppActive()) return;
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = SDL_GetWindowID(ZdGetSdlWindow(window));
  e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  SDL_PushEvent(&e);
}

}  // namespace zd_test
