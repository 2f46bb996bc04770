// Hands the sound layer's start, end and per-frame operations to the library's slot table,
// and the window's message pump and activity wait to the sound layer.
#pragma once

#include "ZeDodSource/Windows/ZdWindow/ZdNeighbours.h"

namespace ZeDod {

void ConnectSoundParts(LibraryParts& parts);

}  // namespace ZeDod
