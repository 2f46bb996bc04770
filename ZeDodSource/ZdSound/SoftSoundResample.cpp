// Resampling of a soft sound to another length by a windowed-sinc kernel on the integer sine
// table, and the conversions between 8- or 16-bit integer waves and 32-bit float waves.
// All float arithmetic is single precision, one rounding per operation.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ZeDodSource/ZdSound/SoftSound.h"

namespace ZeDod {
namespace {

// A plain soft sound that holds a wave (no pending-load wait: callers pass loaded sounds).
SoftSoundRecord* WaveRecord(HandleValue handle) {
  SoftSoundRecord* r = GetSoftSoundRecord(handle, 1);
  return r && !r->IsPlayer ? r : nullptr;
}

std::size_t SampleTotal(const SoftSoundRecord* r) {
  return static_cast<std::size_t>(r->SampleCount) * r->Format.nChannels;
}

float IntegerToFloat(const std::uint8_t* data, std::size_t i, int bits) {
  if (bits == 8) return static_cast<float>(static_cast<int>(data[i]) - 127) * (1.0f / 128.0f);
  std::int16_t v;
  std::memcpy(&v, data + 2 * i, 2);
  return static_cast<float>(v) * (1.0f / 32768.0f);
}

// trunc(value), clamped to [low, high]; the clamp comes first so no float is converted out of
// range (a NaN gives the low end).
int TruncClamped(float value, int low, int high) {
  if (!(value > static_cast<float>(low))) return low;
  if (value >= static_cast<float>(high) + 1.0f) return high;
  int v = static_cast<int>(value);
  return v > high ? high : v;
}

void FloatToInteger(float f, std::uint8_t* data, std::size_t i, int bits) {
  if (bits == 8) {
    data[i] = static_cast<std::uint8_t>(TruncClamped(f * 128.0f + 127.0f, 0, 255));
    return;
  }
  std::int16_t v = static_cast<std::int16_t>(TruncClamped(f * 32768.0f, -32768, 32767));
  std::memcpy(data + 2 * i, &v, 2);
}

// The kernel weight at distance d (in 1/128 sample) from the kernel's centre: a sinc on the
// sine table with 402/128 standing for pi, under a raised-cosine window 257 samples wide.
std::int32_t KernelWeight(std::int64_t d) {
  const std::int32_t divisor = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(d) * 402u));
  std::int32_t s;
  if (divisor == 0) {
    s = 16384;
  } else {
    std::int32_t sine = SoundSineTable[static_cast<std::uint64_t>(d * 256) & 0xFFFF];
    s = sine * 16384 / divisor;
  }
  std::int64_t angle = d * 65536 / 32896 + 16384;
  std::int32_t c = SoundSineTable[static_cast<std::uint64_t>(angle) & 0xFFFF];
  std::int32_t w = c * 8192 / 16384 + 8192;
  return static_cast<std::int32_t>(static_cast<std::int64_t>(w) * s / 16384);
}

// The weights for a range of distances, computed once per call: a tap's weight depends on
// its distance alone, and the distances of one call lie in a span known from the ratio.
class KernelTable {
 public:
  KernelTable(std::int64_t lowest, std::int64_t highest) : lowest_(lowest) {
    if (highest - lowest < (1 << 22)) {
      weights_.resize(static_cast<std::size_t>(highest - lowest + 1));
      for (std::int64_t d = lowest; d <= highest; ++d) weights_[static_cast<std::size_t>(d - lowest)] = KernelWeight(d);
    }
  }
  std::int32_t operator()(std::int64_t d) const {
    std::uint64_t at = static_cast<std::uint64_t>(d - lowest_);
    return at < weights_.size() ? weights_[at] : KernelWeight(d);
  }

 private:
  std::int64_t lowest_;
  std::vector<std::int32_t> weights_;
};

void ResampleFloatWave(const SoftSoundRecord* source, SoftSoundRecord* target) {
  const std::int64_t n = source->SampleCount;
  const std::int64_t m = target->SampleCount;
  const int channels = target->Format.nChannels;
  auto* y = static_cast<float*>(target->Data);
  std::fill(y, y + SampleTotal(target), 0.0f);
  if (channels != 1 && channels != 2) return;
  const auto* x = static_cast<const float*>(source->Data);
  // One output frame's kernel centre moves at most ceil(n / m) + 1 samples past its tap range.
  const std::int64_t reach = 66 + n / (m > 0 ? m : 1) + 1;
  const KernelTable weights(-65 * 128, reach * 128 + 128);
  std::int64_t k = 0, r = 0;
  for (std::int64_t j = 0; j < m; ++j) {
    std::int64_t first = k - 64 + (r != 0 ? 1 : 0);
    std::int64_t last = k + 64;
    first = first < 0 ? 0 : (first >= n ? n - 1 : first);
    last = last < 0 ? 0 : (last >= n ? n - 1 : last);
    r += n;
    if (r >= m) {
      k += r / m;
      r %= m;
    }
    std::int64_t d = (k - first) * 128 + r * 128 / m;
    if (channels == 1) {
      float sum = 0.0f;
      for (std::int64_t i = first; i <= last; ++i, d -= 128) {
        sum += (static_cast<float>(weights(d)) * x[i]) * (1.0f / 16384.0f);
      }
      y[j] = sum;
    } else {
      float left = 0.0f, right = 0.0f;
      for (std::int64_t i = first; i <= last; ++i, d -= 128) {
        const float g = static_cast<float>(weights(d));
        left += (g * x[2 * i]) * (1.0f / 16384.0f);
        right += (g * x[2 * i + 1]) * (1.0f / 16384.0f);
      }
      y[2 * j] = left;
      y[2 * j + 1] = right;
    }
  }
}

}  // namespace

