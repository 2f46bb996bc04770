// What the data commands need of the screen state, the text-input field, the touch points,
// the pictures, the sound and the game folder. The subsystems that own them install one
// object here; the base serves what the library offers and answers as a game without the
// rest.
#pragma once

#include <cstdint>
#include <string>

class DataCommandServices {
 public:
  virtual ~DataCommandServices() = default;
  // The screen state's confirm-repeat and cancel-repeat settings (1 = on).
  virtual std::int32_t ConfirmRepeat() { return 0; }
  virtual std::int32_t CancelRepeat() { return 0; }
  // The default font of the text input, set before the field opens: the game's standard
  // font size times the display scale and its font thickness (both kept by the game fonts),
  // the message font's face when its slot is set, else the first game font given here, and
  // the font type (2 anti-aliased, 0 normal).
  virtual void SetTextInputFont(const std::string& firstGameFont, std::int32_t fontType) {}
  // Opens a key-input field of the limit (in text units) and activates it: its handle,
  // 0 when none could be made.
  virtual std::int32_t OpenTextInput(std::int32_t limit, bool cancelAllowed);
  virtual void SetTextInputText(std::int32_t handle, const std::string& text);
  // Touch points (screen pixels) and the window scale and screen size.
  virtual std::int32_t TouchPointCount();
  virtual bool TouchPoint(std::int32_t index, std::int32_t& x, std::int32_t& y, std::int32_t& id);
  virtual double WindowScale() { return 1.0; }
  virtual std::int32_t ScreenWidth();
  virtual std::int32_t ScreenHeight();
  // The length of a sound file in milliseconds; -1 when it cannot be loaded.
  virtual std::int32_t SoundLengthMs(const std::string& name) { return -1; }
  // The text of a string picture or the file name of the picture with exactly that ID;
  // "<<NotFound>>" when there is none.
  virtual std::string PictureNameOrText(std::int32_t pictureId);
  // The game folder (the executable's folder), without its trailing separator.
  virtual std::string GameFolder();
};

void SetDataCommandServices(DataCommandServices* services);  // null: the defaults
DataCommandServices& GetDataCommandServices();
