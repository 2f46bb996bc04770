// The one way the process ends from wherever it must end: the program's own end (the player's
// lands the writes handed over, removes its temporaries in progress, writes Game.ini's end
// state where the start wrote one, then ends with the code), reached also by the parts below
// the engine that cannot go on - a display connection lost, a library that cannot load, a
// fatal error of the library. None of them calls exit() itself: exit() on one thread while
// another still works runs the static destructors and the exit handlers (the GL driver's among
// them) under that other thread.
#pragma once

// The program's end: from any thread, never returns. The player installs its own at its start.
using ZdProgramEnd = void (*)(int code);
void ZdSetProgramEnd(ZdProgramEnd end);

// Ends the process with the code through the program's end; a program without one runs the
// exit steps (ExitSteps.h) and ends at once. Safe from any thread (not from a signal handler).
[[noreturn]] void ZdEndProcess(int code);
