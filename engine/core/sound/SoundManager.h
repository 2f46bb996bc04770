// The sound manager: turns System DB sound numbers into loaded sounds of the library, plays
// BGM and BGS with fades and cross-fades (MIDI BGM through the MIDI player), queues sound
// effects, registers sounds by file name into the last ten entries of each sound type, and
// frees what no longer plays. Kinds: 0 BGM, 1 BGS, 2 SE (System DB type kind + 1).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/data/GameFileBytes.h"

class MemoryBudget;

namespace engine {

inline constexpr int kSoundBgm = 0;
inline constexpr int kSoundBgs = 1;
inline constexpr int kSoundSe = 2;
// RegisterSoundByFileName's answer when nothing new was registered.
inline constexpr int kNothingRegistered = -10;
// Loaded sound effects kept at most; above it the least recently used idle one is freed.
inline constexpr int kLoadedEffectLimit = 30;
// The memory the game's sounds may hold together, in bytes (512 MiB): a sound decoded whole
// counts its samples twice (its data and the buffer it plays from), a streamed one the copy of
// its file. Before a load that would pass it is refused, the least recently used idle effects
// of the System database are freed; a load still refused is reported with the bytes held and
// the budget, and the game goes on without the sound.
inline constexpr std::int64_t kSoundMemoryBudget = std::int64_t{512} << 20;
// The budget in force: kSoundMemoryBudget, or the byte count the environment's ZD_SOUND_BUDGET
// gives (tests use a small one).
std::int64_t SoundMemoryBudget();
// Sets the budget in force (0: the environment's or kSoundMemoryBudget again), for tests.
void SetSoundMemoryBudget(std::int64_t bytes);
// The budget itself: what the library's sounds hold (SoundHost::SoundMemoryHeld), made room in
// by the sound manager's idle effects. Reads of sound files ask it for their bytes first.
MemoryBudget& SoundBudget();
// The report of a sound refused for room: the sound file load error, with the path and the
// budget's detail line.
void ReportSoundMemoryRefusal(const std::string& path);

class SoundManager {
 public:
  SoundManager();
  ~SoundManager();
  SoundManager(const SoundManager&) = delete;
  SoundManager& operator=(const SoundManager&) = delete;

  // ---- tables, loading, registration and freeing
  void SizeSoundTables();
  int ResetSoundManager();
  void PrepareSoundTables();
  bool LoadSystemSound(int kind, int index);
  void ParseLoopTags(int handle, const std::uint8_t* image, std::size_t size);
  void LoadSoundByFileName(int kind, int id, const std::string& name);
  int RegisterSoundByFileName(int kind, int fade, int loopMs, int volume, int tempo,
                              int positionMs, const std::string& text);
  void UnloadSoundHandle(int kind, int handle);
  bool FreeLoadedSound(int kind, int index);
  void FreeUnusedSounds(bool all);

  // ---- playback, fades and the effect queue
  void PlayGameSound(int kind, int index, int fade, int positionMs, int tag);
  void UpdateSoundManager();
  void StopSoundEffects(int tag);
  void PlaySystemSoundEffect(int index);
  std::int32_t MidiVolumeCurve(std::int32_t value) const;

  // ---- the playing music's volume and tempo changed from outside (system values)
  // kind 0 BGM, 1 BGS: the target follows the kind's percent x master volume at once.
  void ApplyMusicVolume(int kind);
  void ApplyMusicTempo(int kind, std::int32_t tempo);
  // The map's music start: the kind's level restarts toward master x percent / 100.
  void RestartVolumeForMap(int kind, std::int32_t percent);
  // After the game state was replaced: music played by file name goes back into the first
  // registered slot, and BGM and BGS restart with a fade of 20.
  void RestoreMusicAfterReload();
  // Empties the lists the per-frame step works through: the effect queue and the kept effects.
  void ClearFrameLists();

