// The system values and strings of the panorama and the fog: a written number (61 the fog,
// 66 the panorama) of the running game makes the scene's layer take it at once, and strings
// 30 and 31 are the panorama's and the fog's setting strings, whose write has the layer apply
// the setting at its next draw. The other panorama and fog values are plain fields of the screen
// state.
#pragma once

#include <cstdint>
#include <string>

// After a write of the running game's kind: true when the kind was 61 or 66 and its layer
// took the new number.
bool TakePanoramaFogNumber(std::int32_t kind);

// Strings 30 (panorama) and 31 (fog).
bool IsPanoramaFogString(std::int32_t kind);
std::string PanoramaFogString(std::int32_t kind);
// True when the kind was 30 or 31: the setting string is set and flagged to be applied.
bool SetPanoramaFogString(std::int32_t kind, const std::string& value);
