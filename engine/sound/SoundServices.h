// The sound manager and the MIDI player. The base is a player without sound: nothing plays,
// and the MIDI player cannot be loaded.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/SubsystemServices.h"

namespace engine {

// The volume fields of one music kind (BGM or BGS) in the sound manager.
struct MusicVolumeFields {
  std::int32_t masterVolume = 100;   // bgmMasterVolume / bgsMasterVolume
  std::int32_t volumePercent = 100;  // bgmVolumePercent / bgsVolumePercent (the map's level)
  std::int32_t volume = 0;           // fade target: bgmVolume / bgsVolume
  std::int32_t startVolume = 0;      // bgmStartVolume / bgsStartVolume
  std::int32_t fadeLeft = -1;        // bgmFadeLeft / bgsFadeLeft, -1 = no fade
  std::int32_t fadeLength = 1;       // bgmFadeLength / bgsFadeLength
};

// What ApplyMapSoundVolume does to a kind's fields: the sound moves from its current target
// to master x map percent / 100. A running fade keeps its counters and only takes the new
// target; otherwise the change is a fade of one update. A BGS target never drops to 0, so
// the sound keeps its place in the mixer.
inline void RestartMusicVolumeForMap(MusicVolumeFields& f, int kind, std::int32_t percent) {
  f.startVolume = f.volume;
  f.volumePercent = percent;
  f.volume = f.masterVolume * percent / 100;
  if (kind == 1 && f.volume < 1) f.volume = 1;
  if (f.fadeLeft == -1) f.fadeLeft = f.fadeLength = 1;
}

class SoundServices : public SubsystemServices {
 public:
  // Kind 0 BGM, 1 BGS, 2 SE; id -1 (or 65535) stops; fade frames for BGM and BGS, delay
  // frames for SE. The short form starts at the beginning and plays an SE untagged.
  virtual void PlayGameSound(int kind, int id, int fade) { PlayGameSound(kind, id, fade, 0, -1); }
  virtual void PlayGameSound(int kind, int id, int fade, int positionMs, int tag) {
    Note("PlayGameSound");
  }
  // Loads the System DB sound ahead of its play; false when it cannot be loaded.
  virtual bool LoadSystemSound(int kind, int id) {
    Note("LoadSystemSound");
    return false;
  }
  // Frees the loaded sound of the entry; true when one was freed.
  virtual bool FreeLoadedSound(int kind, int id) {
    Note("FreeLoadedSound");
    return false;
  }
  virtual void UpdateSoundManager() { Note("UpdateSoundManager"); }
  virtual void DeleteAllSoundHandles() { Note("DeleteAllSoundHandles"); }
  virtual void RenewSoundManager() { Note("RenewSoundManager"); }
  virtual void FreeUnusedSounds(int flag) { Note("FreeUnusedSounds"); }
  virtual void StopSoundEffects(int flag) { Note("StopSoundEffects"); }
  // Empties the lists the per-frame step works through (the effect queue and the kept effects),
  // as a load does.
  virtual void ClearSoundLists() { Note("ClearSoundLists"); }
  // Re-registers music played by file name into the System DB slots after a replaced state
  // and restarts the BGM and BGS with a fade.
  virtual void RestoreMusicAfterReload() { Note("RestoreMusicAfterReload"); }
  // Registers a sound file (its text may add volume, tempo and loop lines) in the kind's ring
  // of extra System DB entries: the sound number, -10 when nothing new was registered, -1 for
  // a refused name. `recordedVolume` gets the volume the registration recorded.
  virtual int RegisterSoundByFileName(int kind, int fade, int loopMs, int volume, int tempo,
                                      int positionMs, const std::string& text,
                                      std::int32_t& recordedVolume) {
    Note("RegisterSoundByFileName");
    recordedVolume = volume;
    return -10;
  }
  // The map's music start: the kind's volume restarts toward the map's level
  // (RestartMusicVolumeForMap with the given percentage).
  virtual void ApplyMapSoundVolume(int kind, std::int32_t mapPercent) {
    Note("ApplyMapSoundVolume");
  }
  virtual void SetSoundVolumeCurve(bool oldCurve) { Note("SetSoundVolumeCurve"); }
  virtual bool LoadMidiPlayerDll() { Note("LoadMidiPlayerDll"); return false; }
  virtual void GGS4OpenDevice(int device) { Note("GGS4OpenDevice"); }
  virtual void GGS4Stop() { Note("GGS4Stop"); }
  virtual void GGS4ClearList() { Note("GGS4ClearList"); }
};

}  // namespace engine
