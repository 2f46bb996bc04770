// What the interpreter asks of the player beyond its own state: the file name (or the text)
// a picture shows, for the picture-name query and the "\pic[n]" code of texts, and the
// clipboard copy of each message shown.
#pragma once

#include <cstdint>
#include <string>

#include "engine/event/EventOutsideServices.h"

class PlayerEventOutside : public EventOutsideServices {
 public:
  // The running picture list's answer: the source of an image picture, the text of a string
  // picture, "<<NotFound>>" for an ID without a picture.
  std::string PictureFileName(std::int32_t pictureId) override;
  // Through the window's clipboard, as Unicode text; an empty text leaves the clipboard alone.
  void PutMessageOnClipboard(const std::string& text) override;
};
