/*
 * Fills tables of function pointers so that the library and the sound layer call each other
 * without naming each other directly. The sound entry points go into the caller's table, then the
 * window functions go the other way through a hooks struct, and last the MIDI renderer and the
 * mixer are given each other's functions.
 */
#include "ZeDodSource/ZdSound/Connect/ConnectSoundParts.h"

#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/ZdSound/SoftSound.h"
#include "ZeDodSource/ZdSound/SoundExtras.h"
#include "ZeDodSource/ZdSound/ZdSound.h"
#include "ZeDodSource/ZdSoundConvert/ZdSoundConvert.h"
#include "platform/midi/MidiModule.h"
#include "platform/midi/MidiSynthPlayer.h"

namespace ZeDod {

void ConnectSoundParts(SoundParts& parts) {
  parts.StartPlatformSoundDecoders = StartPlatformSoundDecoders;
  parts.InitializeSoundSystem = InitializeSoundSystem;
  parts.TerminateSoundSystem = TerminateSoundSystem;
  parts.EndPlatformSoundDecoders = EndPlatformSoundDecoders;
  parts.CheckSoundDeviceChange = CheckSoundDeviceChange;
  parts.UpdateStreamSounds = UpdateStreamSounds;
  parts.PruneStoppedSoundsFromPlayingList = PruneStoppedSoundsFromPlayingList;
  parts.DeleteStoppedAutoDeleteSounds = DeleteStoppedAutoDeleteSounds;
  parts.PauseOrResumeAllSounds = PauseOrResumeAllSounds;
  parts.UpdateSoftSoundPlayers = UpdateSoftSoundPlayers;
  parts.PauseOrResumeAllSoftSoundPlayers = PauseOrResumeAllSoftSoundPlayers;
  parts.PrunePlaying3DSounds = PrunePlaying3DSounds;
  parts.UpdateMusicPlayState = UpdateMusicPlayState;
  parts.StopCurrentMusic = StopCurrentMusic;
  // OnMciNotify takes no arguments, so a lambda without captures accepts the slot's two message
  // parameters and drops them.
  parts.OnMciNotify = [](WPARAM, LPARAM) { OnMciNotify(); };
  SoundWindowHooks hooks;
  hooks.ProcessWindowMessages = ProcessWindowMessages;
  hooks.IsWindowActiveOrActivating = IsAppActive;
  hooks.WaitWhileInactive = WaitWhileInactive;
  hooks.LogicalProcessorCount = GetLogicalProcessorCount;
  hooks.LibraryWindowHandle = GetLibraryWindowHandle;
  // Handed over only after all five hooks are filled in.
  SetSoundWindowHooks(hooks);
  ConnectMidiPlayer();
}

void ConnectMidiPlayer() {
  SetOwnMixRenderSource(&zd_midi::RenderInto);
  // The order matters: the output rate query comes first, the volume curve second.
  ZdSetMidiMixerQueries({&GetOwnMixOutputRate, &GetSoundVolumeCurve});
}

}  // namespace ZeDod
