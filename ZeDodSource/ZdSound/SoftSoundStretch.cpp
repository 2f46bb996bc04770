// Time stretch of a soft sound with its pitch kept: the wave is walked one pitch period at a
// time (found by autocorrelation over 10 ms); shortening cross-fades two periods into one,
// lengthening writes a period and then a cross-faded repeat of it, and the material between
// those points is copied, so that the output follows the ratio of the two lengths.
#include <algorithm>
#include <cstring>

#include "ZeDodSource/ZdSound/SoftSound.h"

namespace ZeDod {
namespace {

// The three sample forms: their silence, correlation term and cross-fade.
struct FloatForm {
  using Sample = float;
  using Score = float;
  static Sample Silence() { return 0.0f; }
  static Score Term(Sample a, Sample b) { return a * b; }
  static Score Add(Score sum, Score term) { return sum + term; }
  static Sample Fade(Sample a, Sample b, std::int64_t p, std::int64_t j) {
    return (static_cast<float>(p - j) * a + static_cast<float>(j) * b) / static_cast<float>(p);
  }
};

struct Int16Form {
  using Sample = std::int16_t;
  using Score = std::int32_t;
  static Sample Silence() { return 0; }
  static Score Term(Sample a, Sample b) { return static_cast<std::int32_t>(a) * b / 32768; }
  // A 32-bit sum that wraps like the original's instead of overflowing.
  static Score Add(Score sum, Score term) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(sum) + static_cast<std::uint32_t>(term));
  }
  static Sample Fade(Sample a, Sample b, std::int64_t p, std::int64_t j) {
    return static_cast<Sample>((static_cast<std::int64_t>(a) * (p - j) + static_cast<std::int64_t>(b) * j) / p);
  }
};

struct Uint8Form {
  using Sample = std::uint8_t;
  using Score = std::int32_t;
  static Sample Silence() { return 128; }
  static Score Term(Sample a, Sample b) { return (static_cast<int>(a) - 128) * (static_cast<int>(b) - 128) / 128; }
  static Score Add(Score sum, Score term) { return Int16Form::Add(sum, term); }
  static Sample Fade(Sample a, Sample b, std::int64_t p, std::int64_t j) {
    return static_cast<Sample>((static_cast<std::int64_t>(a) * (p - j) + static_cast<std::int64_t>(b) * j) / p);
  }
};

struct StretchShape {
  std::int64_t n, m;          // source and target lengths
  std::int64_t shortest;      // smallest lag searched
  std::int64_t longest;       // largest lag searched
  std::int64_t window;        // products per correlation
  std::int64_t ratio;         // n / m in 1/512
};

// One channel's pass over strided samples. `step` (the step length) lives across the passes
// of one call.
template <typename Form>
class ChannelPass {
  using Sample = typename Form::Sample;

 public:
  ChannelPass(const StretchShape& shape, const Sample* x, Sample* y, int stride, std::int64_t* step)
      : s_(shape), x_(x), y_(y), stride_(stride), t_(*step) {}

  void Run() {
    const bool compress = s_.n > s_.m;
    u_ = 0;
    out_ = 0;
    if (s_.n > 2 * s_.longest) {
      while (out_ + 2 * s_.longest < s_.m) {
        compress ? CompressStep() : ExpandStep();
        if (u_ + 2 * s_.longest >= s_.n) break;
      }
    }
    if (out_ >= s_.m) return;
    while (u_ < s_.n) {
      compress ? CompressStep() : ExpandStep();
      if (out_ >= s_.m) return;
    }
    for (std::int64_t i = out_; i < s_.m; ++i) Write(i, Form::Silence());
  }

 private:
  // Past the source's end a sample reads as silence; past the target's end a write is
  // dropped. Inside the main phase every index is in range, so the checks change nothing
  // there.
  Sample Read(std::int64_t i) const { return i < s_.n ? x_[i * stride_] : Form::Silence(); }
  void Write(std::int64_t i, Sample v) {
    if (i < s_.m) y_[i * stride_] = v;
  }

  std::int64_t Period() const {
    typename Form::Score best{};
    std::int64_t period = s_.shortest;
    for (std::int64_t lag = s_.shortest; lag <= s_.longest; ++lag) {
      typename Form::Score score{};
      for (std::int64_t j = 0; j < s_.window; ++j) score = Form::Add(score, Form::Term(Read(u_ + j), Read(u_ + lag + j)));
      if (score > best) {
        best = score;
        period = lag;
      }
    }
    return period;
  }

