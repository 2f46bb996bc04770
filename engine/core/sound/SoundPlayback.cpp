// The playing side of the sound manager: starting and stopping music with fades, the
// per-frame fade steps, and the sound-effect queue.
#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/core/EngineServices.h"
#include "engine/core/sound/SoundHost.h"
#include "engine/core/sound/SoundManager.h"
#include "engine/core/sound/SoundState.h"
#include "engine/sound/SoundServices.h"

namespace engine {

namespace {

// A field of 0 counts as 100 percent, so an entry whose volume was left at 0 plays at full level;
// 35 stays 35.
int EntryPercent(int value) { return value == 0 ? 100 : value; }

// The product is formed in 64 bits and clamped, so large script values saturate instead of
// overflowing. Division drops the fraction: 33 at 50 percent gives 16.
std::int32_t Scaled(std::int64_t volume, std::int64_t percent) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(volume * percent / 100, INT32_MIN,
                                                             INT32_MAX));
}

// Converting NaN or an out-of-range double to an integer is undefined in C++, so NaN becomes 0 and
// the rest is clamped before the cast.
std::int32_t Truncate(double value) {
  if (!(value == value)) return 0;
  return static_cast<std::int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}

// Tempo is a percentage of the rate the sound was loaded with: 44100 at 150 gives 66150.
std::int32_t Frequency(std::int32_t loadFrequency, std::int32_t tempo) {
  return Scaled(loadFrequency, tempo);
}

}  // namespace

// Above edit version 210 only the part below -110 is halved: -127 becomes -127 + 8 = -119, and
// -100 stays as it is. Up to 210 every value of 0 or less is halved, so -127 becomes -63.
std::int32_t SoundManager::MidiVolumeCurve(std::int32_t v) const {
  if (GetSoundHost().EditVersion() > 210) return v < -110 ? v - (v + 110) / 2 : v;
  return v <= 0 ? v / 2 : v;
}

// Volumes are kept on the data scale and multiplied only here. volumeScale is set at the top of
// UpdateSoundManager; at 2.5 a volume of 100 is sent as 250.
void SoundManager::SendVolume(int handle, double volume) {
  GetSoundHost().SetSoundVolume255(Truncate(volume * volumeScale), handle);
}

// For music, fade is the length of the crossfade. For sound effects the same argument is a delay
// before the start or stop, and a negative index means stop the effects with this tag.
void SoundManager::PlayGameSound(int kind, int index, int fade, int positionMs, int tag) {
  SoundHost& host = GetSoundHost();
  SoundScreenState& screen = SoundScreen();
  if (kind < kSoundBgm || kind > kSoundSe) return;
  if (KindSwitchedOff(kind)) {
    // A switched-off kind plays nothing, but the requested music number is still recorded as the
    // current one. Sound effects leave no such trace.
    if (kind != kSoundSe && index >= -1) {
      (kind == kSoundBgm ? screen.currentBgmIndex : screen.currentBgsIndex) = index;
    }
    return;
  }
  // 65535 is treated as -1, the stop request.
  if (index == 65535) index = -1;
  if (initialised == 0) PrepareSoundTables();
  if (host.CountHardwareSoundBuffers() <= 0) return;
  if (kind == kSoundBgm) {
    PlayBgm(index, FadeFrames(fade), positionMs);
  } else if (kind == kSoundBgs) {
    PlayBgs(index, FadeFrames(fade), positionMs);
  } else if (index >= 0) {
    PlaySe(index, fade, tag);
  } else if (fade == 0) {
    StopSoundEffects(tag);
  } else {
    // A handle of -1 marks a delayed stop request in the queue. UpdateEffectQueue carries it out
    // for the stored tag once its delay has run down to 0.
    seQueueHandle.push_back(-1);
    seQueueDelay.push_back(std::max(fade, 0));
    seQueueTag.push_back(tag);
  }
}

