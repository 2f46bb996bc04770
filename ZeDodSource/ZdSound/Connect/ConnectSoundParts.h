// Hands the sound layer's start, end and per-frame operations to the library's slot table,
// and the window's message pump and activity wait to the sound layer.
#pragma once

#include "ZeDodSource/ZdSound/SoundParts.h"

namespace ZeDod {

void ConnectSoundParts(SoundParts& parts);
// The MIDI player stand-in (platform/midi) below the library: its render becomes the own
// mixer's outside source and its module's entries ask the mixer's output rate and the volume
// curve. ConnectSoundParts calls it.
void ConnectMidiPlayer();

}  // namespace ZeDod
