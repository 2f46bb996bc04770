// The MIDI player module "GuruGuruSMF4.dll" among the platform's built-in modules: after
// ZdRegisterMidiModule, LoadLibraryW finds it by that name and GetProcAddress its entry
// points (GGS4.h). The last FreeLibrary closes the device and empties the list.
#pragma once

void ZdRegisterMidiModule();

// What the entry points ask of the mixer above the stand-in, given by the sound library's
// connect step: the output rate GGS4OpenDevice starts the synthesiser at and the volume curve
// GGS4SetMasterVolume applies. An empty query answers 0 (44100 Hz, the newer curve).
struct ZdMidiMixerQueries {
  int (*OutputRate)() = nullptr;
  int (*VolumeCurve)() = nullptr;
};
void ZdSetMidiMixerQueries(const ZdMidiMixerQueries& queries);
