// Sound as the library's start, end, message pump and window reach it. A fresh table plays
// nothing, so there is nothing to start, stream, prune, pause or end; ConnectSoundParts
// (ZdSound/Connect) fills every slot: the platform decoders' start and end, the sound
// system's start and end, the device check, the stream and soft-sound refills, the pruning of
// stopped and 3D sounds, the music state, the pause on deactivation and the MCI notice.
#pragma once

#include "platform/base/WinTypes.h"

namespace ZeDod {

struct SoundParts {
  int (*StartPlatformSoundDecoders)() = [] { return 0; };
  int (*InitializeSoundSystem)() = [] { return 0; };
  int (*TerminateSoundSystem)() = [] { return 0; };
  int (*EndPlatformSoundDecoders)() = [] { return 0; };
  int (*StopCurrentMusic)() = [] { return 0; };
  int (*UpdateStreamSounds)() = [] { return 0; };
  int (*UpdateSoftSoundPlayers)() = [] { return 0; };
  int (*PrunePlaying3DSounds)() = [] { return 0; };
  int (*PruneStoppedSoundsFromPlayingList)() = [] { return 0; };
  int (*DeleteStoppedAutoDeleteSounds)() = [] { return 0; };
  int (*UpdateMusicPlayState)() = [] { return 0; };
  int (*CheckSoundDeviceChange)() = [] { return 0; };
  int (*PauseOrResumeAllSounds)(int pause) = [](int) { return 0; };
  int (*PauseOrResumeAllSoftSoundPlayers)(int pause) = [](int) { return 0; };
  void (*OnMciNotify)(WPARAM wParam, LPARAM lParam) = [](WPARAM, LPARAM) {};
};

}  // namespace ZeDod
