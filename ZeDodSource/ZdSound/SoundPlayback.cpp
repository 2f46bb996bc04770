// Playback control of one Sound handle: play with the round-robin choice of its buffer,
// stop, the is-playing query, volume, pan, frequency, positions and the total length.
#include <cmath>

#include "ZeDodSource/Windows/ZdSoundWin/ZdSoundWin.h"
#include "ZeDodSource/ZdSound/SoundExtras.h"

namespace ZeDod {
namespace {

// Gate for the handle functions below: it yields null both when sound output is not up and when
// the handle has no record, and callers turn either into -1.
SoundRecord* Ready(HandleValue handle, int noWait = 0) {
  if (!IsSoundOutputReady()) return nullptr;
  return GetSoundRecord(handle, noWait);
}

bool IsStream(const SoundRecord* r) { return r->Kind == 1; }

// The buffer the getters read: the one of the last play, or the ring of a stream sound
// while no other handle plays on it.
PlatformSoundBuffer* CurrentOf(SoundRecord* r) {
  if (r->BufferCount < 1) return nullptr;
  if (IsStream(r)) {
    PlatformSoundBuffer* ring = nullptr;
    // The claim can fail, for instance while another handle plays on the ring; the getters then
    // receive null and answer -1 rather than report another sound's state.
    return ClaimStreamBuffer(r->Header.Handle, r, &ring, 0) == 0 ? ring : nullptr;
  }
  int i = r->CurrentBuffer;
  // An index outside the buffer range falls back to slot 0, which exists because the count was
  // checked above.
  if (i < 0 || i >= r->BufferCount) i = 0;
  return &r->Buffers[i];
}

// Advances to the next slot and readies it for a play. Returns 0 when it is ready, 1 when that
// slot is still playing and restart is 0, so nothing should be started, and -1 when its state
// cannot be read.
int PrepareNextSoundBuffer(SoundRecord* r, int restart) {
  std::uint32_t p = 0;
  // The position must be read before the index moves, as it belongs to the slot played last and
  // may be carried over to the next one.
  GetPlatformSoundBufferPosition(&r->Buffers[r->CurrentBuffer], &p, nullptr);
  // With 3 buffers the index runs 0, 1, 2, 0. With a single buffer the next slot is the same one,
  // so a second play without restart finds it busy.
  r->CurrentBuffer = r->CurrentBuffer + 1 >= r->BufferCount ? 0 : r->CurrentBuffer + 1;
  PlatformSoundBuffer* b = &r->Buffers[r->CurrentBuffer];
  int playing = IsPlatformSoundBufferPlaying(b);
  if (playing == -1) return -1;
  if (playing && !restart) return 1;
  if (playing) StopPlatformSoundBuffer(b, 0);
  // Only a restart of 1 begins at byte 0; otherwise the new slot picks up where the previous one
  // stood.
  SetPlatformSoundBufferPosition(b, restart == 1 ? 0 : p);
  ApplyPlaySettings(r, b);
  return 0;
}

}  // namespace

// Pushes the record's settings into one buffer just before it plays. A next-play value replaces
// the lasting one for this play alone: its flag is cleared as it is used, so the following play
// returns to the stored value.
void ApplyPlaySettings(SoundRecord* r, PlatformSoundBuffer* b) {
  for (int c = 0; c < 8; ++c) {
    int v = r->ChannelVolume[c];
    if (r->NextPlayVolumeSet[c]) {
      v = r->NextPlayVolume[c];
      r->NextPlayVolumeSet[c] = 0;
    }
    SetPlatformSoundBufferChannelVolume(b, c, v);
  }
  int pan = r->Pan;
  if (r->NextPlayPanSet) {
    pan = r->NextPlayPan;
    r->NextPlayPanSet = 0;
  }
  SetPlatformSoundBufferPan(b, pan);
  std::int32_t frequency = r->Frequency;
  if (r->NextPlayFrequencySet) {
    frequency = r->NextPlayFrequency;
    r->NextPlayFrequencySet = 0;
  }
  if (r->FrequencyFactorOn) {
    // The factor scales only the value sent to the buffer, never the stored frequency: 44100 with
    // a factor of 1.5 plays at 66150.
    float f = static_cast<float>(static_cast<double>(static_cast<std::uint32_t>(frequency)));
    frequency = static_cast<std::int32_t>(f * r->FrequencyFactor);
  }
  SetPlatformSoundBufferFrequency(b, static_cast<std::uint32_t>(frequency));
  Apply3DSettingsBeforePlay(r, b);
}

// Both conversions multiply unsigned 64-bit values into 128 bits before the truncating
// division, so no product overflows; the result is the quotient's low 64 bits.
std::int64_t MsToSamples(int rate, std::int64_t ms) {
  // 1500 ms at 44100 Hz gives 66150000 / 1000 = 66150 samples. The division truncates, so 1 ms
  // gives 44 samples, which SamplesToMs turns back into 0 ms.
  unsigned __int128 product = static_cast<unsigned __int128>(static_cast<std::uint64_t>(ms)) *
                              static_cast<std::uint64_t>(static_cast<std::int64_t>(rate));
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(product / 1000));
}
std::int64_t SamplesToMs(int rate, std::int64_t samples) {
  // Keeps a zero rate out of the division below.
  if (rate <= 0) return -1;
  unsigned __int128 product = static_cast<unsigned __int128>(static_cast<std::uint64_t>(samples)) * 1000u;
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(product / static_cast<std::uint64_t>(rate)));
}

