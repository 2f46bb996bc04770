// The pitch and time-stretch load: the decoded wave, held in a soft sound, is converted to
// float, its pitch changed (a time stretch to length x rate, then a resampling back to the
// length, which scales every frequency by the rate), then its length stretched, and the
// result loaded into the Sound handle as a float WAVE image.
#include <vector>

#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdMath/ZdMath.h"
#include "ZeDodSource/ZdSound/SoftSound.h"

namespace ZeDod {

int (*PitchRouteFailureProbe)(int code) = nullptr;

namespace {

bool Injected(int code) { return PitchRouteFailureProbe != nullptr && PitchRouteFailureProbe(code) != 0; }

// A length times a rate, as the product of two floats truncated.
std::int64_t ScaledLength(std::int64_t length, float rate) {
  return DoubleToInt64(static_cast<double>(static_cast<float>(length) * rate));
}

// The soft sounds one conversion made; all of them go when it returns.
class RouteSounds {
 public:
  ~RouteSounds() {
    for (HandleValue h : made_) ReleaseHandle(h, 0, 0);
  }
  HandleValue Keep(HandleValue h) {
    if (h >= 0) made_.push_back(h);
    return h;
  }
  void Release(HandleValue h) {
    for (auto it = made_.begin(); it != made_.end(); ++it) {
      if (*it == h) {
        made_.erase(it);
        ReleaseHandle(h, 0, 0);
        return;
      }
    }
  }

