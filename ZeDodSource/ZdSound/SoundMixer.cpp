// The own software mixer: every playing own-mixing buffer is summed into a stereo
// accumulator (float for float devices, int32 for integer ones), a peak limiter keeps the
// sum in range, and the block is written in the device's sample format.
#include <cmath>
#include <cstring>
#include <type_traits>

#include "ZeDodSource/Windows/ZdSoundWin/ZdSoundWin.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdSound/SoundInternal.h"

namespace ZeDod {

OwnMixOutputFormatRecord OwnMixOutputFormat;
std::atomic<std::uint64_t> OwnMixedFrames{0};
std::int32_t OwnMixAccumulatorIsFloat = 0;
void* OwnMixWorkBuffer = nullptr;
std::int32_t OwnMixWorkFrames = 0;
OwnMixLimiterRecord OwnMixLimiter;
OwnMixRenderSource OwnMixOutsideSource = nullptr;

namespace {
void* ReallocAccumulator(void* block, std::size_t bytes) { return ZD_REALLOC(block, bytes); }
}  // namespace
void* (*OwnMixRealloc)(void* block, std::size_t bytes) = ReallocAccumulator;

namespace {

struct SoundCaptureRecord {
  std::int32_t Active;
  std::int32_t Frames;
} SoundCapture;

// A source frame as two 16-bit values; Width is the bytes per sample (2, 3, or 1 for 8-bit).
template <int Width>
inline std::int32_t SampleAt(const std::uint8_t* p) {
  if constexpr (Width == 2) {
    std::int16_t v;
    std::memcpy(&v, p, 2);
    return v;
  } else if constexpr (Width == 3) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[1] | (p[2] << 8)));
  } else {
    return Pcm8To16Table[p[0]];
  }
}

template <int Width>
inline void FrameAt(const std::uint8_t* data, int channels, std::int32_t i, std::int32_t* l, std::int32_t* r) {
  const std::uint8_t* p = data + static_cast<std::size_t>(i) * channels * Width;
  *l = SampleAt<Width>(p);
  *r = channels == 1 ? *l : SampleAt<Width>(p + Width);
}

void EndBuffer(PlatformSoundBuffer* b) {
  b->MixPosition = b->Length;
  b->PlayPosition = b->Length;
  b->Playing = 0;
  if (b->InPlayingChain) {
    b->InPlayingChain = 0;
    UnlinkDataChainNode(&b->PlayingChainNode);
  }
}

// Mode 0: float accumulator; 1: int32 with gain; 2: int32 without gain.
template <int Width, int Mode, class Acc>
void MixDirect(PlatformSoundBuffer* b, Acc* acc, int frames, float gl, float gr) {
  const std::uint8_t* data = b->Pcm->Data;
  const int channels = b->Format.nChannels;
  const std::int32_t length = b->Length;
  const bool loop = b->Loop == 1;
  std::int32_t pos = b->MixPosition;
  if (pos >= length || pos < 0) {
    if (!loop || length <= 0) {
      EndBuffer(b);
      return;
    }
    pos = 0;
  }
  int i = 0;
  while (i < frames) {
    int run = frames - i;
    if (run > length - pos) run = length - pos;
    const std::uint8_t* p = data + static_cast<std::size_t>(pos) * channels * Width;
    const int step = channels * Width;
    Acc* a = acc + 2 * i;
    for (int k = 0; k < run; ++k, p += step, a += 2) {
      std::int32_t l = SampleAt<Width>(p);
      std::int32_t r = channels == 1 ? l : SampleAt<Width>(p + Width);
      if constexpr (Mode == 0) {
        a[0] += static_cast<float>(l) * gl;
        a[1] += static_cast<float>(r) * gr;
      } else if constexpr (Mode == 1) {
        a[0] += static_cast<std::int32_t>(static_cast<float>(l) * gl);
        a[1] += static_cast<std::int32_t>(static_cast<float>(r) * gr);
      } else {
        a[0] += l;
        a[1] += r;
      }
    }
    i += run;
    pos += run;
    if (pos >= length) {
      if (loop) {
        pos = 0;
      } else {
        EndBuffer(b);
        return;
      }
    }
  }
  b->PlayPosition = pos;
  b->MixPosition = pos;
}

// Moves a read position on by n whole source frames as single steps would: a looping buffer
// wraps to its start at its end; false when a buffer that does not loop runs past its end.
inline bool AdvanceFrames(std::int32_t* pos, std::int64_t n, std::int32_t length, bool loop) {
  std::int64_t p = *pos + n;
  if (p >= length) {
    if (!loop) return false;
    p %= length;
  }
  *pos = static_cast<std::int32_t>(p);
  return true;
}

