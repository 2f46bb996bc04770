// The one way the engine ends the process. Tests install a handler that throws instead, so a
// shutdown or a fatal start-up error can be observed without ending the test program.
#pragma once

#include <functional>

namespace engine {

// The orderly exit, on the main thread: the game's files being written land, the libraries
// other threads are loading are in, then the process exits as a program does (static
// destructors, the exit's own steps).
[[noreturn]] void ExitProgram(int code);

// The exit from any thread while the main thread may still be at work (the quit watch): the
// game's files being written land and the process ends at once, running nothing of the normal
// exit, whose static destructors would pull the state from under the main thread.
[[noreturn]] void ExitProgramAtOnce(int code);

// The handler must not return (it ends the process or throws); nullptr restores std::exit.
// It intercepts both exits.
void SetExitHandler(std::function<void(int)> handler);

}  // namespace engine
