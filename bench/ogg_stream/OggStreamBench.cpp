// 60 s of 44.1 kHz stereo Ogg Vorbis streamed through the stream sound's refill (the ring's
// cursor moved on by 1/8 s before each pass, as the mixer would) beside the same decode by
// ov_read alone; the ratio of the two times is the figure to watch (goal: within 1.1x).
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <cstring>
#include <vector>

#include "platform/audio/AudioSink.h"
#include "tools/sound/OggWriter.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdSound/SoundInternal.h"

namespace {

constexpr int kSeconds = 60;

// The static local is encoded once, on the first call, which both benchmarks make outside their
// timed loops; they then share the same bytes by reference for the rest of the run.
const std::vector<std::uint8_t>& OggImage() {
  static const std::vector<std::uint8_t> image = [] {
    zdtools::OggVorbisSpec spec;
    spec.Quality = 0.4f;
    std::vector<std::int16_t> pcm = zdtools::ToneSamples(44100, 2, 440, 44100LL * kSeconds, 0.5);
    // A second tone keeps the encoder busy like music rather than a pure sine.
    std::vector<std::int16_t> other = zdtools::ToneSamples(44100, 2, 1234.5, 44100LL * kSeconds, 0.3);
    // The sum is worked out in int and halved before the cast, so it always fits 16 bits: 30000
    // and 20000 give 25000. The step of 2 changes the even-indexed samples only; the odd ones keep
    // the first tone alone.
    for (std::size_t i = 0; i < pcm.size(); i += 2) pcm[i] = static_cast<std::int16_t>((pcm[i] + other[i]) / 2);
    return zdtools::MakeOggVorbis(spec, pcm);
  }();
  return image;
}

struct MemoryReader {
  const std::vector<std::uint8_t>* Image;
  std::size_t At;
};

// Clamps the request to the bytes left and returns 0 at the end, which vorbisfile takes as end of
// data. The subtraction cannot wrap, because neither this function nor SeekMemory moves At past
// the image size.
size_t ReadMemory(void* out, size_t size, size_t count, void* source) {
  auto* m = static_cast<MemoryReader*>(source);
  size_t want = size * count;
  size_t left = m->Image->size() - m->At;
  if (want > left) want = left;
  std::memcpy(out, m->Image->data() + m->At, want);
  m->At += want;
  return size ? want / size : 0;
}

// A target equal to the image size is allowed, since vorbisfile seeks to the end to measure the
// stream. A refused seek leaves At as it was.
int SeekMemory(void* source, ogg_int64_t offset, int whence) {
  auto* m = static_cast<MemoryReader*>(source);
  std::int64_t base = whence == 0 ? 0 : whence == 1 ? static_cast<std::int64_t>(m->At)
                                                     : static_cast<std::int64_t>(m->Image->size());
  std::int64_t to = base + offset;
  if (to < 0 || to > static_cast<std::int64_t>(m->Image->size())) return -1;
  m->At = static_cast<std::size_t>(to);
  return 0;
}

long TellMemory(void* source) { return static_cast<long>(static_cast<MemoryReader*>(source)->At); }

void BM_OvReadAlone(benchmark::State& state) {
  const std::vector<std::uint8_t>& image = OggImage();
  std::vector<char> block(4096);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    MemoryReader reader{&image, 0};
    OggVorbis_File file;
    // The null close callback leaves the reader alone in ov_clear; it lives on this pass's stack.
    ov_callbacks callbacks{ReadMemory, SeekMemory, nullptr, TellMemory};
    if (ov_open_callbacks(&reader, &file, nullptr, 0, callbacks) != 0) {
      state.SkipWithError("ov_open_callbacks refused the image");
      return;
    }
    int section = 0;
    // ov_read gives 0 at the end and a negative value on an error, and either one ends the loop.
    long got;
    while ((got = ov_read(&file, block.data(), 4096, 0, 2, 1, &section)) > 0) bytes += got;
    ov_clear(&file);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_OvReadAlone)->Unit(benchmark::kMillisecond);

ZeDod::HandleValue StartStream() {
  using namespace ZeDod;
  UseUtf8CharCode();
  SetManualAudioSinkFormat(MakeStereoFormat(44100, 16, false));
  SetAudioSinkSetting("manual", nullptr);
  if (InitializeSoundSystem() != 0) return -1;
  if (SetSoundCreateType(2) != 0) return -1;
  const std::vector<std::uint8_t>& image = OggImage();
  return LoadSoundFromMemory(image.data(), static_cast<int>(image.size()), 1);
}

void BM_StreamRefill(benchmark::State& state) {
  using namespace ZeDod;
  // Static because the library may call this function several times while it settles the iteration
  // count; the sound is loaded once, and a failed start is remembered too.
  static HandleValue handle = StartStream();
  SoundRecord* r = handle < 0 ? nullptr : GetSoundRecord(handle, 0);
  if (r == nullptr) {
    state.SkipWithError("the stream sound did not load");
    return;
  }
  PlatformSoundBuffer* ring = &r->Buffers[0];
  const std::uint32_t ring_bytes = static_cast<std::uint32_t>(r->StreamBufferBytes);
  // Dividing by the block size and multiplying back keeps the step on whole sample frames: 176400
  // bytes a second give 22050, cut to 22048 with 4-byte frames.
  const std::uint32_t step = r->Format.nAvgBytesPerSec / 8 / r->Format.nBlockAlign * r->Format.nBlockAlign;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    PlaySoundHandle(handle, 1, 1);
    std::uint32_t cursor = 0;
    // Nothing here clears the flag, so each pass relies on the play call above leaving it unset.
    while (!r->StreamEndReached) {
      cursor = (cursor + step) % ring_bytes;
      SetPlatformSoundBufferPosition(ring, cursor);
      RefillStreamSound(handle, 0);
    }
    bytes += r->StreamDecodePosition;
    StopSoundHandle(handle);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_StreamRefill)->Unit(benchmark::kMillisecond);

}  // namespace
