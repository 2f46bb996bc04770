// The sound manager and the MIDI player. The base is a player without sound: nothing plays,
// and the MIDI player cannot be loaded.
#pragma once

#include "engine/core/SubsystemServices.h"

namespace engine {

class SoundServices : public SubsystemServices {
 public:
  virtual void PlayGameSound(int kind, int id, int fade) { Note("PlayGameSound"); }
  virtual void UpdateSoundManager() { Note("UpdateSoundManager"); }
  virtual void DeleteAllSoundHandles() { Note("DeleteAllSoundHandles"); }
  virtual void RenewSoundManager() { Note("RenewSoundManager"); }
  virtual void FreeUnusedSounds(int flag) { Note("FreeUnusedSounds"); }
  virtual void StopSoundEffects(int flag) { Note("StopSoundEffects"); }
  // Re-registers music played by file name into the System DB slots after a replaced state
  // and restarts the BGM and BGS with a fade.
  virtual void RestoreMusicAfterReload() { Note("RestoreMusicAfterReload"); }
  virtual void SetSoundVolumeCurve(bool oldCurve) { Note("SetSoundVolumeCurve"); }
  virtual bool LoadMidiPlayerDll() { Note("LoadMidiPlayerDll"); return false; }
  virtual void GGS4OpenDevice(int device) { Note("GGS4OpenDevice"); }
  virtual void GGS4Stop() { Note("GGS4Stop"); }
  virtual void GGS4ClearList() { Note("GGS4ClearList"); }
};

}  // namespace engine
