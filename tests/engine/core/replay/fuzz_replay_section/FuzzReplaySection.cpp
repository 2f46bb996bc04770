// The replay section of a save, read and then played back to its end: any bytes must give a
// refusal or a stream that plays out, never a crash or a huge allocation.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/EngineServices.h"
#include "engine/core/replay/GameRandom.h"
#include "engine/core/replay/ReplayStream.h"
#include "engine/data/SaveBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool setUp = [] {
    engine::SetReplayReportFunction([](const std::string&) {});
    engine::SetGameRandomTickSource([] { return 1u; });
    return true;
  }();
  (void)setUp;
  SaveBuffer buffer;
  buffer.BeginReading(std::vector<std::uint8_t>(data, data + size));
  engine::ReplayStream stream;
  if (!engine::ReadReplayStream(stream, buffer)) return 0;
  engine::World().replayEnded = false;
  // Every entry plays at most 249 frames.
  const std::size_t limit = stream.tags.size() * 250 + 2;
  for (std::size_t i = 0; i < limit && !engine::World().replayEnded; ++i) engine::PlayReplayStep(stream);
  return 0;
}
