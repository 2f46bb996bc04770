// The sound services of the running player: the sound manager over the library's sound
// layer and the MIDI player, and the system values that read and change what plays (the
// playing BGM and BGS volume and tempo, the three volume corrections, the playing names).
#pragma once

#include <cstdint>
#include <string>

#include "engine/sound/SoundServices.h"

class PlayerSound : public engine::SoundServices {
 public:
  using engine::SoundServices::PlayGameSound;
  void PlayGameSound(int kind, int id, int fade, int positionMs, int tag) override;
  bool LoadSystemSound(int kind, int id) override;
  bool FreeLoadedSound(int kind, int id) override;
  void UpdateSoundManager() override;
  void DeleteAllSoundHandles() override;
  void RenewSoundManager() override;
  void FreeUnusedSounds(int flag) override;
  void StopSoundEffects(int flag) override;
  void ClearSoundLists() override;
  void RestoreMusicAfterReload() override;
  int RegisterSoundByFileName(int kind, int fade, int loopMs, int volume, int tempo,
                              int positionMs, const std::string& text,
                              std::int32_t& recordedVolume) override;
  void ApplyMapSoundVolume(int kind, std::int32_t mapPercent) override;
  void SetSoundVolumeCurve(bool oldCurve) override;
  bool LoadMidiPlayerDll() override;
  void GGS4OpenDevice(int device) override;
  void GGS4Stop() override;
  void GGS4ClearList() override;
};

// System values 95-98 (the playing BGM volume and tempo, BGS volume and frequency, in %):
// true when the kind is one of them.
bool IsPlayingSoundValue(std::int32_t kind);
std::int32_t PlayingSoundValue(std::int32_t kind);
void SetPlayingSoundValue(std::int32_t kind, std::int32_t value);
// The live home of the volume corrections (system values 100-102); null for other kinds.
std::int32_t* SoundCorrectionSetting(std::int32_t kind);
// A correction of the running game was written: the playing music follows it at once.
void ApplySoundCorrection(std::int32_t kind);
// System strings 33 and 34: the playing BGM and BGS file names.
std::string PlayingSoundName(std::int32_t kind);