int PlaySoundHandle(HandleValue handle, int playType, int restart) {
  if (!IsSoundOutputReady()) return -1;
  if (!SoundWindow.IsWindowActiveOrActivating()) {
    SoundWindow.WaitWhileInactive();
  }
  // The record is looked up only after the wait for the window, so no record pointer is held
  // across that wait.
  SoundRecord* r = GetSoundRecord(handle, 0);
  if (r == nullptr) return -1;
  if (IsStream(r)) return PlayStreamSoundHandle(handle, playType, restart);
  if (r->BufferCount < 1) return -1;
  int prepared = PrepareNextSoundBuffer(r, restart);
  // The chosen slot is still sounding and no restart was asked for: the call succeeds without
  // starting anything, and without waiting even for playType 0.
  if (prepared == 1) return 0;
  if (PlayPlatformSoundBuffer(&r->Buffers[r->CurrentBuffer], playType == 3) != 0) return -1;
  // A slot started while the sounds are paused plays now: the resume must not start it a
  // second time, and the playing test must ask the buffer again. (The stream thread's prune
  // reads these flags under the Sound type's lock.)
  LockSoundType();
  r->BufferPaused[r->CurrentBuffer] = 0;
  r->BufferWasPlaying[r->CurrentBuffer] = 0;
  UnlockSoundType();
  JoinPlayingLists(r);
  if (playType == 0) WaitWhileSoundPlays(handle);
  return 0;
}

int StopSoundHandle(HandleValue handle) {
  SoundRecord* r = Ready(handle);
  if (r == nullptr) return -1;
  if (IsStream(r)) return StopStreamSoundHandle(handle, 0);
  // Under the Sound type's lock, as the stream thread's prune reads the pause flags.
  LockSoundType();
  int result = 0;
  // Every slot is stopped, not just the current one, because round-robin plays can overlap.
  for (int i = 0; i < r->BufferCount; ++i) {
    // Clearing the pause flags keeps a later resume from restarting a slot that was stopped while
    // paused.
    r->BufferPaused[i] = 0;
    r->BufferWasPlaying[i] = 0;
    int playing = IsPlatformSoundBufferPlaying(&r->Buffers[i]);
    if (playing == -1) {
      result = -1;
      // Leaves the loop instead of returning, so the lock is still released; the slots after this
      // one are not reached.
      break;
    }
    if (playing) StopPlatformSoundBuffer(&r->Buffers[i], 1);
  }
  UnlockSoundType();
  return result;
}

