// The MIDI player module "GuruGuruSMF4.dll" among the platform's built-in modules: after
// ZdRegisterMidiModule, LoadLibraryW finds it by that name and GetProcAddress its entry
// points (GGS4.h). The last FreeLibrary closes the device and empties the list.
#pragma once

void ZdRegisterMidiModule();