// Starting a track only prepares the change: the new sound begins silent, the old one moves to
// previousBgm, and UpdateBgm moves the two volumes against each other while bgmFadeLeft counts
// down.
void SoundManager::PlayBgm(int index, int fade, int positionMs) {
  SoundHost& host = GetSoundHost();
  SoundScreenState& screen = SoundScreen();
  SoundSystemState& system = SoundSystem();
  // The extra frame keeps the length above 0 even without a fade. With fade 0 the first update
  // still sends the old volume in full, and the update at 0 left sends the new volume and releases
  // the old sound.
  const int length = fade + 1;
  // A request for the track that is already current does not restart it. Only a nonzero positionMs
  // jumps to that place; in both cases the volume percentage is read again from the entry.
  if (index == screen.currentBgmIndex) {
    if (index <= -1) return;
    if (positionMs != 0) {
      if (currentIsMidi) {
        host.GGS4Stop();
        host.GGS4Play(midiListId, positionMs, 0);
      } else if (currentBgm != 0) {
        host.StopSoundHandle(currentBgm);
        host.SetSoundPositionMs(currentBgm, positionMs);
        host.PlaySoundHandle(currentBgm, kPlayLoop, 0);
      }
    }
    system.bgmVolumePercent = EntryPercent(host.ReadNumber(1, index, 1));
    return;
  }
  const int newHandle = index >= 0 && loadedBgm.count(index) ? loadedBgm[index] : 0;
  // Only one outgoing track is tracked, so one still fading from an earlier change is silenced and
  // unloaded now. It is spared when the new request is for that same handle, which would otherwise
  // be released just before use.
  if (previousBgm != 0 && previousBgm != newHandle) {
    host.SetSoundVolume255(0, previousBgm);
    UnloadSoundHandle(kSoundBgm, previousBgm);
  }
  // A MIDI song still fading out from an earlier change is stopped here. If the current music is
  // MIDI too, the player is left running, since both share it.
  if (previousIsMidi && !currentIsMidi) {
    host.GGS4Stop();
    host.WaitMilliseconds(1);
  }
  // Both fields must move before the branches below overwrite the current ones; UpdateBgm reads
  // the pair to know what to fade out and by which route.
  previousIsMidi = currentIsMidi;
  previousBgm = currentBgm;

  if (index == -1) {
    // The old target volume is saved before it is overwritten, because the fade-out starts from
    // it.
    bgmFadeFromVolume = bgmVolume;
    bgmVolume = 0;
    currentIsMidi = 0;
    const int old = screen.currentBgmIndex;
    // Without a fade, a sound below the registered slots is deleted at once. A registered one
    // keeps its handle here and leaves through the one-step fade in UpdateBgm.
    if (fade == 0 && old >= 0) {
      const int h = loadedBgm.count(old) ? loadedBgm[old] : 0;
      if (h != 0 && old < World().registeredSlotBase[kSoundBgm]) {
        host.StopSoundHandle(h);
        host.DeleteSoundHandle(h);
        // The handle is gone: it no longer fades out.
        if (previousBgm == h) previousBgm = 0;
      }
      // The table entry is cleared so that a later lookup of this number does not return the old
      // handle.
      if (h != 0) loadFrequency[h] = 0;
      loadedBgm[old] = 0;
    }
    screen.currentBgmIndex = -1;
    currentBgm = 0;
    bgmFadeLeft = bgmFadeLength = length;
    bgmStartVolume = 0;
    screen.currentBgmName.clear();
    return;
  }
  screen.currentBgmIndex = index;
  if (index < -1) return;

  const int volumeField = host.ReadNumber(1, index, 1);
  const int tempoField = host.ReadNumber(1, index, 2);
  const int loopField = host.ReadNumber(1, index, 3);
  if (IsMidiBgm(index)) {
    if (!host.MidiEnabled()) return;
    currentIsMidi = 1;
    currentBgm = 0;
    bgmFadeFromVolume = bgmVolume;
    // The song starts at the lowest level sent anywhere here, -127, and UpdateBgm raises it from
    // the next update on.
    host.GGS4SetMasterVolume(-127);
    bgmTempo = EntryPercent(tempoField);
    host.GGS4SetMasterTempo(static_cast<float>(bgmTempo * 0.01));
    bgmVolume = Scaled(EntryPercent(volumeField), screen.bgmMasterVolume);
    system.bgmVolumePercent = EntryPercent(volumeField);
    bgmStartVolume = 0;
    bgmFadeLeft = bgmFadeLength = length;
    // For MIDI entries the loop field holds a key shift instead of a loop position, limited to 24
    // steps either way. That is why currentBgmLoop is stored as 0 below.
    const int keyShift = std::clamp(loopField, -24, 24);
    midiListId = index + 1;
    host.GGS4Play(index + 1, positionMs, keyShift);
    // A song with volume 0 is paused right after its start instead of playing on unheard.
    // MidiPaused lets UpdateBgm resume it when the volume rises again.
    if (bgmVolume == 0) {
      host.GGS4Pause();
      system.MidiPaused = 1;
    } else {
      system.MidiPaused = 0;
    }
    screen.currentBgmName = host.ReadString(1, index, 0);
    screen.currentBgmVolume = EntryPercent(volumeField);
    screen.currentBgmTempo = bgmTempo;
    screen.currentBgmLoop = 0;
    system.midiCurrentList = index + 1;
    return;
  }

  currentIsMidi = 0;
  if (!LoadSystemSound(kSoundBgm, index)) {
    // The error is reported; the music that plays goes on at its level.
    screen.currentBgmTempo = bgmTempo;
    screen.currentBgmLoop = loopField;
    return;
  }
  const int h = loadedBgm[index];
  // A load that succeeds without giving a handle is handled as a stop: the index goes back to -1
  // and the former track fades out.
  if (h == 0) {
    screen.currentBgmIndex = -1;
    bgmFadeFromVolume = bgmVolume;
    bgmVolume = 0;
    currentBgm = 0;
    bgmStartVolume = 0;
    // The music that played fades out as at a stop.
    bgmFadeLeft = bgmFadeLength = length;
    system.bgmVolumePercent = 0;
    screen.currentBgmName.clear();
    return;
  }
  currentBgm = h;
  // The order matters: the outgoing level must be taken from bgmVolume before the new target
  // replaces it.
  bgmFadeFromVolume = bgmVolume;
  bgmVolume = Scaled(EntryPercent(volumeField), screen.bgmMasterVolume);
  system.bgmVolumePercent = EntryPercent(volumeField);
  bgmStartVolume = 0;
  bgmFadeLeft = bgmFadeLength = length;
  // A loop field other than 0 is a loop start in milliseconds and takes precedence. Otherwise the
  // sample positions kept for this handle apply, and without them the loop goes back to 0.
  if (loopField != 0) {
    host.SetSoundLoopBackMs(h, loopField);
  } else {
    if (loopStartSample.count(h)) {
      host.SetSoundLoopBackSample(h, loopStartSample[h]);
    } else {
      host.SetSoundLoopBackMs(h, 0);
    }
    if (loopEndSample.count(h)) host.SetSoundLoopEndSample(h, loopEndSample[h]);
  }
  // With no tempo set, -1 is passed instead of a computed rate, while bgmTempo records 100.
  int frequency = -1;
  if (tempoField < 1) {
    bgmTempo = 100;
  } else {
    bgmTempo = tempoField;
    frequency = Frequency(loadFrequency[h], tempoField);
  }
  host.SetSoundFrequency(frequency, h);
  // When the new entry shares its handle with the track that was playing, the sound is neither
  // muted nor started again here, unless positionMs asks for a jump.
  if (h != previousBgm) host.SetSoundVolume255(0, h);
  if (positionMs > 0) {
    host.SetSoundPositionMs(h, positionMs);
    host.PlaySoundHandle(h, kPlayLoop, 0);
  } else if (h != previousBgm) {
    host.PlaySoundHandle(h, kPlayLoop, 1);
  }
  screen.currentBgmName = host.ReadString(1, index, 0);
  screen.currentBgmVolume = EntryPercent(volumeField);
  screen.currentBgmTempo = bgmTempo;
  screen.currentBgmLoop = loopField;
}