int IsSoundHandlePlaying(HandleValue handle) {
  SoundRecord* r = Ready(handle);
  if (r == nullptr) return -1;
  if (IsStream(r)) return IsStreamSoundPlaying(handle);
  for (int i = 0; i < r->BufferCount; ++i) {
    // A paused slot answers with the state saved at the pause, so a paused sound still counts as
    // playing.
    int answer = r->BufferPaused[i] ? r->BufferWasPlaying[i] : IsPlatformSoundBufferPlaying(&r->Buffers[i]);
    if (answer != 0) return 1;
  }
  return 0;
}

int SetSoundVolumeDb(int volume, HandleValue handle) {
  SoundRecord* r = Ready(handle);
  if (r == nullptr) return -1;
  // Shifts the caller's scale so that 10000 becomes 0 (full volume) and 0 becomes -10000;
  // GetSoundVolume adds the 10000 back.
  int d = volume - 10000;
  if (d < -10000) d = -10000;
  for (int i = 0; i < r->BufferCount; ++i) SetPlatformSoundBufferVolume(&r->Buffers[i], d);
  for (int& v : r->ChannelVolume) v = d;
  return 0;
}

int SetSoundVolume255(int volume, HandleValue handle) {
  SoundRecord* r = Ready(handle);
  if (r == nullptr) return -1;
  int v = volume < 0 ? 0 : volume;
  int d;
  // Zero is handled apart because its logarithm is minus infinity, which has no int value.
  if (v == 0) {
    d = -10000;
  } else {
    double f = VolumeCurveMode == 0 ? 50.0 : 10.0;
    // The result is in hundredths of a decibel. A volume of 128 gives -1496 with the factor 50 and
    // -299 with 10; a volume of 1 with 50 gives about -12032, which the next line raises to
    // -10000.
    d = static_cast<int>(std::log10(v / 255.0) * f * 100.0);
    if (d < -10000) d = -10000;
  }
  for (int i = 0; i < r->BufferCount; ++i) SetPlatformSoundBufferVolume(&r->Buffers[i], d);
  // Stored as well as sent, since ApplyPlaySettings writes the channel volumes again at each play.
  for (int& c : r->ChannelVolume) c = d;
  return 0;
}

// Reads channel 0 of the current buffer only; a level of -1496 there is returned as 8504.
int GetSoundVolume(HandleValue handle) {
  SoundRecord* r = Ready(handle);
  if (r == nullptr) return -1;
  PlatformSoundBuffer* b = CurrentOf(r);
  int volume = 0;
  if (b == nullptr || GetPlatformSoundBufferChannelVolume(b, 0, &volume) < 0) return -1;
  return volume + 10000;
}

int SetSoundPan(int pan, HandleValue handle) {
  SoundRecord* r = Ready(handle);
  if (r == nullptr) return -1;
  int p = pan > 10000 ? 10000 : (pan < -10000 ? -10000 : pan);
  for (int i = 0; i < r->BufferCount; ++i) SetPlatformSoundBufferPan(&r->Buffers[i], p);
  // The clamped value is kept, so the next play applies the same pan.
  r->Pan = p;
  return 0;
}

int GetSoundPan(HandleValue handle) {
  SoundRecord* r = Ready(handle);
  if (r == nullptr) return -1;
  PlatformSoundBuffer* b = CurrentOf(r);
  int pan = 0;
  if (b == nullptr || GetPlatformSoundBufferPan(b, &pan) < 0) return -1;
  return pan;
}

int SetSoundFrequency(int frequency, HandleValue handle) {
  SoundRecord* r = Ready(handle);
  if (r == nullptr) return -1;
  int e = frequency == -1 ? 0 : frequency;
  int f = e;
  if (r->FrequencyFactorOn) f = static_cast<int>(static_cast<float>(e) * r->FrequencyFactor);
  for (int i = 0; i < r->BufferCount; ++i) SetPlatformSoundBufferFrequency(&r->Buffers[i], static_cast<std::uint32_t>(f));
  // The unscaled frequency is stored because ApplyPlaySettings multiplies by the factor itself;
  // storing the scaled one would apply the factor twice.
  r->Frequency = e;
  return 0;
}

