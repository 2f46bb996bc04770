// The sound fields of the game state that the sound manager reads and keeps up to date: the
// saved screen-state part (what plays, its names, volumes and the master volumes), which is a
// member of the running screen state, and the unsaved system-state part.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

struct SoundScreenState {
  std::int32_t currentBgmIndex = -1;  // -1 none
  std::int32_t currentBgsIndex = -1;
  std::int32_t bgmMasterVolume = 100;  // percent (system values 100-102)
  std::int32_t bgsMasterVolume = 100;
  std::int32_t seMasterVolume = 100;
  std::string currentBgmName;
  std::string currentBgsName;
  std::int32_t currentBgmVolume = 100;
  std::int32_t currentBgmTempo = 100;
  std::int32_t currentBgmLoop = 0;
  std::int32_t currentBgsVolume = 100;
  std::int32_t currentBgsTempo = 100;
  std::int32_t currentBgsLoop = 0;
};

struct SoundSystemState {
  std::int32_t midiCurrentList = 0;
  std::uint8_t MidiPaused = 0;
  std::int32_t bgmVolumePercent = 100;
  std::int32_t bgsVolumePercent = 100;
  std::int32_t lastRegisteredVolume = 100;
};

// The running screen state's sound fields once installed (SetSoundScreen); a record of its own
// before, and again after SetSoundScreen(nullptr).
SoundScreenState& SoundScreen();
void SetSoundScreen(SoundScreenState* screen);
SoundSystemState& SoundSystem();
// Both back to the state of a fresh game.
void ResetSoundGameState();

// What a save keeps as the playing BGM (kind 0) or BGS (kind 1): the System DB number, or -3
// for none and for a sound registered by file name (the last ten entries of the type).
std::int32_t SavedMusicId(int kind, std::int32_t dataCount);

}  // namespace engine
