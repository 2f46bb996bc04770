// Hands the sound layer's start, end and per-frame operations to the library's slot table,
// and the window's message pump and activity wait to the sound layer.
#pragma once

#include "ZeDodSource/ZdSound/SoundParts.h"

namespace ZeDod {

void ConnectSoundParts(SoundParts& parts);

}  // namespace ZeDod
