// The sample's fog commands: the cloud shadows of the System DB's image list shown over the
// map (blend kind and opacity first, then the number, whose write brings the image), or taken
// away again.
#pragma once

#include <cstdint>

#include "engine/data/events/EventCommand.h"

EventCommandList SampleFogOn(std::int8_t indent);
EventCommandList SampleFogOff(std::int8_t indent);
