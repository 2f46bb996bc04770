// The close watch of a message box. The box's watch thread reads the connection while the
// video thread waits in the box call (WindowCloseX11.cpp says when that is safe); the video
// thread, which reads SDL's events, puts the close back after the box before it reads anything.
#include "platform/user32/CloseDuringBox.h"

namespace zd_user32 {

CloseDuringBox::CloseDuringBox(SDL_Window* sdl) { watching_ = WindowCloseSourceOf(sdl, source_); }

bool CloseDuringBox::CloseArrived() {
  if (!watching_) return false;
  if (arrived_) return true;
  arrived_ = TakeWindowClose(source_, event_);
  return arrived_;
}

CloseDuringBox::~CloseDuringBox() {
  if (arrived_) PutBackWindowClose(source_, event_);
}

}  // namespace zd_user32