// Works like PlayBgm without the MIDI route, but a request for the current index returns at once,
// so neither position nor volume is touched.
void SoundManager::PlayBgs(int index, int fade, int positionMs) {
  SoundHost& host = GetSoundHost();
  SoundScreenState& screen = SoundScreen();
  SoundSystemState& system = SoundSystem();
  const int length = fade + 1;
  if (index == screen.currentBgsIndex) return;
  const int newHandle = index >= 0 && loadedBgs.count(index) ? loadedBgs[index] : 0;
  if (previousBgs != 0 && !(index >= 0 && previousBgs == newHandle)) {
    host.SetSoundVolume255(0, previousBgs);
    UnloadSoundHandle(kSoundBgs, previousBgs);
  }
  previousBgs = currentBgs;
  const int volumeField = index >= 0 ? host.ReadNumber(2, index, 1) : 0;
  const int tempoField = index >= 0 ? host.ReadNumber(2, index, 2) : 0;
  const int loopField = index >= 0 ? host.ReadNumber(2, index, 3) : 0;
  // The load comes before currentBgsIndex or the fade fields change. After a failure the old
  // number stays current, and another request for the same index gets past the early return and
  // tries again.
  if (index >= 0 && !LoadSystemSound(kSoundBgs, index)) {
    // The error is reported; the sound that plays goes on at its level.
    screen.currentBgsTempo = bgsTempo;
    screen.currentBgsLoop = loopField;
    return;
  }
  if (index == -1) {
    bgsFadeFromVolume = bgsVolume;
    bgsVolume = 0;
    const int old = screen.currentBgsIndex;
    if (fade == 0 && old >= 0) {
      const int h = loadedBgs.count(old) ? loadedBgs[old] : 0;
      if (h != 0 && old < World().registeredSlotBase[kSoundBgs]) {
        host.StopSoundHandle(h);
        host.DeleteSoundHandle(h);
        if (previousBgs == h) previousBgs = 0;
      }
      loadedBgs[old] = 0;
    }
    screen.currentBgsIndex = -1;
    currentBgs = 0;
    bgsFadeLeft = bgsFadeLength = length;
    bgsStartVolume = 0;
    screen.currentBgsName.clear();
    return;
  }
  const int h = index >= 0 && loadedBgs.count(index) ? loadedBgs[index] : 0;
  // Besides a load without a handle, an index below -1 ends up here; both fade the current sound
  // out as a stop does.
  if (h == 0) {
    screen.currentBgsIndex = -1;
    bgsFadeFromVolume = bgsVolume;
    bgsVolume = 0;
    currentBgs = 0;
    bgsFadeLeft = bgsFadeLength = length;
    bgsStartVolume = 0;
    system.bgsVolumePercent = screen.currentBgsVolume;
    screen.currentBgsName.clear();
    return;
  }
  screen.currentBgsIndex = index;
  currentBgs = h;
  bgsFadeFromVolume = bgsVolume;
  bgsStartVolume = 0;
  // The target is at least 1, however small the product: 5 percent of a master volume of 10 gives
  // 0 and is raised to 1.
  bgsVolume = std::max(1, Scaled(EntryPercent(volumeField), screen.bgsMasterVolume));
  system.bgsVolumePercent = EntryPercent(volumeField);
  bgsFadeLeft = bgsFadeLength = length;
  if (loopField != 0) {
    host.SetSoundLoopBackMs(h, loopField);
  } else if (loopStartSample.count(h)) {
    host.SetSoundLoopBackSample(h, loopStartSample[h]);
  } else {
    host.SetSoundLoopBackMs(h, 0);
  }
  int frequency = -1;
  if (tempoField != 0) {
    bgsTempo = tempoField;
    frequency = Frequency(loadFrequency[h], tempoField);
  } else {
    bgsTempo = 100;
  }
  host.SetSoundFrequency(frequency, h);
  if (positionMs >= 1) {
    host.SetSoundPositionMs(h, positionMs);
    host.PlaySoundHandle(h, kPlayLoop, 0);
  } else {
    host.PlaySoundHandle(h, kPlayLoop, 1);
  }
  // The sound begins at volume 0, and UpdateBgs brings it up over the fade.
  host.SetSoundVolume255(0, h);
  screen.currentBgsName = host.ReadString(2, index, 0);
  screen.currentBgsVolume = volumeField;
  screen.currentBgsTempo = bgsTempo;
  screen.currentBgsLoop = loopField;
}

