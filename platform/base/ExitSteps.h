#pragma once

// Work that must be done before the process ends or hands its files to a new copy of itself,
// also where the normal exit's own steps (atexit) are skipped: ExitProcess ends the process at
// once, and the restart starts the new program while this one still runs. The file layer's
// writes still queued behind the frame are finished here.
void ZdAddExitStep(void (*step)());
// A step that runs after every other step, added before or after it: what may only go once
// the writes have landed (the removal of temporary files still in progress).
void ZdAddFinalExitStep(void (*step)());
// Runs every step added so far, in the order they were added, then the final ones.
void ZdRunExitSteps();