  // ---- the record
  std::map<std::int32_t, std::int32_t> loadedBgm, loadedBgs, loadedSe;
  std::map<std::int32_t, std::int32_t> loadFrequency;
  std::map<std::int32_t, std::int32_t> loopStartSample;
  std::map<std::int32_t, std::int32_t> loopEndSample;
  std::int32_t previousBgm = 0, currentBgm = 0, previousBgs = 0, currentBgs = 0;
  std::int32_t bgmFadeLeft = -1, bgsFadeLeft = -1;
  std::int32_t bgmFadeLength = -1, bgsFadeLength = -1;
  std::int32_t bgmVolume = 100, bgsVolume = 100;
  std::int32_t bgmTempo = 100, bgsTempo = 100;
  std::int32_t bgmFadeFromVolume = 0, bgsFadeFromVolume = 0;
  std::int32_t bgmStartVolume = 0, bgsStartVolume = 0;
  std::vector<std::int32_t> seQueueHandle, seQueueDelay, seQueueTag;
  std::int32_t seLoadCount = 0;
  std::vector<std::int32_t> bgmIsMidi;
  std::uint8_t currentIsMidi = 0, previousIsMidi = 0;
  std::uint8_t initialised = 0;
  std::int32_t midiListId = 0;
  std::vector<std::int32_t> seKeepList;
  double volumeScale = 2.5;
  // The last play of each loaded effect index (the choice of the effect to free).
  std::map<std::int32_t, std::uint64_t> seLastUse;
  std::uint64_t seUseClock = 0;

  // The loaded-sound map of a kind and the file-name cache of a kind (BGM and BGS share one).
  std::map<std::int32_t, std::int32_t>& LoadedMap(int kind);
  std::map<std::string, std::int32_t>& FileCache(int kind);

 private:
  bool KindSwitchedOff(int kind) const;
  bool IsMidiBgm(int index) const;
  void SetMidiFlag(int index, int value);
  bool InSeQueue(int handle) const;
  // Stops and deletes a handle and forgets it in the kind's map, frequencies and cache.
  void DropHandle(int kind, int handle);
  void EraseFromCache(int kind, int handle);
  void LimitLoadedEffects(int loadedIndex);
  // The least recently played loaded effect of the System database that neither plays nor
  // waits in the queue, other than `keep`; -1 when there is none.
  int LeastRecentlyUsedIdleEffect(int keep);
  // Runs a sound load within the memory budget: freeing idle effects and trying once more when
  // it was refused for room, and reporting the refusal of `path` when it still is. The handle,
  // or -1.
  int LoadWithinBudget(const std::string& path, const std::function<int()>& load);
  // Reads a sound file whole within the memory budget; false after the report when it cannot be
  // read or was refused for room (`missing` reports a file that is not there).
  bool ReadSoundFile(const std::string& path, GameFileBytes& image,
                     const std::function<void()>& missing);
  // Frees the least recently used idle effect for room; false when there is none.
  bool FreeIdleEffectForRoom();
  void SendVolume(int handle, double volume);
  void PlayBgm(int index, int fade, int positionMs);
  void PlayBgs(int index, int fade, int positionMs);
  void PlaySe(int index, int delay, int tag);
  void UpdateBgm();
  void UpdateBgs();
  void UpdateEffectQueue();
  void RemoveQueueEntry(std::size_t i);
};

// The one manager of the running game.
SoundManager& TheSoundManager();
// A freshly constructed manager with its tables sized (every new game).
void RenewSoundManager();
// Destroys the manager's sounds at the end of the program.
void ReleaseSoundManager();

// Text helpers of the manager, exposed for tests.
bool IsMidiFileName(const std::string& name);         // ".mid"/".MID" in the last 5 characters
bool HasImageExtension(const std::string& name);      // ".png"/".jpg" (either case)
// A fade argument as the counters take it: negative counts as 0, the length fits int32.
std::int32_t FadeFrames(std::int32_t fade);

}  // namespace engine