template <int Width, int Mode, class Acc>
void MixInterpolated(PlatformSoundBuffer* b, Acc* acc, int frames, float gl, float gr) {
  const std::uint8_t* data = b->Pcm->Data;
  const int channels = b->Format.nChannels;
  const std::int32_t length = b->Length;
  const bool loop = b->Loop == 1;
  std::int32_t pos = b->MixPosition;
  double frac = b->ResamplePosition.load() - pos;
  if (pos >= length || pos < 0) {
    if (!loop || length <= 0) {
      EndBuffer(b);
      return;
    }
    pos = 0;
    frac = 0;
  }
  if (!(frac >= 0) || !(frac < 1e15)) frac = 0;
  // pos + frac is kept as one double between passes: a fraction just below 1 can come back as
  // 1.0 (or more). It is the next frame, not a fresh start of this one, so it carries into pos;
  // dropping it would repeat a source frame (a click, and a pitch that runs flat).
  if (frac >= 1) {
    const double whole = std::floor(frac);
    frac -= whole;
    if (!AdvanceFrames(&pos, static_cast<std::int64_t>(whole), length, loop)) {
      EndBuffer(b);
      return;
    }
  }
  double step = static_cast<double>(b->Format.nSamplesPerSec) /
                static_cast<double>(static_cast<std::uint32_t>(OwnMixOutputFormat.Format.nSamplesPerSec));
  std::int32_t f = b->Frequency;
  if (f > 0) step = step * (static_cast<double>(f) / static_cast<double>(b->Format.nSamplesPerSec));
  if (!std::isfinite(step)) step = 0;
  std::int32_t cl, cr, nl = 0, nr = 0;
  FrameAt<Width>(data, channels, pos, &cl, &cr);
  auto loadNext = [&](std::int32_t at) {
    if (at + 1 < length) {
      FrameAt<Width>(data, channels, at + 1, &nl, &nr);
    } else if (loop) {
      FrameAt<Width>(data, channels, 0, &nl, &nr);
    } else {
      nl = nr = 0;
    }
  };
  loadNext(pos);
  for (int i = 0; i < frames; ++i) {
    double vl = cl + (nl - cl) * frac;
    double vr = cr + (nr - cr) * frac;
    if constexpr (Mode == 0) {
      acc[2 * i] += static_cast<float>(vl) * gl;
      acc[2 * i + 1] += static_cast<float>(vr) * gr;
    } else if constexpr (Mode == 1) {
      if (channels == 1) {
        acc[2 * i] += static_cast<std::int32_t>(static_cast<float>(vl) * gl);
        acc[2 * i + 1] += static_cast<std::int32_t>(static_cast<float>(vr) * gr);
      } else {
        acc[2 * i] += static_cast<std::int32_t>(vl * static_cast<double>(gl));
        acc[2 * i + 1] += static_cast<std::int32_t>(vr * static_cast<double>(gr));
      }
    } else {
      acc[2 * i] += static_cast<std::int32_t>(vl);
      acc[2 * i + 1] += static_cast<std::int32_t>(vr);
    }
    frac += step;
    if (frac < 1) continue;
    // All whole frames of the step at once (subtracting them one by one gives the same
    // fraction): a huge frequency costs the same per output frame as a small one.
    const double whole = std::floor(frac);
    frac -= whole;
    if (whole == 1 && pos + 1 < length) {
      pos += 1;
      cl = nl;
      cr = nr;
    } else {
      if (!AdvanceFrames(&pos, static_cast<std::int64_t>(whole), length, loop)) {
        EndBuffer(b);
        return;
      }
      FrameAt<Width>(data, channels, pos, &cl, &cr);
    }
    loadNext(pos);
  }
  b->PlayPosition = pos;
  b->MixPosition = pos;
  b->ResamplePosition = pos + frac;
}

template <int Width, int Mode, class Acc>
void MixOne(PlatformSoundBuffer* b, Acc* acc, int frames, float gl, float gr) {
  if (b->Resampling) {
    MixInterpolated<Width, Mode>(b, acc, frames, gl, gr);
  } else {
    MixDirect<Width, Mode>(b, acc, frames, gl, gr);
  }
}

template <int Mode, class Acc>
void MixByWidth(PlatformSoundBuffer* b, Acc* acc, int frames, float gl, float gr) {
  switch (b->Format.wBitsPerSample) {
    case 16:
      MixOne<2, Mode>(b, acc, frames, gl, gr);
      break;
    case 24:
      MixOne<3, Mode>(b, acc, frames, gl, gr);
      break;
    default:
      MixOne<1, Mode>(b, acc, frames, gl, gr);
      break;
  }
}