// Reports what the buffer is set to, so a frequency factor or a next-play value shows in the
// answer.
int GetSoundFrequency(HandleValue handle) {
  SoundRecord* r = Ready(handle);
  if (r == nullptr) return -1;
  PlatformSoundBuffer* b = CurrentOf(r);
  std::uint32_t hz = 0;
  if (b == nullptr || GetPlatformSoundBufferFrequency(b, &hz) < 0) return -1;
  return static_cast<int>(hz);
}

int SetSoundPositionMs(HandleValue handle, std::int64_t ms) {
  SoundRecord* r = Ready(handle);
  if (r != nullptr && IsStream(r)) return SetStreamSoundPositionMs(handle, ms);
  if (r == nullptr || r->Format.nBlockAlign == 0) return -1;
  PlatformSoundBuffer* b = CurrentOf(r);
  if (b == nullptr) return -1;
  // Converting to whole samples before multiplying keeps the offset on a block boundary: 1500 ms
  // at 44100 Hz with 4-byte blocks is 66150 * 4 = 264600 bytes.
  std::int64_t bytes = MsToSamples(static_cast<int>(r->Format.nSamplesPerSec), ms) * r->Format.nBlockAlign;
  return SetPlatformSoundBufferPosition(b, static_cast<std::uint32_t>(bytes));
}

std::int64_t GetSoundPositionMs(HandleValue handle) {
  SoundRecord* r = Ready(handle);
  if (r != nullptr && IsStream(r)) return GetStreamSoundPositionMs(handle);
  if (r == nullptr || r->Format.nBlockAlign == 0) return -1;
  PlatformSoundBuffer* b = CurrentOf(r);
  std::uint32_t play = 0;
  if (b == nullptr || GetPlatformSoundBufferPosition(b, &play, nullptr) < 0) return -1;
  return SamplesToMs(static_cast<int>(r->Format.nSamplesPerSec), play / r->Format.nBlockAlign);
}

int SetSoundPositionBytes(HandleValue handle, std::int64_t bytes) {
  SoundRecord* r = Ready(handle);
  if (r != nullptr && IsStream(r)) return SetStreamSoundPositionBytes(handle, bytes);
  if (r == nullptr) return -1;
  PlatformSoundBuffer* b = CurrentOf(r);
  if (b == nullptr) return -1;
  return SetPlatformSoundBufferPosition(b, static_cast<std::uint32_t>(bytes));
}

std::int64_t GetSoundPositionBytes(HandleValue handle) {
  SoundRecord* r = Ready(handle);
  if (r != nullptr && IsStream(r)) return GetStreamSoundPositionBytes(handle);
  if (r == nullptr) return -1;
  PlatformSoundBuffer* b = CurrentOf(r);
  std::uint32_t play = 0;
  if (b == nullptr || GetPlatformSoundBufferPosition(b, &play, nullptr) < 0) return -1;
  return static_cast<std::int64_t>(play);
}

std::int64_t GetSoundTotalSamples(HandleValue handle, int noWait) {
  SoundRecord* r = Ready(handle, noWait);
  if (r != nullptr && IsStream(r)) return r->StreamTotalSamples;
  // A handle whose buffers were never made has no format to count by.
  if (r == nullptr || r->Kind != 0 || r->Format.nBlockAlign == 0) return -1;
  return r->PcmDataSize / static_cast<std::int32_t>(r->Format.nBlockAlign);
}

std::int64_t GetSoundTotalTimeMs(HandleValue handle) {
  SoundRecord* r = Ready(handle);
  if (r == nullptr) return -1;
  std::int64_t samples = GetSoundTotalSamples(handle, 0);
  // Stops the -1 here, as SamplesToMs would treat it as a huge unsigned count.
  if (samples < 0) return -1;
  return SamplesToMs(static_cast<int>(r->Format.nSamplesPerSec), samples);
}

}  // namespace ZeDod