 private:
  std::vector<HandleValue> made_;
};

int ConvertPitch(RouteSounds& sounds, HandleValue work, std::int64_t length, float rate) {
  if (rate > 2.0f) {
    // Each octave pass stretches to twice the length and resamples back: one octave up.
    HandleValue twice = Injected(-2) ? -1 : sounds.Keep(CreateSoftSoundLikeNow(
                                               work, DoubleToInt64(static_cast<double>(length) + static_cast<double>(length))));
    if (twice < 0) return -2;
    do {
      TimeStretchSoftSound(work, twice);
      ResampleSoftSound(twice, work);
      rate = rate * 0.5f;
    } while (rate > 2.0f);
    sounds.Release(twice);
  }
  HandleValue pitched = Injected(-3) ? -1 : sounds.Keep(CreateSoftSoundLikeNow(work, ScaledLength(length, rate)));
  if (pitched < 0) return -3;
  TimeStretchSoftSound(work, pitched);
  ResampleSoftSound(pitched, work);
  return 0;
}

}  // namespace

int LoadSoundWithPitchAndTimeStretch(HandleValue sound, const SoundLoadParams* params, HandleValue source,
                                     int bufferCount, int asyncThread) {
  SoftSoundRecord* src = GetSoftSoundRecord(source, 0);
  if (src == nullptr || src->IsPlayer) return -1;
  const std::int64_t length = src->SampleCount;
  // Rates that leave nothing to convert fail before any conversion: a rate of 0 or below, or
  // one that makes a length of 0.
  if (params->PitchRateOn) {
    float r = params->PitchRate;
    if (!(r > 0.0f)) return -3;
    while (r > 2.0f) r = r * 0.5f;
    if (ScaledLength(length, r) <= 0) return -3;
  }
  if (params->TimeStretchOn && (!(params->TimeStretchRate > 0.0f) || ScaledLength(length, params->TimeStretchRate) <= 0)) {
    return -4;
  }
  RouteSounds sounds;
  const int channels = src->Format.nChannels;
  const int rate = static_cast<int>(src->Format.nSamplesPerSec);
  const bool sourceIsFloat = src->Format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
  HandleValue work = Injected(-1) ? -1 : sounds.Keep(CreateFloatSoftSoundNow(channels, rate, length));
  if (work < 0) return -1;
  if (sourceIsFloat) {
    CopySoftSoundData(source, work);
  } else {
    ConvertSoftSoundToFloat(source, work);
  }
  if (params->PitchRateOn) {
    int result = ConvertPitch(sounds, work, length, params->PitchRate);
    if (result != 0) return result;
  }
  HandleValue wave = work;
  if (params->TimeStretchOn) {
    const std::int64_t stretched = ScaledLength(GetSoftSoundSampleCount(work), params->TimeStretchRate);
    if (stretched != GetSoftSoundSampleCount(work)) {
      wave = Injected(-4) ? -1 : sounds.Keep(CreateSoftSoundLikeNow(work, stretched));
      if (wave < 0) return -4;
      TimeStretchSoftSound(work, wave);
    }
  }
  SoftSoundRecord* out = Injected(-5) ? nullptr : GetSoftSoundRecord(wave, 0);
  if (out == nullptr) return -5;
  const std::uint64_t dataBytes = static_cast<std::uint64_t>(out->SampleCount) * out->Format.nBlockAlign;
  void* image = nullptr;
  std::uint32_t imageBytes = 0;
  if (Injected(-6) || dataBytes > 0xFFFFFFFFull - 46 ||
      BuildTempWaveImage(&image, &imageBytes, &out->Format, out->Data, static_cast<std::uint32_t>(dataBytes)) != 0) {
    return -6;
  }
  SoundLoadParams p = *params;
  p.CreateType = 0;
  p.PitchRateOn = 0;
  p.PitchRate = 1.0f;
  p.TimeStretchOn = 0;
  p.TimeStretchRate = 1.0f;
  int result = 0;
  if (Injected(-7) || imageBytes > 0x7FFFFFFFu ||
      LoadSoundFromMemoryImageWithParams(&p, 0, sound, image, static_cast<int>(imageBytes), bufferCount, 0,
                                         asyncThread) < 0) {
    result = -7;
  }
  TaggedFree(image);
  return result;
}

int LoadSoundFileThroughPitchRoute(const SoundLoadParams* params, HandleValue sound, const WCHAR* fullPath,
                                   int bufferCount, int asyncThread) {
  // On a loader thread the soft sound is decoded here and now: a queued load could not be
  // waited for off the main thread.
  HandleValue soft;
  if (asyncThread) {
    SoundLoadParams p;
    InitSoundLoadParams(&p);
    soft = LoadSoftSoundWithParams(&p, fullPath, nullptr, 0, 0);
  } else {
    soft = LoadSoftSoundFromFile(fullPath);
  }
  if (soft < 0) {
    WriteLogFormat(u"Sound File Load Error 2 : %s", fullPath);
    return -1;
  }
  int result = LoadSoundWithPitchAndTimeStretch(sound, params, soft, bufferCount, asyncThread);
  if (result < 0) WriteLogFormat(u"Sound File Setup Error %d : %s", -result, fullPath);
  ReleaseHandle(soft, 0, 0);
  return result < 0 ? -1 : 0;
}

int LoadSoundImageThroughPitchRoute(const SoundLoadParams* params, HandleValue sound, const void* image, int size,
                                    int bufferCount, int asyncThread) {
  // Decoded at once, whichever thread this is: the conversion reads the wave right away.
  HandleValue soft = LoadSoftSoundWithParams(params, nullptr, image, size, 0);
  if (soft < 0) {
    WriteLogText(u"LoadSoundMemByMemImageBase Error 1");
    return -1;
  }
  int result = LoadSoundWithPitchAndTimeStretch(sound, params, soft, bufferCount, asyncThread);
  if (result < 0) WriteLogFormat(u"LoadSoundMemByMemImageBase Error %d", -result);
  ReleaseHandle(soft, 0, 0);
  return result < 0 ? -1 : 0;
}

int SetSoundPitchRate(int on, float rate) {
  if (on && !(rate > 0.0f)) return -1;
  SoundCreateSettings.PitchRateOn = on ? 1 : 0;
  SoundCreateSettings.PitchRate = on ? rate : 1.0f;
  return 0;
}

int SetSoundTimeStretchRate(int on, float rate) {
  if (on && !(rate > 0.0f)) return -1;
  SoundCreateSettings.TimeStretchOn = on ? 1 : 0;
  SoundCreateSettings.TimeStretchRate = on ? rate : 1.0f;
  return 0;
}

}  // namespace ZeDod