void SoundManager::PlaySe(int index, int delay, int tag) {
  SoundHost& host = GetSoundHost();
  SoundScreenState& screen = SoundScreen();
  // With the master volume at 0 an effect is neither loaded nor queued.
  if (screen.seMasterVolume <= 0) return;
  LoadSystemSound(kSoundSe, index);
  const int h = loadedSe.count(index) ? loadedSe[index] : 0;
  // An effect that could not be loaded plays nothing; a queued -1 would read as a stop
  // request of its tag.
  if (h <= 0) return;
  // The rising counter gives each effect a stamp, so a higher number means a more recent use.
  seLastUse[index] = ++seUseClock;
  // Tag 0 plays the shared loaded handle. Any other tag gets a duplicate of its own, which can be
  // stopped apart from other plays of the effect and has to be deleted when its queue entry goes.
  const int handle = tag == 0 ? h : host.DuplicateSoundHandle(h);
  if (handle <= 0) return;
  // Handle, delay and tag lie at the same position in three vectors, so entries must be added and
  // removed in all three together. UpdateEffectQueue starts the sound; nothing plays here yet.
  seQueueHandle.push_back(handle);
  seQueueDelay.push_back(std::max(delay, 0));
  seQueueTag.push_back(tag);
  const int v = host.ReadNumber(3, index, 1);
  // A volume of 0 in the entry means the master volume itself. Otherwise the result is at least 1:
  // 50 with a master of 40 gives 20, and 1 with 40 gives 1 instead of 0.
  const int volume = v != 0 ? std::max(1, Scaled(v, screen.seMasterVolume)) : screen.seMasterVolume;
  SendVolume(handle, volume);
  const int t = host.ReadNumber(3, index, 2);
  // The rate is looked up under the loaded handle h, not under the duplicate, for which this
  // method stores none.
  host.SetSoundFrequency(t != 0 ? Frequency(loadFrequency[h], t) : -1, handle);
}

