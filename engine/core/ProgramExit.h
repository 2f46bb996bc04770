// The one way the engine ends the process. Tests install a handler that throws instead, so a
// shutdown or a fatal start-up error can be observed without ending the test program.
#pragma once

#include <functional>

namespace engine {

[[noreturn]] void ExitProgram(int code);

// The handler must not return (it ends the process or throws); nullptr restores std::exit.
void SetExitHandler(std::function<void(int)> handler);

}  // namespace engine
