/*
 * Passes the engine's sound requests to the sound manager or, for handles and MIDI devices, to the
 * sound host. Calls that can change the music levels end by copying them to the map. The free
 * functions at the end give numbered game-state kinds access to the playing music's levels and
 * names and to the master volumes. PlayerScreenState reaches the master volumes through
 * SoundCorrectionSetting.
 */
#include "app/PlayerSound.h"

#include "ZeDodSource/ZdSound/ZdSound.h"
#include "engine/core/sound/SoundHost.h"
#include "engine/core/sound/SoundManager.h"
#include "engine/core/sound/SoundState.h"
#include "engine/map/MapWorld.h"

namespace {

using engine::TheSoundManager;

// The map keeps its own copy of the music levels for its music start; it follows the
// manager's after every play.
void ShareMusicLevelsWithMap() {
  // These are copies, not references, so new code that changes either percentage must call this
  // afterwards or the map's music start uses the old level.
  engine::MapScreenValues& map = engine::GetMapWorld().screen;
  map.bgmVolumePercent = engine::SoundSystem().bgmVolumePercent;
  map.bgsVolumePercent = engine::SoundSystem().bgsVolumePercent;
}

// The first four kinds must stay consecutive, because IsPlayingSoundValue tests them as one range.
// 99 belongs to neither group.
constexpr std::int32_t kBgmVolumeValue = 95;
constexpr std::int32_t kBgmTempoValue = 96;
constexpr std::int32_t kBgsVolumeValue = 97;
constexpr std::int32_t kBgsTempoValue = 98;
constexpr std::int32_t kBgmCorrection = 100;
constexpr std::int32_t kBgsCorrection = 101;
constexpr std::int32_t kSeCorrection = 102;

}  // namespace

void PlayerSound::PlayGameSound(int kind, int id, int fade, int positionMs, int tag) {
  TheSoundManager().PlayGameSound(kind, id, fade, positionMs, tag);
  ShareMusicLevelsWithMap();
}

bool PlayerSound::LoadSystemSound(int kind, int id) {
  return TheSoundManager().LoadSystemSound(kind, id);
}

bool PlayerSound::FreeLoadedSound(int kind, int id) {
  return TheSoundManager().FreeLoadedSound(kind, id);
}

void PlayerSound::UpdateSoundManager() { TheSoundManager().UpdateSoundManager(); }

void PlayerSound::DeleteAllSoundHandles() { engine::GetSoundHost().DeleteAllSoundHandles(); }

void PlayerSound::RenewSoundManager() { engine::RenewSoundManager(); }

// Any nonzero flag becomes true here, whereas StopSoundEffects passes its flag on unchanged.
void PlayerSound::FreeUnusedSounds(int flag) { TheSoundManager().FreeUnusedSounds(flag != 0); }

void PlayerSound::StopSoundEffects(int flag) { TheSoundManager().StopSoundEffects(flag); }

void PlayerSound::ClearSoundLists() { TheSoundManager().ClearFrameLists(); }

void PlayerSound::RestoreMusicAfterReload() {
  TheSoundManager().RestoreMusicAfterReload();
  ShareMusicLevelsWithMap();
}

int PlayerSound::RegisterSoundByFileName(int kind, int fade, int loopMs, int volume, int tempo,
                                         int positionMs, const std::string& text,
                                         std::int32_t& recordedVolume) {
  const int id = TheSoundManager().RegisterSoundByFileName(kind, fade, loopMs, volume, tempo,
                                                           positionMs, text);
  // The volume is not part of the manager's return value; it is left in shared state, so it must
  // be read after this registration and before another one.
  recordedVolume = engine::SoundSystem().lastRegisteredVolume;
  return id;
}

void PlayerSound::ApplyMapSoundVolume(int kind, std::int32_t mapPercent) {
  TheSoundManager().RestartVolumeForMap(kind, mapPercent);
  ShareMusicLevelsWithMap();
}

void PlayerSound::SetSoundVolumeCurve(bool oldCurve) {
  ZeDod::SetSoundVolumeCurve(oldCurve ? 1 : 0);
}