void SoundManager::StopSoundEffects(int tag) {
  SoundHost& host = GetSoundHost();
  // Removal shifts the following entries down, so i advances only past entries that stay.
  for (std::size_t i = 0; i < seQueueHandle.size();) {
    if (tag == -1 || seQueueTag[i] == tag) {
      const int handle = seQueueHandle[i];
      if (handle > 0) {
        host.StopSoundHandle(handle);
        // Only duplicates are deleted; the handle of a tag 0 entry belongs to loadedSe and stays
        // loaded.
        if (seQueueTag[i] != 0) host.DeleteSoundHandle(handle);
      }
      RemoveQueueEntry(i);
    } else {
      ++i;
    }
  }
  // Tag 0 and tag -1 go beyond the queue and also stop the loaded effects and those on the keep
  // list. Other tags concern only their own queue entries.
  if (tag != 0 && tag != -1) return;
  const int count = host.DataCount(3);
  for (const auto& [index, handle] : loadedSe) {
    if (index >= 0 && index < count && handle != 0) host.StopSoundHandle(handle);
  }
  for (int handle : seKeepList) {
    if (host.IsSoundHandlePlaying(handle) > 0) host.StopSoundHandle(handle);
  }
  seKeepList.clear();
}

// Entries without a name are skipped. Tag -1 is not 0, so the effect plays on a duplicate handle.
void SoundManager::PlaySystemSoundEffect(int index) {
  if (index >= 0 && !GetSoundHost().ReadString(3, index, 0).empty()) {
    PlayGameSound(kSoundSe, index, 0, 0, -1);
  }
}

