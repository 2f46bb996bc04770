// The interpreter as the frame update drives it: the main context, the start and run of the
// parallel common events, and the preparation of a new game state.
//
// Order of use: after CommonEvent.dat has been read and the variable store and databases of
// the new state exist, PrepareEventsForNewState (compiles, resets the main context). Each
// frame: the command counter (World().commandsThisFrame) back to 0, RunMainEventContext, then
// RunParallelCommonEvents over the map manager's slots. The other subsystems plug in through
// EventMapAccess.h (the map and its events), EventSystemState.h (the window and screen state,
// the text input), EventOutsideServices.h (picture names, the clipboard), EventCommandTable.h
// (handlers of further command codes), EventRun.h (the key wait) and the data services (error
// reports, UI texts, test play, random numbers).
#pragma once

#include <vector>

#include "engine/data/events/ParallelCommonEvent.h"
#include "engine/event/EventContext.h"

// The main context. It belongs to the screen state; until the screen state of the picture
// layer exists, the interpreter keeps it here, at one fixed place for the whole run.
EventContext& MainEventContext();

// New game or replaced state: compile the common events, then reset the main context.
void PrepareEventsForNewState();
void ResetMainEventContext();
void RunMainEventContext();

// Each slot whose context is idle starts its common event at its first line; then each
// context runs its turn.
void RunParallelCommonEvents(std::vector<ParallelCommonEventSlot<EventContext>>& slots);