  void CompressStep() {
    const std::int64_t p = Period();
    for (std::int64_t j = 0; j < p; ++j) Write(out_ + j, Form::Fade(Read(u_ + j), Read(u_ + p + j), p, j));
    if (out_ + p < s_.m && u_ + 2 * p < s_.n) {
      t_ = ((p << 18) / (s_.ratio - 512) + 256) / 512;
      std::int64_t k = t_ - p;
      if (u_ + p + t_ > s_.n) {
        k = s_.n - 2 * p - u_;
        t_ = k + p;
      }
      if (out_ + p + k > s_.m) {
        k = s_.m - p - out_;
        t_ = s_.m - out_;
      }
      for (std::int64_t i = 0; i < k; ++i) Write(out_ + p + i, Read(u_ + 2 * p + i));
    }
    u_ += p + t_;
    out_ += t_;
  }

  void ExpandStep() {
    const std::int64_t p = Period();
    for (std::int64_t j = 0; j < p; ++j) {
      Write(out_ + j, Read(u_ + j));
      Write(out_ + p + j, Form::Fade(Read(u_ + p + j), Read(u_ + j), p, j));
    }
    if (out_ + 2 * p < s_.m && u_ + p < s_.n) {
      t_ = ((s_.ratio * p * 512) / (512 - s_.ratio) + 256) / 512;
      std::int64_t k = t_ - p;
      if (u_ + t_ > s_.n) {
        t_ = s_.n - u_;
        k = t_ - p;
      }
      if (out_ + 2 * p + k > s_.m) {
        k = s_.m - 2 * p - out_;
        t_ = k + p;
      }
      for (std::int64_t i = 0; i < k; ++i) Write(out_ + 2 * p + i, Read(u_ + p + i));
    }
    u_ += t_;
    out_ += p + t_;
  }

  const StretchShape& s_;
  const Sample* x_;
  Sample* y_;
  int stride_;
  std::int64_t& t_;
  std::int64_t u_ = 0;
  std::int64_t out_ = 0;
};

template <typename Form>
void StretchWave(const StretchShape& shape, const void* source, void* target, int channels) {
  using Sample = typename Form::Sample;
  auto* y = static_cast<Sample*>(target);
  std::fill(y, y + static_cast<std::size_t>(shape.m) * channels, Form::Silence());
  const auto* x = static_cast<const Sample*>(source);
  // A ratio within 1/512 of 1 has no step length (its divisor is 0): the overlapping samples
  // are copied as they are and the rest stays silent.
  if (shape.n > shape.m && shape.ratio <= 512) {
    std::copy(x, x + static_cast<std::size_t>(std::min(shape.n, shape.m)) * channels, y);
    return;
  }
  std::int64_t step = 0;
  for (int c = 0; c < channels; ++c) ChannelPass<Form>(shape, x + c, y + c, channels, &step).Run();
}

}  // namespace

int TimeStretchSoftSound(HandleValue source, HandleValue target) {
  SoftSoundRecord* s = GetSoftSoundRecord(source, 1);
  SoftSoundRecord* t = GetSoftSoundRecord(target, 1);
  if (s == nullptr || t == nullptr || s->IsPlayer || t->IsPlayer) return -1;
  const WAVEFORMATEX& a = s->Format;
  const WAVEFORMATEX& b = t->Format;
  if (s->SampleCount == t->SampleCount || a.wFormatTag != b.wFormatTag || a.nChannels != b.nChannels ||
      a.nSamplesPerSec != b.nSamplesPerSec || a.wBitsPerSample != b.wBitsPerSample) {
    return -1;
  }
  const int bits = a.wBitsPerSample;
  const bool isFloat = a.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
  if (!isFloat && (a.wFormatTag != WAVE_FORMAT_PCM || (bits != 8 && bits != 16))) return 0;
  if (a.nChannels > 2 || s->SampleCount < 0 || t->SampleCount < 0) return 0;
  const double rate = static_cast<double>(a.nSamplesPerSec);
  StretchShape shape{};
  shape.n = s->SampleCount;
  shape.m = t->SampleCount;
  // A period of 0 would never advance (rates below 200 Hz): every period is at least 1.
  shape.shortest = std::max<std::int64_t>(1, static_cast<std::int64_t>(rate * 0.005));
  shape.longest = std::max<std::int64_t>(shape.shortest, static_cast<std::int64_t>(rate * 0.02));
  shape.window = static_cast<std::int64_t>(rate * 0.01);
  shape.ratio = shape.m > 0 ? static_cast<std::int64_t>(static_cast<double>(shape.n) / static_cast<double>(shape.m) * 512.0)
                            : 0;
  if (shape.m == 0) return 0;
  if (isFloat) {
    StretchWave<FloatForm>(shape, s->Data, t->Data, a.nChannels);
  } else if (bits == 16) {
    StretchWave<Int16Form>(shape, s->Data, t->Data, a.nChannels);
  } else {
    StretchWave<Uint8Form>(shape, s->Data, t->Data, a.nChannels);
  }
  return 0;
}

}  // namespace ZeDod