// The host reports success as 0, which becomes true here.
bool PlayerSound::LoadMidiPlayerDll() { return engine::GetSoundHost().LoadMidiPlayerDll() == 0; }

void PlayerSound::GGS4OpenDevice(int device) { engine::GetSoundHost().GGS4OpenDevice(device); }

void PlayerSound::GGS4Stop() { engine::GetSoundHost().GGS4Stop(); }

void PlayerSound::GGS4ClearList() { engine::GetSoundHost().GGS4ClearList(); }

bool IsPlayingSoundValue(std::int32_t kind) {
  // Both ends are included: 95 and 98 pass, 94 and 99 do not.
  return kind >= kBgmVolumeValue && kind <= kBgsTempoValue;
}

std::int32_t PlayingSoundValue(std::int32_t kind) {
  const engine::SoundScreenState& screen = engine::SoundScreen();
  switch (kind) {
    case kBgmVolumeValue:
      return screen.currentBgmVolume;
    case kBgmTempoValue:
      return screen.currentBgmTempo;
    case kBgsVolumeValue:
      return screen.currentBgsVolume;
    case kBgsTempoValue:
      return screen.currentBgsTempo;
    default:
      // An unknown kind gives 0, which is also a possible volume, so test with IsPlayingSoundValue
      // first when the difference matters.
      return 0;
  }
}

void SetPlayingSoundValue(std::int32_t kind, std::int32_t value) {
  engine::SoundScreenState& screen = engine::SoundScreen();
  engine::SoundSystemState& system = engine::SoundSystem();
  engine::SoundManager& manager = TheSoundManager();
  switch (kind) {
    case kBgmVolumeValue:
      // Both records take the value before the manager is called, since ApplyMusicVolume receives
      // only the sound kind and no level.
      screen.currentBgmVolume = system.bgmVolumePercent = value;
      manager.ApplyMusicVolume(engine::kSoundBgm);
      break;
    case kBgmTempoValue:
      // Tempo goes to the manager as an argument, and nothing is recorded here, unlike the volume
      // cases.
      manager.ApplyMusicTempo(engine::kSoundBgm, value);
      break;
    case kBgsVolumeValue:
      screen.currentBgsVolume = system.bgsVolumePercent = value;
      manager.ApplyMusicVolume(engine::kSoundBgs);
      break;
    case kBgsTempoValue:
      manager.ApplyMusicTempo(engine::kSoundBgs, value);
      break;
    default:
      // An unknown kind leaves at once, without touching the manager or the map's copy.
      return;
  }
  ShareMusicLevelsWithMap();
}

std::int32_t* SoundCorrectionSetting(std::int32_t kind) {
  engine::SoundScreenState& screen = engine::SoundScreen();
  switch (kind) {
    case kBgmCorrection:
      return &screen.bgmMasterVolume;
    case kBgsCorrection:
      return &screen.bgsMasterVolume;
    case kSeCorrection:
      return &screen.seMasterVolume;
    default:
      // Null tells LiveSetting's callers that the kind has no live field, which sends them to the
      // ordinary store. A wrong non-null pointer would divert that kind's reads and writes.
      return nullptr;
  }
}

void ApplySoundCorrection(std::int32_t kind) {
  // Writing through SoundCorrectionSetting changes only the number; this step makes the manager
  // apply it to the music. A sound effect correction matches neither test, so nothing is done for
  // it here.
  if (kind == kBgmCorrection) TheSoundManager().ApplyMusicVolume(engine::kSoundBgm);
  if (kind == kBgsCorrection) TheSoundManager().ApplyMusicVolume(engine::kSoundBgs);
}

std::string PlayingSoundName(std::int32_t kind) {
  // Names have their own kinds, 33 for BGM and 34 for BGS, apart from the numeric range above;
  // other kinds give an empty string.
  if (kind == 33) return engine::SoundScreen().currentBgmName;
  if (kind == 34) return engine::SoundScreen().currentBgsName;
  return std::string();
}