void SoundManager::RemoveQueueEntry(std::size_t i) {
  seQueueHandle.erase(seQueueHandle.begin() + static_cast<std::ptrdiff_t>(i));
  seQueueDelay.erase(seQueueDelay.begin() + static_cast<std::ptrdiff_t>(i));
  seQueueTag.erase(seQueueTag.begin() + static_cast<std::ptrdiff_t>(i));
}

void SoundManager::UpdateSoundManager() {
  // This must come before the three updates, since SendVolume uses the factor for whatever they
  // send.
  volumeScale = GetSoundHost().EditVersion() > 210 ? 2.5 : 1.0;
  UpdateBgm();
  UpdateBgs();
  UpdateEffectQueue();
}

// Runs one step of the crossfade. With 10 frames in all and 5 left, a target of 80 is sent as 40,
// while an old level of 60 is down to 30.
void SoundManager::UpdateBgm() {
  // -1 means that no fade is running; 0 still has its final step to do.
  if (bgmFadeLeft == -1) return;
  SoundHost& host = GetSoundHost();
  SoundScreenState& screen = SoundScreen();
  SoundSystemState& system = SoundSystem();
  const std::int64_t R = bgmFadeLeft;
  const std::int64_t L = std::max(bgmFadeLength, 1);
  const double rest = static_cast<double>(R) / static_cast<double>(L);
  const double done = static_cast<double>(L - R) / static_cast<double>(L);
  const double out = std::trunc(rest * bgmFadeFromVolume);
  const double in = static_cast<double>(R * bgmStartVolume / L) + std::trunc(done * bgmVolume);
  auto midiFadeOut = [&] {
    // The MIDI fade drops by 127 over its whole length. From volume 100 the start is -12.7, and at
    // the halfway point -76.2, cut to -76 before the curve is applied.
    const double value = (bgmFadeFromVolume - 110) * 1.27 - static_cast<double>(L - R) * 127 / L;
    host.GGS4SetMasterVolume(MidiVolumeCurve(Truncate(value)));
    if (R == 0) host.GGS4Stop();
  };
  if (screen.currentBgmIndex == -1) {
    if (previousIsMidi) {
      midiFadeOut();
    } else if (previousBgm != 0) {
      SendVolume(previousBgm, out);
      if (R == 0) host.StopSoundHandle(previousBgm);
    }
  } else {
    if (previousIsMidi) {
      // There is a single MIDI master volume, so from one song to the next only the new song's
      // fade-in may set it.
      if (!currentIsMidi) midiFadeOut();
    } else {
      // If both names refer to one handle, the outgoing one is forgotten; otherwise the same sound
      // would be faded both ways and then released while it plays.
      if (previousBgm == currentBgm) previousBgm = 0;
      if (previousBgm != 0) SendVolume(previousBgm, out);
    }
    if (currentIsMidi) {
      // While frames are left the song keeps running even towards volume 0. Once the fade is done
      // and either volume is 0, it is paused, and a later fade with a nonzero target resumes it.
      if ((bgmVolume != 0 && screen.bgmMasterVolume != 0) || R != 0) {
        if (system.MidiPaused && bgmVolume != 0) {
          host.GGS4Restart();
          system.MidiPaused = 0;
        }
        const double value =
            (done * bgmVolume + static_cast<double>(R * bgmStartVolume) / L - 110) * 1.27;
        host.GGS4SetMasterVolume(MidiVolumeCurve(Truncate(value)));
      } else if (!system.MidiPaused) {
        host.GGS4Pause();
        system.MidiPaused = 1;
      }
    } else if (currentBgm != 0) {
      SendVolume(currentBgm, in);
    }
  }
  // The outgoing handle is released only in the final step, after its last volume was sent.
  if (R == 0 && previousBgm != 0 && previousBgm != currentBgm) {
    DropHandle(kSoundBgm, previousBgm);
    previousBgm = 0;
  }
  // The count stops at 0 before it becomes -1, so the step with the exact end volumes runs even
  // when a long frame overshoots: 1 left minus 3 ticks gives 0, not -2.
  bgmFadeLeft = R > 0 ? static_cast<std::int32_t>(std::max<std::int64_t>(0, R - host.FrameTicks()))
                      : -1;
}

