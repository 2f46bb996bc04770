// What the interpreter asks of subsystems that it does not hold: the names of pictures and
// the clipboard of message texts. The picture list and the window side install their
// object here; the base answers like a game without them.
#pragma once

#include <cstdint>
#include <string>

class EventOutsideServices {
 public:
  virtual ~EventOutsideServices() = default;
  // The picture file name of a picture ID; "<<NotFound>>" when there is none.
  virtual std::string PictureFileName(std::int32_t pictureId) { return "<<NotFound>>"; }
  // Puts a message text on the clipboard (the caller has left out the control codes).
  virtual void PutMessageOnClipboard(const std::string& text) {}
};

void SetEventOutsideServices(EventOutsideServices* services);  // null: the base
EventOutsideServices& GetEventOutsideServices();
