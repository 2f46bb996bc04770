// What the data commands ask of the player beyond the library's defaults: the length of a
// sound file, measured by loading it through the sound layer; the confirm and cancel repeat
// switches of key waits (the running screen state's values 59 and 60); the window's scale,
// which turns touch points into game pixels; the default font of the string command's text
// input.
#pragma once

#include "engine/event/commands/DataCommandServices.h"

class PlayerDataCommands : public DataCommandServices {
 public:
  std::int32_t SoundLengthMs(const std::string& name) override;
  std::int32_t ConfirmRepeat() override;
  std::int32_t CancelRepeat() override;
  double WindowScale() override;
  // The game's base font size (times 2 for the doubled 320 x 240 screen), the message font
  // slot's requested face when it was found, else the first game font, the game's font
  // thickness and the given type.
  void SetTextInputFont(const std::string& firstGameFont, std::int32_t fontType) override;
};