// The same countdown as in UpdateBgm, with plain sounds only. After a failed load previousBgs may
// equal currentBgs, and clearing it keeps the playing sound from being faded out.
void SoundManager::UpdateBgs() {
  if (bgsFadeLeft == -1) return;
  SoundHost& host = GetSoundHost();
  const std::int64_t R = bgsFadeLeft;
  const std::int64_t L = std::max(bgsFadeLength, 1);
  const double rest = static_cast<double>(R) / static_cast<double>(L);
  const double done = static_cast<double>(L - R) / static_cast<double>(L);
  if (previousBgs == currentBgs) previousBgs = 0;
  if (previousBgs != 0) SendVolume(previousBgs, std::trunc(rest * bgsFadeFromVolume));
  if (currentBgs != 0) {
    const double in = done * bgsVolume + static_cast<double>(R * bgsStartVolume) / L;
    SendVolume(currentBgs, std::trunc(in));
  }
  if (R == 0 && previousBgs != 0) {
    DropHandle(kSoundBgs, previousBgs);
    previousBgs = 0;
  }
  bgsFadeLeft = R > 0 ? static_cast<std::int32_t>(std::max<std::int64_t>(0, R - host.FrameTicks()))
                      : -1;
}

// The delay is also the state of an entry: above 0 it waits, at 0 it starts in this update, below
// 0 it has started. With one tick per frame, a delay of 2 goes to 1, then 0, plays in the third
// update and becomes -1.
void SoundManager::UpdateEffectQueue() {
  SoundHost& host = GetSoundHost();
  for (std::size_t i = 0; i < seQueueHandle.size(); ++i) {
    const int handle = seQueueHandle[i];
    if (handle > 0 && host.IsSoundHandlePlaying(handle) < 1) host.StopSoundHandle(handle);
    if (seQueueDelay[i] != 0) continue;
    if (handle == -1) {
      StopSoundEffects(seQueueTag[i]);
      // StopSoundEffects removes entries, this request among them, so the loop cannot go on with
      // its index.
      break;
    }
    host.PlaySoundHandle(handle, kPlayInBackground, 1);
  }
  for (std::size_t i = 0; i < seQueueHandle.size();) {
    const int handle = seQueueHandle[i];
    // A started entry stays in the queue until its sound has ended, which keeps its tag available
    // to StopSoundEffects.
    if (seQueueDelay[i] < 0 && (handle <= 0 || host.IsSoundHandlePlaying(handle) < 1)) {
      const int tag = seQueueTag[i];
      RemoveQueueEntry(i);
      if (handle > 0 && tag != 0) {
        host.StopSoundHandle(handle);
        host.DeleteSoundHandle(handle);
      }
      // A shared handle may be queued several times, so it is passed to DropHandle only after its
      // last entry has gone. The search in loadedSe leaves out duplicates, which were deleted just
      // above.
      if (handle > 0 && !InSeQueue(handle)) {
        bool held = false;
        for (const auto& [index, h] : loadedSe) held = held || (h == handle);
        if (held) DropHandle(kSoundSe, handle);
      }
      continue;
    }
    std::int32_t& delay = seQueueDelay[i];
    if (delay > 0) {
      delay = std::max(0, delay - host.FrameTicks());
    } else if (delay == 0) {
      delay = -1;
    }
    ++i;
  }
}

