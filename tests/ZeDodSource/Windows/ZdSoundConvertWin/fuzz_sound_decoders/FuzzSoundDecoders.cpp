// Offers any bytes to the sound decoders as a sound file held in memory: whatever they
// declare, a damaged file is refused or decodes within its bytes, seeks and reports its loop
// points without reading or writing outside its buffers, and ends.
#include <cstdint>
#include <vector>

#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdSoundConvert/ZdSoundConvert.h"
#include "platform/acm/AcmModule.h"

using namespace ZeDod;

namespace {

// A short file may declare hours of sound: the run decodes this much of it at most.
constexpr std::uint32_t kMostDecodedBytes = 1u << 20;

void Decode(const std::vector<std::uint8_t>& bytes, std::int32_t skip) {
  MemoryStream* memory = CreateMemoryStream(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  StreamSource source{GetMemoryStreamFunctions(), memory};
  SoundConverter converter{};
  if (OpenSoundDecoder(&converter, &source, skip, 2, 0) == 0) {
    WAVEFORMATEX format{};
    GetSoundDecoderFormat(&converter, &format);
    std::int64_t loopStart = 0, loopEnd = 0;
    GetSoundDecoderLoopPoints(&converter, &loopStart, &loopEnd);
    GetSoundDecoderTotalBytes(&converter);
    std::vector<std::uint8_t> block(4096);
    std::uint32_t decoded = 0;
    while (decoded < kMostDecodedBytes && !IsSoundDecoderAtEnd(&converter)) {
      const std::uint32_t n = ReadSoundDecoder(&converter, block.data(), static_cast<std::uint32_t>(block.size()));
      if (n == 0) break;
      decoded += n;
    }
    // Back to the loop start (or the middle) and a little more from there.
    SeekSoundDecoder(&converter, loopStart > 0 ? loopStart : 1);
    ReadSoundDecoder(&converter, block.data(), static_cast<std::uint32_t>(block.size()));
  }
  CloseSoundDecoder(&converter);
  CloseMemoryStream(memory);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool started = [] {
    ZdRegisterAcmModule();
    return InitializePlatformSoundDecoders() == 0;
  }();
  (void)started;
  const std::vector<std::uint8_t> bytes(data, data + size);
  // Every decoder in the chain's order, then the compression manager's WAVE alone (the plain
  // WAVE decoder takes PCM files first).
  Decode(bytes, 0);
  Decode(bytes, SOUNDSKIP_WAVE | SOUNDSKIP_OGG_VORBIS | SOUNDSKIP_OPUS);
  return 0;
}
