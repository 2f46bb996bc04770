#pragma once

// SDL opens its ALSA output through libasound, which prints every step of a failed device
// search to stderr (sixteen lines on a machine without a sound card). This sends those
// messages to the debug output instead (OutputDebugString: seen with ZD_DEBUG_OUTPUT=1), before
// SDL first touches ALSA. Does nothing where SDL is told to use another driver or libasound is
// not installed.
void ZdRouteAlsaMessagesToDebugOutput();

// Prints, once per process, the one line a user sees when no sound device could be opened.
void ZdReportNoSoundDevice();
