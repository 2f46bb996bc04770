/*
 * Loads, registers and frees the game's sounds and keeps the tables that tie an entry index to a
 * library handle, where 0 means nothing is loaded. An author's entry goes through LoadSystemSound
 * by index; a file name goes through RegisterSoundByFileName into a ring of ten entries, with
 * LoadSoundByFileName leaving the handle in a cache keyed by full path. Both read with
 * ReadSoundFile and load with LoadWithinBudget, which may free idle effects. The caches lie
 * outside the manager object, so a deleted handle must leave the entry map and, for files loaded
 * by name, the cache as well.
 */
#include "engine/core/sound/SoundManager.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "engine/core/EngineServices.h"
#include "engine/core/sound/SoundHost.h"
#include "engine/core/sound/SoundState.h"
#include "engine/data/MemoryBudget.h"

namespace engine {

namespace {

// BGM and BGS share the music cache; SE has its own.
std::map<std::string, std::int32_t> MusicFileCache;
std::map<std::string, std::int32_t> EffectFileCache;

// The slot can be empty: ReleaseSoundManager leaves it null, and TheSoundManager fills it again on
// the next request.
std::unique_ptr<SoundManager>& ManagerSlot() {
  static std::unique_ptr<SoundManager> manager = std::make_unique<SoundManager>();
  return manager;
}

// The format comes from a text table, so a translation has to keep two ints first and the string
// last. A format that uses fewer arguments is fine, as snprintf ignores the extra ones; the text
// is cut at 2047 bytes.
std::string Format(const std::string& format, int a, int b, const std::string& text) {
  char buffer[2048];
  std::snprintf(buffer, sizeof buffer, format.c_str(), a, b, text.c_str());
  return buffer;
}

std::string FormatText(const std::string& format, const std::string& text) {
  char buffer[2048];
  std::snprintf(buffer, sizeof buffer, format.c_str(), text.c_str());
  return buffer;
}

// Looks for the tag anywhere in the last `window` characters, not strictly at the end: with window
// 5, "a.mid2" has the tail ".mid2" and matches. Mixed case such as ".Mid" does not.
bool EndsWithWithin(const std::string& name, std::size_t window, const char* lower,
                    const char* upper) {
  const std::size_t start = name.size() > window ? name.size() - window : 0;
  const std::string tail = name.substr(start);
  return tail.find(lower) != std::string::npos || tail.find(upper) != std::string::npos;
}

// The decimal digits after a tag, as far as they go (capped, never overflowing).
std::int32_t DigitsAt(const std::uint8_t* image, std::size_t from, std::size_t end) {
  std::int64_t value = 0;
  for (std::size_t i = from; i < end && image[i] >= '0' && image[i] <= '9'; ++i) {
    // The cap is applied in each round, so value * 10 stays far inside 64 bits. No digit at all
    // gives 0, which ParseLoopTags takes as no tag.
    value = std::min<std::int64_t>(value * 10 + (image[i] - '0'), INT32_MAX);
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace

bool IsMidiFileName(const std::string& name) { return EndsWithWithin(name, 5, ".mid", ".MID"); }

bool HasImageExtension(const std::string& name) {
  return EndsWithWithin(name, 5, ".png", ".PNG") || EndsWithWithin(name, 5, ".jpg", ".JPG");
}

std::int32_t FadeFrames(std::int32_t fade) {
  // Fade + 1 is the fade's length and must stay a positive int32.
  return std::clamp<std::int32_t>(fade, 0, INT32_MAX - 1);
}

SoundManager::SoundManager() {
  MusicFileCache.clear();
  EffectFileCache.clear();
  // The lambda holds `this`, so the destructor has to take it out under the same key before the
  // object goes.
  SoundBudget().AddReclaimer(this, [this](std::int64_t) { return FreeIdleEffectForRoom(); });
}

// The sounds go with DestroySounds (RenewSoundManager, ReleaseSoundManager): the record that
// lives until the process ends must not call the library after it ended.
SoundManager::~SoundManager() { SoundBudget().RemoveReclaimer(this); }

std::map<std::int32_t, std::int32_t>& SoundManager::LoadedMap(int kind) {
  return kind == kSoundBgm ? loadedBgm : kind == kSoundBgs ? loadedBgs : loadedSe;
}

// Integer division sends kinds 0 and 1 to the music cache and 2 to the effect cache.
std::map<std::string, std::int32_t>& SoundManager::FileCache(int kind) {
  return kind / 2 == 0 ? MusicFileCache : EffectFileCache;
}

// Setting 1 lets effects through, 2 lets BGM and BGS through, 3 both; with any other value both
// count as off.
bool SoundManager::KindSwitchedOff(int kind) const {
  const int setting = GetSoundHost().SoundOutputSetting();
  if (kind == kSoundSe) return setting != 1 && setting != 3;
  return setting != 2 && setting != 3;
}

bool SoundManager::IsMidiBgm(int index) const {
  return index >= 0 && static_cast<std::size_t>(index) < bgmIsMidi.size() &&
         bgmIsMidi[static_cast<std::size_t>(index)] == 1;
}

// Growing fills the gap with 0, so entries in between read as not MIDI. A negative index is
// ignored.
void SoundManager::SetMidiFlag(int index, int value) {
  if (index < 0) return;
  // Registrations may grow the BGM type beyond the size taken at the start.
  if (static_cast<std::size_t>(index) >= bgmIsMidi.size()) bgmIsMidi.resize(index + 1, 0);
  bgmIsMidi[static_cast<std::size_t>(index)] = value;
}

bool SoundManager::InSeQueue(int handle) const {
  return std::find(seQueueHandle.begin(), seQueueHandle.end(), handle) != seQueueHandle.end();
}

// The cache is keyed by path, so finding a handle takes a walk over the whole map, and each path
// that leads to it is removed.
void SoundManager::EraseFromCache(int kind, int handle) {
  std::map<std::string, std::int32_t>& cache = FileCache(kind);
  for (auto it = cache.begin(); it != cache.end();) {
    it = it->second == handle ? cache.erase(it) : std::next(it);
  }
}

void SoundManager::DropHandle(int kind, int handle) {
  SoundHost& host = GetSoundHost();
  std::map<std::int32_t, std::int32_t>& loaded = LoadedMap(kind);
  const int count = host.DataCount(kind + 1);
  // Every index holding it forgets it, so that no entry keeps a deleted handle.
  for (auto& [index, h] : loaded) {
    if (h == handle && index < count) h = 0;
  }
  loadFrequency[handle] = 0;
  host.StopSoundHandle(handle);
  host.DeleteSoundHandle(handle);
  EraseFromCache(kind, handle);
}

void SoundManager::SizeSoundTables() {
  // Twenty entries beyond the present BGM count, all 0: a count of 50 gives 70 flags. A negative
  // count is taken as 0 after the sum.
  bgmIsMidi.assign(static_cast<std::size_t>(std::max(0, GetSoundHost().DataCount(1) + 20)), 0);
  volumeScale = 2.5;
}

// Puts the playing state back to the values its fields are declared with and returns 1. Handles
// are freed while the loaded maps still name them. Afterwards the MIDI flags are all 0 and
// `initialised` is 0 until PrepareSoundTables runs again.
int SoundManager::ResetSoundManager() {
  SizeSoundTables();
  FreeUnusedSounds(true);
  previousBgm = currentBgm = previousBgs = currentBgs = 0;
  bgmFadeLeft = bgsFadeLeft = bgmFadeLength = bgsFadeLength = -1;
  bgmVolume = bgsVolume = 100;
  bgmTempo = bgsTempo = 100;
  initialised = 0;
  currentIsMidi = 0;
  MusicFileCache.clear();
  EffectFileCache.clear();
  seQueueHandle.clear();
  seQueueDelay.clear();
  seQueueTag.clear();
  seKeepList.clear();
  seLastUse.clear();
  seLoadCount = 0;
  return 1;
}

// Reads the MIDI files among the author's BGM entries ahead of play and flags them;
// LoadSystemSound then refuses those entries, since they have no sound handle. An entry whose file
// cannot be read keeps flag 0 and the loop goes on.
void SoundManager::PrepareSoundTables() {
  SoundHost& host = GetSoundHost();
  if (bgmIsMidi.empty()) SizeSoundTables();
  const std::string folder = host.DataFolder();
  for (int h = 0; h < World().registeredSlotBase[kSoundBgm]; ++h) {
    const std::string name = host.ReadString(1, h, 0);
    if (!IsMidiFileName(name)) continue;
    GameFileBytes image;
    if (!ReadSoundFile(folder + name, image, [&] {
          host.ReportError(host.UiText("MIDI読み込みエラー"),
                           Format(host.UiText("[初期化]MIDIファイル Type%d-%d:%s が見つかりません\n"), 1, h, name),
                           "");
        })) {
      continue;
    }
    // The list id is the entry index plus one, as in LoadSoundByFileName: entry 0 gets id 1. The
    // flag below is set even with MIDI switched off, so the entry is still kept away from the
    // sound loader.
    if (host.MidiEnabled()) {
      host.GGS4AddListFromMemory(image.data(), static_cast<int>(image.size()), h + 1);
    }
    SetMidiFlag(h, 1);
  }
  initialised = 1;
}

// Returns true when there is nothing left to do, which is not a promise of a handle: index -1, a
// switched-off kind and a registered slot also give true. False means an invalid argument, a MIDI
// BGM or a failed load.
bool SoundManager::LoadSystemSound(int kind, int index) {
  SoundHost& host = GetSoundHost();
  if (kind < kSoundBgm || kind > kSoundSe) return false;
  if (index == -1 || KindSwitchedOff(kind)) return true;
  // Registered slots get their handle from RegisterSoundByFileName, so they are not loaded here.
  if (index >= World().registeredSlotBase[kind]) return true;
  if (index < 0) return false;
  std::map<std::int32_t, std::int32_t>& loaded = LoadedMap(kind);
  // operator[] creates a missing entry with 0, the same value a freed entry has.
  if (loaded[index] != 0) return true;
  if (kind == kSoundBgm && IsMidiBgm(index)) return false;
  // Both settings are made in either branch before the load, so that a sound does not take over
  // what the previous load of another kind left behind.
  if (kind == kSoundSe) {
    host.SetSoundLoopPointsIgnored(1);
    host.SetSoundCreateType(0);
  } else {
    host.SetSoundLoopPointsIgnored(0);
    host.SetSoundCreateType(2);
  }
  const std::string name = host.ReadString(kind + 1, index, 0);
  const std::string path = host.DataFolder() + name;
  GameFileBytes image;
  if (!ReadSoundFile(path, image, [&] {
        const char* detail =
            name.empty()
                ? "ｼｽﾃﾑDBﾀｲﾌﾟ%d-%d のファイル名を読み込もうとしましたが空欄です。ファイル名を設定してください。"
                : "ｼｽﾃﾑDBﾀｲﾌﾟ%d-%d:%s が見つかりません";
        host.ReportError(host.UiText("音声ファイル読み込みエラー"),
                         Format(host.UiText(detail), kind + 1, index, path), host.ProcessingPoint());
      })) {
    return false;
  }
  // Searches the whole name, unlike IsMidiFileName with its last five characters. BGS and SE are
  // refused here because MIDI goes through the BGM list alone.
  const bool midiName = name.find(".mid") != std::string::npos ||
                        name.find(".MID") != std::string::npos;
  if (kind == kSoundBgs && midiName) {
    host.ReportError(host.UiText("音声ファイル読み込みエラー  BGSにMIDIが設定されています"), name,
                     host.ProcessingPoint());
    return false;
  }
  if (kind == kSoundSe && midiName) {
    host.ReportError(host.UiText("音声ファイル読み込みエラー　SEにMIDIが設定されています"), name,
                     host.ProcessingPoint());
    return false;
  }
  const int size = static_cast<int>(std::min<std::size_t>(image.size(), INT_MAX));
  if (kind == kSoundSe) {
    const int handle = LoadWithinBudget(path, [&] { return host.LoadSoundFromMemory(image.data(), size, 3); });
    if (handle == -1) return false;
    loaded[index] = handle;
    loadFrequency[handle] = host.GetSoundFrequency(handle);
    // Runs after the handle is stored, so that the new effect is counted; its index is passed to
    // keep it from being chosen.
    LimitLoadedEffects(index);
    return true;
  }
  const int handle = LoadWithinBudget(path, [&] { return host.LoadSoundFromMemoryDefault(image.data(), size); });
  if (handle == -1) return false;
  loaded[index] = handle;
  loadFrequency[handle] = host.GetSoundFrequency(handle);
  ParseLoopTags(handle, image.data(), image.size());
  return true;
}

void SoundManager::LimitLoadedEffects(int loadedIndex) {
  // The author's effects that are loaded now (registered slots are freed by their ring).
  const int base = World().registeredSlotBase[kSoundSe];
  // Counted anew at each load instead of trusting seLoadCount, because effects are also freed
  // elsewhere, for example by FreeIdleEffectForRoom.
  auto countLoaded = [&] {
    int n = 0;
    for (const auto& [index, handle] : loadedSe) n += (handle != 0 && index < base) ? 1 : 0;
    return n;
  };
  seLastUse[loadedIndex] = ++seUseClock;
  seLoadCount = countLoaded();
  // With 31 effects loaded one is freed, and the count of 30 ends the loop.
  while (seLoadCount > kLoadedEffectLimit) {
    const int oldest = LeastRecentlyUsedIdleEffect(loadedIndex);
    // Every other effect is busy: keep them all.
    if (oldest < 0 || !FreeLoadedSound(kSoundSe, oldest)) break;
    seLastUse.erase(oldest);
    --seLoadCount;
  }
}

int SoundManager::LeastRecentlyUsedIdleEffect(int keep) {
  // The author's effects only: registered slots are the game's, freed by their ring.
  const int base = World().registeredSlotBase[kSoundSe];
  SoundHost& host = GetSoundHost();
  int oldest = -1;
  std::uint64_t oldestUse = UINT64_MAX;
  for (const auto& [index, handle] : loadedSe) {
    if (handle == 0 || index >= base || index == keep) continue;
    // Only a result above 0 counts as playing here, whereas FreeUnusedSounds spares a handle on
    // any nonzero answer.
    if (InSeQueue(handle) || host.IsSoundHandlePlaying(handle) > 0) continue;
    // An effect without a stamp counts as 0 and goes before those LimitLoadedEffects stamped,
    // whose clock starts at 1. Among equals the lowest index wins, as the map runs in index order
    // and the comparison is strict.
    const std::uint64_t use = seLastUse.count(index) ? seLastUse[index] : 0;
    if (use < oldestUse) {
      oldestUse = use;
      oldest = index;
    }
  }
  return oldest;
}

// Frees one effect per call, and the result tells the budget whether room was made. The effect
// being loaded cannot be picked, since its entry still holds 0 until the load returns.
bool SoundManager::FreeIdleEffectForRoom() {
  // The effects no one plays make way, least recently played first.
  const int oldest = LeastRecentlyUsedIdleEffect(-1);
  if (oldest < 0 || !FreeLoadedSound(kSoundSe, oldest)) return false;
  seLastUse.erase(oldest);
  return true;
}

// `load` may run more than once, so it must be repeatable and leave nothing behind when it fails.
// The returned handle is what callers test: -1 means there is no sound.
int SoundManager::LoadWithinBudget(const std::string& path, const std::function<int()>& load) {
  SoundHost& host = GetSoundHost();
  int handle = -1;
  // The answer is 0 once a handle exists, otherwise the bytes the load asked for when that figure
  // is above 0. BeginSoundLoad and EndSoundLoad have to stay paired around the load, whether it
  // succeeds or not.
  const bool fits = SoundBudget().Run([&](std::int64_t room) -> std::int64_t {
    host.BeginSoundLoad(room);
    handle = load();
    const std::int64_t asked = host.EndSoundLoad();
    if (handle != -1) return 0;
    return asked > 0 ? asked : MemoryBudget::ReadRefused();
  });
  if (!fits) ReportSoundMemoryRefusal(path);
  return handle;
}

bool SoundManager::ReadSoundFile(const std::string& path, GameFileBytes& image,
                                 const std::function<void()>& missing) {
  SoundHost& host = GetSoundHost();
  if (host.ReadWholeFile(path, image)) return true;
  // A refusal for room is told apart from other failures, so that `missing` does not claim a file
  // is absent when it was merely too large for the budget.
  if (host.LastReadRefused()) {
    ReportSoundMemoryRefusal(path);
  } else {
    missing();
  }
  return false;
}

// The bytes held are asked of the host rather than counted here, so code that deletes a handle
// need not tell the budget.
MemoryBudget& SoundBudget() {
  // Lives to the end of the process: the last sound manager lets go of it at the end.
  static MemoryBudget* const budget =
      new MemoryBudget("ZD_SOUND_BUDGET", kSoundMemoryBudget,
                       "memory for sounds: %lld bytes held, %lld more asked, at most %lld",
                       [] { return GetSoundHost().SoundMemoryHeld(); });
  return *budget;
}

// Takes its figures from the budget's last refusal, so call it straight after the read or load
// that failed.
void ReportSoundMemoryRefusal(const std::string& path) {
  MemoryBudget::Refusal refusal;
  SoundBudget().LastRefused(refusal);
  SoundHost& host = GetSoundHost();
  host.ReportError(host.UiText("音声ファイル読み込みエラー"), path + "\n" + SoundBudget().RefusalText(refusal),
                   host.ProcessingPoint());
}

std::int64_t SoundMemoryBudget() { return SoundBudget().Limit(); }

void SetSoundMemoryBudget(std::int64_t bytes) { SoundBudget().SetLimit(bytes); }

// Looks for the tags as plain text in the first 1000 bytes of the file. A missing or zero value
// leaves the handle's entry in the map untouched.
void SoundManager::ParseLoopTags(int handle, const std::uint8_t* image, std::size_t size) {
  const std::size_t end = std::min<std::size_t>(size, 1000);
  std::int32_t start = 0, length = 0;
  auto scan = [&](const std::string& tag, std::int32_t& out) {
    if (end < tag.size()) return;
    // The scan does not stop at a match, so the last tag within the window decides.
    for (std::size_t i = 0; i + tag.size() <= end; ++i) {
      if (std::equal(tag.begin(), tag.end(), image + i)) out = DigitsAt(image, i + tag.size(), end);
    }
  };
  scan("LOOPSTART=", start);
  scan("LOOPLENGTH=", length);
  if (start != 0) loopStartSample[handle] = start;
  if (length != 0) {
    // The file gives a length but the map wants an end: start 1000 and length 500 store 1500. The
    // sum is made in 64 bits and capped, since two int32 values can pass the range.
    loopEndSample[handle] =
        static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{start} + length, INT32_MAX));
  }
}

// Returns nothing: the caller looks the handle up in FileCache under DataFolder() + name. A MIDI
// BGM goes to the player's list and not into the cache, so that lookup finds nothing for it.
void SoundManager::LoadSoundByFileName(int kind, int id, const std::string& name) {
  SoundHost& host = GetSoundHost();
  if (host.CountHardwareSoundBuffers() <= 0) return;
  const std::string path = host.DataFolder() + name;
  const bool midi = IsMidiFileName(name);
  // Set before the cache check, because a cached file may be taking over an entry that was flagged
  // differently.
  if (kind == kSoundBgm) SetMidiFlag(id, midi ? 1 : 0);
  std::map<std::string, std::int32_t>& cache = FileCache(kind);
  if (cache.count(path) != 0) return;
  // An image extension only brings a report; the load is still tried.
  if (HasImageExtension(name)) {
    host.ReportError(host.UiText("音声ファイル読み込みエラー　強制終了の可能性があります"),
                     FormatText(host.UiText("ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」は画像ファイルの可能性があります"), path),
                     "");
  }
  GameFileBytes image;
  if (!ReadSoundFile(path, image, [&] {
        host.ReportError(host.UiText("音声ファイル読み込みエラー"),
                         FormatText(host.UiText("ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」が見つかりません\n"), path), "");
      })) {
    return;
  }
  const int size = static_cast<int>(std::min<std::size_t>(image.size(), INT_MAX));
  if (kind == kSoundBgm && midi) {
    host.GGS4AddListFromMemory(image.data(), size, id + 1);
    return;
  }
  if (kind == kSoundBgm) host.GGS4DeleteListItem(id + 1);
  host.SetSoundLoopPointsIgnored(kind == kSoundSe ? 1 : 0);
  host.SetSoundCreateType(kind == kSoundSe ? 0 : 2);
  const int handle = LoadWithinBudget(path, [&] { return host.LoadSoundFromMemoryDefault(image.data(), size); });
  if (handle == -1) return;
  cache[path] = handle;
  loadFrequency[handle] = host.GetSoundFrequency(handle);
  if (kind == kSoundBgm) ParseLoopTags(handle, image.data(), image.size());
}

// Returns the entry index used, kNothingRegistered when no new entry was needed or possible, or -1
// when a line feed leaves no usable name. `original` may carry up to four lines, name, volume,
// tempo and loop, that override the arguments: "a.ogg\n80\n120" sets volume 80 and tempo 120 and
// keeps loopMs.
int SoundManager::RegisterSoundByFileName(int kind, int fade, int loopMs, int volume, int tempo,
                                          int positionMs, const std::string& original) {
  SoundHost& host = GetSoundHost();
  if (original == "INITIALIZE") {
    // Both music kinds get index -1 while their handles still exist; the reset after it deletes
    // them.
    PlayGameSound(kSoundBgm, -1, 0, 0, -1);
    PlayGameSound(kSoundBgs, -1, 0, 0, -1);
    ResetSoundManager();
    return kNothingRegistered;
  }
  if (kind < kSoundBgm || kind > kSoundSe) return kNothingRegistered;
  EngineWorld& w = World();
  const int type = kind + 1;
  // A type without its ten extra entries has no ring: registering would write the author's
  // entries (or below the first one).
  if (w.registeredSlotBase[kind] < 0) {
    if (host.TestPlay()) {
      char detail[256];
      // These two texts are no keys of the UI text table: they stand as written in either language.
      std::snprintf(detail, sizeof detail, "ｼｽﾃﾑDBﾀｲﾌﾟ%d のデータが10個未満のため、ファイル名で登録できません",
                    type);
      host.ReportError("音声ファイル登録エラー", detail + std::string("\n") + original,
                       host.ProcessingPoint());
    }
    return kNothingRegistered;
  }
  SoundSystemState& system = SoundSystem();
  SoundScreenState& screen = SoundScreen();
  system.lastRegisteredVolume = volume;
  // Brings a stored position into 0 to 9 even when it is negative: -3 gives 7. With base 40 and
  // position 3 the entry is 43, and the table is grown below if it ends before that.
  const int next = ((w.registeredSlotNext[kind] % 10) + 10) % 10;
  const int id = w.registeredSlotBase[kind] + next;
  if (id >= host.DataCount(type)) host.SetDataCount(type, id + 1);

  std::string text;
  // Dropping carriage returns makes CR LF text split like plain LF text.
  for (char c : original) {
    if (c != '\r') text.push_back(c);
  }
  const std::size_t firstFeed = text.find('\n');
  // A feed at position 0 or 1 means a name of at most one character. Text without a feed passes
  // this test.
  if (firstFeed == 0 || firstFeed == 1) return -1;
  std::vector<std::string> lines;
  for (std::size_t from = 0;;) {
    const std::size_t feed = text.find('\n', from);
    lines.push_back(text.substr(from, feed == std::string::npos ? std::string::npos : feed - from));
    if (feed == std::string::npos) break;
    from = feed + 1;
  }
  const std::string name = lines[0];
  // atoi gives 0 for an empty line, so a blank volume line means volume 0, not the argument's
  // value.
  if (lines.size() > 1) system.lastRegisteredVolume = volume = std::atoi(lines[1].c_str());
  if (lines.size() > 2) tempo = std::atoi(lines[2].c_str());
  if (lines.size() > 3) loopMs = std::atoi(lines[3].c_str());

  LoadSoundByFileName(kind, id, name);
  std::map<std::string, std::int32_t>& cache = FileCache(kind);
  const auto found = cache.find(host.DataFolder() + name);
  // 0 covers both a MIDI file and a failed load; the entry is still registered in either case.
  const int handle = found != cache.end() ? found->second : 0;
  // Fade 20 gives 21 and a negative fade gives 1, so the length is at least 1. INT32_MAX is
  // singled out and means the shortest length.
  const int length = fade == INT32_MAX ? 1 : FadeFrames(fade) + 1;

  if (kind == kSoundBgm) {
    // MIDI has no handle, so it is compared by name. The test for 0 keeps a file that failed to
    // load from matching a currentBgm of 0.
    const bool same = currentIsMidi ? screen.currentBgmName == name
                                    : (handle != 0 && handle == currentBgm);
    if (same) {
      // The same music plays on and fades from its present level, which must be saved before
      // bgmVolume takes the new target. Volume 80 with master volume 50 gives a target of 40.
      bgmStartVolume = bgmFadeFromVolume = bgmVolume;
      bgmFadeLeft = bgmFadeLength = length;
      bgmTempo = tempo;
      bgmVolume = static_cast<std::int32_t>(std::int64_t{volume} * screen.bgmMasterVolume / 100);
      if (currentIsMidi) {
        host.GGS4SetMasterTempo(static_cast<float>(tempo * 0.01));
        if (positionMs != 0) {
          host.GGS4Stop();
          host.GGS4Play(midiListId, positionMs, 0);
        }
      } else {
        if (positionMs != 0) {
          host.StopSoundHandle(handle);
          host.SetSoundPositionMs(handle, positionMs);
          host.PlaySoundHandle(handle, kPlayLoop, 0);
        }
        // Tempo is applied to the frequency noted at load, not to the present one, so repeated
        // changes do not pile up: 44100 at tempo 150 gives 66150.
        host.SetSoundFrequency(
            static_cast<int>(std::int64_t{loadFrequency[handle]} * tempo / 100), handle);
      }
      screen.currentBgmVolume = volume;
      screen.currentBgmTempo = tempo;
      return kNothingRegistered;
    }
    loadedBgm[id] = handle;
  } else if (kind == kSoundBgs) {
    if (handle != 0 && handle == currentBgs) {
      bgsStartVolume = bgsFadeFromVolume = bgsVolume;
      bgsFadeLeft = bgsFadeLength = length;
      bgsTempo = tempo;
      bgsVolume = static_cast<std::int32_t>(std::int64_t{volume} * screen.bgsMasterVolume / 100);
      host.SetSoundFrequency(
          static_cast<int>(std::int64_t{tempo} * loadFrequency[handle] / 100), handle);
      screen.currentBgsVolume = volume;
      screen.currentBgsTempo = tempo;
      return kNothingRegistered;
    }
    loadedBgs[id] = handle;
  } else {
    const int old = loadedSe[id];
    // The slot is about to forget this handle while it still sounds, so it is noted in seKeepList,
    // once per handle.
    if (old != 0 && host.IsSoundHandlePlaying(old) > 0 &&
        std::find(seKeepList.begin(), seKeepList.end(), old) == seKeepList.end()) {
      seKeepList.push_back(old);
    }
    loadedSe[id] = handle;
  }

  host.WriteString(type, id, 0, name);
  host.WriteNumber(type, id, 1, volume);
  host.WriteNumber(type, id, 2, tempo);
  if (kind != kSoundSe) host.WriteNumber(type, id, 3, loopMs);
  // Adding 9 modulo 10 steps one slot back around the ring: position 3 blanks slot 2, position 0
  // blanks slot 9. Just the name is cleared; the loaded map is not touched.
  host.WriteString(type, w.registeredSlotBase[kind] + (next + 9) % 10, 0, "");
  w.registeredSlotNext[kind] = (next + 1) % 10;
  return id;
}

// Works from a handle instead of an index. Handle 0, the current BGM or BGS and an effect waiting
// in the queue are left alone without a report.
void SoundManager::UnloadSoundHandle(int kind, int handle) {
  if (handle == 0) return;
  if (kind == kSoundBgm && handle == currentBgm) return;
  if (kind == kSoundBgs && handle == currentBgs) return;
  if (kind == kSoundSe && InSeQueue(handle)) return;
  SoundHost& host = GetSoundHost();
  std::map<std::int32_t, std::int32_t>& loaded = LoadedMap(kind);
  const int count = host.DataCount(kind + 1);
  for (auto& [index, h] : loaded) {
    if (index >= 0 && index < count && h == handle) {
      loadFrequency[handle] = 0;
      h = 0;
      host.StopSoundHandle(handle);
      host.DeleteSoundHandle(handle);
      break;
    }
  }
  EraseFromCache(kind, handle);
}

// Does not ask whether the sound plays or waits in the queue; callers that care choose first, as
// LeastRecentlyUsedIdleEffect does. False means nothing was freed.
bool SoundManager::FreeLoadedSound(int kind, int index) {
  if (index < 0 || kind < kSoundBgm || kind > kSoundSe) return false;
  SoundHost& host = GetSoundHost();
  std::map<std::int32_t, std::int32_t>& loaded = LoadedMap(kind);
  const auto it = loaded.find(index);
  const int handle = it != loaded.end() ? it->second : 0;
  if (handle == 0 || handle == currentBgm || handle == currentBgs) return false;
  host.StopSoundHandle(handle);
  host.DeleteSoundHandle(handle);
  loadFrequency[handle] = 0;
  it->second = 0;
  // Registered files are also in the path cache, which must forget them, or registering the same
  // name later would hand out a deleted handle. Entries loaded by LoadSystemSound are not put
  // there.
  if (index >= World().registeredSlotBase[kind]) {
    std::map<std::string, std::int32_t>& cache = FileCache(kind);
    const auto cached = cache.find(host.DataFolder() + host.ReadString(kind + 1, index, 0));
    if (cached != cache.end()) {
      if (cached->second != handle) {
        host.StopSoundHandle(cached->second);
        host.DeleteSoundHandle(cached->second);
      }
      cache.erase(cached);
    }
  }
  return true;
}

void SoundManager::FreeUnusedSounds(bool all) {
  SoundHost& host = GetSoundHost();
  for (int kind = kSoundBgm; kind <= kSoundSe; ++kind) {
    std::map<std::int32_t, std::int32_t>& loaded = LoadedMap(kind);
    const int count = host.DataCount(kind + 1);
    for (auto& [index, handle] : loaded) {
      if (index < 0 || index >= count || handle == 0) continue;
      if (!all) {
        if (host.IsSoundHandlePlaying(handle) != 0) continue;
        if (kind == kSoundSe && InSeQueue(handle)) continue;
      }
      // `handle` refers into the map and is zeroed below, so the cache cleanup needs its own copy.
      const int h = handle;
      host.DeleteSoundHandle(h);
      loadFrequency[h] = 0;
      handle = 0;
      EraseFromCache(kind, h);
    }
  }
  if (all) {
    // Catches handles the loop did not reach, such as cached ones that no entry within the data
    // count holds.
    host.DeleteAllSoundHandles();
    MusicFileCache.clear();
    EffectFileCache.clear();
  }
}

void SoundManager::RestoreMusicAfterReload() {
  SoundHost& host = GetSoundHost();
  SoundScreenState& screen = SoundScreen();
  EngineWorld& w = World();
  int restart[2] = {-1, -1};
  for (int kind = kSoundBgm; kind <= kSoundBgs; ++kind) {
    const bool bgm = kind == kSoundBgm;
    std::int32_t& current = bgm ? screen.currentBgmIndex : screen.currentBgsIndex;
    const std::int32_t kept = current;
    current = -100;
    const std::string name = bgm ? screen.currentBgmName : screen.currentBgsName;
    const int base = w.registeredSlotBase[kind];
    restart[kind] = kept;
    // An author's entry restarts under its own index; -3 or an index in the ring needs the file
    // put back first. With base 40, index 12 restarts as 12, while 43 is rewritten into entry 40
    // and restarts as 40.
    if (kept != -3 && kept < base) continue;
    restart[kind] = -1;
    if (name.empty() || base < 0) continue;
    const int type = kind + 1;
    host.WriteString(type, base, 0, name);
    host.WriteNumber(type, base, 1, bgm ? screen.currentBgmVolume : screen.currentBgsVolume);
    host.WriteNumber(type, base, 2, bgm ? screen.currentBgmTempo : screen.currentBgsTempo);
    host.WriteNumber(type, base, 3, bgm ? screen.currentBgmLoop : screen.currentBgsLoop);
    LoadSoundByFileName(kind, base, name);
    std::map<std::string, std::int32_t>& cache = FileCache(kind);
    const auto found = cache.find(host.DataFolder() + name);
    LoadedMap(kind)[base] = found != cache.end() ? found->second : 0;
    w.registeredSlotNext[kind] = (w.registeredSlotNext[kind] + 1) % 10;
    restart[kind] = base;
  }
  // The restarts wait until the loop has put both kinds' entries in place.
  PlayGameSound(kSoundBgm, restart[0], 20, 0, -1);
  PlayGameSound(kSoundBgs, restart[1], 20, 0, -1);
}

// Handle, delay and tag lie in separate vectors, so they are emptied together; one left filled
// would pair old values with new handles.
void SoundManager::ClearFrameLists() {
  seQueueHandle.clear();
  seQueueDelay.clear();
  seQueueTag.clear();
  seKeepList.clear();
}

SoundManager& TheSoundManager() {
  std::unique_ptr<SoundManager>& slot = ManagerSlot();
  if (!slot) slot = std::make_unique<SoundManager>();
  return *slot;
}

// Sounds are deleted through the host first, because the destructor only withdraws the reclaimer.
// The old manager goes before the new one is built, and the new constructor empties the path
// caches that still name the deleted handles.
void RenewSoundManager() {
  std::unique_ptr<SoundManager>& slot = ManagerSlot();
  if (slot) GetSoundHost().DeleteAllSoundHandles();
  slot.reset();
  slot = std::make_unique<SoundManager>();
  slot->SizeSoundTables();
}

// The path caches keep their entries here; the constructor of the next manager clears them.
void ReleaseSoundManager() {
  std::unique_ptr<SoundManager>& slot = ManagerSlot();
  if (slot) GetSoundHost().DeleteAllSoundHandles();
  slot.reset();
}

}  // namespace engine
