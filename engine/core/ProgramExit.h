// The one way the process ends, whatever ends it: the orderly end (Shutdown, the restart, a
// failed start, the end-game command), the quit watch's durable end, a display connection
// lost, a library that cannot go on (platform/base/ProcessEnd.h leads them here). Every end
// lands the game's files handed over to be written, removes the program's temporaries still
// in progress (platform/fileio/FileTemporaries.h), has Game.ini's end state written where the
// start wrote one, and exits with a code. Tests install a handler that throws instead, so a
// shutdown or a fatal start-up error can be observed without ending the test program.
#pragma once

#include <functional>

namespace engine {

struct QuitWatchEnd;

// The orderly exit, on the main thread, once the end has written Game.ini (or writes none):
// the game's files being written land, the libraries other threads are loading are in, then
// the process exits as a program does (static destructors, the exit's own steps).
[[noreturn]] void ExitProgram(int code);

// The durable end, from any thread while the main thread may still be at work (a lost display,
// a library that cannot go on): Game.ini gets the end state the quit watch holds, unless the
// orderly end has written it or no start wrote one; an orderly end under way keeps its code.
// Then the game's files handed over land, the temporaries in progress go and the process ends
// at once, running nothing of the normal exit, whose static destructors would pull the state
// from under the main thread. A second end meanwhile waits for the first.
[[noreturn]] void ExitProgramAtOnce(int code);
// The same with the Game.ini and the code decided (the quit watch's end).
[[noreturn]] void EndProgramAtOnce(const QuitWatchEnd& end);

// The handler must not return (it ends the process or throws); nullptr restores std::exit.
// It intercepts every end.
void SetExitHandler(std::function<void(int)> handler);

}  // namespace engine