int CopySoftSoundData(HandleValue source, HandleValue target) {
  SoftSoundRecord* s = WaveRecord(source);
  SoftSoundRecord* t = WaveRecord(target);
  if (s == nullptr || t == nullptr) return -1;
  if (s->SampleCount != t->SampleCount || s->Format.nChannels != t->Format.nChannels ||
      s->Format.wBitsPerSample != t->Format.wBitsPerSample || s->Format.wFormatTag != t->Format.wFormatTag) {
    return -1;
  }
  const std::size_t bytes = static_cast<std::size_t>(s->SampleCount) * s->Format.nBlockAlign;
  if (bytes) std::memcpy(t->Data, s->Data, bytes);
  return 0;
}

int ConvertSoftSoundToFloat(HandleValue source, HandleValue target) {
  SoftSoundRecord* s = WaveRecord(source);
  SoftSoundRecord* t = WaveRecord(target);
  if (s == nullptr || t == nullptr) return -1;
  if (s->Format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT || t->Format.wFormatTag != WAVE_FORMAT_IEEE_FLOAT ||
      s->SampleCount != t->SampleCount || s->Format.nChannels != t->Format.nChannels) {
    return -1;
  }
  const int bits = s->Format.wBitsPerSample;
  if (bits != 8 && bits != 16) return 0;
  const auto* in = static_cast<const std::uint8_t*>(s->Data);
  auto* out = static_cast<float*>(t->Data);
  const std::size_t total = SampleTotal(s);
  for (std::size_t i = 0; i < total; ++i) out[i] = IntegerToFloat(in, i, bits);
  return 0;
}

int ConvertSoftSoundFromFloat(HandleValue source, HandleValue target) {
  SoftSoundRecord* s = WaveRecord(source);
  SoftSoundRecord* t = WaveRecord(target);
  if (s == nullptr || t == nullptr) return -1;
  if (s->Format.wFormatTag == WAVE_FORMAT_PCM || t->Format.wFormatTag != WAVE_FORMAT_PCM ||
      s->SampleCount != t->SampleCount || s->Format.nChannels != t->Format.nChannels) {
    return -1;
  }
  const int bits = t->Format.wBitsPerSample;
  if (bits != 8 && bits != 16) return 0;
  const auto* in = static_cast<const float*>(s->Data);
  auto* out = static_cast<std::uint8_t*>(t->Data);
  const std::size_t total = SampleTotal(s);
  for (std::size_t i = 0; i < total; ++i) FloatToInteger(in[i], out, i, bits);
  return 0;
}

int ResampleSoftSound(HandleValue source, HandleValue target) {
  SoftSoundRecord* s = WaveRecord(source);
  SoftSoundRecord* t = WaveRecord(target);
  if (s == nullptr || t == nullptr) return -1;
  const WAVEFORMATEX& a = s->Format;
  const WAVEFORMATEX& b = t->Format;
  if (s->SampleCount == t->SampleCount || a.wFormatTag != b.wFormatTag || a.nChannels != b.nChannels ||
      a.nSamplesPerSec != b.nSamplesPerSec || a.wBitsPerSample != b.wBitsPerSample) {
    return -1;
  }
  // An empty source has no sample for the kernel to read.
  if (s->SampleCount <= 0 || t->SampleCount < 0) return -1;
  if (a.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
    ResampleFloatWave(s, t);
    return 0;
  }
  if (a.wFormatTag != WAVE_FORMAT_PCM) return 0;
  const int rate = static_cast<int>(a.nSamplesPerSec);
  HandleValue in = CreateFloatSoftSoundNow(a.nChannels, rate, s->SampleCount);
  if (in < 0) return -1;
  HandleValue out = CreateFloatSoftSoundNow(b.nChannels, rate, t->SampleCount);
  if (out < 0) {
    ReleaseHandle(in, 0, 0);
    return -1;
  }
  ConvertSoftSoundToFloat(source, in);
  ResampleSoftSound(in, out);
  ConvertSoftSoundFromFloat(out, target);
  ReleaseHandle(in, 0, 0);
  ReleaseHandle(out, 0, 0);
  return 0;
}

}  // namespace ZeDod
