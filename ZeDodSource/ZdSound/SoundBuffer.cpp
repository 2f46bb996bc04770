// The portable layer of the platform sound buffers: the record, the whole own-mixing
// realisation, and the hand-over to the platform layer for DirectSound.
#include <cmath>
#include <cstring>

#include "ZeDodSource/Windows/ZdSoundWin/ZdSoundWin.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdSound/SoundExtras.h"

namespace ZeDod {

namespace {
// +100 dB in 1/100 dB: the loudest an own-mixing buffer's gain gets.
constexpr int kLoudestVolume = 10000;

// The own mixer reads a buffer's samples under its lock while a writer (the stream thread's
// refill, a load) fills them through a lock of the buffer without it. Passing through the
// mixer's lock at the lock and at the unlock orders the mixer's earlier reads before the
// writes and the writes before its next reads; the writer never waits out more than one pass.
void PassOwnMixer() {
  if (!SoundSystemInitialized) return;  // no mixer runs, and its lock is gone
  ZD_ACQUIRE_SECTION_LOCK(&OwnMixLock);
  ReleaseSectionLock(&OwnMixLock);
}
}  // namespace

// Header, samples and the optional converted copy share one allocation, so a single free of the
// block releases them all. The creator holds the first reference.
SoundPcmBlock* CreateSoundPcmBlock(std::uint32_t size, int withConvertedCopy) {
  // With a copy, the room is size bytes for the samples and twice that for the converted form; the
  // 64 spare bytes cover the two alignment steps of at most 15 bytes each.
  std::size_t total = withConvertedCopy ? 3ull * size + 64 : static_cast<std::size_t>(size) + 32;
  auto* raw = static_cast<std::uint8_t*>(ZD_MALLOC(total + sizeof(SoundPcmBlock)));
  if (raw == nullptr) return nullptr;
  auto* block = reinterpret_cast<SoundPcmBlock*>(raw);
  std::uintptr_t data = reinterpret_cast<std::uintptr_t>(raw + sizeof(SoundPcmBlock));
  // Rounds up to a 16-byte boundary: an address ending in 0x09 moves to the one ending in 0x10.
  data = (data + 15) & ~static_cast<std::uintptr_t>(15);
  block->Data = reinterpret_cast<std::uint8_t*>(data);
  block->ConvertedData = nullptr;
  if (withConvertedCopy) {
    std::uintptr_t copy = (data + size + 15) & ~static_cast<std::uintptr_t>(15);
    block->ConvertedData = reinterpret_cast<std::uint8_t*>(copy);
  }
  block->Size = static_cast<std::int32_t>(size);
  block->RefCount = 1;
  return block;
}

int AddRefSoundPcmBlock(SoundPcmBlock* block) {
  ++block->RefCount;
  return 0;
}

int ReleaseSoundPcmBlock(SoundPcmBlock* block) {
  if (block == nullptr) return -1;
  if (--block->RefCount < 0) {
    ++block->RefCount;
    return -1;
  }
  // Data and ConvertedData point into this same allocation and must not be used once the last
  // reference is gone.
  if (block->RefCount == 0) TaggedFree(block);
  return 0;
}

// Makes a buffer either from a size and format or as a duplicate of a valid source, whose samples,
// length and format it then takes over; bytes sets the length only without a source. Valid is set
// last, so a failed call leaves the record marked unused.
int CreatePlatformSoundBuffer(PlatformSoundBuffer* b, std::uint32_t bytes, const WAVEFORMATEX* format,
                              PlatformSoundBuffer* source, int is3D) {
  if (b->Valid) return -1;
  // The block size is a divisor here and in the lock and position functions, so zero is refused at
  // the start.
  if (source == nullptr && (format == nullptr || format->nBlockAlign == 0)) return -1;
  if (source != nullptr && !source->Valid) return -1;
  b->Pcm = nullptr;
  b->ReverbState = 0;
  b->ReverbStopTime = 0;
  b->Is3D = is3D;
  b->Native = nullptr;
  if (OwnMixingActive) {
    if (source) {
      if (source->Pcm == nullptr) return -1;
      // A duplicate shares the samples instead of copying them: a write through either buffer is
      // heard in both, and the reference keeps the block until both are released.
      b->Pcm = source->Pcm;
      AddRefSoundPcmBlock(b->Pcm);
    } else {
      b->Pcm = CreateSoundPcmBlock(bytes, 0);
      if (b->Pcm == nullptr) return -1;
    }
  } else if (SoundBuffer_Backend_Create(b, bytes, format, source) != 0) {
    return -1;
  }
  // Play state always starts afresh, even for a duplicate: it is stopped at frame 0 whatever its
  // source is doing.
  b->Playing = 0;
  b->PlayPosition = 0;
  b->MixPosition = 0;
  b->ResamplePosition = 0.0;
  b->Resampling = 0;
  b->Loop = 0;
  b->PanFactor = 0.0f;
  b->StartTimeValid = 0;
  b->StartTime = 0;
  b->FrequencyChanged = 0;
  b->VolumeFactor = 1.0f;
  b->InPlayingChain = 0;
  if (source) {
    b->Pan = source->Pan.load();
    std::memcpy(b->Volume, source->Volume, sizeof b->Volume);
    b->Frequency = source->Frequency.load();
    b->Length = source->Length;
    b->Format = source->Format;
  } else {
    b->Pan = 0;
    std::memset(b->Volume, 0, sizeof b->Volume);
    // -1 stands for the format's own sample rate.
    b->Frequency = -1;
    // Length counts whole frames: 1003 bytes with 4-byte frames give 250, and the last 3 bytes are
    // not played.
    b->Length = static_cast<std::int32_t>(bytes / format->nBlockAlign);
    b->Format = *format;
  }
  if (Setup3DState(b, source) != 0) {
    // Undoes what was obtained above, the sample reference and the platform buffer, because
    // ReleasePlatformSoundBuffer refuses a record that is not Valid.
    if (b->Pcm) ReleaseSoundPcmBlock(b->Pcm);
    b->Pcm = nullptr;
    SoundBuffer_Backend_Release(b);
    return -1;
  }
  b->Valid = 1;
  return 0;
}

int DuplicatePlatformSoundBuffer(PlatformSoundBuffer* b, PlatformSoundBuffer* source, int is3D) {
  return CreatePlatformSoundBuffer(b, 0, nullptr, source, is3D);
}

int ReleasePlatformSoundBuffer(PlatformSoundBuffer* b) {
  if (!b->Valid) return -1;
  // A buffer the own mixer ended by itself is out of its chain already, but nothing has yet
  // ordered that pass (its last reads of the samples, its unlinking) before the free below:
  // the mixer's lock is taken on the way whatever the buffer's state.
  const bool ownMixer = OwnMixingActive && SoundSystemInitialized;
  // This must run while Valid is still set, since StopPlatformSoundBuffer rejects the buffer
  // otherwise.
  if (ownMixer || b->Playing == 1 || b->InPlayingChain) StopPlatformSoundBuffer(b, 0);
  SoundBuffer_Backend_Release(b);
  Release3DState(b);
  // Drops only this buffer's reference; duplicates that share the block keep it alive.
  if (b->Pcm) ReleaseSoundPcmBlock(b->Pcm);
  b->Pcm = nullptr;
  b->Valid = 0;
  return 0;
}

int IsPlatformSoundBufferUsable(PlatformSoundBuffer* b) {
  if (!b->Valid) return 0;
  if (OwnMixingActive) return 1;
  return SoundBuffer_Backend_IsUsable(b);
}

int PlayPlatformSoundBuffer(PlatformSoundBuffer* b, int loop) {
  if (!b->Valid) return -1;
  b->Loop = loop ? 1 : 0;
  if (!OwnMixingActive) return SoundBuffer_Backend_Play(b, loop);
  ZD_ACQUIRE_SECTION_LOCK(&OwnMixLock);
  // Playing a buffer that is already linked changes only its loop flag: it is neither linked twice
  // nor restarted.
  if (!b->InPlayingChain) {
    b->InPlayingChain = 1;
    LinkDataChainNode(&OwnMixPlayingFirst, &b->PlayingChainNode, b);
    double rate = static_cast<double>(b->Format.nSamplesPerSec);
    double mixed = static_cast<double>(OwnMixedFrames.load());
    double out = static_cast<double>(static_cast<std::uint32_t>(OwnMixOutputFormat.Format.nSamplesPerSec));
    // Expresses the frames mixed so far in the buffer's own rate: 96000 frames at 48000 Hz are
    // 88200 frames at 44100 Hz.
    std::int64_t t = out > 0 ? static_cast<std::int64_t>(rate * mixed / out) : 0;
    // Set back by the current position, so that clock time minus StartTime is the frame being
    // heard. Resuming at frame 1000 with t at 88200 gives 87200.
    b->StartTime = t - static_cast<std::int64_t>(b->MixPosition.load());
    b->StartTimeValid = 1;
  }
  b->Playing = 1;
  ReleaseSectionLock(&OwnMixLock);
  return 0;
}

int StopPlatformSoundBuffer(PlatformSoundBuffer* b, int endReverbNow) {
  if (!b->Valid) return -1;
  if (!OwnMixingActive) {
    b->Playing = 0;
    return SoundBuffer_Backend_Stop(b);
  }
  ZD_ACQUIRE_SECTION_LOCK(&OwnMixLock);
  // The mixer may have taken an ended buffer out of the chain already; the flag prevents a second
  // unlink. The positions are left alone, so a later play resumes where this one stopped.
  if (b->InPlayingChain) {
    b->InPlayingChain = 0;
    UnlinkDataChainNode(&b->PlayingChainNode);
  }
  b->Playing = 0;
  ReleaseSectionLock(&OwnMixLock);
  return 0;
}

int IsPlatformSoundBufferPlaying(PlatformSoundBuffer* b) {
  if (!b->Valid) return -1;
  if (OwnMixingActive) return b->Playing;
  return SoundBuffer_Backend_IsPlaying(b);
}

// Hands out a range of the ring as one piece, or as two when it runs past the end. The pointers
// lead straight into the shared samples, so nothing is copied back at the unlock.
int LockPlatformSoundBuffer(PlatformSoundBuffer* b, std::uint32_t offset, std::uint32_t bytes, void** first,
                            std::uint32_t* firstBytes, void** second, std::uint32_t* secondBytes) {
  if (!b->Valid) return -1;
  if (!OwnMixingActive) return SoundBuffer_Backend_Lock(b, offset, bytes, first, firstBytes, second, secondBytes);
  PassOwnMixer();
  std::uint32_t align = b->Format.nBlockAlign;
  std::uint32_t fo = offset / align;
  std::uint32_t fn = bytes / align;
  std::uint32_t length = static_cast<std::uint32_t>(b->Length);
  // A range that starts past the end, or is longer than the buffer, cannot be handed out.
  if (fn > length || (fo >= length && !(fo == 0 && fn == 0))) return -1;
  std::uint8_t* data = b->Pcm->Data;
  // With 100 frames of 2 bytes, offset 180 and 60 bytes ask for frames 90 to 119: the first piece
  // is the last 20 bytes and the second is 40 bytes from the start.
  if (fo + fn > length) {
    *first = data + static_cast<std::size_t>(fo) * align;
    *firstBytes = (length - fo) * align;
    *second = data;
    *secondBytes = (fn - (length - fo)) * align;
  } else {
    *first = data + offset;
    *firstBytes = bytes;
    *second = nullptr;
    *secondBytes = 0;
  }
  return 0;
}

int UnlockPlatformSoundBuffer(PlatformSoundBuffer* b, void* first, std::uint32_t firstBytes, void* second,
                              std::uint32_t secondBytes) {
  if (!b->Valid) return -1;
  if (!OwnMixingActive) return SoundBuffer_Backend_Unlock(b, first, firstBytes, second, secondBytes);
  PassOwnMixer();
  return 0;
}

int SetPlatformSoundBufferFrequency(PlatformSoundBuffer* b, std::uint32_t hz) {
  if (!b->Valid) return -1;
  std::int32_t f = hz == 0 ? -1 : static_cast<std::int32_t>(hz);
  b->Frequency = f;
  std::int32_t rate = static_cast<std::int32_t>(b->Format.nSamplesPerSec);
  if (f > 0 && f != rate) {
    // The fractional position takes over from the whole-frame one, so the sound continues from the
    // same place at the new rate.
    b->ResamplePosition = static_cast<double>(b->MixPosition.load());
    b->Resampling = 1;
  } else if (std::fabs(b->ResamplePosition.load() - b->MixPosition.load()) < 0.0001) {
    b->Resampling = 0;
  }
  // StartTime assumes the format's own rate, so this flag makes GetPlatformSoundBufferPosition
  // stop deriving the position from the clock.
  b->FrequencyChanged = 1;
  if (OwnMixingActive) return 0;
  return SoundBuffer_Backend_SetFrequency(b, hz);
}

int GetPlatformSoundBufferFrequency(PlatformSoundBuffer* b, std::uint32_t* hz) {
  if (!b->Valid) return -1;
  if (!OwnMixingActive) return SoundBuffer_Backend_GetFrequency(b, hz);
  std::int32_t f = b->Frequency;
  if (hz) *hz = f > 0 ? static_cast<std::uint32_t>(f) : b->Format.nSamplesPerSec;
  return 0;
}

int SetPlatformSoundBufferPan(PlatformSoundBuffer* b, int pan) {
  if (!b->Valid) return -1;
  b->Pan = pan > 10000 ? 10000 : (pan < -10000 ? -10000 : pan);
  return ApplyPlatformSoundBufferVolume(b);
}

int GetPlatformSoundBufferPan(PlatformSoundBuffer* b, int* pan) {
  if (!b->Valid) return -1;
  if (pan) *pan = b->Pan;
  return 0;
}

int SetPlatformSoundBufferVolume(PlatformSoundBuffer* b, int volume) {
  if (!b->Valid) return -1;
  for (int& v : b->Volume) v = volume;
  return ApplyPlatformSoundBufferVolume(b);
}

int SetPlatformSoundBufferChannelVolume(PlatformSoundBuffer* b, int channel, int volume) {
  if (!b->Valid || channel < 0 || channel > 7) return -1;
  // Under own mixing only channel 0 is heard, because ApplyPlatformSoundBufferVolume reads
  // Volume[0] alone.
  b->Volume[channel] = volume;
  return ApplyPlatformSoundBufferVolume(b);
}

int GetPlatformSoundBufferChannelVolume(PlatformSoundBuffer* b, int channel, int* volume) {
  if (!b->Valid || channel < 0 || channel > 7) return -1;
  if (volume) *volume = b->Volume[channel];
  return 0;
}

// Turns a volume and pan into two side levels on a scale of 0 to 10000, then back into the louder
// side's volume and a pan for the difference. Volume -2000 with pan 5000 gives 4000 left and 8000
// right, which comes back as -2000 and 5000.
void SoundLevelPair(int volume, int pan, int* outVolume, int* outPan) {
  int l = (volume < -10000 ? -10000 : (volume > 0 ? 0 : volume)) + 10000;
  int a = pan < 0 ? pan + 10000 : 10000;
  int bb = pan < 0 ? 10000 : 10000 - pan;
  int left = l * bb / 10000;
  int right = l * a / 10000;
  int level;
  int newPan;
  if (left > right) {
    newPan = -10000 - static_cast<int>((-10000.0f / static_cast<float>(left)) * static_cast<float>(right));
    level = left;
  } else if (left < right) {
    newPan = 10000 - static_cast<int>((10000.0f / static_cast<float>(right)) * static_cast<float>(left));
    level = right;
  } else {
    // Equal sides include silence, where both are 0; taking them here keeps the divisions above
    // from a zero divisor.
    newPan = 0;
    level = left;
  }
  *outPan = newPan;
  *outVolume = level - 10000;
}

int ApplyPlatformSoundBufferVolume(PlatformSoundBuffer* b) {
  if (!b->Valid) return -1;
  if (!OwnMixingActive) return SoundBuffer_Backend_ApplyVolume(b);
  int v = b->Volume[0];
  int p = b->Pan;
  // SoundLevelPair caps the volume at 0, so a 3D buffer gets no gain above its samples' own level,
  // while a plain one can.
  if (b->Is3D) SoundLevelPair(Sound3DAdjustedVolume(b), b->Pan, &v, &p);
  // Volumes have no upper limit; above +100 dB the factor would soon be infinite and every
  // mixed sample not a number, so the factor stops at that of +100 dB.
  if (v > kLoudestVolume) v = kLoudestVolume;
  // From 1/100 dB to an amplitude: -600 gives about 0.5. The bottom value, -10000, is made exact
  // silence instead of a tiny factor.
  b->VolumeFactor = v > -10000 ? std::pow(10.0f, static_cast<float>(v) / 100.0f / 20.0f) : 0.0f;
  float factor;
  if (p <= -10000) {
    factor = -1.0f;
  } else if (p >= 10000) {
    factor = 1.0f;
  } else if (p == 0) {
    factor = 0.0f;
  } else {
    // The size is the share taken from the quieter side and the sign names the louder one: pan 600
    // gives about 0.5, and -600 about -0.5.
    float m = 1.0f - std::pow(10.0f, static_cast<float>(-std::abs(p)) / 100.0f / 20.0f);
    factor = p > 0 ? m : -m;
  }
  b->PanFactor = factor;
  return 0;
}

int GetPlatformSoundBufferPosition(PlatformSoundBuffer* b, std::uint32_t* play, std::uint32_t* write) {
  if (!b->Valid) return -1;
  if (!OwnMixingActive) return SoundBuffer_Backend_GetPosition(b, play, write);
  std::uint32_t align = b->Format.nBlockAlign;
  std::uint32_t playBytes = static_cast<std::uint32_t>(b->PlayPosition.load()) * align;
  std::uint64_t clock = 0, frequency = 0;
  std::int32_t f = b->Frequency;
  // The audio clock is used only while StartTime fits the playback: playing, not moved since the
  // start, and at the format's own rate throughout. Otherwise the mixer's PlayPosition is the
  // answer.
  if (b->Playing && b->StartTimeValid && !b->FrequencyChanged &&
      (f <= 0 || f == static_cast<std::int32_t>(b->Format.nSamplesPerSec)) &&
      GetAudioClockPosition(&clock, &frequency) == 0 && frequency != 0) {
    // Clock over frequency is seconds, turned into frames of this buffer: 2 seconds at 44100 Hz
    // are 88200, and with a StartTime of 87200 frame 1000 is being heard.
    std::int64_t t = static_cast<std::int64_t>(static_cast<double>(b->Format.nSamplesPerSec) *
                                               static_cast<double>(clock) / static_cast<double>(frequency));
    // The clock has not reached the buffer's start yet, so nothing of it has been heard.
    if (static_cast<std::uint64_t>(b->StartTime) > static_cast<std::uint64_t>(t)) {
      playBytes = 0;
    } else {
      std::uint64_t d = static_cast<std::uint64_t>(t - b->StartTime);
      std::uint64_t length = static_cast<std::uint64_t>(b->Length);
      if (d < length) {
        playBytes = static_cast<std::uint32_t>(d * align);
      } else if (b->Loop && length > 0) {
        // A looping buffer wraps: 1200 frames into a 500-frame loop is frame 200. Without a loop
        // the position stays at the end.
        playBytes = static_cast<std::uint32_t>((d % length) * align);
      } else {
        playBytes = static_cast<std::uint32_t>(length * align);
      }
    }
  }
  if (play) *play = playBytes;
  // The write position is the mixer's own PlayPosition, not the clock's estimate, so the two
  // results can differ.
  if (write) *write = static_cast<std::uint32_t>(b->PlayPosition.load()) * align;
  return 0;
}

int SetPlatformSoundBufferPosition(PlatformSoundBuffer* b, std::uint32_t bytes) {
  if (!b->Valid) return -1;
  // An offset inside a frame is rounded down to its start. The end itself is refused, so an empty
  // buffer accepts no position.
  std::uint32_t frame = bytes / b->Format.nBlockAlign;
  if (frame >= static_cast<std::uint32_t>(b->Length)) return -1;
  if (!OwnMixingActive) return SoundBuffer_Backend_SetPosition(b, bytes);
  ZD_ACQUIRE_SECTION_LOCK(&OwnMixLock);
  // All three positions change together under the mixer's lock, so no pass can run with an old one
  // beside a new one.
  b->PlayPosition = static_cast<std::int32_t>(frame);
  b->MixPosition = static_cast<std::int32_t>(frame);
  b->ResamplePosition = static_cast<double>(frame);
  std::int32_t f = b->Frequency;
  if (f < 0 || f == static_cast<std::int32_t>(b->Format.nSamplesPerSec)) b->Resampling = 0;
  // StartTime was worked out for the old position. Until the buffer is stopped and played again,
  // its position is read from PlayPosition.
  b->StartTimeValid = 0;
  ReleaseSectionLock(&OwnMixLock);
  return 0;
}

}  // namespace ZeDod
