/*
 * Supplies the conversion with its replaceable services, a pin search and the callback that
 * gathers decoded audio. While the graph runs, each sample is appended to the converter's PCM
 * block, which moves to a larger allocation when full. The callback reports no failure to the
 * graph: a null block is the only sign, and ConvertMp3ToPcm checks it once the run is over.
 */
#include "ZeDodSource/ZdUseCLib/Mp3Graph.h"

#include <cstdint>
#include <cstring>

#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdSoundConvert/ZdSoundConvert.h"

namespace ZeDod {
namespace {

constexpr std::uint64_t kGrowthStep = 1048576;

// Blocks from Allocate are released with TaggedFree, so a replacement must return memory that
// TaggedFree accepts.
Mp3ConvertServices DefaultServices() {
  return Mp3ConvertServices{&::CreateMemStream, &::CreateMemReader, &CreateSampleGrabber,
                            [](std::size_t bytes) { return ZD_MALLOC(bytes); }, &ProcessWindowMessages};
}

}  // namespace

Mp3ConvertServices& GetMp3ConvertServices() {
  static Mp3ConvertServices services = DefaultServices();
  return services;
}

void ResetMp3ConvertServices() { GetMp3ConvertServices() = DefaultServices(); }

D_IPin* FindFilterPinByDirection(D_IBaseFilter* filter, int direction) {
  D_IEnumPins* pins = nullptr;
  if (filter == nullptr || FAILED(filter->EnumPins(&pins)) || pins == nullptr) return nullptr;
  D_IPin* found = nullptr;
  D_IPin* pin = nullptr;
  while (found == nullptr && pins->Next(1, &pin, nullptr) == S_OK && pin != nullptr) {
    PIN_DIRECTION side{};
    if (SUCCEEDED(pin->QueryDirection(&side)) && static_cast<int>(side) == direction) {
      // The reference from Next is kept for the caller; pins that do not match are released at
      // once.
      found = pin;
    } else {
      pin->Release();
    }
    pin = nullptr;
  }
  pins->Release();
  return found;
}

HRESULT Mp3SampleCallback(D_IMediaSample* sample, REFERENCE_TIME*, REFERENCE_TIME*, BOOL, void* user) {
  MemoryPcmDecoderState& pcm = static_cast<SoundConverter*>(user)->MemoryPcm;
  if (pcm.Block == nullptr || sample == nullptr) return 0;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || data == nullptr) return 0;
  const LONG length = sample->GetActualDataLength();
  if (length <= 0) return 0;
  // Sizes in 64 bits: a sum past the block's 32-bit fields is a growth that fails.
  const std::uint64_t used = pcm.Size;
  const std::uint64_t needed = used + static_cast<std::uint64_t>(length);
  if (needed > pcm.Capacity) {
    // Rounds the shortfall up to whole steps: with capacity 1000 and 1100 needed, 100 bytes are
    // missing, which makes one step and a capacity of 1049576.
    const std::uint64_t steps = (needed - pcm.Capacity + kGrowthStep - 1) / kGrowthStep;
    const std::uint64_t capacity = pcm.Capacity + steps * kGrowthStep;
    void* grown = capacity <= UINT32_MAX ? GetMp3ConvertServices().Allocate(static_cast<std::size_t>(capacity)) : nullptr;
    if (grown == nullptr) {
      TaggedFree(pcm.Block);
      pcm.Block = nullptr;
      return 0;
    }
    std::memcpy(grown, pcm.Block, static_cast<std::size_t>(used));
    TaggedFree(pcm.Block);
    pcm.Block = static_cast<std::uint8_t*>(grown);
    pcm.Capacity = static_cast<std::uint32_t>(capacity);
  }
  std::memcpy(pcm.Block + used, data, static_cast<std::size_t>(length));
  pcm.Size = static_cast<std::uint32_t>(needed);
  return 0;
}

}  // namespace ZeDod
