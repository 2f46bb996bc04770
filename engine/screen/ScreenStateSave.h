// The screen state's section of a save file: a plain little-endian sequence written in the
// save buffer's two passes, and read back with the rules for older program versions (items
// an older save does not hold keep their current values).
#pragma once

#include "engine/data/SaveBuffer.h"
#include "engine/screen/ScreenState.h"

namespace engine {

// Appends the section at the buffer's position with the items of its save version (0: the
// newest); returns 1.
int WriteScreenStateToSave(SaveBuffer& save, const ScreenState& state);
// Reads the section at the buffer's position; false when the data ran out (the buffer's
// overflow flag is then set and every later field keeps its value). Only the running record's
// read shows or hides the pointer, makes the effect graph and sets the UI language.
bool ReadScreenStateFromSave(SaveBuffer& save, ScreenState& state);

}  // namespace engine
