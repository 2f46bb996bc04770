// What the data commands ask of the player beyond the library's defaults: the length of a
// sound file, measured by loading it through the sound layer.
#pragma once

#include "engine/event/commands/DataCommandServices.h"

class PlayerDataCommands : public DataCommandServices {
 public:
  std::int32_t SoundLengthMs(const std::string& name) override;
};