void SoundManager::ApplyMusicVolume(int kind) {
  SoundHost& host = GetSoundHost();
  SoundScreenState& screen = SoundScreen();
  SoundSystemState& system = SoundSystem();
  if (kind == kSoundBgm) {
    // The target is computed from the stored entry percentage, not from the current volume, so
    // repeated master changes do not add up: 80 percent with a master of 50 gives 40.
    bgmVolume = Scaled(system.bgmVolumePercent, screen.bgmMasterVolume);
    if (bgmFadeLeft != -1) return;  // the running fade takes the new target
    if (currentIsMidi) {
      host.GGS4SetMasterVolume(MidiVolumeCurve(Truncate((bgmVolume - 110) * 1.27)));
    } else if (currentBgm != 0) {
      SendVolume(currentBgm, bgmVolume);
    }
  } else if (kind == kSoundBgs) {
    bgsVolume = std::max(1, Scaled(system.bgsVolumePercent, screen.bgsMasterVolume));
    if (bgsFadeLeft == -1 && currentBgs != 0) SendVolume(currentBgs, bgsVolume);
  }
}

// The new rate is taken from the load frequency, so calls do not build on each other: 150 followed
// by 100 ends at the original rate.
void SoundManager::ApplyMusicTempo(int kind, std::int32_t tempo) {
  SoundHost& host = GetSoundHost();
  SoundScreenState& screen = SoundScreen();
  if (kind == kSoundBgm) {
    bgmTempo = screen.currentBgmTempo = tempo;
    if (currentIsMidi) {
      host.GGS4SetMasterTempo(static_cast<float>(tempo * 0.01));
    } else if (currentBgm != 0) {
      host.SetSoundFrequency(Frequency(loadFrequency[currentBgm], tempo), currentBgm);
    }
  } else if (kind == kSoundBgs) {
    bgsTempo = screen.currentBgsTempo = tempo;
    if (currentBgs != 0) {
      host.SetSoundFrequency(Frequency(loadFrequency[currentBgs], tempo), currentBgs);
    }
  }
}

// The fields of one kind are copied into a common record, changed by RestartMusicVolumeForMap and
// copied back, so one routine serves both. A kind other than BGM is handled as BGS.
void SoundManager::RestartVolumeForMap(int kind, std::int32_t percent) {
  const bool bgm = kind == kSoundBgm;
  SoundScreenState& screen = SoundScreen();
  MusicVolumeFields f;
  f.masterVolume = bgm ? screen.bgmMasterVolume : screen.bgsMasterVolume;
  f.volume = bgm ? bgmVolume : bgsVolume;
  f.startVolume = bgm ? bgmStartVolume : bgsStartVolume;
  f.fadeLeft = bgm ? bgmFadeLeft : bgsFadeLeft;
  f.fadeLength = bgm ? bgmFadeLength : bgsFadeLength;
  RestartMusicVolumeForMap(f, kind, percent);
  (bgm ? SoundSystem().bgmVolumePercent : SoundSystem().bgsVolumePercent) = f.volumePercent;
  (bgm ? bgmVolume : bgsVolume) = f.volume;
  (bgm ? bgmStartVolume : bgsStartVolume) = f.startVolume;
  (bgm ? bgmFadeLeft : bgsFadeLeft) = f.fadeLeft;
  (bgm ? bgmFadeLength : bgsFadeLength) = f.fadeLength;
}

}  // namespace engine