void MixBuffer(PlatformSoundBuffer* b, int frames) {
  // A frame wider than the format's block would read past the data (the loaders refuse such
  // formats; this keeps any other maker of buffers from doing it).
  const int width = b->Format.wBitsPerSample == 16 ? 2 : (b->Format.wBitsPerSample == 24 ? 3 : 1);
  if (b->Pcm == nullptr || b->Format.nChannels == 0 ||
      static_cast<std::uint32_t>(b->Format.nChannels) * width > b->Format.nBlockAlign) {
    EndBuffer(b);
    return;
  }
  float g = b->VolumeFactor;
  float p = b->PanFactor;
  float gl = g, gr = g;
  if (p > 0) gl = g * (1 - p);
  if (p < 0) gr = g * (1 + p);
  if (!b->Resampling && b->Format.nSamplesPerSec != OwnMixOutputFormat.Format.nSamplesPerSec) {
    b->Resampling = 1;
    b->ResamplePosition = static_cast<double>(b->MixPosition.load());
  }
  if (OwnMixAccumulatorIsFloat) {
    gl *= 3.0517578e-05f;
    gr *= 3.0517578e-05f;
    MixByWidth<0>(b, static_cast<float*>(OwnMixWorkBuffer), frames, gl, gr);
  } else if (g == 1.0f && p == 0.0f) {
    MixByWidth<2>(b, static_cast<std::int32_t*>(OwnMixWorkBuffer), frames, gl, gr);
  } else {
    MixByWidth<1>(b, static_cast<std::int32_t*>(OwnMixWorkBuffer), frames, gl, gr);
  }
}

template <class Acc>
void Limit(Acc* acc, int frames, Acc upper, Acc lower) {
  OwnMixLimiterRecord& lim = OwnMixLimiter;
  for (int i = 0; i < frames; ++i) {
    Acc l = acc[2 * i], r = acc[2 * i + 1];
    if constexpr (std::is_floating_point_v<Acc>) {
      // A frame that is not a number (or infinite) has nothing to limit and must not set the
      // gain: it goes out as silence and the release goes on as for any frame.
      if (!std::isfinite(l) || !std::isfinite(r)) {
        acc[2 * i] = 0;
        acc[2 * i + 1] = 0;
        if (lim.Active && ++lim.Counter >= lim.ReleaseFrames) {
          lim.Active = 0;
          lim.Counter = 0;
        }
        continue;
      }
    }
    float m = 1.0f;
    Acc lp = l, rp = r;
    if (lim.Active && lim.ReleaseFrames > 0) {
      m = (1.0f - lim.Gain) * static_cast<float>(lim.Counter) / static_cast<float>(lim.ReleaseFrames) + lim.Gain;
      lp = static_cast<Acc>(static_cast<float>(l) * m);
      rp = static_cast<Acc>(static_cast<float>(r) * m);
    }
    bool hit = false;
    if (lp > upper || lp < lower) {
      m = static_cast<float>(lp > upper ? upper : lower) / static_cast<float>(l);
      lim.Gain = m;
      lim.Active = 1;
      lim.Counter = 0;
      rp = static_cast<Acc>(static_cast<float>(r) * m);
      hit = true;
    }
    if (rp > upper || rp < lower) {
      m = static_cast<float>(rp > upper ? upper : lower) / static_cast<float>(r);
      lim.Gain = m;
      lim.Active = 1;
      lim.Counter = 0;
      hit = true;
    }
    if (!hit && !lim.Active) continue;
    acc[2 * i] = static_cast<Acc>(static_cast<float>(l) * m);
    acc[2 * i + 1] = static_cast<Acc>(static_cast<float>(r) * m);
    if (++lim.Counter >= lim.ReleaseFrames) {
      lim.Active = 0;
      lim.Counter = 0;
    }
  }
}

void WriteOut(std::uint8_t* left, std::uint8_t* right, int stride, int frames) {
  const OwnMixOutputFormatRecord& f = OwnMixOutputFormat;
  const bool mono = f.Format.nChannels == 1;
  if (f.IsFloat) {
    const float* acc = static_cast<const float*>(OwnMixWorkBuffer);
    for (int i = 0; i < frames; ++i, left += stride, right += stride) {
      float l = acc[2 * i], r = acc[2 * i + 1];
      if (mono) {
        float v = (l + r) * 0.5f;
        std::memcpy(left, &v, 4);
      } else {
        std::memcpy(left, &l, 4);
        std::memcpy(right, &r, 4);
      }
    }
    return;
  }
  const std::int32_t* acc = static_cast<const std::int32_t*>(OwnMixWorkBuffer);
  const int valid = f.ValidBitsPerSample;
  const int container = f.Format.wBitsPerSample;
  auto put = [&](std::uint8_t* to, std::int32_t v) {
    std::uint16_t low = static_cast<std::uint16_t>(v);
    if (valid == 16) {
      std::memcpy(to, &low, 2);
    } else if (valid == 24 && container == 32) {
      std::uint32_t w = static_cast<std::uint32_t>(low) << 8;
      std::memcpy(to, &w, 4);
    } else if (valid == 24) {
      to[0] = 0;
      to[1] = static_cast<std::uint8_t>(low);
      to[2] = static_cast<std::uint8_t>(low >> 8);
    } else if (valid == 32) {
      std::uint32_t w = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(low))) << 16;
      std::memcpy(to, &w, 4);
    }
  };
  for (int i = 0; i < frames; ++i, left += stride, right += stride) {
    std::int32_t l = acc[2 * i], r = acc[2 * i + 1];
    if (mono) {
      put(left, (l + r) >> 1);
    } else {
      put(left, l);
      put(right, r);
    }
  }
}

}  // namespace

