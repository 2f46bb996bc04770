/*
 * Switches the fog by assigning literals to three fixed targets, as command lists built at the
 * indent the caller passes.
 */
#include "tools/eventdata/SampleFogEvents.h"

#include "engine/event/EventCommandCodes.h"
#include "tools/eventdata/EventDataWriter.h"
#include "tools/gamedata/SampleFog.h"

namespace {

constexpr std::int32_t kFogNumberValue = 9000061;
constexpr std::int32_t kFogBlendValue = 9000064;
constexpr std::int32_t kFogOpacityValue = 9000065;

// target := value (a literal below 1000000).
EventCommand SetValue(std::int32_t target, std::int32_t value, std::int8_t indent) {
  return MakeCommand(cmd::kVariableOperation, indent, {target, value, 0, 0});
}

}  // namespace

EventCommandList SampleFogOn(std::int8_t indent) {
  return {SetValue(kFogBlendValue, gamedata::kSampleFogBlend, indent), SetValue(kFogOpacityValue, 255, indent),
          SetValue(kFogNumberValue, gamedata::kSampleFogRow, indent)};
}

// Touches the number alone; blend kind and opacity keep their last values, and SampleFogOn writes
// both again before it sets a number.
EventCommandList SampleFogOff(std::int8_t indent) { return {SetValue(kFogNumberValue, -1, indent)}; }
