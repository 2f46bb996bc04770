// 60 s of 128 kbit/s stereo MP3 decoded through the converter's compression-manager block
// decode (DecodeAcmBlock, two streams, 2048 coded bytes a conversion) beside mpg123_read of
// the same frames alone; the ratio of the two times is the figure to watch (goal: within
// 1.15x). The 60 s are the half-second test file's frames repeated: it was encoded without a
// bit reservoir reaching into its first frame, so the repeats decode as one stream.
#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "platform/acm/AcmModule.h"
#include "ZeDodSource/ZdSoundConvert/ZdSoundConvert.h"

namespace {

const std::vector<std::uint8_t>& Mp3Image() {
  static const std::vector<std::uint8_t> image = [] {
    std::ifstream in(ZD_MP3_FIXTURE, std::ios::binary);
    std::vector<std::uint8_t> once((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::uint8_t> all;
    for (int i = 0; i < 120; ++i) all.insert(all.end(), once.begin(), once.end());
    return all;
  }();
  return image;
}

void BM_Mpg123ReadAlone(benchmark::State& state) {
  const std::vector<std::uint8_t>& image = Mp3Image();
  std::vector<unsigned char> block(235200);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_format_none(h);
    mpg123_format(h, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(h);
    mpg123_feed(h, image.data(), image.size());
    std::size_t got = 0;
    int r;
    while ((r = mpg123_read(h, block.data(), block.size(), &got)) == MPG123_OK || r == MPG123_NEW_FORMAT || got > 0) {
      bytes += static_cast<std::int64_t>(got);
      if (r == MPG123_NEED_MORE) break;
    }
    mpg123_delete(h);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_Mpg123ReadAlone)->Unit(benchmark::kMillisecond);

void BM_DecodeAcmBlock(benchmark::State& state) {
  using namespace ZeDod;
  ZdRegisterAcmModule();
  if (InitializePlatformSoundDecoders() != 0) {
    state.SkipWithError("the compression manager did not load");
    return;
  }
  const std::vector<std::uint8_t>& image = Mp3Image();
  std::int64_t bytes = 0;
  for (auto _ : state) {
    MemoryStream* stream = CreateMemoryStream(image.data(), static_cast<std::uint32_t>(image.size()));
    StreamSource source{GetMemoryStreamFunctions(), stream};
    SoundConverter c{};
    if (OpenSoundDecoder(&c, &source, 0, 2, 0) != 0) {
      state.SkipWithError("the MP3 open failed");
      CloseMemoryStream(stream);
      return;
    }
    while (DecodeAcmBlock(&c) == 0) bytes += c.BytesLeft;
    CloseSoundDecoder(&c);
    CloseMemoryStream(stream);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_DecodeAcmBlock)->Unit(benchmark::kMillisecond);

}  // namespace