int InitializeOwnMixing(int isFloat, int frames) {
  OwnMixAccumulatorIsFloat = isFloat;
  OwnMixWorkFrames = frames;
  FreeOwnMixWorkBuffer();
  OwnMixWorkFrames = frames;
  OwnMixWorkBuffer = ZD_CALLOC(static_cast<std::size_t>(frames > 0 ? frames : 1) * 8);
  if (OwnMixWorkBuffer == nullptr) {
    OwnMixWorkFrames = 0;
    WriteLogText(u"自前ミキシング処理用のメモリの確保に失敗しました\n");
    return -1;
  }
  return 0;
}

void FreeOwnMixWorkBuffer() {
  if (OwnMixWorkBuffer) TaggedFree(OwnMixWorkBuffer);
  OwnMixWorkBuffer = nullptr;
  OwnMixWorkFrames = 0;
}

int MixOwnSoundBuffers(std::uint8_t* left, std::uint8_t* right, int stride, int frames) {
  if (!OwnMixingActive) return -1;
  if (frames <= 0) return 0;
  ZD_ACQUIRE_SECTION_LOCK(&OwnMixLock);
  if (frames > OwnMixWorkFrames || OwnMixWorkBuffer == nullptr) {
    void* grown = OwnMixRealloc(OwnMixWorkBuffer, static_cast<std::size_t>(frames) * 8);
    if (grown == nullptr) {
      // No room to mix: this block goes out silent and the buffers wait for the next.
      const std::uint32_t sampleBytes = OwnMixOutputFormat.Format.wBitsPerSample / 8;
      const bool mono = OwnMixOutputFormat.Format.nChannels == 1;
      for (int i = 0; i < frames; ++i) {
        std::memset(left + static_cast<std::size_t>(i) * stride, 0, sampleBytes);
        if (!mono) std::memset(right + static_cast<std::size_t>(i) * stride, 0, sampleBytes);
      }
      OwnMixedFrames += static_cast<std::uint64_t>(frames);
      ReleaseSectionLock(&OwnMixLock);
      return 0;
    }
    OwnMixWorkBuffer = grown;
    OwnMixWorkFrames = frames;
  }
  std::memset(OwnMixWorkBuffer, 0, static_cast<std::size_t>(OwnMixWorkFrames) * 8);
  for (DataChainNode* node = OwnMixPlayingFirst.Next; node != nullptr && node != &OwnMixPlayingLast;) {
    DataChainNode* next = node->Next;
    MixBuffer(static_cast<PlatformSoundBuffer*>(node->Data), frames);
    node = next;
  }
  if (OwnMixOutsideSource != nullptr) {
    OwnMixOutsideSource(OwnMixWorkBuffer, frames, OwnMixAccumulatorIsFloat,
                        static_cast<int>(OwnMixOutputFormat.Format.nSamplesPerSec));
  }
  if (OwnMixAccumulatorIsFloat) {
    Limit<float>(static_cast<float*>(OwnMixWorkBuffer), frames, 1.0f, -1.0f);
  } else {
    Limit<std::int32_t>(static_cast<std::int32_t*>(OwnMixWorkBuffer), frames, 32767, -32768);
  }
  WriteOut(left, right, stride, frames);
  OwnMixedFrames += static_cast<std::uint64_t>(frames);
  ReleaseSectionLock(&OwnMixLock);
  return 0;
}

int SetOwnMixRenderSource(OwnMixRenderSource source) {
  // Before the sound system's start (and after its end) no mixing pass runs and the lock is gone.
  const bool locked = SoundSystemInitialized != 0;
  if (locked) ZD_ACQUIRE_SECTION_LOCK(&OwnMixLock);
  OwnMixOutsideSource = source;
  if (locked) ReleaseSectionLock(&OwnMixLock);
  return 0;
}

int GetOwnMixOutputRate() {
  return OwnMixingActive ? static_cast<int>(OwnMixOutputFormat.Format.nSamplesPerSec) : 0;
}

int FinishSoundCapture() {
  // Nothing in this system starts a capture.
  if (!SoundCapture.Active) return -1;
  SoundCapture.Active = 0;
  return 0;
}

}  // namespace ZeDod
