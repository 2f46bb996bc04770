// The screen state's section of a save file: a plain little-endian sequence written in the
// save buffer's two passes, and read back with the rules for older program versions (items
// an older save does not hold keep their current values).
#pragma once

#include <array>
#include <cstdint>

#include "engine/data/SaveBuffer.h"
#include "engine/screen/ScreenState.h"

namespace engine {

// The game-state system values that have no word of their own in the section travel in its
// integer list: the tag first, then their count, then their values in this order.
inline constexpr std::int32_t kSavedValuesTag = 0x5A445631;
inline constexpr std::array<std::int32_t, 28> kSavedListKinds = {
    0, 14, 27, 28, 29, 31, 32, 37, 39, 42, 49, 50, 59, 60, 73, 87, 88, 89, 90, 91, 121, 122, 123, 127, 129, 130, 131, 132};
bool IsSavedListKind(std::int32_t kind);

// Appends the section at the buffer's position with the items of its save version (0: the
// newest); returns 1.
int WriteScreenStateToSave(SaveBuffer& save, const ScreenState& state);
// Reads the section at the buffer's position; false when the data ran out (the buffer's
// overflow flag is then set and every later field keeps its value). Only the running record's
// read shows or hides the pointer, makes the effect graph and sets the UI language.
bool ReadScreenStateFromSave(SaveBuffer& save, ScreenState& state);

}  // namespace engine
