// Move routes in save data: the same layout as in data files, read with bounds against the
// save's size and written in the save writer's two passes.
#pragma once

#include <string>

#include "engine/data/events/EventCommand.h"
#include "engine/data/SaveBuffer.h"

// Reads a route at the save position. False when an item would end beyond the save's size
// (the overflow flag is then set and the route holds what was read), or for a command count
// above 65536 or below 0.
bool ReadMoveRouteFromSave(SaveBuffer& save, MoveRouteRecord& route);
bool ReadMoveCommandFromSave(SaveBuffer& save, MoveCommand& command);

// Why a route cannot be stored in a save (a command with more than 255 arguments or a text
// of more than 254 bytes: the layout counts them in one byte), or an empty text when it can.
std::string MoveRouteSaveProblem(const MoveRouteRecord& route);

// Appends the route at the save position (in the measuring pass only the position moves).
// A route that cannot be stored is refused whole: nothing is written, the position stays,
// the refusal is reported in test play, and the result is false, so the save writer can keep
// the old save rather than store a shortened route.
bool WriteMoveRouteToSave(SaveBuffer& save, const MoveRouteRecord& route);
